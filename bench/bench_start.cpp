// Start-up as a technician sees it: the interactive program, a whole
// process in a pseudo-terminal of 80x25, from its start to its first full
// frame, beside dialog's and whiptail's message boxes (Debian's dialog and
// whiptail packages; each is skipped when it is not installed).
//
// A frame is full once the program waits for a key (blocked reading its
// terminal, as /proc/PID/syscall shows) and every byte it wrote has been
// read; the time is that of its last byte. Counters for each program,
// medians over the iterations:
//   NAME_ms         from the fork to the last byte of the first frame (the
//                   goal: iicadj's at most dialog's)
//   NAME_mb         the process's peak resident memory, wait4's ru_maxrss
//                   (the goal: iicadj's at most dialog's and 1 MB)
//   NAME_bytes      what it wrote for the frame
//   iicadj/dialog   iicadj's time over dialog's, start by start
//
// IICADJ_BENCH_BASELINE=/path/to/an/older/iicadj adds that build's start
// beside this one's, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The system calls a program waits for a key in: read, poll, select,
// pselect6, ppoll, epoll_wait, epoll_pwait, epoll_pwait2 (x86-64 numbers).
bool waits_for_input(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;
    static const long kWaits[] = {0, 7, 23, 270, 271, 232, 281, 441};
    return std::find(std::begin(kWaits), std::end(kWaits), number) != std::end(kWaits);
}

struct Start {
    double first_frame_ms = 0;
    double peak_mb = 0;
    std::size_t bytes = 0;
    std::string output;
};

// Starts `argv` in `folder` on a new pseudo-terminal of 80x25 (its
// controlling terminal) and reads what it writes until it waits for a key
// with nothing left unread; then ends it.
std::optional<Start> start_once(const std::vector<std::string>& argv, const fs::path& folder) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    const auto began = Clock::now();
    pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return std::nullopt;
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Start start;
    auto last_byte = began;
    char buffer[65536];
    const auto give_up = began + std::chrono::seconds(5);
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = ::poll(&p, 1, 1);
        if (ready > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                start.output.append(buffer, static_cast<std::size_t>(n));
                last_byte = Clock::now();
                continue;
            }
            if (n == 0 || errno != EAGAIN) break;  // the program has ended
        }
        // Quiet for a moment: done if it waits for a key (a pseudo-terminal
        // passes bytes on asynchronously, so it must also be quiet after).
        if (!start.output.empty() && waits_for_input(child)) {
            pollfd again{master, POLLIN, 0};
            if (::poll(&again, 1, 5) == 0) break;
        }
        if (Clock::now() > give_up) break;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ::close(master);
    start.first_frame_ms = std::chrono::duration<double, std::milli>(last_byte - began).count();
    start.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    start.bytes = start.output.size();
    return start;
}

// A work folder with the sample model, for the program.
fs::path demo_folder() {
    static const fs::path folder = [] {
        fs::path dir =
            fs::temp_directory_path() / ("iicadj-bench-start-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        for (const char* name : {"CM1795.SFD", "MNT.WRK"})
            fs::copy_file(fs::path(IICADJ_DEMO_DIR) / name, dir / name,
                          fs::copy_options::overwrite_existing);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(
                fs::temp_directory_path() / ("iicadj-bench-start-" + std::to_string(::getpid())),
                ignored);
        });
        return dir;
    }();
    return folder;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string marker;  // what its full frame shows
    std::vector<double> times, peaks;
    std::size_t bytes = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

const char* const kMessage = "Press Enter to go on";

// Each iteration starts every program once, one after the other, so that
// the machine's drift falls on all of them alike; the figures are the
// iterations' medians, and iicadj's against dialog's pair by pair.
void BM_FirstFrame(benchmark::State& state) {
    std::vector<Program> programs;
    programs.push_back({"iicadj", {IICADJ_BINARY}, "IIC ADJUSTMENT", {}, {}, 0});
    if (const char* baseline = std::getenv("IICADJ_BENCH_BASELINE"); baseline && *baseline)
        programs.push_back({"baseline", {baseline}, "IIC ADJUSTMENT", {}, {}, 0});
    for (const char* other : {"dialog", "whiptail"}) {
        std::string path = std::string("/usr/bin/") + other;
        if (::access(path.c_str(), X_OK) == 0)
            programs.push_back(
                {other, {path, "--msgbox", kMessage, "10", "40"}, kMessage, {}, {}, 0});
    }
    for (auto _ : state) {
        for (Program& program : programs) {
            std::optional<Start> start = start_once(program.argv, demo_folder());
            if (!start || start->output.find(program.marker) == std::string::npos) {
                state.SkipWithError((program.name + " showed no full frame").c_str());
                return;
            }
            program.times.push_back(start->first_frame_ms);
            program.peaks.push_back(start->peak_mb);
            program.bytes = start->bytes;
        }
    }
    for (const Program& program : programs) {
        state.counters[program.name + "_ms"] = median(program.times);
        state.counters[program.name + "_mb"] = median(program.peaks);
        state.counters[program.name + "_bytes"] = static_cast<double>(program.bytes);
    }
    // iicadj over dialog, start by start.
    std::vector<double> ratios;
    auto dialog = std::find_if(programs.begin(), programs.end(),
                               [](const Program& p) { return p.name == "dialog"; });
    if (dialog != programs.end()) {
        for (std::size_t i = 0; i < dialog->times.size(); ++i)
            ratios.push_back(programs[0].times[i] / dialog->times[i]);
        state.counters["iicadj/dialog"] = median(ratios);
    }
}
BENCHMARK(BM_FirstFrame)->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace
