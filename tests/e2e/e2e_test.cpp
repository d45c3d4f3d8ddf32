// The built iicadj in a real terminal: tmux at 80x25 on a private server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_kit.h"
#include "support/json_kit.h"
#include "terminal/pty.h"

namespace {

using namespace std::chrono_literals;
using namespace e2e;

TEST(EndToEnd, TypedKeysReachTheProgramAsPcKeyValues) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(kBinary + " --keytest");
    ASSERT_TRUE(t.wait_for("KEY TEST")) << t.screen();
    struct Key {
        const char* send;   // tmux send-keys arguments
        const char* value;  // of the last key it gives
        int keys = 1;       // how many keys it gives
    };
    const Key keys[] = {
        {"a", "1E61"},
        {"A", "1E41"},
        {"y", "1579"},
        {"Enter", "1C0D"},
        {"Escape", "011B"},
        {"BSpace", "0E08"},
        {"Tab", "0F09"},
        {"BTab", "0F00"},
        {"Space", "3920"},
        {"Up", "4800"},
        {"Down", "5000"},
        {"Left", "4B00"},
        {"Right", "4D00"},
        {"Home", "4700"},
        {"End", "4F00"},
        {"PPage", "4900"},
        {"NPage", "5100"},
        {"IC", "5200"},
        {"DC", "5300"},
        {"F1", "3B00"},
        {"F5", "3F00"},
        {"F10", "4400"},
        {"F11", "8500"},
        {"F12", "8600"},
        {"S-F1", "5400"},
        {"S-F6", "5900"},
        {"C-a", "1E01"},
        {"M-x", "2D78", 2},  // Esc, then x: no screen uses Alt keys
        {"-l '\xe2\x95\x94'", "00C9"},
    };
    int n = 0;
    for (const Key& key : keys) {
        t.keys(key.send);
        n += key.keys;
        std::string want = "N=" + std::to_string(n) + " LAST=" + key.value;
        EXPECT_TRUE(t.wait_for(want)) << key.send << " should give " << key.value << "\n"
                                      << t.screen();
    }
}

// The SGR state in front of each glyph of a captured line.
struct Cell {
    std::string glyph, foreground, background;
    bool blink = false;
};

// The cells of 1-based `row` of a screen captured with its escapes. tmux
// writes a pen change only where the pen changes, also from one line to the
// next, and leaves out blanks at the end of a line that nothing was written
// to (erased ones), so the pen is followed from the top of the screen.
std::vector<Cell> cells_of(const std::string& screen, int row) {
    std::vector<Cell> cells;
    Cell pen;
    int at_row = 1;
    for (std::size_t i = 0; i < screen.size() && at_row <= row;) {
        if (screen[i] == '\n') {
            ++at_row;
            ++i;
            continue;
        }
        if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
            std::size_t end = screen.find('m', i);
            std::stringstream params(screen.substr(i + 2, end - i - 2));
            std::string p;
            std::vector<std::string> list;
            while (std::getline(params, p, ';')) list.push_back(p);
            if (list.empty()) list.push_back("0");
            for (std::size_t k = 0; k < list.size(); ++k) {
                int v = std::atoi(list[k].c_str());
                if (v == 0)
                    pen = Cell{};
                else if (v == 5 || v == 25)
                    pen.blink = v == 5;
                else if (v == 39)
                    pen.foreground.clear();
                else if (v == 49)
                    pen.background.clear();
                else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97))
                    pen.foreground = list[k];
                else if (v >= 40 && v <= 47)
                    pen.background = list[k];
                else if ((v == 38 || v == 48) && k + 4 < list.size() && list[k + 1] == "2") {
                    std::string rgb = list[k + 2] + "," + list[k + 3] + "," + list[k + 4];
                    (v == 38 ? pen.foreground : pen.background) = rgb;
                    k += 4;
                }
            }
            i = end + 1;
            continue;
        }
        std::size_t len = 1;
        auto byte = static_cast<unsigned char>(screen[i]);
        if (byte >= 0xF0)
            len = 4;
        else if (byte >= 0xE0)
            len = 3;
        else if (byte >= 0xC0)
            len = 2;
        Cell cell = pen;
        cell.glyph = screen.substr(i, len);
        if (at_row == row) cells.push_back(cell);
        i += len;
    }
    return cells;
}

