#include "files_to_text/gitignore_filter.h"

#include "common/native_file.h"
#include "common/scratch_folder.h"

#include <git2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// libgit2 reads only ignore rules here and never opens a network connection, yet its
// start-up parses every certificate of the system's CA bundle for HTTPS: a fifth of
// the work of a whole Files-to-Text job. This definition takes the place of mbedTLS's
// loader for libgit2, which then starts with no CA certificates; an HTTPS transport
// would refuse every server rather than trust one.
extern "C" int mbedtls_x509_crt_parse_file(void* /*chain*/, const char* /*path*/) {
    return 0;
}

namespace vantrel {

namespace {

QString last_git_error(const char* what) {
    const git_error* error = git_error_last();
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        error ? QString::fromUtf8(error->message)
                                              : QStringLiteral("unknown libgit2 error"));
}

[[noreturn]] void fail(const char* what) {
    throw GitignoreError(last_git_error(what).toStdString());
}

// libgit2 is initialised once per process and never shut down: scratch filters may
// be made from several threads.
void init_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        // Only ignore rules are read: a repository owned by another user answers the same.
        git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    });
}

struct RepositoryCloser {
    void operator()(git_repository* repo) const { git_repository_free(repo); }
};
using Repository = std::unique_ptr<git_repository, RepositoryCloser>;

struct ConfigCloser {
    void operator()(git_config* config) const { git_config_free(config); }
};
using Config = std::unique_ptr<git_config, ConfigCloser>;

QByteArray real_path(const QByteArray& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return {};
    QByteArray real(buffer);
    if (!real.endsWith('/'))
        real += '/';
    return real;
}

// git leaves out, with a warning, a rules file larger than this, as if it were empty.
constexpr qint64 MAX_RULES_BYTES = 100ll * 1024 * 1024;
// Includes nested deeper than git follows them are not checked further.
constexpr int MAX_INCLUDE_DEPTH = 10;

[[noreturn]] void refuse_special(const QByteArray& path) {
    const RegularFile check(path_from_native(path));
    throw GitignoreError(check.error().toStdString());
}

// The text of a rules file, or nothing when it is missing, unreadable, a folder or
// too large. Like git, a rules file that is a symbolic link inside the work tree is
// not followed. A named pipe, device or socket fails: it is never opened blocking.
QByteArray read_rules(const QByteArray& path, bool follow_links) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || (!follow_links && S_ISLNK(st.st_mode)))
        return {};
    if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return {};
    const RegularFile file(path_from_native(path));
    if (file.fd() < 0) {
        if (file.error_code() == 0)
            throw GitignoreError(file.error().toStdString());
        return {};
    }
    if (::fstat(file.fd(), &st) != 0 || st.st_size > MAX_RULES_BYTES)
        return {};
    QByteArray text(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(file.fd(), text.data() + done, size_t(text.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    text.truncate(done);
    return text;
}

QByteArray folder_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1));
}

// libgit2 reads git's configuration files, and the files they include, with blocking
// opens: a named pipe among them would hang it. Each is checked before libgit2 runs.
void check_config_file(const QByteArray& path, int depth = 0) {
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    if (!S_ISREG(st.st_mode))
        refuse_special(native_path(QDir::cleanPath(path_from_native(path))));
    if (depth >= MAX_INCLUDE_DEPTH)
        return;
    bool in_include = false;
    for (QByteArray line : read_rules(path, true).split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            const QByteArray section = line.mid(1).toLower();
            in_include = section.startsWith("include]") || section.startsWith("include ") ||
                         section.startsWith("includeif");
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!in_include || equals < 0 || line.left(equals).trimmed().toLower() != "path")
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.startsWith("~/"))
            value = qgetenv("HOME") + value.mid(1);
        else if (!value.startsWith('/'))
            value = folder_of(path) + '/' + value;
        check_config_file(value, depth + 1);
    }
}

