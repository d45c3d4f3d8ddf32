// The built iicadj in terminals as technicians have them: keys held and
// typed fast, the first screen, terminals left in odd modes and of older
// kinds.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "e2e_kit.h"

namespace {

using namespace e2e;

// The sample model's folder, with the program started on the simulated
// monitor and waiting on the menu bar.
void start_on_the_sample(Tmux& t, const std::string& env = "", const std::string& options = "") {
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; " + kBinary + " " + options +
                "; echo \"status=$?\"",
            env);
}

void open_fos(Tmux& t) {
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    t.keys("d");
    ASSERT_TRUE(t.wait_for(" FOS.  ADJ ")) << t.screen();
    t.keys("f");
    ASSERT_TRUE(t.wait_for("Input Mode NO. for Adjust :")) << t.screen();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("<< FOS  ADJUSTMENT >>")) << t.screen();
    ASSERT_TRUE(t.wait_for("    128  ")) << t.screen();
}

// The H-POSI bar's value once the screen has settled (the same twice in a
// row), or -1.
int settled_h_posi(const Tmux& t) {
    std::string last;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(200ms);
        std::string now = t.screen();
        if (now == last) {
            std::smatch found;
            if (std::regex_search(now, found, std::regex("H-POSI[^\\n]*\\n[^0-9]*([0-9]+)  ")))
                return std::stoi(found[1]);
            return -1;
        }
        last = now;
    }
    return -1;
}

// A held arrow key: each costs the screen two messages and their pauses,
// so the keys queue in the terminal and the keyboard's reads end inside
// them. Those the program keeps (the PC's keyboard buffer drops keys
// beyond its size) move the bar; none is taken for Esc or for letters, so
// the screen stays and Enter still stores.
TEST(Terminals, AHeldArrowKeyMovesTheBarAndNothingElse) {
    REQUIRE_TMUX();
    Tmux t;
    start_on_the_sample(t);
    open_fos(t);
    if (HasFatalFailure()) return;
    std::string burst;
    for (int i = 0; i < 90; ++i) burst += " Right";
    t.keys(burst);
    int value = settled_h_posi(t);
    EXPECT_GT(value, 128 + 10) << t.screen();
    EXPECT_LE(value, 128 + 90) << t.screen();
    EXPECT_NE(t.screen().find("<< FOS  ADJUSTMENT >>"), std::string::npos) << t.screen();
    burst.clear();
    for (int i = 0; i < 60; ++i) burst += " Left";
    t.keys(burst);
    int after = settled_h_posi(t);
    EXPECT_LT(after, value) << t.screen();
    EXPECT_GE(after, value - 60) << t.screen();
    EXPECT_NE(t.screen().find("<< FOS  ADJUSTMENT >>"), std::string::npos) << t.screen();
    t.keys("Enter");
    EXPECT_TRUE(t.wait_gone("<< FOS  ADJUSTMENT >>")) << "Enter stores and leaves\n" << t.screen();
    EXPECT_EQ(t.screen().find("Input Mode NO."), std::string::npos) << t.screen();
}

// Esc and then a letter typed at once reach the program as Esc and the
// letter: the screen is left and the letter chooses from the pull-down.
TEST(Terminals, EscThenALetterTypedQuicklyAreBothKeys) {
    REQUIRE_TMUX();
    Tmux t;
    start_on_the_sample(t);
    open_fos(t);
    if (HasFatalFailure()) return;
    t.keys("Escape t");
    EXPECT_TRUE(t.wait_for("<< TILT ADJUSTMENT >>")) << t.screen();
}

// 80x24, most terminals' size, at the start: the notice, and the program
// waits for the terminal to grow.
TEST(Terminals, AtTheStart80x24GetsTheNoticeAndWaits) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; stty rows 24; " + kBinary +
            "; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("this one is 80x24.")) << t.screen();
    EXPECT_NE(t.screen().find("Esc ends iicadj."), std::string::npos) << t.screen();
    t.resize(81, 25);  // tmux gives the terminal its own size again: 81x25
    EXPECT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    t.keys("C-c");
}

