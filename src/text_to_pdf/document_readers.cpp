#include "text_to_pdf/document_readers.h"

#include "text_to_pdf/plain_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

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

} // namespace

std::vector<ContentBlock> json_blocks(const QByteArray& bytes) {
    if (!text::is_valid_utf8(bytes))
        throw std::runtime_error("the file is not valid UTF-8");
    Json value;
    // The parser itself keeps no recursion, but refusing absurd nesting early
    // keeps every later step shallow.
    const Json::parser_callback_t depth_check = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= MAX_JSON_DEPTH)
            throw std::runtime_error("invalid JSON: nested deeper than " +
                                     std::to_string(MAX_JSON_DEPTH) + " levels");
        return true;
    };
    try {
        value = Json::parse(bytes.begin(), bytes.end(), depth_check);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("invalid JSON: ") + e.what());
    }
    return IndentedJson().lines(value);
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

std::vector<ContentBlock> word_blocks(const std::vector<DocxParagraph>& paragraphs) {
    std::vector<ContentBlock> blocks;
    for (const DocxParagraph& p : paragraphs) {
        const QString body = text::trimmed(p.text);
        if (body.isEmpty()) {
            blocks.push_back({QStringLiteral("spacer"), QString(), false, 0, false});
            continue;
        }
        int level = 3;
        if (p.style_name.startsWith(QLatin1String("Heading"))) {
            const QStringList words = text::split_words(p.style_name);
            bool ok = false;
            level = words.isEmpty() ? 0 : words.last().toInt(&ok);
            if (!ok)
                throw std::runtime_error(QStringLiteral("style '%1' has no heading level")
                                             .arg(p.style_name)
                                             .toStdString());
        }
        const bool bold =
            std::any_of(p.runs.begin(), p.runs.end(), [](const DocxRun& r) { return r.bold; });
        const QString type =
            level <= 3 ? QStringLiteral("h%1").arg(level) : QStringLiteral("paragraph");
        blocks.push_back({type, body, bold, 0, false});
    }
    if (blocks.empty())
        blocks.push_back({QStringLiteral("paragraph"), QStringLiteral("[Empty Word document]"),
                          false, 0, false});
    return blocks;
}

} // namespace vantrel
