/*
 * Colours Python source by running seven pattern passes over the text, with no parser behind them.
 * compute_token_spans keeps a byte for each UTF-16 unit that tells whether it is tagged; strings
 * and comments are added untested, and keywords, numbers and operators then give way where their
 * first unit is taken, so the order of the passes matters. Spans can overlap, and
 * resolve_token_kinds picks one kind per unit from them. Offsets are UTF-16 indices until
 * to_code_point_spans converts a finished list.
 */
#include "file_editor/syntax_highlighting.h"

#include "file_editor/text_positions.h"

#include <QStringView>

#include <algorithm>
#include <string_view>

namespace vantrel {

namespace {

// Each pass is a hand-written scan that takes exactly the matches a regular
// expression engine's find-all gives for the pass's expression (Unicode \w, \d,
// \s and \b), in one linear sweep without per-match allocations:
//   strings   ("""[\s\S]*?"""|'''[\s\S]*?'''|"[^"]*"|'[^']*')
//   comments  #[^\n]*
//   keywords  \b(False|None|...|yield)\b
//   numbers   \b\d+\.?\d*\b
//   operators [\+\-\*/=<>]
//   functions def\s+(\w+)\s*\(
//   classes   class\s+(\w+)\s*
class Scanner {
public:
    // Keeps a bare pointer into the string, so the text must outlive the scanner and stay
    // unchanged meanwhile.
    explicit Scanner(const QString& text) : d_(text.constData()), n_(int(text.size())) {}

    int size() const { return n_; }
    QChar at(int i) const { return d_[i]; }
    QStringView view() const { return {d_, n_}; }

