#include "common/pdf_object_claims.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace vantrel {

namespace {

// A small file may claim this many objects; the extractor's room for them is small.
constexpr std::int64_t MIN_OBJECT_LIMIT = 100'000;

// Whether `text` holds a /Size claim above `limit`; a key or number cut off at its
// end is the next piece's to judge.
bool claims_too_many(std::string_view text, std::int64_t limit) {
    static constexpr std::string_view KEY = "/Size";
    for (std::size_t at = text.find(KEY); at != std::string_view::npos;
         at = text.find(KEY, at + 1)) {
        std::size_t i = at + KEY.size();
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::int64_t claimed = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               claimed <= limit)
            claimed = claimed * 10 + (text[i++] - '0');
        if (claimed > limit)
            return true;
    }
    return false;
}

ObjectClaim claim_limit(std::int64_t file_size) {
    ObjectClaim result;
    result.file_size = file_size;
    result.limit = std::max<std::int64_t>(file_size, MIN_OBJECT_LIMIT);
    return result;
}

} // namespace

ObjectClaim check_pdf_object_claims(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    ObjectClaim result = claim_limit(st.st_size);
    // Not zeroed: clearing a megabyte cost the small program more page faults than
    // the rest of reading a short PDF.
    constexpr std::size_t BUFFER_SIZE = 256 << 10;
    const std::unique_ptr<char[]> buffer(new char[BUFFER_SIZE]);
    std::string window;
    std::int64_t left = st.st_size;
    while (left > 0) {
        const ssize_t n =
            ::read(fd, buffer.get(), std::size_t(std::min<std::int64_t>(left, BUFFER_SIZE)));
        if (n <= 0)
            break;
        left -= n;
        // Keep a tail from the last piece: a key and its number may straddle two.
        if (window.size() > 32)
            window.erase(0, window.size() - 32);
        window.append(buffer.get(), std::size_t(n));
        if (claims_too_many(window, result.limit)) {
            result.too_many = true;
            break;
        }
    }
    return result;
}

ObjectClaim check_pdf_object_claims(std::string_view bytes) {
    ObjectClaim result = claim_limit(std::int64_t(bytes.size()));
    result.too_many = claims_too_many(bytes, result.limit);
    return result;
}

} // namespace vantrel