std::string line(const std::string& screen, int row) {
    std::stringstream in(screen);
    std::string text;
    for (int r = 0; r < row && std::getline(in, text);) ++r;
    return text;
}

TEST(EndToEnd, ScreenShowsCharactersAndColoursOfVideoMemory) {
    REQUIRE_TMUX();
    for (bool true_colour : {false, true}) {
        Tmux t;
        t.start(kBinary + " --keytest", true_colour ? "COLORTERM=truecolor" : "");
        ASSERT_TRUE(t.wait_for("BLINK")) << t.screen();
        EXPECT_EQ(line(t.screen(), 3),
                  "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\x91\xe2\x96\x92"
                  "\xe2\x96\x93\xe2\x98\xba\xe2\x8c\x82"
                  "BLINK");
        auto cells = cells_of(t.screen(true), 3);
        ASSERT_GE(cells.size(), 13u) << line(t.screen(true), 3);
        if (!true_colour) {
            EXPECT_EQ(cells[0].foreground + "/" + cells[0].background, "97/44");  // 0x1F
            EXPECT_EQ(cells[3].foreground + "/" + cells[3].background, "93/41");  // 0x4E
            EXPECT_EQ(cells[6].foreground + "/" + cells[6].background, "33/40");  // 0x06 brown
            EXPECT_EQ(cells[8].foreground, "92");                                 // 0x8A
        } else {
            EXPECT_EQ(cells[0].foreground + "/" + cells[0].background, "255,255,255/0,0,170");
            EXPECT_EQ(cells[6].foreground, "170,85,0") << "VGA brown";
        }
        EXPECT_TRUE(cells[8].blink);
        EXPECT_FALSE(cells[7].blink);
        EXPECT_EQ(t.display("#{cursor_flag}"), "0\n") << "the program hides the cursor";
    }
}

TEST(EndToEnd, CtrlCRestoresTheTerminalWithStatus130) {
    REQUIRE_TMUX();
    Tmux t;
    std::string before = t.dir() + "/before", after = t.dir() + "/after";
    // The shell catches SIGINT itself (so that it lives on to report the
    // status) and leaves it at its default for the program.
    t.start("trap : INT; stty -g >" + before + "; " + kBinary +
            " --keytest; echo \"status=$?\"; stty -g >" + after);
    ASSERT_TRUE(t.wait_for("KEY TEST")) << t.screen();
    EXPECT_EQ(t.display("#{alternate_on}"), "1\n");
    t.keys("C-c");
    ASSERT_TRUE(t.wait_for("status=130")) << t.screen();
    EXPECT_EQ(t.display("#{alternate_on} #{cursor_flag}"), "0 1\n")
        << "normal screen and a visible cursor again";
    EXPECT_TRUE(modes_restored(before, after));
}

// Signals that end the program from outside (as `timeout -s ALRM` or a
// `kill` would): the terminal is given back, and the shell sees the signal.
TEST(EndToEnd, SignalsFromOutsideRestoreTheTerminal) {
    REQUIRE_TMUX();
    for (int sig : {SIGUSR1, SIGALRM, SIGPIPE}) {
        Tmux t;
        std::string pid_file = t.dir() + "/pid";
        std::string before = t.dir() + "/before", after = t.dir() + "/after";
        t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; stty -g >" + before +
                "; sh -c 'echo $$ >" + pid_file + "; exec " + kBinary +
                "'; echo \"status=$?\"; stty -g >" + after);
        ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
        std::ifstream pid_in(pid_file);
        pid_t pid = 0;
        pid_in >> pid;
        ASSERT_GT(pid, 0);
        ::kill(pid, sig);
        ASSERT_TRUE(t.wait_for("status=" + std::to_string(128 + sig))) << sig << "\n" << t.screen();
        EXPECT_EQ(t.display("#{alternate_on} #{cursor_flag}"), "0 1\n") << sig;
        EXPECT_TRUE(modes_restored(before, after)) << sig;
    }
}