// Refusals at the start that standard output would hide (a file, /dev/full)
// and those of their own: the reason on standard error.
TEST(Terminals, StartUpRefusalsAreSaidOnStandardError) {
    REQUIRE_TMUX();
    struct Case {
        const char* command;  // after the binary
        const char* env;
        const char* says;
    };
    const Case cases[] = {
        {" >out.txt", "", "standard output is not a terminal"},
        {" >/dev/full", "", "standard output is not a terminal"},
        {"", "LANG=en_US.ISO-8859-1", "the locale's character set ISO-8859-1"},
        {"", "LC_ALL=C", nullptr},  // a UTF-8 terminal in the C locale: runs
    };
    for (const Case& c : cases) {
        Tmux t;
        t.start(
            "cd " + quote(t.dir()) + "; " + kBinary + c.command + " 2>err.txt; echo \"status=$?\"",
            c.env);
        if (!c.says) {
            EXPECT_TRUE(t.wait_for("Can't Open Model File")) << t.screen();
            continue;
        }
        ASSERT_TRUE(t.wait_for("status=1")) << c.command << c.env << "\n" << t.screen();
        EXPECT_NE(read_file(t.dir() + "/err.txt").find(c.says), std::string::npos)
            << c.command << c.env << ": " << read_file(t.dir() + "/err.txt");
    }
    Tmux t;
    t.start("cd " + quote(t.dir()) + "; setsid -w " + kBinary + " 2>err.txt; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("status=1")) << t.screen();
    EXPECT_NE(read_file(t.dir() + "/err.txt").find("not iicadj's controlling terminal"),
              std::string::npos)
        << read_file(t.dir() + "/err.txt");
}

// --trace that is the terminal would write over the screen; two runs given
// one trace file would interleave in it: both refused, with the reason.
TEST(Terminals, ATraceFileIsNeverTheTerminalNorSharedByTwoRuns) {
    REQUIRE_TMUX();
    Tmux first;
    const std::string trace = first.dir() + "/shared.txt";
    first.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; " + kBinary + " --trace " +
                quote(trace));
    ASSERT_TRUE(first.wait_for("MENU Move :  Arrow or Space")) << first.screen();
    first.keys("d f Enter");  // the FOS screen talks to the monitor: the trace has lines
    ASSERT_TRUE(first.wait_for("<< FOS  ADJUSTMENT >>")) << first.screen();
    for (const std::string& target : {trace, std::string("/dev/tty")}) {
        Tmux second;
        second.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; " + kBinary + " --trace " +
                     quote(target) + "; echo \"status=$?\"");
        ASSERT_TRUE(second.wait_for("status=2")) << target << "\n" << second.screen();
        const char* says = target == trace ? "is being written by" : "/dev/tty is the terminal";
        EXPECT_NE(second.screen().find(says), std::string::npos) << second.screen();
    }
    first.keys("C-c");
    EXPECT_TRUE(first.wait_gone("<< FOS  ADJUSTMENT >>")) << first.screen();
    std::string lines = read_file(trace);
    EXPECT_NE(lines.find(" P "), std::string::npos) << "the first run's trace: " << lines;
    EXPECT_EQ(lines.find('\0'), std::string::npos);
}

