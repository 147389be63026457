#include "files_to_text/plain_text_copy.h"

#include "common/native_file.h"
#include "common/text_decoding.h"
#include "files_to_text/output_stream.h"

#include <QFile>
#include <QStringBuilder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantrel {

namespace {

constexpr qsizetype HEAD_BYTES = 1024;
constexpr qsizetype CHUNK_BYTES = 256 * 1024;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads until `size` bytes or the end; returns the count, or -1 with errno set.
qsizetype read_some(int fd, char* data, qsizetype size) {
    qsizetype total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, data + total, static_cast<size_t>(size - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

bool is_utf8_name(const QByteArray& encoding) {
    return encoding.compare("utf-8", Qt::CaseInsensitive) == 0 ||
           encoding.compare("utf8", Qt::CaseInsensitive) == 0;
}

// Streams decoded text into the output while keeping the blank test and the length.
// Input is read straight into the output's buffer: UTF-8 that is valid stays where it
// was read (no copy); from the first invalid byte on, or for another encoding, the
// replacing decoder turns what was read into text that is appended in its place.
class TextSink {
public:
    TextSink(OutputStream& out, const QByteArray& encoding) : out_(out) {
        if (!is_utf8_name(encoding))
            decoder_.emplace(encoding);
        start_chars_ = out.char_count();
    }

    // Whether bytes that do not decode in the chosen encoding were met.
    bool met_invalid() const { return invalid_ || (decoder_ && decoder_->replaced_any()); }

    // Room for the next read (CHUNK_BYTES): the bytes of a character cut by the last
    // read come first, carried() of them.
    char* room() {
        char* p = out_.reserve(CHUNK_BYTES);
        std::memcpy(p, carry_, static_cast<size_t>(carry_size_));
        return p;
    }
    qsizetype carried() const { return carry_size_; }

    // Takes the `size` bytes at `data`, the output's free room (carried bytes included).
    void feed(char* data, qsizetype size, bool last) {
        carry_size_ = 0;
        if (decoder_) {
            decode(data, size, last);
            return;
        }
        bool incomplete = false;
        const qsizetype valid = valid_utf8_prefix(data, size, &incomplete);
        track_blank_utf8(data, valid);
        out_.commit_utf8(valid);
        if (valid == size)
            return;
        // The rest lies beyond the committed text; copy it out before the next write.
        const char* rest = data + valid;
        const qsizetype rest_size = size - valid;
        if (incomplete && !last) {
            carry_size_ = rest_size;
            std::memcpy(carry_, rest, static_cast<size_t>(rest_size));
            return;
        }
        // From the first invalid byte on, the replacing decoder takes over.
        invalid_ = true;
        const QByteArray tail(rest, rest_size);
        decoder_.emplace("UTF-8");
        decode(tail.constData(), tail.size(), last);
    }

    bool blank() const { return blank_; }
    qint64 length() const { return out_.char_count() - start_chars_; }

private:
    // Decodes all of `data` before any of the text is written over it.
    void decode(const char* data, qsizetype size, bool last) {
        text_.clear();
        decoder_->decode(data, size, last, text_);
        if (blank_)
            blank_ = is_blank(text_);
        out_.write(text_);
    }

    void track_blank_utf8(const char* data, qsizetype size) {
        if (!blank_)
            return;
        for (qsizetype i = 0; i < size; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            if (b >= 0x80) {
                blank_ = is_blank(QString::fromUtf8(data + i, size - i));
                return;
            }
            if (!is_unicode_space(b)) {
                blank_ = false;
                return;
            }
        }
    }

    OutputStream& out_;
    std::optional<TextDecoder> decoder_;
    char carry_[4] = {};
    qsizetype carry_size_ = 0;
    QString text_;
    bool blank_ = true;
    bool invalid_ = false;
    qint64 start_chars_ = 0;
};

// The encoding of the whole input, read again from its start; empty when none better
// than the first choice is found or the input cannot be read again.
QByteArray detect_whole_file(int fd, qint64 size) {
    WholeFileDetector detector;
    std::unique_ptr<char[]> chunk(new char[CHUNK_BYTES]);
    for (qint64 offset = 0; offset < size;) {
        const ssize_t n =
            ::pread(fd, chunk.get(),
                    static_cast<size_t>(std::min<qint64>(CHUNK_BYTES, size - offset)), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        detector.feed(chunk.get(), n);
        offset += n;
    }
    return detector.finish();
}

} // namespace

QString copy_plain_text(const QString& file_path, const QString& shown_path, OutputStream& out,
                        QStringList& log) {
    const auto unexpected = [&](const QString& error) {
        return QStringLiteral("Unexpected error processing %1: %2").arg(shown_path, error);
    };
    Fd in;
    // Non-blocking open, so a named pipe among the inputs cannot hang the job.
    in.fd = ::open(native_path(file_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0)
        return unexpected(os_error_description(errno, file_path));
    struct stat st {};
    if (::fstat(in.fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return unexpected(QStringLiteral("Not a regular file: '%1'").arg(shown_path));

    // The first bytes are read where the text will go; a binary input leaves them
    // uncommitted, which writes nothing.
    const OutputStream::Mark start = out.mark();
    char* const head_room = out.reserve(CHUNK_BYTES);
    // At most the size the file had when it was opened: one that keeps growing
    // while it is read is not followed.
    qint64 left = st.st_size;
    const qsizetype head = read_some(in.fd, head_room, std::min<qint64>(HEAD_BYTES, left));
    if (head < 0)
        return unexpected(os_error_description(errno, file_path));
    left -= head;
    const EncodingGuess guess = guess_encoding(QByteArray::fromRawData(head_room, head));
    if (guess.binary())
        return QStringLiteral("Binary file skipped");

    log << (QLatin1String("Processing text file: ") % shown_path);
    std::optional<TextSink> sink;
    try {
        sink.emplace(out, guess.encoding());
    } catch (const DecodeError& e) {
        return QStringLiteral("Unexpected error reading %1: %2").arg(shown_path, e.what());
    }
    sink->feed(head_room, head, head < HEAD_BYTES);
    bool detected_again = false;
    for (bool last = head < HEAD_BYTES;;) {
        if (sink->met_invalid() && !detected_again) {
            // The head spoke for the whole file and was wrong about it (an ASCII head
            // on Latin-1 text): the whole file decides, and the copy starts over.
            detected_again = true;
            const QByteArray encoding = detect_whole_file(in.fd, st.st_size);
            if (!encoding.isEmpty() && encoding.compare(guess.encoding(), Qt::CaseInsensitive)) {
                log << QStringLiteral("Decoding %1 as %2 (detected over the whole file)")
                           .arg(shown_path, QString::fromLatin1(encoding));
                out.rewind(start);
                sink.emplace(out, encoding);
                if (::lseek(in.fd, 0, SEEK_SET) != 0)
                    return QStringLiteral("IO error reading %1: %2")
                        .arg(shown_path, os_error_description(errno, file_path));
                left = st.st_size;
                last = false;
            }
        }
        if (last)
            break;
        char* const room = sink->room();
        const qsizetype carried = sink->carried();
        const qsizetype wanted = std::min<qint64>(CHUNK_BYTES - carried, left);
        const qsizetype got = read_some(in.fd, room + carried, wanted);
        if (got < 0)
            return QStringLiteral("IO error reading %1: %2")
                .arg(shown_path, os_error_description(errno, file_path));
        left -= got;
        // read_some stops short only at the end.
        last = got < wanted || left == 0;
        sink->feed(room, carried + got, last);
    }
    const qint64 length = sink->length();
    if (sink->blank())
        out.write(u"[Empty file]\n");
    log << (QLatin1String("Wrote text content for: ") % shown_path % QLatin1String(" (size: ") %
            QString::number(length) % QLatin1String(" characters)"));
    return {};
}

} // namespace vantrel
