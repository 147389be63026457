#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::testing {

// Runs `fn` in a child process under an unprivileged user id (when started as root,
// which ignores permission bits) and returns its result, or -1 when it crashed.
inline int run_unprivileged(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vantrel::testing
