#include "text_to_pdf/line_classifier.h"

#include "text_to_pdf/plain_text.h"

#include <QRegularExpression>

#include <optional>
#include <utility>

namespace vantrel {

namespace {

// \s of the rules also covers U+001C..U+001F, which PCRE2 leaves out.
#define WS "[\\s\\x{1C}-\\x{1F}]"

QRegularExpression rx(const char* pattern) {
    QRegularExpression re(QString::fromUtf8(pattern),
                          QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

// The fixed expressions of the rules, compiled once.
struct Rules {
    QRegularExpression list_like = rx("^" WS "*(?:[-*•]|\\d+\\.|[A-Za-z]\\.)" WS "+");
    QRegularExpression ordered_item = rx("^" WS "*(\\d+\\.|[A-Za-z]\\.)" WS "+(.*)");
    QRegularExpression ordered_mark = rx("^" WS "*(\\d+\\.|[A-Za-z]\\.)");
    QRegularExpression bullet_mark = rx("^" WS "*[-*•]" WS "+");
    QRegularExpression bullet_start = rx("^" WS "*[-*•]");
    QRegularExpression anchor = rx("<a name=\"[^\"]+\"></a>");
    QRegularExpression fragment = rx("\\(#[^)]+\\)");
    QRegularExpression markdown_heading = rx("^(#{1,3})" WS "+(.*)$");
    QRegularExpression strong = rx("\\*\\*(.*?)\\*\\*");
};

const Rules& rules() {
    static const Rules r;
    return r;
}

#undef WS

// "Matches" in the rules: a match that begins at the first character.
QRegularExpressionMatch match_start(const QRegularExpression& re, const QString& s) {
    return re.match(s, 0, QRegularExpression::NormalMatch,
                    QRegularExpression::AnchorAtOffsetMatchOption);
}
bool matches(const QRegularExpression& re, const QString& s) {
    return match_start(re, s).hasMatch();
}

// Cheap tests that a line cannot match one of the fixed expressions: most lines
// need none of them, and a match costs far more than a scan.

// The first two characters after leading ASCII white space (0 past the end).
std::pair<char16_t, char16_t> start_after_space(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].unicode() < 0x80 && is_unicode_space(s[i].unicode()))
        ++i;
    const auto at = [&s](qsizetype k) { return k < s.size() ? s[k].unicode() : char16_t(0); };
    return {at(i), at(i + 1)};
}

// False when `list_like` cannot match: it needs "-", "*", "•", digits and ".", or
// one ASCII letter and "." after the white space. Anything past ASCII (a bullet,
// other white space or digits) is left to the expression.
bool may_be_list_like(const QString& s) {
    const auto [c, next] = start_after_space(s);
    if (c >= 0x80 || c == u'-' || c == u'*' || (c >= u'0' && c <= u'9'))
        return true;
    return ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && next == u'.';
}

// False when `bullet_start` cannot match.
bool may_start_with_bullet(const QString& s) {
    const char16_t c = start_after_space(s).first;
    return c >= 0x80 || c == u'-' || c == u'*';
}

// `marker` in `s`, looked for only where its first character occurs (a fast scan):
// most lines have none of the markers.
bool has(const QString& s, QLatin1String marker) {
    return s.contains(QLatin1Char(marker.front())) && s.contains(marker);
}

bool may_have_strong(const QString& s) {
    return has(s, QLatin1String("**"));
}

bool contains_any(const QString& s, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (s.contains(QLatin1String(w)))
            return true;
    return false;
}

QString without_strong_marks(const QString& s) {
    if (!may_have_strong(s))
        return s;
    QString out = s;
    return out.replace(rules().strong, QStringLiteral("\\1"));
}

// The backtracking steps one match of a user pattern may take: far beyond what
// a sound pattern needs on a long line, yet a pattern that backtracks
// catastrophically gives up within a millisecond or so, not seconds.
constexpr int USER_MATCH_LIMIT = 100000;

// `pattern` with the match limit set after its own leading "(*...)" settings,
// so that the last setting, which counts, is ours.
QString limited(const QString& pattern) {
    static const QRegularExpression settings(QStringLiteral(R"(^(?:\(\*[A-Z_]+(?:=\d+)?\))*)"));
    const qsizetype end = settings.match(pattern).capturedEnd();
    return pattern.left(end) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(USER_MATCH_LIMIT) +
           pattern.mid(end);
}

// The text a pattern of the form "^literal" matches at the start of a line (the
// default patterns are such), or nothing for any other pattern. Such a pattern
// matches exactly the lines that start with the text, which is far cheaper to test.
std::optional<QString> anchored_literal(const QString& pattern) {
    if (!pattern.startsWith(QLatin1Char('^')))
        return std::nullopt;
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    QString literal;
    for (qsizetype i = 1; i < pattern.size(); ++i) {
        QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            // An escaped ASCII punctuation character stands for itself.
            if (i + 1 == pattern.size() || pattern[i + 1].unicode() >= 0x80 ||
                pattern[i + 1].isLetterOrNumber() || pattern[i + 1].isSpace())
                return std::nullopt;
            c = pattern[++i];
        } else if (special.contains(c)) {
            return std::nullopt;
        }
        literal += c;
    }
    return literal;
}

// True for "^\d" not made optional ("?", "*", "{0,...}") and with no alternative
// ("|"), such as the default numbered-item pattern: it matches only lines whose
// first character is a decimal digit.
bool needs_digit_first(const QString& pattern) {
    if (!pattern.startsWith(QLatin1String("^\\d")) || pattern.contains(QLatin1Char('|')))
        return false;
    const QChar next = pattern.size() > 3 ? pattern[3] : QChar();
    return next != QLatin1Char('?') && next != QLatin1Char('*') && next != QLatin1Char('{');
}

bool starts_with_digit(const QString& s) {
    if (s.isEmpty())
        return false;
    char32_t cp = s[0].unicode();
    if (s[0].isHighSurrogate() && s.size() > 1 && s[1].isLowSurrogate())
        cp = QChar::surrogateToUcs4(s[0], s[1]);
    return QChar::isDigit(cp);
}

PatternError too_much_work(const QString& pattern, qsizetype line) {
    return pattern_gave_up(pattern, line);
}

// The user's patterns, trimmed and compiled the first time each is tried.
class UserPatterns {
public:
    explicit UserPatterns(const QStringList& patterns) : raw_(patterns) {
        compiled_.resize(static_cast<size_t>(patterns.size()));
        literals_.resize(static_cast<size_t>(patterns.size()));
        digit_first_.resize(static_cast<size_t>(patterns.size()));
    }

