// SIGINT, SIGTERM and SIGHUP from outside, in tmux, at three moments: while
// the menus wait for a key, while a dialog waits for a monitor that never
// answers, and while the EDID block is being written. Each time, with
// --trace and --vcd on the simulated bus:
//   - the program ends by that signal itself (not by an exit status);
//   - the terminal is given back: its modes as before, the normal screen,
//     the cursor shown;
//   - the port's lines are let go: the VCD ends with SCL and SDA high, as
//     a last data-register write of 0 leaves them (unless the signal came
//     in the middle of a transfer, which the VCD then shows);
//   - the trace holds every transfer that ended, each stopped, and the VCD
//     decodes to the same transfers, with at most the one under way beyond
//     them;
//   - the model file is unchanged.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_kit.h"

namespace {

using namespace std::chrono_literals;
using namespace e2e;

struct Moment {
    const char* name;
    const char* options;  // of the program, besides the trace files
    // tmux send-keys arguments, each followed by the text it brings up.
    std::vector<std::pair<const char*, const char*>> steps;
    const char* trace_holds;  // the signal goes once the trace holds this ("": at once)
    std::size_t transfers;    // at least so many in the trace by then
};

const Moment kMoments[] = {
    {"in the menus", "", {}, "", 0},
    {"waiting for the monitor",
     "--sim absent",
     {{"Right Right Enter", "PRESET START"},
      {"s", "<< ADJUST START >>"},
      {"y", "Waiting for the monitor"}},
     "",
     10},  // a second of presence checks
    {"writing the EDID block",
     "",
     {{"Right Right Right Right Enter", " KX4 W_EDID "}, {"6", nullptr}},
     "EEPROM write AE:80",
     2},  // the presence check and the first block
};

// The last level each line of a VCD file is given (true: high).
std::pair<bool, bool> last_levels(const std::string& vcd) {
    const VcdLines read = read_vcd(vcd);
    if (read.changes.empty()) return {true, true};
    return {read.changes.back().scl, read.changes.back().sda};
}

// Waits up to 20 s for `file` to hold `text`, looking every 2 ms.
bool file_holds(const std::string& file, const std::string& text) {
    auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (read_file(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(Signals, EndTheProgramCleanlyInTheMenusInAWaitAndInAWrite) {
    REQUIRE_TMUX();
    for (const Moment& moment : kMoments) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " " + moment.name);
            Tmux t;
            const std::string demo = IICADJ_DEMO_DIR;
            run("cp " + quote(demo + "/MNT.WRK") + " " + quote(demo + "/CM1795.SFD") + " " +
                quote(t.dir()));
            const std::string model = read_file(t.dir() + "/CM1795.SFD");
            // The program in a shell of its own whose pid it keeps (exec), so
            // the signal reaches the program alone; perl (essential on Debian)
            // waits for it and says whether a signal ended it or an exit.
            const std::string program = "echo $$ >pid; exec " + kBinary + " " + moment.options +
                                        " --trace trace.txt --vcd bus.vcd";
            const std::string report =
                "my $r = system @ARGV; printf \"ended by signal %d, status %d\\n\", $r & 127, "
                "$r >> 8";
            t.start("cd " + quote(t.dir()) + " && stty -g >modes.before; perl -e " + quote(report) +
                    " sh -c " + quote(program) + "; stty -g >modes.after");
            ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
            for (const auto& [keys, shows] : moment.steps) {
                t.keys(keys);
                if (shows) {
                    ASSERT_TRUE(t.wait_for(shows)) << keys << "\n" << t.screen();
                }
            }
            if (*moment.trace_holds) {
                ASSERT_TRUE(file_holds(t.dir() + "/trace.txt", moment.trace_holds));
            }
            const pid_t pid = std::stoi(read_file(t.dir() + "/pid"));
            ASSERT_GT(pid, 0);
            ASSERT_EQ(::kill(pid, sig), 0);
            ASSERT_TRUE(t.wait_for("ended by signal " + std::to_string(sig) + ", status 0"))
                << t.screen();

            EXPECT_EQ(t.display("#{alternate_on} #{cursor_flag}"), "0 1\n");
            EXPECT_TRUE(modes_restored(t.dir() + "/modes.before", t.dir() + "/modes.after"));
            EXPECT_EQ(read_file(t.dir() + "/CM1795.SFD"), model) << "the model file";

            const std::string trace_text = read_file(t.dir() + "/trace.txt");
            const std::vector<std::string> trace = lines_of(trace_text);
            EXPECT_TRUE(trace_text.empty() || trace_text.back() == '\n') << "a line cut short";
            EXPECT_GE(trace.size(), moment.transfers) << trace_text;
            for (const std::string& line : trace)
                EXPECT_NE(line.find(" P  "), std::string::npos) << "no stop: " << line;
            const std::string vcd = read_file(t.dir() + "/bus.vcd");
            const std::vector<std::string> decoded = decode_vcd(vcd);
            ASSERT_GE(decoded.size(), trace.size()) << vcd;
            EXPECT_LE(decoded.size(), trace.size() + 1) << "the VCD beyond the trace";
            EXPECT_EQ(std::vector<std::string>(decoded.begin(), decoded.begin() + trace.size()),
                      trace);
            if (*moment.trace_holds) {
                EXPECT_EQ(trace_text.find("read 128 bytes"), std::string::npos)
                    << "the signal came after the write";
            }
            // Between transfers the master has let go of both lines (its last
            // data-register write was 0). A signal in the middle of a transfer
            // (a few microseconds of the simulated bus, seldom hit) leaves the
            // VCD at the levels of that instant, the transfer under way drawn.
            if (decoded.size() == trace.size()) {
                EXPECT_EQ(last_levels(vcd), std::make_pair(true, true)) << "the lines let go";
            }
        }
    }
}

}  // namespace