TEST(EndToEnd, ResizingBelow80x25ShowsANoticeAndBackRedraws) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(kBinary + " --keytest");
    ASSERT_TRUE(t.wait_for("KEY TEST")) << t.screen();
    t.keys("a");
    ASSERT_TRUE(t.wait_for("N=1 LAST=1E61")) << t.screen();
    t.resize(70, 20);
    EXPECT_TRUE(t.wait_for("needs a terminal of at least 80x25")) << t.screen();
    EXPECT_EQ(t.screen().find("KEY TEST"), std::string::npos);
    t.resize(80, 25);
    EXPECT_TRUE(t.wait_for("KEY TEST")) << t.screen();
    EXPECT_TRUE(t.wait_for("N=1 LAST=1E61")) << "the program's screen is kept";
    t.keys("b");
    EXPECT_TRUE(t.wait_for("N=2 LAST=3062")) << "the program kept running";
}

// At 79x25 the notice hides the screen: a key typed then (d would open the
// first pull-down) does nothing, and keys work again once the terminal is
// large enough.
TEST(EndToEnd, KeysTypedWhileTheTerminalIsTooSmallAreIgnored) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + "; " + kBinary);
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    t.resize(79, 25);
    ASSERT_TRUE(t.wait_for("Keys typed until it is larger are ignored.")) << t.screen();
    t.keys("d");
    t.resize(80, 25);
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    // Keys come in order: c opens the second pull-down only from the bar,
    // where the program still is if d was dropped.
    t.keys("c");
    EXPECT_TRUE(t.wait_for("DRIVE ADJ")) << t.screen();
    EXPECT_EQ(t.screen().find("FOS.  ADJ"), std::string::npos) << t.screen();
}

