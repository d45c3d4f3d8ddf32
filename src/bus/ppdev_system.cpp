// The real port's system calls (ppdev's ioctls, the scheduling and the
// memory lock, the interval timer that interrupts a waiting claim, what
// /proc and sysfs say of the port), and where /etc loads a module at boot.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "bus/ppdev.h"

namespace bus {

// A handler that interrupted its own thread inside a locked atomic would wait on that lock
// forever, so the build stops where atomic<int> needs one.
static_assert(std::atomic<int>::is_always_lock_free, "the signal path needs a lock-free fd");

// O_CLOEXEC keeps the port's descriptor out of programs started by exec.
int LinuxPortSystem::open(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
int LinuxPortSystem::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int LinuxPortSystem::close(int fd) { return ::close(fd); }
// The monotonic clock doesn't jump when the wall time is set, so differences between two readings
// stay usable as durations.
Nanos LinuxPortSystem::now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + Nanos(t.tv_nsec);
}

// The base class answers for a system without these facilities: empty strings, no timer, and EPERM
// for the two privileged requests.
std::string PortSystem::sysfs_device(int) { return {}; }
std::string PortSystem::parport_file(const std::string&, const std::string&) { return {}; }
void PortSystem::interrupt_every(std::chrono::milliseconds) {}
int PortSystem::set_realtime(int) {
    errno = EPERM;
    return -1;
}
int PortSystem::lock_memory(bool) {
    errno = EPERM;
    return -1;
}

// CAP_SYS_NICE in the effective set lifts the limit; else RLIMIT_RTPRIO is
// the highest priority the process may set itself.
int LinuxPortSystem::realtime_allowed() {
    const int highest = ::sched_get_priority_max(SCHED_FIFO);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) {
            // Skips the 7 characters of "CapEff:"; strtoull passes over the blank that follows and
            // reads the mask as hexadecimal.
            unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
            if (caps >> 23 & 1) return highest;  // CAP_SYS_NICE
        }
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
    // Compared as rlim_t before narrowing: an unlimited RLIMIT_RTPRIO is a huge unsigned value and
    // so yields `highest`, while a limit of 50 yields 50.
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(highest)));
}

int LinuxPortSystem::set_realtime(int priority) {
    if (priority == 0) {
        // A negative policy_ means no earlier scheduling is saved, so there is nothing to go back
        // to.
        if (policy_ < 0) return 0;
        sched_param before{};
        before.sched_priority = priority_;
        int r = ::sched_setscheduler(0, policy_, &before);
        policy_ = -1;
        return r;
    }
    // The present policy and priority are read before the switch but stored only once it has
    // succeeded; a failed call leaves the saved state alone.
    const int policy = ::sched_getscheduler(0);
    sched_param now{};
    if (policy < 0 || ::sched_getparam(0, &now) != 0) return -1;
    sched_param wanted{};
    wanted.sched_priority = priority;
    // Children forked from here start with normal scheduling instead of inheriting the real-time
    // priority.
    if (::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &wanted) != 0) return -1;
    // Only the first raise saves; a second one would record SCHED_FIFO as the state to return to.
    if (policy_ < 0) {
        policy_ = policy & ~SCHED_RESET_ON_FORK;
        priority_ = now.sched_priority;
    }
    return 0;
}

int LinuxPortSystem::lock_memory(bool lock) {
    // MCL_FUTURE extends the lock to pages mapped after this call.
    return lock ? ::mlockall(MCL_CURRENT | MCL_FUTURE) : ::munlockall();
}

namespace {
// Empty on purpose: an ignored signal would not interrupt a blocking call, a handled one does.
extern "C" void interrupt_only(int) {}
}  // namespace

struct LinuxPortSystem::Saved {
    struct sigaction action {};
    itimerval timer{};
};

void LinuxPortSystem::interrupt_every(std::chrono::milliseconds period) {
    if (period.count() > 0) {
        // A non-null saved_ means the timer is running. Saving again would overwrite the caller's
        // handler and timer with our own.
        if (saved_) return;
        saved_ = std::make_shared<Saved>();
        // The handler goes in before the timer starts, since an unhandled SIGALRM ends the
        // process.
        struct sigaction action {};
        action.sa_handler = interrupt_only;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the call returns EINTR
        ::sigaction(SIGALRM, &action, &saved_->action);
        itimerval timer{};
        timer.it_interval.tv_sec = static_cast<time_t>(period.count() / 1000);
        // Microseconds must stay below a million, hence the split: 1500 ms becomes 1 s and 500000
        // us.
        timer.it_interval.tv_usec = static_cast<suseconds_t>(period.count() % 1000 * 1000);
        // The first expiry needs a value too; a zero it_value would leave the timer disarmed.
        timer.it_value = timer.it_interval;
        ::setitimer(ITIMER_REAL, &timer, &saved_->timer);
        return;
    }
    // Undone in reverse order, so our timer has stopped before our handler is taken away.
    if (!saved_) return;
    ::setitimer(ITIMER_REAL, &saved_->timer, nullptr);
    ::sigaction(SIGALRM, &saved_->action, nullptr);
    saved_.reset();
}

std::string LinuxPortSystem::parport_file(const std::string& port, const std::string& file) {
    std::ifstream in("/proc/sys/dev/parport/" + port + "/" + file);
    std::string line;
    // A missing or unreadable file leaves `line` empty, which is then the answer.
    std::getline(in, line);
    return line;
}

std::string LinuxPortSystem::sysfs_device(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return {};
    std::error_code error;
    // The entry named after the device number, such as 99:0, is a symbolic link; resolving it
    // gives the device's own path. Failure is reported through `error`, not thrown.
    auto path = std::filesystem::canonical("/sys/dev/char/" + std::to_string(major(st.st_rdev)) +
                                               ":" + std::to_string(minor(st.st_rdev)),
                                           error);
    return error ? std::string() : path.string();
}

namespace {

// A module list names `module` on a line of its own: its first word, before
// any comment ('#' or ';') or the module's arguments.
bool lists(const std::filesystem::path& file, const std::string& module) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // With no comment sign the position is npos and the whole line is kept.
        line = line.substr(0, line.find_first_of("#;"));
        std::size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        std::size_t end = line.find_first_of(" \t\r", begin);
        // Compares the whole word: "  lp # x" is cut to "  lp ", begin is 2 and end 4, giving
        // "lp". "lpx" would not match.
        if (line.substr(begin, end == std::string::npos ? end : end - begin) == module) return true;
    }
    return false;
}

}  // namespace

std::string module_loaded_at_boot(const std::string& module, const std::string& etc) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    // If the directory can't be opened, `error` is set and the loop runs zero times.
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(etc) / "modules-load.d", error))
        if (e.path().extension() == ".conf") files.push_back(e.path());
    // Directory order is unspecified; sorting makes the file reported the first by name. "modules"
    // is added afterwards, so it is searched last.
    std::sort(files.begin(), files.end());
    files.push_back(fs::path(etc) / "modules");
    for (const fs::path& file : files)
        if (lists(file, module)) return file.string();
    // Empty when no list names the module.
    return {};
}

}  // namespace bus