// The repository files libgit2 reads when it opens the repository holding `real`
// (the first folder upwards with a .git), and the user's and system's settings.
void check_git_files(const QByteArray& real) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    check_config_file(home.isEmpty() ? QByteArray() : home + "/.gitconfig");
    check_config_file((xdg.isEmpty() ? home + "/.config" : xdg) + "/git/config");
    check_config_file("/etc/gitconfig");
    for (QByteArray dir = real; !dir.isEmpty();) {
        if (dir.endsWith('/') && dir.size() > 1)
            dir.chop(1);
        const QByteArray dot_git = (dir == "/" ? QByteArray() : dir) + "/.git";
        struct stat st {};
        if (::lstat(dot_git.constData(), &st) == 0) {
            QByteArray git_dir = dot_git;
            if (!S_ISDIR(st.st_mode) && ::stat(dot_git.constData(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                // A .git file names the real git folder: "gitdir: PATH".
                const QByteArray link = read_rules(dot_git, true).trimmed();
                if (!link.startsWith("gitdir:"))
                    return;
                git_dir = link.mid(7).trimmed();
                if (!git_dir.startsWith('/'))
                    git_dir = dir + '/' + git_dir;
            }
            check_config_file(git_dir + "/config");
            check_config_file(git_dir + "/config.worktree");
            check_config_file(git_dir + "/commondir");
            QByteArray common = read_rules(git_dir + "/commondir", true).trimmed();
            if (!common.isEmpty()) {
                if (!common.startsWith('/'))
                    common = git_dir + '/' + common;
                check_config_file(common + "/config");
            }
            return;
        }
        if (dir == "/")
            return;
        dir = folder_of(dir);
    }
}

void write_file(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(native_path(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        written = n > 0;
        done += n;
    }
    const int code = written ? 0 : errno;
    if (fd >= 0 && ::close(fd) != 0 && written)
        written = false;
    if (!written)
        throw GitignoreError(
            QStringLiteral("Cannot write the scratch rules file '%1': %2")
                .arg(printable_path(path), QString::fromLocal8Bit(std::strerror(code ? code : EIO)))
                .toStdString());
}

bool plain_rule_char(char c) {
    return c > ' ' && c < 0x7f && !QByteArray("\\[]*?/!^").contains(c);
}

// A form feed or vertical tab at the start of a rule (or after its "!" or "/")
// sends libgit2 into an endless loop; git takes it as a plain character, which
// the escaped form means to both.
QByteArray escaped_page_breaks(const QByteArray& line) {
    if (!line.contains('\f') && !line.contains('\v'))
        return line;
    QByteArray out;
    bool escaped = false;
    for (const char c : line) {
        if ((c == '\f' || c == '\v') && !escaped)
            out += '\\';
        escaped = c == '\\' && !escaped;
        out += c;
    }
    return out;
}

// Ignore rules as libgit2 must be given them to answer as git does.
QByteArray prepared_rules(QByteArray rules) {
    if (rules.startsWith("\xEF\xBB\xBF"))
        rules.remove(0, 3);
    QList<QByteArray> lines = rules.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // git reads each line as a C string: a zero byte ends that line's rule only.
        if (const qsizetype zero = line.indexOf('\0'); zero >= 0)
            line.truncate(zero);
        // A rule ending in an unescaped backslash matches nothing in git; libgit2
        // would read the backslash as escaping the line end and run on into the next.
        qsizetype backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 1) {
            line.clear();
            continue;
        }
        line = escaped_page_breaks(line);
        // A rule of nothing but slashes and backslashes matches nothing in git, and
        // crashes libgit2 when it is negated. libgit2 also trims trailing tabs and
        // carriage returns, escaped or not (git only unescaped spaces), so slashes,
        // backslashes, spaces, tabs and carriage returns alone make such a rule to it.
        // (Form feeds and vertical tabs are escaped above, and libgit2 keeps them.)
        QByteArray body = line.startsWith('!') ? line.mid(1) : line;
        const bool matches_nothing = std::all_of(body.begin(), body.end(), [](char c) {
            return c == '/' || c == '\\' || c == ' ' || c == '\t' || c == '\r';
        });
        if (!line.isEmpty() && matches_nothing) {
            line.clear();
            continue;
        }
        // libgit2 steps over carriage returns that open a line (its line stepping
        // takes them for line ends), so "\r!\\" became the negated empty rule it
        // crashes on, and "\r#x" a comment; to git they are part of the pattern,
        // which the escaped form means to both.
        if (line.startsWith('\r')) {
            qsizetype returns = 0;
            while (returns < line.size() && line[returns] == '\r')
                ++returns;
            line = QByteArray("\\\r").repeated(returns) + line.mid(returns);
            continue;
        }
        if (!line.startsWith('!'))
            continue;
        // "!name" becomes "![n]ame", which matches the same names: libgit2 drops a
        // negation without wildcards that negates nothing in its own file, so
        // "!keep.log" in a subfolder could not bring back what "*.log" above ignored.
        for (qsizetype at = 1; at < line.size(); ++at) {
            if (line[at - 1] != '\\' && plain_rule_char(line[at])) {
                line = line.left(at) + '[' + line[at] + ']' + line.mid(at + 1);
                break;
            }
        }
    }
    return lines.join('\n');
}