// The refusal ends the run before the trace files are opened: the last
// run's stay as they were.
TEST(EndToEnd, TooSmallTerminalIsRefusedBeforeTheScreenIsTouched) {
    REQUIRE_TMUX();
    Tmux t;
    const std::string trace = t.dir() + "/bus.txt", vcd = t.dir() + "/bus.vcd";
    std::ofstream(trace) << "the last run\n";
    std::ofstream(vcd) << "$comment the last run $end\n";
    t.start("stty cols 60; " + kBinary + " --trace " + quote(trace) + " --vcd " + quote(vcd) +
            "; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("status=1")) << t.screen();
    EXPECT_NE(t.screen().find("Video must be in 80 column text mode."), std::string::npos);
    EXPECT_EQ(t.display("#{alternate_on}"), "0\n");
    EXPECT_EQ(read_file(trace), "the last run\n");
    EXPECT_EQ(read_file(vcd), "$comment the last run $end\n");
}

// The program itself on the sample model and the simulated monitor: its
// first screen, a pull-down, and Ctrl+C giving the terminal back.
TEST(EndToEnd, TheProgramRunsOnTheSampleModel) {
    REQUIRE_TMUX();
    Tmux t;
    t.start(std::string("cd ") + quote(IICADJ_DEMO_DIR) + " && trap : INT; " + kBinary +
            "; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("<< IIC ADJUSTMENT  PROGRAM :  CM1795.DAT  >>")) << t.screen();
    EXPECT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    // The work area's blanks, erased rather than written, in its light grey.
    auto work_area = cells_of(t.screen(true), 10);
    ASSERT_GE(work_area.size(), 79u) << line(t.screen(true), 10);
    for (int column = 0; column < 79; ++column)
        EXPECT_EQ(work_area[column].background, "47") << "column " << column + 1;
    EXPECT_EQ(work_area[78].glyph, "\xe2\x95\x91");
    t.keys("e");
    EXPECT_TRUE(t.wait_for("PRESET START")) << t.screen();
    EXPECT_TRUE(t.wait_for("MENU Move : Arrow or Space")) << "help context 11";
    t.keys("C-c");
    EXPECT_TRUE(t.wait_for("status=130")) << t.screen();
    EXPECT_EQ(t.display("#{alternate_on}"), "0\n");
}

// A step of a run: keys, then what the screen shows or stops showing.
struct Step {
    const char* keys;   // tmux send-keys arguments (none: only wait)
    const char* shows;  // waited for afterwards
    const char* gone;   // or waited to disappear
};

void play(Tmux& t, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (*step.keys) t.keys(step.keys);
        if (step.shows) {
            ASSERT_TRUE(t.wait_for(step.shows))
                << "after " << step.keys << ", waiting for " << step.shows << "\n"
                << t.screen();
        }
        if (step.gone) {
            ASSERT_TRUE(t.wait_gone(step.gone))
                << "after " << step.keys << ", " << step.gone << " stays\n"
                << t.screen();
        }
    }
}

// The technician's run at the bench in a real terminal, in a work folder
// holding the sample model: preset start, geometry of mode 1 adjusted and
// saved, colour drive adjusted, EDID and manufacturer ID written and
// verified, preset exit, exit. The run ends with status 1 and the terminal
// given back. `options` choose the bus; the run writes trace.txt, and
// bus.vcd when they ask for it.
void technicians_run(Tmux& t, const std::string& options) {
    const std::string demo = IICADJ_DEMO_DIR;
    run("cp " + quote(demo + "/MNT.WRK") + " " + quote(demo + "/CM1795.SFD") + " " +
        quote(t.dir()));
    const std::string model = read_file(t.dir() + "/CM1795.SFD");
    ASSERT_EQ(model.size(), 1127u);
    t.start("cd " + quote(t.dir()) + " && stty -g >modes.before; " + kBinary +
            " --trace trace.txt " + options + "; echo \"status=$?\"; stty -g >modes.after");
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    const std::vector<Step> steps = {
        {"Right Right Enter", "PRESET START", nullptr},
        {"s", "<< ADJUST START >>", nullptr},
        {"y", nullptr, "<< ADJUST START >>"},
        {"Left Left", " FOS.  ADJ ", nullptr},
        {"f", "Input Mode NO. for Adjust :", nullptr},
        {"Enter", "<< FOS  ADJUSTMENT >>", nullptr},
        {"Right Right Right Down PPage", " 162", nullptr},
        {"Enter", nullptr, "<< FOS  ADJUSTMENT >>"},
        {"Right", " DRIVE ADJ ", nullptr},
        {"d", "Color NO. for Adjust", nullptr},
        {"Enter", "<< DRIVE ADJUSTMENT >>", nullptr},
        {"Right Right Down End", " 255", nullptr},
        {"Enter", nullptr, "<< DRIVE ADJUSTMENT >>"},
        {"Right Right Right", " KX4 W_EDID ", nullptr},
        {"6", "EDID Write OK !!", nullptr},
        {"Enter", nullptr, "EDID Write OK !!"},
        {"2", "Manufacture ID Write OK !!", nullptr},
        {"Enter", nullptr, "Manufacture ID Write OK !!"},
        {"Left Left", "PRESET EXIT", nullptr},
        {"e", "<< ADJUST EXIT >>", nullptr},
        {"y", nullptr, "<< ADJUST EXIT >>"},
        {"Left Left Left Enter", "<< EXIT ADJUSTMENT >>", nullptr},
        {"y", "status=1", nullptr},
    };
    play(t, steps);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(t.display("#{alternate_on} #{cursor_flag}"), "0 1\n")
        << "normal screen and a visible cursor again";
    EXPECT_EQ(read_file(t.dir() + "/CM1795.SFD"), model) << "the model file is unchanged";
    EXPECT_TRUE(modes_restored(t.dir() + "/modes.before", t.dir() + "/modes.after"));

    // The trace: every transfer stopped, the run's messages in their order.
    std::vector<std::string> trace = lines_of(read_file(t.dir() + "/trace.txt"));
    std::vector<std::string> meanings;
    for (const std::string& line : trace) {
        if (line.find(" P  ") == std::string::npos) ADD_FAILURE() << "no stop: " << line;
        if (line.find("  EDID ") != std::string::npos) continue;  // the I2C bus's look at it
        for (const char* what :
             {"(preset start)", "(store geometry)", "(store colour)", "EEPROM write AE:80",
              "EEPROM write AE:F0", "EEPROM read request AE:80", "read 128 bytes",
              "EEPROM write AC:F0", "EEPROM read request AC:F0", "read 16 bytes", "(preset exit)"})
            if (line.find(what) != std::string::npos) meanings.push_back(what);
    }
    EXPECT_EQ(meanings, (std::vector<std::string>{
                            "(preset start)", "(store geometry)", "(store colour)",
                            "EEPROM write AE:80", "EEPROM write AE:F0", "EEPROM read request AE:80",
                            "read 128 bytes", "EEPROM write AC:F0", "EEPROM read request AC:F0",
                            "read 16 bytes", "(preset exit)"}));
}

// On the simulated adapter; its VCD, decoded on its own, gives the same
// transfers as its trace.
TEST(EndToEnd, ATechniciansRunEndsThroughTheExitDialog) {
    REQUIRE_TMUX();
    Tmux t;
    technicians_run(t, "--vcd bus.vcd");
    if (HasFatalFailure()) return;
    std::vector<std::string> trace = lines_of(read_file(t.dir() + "/trace.txt"));
    std::vector<std::string> decoded = decode_vcd(read_file(t.dir() + "/bus.vcd"));
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded, trace);
}

