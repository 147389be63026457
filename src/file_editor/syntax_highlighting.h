#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// The token tags in the order they are configured; a later one wins where two
// colour the same character.
enum class TokenKind : std::uint8_t {
    Keyword = 1,
    String,
    Comment,
    Number,
    Operator,
    Function,
    Class
};
inline constexpr int TOKEN_KIND_COUNT = 7;

const char* token_tag_name(TokenKind kind);
// "#569CD6" and so on.
const char* token_colour(TokenKind kind);

// One tag addition, over UTF-16 indices [start, end).
struct TokenSpan {
    TokenKind kind;
    int start;
    int end;
    bool operator==(const TokenSpan&) const = default;
};

// A UTF-16 range [first, second) carrying a non-token tag (selection, function
// highlight, find match).
using OccupiedRange = std::pair<int, int>;

// A range [first, second) of whole lines: from a line start to a line end.
using LineRegion = std::pair<int, int>;

// The colouring passes over the whole text, in order: strings, comments, keywords,
// numbers, operators, function names, class names. Keywords, numbers and operators
// are added only where their first character carries no tag yet (token tags added
// so far, earlier matches of the same pass, and the occupied ranges).
// With a region, the keyword, number and operator passes (which never cross a line
// break) look only inside it: the result is then exactly the whole-text result
// without those spans outside the region, which is all that colours the region.
std::vector<TokenSpan> compute_token_spans(const QString& text,
                                           const std::vector<OccupiedRange>& occupied = {},
                                           std::optional<LineRegion> region = std::nullopt);

// The winning token kind of every UTF-16 unit in [from, to) (0 for none).
std::vector<std::uint8_t> resolve_token_kinds(int from, int to,
                                              const std::vector<TokenSpan>& spans);
inline std::vector<std::uint8_t> resolve_token_kinds(int length,
                                                     const std::vector<TokenSpan>& spans) {
    return resolve_token_kinds(0, length, spans);
}

// Spans with code-point offsets, as the text's rules count characters.
std::vector<TokenSpan> to_code_point_spans(const QString& text, std::vector<TokenSpan> spans);

} // namespace vantrel