    // The position of the first pattern that matches `s` (line `line` of the
    // file), if any.
    std::optional<int> first_match(const QString& s, qsizetype line) {
        for (int i = 0; i < raw_.size(); ++i) {
            const QRegularExpression& re = pattern(i);
            if (const auto& literal = literals_[static_cast<size_t>(i)]) {
                if (s.startsWith(*literal))
                    return i;
                continue;
            }
            if (digit_first_[static_cast<size_t>(i)] && !starts_with_digit(s))
                continue;
            const QRegularExpressionMatch m = match_start(re, s);
            if (!m.isValid())
                throw too_much_work(text::trimmed(raw_[i]), line);
            if (m.hasMatch())
                return i;
        }
        return std::nullopt;
    }

    // `s` without every match of pattern `i`, left to right.
    QString remove_all(int i, const QString& s, qsizetype line) {
        const QRegularExpression& re = pattern(i);
        // "^" matches only at the start, so there is at most one match.
        if (const auto& literal = literals_[static_cast<size_t>(i)])
            return s.startsWith(*literal) ? s.mid(literal->size()) : s;
        QString out;
        qsizetype kept = 0;
        qsizetype last_start = -1, last_end = 0;
        for (auto it = re.globalMatch(s); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(s).mid(kept, m.capturedStart() - kept);
            kept = m.capturedEnd();
            last_start = m.capturedStart();
            last_end = m.capturedEnd();
        }
        out += QStringView(s).mid(kept);
        // The iteration stops silently when a match gives up; repeat its last
        // attempt to tell that from the end of the matches.
        qsizetype next = last_end;
        if (last_start == last_end)
            next += (next < s.size() && s[next].isHighSurrogate()) ? 2 : 1;
        if (last_start < 0)
            next = 0;
        if (next <= s.size() && !re.match(s, next).isValid())
            throw too_much_work(text::trimmed(raw_[i]), line);
        return out;
    }

