// What the end-to-end tests share: shell commands, a private tmux server at
// 80x25, files, and a VCD trace decoded back into transfers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus/i2c_decoder.h"
#include "bus/messages.h"
#include "support/shell_kit.h"

namespace e2e {

using namespace std::chrono_literals;

using test::lines_of;
using test::quote;
using test::read_file;
using test::run;

inline bool have_tmux() {
    int status = -1;
    run("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

// One private tmux server with one window running `command` in sh.
class Tmux {
public:
    Tmux() {
        static int count = 0;
        socket_ = "iicadj-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        dir_ = "/tmp/" + socket_;
        run("mkdir -p " + dir_);
    }
    ~Tmux() {
        run(tmux("kill-server") + " 2>/dev/null");
        run("rm -rf " + dir_);
    }
    std::string tmux(const std::string& args) const {
        return "env -u TMUX tmux -L " + socket_ + " -f /dev/null " + args;
    }
    // The environment is set explicitly so that the caller's TERM, NO_COLOR
    // or COLORTERM change nothing.
    void start(const std::string& command, const std::string& env = "") {
        std::string shell = "env -u NO_COLOR -u COLORTERM TERM=screen " + env + " sh -c " +
                            quote(command + "; exec sleep 600");
        run(tmux("new-session -d -x 80 -y 25 " + quote(shell)));
    }
    void keys(const std::string& args) { run(tmux("send-keys " + args)); }
    std::string screen(bool escapes = false) const {
        return run(tmux(std::string("capture-pane -p") + (escapes ? " -e" : "")));
    }
    std::string display(const std::string& format) const {
        return run(tmux("display-message -p " + quote(format)));
    }
    void resize(int columns, int rows) {
        run(tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows)));
    }
    // Waits (up to 20 s) until the screen no longer shows `text`.
    bool wait_gone(const std::string& text) const {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) == std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Waits (up to 20 s, for a loaded machine) until the screen shows `text`.
    bool wait_for(const std::string& text) const {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string socket_;
    std::string dir_;
};

inline const std::string kBinary = IICADJ_BINARY;

// A folder of the program's files, as a technician has it.
struct Folder {
    Folder() {
        char name[] = "/tmp/iicadj-e2e-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~Folder() { run("rm -rf " + quote(path)); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const { return read_file(path + "/" + name); }
    std::string path;
};

// Whether the terminal's modes, as `stty -g` wrote them to the file `before`
// ahead of the program and to `after` once the shell was past it, are the
// same: the program gave the terminal back as it found it. `after` is
// waited for (up to 4 s): the shell writes it after the program's end.
inline ::testing::AssertionResult modes_restored(const std::string& before,
                                                 const std::string& after) {
    auto first_line = [](const std::string& path) {
        const std::vector<std::string> lines = lines_of(read_file(path));
        return lines.empty() ? std::string() : lines.front();
    };
    const std::string modes_before = first_line(before);
    std::string modes_after = first_line(after);
    for (int i = 0; i < 200 && modes_after.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        modes_after = first_line(after);
    }
    if (modes_before.empty()) return ::testing::AssertionFailure() << "no modes before the run";
    if (modes_before != modes_after)
        return ::testing::AssertionFailure() << "terminal modes not restored: " << modes_before
                                             << " before, " << modes_after << " after";
    return ::testing::AssertionSuccess();
}

// A VCD file of the two lines read back: the levels after each change, in
// order, and the time the file ends at.
struct VcdChange {
    long long time;  // ns
    bool scl, sda;   // true: high
};
struct VcdLines {
    std::vector<VcdChange> changes;
    long long end = 0;
};

inline VcdLines read_vcd(const std::string& vcd) {
    VcdLines out;
    std::istringstream in(vcd);
    std::string line, scl_id, sda_id;
    bool scl = true, sda = true, body = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            (name == "scl" ? scl_id : sda_id) = id;
        } else if (first == "$enddefinitions") {
            body = true;
        } else if (body && !line.empty() && line[0] == '#') {
            out.end = std::stoll(line.substr(1));
        } else if (body && (line[0] == '0' || line[0] == '1')) {
            (line.substr(1) == scl_id ? scl : sda) = line[0] == '1';
            out.changes.push_back({out.end, scl, sda});
        }
    }
    return out;
}

// The transfers of a VCD file as trace lines: its level changes replayed
// into an I2C decoder.
inline std::vector<std::string> decode_vcd(const std::string& vcd) {
    std::vector<std::string> lines;
    bus::I2cDecoder decoder(
        [&lines](const bus::Transfer& t) { lines.push_back(bus::trace_line(t)); });
    const VcdLines read = read_vcd(vcd);
    for (const VcdChange& c : read.changes) decoder.lines(bus::Nanos(c.time), c.scl, c.sda);
    decoder.finish(bus::Nanos(read.end));
    return lines;
}

}  // namespace e2e

// Skips the test, saying why, where tmux is missing.
#define REQUIRE_TMUX()                                                                 \
    do {                                                                               \
        if (!e2e::have_tmux())                                                         \
            GTEST_SKIP() << "tmux is not installed: end-to-end terminal test skipped"; \
    } while (false)
