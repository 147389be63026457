/*
 * Maps file-name bytes to QString and back, words names and errors for display, and opens regular
 * files for reading. path_from_native and native_path are two directions of one mapping, so both
 * depend on the same escape range. The printable functions serve messages only. RegularFile opens
 * through native_path, then checks the type, and ends with either a descriptor or an error text.
 */
#include "common/native_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00;

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when it is not one.
int utf8_sequence(const unsigned char* s, qsizetype i, qsizetype size) {
    const unsigned char b = s[i];
    if (b < 0x80)
        return 1;
    int length;
    // Range of the second byte, narrowed for four lead bytes: E0 and F0 would otherwise admit
    // overlong forms, F4 values above U+10FFFF, and ED surrogates. Bytes ED B2 80 would give
    // U+DC80, which native_path takes for an escaped byte 80.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid; this also keeps the loop from reading
    // past it.
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = s[i + k];
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return length;
}

bool is_escape(char16_t u) {
    return u >= ESCAPE_BASE + 0x80 && u <= ESCAPE_BASE + 0xFF;
}

} // namespace

QString file_kind(unsigned mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("a special file");
}

QString path_from_native(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString path;
    qsizetype start = 0; // start of the pending valid run
    qsizetype i = 0;
    while (i < size) {
        const int n = utf8_sequence(s, i, size);
        if (n > 0) {
            i += n;
            continue;
        }
        // For bytes 61 FF 62, at i = 1 the run "a" is decoded, FF becomes U+DCFF and start moves
        // to 2, so the last append adds "b".
        path += QString::fromUtf8(bytes.constData() + start, i - start);
        // Bytes below 80 never get here, as each is a sequence of one, so the result stays within
        // is_escape's range.
        path += QChar(static_cast<char16_t>(ESCAPE_BASE + s[i]));
        start = ++i;
    }
    path += QString::fromUtf8(bytes.constData() + start, size - start);
    return path;
}

QByteArray native_path(const QString& path) {
    qsizetype start = 0;
    QByteArray bytes;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t u = path[i].unicode();
        // DC80 in the pair D83D DC80 (U+1F480) is in the range too, so this test alone cannot tell
        // an escape.
        if (!is_escape(u))
            continue;
        // A pair of surrogates is never an escape: only a lone low one can be.
        if (i > 0 && path[i - 1].isHighSurrogate())
            continue;
        bytes += QStringView(path).mid(start, i - start).toUtf8();
        bytes += static_cast<char>(u - ESCAPE_BASE);
        start = i + 1;
    }
    // An escape sets start to at least 1, so 0 means none was found.
    if (start == 0)
        return path.toUtf8();
    bytes += QStringView(path).mid(start).toUtf8();
    return bytes;
}

QString printable_text(const QString& text) {
    const bool escaped =
        std::any_of(text.begin(), text.end(), [](QChar c) { return is_escape(c.unicode()); });
    if (!escaped)
        return text;
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (is_escape(u) && !(i > 0 && text[i - 1].isHighSurrogate()))
            shown += QStringLiteral("\\x%1").arg(u - ESCAPE_BASE, 2, 16, QLatin1Char('0'));
        else
            shown += text[i];
    }
    return shown;
}

QString printable_path(const QString& path) {
    const auto control = [](char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F); };
    const QString text = printable_text(path);
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return control(c.unicode()); }))
        return text;
    // A line break or an escape sequence in a name must not start a line of its own
    // or reach a terminal.
    QString shown;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            shown += QLatin1String("\\n");
        else if (u == u'\r')
            shown += QLatin1String("\\r");
        else if (u == u'\t')
            shown += QLatin1String("\\t");
        else if (control(u))
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString os_error_description(int code, const QString& path) {
    // Text and path go in through one arg call, so a %1 or %2 inside a name is not taken for a
    // placeholder.
    return QStringLiteral("[Errno %1] %2: '%3'")
        .arg(code)
        .arg(QString::fromLocal8Bit(std::strerror(code)), printable_path(path));
}

RegularFile::RegularFile(const QString& path) {
    // Non-blocking, so that opening a named pipe returns at once instead of waiting
    // for a writer; nothing is read before the type check.
    const int fd = ::open(native_path(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied before the message is built, since calls made for it may change errno.
        code_ = errno;
        error_ = os_error_description(code_, path);
        return;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the type is that of the file actually opened even
    // if the name changes meanwhile.
    if (::fstat(fd, &st) != 0) {
        code_ = errno;
        error_ = os_error_description(code_, path);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = QStringLiteral("'%1' is %2, not a regular file")
                     .arg(printable_path(path), file_kind(st.st_mode));
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set only after the checks; the failing branches close fd themselves.
    fd_ = fd;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Afterwards the destructor closes nothing and the caller must; a second call returns -1.
int RegularFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace vantrel
