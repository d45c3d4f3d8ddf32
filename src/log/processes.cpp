/*
 * Builds a mark for the running process from texts under /proc and compares an earlier mark with
 * the present. self() gathers the boot id, pid, start time and namespace link; alive() takes a
 * fresh mark from self() first, and looks up the recorded pid through stat_of() only when boot and
 * namespace agree. Nothing is cached between calls, so each answer holds for the moment of asking.
 */
#include "log/processes.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace runlog {

namespace {

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string link_of(const std::string& path) {
    char target[256];
    // readlink writes no closing zero, so the text's length comes from its return value; a failure
    // gives an empty text.
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

struct Stat {
    char state = '?';
    std::int64_t started = 0;
};

// /proc/PID/stat: the state (field 3) and the start time (field 22), read
// after the name in parentheses, which may hold blanks and parentheses.
std::optional<Stat> stat_of(std::int64_t pid) {
    std::string line = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    Stat stat;
    std::string skip;
    fields >> stat.state;
    // Skips the 18 fields from 4 to 21, so that the next read is field 22.
    for (int field = 4; field < 22; ++field) fields >> skip;
    fields >> stat.started;
    if (!fields) return std::nullopt;
    return stat;
}

class ProcProcesses : public Processes {
public:
    ProcessMark self() const override {
        ProcessMark mark;
        mark.boot = first_line("/proc/sys/kernel/random/boot_id");
        mark.pid = ::getpid();
        if (auto stat = stat_of(mark.pid)) mark.started = stat->started;
        mark.pid_namespace = link_of("/proc/self/ns/pid");
        return mark;
    }
    bool alive(const ProcessMark& mark) const override {
        ProcessMark now = self();
        if (now.boot.empty()) return true;  // no /proc to look in
        if (mark.boot != now.boot) return false;
        if (mark.pid_namespace != now.pid_namespace) return true;  // cannot be told
        std::optional<Stat> stat = stat_of(mark.pid);
        // A zombie keeps its pid and start time until its parent collects it, so matching those is
        // not enough.
        return stat && stat->started == mark.started && stat->state != 'Z' && stat->state != 'X';
    }
};

}  // namespace

const Processes& real_processes() {
    static const ProcProcesses processes;
    return processes;
}

}  // namespace runlog
