#include "files_to_text/output_stream.h"

#include "common/native_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

namespace {

void write_all(int fd, const char* data, qint64 size, qint64 offset, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(errno, path);
        }
        data += n;
        size -= n;
        offset += n;
    }
}

void read_all(int fd, char* data, qint64 size, qint64 offset, const QString& path) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileError(n < 0 ? errno : EIO, path);
        data += n;
        size -= n;
        offset += n;
    }
}

// Code points in valid UTF-8: every byte but the continuation bytes (10xxxxxx).
qint64 count_code_points(const char* data, qsizetype size) {
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    // Bit 7 set and bit 6 clear, one bit per byte, summed by the multiply.
    const auto continuation_bytes = [](std::uint64_t word) {
        const std::uint64_t marks = (word & ~(word << 1) & HIGH) >> 7;
        return static_cast<qint64>((marks * 0x0101010101010101ull) >> 56);
    };
    qint64 continuation = 0;
    qsizetype i = 0;
    // 32 bytes at a time where all are ASCII, as most source text is.
    for (; i + 32 <= size; i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, data + i, 32);
        if ((words[0] | words[1] | words[2] | words[3]) & HIGH)
            for (const std::uint64_t word : words)
                continuation += continuation_bytes(word);
    }
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & HIGH)
            continuation += continuation_bytes(word);
    }
    for (; i < size; ++i)
        continuation += (static_cast<unsigned char>(data[i]) & 0xC0) == 0x80;
    return size - continuation;
}

int digit_count(qint64 value) {
    int digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

} // namespace

OutputStream::OutputStream(const QString& path, OutputKind kind, qsizetype buffer_bytes)
    : path_(path), file_(path, kind), capacity_(std::max<qsizetype>(buffer_bytes, 8)) {
    fd_ = file_.fd();
    // Left uninitialised: pages are touched only as far as the output reaches.
    buffer_.reset(new char[static_cast<size_t>(capacity_)]);
}

// The temporary file goes with the stream unless it was committed.
OutputStream::~OutputStream() = default;

void OutputStream::write_at(const char* data, qint64 size, qint64 offset) {
    write_all(fd_, data, size, offset, path_);
}

qint64 OutputStream::region_base() {
    if (!has_field_)
        return 0;
    if (reserved_digits_ == 0) {
        // The body goes to disk before the count is known: leave room for the
        // digits the final count is expected to have.
        const qint64 expected = estimate_ ? std::max(estimate_(), chars_) : chars_;
        reserved_digits_ = digit_count(expected);
    }
    return prefix_offset_ + field_prefix_.size() + reserved_digits_;
}

void OutputStream::flush() {
    if (used_ == 0)
        return;
    if (cancel_ && cancel_->load())
        throw JobCancelled();
    write_at(buffer_.get(), used_, region_base() + written_);
    written_ += used_;
    used_ = 0;
}

void OutputStream::rewind(const Mark& mark) {
    pending_cr_ = false;
    chars_ = mark.chars;
    last_ = mark.last;
    if (mark.position >= written_) {
        used_ = mark.position - written_;
        return;
    }
    used_ = 0;
    written_ = mark.position;
    if (::ftruncate(fd_, region_base() + written_) != 0)
        throw FileError(errno, path_);
}

char* OutputStream::reserve(qsizetype size) {
    if (capacity_ - used_ < std::min(size, capacity_))
        flush();
    return buffer_.get() + used_;
}

void OutputStream::normalize_and_count(qsizetype start) {
    char* const buf = buffer_.get();
    qsizetype r = start;
    qsizetype w = start;
    if (pending_cr_ && r < used_ && buf[r] == '\n')
        ++r;
    pending_cr_ = false;
    // CR LF and lone CR become LF, compacting in place.
    while (r < used_) {
        const auto* cr = static_cast<const char*>(std::memchr(buf + r, '\r', used_ - r));
        const qsizetype segment_end = cr ? cr - buf : used_;
        if (w != r)
            std::memmove(buf + w, buf + r, segment_end - r);
        w += segment_end - r;
        r = segment_end;
        if (!cr)
            break;
        buf[w++] = '\n';
        ++r;
        if (r == used_)
            pending_cr_ = true;
        else if (buf[r] == '\n')
            ++r;
    }
    used_ = w;
}

void OutputStream::commit_utf8(qsizetype size) {
    const qsizetype start = used_;
    used_ += size;
    normalize_and_count(start);
    // Counted as written, after line breaks became LF.
    chars_ += count_code_points(buffer_.get() + start, used_ - start);
    if (used_ > start)
        last_ = buffer_[used_ - 1];
    if (used_ == capacity_)
        flush();
}

void OutputStream::write_utf8(const char* data, qsizetype size) {
    while (size > 0) {
        char* room = reserve(size);
        const qsizetype n = std::min(size, capacity_ - used_);
        std::memcpy(room, data, static_cast<size_t>(n));
        commit_utf8(n);
        data += n;
        size -= n;
    }
}

void OutputStream::write(QStringView text) {
    // Counted as given; surrogate pairs are one character.
    qsizetype count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    const QByteArray utf8 = text.toUtf8();
    const qint64 before = chars_;
    write_utf8(utf8.constData(), utf8.size());
    chars_ = before + count;
}

void OutputStream::begin_count_field(std::function<qint64()> estimate) {
    // Everything before the field stays at its place; the header text still in the
    // buffer waits for the digits.
    field_prefix_ = QByteArray(buffer_.get(), used_);
    prefix_offset_ = written_;
    used_ = 0;
    written_ = 0;
    has_field_ = true;
    estimate_ = std::move(estimate);
    chars_ += 1;
}

void OutputStream::move_body(qint64 from, qint64 to, qint64 size) {
    // Chunks go in the order that never overwrites a byte before it moved.
    char* const chunk = buffer_.get();
    const qint64 step = capacity_;
    if (to > from) {
        for (qint64 end = size; end > 0;) {
            const qint64 n = std::min(step, end);
            read_all(fd_, chunk, n, from + end - n, path_);
            write_all(fd_, chunk, n, to + end - n, path_);
            end -= n;
        }
    } else {
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min(step, size - done);
            read_all(fd_, chunk, n, from + done, path_);
            write_all(fd_, chunk, n, to + done, path_);
            done += n;
        }
    }
}

void OutputStream::finish_with_count() {
    if (!has_field_) {
        close();
        return;
    }
    const QByteArray digits = QByteArray::number(chars_);
    QByteArray head = field_prefix_ + digits;
    if (reserved_digits_ == 0) {
        // The whole body is still in the buffer: header and body in place at once.
        write_at(head.constData(), head.size(), prefix_offset_);
        write_at(buffer_.get(), used_, prefix_offset_ + head.size());
        used_ = 0;
    } else {
        flush();
        const qint64 guessed_start = prefix_offset_ + field_prefix_.size() + reserved_digits_;
        const qint64 body_start = prefix_offset_ + head.size();
        if (body_start != guessed_start) {
            move_body(guessed_start, body_start, written_);
            body_moved_ = true;
            if (body_start < guessed_start && ::ftruncate(fd_, body_start + written_) != 0)
                throw FileError(errno, path_);
        }
        write_at(head.constData(), head.size(), prefix_offset_);
    }
    fd_ = -1;
    file_.close();
}

void OutputStream::close() {
    if (fd_ < 0)
        return;
    flush();
    fd_ = -1;
    file_.close();
}

void OutputStream::commit() {
    close();
    file_.commit();
}

} // namespace vantrel
