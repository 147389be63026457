#include "text_to_pdf/document_readers.h"

#include "text_to_pdf/plain_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace vantrel {

std::vector<ContentBlock> json_blocks(const QByteArray& bytes) {
    if (!text::is_valid_utf8(bytes))
        throw std::runtime_error("the file is not valid UTF-8");
    nlohmann::ordered_json value;
    try {
        value = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("invalid JSON: ") + e.what());
    }
    const std::string printed = value.dump(2, ' ', false);
    std::vector<ContentBlock> blocks;
    for (const QString& line : QString::fromStdString(printed).split(QLatin1Char('\n')))
        blocks.push_back({QStringLiteral("code"), text::right_trimmed(line), false, 4, false});
    return blocks;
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
