// What `work` gives in a time zone of its own: run in a child process whose
// TZ is `zone` (a POSIX TZ string such as "JST-9"), so that the test
// process's own zone is never touched. The child's answer comes back whole
// through a pipe; a child that fails to answer gives "(no answer)".
#pragma once

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace test {

inline std::string in_time_zone(const char* zone, const std::function<std::string()>& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::string answer = work();
        const bool written = ::write(pipe_fds[1], answer.data(), answer.size()) ==
                             static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "(no answer)";
    return answer;
}

}  // namespace test