// Over an I2C bus (the test adapter behind the i2c-dev seam), a message a
// transfer: its trace reads line for line as the one over the simulated
// parallel-port adapter.
TEST(EndToEnd, TheTechniciansRunOverAnI2cBusTracesTheSameMessages) {
    REQUIRE_TMUX();
    Tmux over_the_port;
    technicians_run(over_the_port, "");
    if (HasFatalFailure()) return;
    Tmux over_i2c;
    technicians_run(over_i2c, "--i2c-sim");
    if (HasFatalFailure()) return;
    std::vector<std::string> expected = lines_of(read_file(over_the_port.dir() + "/trace.txt"));
    ASSERT_FALSE(expected.empty());
    // On the I2C bus the EDID is read once, right before the first factory
    // command, to make sure of the monitor; the rest is the same.
    std::vector<std::string> seen = lines_of(read_file(over_i2c.dir() + "/trace.txt"));
    auto edid = std::find_if(seen.begin(), seen.end(), [](const std::string& line) {
        return line.find("  EDID ") != std::string::npos;
    });
    ASSERT_LE(edid + 2, seen.end());
    EXPECT_NE(edid[0].find("EDID from offset 00"), std::string::npos) << edid[0];
    EXPECT_NE(edid[1].find("EDID read 128 bytes"), std::string::npos) << edid[1];
    ASSERT_LT(edid + 2, seen.end());
    EXPECT_NE(edid[2].find("(preset start)"), std::string::npos) << edid[2];
    seen.erase(edid, edid + 2);
    EXPECT_EQ(seen, expected);
}