    const QRegularExpression& pattern(int i) {
        auto& slot = compiled_[static_cast<size_t>(i)];
        if (!slot) {
            const QString p = text::trimmed(raw_[i]);
            if (const QString error = pattern_error(p); !error.isEmpty())
                throw PatternError(error.toStdString());
            QRegularExpression re(limited(p), QRegularExpression::UseUnicodePropertiesOption);
            if (!re.isValid())
                re.setPattern(p);
            re.optimize();
            slot = re;
            literals_[static_cast<size_t>(i)] = anchored_literal(p);
            digit_first_[static_cast<size_t>(i)] = needs_digit_first(p);
        }
        return *slot;
    }

    bool is_empty_pattern(int i) const { return text::trimmed(raw_[i]).isEmpty(); }

private:
    QStringList raw_;
    std::vector<std::optional<QRegularExpression>> compiled_;
    std::vector<std::optional<QString>> literals_;
    // Patterns that match only lines starting with a digit.
    std::vector<bool> digit_first_;
};

struct Heading {
    int level;
    QString text;
};

class Classifier {
public:
    Classifier(const QStringList& header_patterns, const QStringList& bullet_patterns)
        : headers_(header_patterns), bullets_(bullet_patterns) {}

    std::vector<ContentBlock> run(const QString& content) {
        const QStringList lines = text::split_lines(content);
        blocks_.reserve(static_cast<size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i)
            handle(lines, i);
        close_paragraph(0);
        return std::move(blocks_);
    }

private:
    void close_paragraph(int indent) {
        if (pending_.isEmpty())
            return;
        blocks_.push_back({QStringLiteral("paragraph"),
                           text::trimmed(pending_.join(QLatin1Char(' '))), false, indent, false});
        pending_.clear();
    }

    void handle(const QStringList& lines, qsizetype i) {
        const QString line = text::right_trimmed(lines[i]);
        if (line.isEmpty()) {
            close_paragraph(indent_);
            blocks_.push_back({QStringLiteral("spacer"), QString(), false, 0, false});
            return;
        }
        const int leading = text::leading_space(line);
        const QString stripped = line.mid(leading);
        const bool list_like = may_be_list_like(line) && matches(rules().list_like, line);
        QString cleaned = stripped;
        if (has(cleaned, QLatin1String("<a name=\"")))
            cleaned.remove(rules().anchor);
        cleaned = text::trimmed(cleaned);
        if (has(cleaned, QLatin1String("(#")))
            cleaned = text::trimmed(cleaned.remove(rules().fragment));

        if (!list_like) {
            if (auto heading = heading_for(lines, i, line, cleaned)) {
                close_paragraph(indent_);
                blocks_.push_back(
                    {QStringLiteral("h%1").arg(heading->level), heading->text, true, 0, false});
                previous_ = heading->text;
                indent_ = 0;
                return;
            }
        }
        if (list_item(i, line, cleaned, leading, list_like))
            return;
        if (leading > 0 || has(previous_, QLatin1String("Example:")) ||
            has(cleaned, QLatin1String("Log Messages:"))) {
            close_paragraph(indent_);
            blocks_.push_back({QStringLiteral("code"), stripped, false, leading, false});
            previous_ = stripped;
            return;
        }
        QString piece = stripped;
        if ((may_have_strong(line) && matches(rules().strong, line)) ||
            has(line, QLatin1String("Log:")) ||
            (stripped.startsWith(QLatin1Char('"')) && stripped.endsWith(QLatin1Char('"')))) {
            piece = text::trimmed(without_strong_marks(line));
            qsizetype b = 0, e = piece.size();
            while (b < e && piece[b] == QLatin1Char('"'))
                ++b;
            while (e > b && piece[e - 1] == QLatin1Char('"'))
                --e;
            piece = piece.mid(b, e - b);
        }
        pending_ << piece;
        previous_ = piece;
    }