// A memory-backed folder when there is one (the user's runtime folder, else /dev/shm),
// else the temporary folder: making and removing the scratch files on a busy disk
// costs more than the whole rule check.
QString scratch_base() {
    for (const QString& dir :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        const QFileInfo info(dir);
        if (!dir.isEmpty() && info.isDir() && info.isWritable())
            return dir;
    }
    return QDir::tempPath();
}

// One scratch repository whose work tree holds prepared copies of the rules files.
struct ScratchRules {
    Repository repo;
    QString tree; // with a trailing '/'

    // A minimal repository made by hand: libgit2's own init writes three times the
    // files, which costs more than the whole rule check on a slow disk.
    void init(const QString& path, const QByteArray& excludes, bool ignore_case) {
        tree = path + QLatin1Char('/');
        const QString git_dir = tree + QStringLiteral(".git/");
        if (!QDir().mkpath(git_dir + QStringLiteral("objects")) ||
            !QDir().mkpath(git_dir + QStringLiteral("refs")))
            throw GitignoreError(
                QStringLiteral("Cannot make the scratch folder '%1'").arg(git_dir).toStdString());
        write_file(git_dir + QStringLiteral("HEAD"), "ref: refs/heads/main\n");
        // An empty info/exclude spares libgit2 a failed look-up on every query.
        QDir().mkpath(git_dir + QStringLiteral("info"));
        write_file(git_dir + QStringLiteral("info/exclude"), "");
        // Whatever no rule decides is kept at once: the folders above a path were
        // decided by the caller's walk, so libgit2 need not go up to them again.
        const QByteArray excludes_path = QFile::encodeName(git_dir + QStringLiteral("excludes"));
        write_file(QFile::decodeName(excludes_path), "!*\n" + excludes);
        QByteArray quoted = excludes_path;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        write_file(git_dir + QStringLiteral("config"),
                   "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tignorecase = " +
                       QByteArray(ignore_case ? "true" : "false") + "\n\texcludesFile = \"" +
                       quoted + "\"\n");
        git_repository* raw = nullptr;
        if (git_repository_open_ext(&raw, QFile::encodeName(path).constData(),
                                    GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
            fail("Cannot open the scratch repository for the .gitignore rules");
        repo.reset(raw);
    }

    // `folder` is in the file system's own bytes, which need not be UTF-8.
    void add_rules(const QByteArray& folder, const QByteArray& rules) {
        const QByteArray dir = QFile::encodeName(tree) + folder;
        for (qsizetype slash = dir.indexOf('/', 1); slash >= 0; slash = dir.indexOf('/', slash + 1))
            ::mkdir(dir.left(slash).constData(), 0700);
        write_file(path_from_native(dir + ".gitignore"), prepared_rules(rules));
    }

    bool ignored(const QByteArray& path) {
        int ignored = 0;
        if (git_ignore_path_is_ignored(&ignored, repo.get(), path.constData()) != 0)
            fail("Cannot apply the .gitignore rules");
        return ignored != 0;
    }
};

} // namespace

struct GitignoreFilter::Impl {
    // A short name: the copies of rules files sit as deep in it as the originals do
    // in the work tree, and must stay within the system's path length too.
    ScratchFolder scratch{scratch_base(), QStringLiteral("vgi-")};
    ScratchRules rules;
    QByteArray work_tree; // the real work tree, or the folder itself; trailing '/'
    QByteArray prefix;    // the folder relative to `work_tree`: "" or "a/b/"
    QString folder;       // as the caller spells it, with a trailing '/'
    QString clean_folder; // the same without "." and ".." steps, with a trailing '/'
    std::set<QByteArray> loaded;
    bool everything_left_out = false;

