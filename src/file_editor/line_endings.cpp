/*
 * Splits a text into LF-only text and a list of its line endings, and joins the two again by
 * index. Entry i of the list belongs to the break after line i, so the list must stay in step with
 * the text. When the text has been edited in between, the old and new lines are matched through a
 * shortest edit script to build a new list.
 */
#include "file_editor/line_endings.h"

#include <algorithm>

namespace vantrel {

namespace {

// Beyond this many edits between two saves the lines of a changed stretch are
// paired by position instead.
constexpr int MAX_DIFF_EDITS = 1000;

bool is_other_break(char16_t c) {
    return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// The views point into `text`, which must outlive them unchanged. There is one more line than
// there are breaks: "a\n" gives "a" and an empty line, and an empty text gives one empty line.
std::vector<QStringView> lines_of(const QString& text) {
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            break;
        lines.emplace_back(text.constData() + start, end - start);
        start = end + 1;
    }
    lines.emplace_back(text.constData() + start, text.size() - start);
    return lines;
}

QStringView ending_text(LineEnding e) {
    switch (e) {
    case LineEnding::LF:
        return u"\n";
    case LineEnding::CRLF:
        return u"\r\n";
    case LineEnding::CR:
        return u"\r";
    case LineEnding::ParagraphSeparator:
        return u"\u2029";
    case LineEnding::FDD0:
        return u"\uFDD0";
    case LineEnding::FDD1:
        return u"\uFDD1";
    }
    return u"\n";
}

} // namespace

SplitText split_line_endings(QString raw) {
    SplitText out;
    const qsizetype size = raw.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(raw.constData());
    qsizetype first = 0;
    while (first < size && s[first] != u'\r' && !is_other_break(s[first]))
        ++first;
    if (first == size) {
        // Only LF breaks, the common case: the text stays as it is.
        out.endings.assign(size_t(raw.count(QLatin1Char('\n'))), LineEnding::LF);
        out.text = std::move(raw);
        return out;
    }
    // In place: the text only gets shorter.
    char16_t* t = reinterpret_cast<char16_t*>(raw.data());
    // data() detaches a shared string, which can move its characters, so the read pointer is taken
    // again from the buffer being written.
    s = t;
    out.endings.assign(size_t(QStringView(raw).left(first).count(QLatin1Char('\n'))),
                       LineEnding::LF);
    qsizetype n = first;
    for (qsizetype i = first; i < size; ++i) {
        const char16_t c = s[i];
        LineEnding e;
        if (c == u'\n') {
            e = LineEnding::LF;
        } else if (c == u'\r') {
            // The LF of a CR LF is skipped, so the pair becomes one break: "a\r\nb\rc" turns into
            // "a\nb\nc" with the endings CRLF and CR.
            e = i + 1 < size && s[i + 1] == u'\n' ? LineEnding::CRLF : LineEnding::CR;
            i += e == LineEnding::CRLF ? 1 : 0;
        } else if (c == 0x2029) {
            e = LineEnding::ParagraphSeparator;
        } else if (c == 0xFDD0) {
            e = LineEnding::FDD0;
        } else if (c == 0xFDD1) {
            e = LineEnding::FDD1;
        } else {
            t[n++] = c;
            continue;
        }
        t[n++] = u'\n';
        out.endings.push_back(e);
    }
    raw.truncate(n);
    out.text = std::move(raw);
    return out;
}

QString join_line_endings(const QString& text, const std::vector<LineEnding>& endings) {
    if (std::all_of(endings.begin(), endings.end(),
                    [](LineEnding e) { return e == LineEnding::LF; }))
        return text;
    QString out;
    out.reserve(text.size() + qsizetype(endings.size()));
    qsizetype start = 0;
    for (LineEnding e : endings) {
        // With more endings than breaks the surplus is dropped; with fewer, the rest of the text
        // is appended with its LFs unchanged.
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            break;
        out.append(QStringView(text).mid(start, end - start));
        out.append(ending_text(e));
        start = end + 1;
    }
    out.append(QStringView(text).mid(start));
    return out;
}

std::optional<std::vector<std::pair<int, int>>> matching_lines(const std::vector<QStringView>& a,
                                                               const std::vector<QStringView>& b,
                                                               int max_edits) {
    // The greedy shortest-edit-script search, keeping each round's furthest
    // reaching paths to walk back along.
    const int n = int(a.size());
    const int m = int(b.size());
    const int offset = max_edits + 1;
    // v[offset + k] is the furthest x reached on diagonal k, where k = x - y. The spare slots keep
    // round 0's read of k + 1 in range even when `max_edits` is 0.
    std::vector<int> v(size_t(2 * max_edits + 3), 0);
    std::vector<std::vector<int>> trace;
    for (int d = 0; d <= max_edits; ++d) {
        // Round d needs only diagonals -d to d, so its copy holds 2d + 1 entries. With a limit of
        // 1000 edits the copies add up to at most 1001 * 1001 ints.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (int k = -d; k <= d; k += 2) {
            // Coming from diagonal k + 1 inserts a line of `b` and keeps x; coming from k - 1
            // deletes a line of `a` and adds 1 to x. The further x wins. For a = {A, B} and b =
            // {B}, round 1 deletes A to reach x = 1, y = 0, and the equal B then leads to the end.
            int x = k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)])
                        ? v[size_t(offset + k + 1)]
                        : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x < n || y < m)
                continue;
            std::vector<std::pair<int, int>> pairs;
            for (int e = d; e >= 0; --e) {
                // trace[e] holds the paths before round e, indexed from -e.
                const std::vector<int>& before = trace[size_t(e)];
                auto at = [&before, e](int key) { return before[size_t(key + e)]; };
                const int kk = x - y;
                const int prev_k =
                    kk == -e || (kk != e && at(kk - 1) < at(kk + 1)) ? kk + 1 : kk - 1;
                const int prev_x = e == 0 ? 0 : at(prev_k);
                const int prev_y = e == 0 ? 0 : prev_x - prev_k;
                // Equal lines after the round's edit are collected backwards, while the edit
                // itself gives no pair. For {A, B} against {B} the result is (1, 0).
                while (x > prev_x && y > prev_y) {
                    --x;
                    --y;
                    pairs.emplace_back(x, y);
                }
                x = prev_x;
                y = prev_y;
            }
            std::reverse(pairs.begin(), pairs.end());
            return pairs;
        }
    }
    return std::nullopt;
}

