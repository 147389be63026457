#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

// What a bounded run gave: `error` is empty when the work passed its own checks.
struct BoundedRun {
    std::string error;
    long peak_mb = 0;
    double seconds = 0;
};

// Runs `work` in a forked child under an address-space ceiling and a deadline, so
// that a hang or an unbounded allocation fails the test instead of the machine.
// `work` returns an empty text when its checks pass, else what went wrong. The
// ceiling is left off under the address sanitizer, which reserves terabytes of
// address space, and the deadline is stretched there. With VANTREL_BOUNDED_REPORT
// set, the child's time and peak memory are printed under `name`.
inline BoundedRun run_bounded(const char* name, long memory_mb, int seconds,
                              const std::function<std::string()>& work) {
    std::fflush(nullptr);
    int channel[2];
    if (::pipe(channel) != 0)
        return {"no pipe"};
    timeval start{};
    ::gettimeofday(&start, nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        if (!UNDER_SANITIZER) {
            const rlimit limit{rlim_t(memory_mb) << 20, rlim_t(memory_mb) << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::alarm(unsigned(UNDER_SANITIZER ? seconds * 5 : seconds));
        std::string error;
        try {
            error = work();
        } catch (const std::exception& e) {
            error = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < error.size();) {
            const ssize_t n = ::write(channel[1], error.data() + done, error.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    BoundedRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        run.error.append(buffer, size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timeval end{};
    ::gettimeofday(&end, nullptr);
    run.seconds = double(end.tv_sec - start.tv_sec) + (end.tv_usec - start.tv_usec) / 1e6;
    run.peak_mb = usage.ru_maxrss / 1024;
    if (WIFSIGNALED(status)) {
        run.error = WTERMSIG(status) == SIGALRM
                        ? "still running after " + std::to_string(seconds) + " s"
                        : "killed by signal " + std::to_string(WTERMSIG(status)) +
                              " (an abort is an allocation past " + std::to_string(memory_mb) +
                              " MB)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.error = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (std::getenv("VANTREL_BOUNDED_REPORT"))
        std::printf("[bounded] %s: %.2f s, %ld MB peak\n", name, run.seconds, run.peak_mb);
    return run;
}

struct BoundedCli {
    int exit_code = -1;
    QString out;
    QString err;
    bool timed_out = false;
};

// Runs the built `vantrel` with `args` under an address-space ceiling (ulimit -v)
// and a deadline after which it is killed.
inline BoundedCli
run_cli_bounded(const QStringList& args, long memory_mb, int seconds,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                const QByteArray& stdin_bytes = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    const QString limit =
        UNDER_SANITIZER ? QStringLiteral("unlimited") : QString::number(memory_mb * 1024);
    p.start(QStringLiteral("/bin/sh"), QStringList{"-c", "ulimit -v " + limit + "; exec \"$@\"",
                                                   "sh", qEnvironmentVariable("VANTREL_CLI")} +
                                           args);
    p.waitForStarted();
    if (!stdin_bytes.isEmpty())
        p.write(stdin_bytes);
    p.closeWriteChannel();
    BoundedCli r;
    if (!p.waitForFinished((UNDER_SANITIZER ? 5 : 1) * seconds * 1000)) {
        r.timed_out = true;
        p.kill();
        p.waitForFinished();
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace vantrel::testing