// On an I2C bus whose EDID names a desktop monitor, the first factory
// command asks first, naming it: N sends nothing, Y sends it. Over the
// parallel-port adapter the same monitor is not asked about.
TEST(EndToEnd, AnotherMonitorOnAnI2cBusIsAskedAboutBeforeTheFirstFactoryCommand) {
    REQUIRE_TMUX();
    for (const char* bus : {"--i2c-sim=other-monitor", "--sim other-monitor"}) {
        SCOPED_TRACE(bus);
        const bool asks = std::string(bus).find("i2c") != std::string::npos;
        Tmux t;
        const std::string demo = IICADJ_DEMO_DIR;
        run("cp " + quote(demo + "/MNT.WRK") + " " + quote(demo + "/CM1795.SFD") + " " +
            quote(t.dir()));
        t.start("cd " + quote(t.dir()) + " && trap : INT; " + kBinary + " --trace trace.txt " +
                bus + "; echo \"status=$?\"");
        ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
        t.keys("Right Right Enter");
        ASSERT_TRUE(t.wait_for("PRESET START")) << t.screen();
        for (const char* answer : {"n", "y"}) {
            t.keys("s");
            ASSERT_TRUE(t.wait_for("<< ADJUST START >>")) << t.screen();
            t.keys("y");
            if (asks) {
                ASSERT_TRUE(t.wait_for("<< ANOTHER MONITOR >>")) << t.screen();
                EXPECT_TRUE(t.wait_for("On the bus: DEL A0F3 \"DESKTOP 24\"")) << t.screen();
                t.keys(answer);
                ASSERT_TRUE(t.wait_gone("<< ANOTHER MONITOR >>")) << t.screen();
            }
            ASSERT_TRUE(t.wait_gone("<< ADJUST START >>")) << t.screen();
            if (!asks) break;
        }
        t.keys("C-c");
        ASSERT_TRUE(t.wait_for("status=130")) << t.screen();
        int starts = 0;
        for (const std::string& line : lines_of(read_file(t.dir() + "/trace.txt")))
            starts += line.find("(preset start)") != std::string::npos;
        EXPECT_EQ(starts, 1);
    }
}

// With --log, the same run is one run of the program in the production
// log: its factory and store commands, both blocks verified, in order.
TEST(EndToEnd, TheTechniciansRunWithALogIsInTheLog) {
    REQUIRE_TMUX();
    Tmux t;
    technicians_run(t, "--log log.db");
    if (HasFatalFailure()) return;
    int status = -1;
    std::string json =
        run(kBinary + " log export --json --log " + quote(t.dir() + "/log.db"), &status);
    ASSERT_EQ(status, 0) << json;
    const std::vector<test::Json> runs = test::json_lines(json);
    ASSERT_EQ(runs.size(), 1u) << json;
    const test::Json& logged = runs[0];
    EXPECT_TRUE(test::is_run_line(logged)) << json;
    EXPECT_EQ(logged["front_end"], "program");
    EXPECT_EQ(logged["bus"], "simulator");  // named as run and station name it
    EXPECT_EQ(logged["outcome"], "pass");
    EXPECT_EQ(logged["exit_status"], 1);
    std::vector<std::string> names;
    for (const test::Json& step : logged["steps"]) {
        names.push_back(step["step"]);
        EXPECT_EQ(step["ok"], true) << step.dump();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"preset start", "store geometry", "store colour",
                                               "write edid", "write id", "preset exit"}));
    ASSERT_EQ(logged["eeprom"].size(), 2u);
    EXPECT_EQ(logged["eeprom"][0]["block"], "edid");
    EXPECT_EQ(logged["eeprom"][0]["differing"], 0);
    EXPECT_FALSE(logged["controls"].empty()) << "the adjusted values";
}