// On the simulated monitor the screen says so at all times, and standard
// error when the program ends; with a real bus it does not.
TEST(Terminals, TheSimulatedMonitorIsNamedWhileInUse) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; " + kBinary + " 2>" +
            quote(t.dir() + "/err.txt") + "; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    auto column_80 = [&t] {
        std::string column;
        for (const std::string& line : lines_of(t.screen())) {
            // The last of the line's characters, if the line has 80 of them.
            std::size_t count = 0, last = 0;
            for (std::size_t i = 0; i < line.size(); ++i)
                if ((line[i] & 0xC0) != 0x80) ++count, last = i;
            column += count == 80 ? line.substr(last, 1) : " ";
        }
        return column;
    };
    EXPECT_EQ(column_80().substr(4, 17), "SIMULATED MONITOR") << t.screen();
    t.keys("d f Enter");
    ASSERT_TRUE(t.wait_for("<< FOS  ADJUSTMENT >>")) << t.screen();
    EXPECT_EQ(column_80().substr(4, 17), "SIMULATED MONITOR") << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_gone("<< FOS  ADJUSTMENT >>")) << t.screen();
    t.keys("Left Enter");  // the EXIT pull-down, its one item
    ASSERT_TRUE(t.wait_for("<< EXIT ADJUSTMENT >>")) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.wait_for("status=1")) << t.screen();
    EXPECT_EQ(read_file(t.dir() + "/err.txt"),
              "iicadj: this run talked to the simulated monitor, not to a real one (no --lpt or "
              "--i2c)\n");
}

// A program before left the terminal reporting the mouse: the program turns
// it off, so a click is no keys.
TEST(Terminals, MouseModesLeftOnAreTurnedOff) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) +
            "; printf '\\033[?1000h\\033[?1002h\\033[?1006h'; " + kBinary);
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    EXPECT_EQ(t.display("#{mouse_standard_flag}#{mouse_button_flag}#{mouse_sgr_flag}"), "000\n");
    t.keys("C-c");
}

// TERM=vt100, vt220 and xterm-mono have no move to an absolute column (no
// HPA in their terminfo): the screen comes out the same with relative moves
// only.
TEST(Terminals, TerminalsWithoutHpaGetOnlyTheMovesTheyHave) {
    REQUIRE_TMUX();
    Tmux reference;
    start_on_the_sample(reference);
    ASSERT_TRUE(reference.wait_for("MENU Move :  Arrow or Space")) << reference.screen();
    for (const char* term : {"vt100", "vt220", "xterm-mono"}) {
        Tmux t;
        // script(1) keeps what the program writes.
        t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; script -qfc " + quote(kBinary) +
                    " " + quote(t.dir() + "/typescript"),
                std::string("TERM=") + term);
        ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << term << "\n" << t.screen();
        EXPECT_EQ(t.screen(), reference.screen()) << term;
        t.keys("d");
        ASSERT_TRUE(t.wait_for(" FOS.  ADJ ")) << term << "\n" << t.screen();
        std::string written = read_file(t.dir() + "/typescript");
        EXPECT_FALSE(std::regex_search(written, std::regex("\x1b\\[[0-9]*G"))) << term;
        t.keys("C-c");  // script(1) outlives its terminal: the program ends first
        EXPECT_TRUE(t.wait_gone(" FOS.  ADJ ")) << t.screen();
    }
}

// GNU screen run inside tmux inherits TMUX; it erases in its own default
// colours, so the work area's blanks must be written in their light grey.
TEST(Terminals, GnuScreenInsideTmuxGetsItsBlanksWritten) {
    REQUIRE_TMUX();
    if (run("command -v screen >/dev/null && echo yes") != "yes\n")
        GTEST_SKIP() << "GNU screen is not installed";
    Tmux t;
    // Without autodetach, GNU screen ends with the tmux server.
    std::ofstream(t.dir() + "/screenrc") << "autodetach off\n";
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) +
            "; SCREENRC=" + quote(t.dir() + "/screenrc") + " screen -q " + quote(kBinary));
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    std::string row = lines_of(t.screen(true)).at(9);
    EXPECT_NE(row.find("\x1b[47m"), std::string::npos) << row;
    EXPECT_EQ(row.find("\x1b[49m"), std::string::npos) << "blanks in black: " << row;
    t.keys("C-c");
    EXPECT_TRUE(t.wait_gone("MENU Move :  Arrow or Space")) << t.screen();
}

}  // namespace
