#include "text_to_pdf/document_readers.h"

#include "text_to_pdf/plain_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace vantrel {

namespace {

using Json = nlohmann::ordered_json;

// The indented form of `value` (two spaces a level, one member or element a
// line, as `dump(2)` writes it), line by line into code blocks. Written with
// an explicit stack rather than the library's recursion, and with the
// indentation held at JSON_INDENT_LEVELS levels, so that a deep document costs
// memory in proportion to its size, not to the square of its depth.
class IndentedJson {
public:
    std::vector<ContentBlock> lines(const Json& root) {
        value(root, QString(), 0, false);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            const size_t count = top.value->size();
            if (top.next == count) {
                const char close = top.value->is_object() ? '}' : ']';
                emit(indent(top.depth) + QLatin1Char(close) + comma(top.comma));
                stack_.pop_back();
                continue;
            }
            const size_t i = top.next++;
            const int depth = top.depth + 1;
            const bool more = i + 1 < count;
            if (top.value->is_object()) {
                const auto& object = top.value->get_ref<const Json::object_t&>();
                const auto& [key, item] = *(object.begin() + std::ptrdiff_t(i));
                value(item, indent(depth) + scalar(Json(key)) + QStringLiteral(": "), depth, more);
            } else {
                const auto& array = top.value->get_ref<const Json::array_t&>();
                value(array[i], indent(depth), depth, more);
            }
        }
        return std::move(blocks_);
    }

private:
    struct Frame {
        const Json* value;
        size_t next;
        int depth;
        bool comma;
    };

    static QString comma(bool more) { return more ? QStringLiteral(",") : QString(); }

    static QString scalar(const Json& v) { return QString::fromStdString(v.dump(-1, ' ', false)); }

    static QString indent(int depth) {
        return QString(2 * std::min(depth, JSON_INDENT_LEVELS), QLatin1Char(' '));
    }

    void value(const Json& v, const QString& prefix, int depth, bool more) {
        if (!v.is_structured()) {
            emit(prefix + scalar(v) + comma(more));
        } else if (v.empty()) {
            emit(prefix + (v.is_object() ? QStringLiteral("{}") : QStringLiteral("[]")) +
                 comma(more));
        } else {
            emit(prefix + QLatin1Char(v.is_object() ? '{' : '['));
            stack_.push_back({&v, 0, depth, more});
        }
    }

    void emit(const QString& line) {
        blocks_.push_back({QStringLiteral("code"), text::right_trimmed(line), false, 4, false});
    }

    std::vector<Frame> stack_;
    std::vector<ContentBlock> blocks_;
};

// Builds the document from the parser's events. The library's own builder finds a
// key in an ordered object by a linear search, which makes an object of n keys cost
// n squared; here each object keeps a hash of its keys. As there, a repeated key keeps
// its first place and takes the last value.
class OrderedBuilder {
public:
    using string_t = Json::string_t;

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(std::move(value)); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& name) {
        Level& level = stack_.back();
        auto& object = level.value->get_ref<Json::object_t&>();
        const auto [found, added] = level.keys.try_emplace(name, object.size());
        if (added)
            object.Json::object_t::Container::emplace_back(std::move(name), nullptr);
        level.slot = found->second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("invalid JSON: ") + e.what());
    }

    Json take() { return std::move(root_); }

private:
    struct Level {
        Json* value;
        std::unordered_map<string_t, std::size_t> keys; // objects only
        std::size_t slot = 0;                           // the member the next value goes to
    };

    // The place of the next value: the root, the end of an array, or an object's
    // member named by the last key.
    template <class Value>
    Json* put(Value&& value) {
        if (stack_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        Level& level = stack_.back();
        if (level.value->is_array()) {
            auto& array = level.value->get_ref<Json::array_t&>();
            array.emplace_back(std::forward<Value>(value));
            return &array.back();
        }
        auto& object = level.value->get_ref<Json::object_t&>();
        Json& member = (object.begin() + std::ptrdiff_t(level.slot))->second;
        member = Json(std::forward<Value>(value));
        return &member;
    }
    bool open(Json&& container) {
        // The parser itself keeps no recursion, but refusing absurd nesting early
        // keeps every later step shallow.
        if (stack_.size() >= std::size_t(MAX_JSON_DEPTH))
            throw std::runtime_error("invalid JSON: nested deeper than " +
                                     std::to_string(MAX_JSON_DEPTH) + " levels");
        // A container's children are added only while it is the innermost one, so
        // the pointers held here stay valid.
        stack_.push_back({put(std::move(container)), {}, 0});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Level> stack_;
};

} // namespace