    std::optional<Heading> heading_for(const QStringList& lines, qsizetype i, const QString& line,
                                       const QString& cleaned) {
        if (cleaned.startsWith(QLatin1Char('#')))
            if (auto m = match_start(rules().markdown_heading, cleaned); m.hasMatch())
                return Heading{static_cast<int>(m.capturedLength(1)), text::trimmed(m.captured(2))};

        if (cleaned.endsWith(QLatin1Char(':')) && text::length(cleaned) < 80 &&
            i + 1 < lines.size()) {
            const QString& next = lines[i + 1];
            if (!text::right_trimmed(next).isEmpty() &&
                !(may_start_with_bullet(next) && matches(rules().bullet_start, next))) {
                const QString lower = cleaned.toLower();
                const int level =
                    contains_any(lower, {"settings", "example", "how it works", "logic",
                                         "description", "purpose", "details"})
                        ? 2
                        : 3;
                qsizetype end = cleaned.size();
                while (end > 0 && cleaned[end - 1] == QLatin1Char(':'))
                    --end;
                return Heading{level, text::trimmed(cleaned.left(end))};
            }
        }

        if (auto hit = headers_.first_match(cleaned, i))
            return Heading{*hit + 1, headers_.remove_all(*hit, cleaned, i)};

        if (text::in_capitals(line) && text::length(cleaned) <= 80) {
            const QString lower = cleaned.toLower();
            int level = 3;
            if (lower.contains(QLatin1String("table of contents")))
                level = 1;
            else if (contains_any(lower, {"what", "how", "example", "purpose", "details"}))
                level = 2;
            return Heading{level, cleaned};
        }
        return std::nullopt;
    }

    bool list_item(qsizetype i, const QString& line, const QString& cleaned, int leading,
                   bool list_like) {
        QString item;
        bool ordered = false;
        if (auto hit = bullets_.first_match(line, i)) {
            item = bullets_.is_empty_pattern(*hit)
                       ? cleaned
                       : text::trimmed(bullets_.remove_all(*hit, line, i));
            if (auto m = match_start(rules().ordered_mark, line); m.hasMatch()) {
                ordered = true;
                item = m.captured(1) + QLatin1Char(' ') + item;
            }
        } else if (list_like) {
            if (auto m = match_start(rules().ordered_item, line); m.hasMatch()) {
                ordered = true;
                item = m.captured(1) + QLatin1Char(' ') + text::trimmed(m.captured(2));
            } else {
                item = text::trimmed(QString(line).remove(rules().bullet_mark));
            }
            indent_ = std::max(1, leading / 2);
        } else {
            return false;
        }
        close_paragraph(indent_);
        const bool bold = (may_have_strong(item) && matches(rules().strong, item)) ||
                          text::in_capitals(item) || has(item, QLatin1String("Log Messages:")) ||
                          has(item, QLatin1String("Example:"));
        if (bold)
            item = without_strong_marks(item);
        blocks_.push_back({QStringLiteral("list"), item, bold, indent_, ordered});
        previous_ = item;
        return true;
    }

    UserPatterns headers_;
    UserPatterns bullets_;
    QStringList pending_;
    int indent_ = 0;
    QString previous_;
    std::vector<ContentBlock> blocks_;
};

} // namespace

QString pattern_error(const QString& pattern) {
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (re.isValid())
        return {};
    return QStringLiteral("invalid regular expression '%1': %2 at position %3")
        .arg(pattern, re.errorString())
        .arg(re.patternErrorOffset());
}

std::vector<ContentBlock> classify_lines(const QString& text, const QStringList& header_patterns,
                                         const QStringList& bullet_patterns) {
    return Classifier(header_patterns, bullet_patterns).run(text);
}

} // namespace vantrel