TEST(CommandLine, OptionsAndRefusalWithoutATerminal) {
    int status = -1;
    EXPECT_EQ(run(kBinary + " --version", &status).rfind("iicadj ", 0), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_NE(run(kBinary + " --help", &status).find("usage: iicadj"), std::string::npos);
    EXPECT_EQ(status, 0);
    std::string err = run(kBinary + " --bogus 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("usage: iicadj"), std::string::npos);
    // Standard input not a terminal: it says so, and nothing else.
    EXPECT_EQ(run(kBinary + " </dev/null 2>&1", &status),
              "iicadj: standard input is not a terminal; iicadj needs a terminal to read the keys "
              "from\n");
    EXPECT_EQ(status, 1);
}

// The bench check from the command line: no screen, the report on standard
// output (nothing on standard error), its verdict in the exit status; run in
// the demo work folder, it compares the EDID with the sample model's.
TEST(CommandLine, TheBenchCheckReportsAndEndsWithItsVerdict) {
    const std::string in_demo = "cd " + quote(IICADJ_DEMO_DIR) + " && " + kBinary;
    int status = -1;
    std::string ready = run(in_demo + " --check </dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << ready;
    EXPECT_EQ(ready.rfind("iicadj --check: the simulated adapter and monitor\n", 0), 0u) << ready;
    EXPECT_NE(ready.find("\n6 message  ok   10 presence checks in a row acknowledged\n"),
              std::string::npos)
        << ready;
    EXPECT_NE(ready.find("\nready: the bench is ready for alignment"), std::string::npos) << ready;

    std::string unplugged = run(in_demo + " --check --sim no-adapter 2>/dev/null", &status);
    EXPECT_EQ(status, 1) << unplugged;
    EXPECT_NE(unplugged.find("\n2 adapter  FAIL "), std::string::npos) << unplugged;
    EXPECT_NE(unplugged.find("\nnot ready: 1 thing to mend"), std::string::npos) << unplugged;

    std::string usage = run(kBinary + " --check --sim loud 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(usage.find("iicadj: --sim: unknown or malformed fault 'loud'"), std::string::npos)
        << usage;
    // The check reads the work file and the model file too: a trace never
    // goes over them.
    std::string over = run(in_demo + " --check --trace MNT.WRK 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(over.find("iicadj: --trace MNT.WRK would overwrite the work file MNT.WRK"),
              std::string::npos)
        << over;
}

// A trace over the work file or the model file is a bad command line: said,
// with status 2, before anything is written; so is one file given twice.
// Without a terminal, the run ends before the trace files are opened.
TEST(CommandLine, TraceFilesNeverOverwriteTheFilesStartUpReads) {
    Folder folder;
    const std::string model(1127, '\x5A');
    folder.write("MNT.WRK", "CM1795.DAT\n");
    folder.write("CM1795.SFD", model);
    folder.write("old.txt", "the last run\n");
    struct Case {
        std::string args;
        std::string error;  // the first line on standard error
        int status;
    };
    const Case cases[] = {
        {"--trace MNT.WRK --vcd CM1795.SFD",
         "iicadj: --trace MNT.WRK would overwrite the work file MNT.WRK", 2},
        {"--vcd ./CM1795.SFD",
         "iicadj: --vcd ./CM1795.SFD would overwrite the model file CM1795.SFD", 2},
        {"--trace g.txt --vcd ./g.txt", "iicadj: --trace and --vcd name the same file", 2},
        {"--trace g.txt --vcd g.txt", "iicadj: --trace and --vcd name the same file", 2},
        {"--trace old.txt --vcd v.vcd",
         "iicadj: standard input is not a terminal; iicadj needs a terminal to read the keys from",
         1},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string err =
            run("cd " + quote(folder.path) + " && " + kBinary + " " + c.args + " </dev/null 2>&1",
                &status);
        EXPECT_EQ(err.substr(0, err.find('\n')), c.error) << c.args;
        EXPECT_EQ(status, c.status) << c.args;
        EXPECT_EQ(folder.read("MNT.WRK"), "CM1795.DAT\n") << c.args;
        EXPECT_EQ(folder.read("CM1795.SFD"), model) << c.args;
        EXPECT_EQ(folder.read("old.txt"), "the last run\n") << c.args;
        EXPECT_FALSE(std::ifstream(folder.path + "/g.txt").is_open()) << c.args;
        EXPECT_FALSE(std::ifstream(folder.path + "/v.vcd").is_open()) << c.args;
    }
}

// The program on a pseudo-terminal of its own, its standard error into a
// file; the run ends when the test closes the terminal (the input ends).
// However the run ends: the input gone, the terminal hung up, Ctrl+C.
TEST(CommandLine, ATraceThatCannotBeWrittenIsSaidWhenTheProgramEnds) {
    enum class End { kInputClosed, kHangUp, kCtrlC };
    for (End end : {End::kInputClosed, End::kHangUp, End::kCtrlC}) {
        Folder folder;
        const std::string err = folder.path + "/err";
        test::Pty pty;
        ASSERT_TRUE(pty.ok());
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(20);  // a child that hangs fails the test instead of holding it
            // The terminal is the program's controlling one; with the input
            // closed instead, the hang-up signal is ignored.
            ::setsid();
            ::ioctl(pty.slave, TIOCSCTTY, 0);
            if (end == End::kInputClosed) ::signal(SIGHUP, SIG_IGN);
            ::close(pty.master);  // the test's end of the terminal
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(pty.slave, 0);
            ::dup2(pty.slave, 1);
            ::dup2(err_fd, 2);
            if (::chdir(IICADJ_DEMO_DIR) != 0) ::_exit(97);
            ::setenv("TERM", "xterm", 1);
            ::execl(kBinary.c_str(), kBinary.c_str(), "--vcd", "/dev/full", nullptr);
            ::_exit(98);
        }
        std::string shown;
        for (int i = 0; i < 1000 && shown.find("MENU Move") == std::string::npos; ++i)
            shown += pty.output(20ms);
        EXPECT_NE(shown.find("MENU Move"), std::string::npos) << "the menus came up";
        if (end == End::kCtrlC) {
            pty.type("\x03");
            std::this_thread::sleep_for(200ms);
        }
        ::close(pty.master);
        pty.master = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (end == End::kInputClosed) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 129);  // as when the terminal goes away
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), end == End::kHangUp ? SIGHUP : SIGINT);
        }
        EXPECT_EQ(
            read_file(err),
            "iicadj: the VCD file /dev/full could not be written completely\n"
            "iicadj: this run talked to the simulated monitor, not to a real one (no --lpt or "
            "--i2c)\n")
            << static_cast<int>(end);
    }
}

}  // namespace