std::vector<ContentBlock> json_blocks(const QByteArray& bytes) {
    if (!text::is_valid_utf8(bytes))
        throw std::runtime_error("the file is not valid UTF-8");
    OrderedBuilder builder;
    try {
        Json::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("invalid JSON: ") + e.what());
    }
    return IndentedJson().lines(builder.take());
}

std::vector<QStringList> parse_csv(const QString& text) {
    // The states of a lenient CSV reader: after a closing quote, anything but a comma
    // or a line end is taken literally and the field goes on unquoted.
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };
    std::vector<QStringList> records;
    QStringList fields;
    QString field;
    State state = State::StartRecord;
    auto end_field = [&] {
        fields << field;
        field.clear();
    };
    auto end_record = [&] {
        records.push_back(fields);
        fields.clear();
        state = State::StartRecord;
    };
    for (const QChar c : text) {
        switch (state) {
        case State::StartRecord:
            if (c == u'\n') {
                end_record();
                break;
            }
            state = State::StartField;
            [[fallthrough]];
        case State::StartField:
            if (c == u'\n') {
                end_field();
                end_record();
            } else if (c == u'"') {
                state = State::InQuoted;
            } else if (c == u',') {
                end_field();
            } else {
                field += c;
                state = State::InField;
            }
            break;
        case State::InField:
            if (c == u'\n') {
                end_field();
                end_record();
            } else if (c == u',') {
                end_field();
                state = State::StartField;
            } else {
                field += c;
            }
            break;
        case State::InQuoted:
            if (c == u'"')
                state = State::QuoteInQuoted;
            else
                field += c;
            break;
        case State::QuoteInQuoted:
            if (c == u'"') {
                field += c;
                state = State::InQuoted;
            } else if (c == u',') {
                end_field();
                state = State::StartField;
            } else if (c == u'\n') {
                end_field();
                end_record();
            } else {
                field += c;
                state = State::InField;
            }
            break;
        }
    }
    // The last line may lack its line end, or end inside quotes.
    if (state != State::StartRecord) {
        end_field();
        end_record();
    }
    return records;
}

std::vector<ContentBlock> csv_blocks(const QByteArray& bytes) {
    QString decoded = text::decode_utf8_lossy(bytes);
    decoded.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::vector<ContentBlock> blocks;
    for (const QStringList& record : parse_csv(decoded))
        blocks.push_back(
            {QStringLiteral("table_row"), record.join(QLatin1String(", ")), false, 0, false});
    return blocks;
}

void WordBlocks::add(const DocxParagraph& p) {
    const QString body = text::trimmed(p.text);
    if (body.isEmpty()) {
        // A run of blank paragraphs is one spacer: they would be merged later anyway,
        // and a crafted document holds millions of them.
        if (blocks_.empty() || blocks_.back().type != QLatin1String("spacer"))
            blocks_.push_back({QStringLiteral("spacer"), QString(), false, 0, false});
        return;
    }
    int level = 3;
    if (p.style_name.startsWith(QLatin1String("Heading"))) {
        const QStringList words = text::split_words(p.style_name);
        bool ok = false;
        level = words.isEmpty() ? 0 : words.last().toInt(&ok);
        if (!ok)
            throw std::runtime_error(
                QStringLiteral("style '%1' has no heading level").arg(p.style_name).toStdString());
    }
    const bool bold =
        std::any_of(p.runs.begin(), p.runs.end(), [](const DocxRun& r) { return r.bold; });
    const QString type =
        level <= 3 ? QStringLiteral("h%1").arg(level) : QStringLiteral("paragraph");
    blocks_.push_back({type, body, bold, 0, false});
}

std::vector<ContentBlock> WordBlocks::finish() {
    if (blocks_.empty())
        blocks_.push_back({QStringLiteral("paragraph"), QStringLiteral("[Empty Word document]"),
                           false, 0, false});
    return std::move(blocks_);
}

std::vector<ContentBlock> word_blocks(const std::vector<DocxParagraph>& paragraphs) {
    WordBlocks blocks;
    for (const DocxParagraph& p : paragraphs)
        blocks.add(p);
    return blocks.finish();
}

} // namespace vantrel
