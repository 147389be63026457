#include "files_to_text/output_stream.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vantrel {

namespace {

constexpr qsizetype FLUSH_AT = 1 << 20;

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

} // namespace

QString os_error_text(int code, const QString& path) {
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)), path);
}

FileError::FileError(int code, const QString& path)
    : std::runtime_error(os_error_text(code, path).toStdString()), code_(code) {}

OutputStream::OutputStream(const QString& path) : path_(path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw FileError(errno, path);
    buffer_.reserve(FLUSH_AT + 65536);
}

OutputStream::~OutputStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputStream::flush() {
    write_all(fd_, buffer_.constData(), buffer_.size(), written_, path_);
    written_ += buffer_.size();
    buffer_.clear();
}

void OutputStream::write(QStringView text) {
    // Counted as given; surrogate pairs are one character.
    qsizetype count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    chars_ += count;
    if (pending_cr_ && !text.isEmpty() && text.front() == u'\n')
        text = text.mid(1);
    pending_cr_ = false;
    if (text.contains(u'\r')) {
        QString normal = text.toString();
        pending_cr_ = normal.endsWith(u'\r');
        normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normal.replace(u'\r', u'\n');
        buffer_ += normal.toUtf8();
    } else {
        buffer_ += text.toUtf8();
    }
    if (buffer_.size() >= FLUSH_AT)
        flush();
}

void OutputStream::write_utf8(const char* data, qsizetype size) {
    if (pending_cr_ && size > 0 && data[0] == '\n') {
        ++data;
        --size;
    }
    pending_cr_ = false;
    const qsizetype start = buffer_.size();
    const char* cr = static_cast<const char*>(std::memchr(data, '\r', static_cast<size_t>(size)));
    if (!cr) {
        buffer_.append(data, size);
    } else {
        const char* const end = data + size;
        buffer_.append(data, cr - data);
        for (const char* p = cr; p != end; ++p) {
            if (*p == '\r') {
                buffer_ += '\n';
                if (p + 1 == end)
                    pending_cr_ = true;
                else if (p[1] == '\n')
                    ++p;
            } else {
                buffer_ += *p;
            }
        }
    }
    // Counted as read, after line breaks became LF.
    const char* const appended = buffer_.constData();
    for (qsizetype i = start; i < buffer_.size(); ++i)
        chars_ += (static_cast<unsigned char>(appended[i]) & 0xC0) != 0x80;
    if (buffer_.size() >= FLUSH_AT)
        flush();
}

void OutputStream::finish_with_replacement(qint64 offset, const QByteArray& text) {
    flush();
    const qint64 grow = text.size() - 1;
    // Move the tail from its end backwards, so no byte is overwritten before it moved.
    std::vector<char> chunk(1 << 20);
    qint64 end = written_;
    const qint64 tail_start = offset + 1;
    while (grow > 0 && end > tail_start) {
        const qint64 n = std::min<qint64>(static_cast<qint64>(chunk.size()), end - tail_start);
        read_all(fd_, chunk.data(), n, end - n, path_);
        write_all(fd_, chunk.data(), n, end - n + grow, path_);
        end -= n;
    }
    write_all(fd_, text.constData(), text.size(), offset, path_);
    written_ += grow;
    if (::ftruncate(fd_, written_) != 0)
        throw FileError(errno, path_);
    close();
}

void OutputStream::close() {
    if (fd_ < 0)
        return;
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError(errno, path_);
}

} // namespace vantrel