    // The code point starting at i and its length in UTF-16 units.
    char32_t code_point(int i, int* width) const {
        const QChar c = d_[i];
        if (c.isHighSurrogate() && i + 1 < n_ && d_[i + 1].isLowSurrogate()) {
            *width = 2;
            return QChar::surrogateToUcs4(c, d_[i + 1]);
        }
        *width = 1;
        // A lone surrogate is returned as itself with width 1, so a scan that adds the width moves
        // on over broken text too.
        return c.unicode();
    }
    static bool is_word(char32_t c) {
        // ASCII is decided by comparisons alone; only other characters need the Unicode tables.
        if (c < 0x80)
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '_';
        return QChar::isLetterOrNumber(c);
    }
    static bool is_digit(char32_t c) {
        return c < 0x80 ? (c >= '0' && c <= '9') : QChar::isDigit(c);
    }
    bool word_at(int i) const {
        int w;
        return i >= 0 && i < n_ && is_word(code_point(i, &w));
    }
    bool word_before(int i) const {
        if (i <= 0)
            return false;
        // Looking backwards, a low surrogate must be joined with the unit before it, or a letter
        // outside the 16-bit range would not count as part of a word.
        if (d_[i - 1].isLowSurrogate() && i >= 2 && d_[i - 2].isHighSurrogate())
            return is_word(QChar::surrogateToUcs4(d_[i - 2], d_[i - 1]));
        return is_word(d_[i - 1].unicode());
    }
    bool space_at(int i) const { return i < n_ && is_python_space(d_[i].unicode()); }
    // The end of the run of word characters starting at i.
    int word_end(int i) const {
        int w = 1;
        while (i < n_ && is_word(code_point(i, &w)))
            i += w;
        return i;
    }
    int digits_end(int i) const {
        int w = 1;
        while (i < n_ && is_digit(code_point(i, &w)))
            i += w;
        return i;
    }
    int space_end(int i) const {
        while (space_at(i))
            ++i;
        return i;
    }

private:
    const QChar* d_;
    int n_;
};

// Reports string literals from left to right without overlap. The cached quote positions and the
// memory of failed triple searches keep the sweep linear even in a text full of unmatched quotes.
template <typename Add>
void scan_strings(const Scanner& s, Add add) {
    const QStringView text = s.view();
    const int n = s.size();
    // Where no closing triple quote of each kind exists any more.
    int no_triple_after[2] = {n + 1, n + 1};
    // The next double and single quote at or after the scan position.
    qsizetype next[2] = {text.indexOf(u'"'), text.indexOf(u'\'')};
    for (int i = 0; i < n;) {
        // A cached position is searched for again only once the scan has passed it, and -1 stays
        // -1 because no further quote of that kind can turn up.
        for (int k = 0; k < 2; ++k)
            if (next[k] >= 0 && next[k] < i)
                next[k] = text.indexOf(k == 0 ? u'"' : u'\'', i);
        if (next[0] < 0 && next[1] < 0)
            break;
        i = int(next[0] < 0 ? next[1] : next[1] < 0 ? next[0] : std::min(next[0], next[1]));
        const QChar q = s.at(i);
        int end = -1;
        // The triple form is tried before the single one, as the expression lists it first.
        if (i + 2 < n && s.at(i + 1) == q && s.at(i + 2) == q) {
            const int kind = q == u'"' ? 0 : 1;
            // When a search for a closing triple has failed, one that starts further on must fail
            // as well, so it is not repeated. The starting value n + 1 lets the first search
            // through.
            if (i + 3 < no_triple_after[kind]) {
                const QChar triple[3] = {q, q, q};
                const qsizetype close = text.indexOf(QStringView(triple, 3), i + 3);
                if (close >= 0)
                    end = int(close) + 3;
                else
                    no_triple_after[kind] = i + 3;
            }
        }
        // An unclosed triple falls back to the single form: in """abc the first two quotes match
        // as an empty string and the third is then tried alone. The search for the closing quote
        // runs across line breaks.
        if (end < 0) {
            const qsizetype close = text.indexOf(q, i + 1);
            if (close >= 0)
                end = int(close) + 1;
        }
        if (end < 0) {
            // This quote has no partner, but one of the other kind further on may still open a
            // string, so only one character is skipped.
            ++i;
            continue;
        }
        add(i, end);
        i = end;
    }
}

template <typename Add>
void scan_comments(const Scanner& s, Add add) {
    const QStringView text = s.view();
    for (qsizetype i = text.indexOf(u'#'); i >= 0; i = text.indexOf(u'#', i)) {
        qsizetype end = text.indexOf(u'\n', i);
        if (end < 0)
            end = text.size();
        // The span stops before the LF, and the search goes on from there, so a second # in the
        // same comment starts nothing new.
        add(int(i), int(end));
        i = end;
    }
}

bool is_keyword(QStringView word) {
    static constexpr std::u16string_view keywords[] = {
        u"False",  u"None",   u"True",    u"and",      u"as",       u"assert", u"async",
        u"await",  u"break",  u"class",   u"continue", u"def",      u"del",    u"elif",
        u"else",   u"except", u"finally", u"for",      u"from",     u"global", u"if",
        u"import", u"in",     u"is",      u"lambda",   u"nonlocal", u"not",    u"or",
        u"pass",   u"raise",  u"return",  u"try",      u"while",    u"with",   u"yield"};
    // The keywords are 2 to 8 characters long, so most longer names are turned away without
    // comparing.
    if (word.size() < 2 || word.size() > 8)
        return false;
    const std::u16string_view w(word.utf16(), size_t(word.size()));
    for (std::u16string_view k : keywords)
        if (k == w)
            return true;
    return false;
}

// A keyword match is a whole run of word characters that equals a keyword.
template <typename Add>
void scan_keywords(const Scanner& s, LineRegion region, Add add) {
    const int n = region.second;
    int w = 1;
    for (int i = region.first; i < n;) {
        if (!Scanner::is_word(s.code_point(i, &w))) {
            i += w;
            continue;
        }
        // word_end does not know the region, but a region ends at a line end and a line break is
        // no word character, so the run cannot leave it.
        const int end = s.word_end(i);
        if (is_keyword(s.view().mid(i, end - i)))
            add(i, end);
        i = end;
    }
}

// At a word start holding a digit: the digits, an optional point and digits,
// with the backtracking the expression's final \b forces.
template <typename Add>
void scan_numbers(const Scanner& s, LineRegion region, Add add) {
    // The whole text is the limit for looking ahead; the region only limits where a number may
    // start.
    const int n = s.size();
    int w = 1;
    for (int i = region.first; i < region.second;) {
        const char32_t c = s.code_point(i, &w);
        // A digit after a word character, such as the 1 in x1, starts no number.
        if (!Scanner::is_digit(c) || s.word_before(i)) {
            i += w;
            continue;
        }
        const int j = s.digits_end(i);
        int end = -1;
        // With a point, 3.14 matches whole, while 3.14x falls back to "3." because the boundary
        // fails after the 4 but holds between the point and the 1. "3." before a space gives just
        // 3, and 3.x gives "3.". Without a point, 12ab matches nothing.
        if (j < n && s.at(j) == u'.') {
            const int k = s.digits_end(j + 1);
            if (k > j + 1)
                end = s.word_at(k) ? j + 1 : k;
            else
                end = s.word_at(j + 1) ? j + 1 : j;
        } else if (!s.word_at(j)) {
            end = j;
        }
        if (end < 0) {
            // The remaining digits of the run are passed over one at a time, since each now has a
            // word character before it.
            i += w;
            continue;
        }
        add(i, end);
        i = end;
    }
}

template <typename Add>
void scan_operators(const Scanner& s, LineRegion region, Add add) {
    // Each character is a span of its own, so == gives two.
    for (int i = region.first; i < region.second; ++i) {
        switch (s.at(i).unicode()) {
        case u'+':
        case u'-':
        case u'*':
        case u'/':
        case u'=':
        case u'<':
        case u'>':
            add(i, i + 1);
            break;
        default:
            break;
        }
    }
}

// `keyword`, white space, a name (reported), and for functions "(" after
// optional white space.
template <typename Add>
void scan_definitions(const Scanner& s, QLatin1StringView keyword, bool needs_paren, Add add) {
    const QStringView text = s.view();
    for (qsizetype p = text.indexOf(keyword); p >= 0; p = text.indexOf(keyword, p)) {
        const int after = int(p + keyword.size());
        const int name = s.space_end(after);
        const int name_end = s.word_end(name);
        // Either no white space follows the keyword, as in "default", or no name comes after it.
        // The search then moves on by one character only.
        if (name == after || name_end == name) {
            ++p;
            continue;
        }
        if (!needs_paren) {
            add(name, name_end);
            // The white space after the name need not be skipped, as the keyword cannot begin
            // inside it.
            p = name_end;
            continue;
        }
        // White space includes line breaks, so the parenthesis may stand on a later line.
        const int paren = s.space_end(name_end);
        if (paren < s.size() && s.at(paren) == u'(') {
            add(name, name_end);
            p = paren + 1;
        } else {
            ++p;
        }
    }
}

} // namespace

const char* token_tag_name(TokenKind kind) {
    static const char* const names[] = {"keyword",  "string",   "comment", "number",
                                        "operator", "function", "class"};
    // Kinds count from 1, hence the - 1. The names must stay in the order of TokenKind, as must
    // the colours below, and 0 for "no token" must not be passed in.
    return names[int(kind) - 1];
}

const char* token_colour(TokenKind kind) {
    static const char* const colours[] = {"#569CD6", "#CE9178", "#6A9955", "#B5CEA8",
                                          "#D4D4D4", "#DCDCAA", "#4EC9B0"};
    return colours[int(kind) - 1];
}

std::vector<TokenSpan> compute_token_spans(const QString& text,
                                           const std::vector<OccupiedRange>& occupied,
                                           std::optional<LineRegion> region) {
    const Scanner scanner(text);
    const int n = scanner.size();
    const LineRegion lines =
        region ? LineRegion(std::clamp(region->first, 0, n), std::clamp(region->second, 0, n))
               : LineRegion(0, n);
    std::vector<std::uint8_t> tagged(size_t(n) + 1, 0);
    // Occupied ranges may reach beyond the text and are cut to it, but each must start no later
    // than it ends.
    for (const auto& [from, to] : occupied)
        std::fill(tagged.begin() + std::clamp(from, 0, n), tagged.begin() + std::clamp(to, 0, n),
                  1);
    std::vector<TokenSpan> spans;
    // Room for one span per 16 units is only an estimate to spare reallocations; the vector grows
    // past it if needed.
    spans.reserve(size_t(n) / 16);
    auto add = [&](TokenKind kind, int start, int end) {
        spans.push_back({kind, start, end});
        std::fill(tagged.begin() + start, tagged.begin() + end, 1);
    };
    auto untested = [&](TokenKind kind) {
        return [&add, kind](int start, int end) { add(kind, start, end); };
    };
    // Keywords, numbers and operators only where their first character is untagged.
    auto if_free = [&](TokenKind kind) {
        return [&add, &tagged, kind](int start, int end) {
            if (!tagged[size_t(start)])
                add(kind, start, end);
        };
    };
    // Strings and comments are scanned over the whole text even with a region, since a string that
    // opens far above can reach into it. They must come before the tested passes, which rely on
    // their tags.
    scan_strings(scanner, untested(TokenKind::String));
    scan_comments(scanner, untested(TokenKind::Comment));
    scan_keywords(scanner, lines, if_free(TokenKind::Keyword));
    scan_numbers(scanner, lines, if_free(TokenKind::Number));
    scan_operators(scanner, lines, if_free(TokenKind::Operator));
    // Names are added even where something is tagged already; their kinds are the highest, so they
    // win when the spans are resolved.
    scan_definitions(scanner, QLatin1StringView("def"), true, untested(TokenKind::Function));
    scan_definitions(scanner, QLatin1StringView("class"), false, untested(TokenKind::Class));
    return spans;
}

std::vector<std::uint8_t> resolve_token_kinds(int from, int to,
                                              const std::vector<TokenSpan>& spans) {
    std::vector<std::uint8_t> kinds(size_t(std::max(to - from, 0)), 0);
    for (const TokenSpan& s : spans) {
        const auto k = std::uint8_t(s.kind);
        // Spans are cut to the window, and taking the maximum makes their order irrelevant: a unit
        // under both Keyword (1) and String (2) becomes 2.
        for (int i = std::max(s.start, from); i < std::min(s.end, to); ++i)
            kinds[size_t(i - from)] = std::max(kinds[size_t(i - from)], k);
    }
    return kinds;
}

std::vector<TokenSpan> to_code_point_spans(const QString& text, std::vector<TokenSpan> spans) {
    // Code points before each UTF-16 index.
    std::vector<int> cp(size_t(text.size()) + 1, 0);
    // A low surrogate adds nothing, so a pair counts once: "a", an emoji and "b" give 0, 1, 2, 2,
    // 3. The table also has an entry for the text's end, which a span's end may name.
    for (int i = 0, count = 0; i <= text.size(); ++i) {
        cp[size_t(i)] = count;
        if (i < text.size() && !text.at(i).isLowSurrogate())
            ++count;
    }
    for (TokenSpan& s : spans) {
        s.start = cp[size_t(s.start)];
        s.end = cp[size_t(s.end)];
    }
    return spans;
}

} // namespace vantrel
