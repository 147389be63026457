#include "files_to_text/plain_text_copy.h"

#include "common/native_file.h"
#include "common/text_decoding.h"
#include "files_to_text/output_stream.h"

#include <QFile>

#include <cerrno>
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
// UTF-8 input that is valid is copied byte for byte; from the first invalid byte on,
// the rest goes through the replacing decoder.
class TextSink {
public:
    TextSink(OutputStream& out, const QByteArray& encoding) : out_(out) {
        if (!is_utf8_name(encoding))
            decoder_.emplace(encoding);
        start_chars_ = out.char_count();
    }

    void feed(const char* data, qsizetype size, bool last) {
        if (decoder_) {
            decode(data, size, last);
            return;
        }
        // Only a character cut by the chunk boundary is carried over, never whole chunks.
        if (!carry_.isEmpty()) {
            carry_.append(data, size);
            const QByteArray joined = std::exchange(carry_, QByteArray());
            copy_utf8(joined.constData(), joined.size(), last);
            return;
        }
        copy_utf8(data, size, last);
    }

    bool blank() const { return blank_; }
    qint64 length() const { return out_.char_count() - start_chars_; }

private:
    void copy_utf8(const char* data, qsizetype size, bool last) {
        bool incomplete = false;
        const qsizetype valid = valid_utf8_prefix(data, size, &incomplete);
        track_blank_utf8(data, valid);
        out_.write_utf8(data, valid);
        if (valid == size)
            return;
        if (incomplete && !last) {
            carry_ = QByteArray(data + valid, size - valid);
            return;
        }
        // From the first invalid byte on, the replacing decoder takes over.
        decoder_.emplace("UTF-8");
        decode(data + valid, size - valid, last);
    }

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
    QByteArray carry_;
    QString text_;
    bool blank_ = true;
    qint64 start_chars_ = 0;
};

} // namespace

QString copy_plain_text(const QString& file_path, OutputStream& out, QStringList& log) {
    const auto unexpected = [&](const QString& error) {
        return QStringLiteral("Unexpected error processing %1: %2").arg(file_path, error);
    };
    Fd in;
    // Non-blocking open, so a named pipe among the inputs cannot hang the job.
    in.fd = ::open(native_path(file_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0)
        return unexpected(os_error_text(errno, file_path));
    struct stat st {};
    if (::fstat(in.fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return unexpected(QStringLiteral("Not a regular file: '%1'").arg(file_path));

    // One read buffer per thread, reused for every input (and left uninitialised).
    thread_local const std::unique_ptr<char[]> buffer_storage(new char[CHUNK_BYTES]);
    char* const buffer = buffer_storage.get();
    const qsizetype head = read_some(in.fd, buffer, HEAD_BYTES);
    if (head < 0)
        return unexpected(os_error_text(errno, file_path));
    const EncodingGuess guess = guess_encoding(QByteArray::fromRawData(buffer, head));
    if (guess.binary())
        return QStringLiteral("Binary file skipped");

    log << QStringLiteral("Processing text file: %1").arg(file_path);
    std::unique_ptr<TextSink> sink;
    try {
        sink = std::make_unique<TextSink>(out, guess.encoding());
    } catch (const DecodeError& e) {
        return QStringLiteral("Unexpected error reading %1: %2").arg(file_path, e.what());
    }
    qsizetype got = head;
    bool last = head < HEAD_BYTES;
    for (;;) {
        sink->feed(buffer, got, last);
        if (last)
            break;
        got = read_some(in.fd, buffer, CHUNK_BYTES);
        if (got < 0)
            return QStringLiteral("IO error reading %1: %2")
                .arg(file_path, os_error_text(errno, file_path));
        last = got == 0;
    }
    const qint64 length = sink->length();
    if (sink->blank())
        out.write(u"[Empty file]\n");
    log << QStringLiteral("Wrote text content for: %1 (size: %2 characters)")
               .arg(file_path)
               .arg(length);
    return {};
}

} // namespace vantrel
