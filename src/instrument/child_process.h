// A program of its own, run for the bench (spotread, a pattern command):
// started with its words by posix_spawnp (found on PATH, no shell between),
// its standard input, output and error on one socket of ours, so that a
// program that has gone costs a write an error, never a SIGPIPE. It leads a
// process group of its own; ended on destruction: the group asked to go
// (SIGTERM), killed after a second, the program always waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace instrument {

class ChildProcess {
public:
    // Starts `words` (the program first) with the environment of this
    // program plus `environment` (NAME=VALUE each). An error text when it
    // cannot be started: no such program on PATH, not executable.
    static std::variant<std::unique_ptr<ChildProcess>, std::string> start(
        const std::vector<std::string>& words, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes `text` to its standard input; false when it is gone.
    bool write(std::string_view text);
    // The same, bounded: what it writes meanwhile is read into `output`, so
    // that a program that writes before it reads cannot stall both; false
    // when it is gone or `timeout` has passed before all was written.
    bool write(std::string_view text, std::string& output, std::chrono::milliseconds timeout);
    // Its standard input at an end (it reads end of file); its output stays.
    void close_input();

    enum class Got {
        Text,     // something came: appended to `into`
        Timeout,  // nothing within the time
        Closed,   // its output is closed: it has ended (or closed it)
    };
    // Waits at most `timeout` for output.
    Got read(std::string& into, std::chrono::milliseconds timeout);

    // Waits at most `timeout` for it to end: its exit status, 128 + the
    // signal that ended it, or nothing while it runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

private:
    ChildProcess(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

    pid_t pid_;
    int socket_;
    std::optional<int> status_;
};

// How a program ended, in words: "exit status 1", "killed by signal 9".
std::string ending_words(int status);

}  // namespace instrument