// A standard DDC/CI model in a real terminal: the geometry screen starts
// from the simulated monitor's values and says so, each step goes as a
// standard Set VCP Feature, Enter stores by the standard save; the factory
// commands are not offered.
TEST(EndToEnd, AnAlignmentOnAStandardModel) {
    REQUIRE_TMUX();
    Tmux t;
    run("printf 'VX700.DDC\\n' >" + quote(t.dir() + "/MNT.WRK"));
    t.start("cd " + quote(t.dir()) + " && " + kBinary + " --trace trace.txt; echo \"status=$?\"");
    ASSERT_TRUE(t.wait_for("VX700.DDC")) << t.screen();
    ASSERT_TRUE(t.wait_for("MENU Move :  Arrow or Space")) << t.screen();
    const std::vector<Step> steps = {
        {"Enter", " FOS.  ADJ ", nullptr},
        {"f", " values from the monitor ", nullptr},
        {"", " 47", nullptr},                       // H-POSI as the monitor has it
        {"Right Right Down Left", " 60", nullptr},  // H-SIZE from 61, one down
        {"Enter", nullptr, "<< FOS  ADJUSTMENT >>"},
        {"Right Right", "PRESET START", nullptr},
        {"s", "Not available on a standard DDC/CI model", nullptr},
        {"Enter", nullptr, "Not available on a standard DDC/CI model"},
        {"Left Left Left Enter", "<< EXIT ADJUSTMENT >>", nullptr},
        {"y", "status=1", nullptr},
    };
    play(t, steps);
    if (HasFatalFailure()) return;
    // On the bus: the six geometry controls asked for, every value sent by
    // the standard frame from the host's source byte, the store last (Save
    // Current Settings, which the monitor's capabilities list).
    std::vector<std::string> sent;
    for (const std::string& line : lines_of(read_file(t.dir() + "/trace.txt"))) {
        if (line.find("set control") != std::string::npos) ADD_FAILURE() << "factory: " << line;
        for (const char* what : {"get VCP", "set VCP", "save current settings"})
            if (auto at = line.find(what); at != std::string::npos) {
                sent.push_back(line.substr(at));
                if (line.find(" 51+ ") == std::string::npos) ADD_FAILURE() << line;
            }
    }
    ASSERT_GE(sent.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6),
              (std::vector<std::string>{"get VCP 20", "get VCP 22", "get VCP 30", "get VCP 32",
                                        "get VCP 24", "get VCP 42"}));
    EXPECT_EQ(sent[6], "set VCP 20 = 002F");  // its own value, sent back on entry
    EXPECT_NE(std::find(sent.begin(), sent.end(), "set VCP 22 = 003C"), sent.end());
    EXPECT_EQ(sent.back(), "save current settings");
}
