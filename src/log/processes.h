// Which process writes a run, and whether a process recorded earlier is
// still there: how the bench's log knows that a run left unfinished is
// interrupted for good (the process that ran it is gone) rather than under
// way in another process of the bench.
//
// A process is marked by the boot it runs in (the kernel's boot id), its
// pid, its start time since boot (so that a pid used again by another
// process is told apart) and its pid namespace. One recorded in another
// boot is gone; in this boot and namespace it is gone when no process has
// its pid, another one does, or it is a zombie. One of another pid
// namespace (a bench in another container on the same file) cannot be
// looked at and is taken as there: its runs become interrupted in a later
// run of its own namespace, or after the next boot.
#pragma once

#include <cstdint>
#include <string>

namespace runlog {

struct ProcessMark {
    std::string boot;  // /proc/sys/kernel/random/boot_id
    std::int64_t pid = 0;
    std::int64_t started = 0;   // clock ticks since boot (/proc/PID/stat, field 22)
    std::string pid_namespace;  // the link /proc/self/ns/pid, "pid:[4026531836]"
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual ProcessMark self() const = 0;
    // False when `mark`'s process is known to be gone.
    virtual bool alive(const ProcessMark& mark) const = 0;
};

// The system's, through /proc.
const Processes& real_processes();

}  // namespace runlog