std::vector<LineEnding> carry_line_endings(const QString& base,
                                           const std::vector<LineEnding>& base_endings,
                                           const QString& text, LineEnding fallback) {
    const std::vector<QStringView> a = lines_of(base);
    const std::vector<QStringView> b = lines_of(text);
    const int na = int(a.size());
    const int nb = int(b.size());
    // The ending after line i of the base, the fallback after its last line.
    auto ending_after = [&](int i) {
        return i >= 0 && i < na - 1 && size_t(i) < base_endings.size() ? base_endings[size_t(i)]
                                                                       : fallback;
    };
    std::vector<LineEnding> out(size_t(std::max(0, nb - 1)), fallback);
    auto set = [&out](int j, LineEnding e) {
        if (j >= 0 && size_t(j) < out.size())
            out[size_t(j)] = e;
    };

    int prefix = 0;
    while (prefix < na && prefix < nb && a[size_t(prefix)] == b[size_t(prefix)])
        ++prefix;
    int suffix = 0;
    // The suffix may not reach into the prefix, so a repeated line is not counted in both: for
    // "x\nx" against "x" the prefix is 1 and the suffix 0.
    while (suffix < na - prefix && suffix < nb - prefix &&
           a[size_t(na - 1 - suffix)] == b[size_t(nb - 1 - suffix)])
        ++suffix;
    for (int i = 0; i < prefix; ++i)
        set(i, ending_after(i));
    for (int k = 0; k < suffix; ++k)
        set(nb - 1 - k, ending_after(na - 1 - k));

    const std::vector<QStringView> mid_a(a.begin() + prefix, a.end() - suffix);
    const std::vector<QStringView> mid_b(b.begin() + prefix, b.end() - suffix);
    std::vector<std::pair<int, int>> pairs =
        matching_lines(mid_a, mid_b, MAX_DIFF_EDITS).value_or(std::vector<std::pair<int, int>>{});
    // This end pair lies past both middles, so the loop also handles the lines after the last
    // match. Without an edit script it is the only pair, and the whole middle counts as one
    // changed stretch.
    pairs.emplace_back(int(mid_a.size()), int(mid_b.size()));
    int ia = 0;
    int jb = 0;
    for (const auto& [ma, mb] : pairs) {
        // The changed lines before this match: a line takes the ending of the line
        // it replaced (the last one for any extra lines), a pure insertion that of
        // the line before it.
        const int removed = ma - ia;
        for (int j = jb; j < mb; ++j) {
            const int i = removed > 0 ? ia + std::min(j - jb, removed - 1) : ia - 1;
            set(prefix + j, ending_after(prefix + i));
        }
        if (ma < int(mid_a.size()))
            set(prefix + mb, ending_after(prefix + ma));
        ia = ma + 1;
        jb = mb + 1;
    }
    return out;
}

} // namespace vantrel
