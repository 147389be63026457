#include "cli/launcher/pdf_text.h"

#include "common/pdf_object_claims.h"
#include "common/utf8_scan.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::launcher {

namespace {

// Larger files (rare for a PDF of text) take the full reader's way.
constexpr off_t MAX_READ_BYTES = 64 << 20;

void ignore_poppler_message(const std::string&, void*) {}

bool ends_with_pdf(std::string_view name) {
    if (name.size() < 4)
        return false;
    std::string end(name.substr(name.size() - 4));
    for (char& c : end)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return end == ".pdf";
}

// A ".." after a symbolic link means something else to the file system than to the
// reader's cleaned path; such names take the reader's way.
bool has_parent_step(std::string_view name) {
    for (std::size_t at = 0; (at = name.find("..", at)) != std::string_view::npos; at += 2) {
        const bool starts = at == 0 || name[at - 1] == '/';
        const bool ends = at + 2 == name.size() || name[at + 2] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// The whole file, when it is a regular file of at most `limit` bytes that reads in
// full; nothing otherwise.
std::optional<std::vector<char>> read_small_file(int fd, off_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0)
            return std::nullopt;
        done += std::size_t(n);
    }
    return bytes;
}

// The reader's many small allocations in huge pages: the heap grows 132 kB at a time
// and every 4 kB page of it faulted once on first use (a few per cent of the CPU). A
// freed block at the heap's top stays as the room later allocations are carved from;
// the process ends after this one document.
void heap_in_huge_pages() {
    constexpr std::size_t HUGE_PAGE = 2 << 20;
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    void* block = std::malloc(3 * HUGE_PAGE);
    if (!block)
        return;
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    ::madvise(reinterpret_cast<void*>(start), 2 * HUGE_PAGE, MADV_HUGEPAGE);
    std::free(block);
}

// Strict UTF-8 without a byte order mark anywhere, which a decoder could drop.
bool plain_utf8(const char* p, std::size_t size) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return valid_utf8_prefix(p, std::ptrdiff_t(size)) == std::ptrdiff_t(size) &&
           std::string_view(p, size).find(mark) == std::string_view::npos;
}

// Text with a visible ASCII character is not blank in any reading of the word.
bool surely_not_blank(const std::string& text) {
    for (const char c : text)
        if (c > ' ' && c < 0x7F)
            return true;
    return false;
}

} // namespace

std::optional<int> extract_pdf_text(const char* file) {
    const std::string_view name(file);
    if (name.empty() || name.front() == '-' || !ends_with_pdf(name) || has_parent_step(name) ||
        ::isatty(STDERR_FILENO) == 1)
        return std::nullopt;
    // The parser reads a file 256 bytes a system call (5,600 reads for a 130 kB file,
    // a tenth of the work): it is handed the bytes in memory instead.
    std::optional<std::vector<char>> bytes;
    {
        const int fd = ::open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        bytes = read_small_file(fd, MAX_READ_BYTES);
        ::close(fd);
    }
    // A file claiming more objects than it can hold is the full reader's to refuse,
    // before the extractor sets aside room for them.
    if (!bytes || check_pdf_object_claims(std::string_view(bytes->data(), bytes->size())).too_many)
        return std::nullopt;
    heap_in_huge_pages();
    poppler::set_debug_error_function(ignore_poppler_message, nullptr);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes->data(), int(bytes->size())));
    if (!doc || doc->is_locked())
        return std::nullopt;
    std::string text;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
        // A page that does not load or holds no text: the full reader decides how such
        // pages are shown (a crafted page count, a run of empty pages).
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page)
            return std::nullopt;
        const poppler::byte_array utf8 =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        // The extractor ends every page with a form feed; it is no text of the page.
        std::size_t size = utf8.size();
        if (size > 0 && utf8[size - 1] == '\f')
            --size;
        if (!plain_utf8(utf8.data(), size))
            return std::nullopt;
        if (size == 0)
            return std::nullopt;
        text.append(utf8.data(), size);
    }
    if (!surely_not_blank(text))
        return std::nullopt;
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace vantrel::launcher
