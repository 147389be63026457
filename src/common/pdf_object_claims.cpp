#include "common/pdf_object_claims.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace vantrel {

namespace {

// A small file may claim this many objects; the extractor's room for them is small.
constexpr std::int64_t MIN_OBJECT_LIMIT = 100'000;

} // namespace

ObjectClaim check_pdf_object_claims(int fd) {
    ObjectClaim result;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return result;
    result.file_size = st.st_size;
    result.limit = std::max<std::int64_t>(st.st_size, MIN_OBJECT_LIMIT);
    static constexpr char KEY[] = "/Size";
    constexpr std::size_t KEY_SIZE = sizeof KEY - 1;
    std::string window;
    std::vector<char> buffer(1 << 20);
    std::int64_t left = st.st_size;
    while (left > 0) {
        const ssize_t n =
            ::read(fd, buffer.data(), std::size_t(std::min<std::int64_t>(left, buffer.size())));
        if (n <= 0)
            break;
        left -= n;
        // Keep a tail from the last piece: a key and its number may straddle two.
        if (window.size() > 32)
            window.erase(0, window.size() - 32);
        window.append(buffer.data(), std::size_t(n));
        for (std::size_t at = window.find(KEY); at != std::string::npos;
             at = window.find(KEY, at + 1)) {
            std::size_t i = at + KEY_SIZE;
            while (i < window.size() && std::isspace(static_cast<unsigned char>(window[i])))
                ++i;
            std::int64_t claimed = 0;
            while (i < window.size() && std::isdigit(static_cast<unsigned char>(window[i])) &&
                   claimed <= result.limit)
                claimed = claimed * 10 + (window[i++] - '0');
            if (claimed > result.limit) {
                result.too_many = true;
                return result;
            }
        }
    }
    return result;
}

} // namespace vantrel