    // Copies the rules of `dir` (relative to the work tree, "" or ending in '/') and
    // of every folder above it, once each.
    void load_rules(const QByteArray& dir) {
        qsizetype end = 0;
        while (true) {
            const QByteArray level = dir.left(end);
            if (loaded.insert(level).second) {
                const QByteArray text = read_rules(work_tree + level + ".gitignore", false);
                if (!text.isEmpty())
                    rules.add_rules(level, text);
            }
            if (end >= dir.size())
                break;
            end = dir.indexOf('/', end) + 1;
        }
    }

    // `path` is relative to the work tree.
    bool ignored(const QByteArray& path, bool is_folder) {
        const qsizetype slash = path.lastIndexOf('/');
        if (path.mid(slash + 1) == ".git")
            return true;
        load_rules(path.left(slash + 1));
        return rules.ignored(is_folder ? path + '/' : path);
    }
};

GitignoreFilter::GitignoreFilter(const QString& folder_path) : impl_(std::make_unique<Impl>()) {
    init_libgit2();
    Impl& d = *impl_;
    if (!d.scratch.isValid())
        throw GitignoreError(QStringLiteral("Cannot make a scratch folder for the .gitignore "
                                            "rules: %1")
                                 .arg(d.scratch.errorString())
                                 .toStdString());
    d.folder = folder_path.endsWith(QLatin1Char('/')) ? folder_path : folder_path + u'/';
    d.clean_folder = QDir::cleanPath(folder_path);
    if (!d.clean_folder.endsWith(QLatin1Char('/')))
        d.clean_folder += u'/';
    const QByteArray real = real_path(native_path(folder_path));
    if (real.isEmpty())
        throw GitignoreError(
            QStringLiteral("Cannot resolve the folder '%1'").arg(folder_path).toStdString());
    d.work_tree = real;

    QByteArray exclude;
    QByteArray excludes_file;
    int ignore_case = 0;
    check_git_files(real);
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, real.constData(), 0, nullptr) == 0) {
        const Repository repo(raw);
        const char* work_tree = git_repository_workdir(raw);
        const QByteArray root = work_tree ? real_path(work_tree) : QByteArray();
        // Inside a work tree (not inside a .git folder): that repository's rules too.
        if (!root.isEmpty() && real.startsWith(root)) {
            d.work_tree = root;
            d.prefix = real.mid(root.size());
            exclude = read_rules(QByteArray(git_repository_commondir(raw)) + "info/exclude", true);
            git_config* raw_config = nullptr;
            if (git_repository_config_snapshot(&raw_config, raw) == 0) {
                const Config config(raw_config);
                git_buf path = GIT_BUF_INIT;
                if (git_config_get_path(&path, raw_config, "core.excludesFile") == 0) {
                    // Read by this program, through the same checks as every rules file.
                    excludes_file = read_rules(path.ptr, true);
                } else {
                    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
                    excludes_file = read_rules(
                        (xdg.isEmpty() ? qgetenv("HOME") + "/.config" : xdg) + "/git/ignore", true);
                }
                git_buf_dispose(&path);
                if (git_config_get_bool(&ignore_case, raw_config, "core.ignorecase") != 0)
                    ignore_case = 0;
            }
        }
    }
    // info/exclude outranks core.excludesFile: in one file, its rules come last.
    d.rules.init(d.scratch.path(), prepared_rules(excludes_file) + '\n' + prepared_rules(exclude),
                 ignore_case != 0);

    // A folder inside an ignored folder of its work tree: git ignores all of it.
    for (qsizetype end = d.prefix.indexOf('/'); end >= 0; end = d.prefix.indexOf('/', end + 1)) {
        if (d.ignored(d.prefix.left(end), true)) {
            d.everything_left_out = true;
            break;
        }
    }
}

GitignoreFilter::~GitignoreFilter() = default;

bool GitignoreFilter::left_out(const QString& path, bool is_folder) {
    Impl& d = *impl_;
    if (d.everything_left_out)
        return true;
    if (!path.startsWith(d.folder))
        return false;
    QString relative = path.mid(d.folder.size());
    // "." and ".." steps are resolved first: the rules files copied for a path must
    // come from, and go to, folders inside the work tree and the scratch folder.
    // Both sides are cleaned, the folder as the caller spelled it may hold such steps.
    if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/."))) {
        const QString clean = QDir::cleanPath(path);
        if (!clean.startsWith(d.clean_folder))
            return false;
        relative = clean.mid(d.clean_folder.size());
    }
    return d.ignored(d.prefix + native_path(relative), is_folder);
}

} // namespace vantrel
