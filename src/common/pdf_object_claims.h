#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

// The PDF text extractor sets aside room for every object a cross-reference section
// claims (/Size), and trusts a page count up to that number: a few hundred bytes can
// claim millions. No real document has more objects than bytes.
struct ObjectClaim {
    std::int64_t limit = 0;     // most objects a file of this size may claim
    std::int64_t file_size = 0; // bytes of the file
    bool too_many = false;      // a /Size claim passes the limit
};

// Reads the open file `fd` from its current offset to its size at the call, looking
// for /Size claims. Uses no Qt, so the small command-line program can call it too.
ObjectClaim check_pdf_object_claims(int fd);

// The same for the whole file already in memory.
ObjectClaim check_pdf_object_claims(std::string_view bytes);

} // namespace vantrel
