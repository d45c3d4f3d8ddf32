/*
 * Runs a program at the far end of a socket pair and reaps it. start puts the words and
 * environment together, spawns, closes its own copy of the child's end and gives the pid and the
 * near end to the object. The writes and read then use that one socket for both directions, and
 * end of file shows here once nothing holds the far end open any more. wait keeps the exit status
 * in status_, as the kernel gives it only once, and the destructor goes by it before it signals
 * anything.
 */
#include "instrument/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace instrument {

std::variant<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(
    const std::vector<std::string>& words, const std::vector<std::string>& environment) {
    if (words.empty() || words[0].empty()) return std::string("no program named");
    int sockets[2];
    // Close-on-exec keeps both ends out of other programs started later; a stray copy of the far
    // end would hold back the end of file here.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return std::string("cannot make a socket for ") + words[0] + ": " + std::strerror(errno);

    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        // Names are compared with their '=', so LANG=C replaces LANG=de but leaves LANGUAGE=de
        // alone; the replacements go in after the loop.
        for (const std::string& mine : environment)
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1))
                replaced = true;
        if (!replaced) env_text.emplace_back(entry);
    }
    env_text.insert(env_text.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // Pointers are taken only once env_text has its final size, since growing it could move the
    // strings they point into.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child's end of the socket on 0, 1 and 2 (dup2 clears close-on-
    // exec there); both ends are closed in it otherwise.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, sockets[1], fd);
    // It starts with the default signal handling, whatever this program set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // A blocked-signal mask outlives exec, so without an empty one the child could miss the
    // destructor's SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own, so that what it starts in turn (a
    // script's commands) ends with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The settings above count only with their flags. Group 0 means a group numbered as the
    // child's pid, which is what kill(-pid_) relies on.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int error =
        ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(sockets[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (error != 0) {
        ::close(sockets[0]);
        if (error == ENOENT) return "no program " + words[0] + " on PATH";
        return "cannot start " + words[0] + ": " + std::strerror(error);
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, sockets[0]));
}

ChildProcess::~ChildProcess() {
    ::close(socket_);
    // A reaped pid may already belong to another process, so nothing is signalled once the status
    // is known.
    if (status_) return;
    if (wait(std::chrono::milliseconds(0))) return;
    ::kill(-pid_, SIGTERM);
    if (wait(std::chrono::milliseconds(1000))) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

bool ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ChildProcess::write(std::string_view text, std::string& output,
                         std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!text.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{socket_, POLLIN | POLLOUT, 0};
        int ready;
        do ready = ::poll(&p, 1, static_cast<int>(left.count()));
        while (ready < 0 && errno == EINTR);
        if (ready <= 0) continue;
        // Reading comes before sending: a child stuck on a full output would never get round to
        // its input.
        if (p.revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
            if (n == 0) return false;  // its output closed: it has ended, reading no more
        }
        if (p.revents & (POLLERR | POLLHUP)) return false;
        if (p.revents & POLLOUT) {
            const ssize_t n =
                ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

// Only the sending half is shut: closing the descriptor would cut off the output too, as both
// share it.
void ChildProcess::close_input() { ::shutdown(socket_, SHUT_WR); }

ChildProcess::Got ChildProcess::read(std::string& into, std::chrono::milliseconds timeout) {
    pollfd p{socket_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return Got::Timeout;
    char buffer[4096];
    ssize_t n;
    do n = ::recv(socket_, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return Got::Closed;
    into.append(buffer, static_cast<std::size_t>(n));
    return Got::Text;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the clock, then about every 10 ms, so a timeout of 0 still makes
    // one check, as the destructor needs.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit status 1 stays 1; death by SIGKILL (9) gives 137, which ending_words turns back
            // into signal 9.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (done < 0 && errno != EINTR) return status_ = 128;  // not ours to wait for
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        ::usleep(10000);
    }
}

std::string ending_words(int status) {
    if (status > 128) return "killed by signal " + std::to_string(status - 128);
    return "exit status " + std::to_string(status);
}

}  // namespace instrument
