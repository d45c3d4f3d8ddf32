// The operator's station in a real terminal (tmux at 80x25): serials typed
// as a scanner types them, each unit's PASS or FAIL on the screen, its
// lines on standard output and its run in the production log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_kit.h"
#include "support/json_kit.h"

namespace {

using namespace e2e;

// The first row of the large letters.
const std::string kPass =
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88    "
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88    "
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88";
const std::string kFail =
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88   "
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88   "
    "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88";

// The station started in a work folder of the sample with `options`, its
// log the folder's units.db unless `options` name one; on the sample's
// recipe, or on `recipe` when one is given; `env` before the command. Ann is
// signed in from the start unless `options` name an operator or `sign_in`
// leaves it to the screen.
void start(Tmux& t, std::string options, const std::string& recipe = "",
           const std::string& env = "", bool sign_in = false) {
    if (options.find("--log ") == std::string::npos) options += " --log units.db";
    if (options.find("--operator ") == std::string::npos && !sign_in) options += " --operator Ann";
    run("cp " + quote(std::string(IICADJ_DEMO_DIR)) + "/CM1795.SFD " +
        quote(std::string(IICADJ_DEMO_DIR)) + "/MNT.WRK " + quote(std::string(IICADJ_DEMO_DIR)) +
        "/CM1795-recipe.txt " + quote(t.dir()));
    if (!recipe.empty()) std::ofstream(t.dir() + "/CM1795-recipe.txt") << recipe;
    // The shell catches SIGINT itself, to live on and report the status, and
    // leaves it at its default for the station.
    t.start("trap : INT; cd " + quote(t.dir()) + " && " + kBinary + " station CM1795-recipe.txt " +
                options + " >units.jsonl 2>err.txt; echo status $? >>err.txt",
            env);
}

// The serials of the runs the station wrote, in order.
std::vector<std::string> serials_run(const Tmux& t) {
    std::vector<std::string> serials;
    for (const test::Json& line : test::json_lines(read_file(t.dir() + "/units.jsonl")))
        if (line["type"] == "run") serials.push_back(line["serial"]);
    return serials;
}

// What `iicadj log ARGUMENTS` says of the folder's log.
std::string log_says(const Tmux& t, const std::string& arguments) {
    return run(kBinary + " log " + arguments + " --log " + quote(t.dir() + "/units.db"));
}

// What the shell wrote after the station ended: its error output and
// "status N" (waited for up to 10 s).
std::string ending(const Tmux& t) {
    std::string text;
    for (int i = 0; i < 500 && text.find("status ") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        text = read_file(t.dir() + "/err.txt");
    }
    return text;
}

// What standard error says at the end of a station whose units were the
// simulated monitor's.
const std::string kSimulatedNote =
    "iicadj: this station ran its units on the simulated monitor, not on real ones (no --lpt or "
    "--i2c)\n";

void scan(Tmux& t, const std::string& serial) {
    t.keys("-l " + quote(serial));
    t.keys("Enter");
}

TEST(StationScreen, TwoUnitsPassAndASerialScannedTwiceIsRefused) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--station B4 --operator Ann");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    EXPECT_TRUE(t.wait_for("<< IIC ADJUSTMENT  STATION :  CM1795.DAT  >>")) << t.screen();

    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    EXPECT_TRUE(t.wait_for("7A1K40001")) << t.screen();
    EXPECT_TRUE(t.wait_for("SIMULATED MONITOR")) << t.screen();  // above the letters
    scan(t, "7A1K40001");
    EXPECT_TRUE(t.wait_for("Passed just now: next unit")) << t.screen();
    scan(t, "8B2L00002");
    EXPECT_TRUE(t.wait_for("Not this model's serial")) << t.screen();
    scan(t, "7A1K40002");
    EXPECT_TRUE(t.wait_for("7A1K40002")) << t.screen();
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");

    // Each unit's lines as `run` writes them: its steps, then the whole run,
    // the same as the log's export of it.
    std::vector<test::Json> runs;
    int steps = 0;
    for (const test::Json& line : test::json_lines(read_file(t.dir() + "/units.jsonl"))) {
        if (line["type"] == "step") {
            EXPECT_TRUE(test::is_step_line(line)) << line.dump();
            ++steps;
            continue;
        }
        EXPECT_TRUE(test::is_run_line(line)) << line.dump();
        runs.push_back(line);
    }
    ASSERT_EQ(runs.size(), 2u) << read_file(t.dir() + "/units.jsonl");
    EXPECT_EQ(steps, 10);
    EXPECT_EQ(runs[0]["serial"], "7A1K40001");
    EXPECT_EQ(runs[1]["serial"], "7A1K40002");
    const std::vector<test::Json> exported = test::json_lines(log_says(t, "export --json"));
    ASSERT_EQ(exported.size(), 2u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const test::Json& r = runs[i];
        EXPECT_EQ(r["station"], "B4");
        EXPECT_EQ(r["operator"], "Ann");
        EXPECT_EQ(r["front_end"], "station");
        EXPECT_EQ(r["outcome"], "pass");
        EXPECT_EQ(r["exit_status"], 0);
        EXPECT_EQ(r, exported[i]);
    }
    // Each unit in the log, whole: the duplicate and the stranger not.
    const std::vector<std::string> listed = lines_of(log_says(t, "list"));
    ASSERT_EQ(listed.size(), 3u) << log_says(t, "list");  // a heading, two runs
    for (const char* serial : {"7A1K40001", "7A1K40002"}) {
        const std::string shown = log_says(t, std::string("show ") + serial);
        EXPECT_NE(shown.find("pass (exit status 0)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("station B4  operator Ann"), std::string::npos) << shown;
        EXPECT_NE(shown.find("by station"), std::string::npos) << shown;
        EXPECT_NE(shown.find("5. preset-exit: acknowledged"), std::string::npos) << shown;
        EXPECT_NE(shown.find("eeprom edid: 128 bytes sent, 128 read back, 0 differing"),
                  std::string::npos)
            << shown;
    }
}

TEST(StationScreen, ALogThatCannotBeWrittenRefusesTheStation) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--log MNT.WRK/units.db");  // under a file
    EXPECT_EQ(ending(t),
              "iicadj: cannot open the log MNT.WRK/units.db: unable to open database file\n"
              "status 4\n");
}

TEST(StationScreen, AUnitWhoseEdidReadsBackAlteredFails) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--sim alter=AE:90");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    scan(t, "7A1K40003");
    ASSERT_TRUE(t.wait_for(kFail)) << t.screen();
    EXPECT_TRUE(t.wait_for("edid-write: 1 byte read back different")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");
    const std::vector<test::Json> units = test::json_lines(read_file(t.dir() + "/units.jsonl"));
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.back()["outcome"], "fail") << units.back().dump();
    EXPECT_EQ(units.back()["exit_status"], 1);
    EXPECT_EQ(units.back()["failed_step"], "edid-write");
    EXPECT_EQ(units.back()["eeprom"][0]["differing"], 1);
    const std::string shown = log_says(t, "show 7A1K40003");
    EXPECT_NE(shown.find("fail (exit status 1)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("eeprom edid: 128 bytes sent, 128 read back, 1 differing"),
              std::string::npos)
        << shown;
}

// A scanner types a serial and its Enter in one burst: 15 and 16 characters
// (the PC's keyboard buffer holds 15) and 64, each taken whole, the unit run
// and logged under it.
TEST(StationScreen, AScanWrittenInOneBurstIsTakenWhole) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "", "wait 1\npreset-start\npreset-exit\n");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    const std::vector<std::string> serials = {"ONEWRITE0000015", "ONEWRITE00000016",
                                              std::string(60, 'S') + "0064"};
    for (const std::string& serial : serials) {
        t.keys("-l " + quote(serial + "\r"));                         // one write to the terminal
        ASSERT_TRUE(t.wait_for(serial.substr(0, 40))) << t.screen();  // under the result
        ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    }
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");
    EXPECT_EQ(serials_run(t), serials);
}

// Esc typed while a unit runs is dropped as every key then is: the unit
// passes, the station stays for the next serial, and the next scan is the
// station's, not the shell's.
TEST(StationScreen, EscTypedDuringAUnitIsDropped) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--sim late=20");  // the monitor answers after about a second
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for("Running the recipe")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    EXPECT_TRUE(t.wait_for("Typed during the unit: dropped")) << t.screen();
    scan(t, "7A1K40002");
    ASSERT_TRUE(t.wait_for("7A1K40002")) << t.screen();
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");
    EXPECT_EQ(serials_run(t), (std::vector<std::string>{"7A1K40001", "7A1K40002"}));
}

// Ctrl+C during a unit lets the step under way end (here the wait for the
// monitor, cut short), writes the unit's lines and its record as
// interrupted, gives the terminal back, and ends the station by SIGINT.
TEST(StationScreen, CtrlCDuringAUnitIsRecordedThenEndsTheStation) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--sim late=40");  // the monitor answers after about two seconds
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for("Running the recipe")) << t.screen();
    t.keys("C-c");
    EXPECT_EQ(ending(t),
              "iicadj: interrupted (SIGINT) after step 1, wait 10: in the log units.db as "
              "interrupted\n" +
                  kSimulatedNote + "status 130\n");
    const std::vector<test::Json> lines = test::json_lines(read_file(t.dir() + "/units.jsonl"));
    ASSERT_EQ(lines.size(), 2u);  // the step and the run
    EXPECT_EQ(lines.back()["outcome"], "interrupted");
    EXPECT_EQ(lines.back()["exit_status"], 130);
    EXPECT_EQ(lines.back()["steps"][0]["reason"], "cut short: SIGINT");
    const std::vector<test::Json> logged = test::json_lines(log_says(t, "export --json"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["outcome"], "interrupted");
}

// A line's server that refuses the bench's login is on the screen before
// the first serial, with the runs waiting on the bench counted (none here:
// a simulated monitor's runs stay on the bench, unsent), and on standard
// error; the units still pass, recorded on the bench.
TEST(StationScreen, ALoginTheServerRefusesIsOnTheScreenAtOnce) {
    REQUIRE_TMUX();
    std::string conninfo = read_file(std::string(IICADJ_TEST_SERVER_DIR) + "/conninfo");
    if (conninfo.empty()) GTEST_SKIP() << "no test server: run the tests through ctest";
    conninfo = conninfo.substr(0, conninfo.find('\n'));
    Tmux t;
    start(t, "--log-server " + quote(conninfo), "", "PGPASSWORD=Wrong-Hunter2");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    EXPECT_TRUE(
        t.wait_for("The log server refused the login: the runs wait on this bench (0 "
                   "waiting)"))
        << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    EXPECT_TRUE(
        t.wait_for("The log server refused the login: the runs wait on this bench (0 "
                   "waiting)"))
        << t.screen();
    t.keys("Escape");
    const std::string err = ending(t);
    EXPECT_NE(err.find("the server refused the password"), std::string::npos) << err;
    EXPECT_NE(err.find("status 0"), std::string::npos) << err;
    EXPECT_EQ(err.find("Hunter2"), std::string::npos) << err;
    EXPECT_EQ(test::json_lines(log_says(t, "export --json")).size(), 1u);
}

// The operator signs in on the screen, and another at the shift's end with
// F2: the header's count and first-pass yield begin again, and the next
// unit's record names the new operator.
TEST(StationScreen, AnOperatorChangeMidShift) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--station B4", "", "", true);
    ASSERT_TRUE(t.wait_for("OPERATOR :")) << t.screen();
    ASSERT_TRUE(t.wait_for("Operator : scan the badge, or type the name and Enter   Quit : Esc"))
        << t.screen();
    scan(t, "Ann Lee");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    EXPECT_TRUE(t.wait_for("Operator : F2")) << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    scan(t, "7A1K40002");
    ASSERT_TRUE(t.wait_for("7A1K40002")) << t.screen();
    ASSERT_TRUE(t.wait_for("UNITS : 2    FIRST PASS YIELD : 100.0 %")) << t.screen();
    EXPECT_TRUE(t.wait_for(" OPERATOR : Ann Lee ")) << t.screen();

    t.keys("F2");
    ASSERT_TRUE(t.wait_for("Back : Esc")) << t.screen();
    scan(t, "BADGE-0042");  // a badge scanned
    ASSERT_TRUE(t.wait_for(" OPERATOR : BADGE-0042 ")) << t.screen();
    EXPECT_TRUE(t.wait_for("UNITS : 0    FIRST PASS YIELD : -")) << t.screen();
    scan(t, "7A1K40003");
    ASSERT_TRUE(t.wait_for("UNITS : 1    FIRST PASS YIELD : 100.0 %")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");

    std::vector<std::string> operators;
    for (const test::Json& line : test::json_lines(read_file(t.dir() + "/units.jsonl")))
        if (line["type"] == "run") operators.push_back(line["operator"]);
    EXPECT_EQ(operators, (std::vector<std::string>{"Ann Lee", "Ann Lee", "BADGE-0042"}));
    const std::string shown = log_says(t, "show 7A1K40003");
    EXPECT_NE(shown.find("station B4  operator BADGE-0042"), std::string::npos) << shown;
}

// An --on-result command that fails is said under the result; the unit
// passes as it did, recorded with the command's status and output, and the
// command read the unit's run line.
TEST(StationScreen, AnOnResultCommandThatFailsIsSaid) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--on-result " + quote("sh -c 'cat >told.json; echo no paper in zebra1; exit 2'"));
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for(kPass)) << t.screen();
    EXPECT_TRUE(t.wait_for("on-result: exit status 2: no paper in zebra1")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");
    const std::vector<test::Json> lines = test::json_lines(read_file(t.dir() + "/units.jsonl"));
    ASSERT_FALSE(lines.empty());
    const test::Json& run = lines.back();
    EXPECT_TRUE(test::is_run_line(run)) << run.dump();
    EXPECT_EQ(run["outcome"], "pass");
    EXPECT_EQ(run["exit_status"], 0);
    ASSERT_EQ(run["hooks"].size(), 1u);
    EXPECT_EQ(run["hooks"][0]["exit_status"], 2);
    EXPECT_EQ(run["hooks"][0]["output"], "no paper in zebra1\n");
    const std::vector<test::Json> told = test::json_lines(read_file(t.dir() + "/told.json"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["run"], run["run"]);
    EXPECT_EQ(told[0]["outcome"], "pass");
    const std::string shown = log_says(t, "show 7A1K40001");
    EXPECT_NE(shown.find("pass (exit status 0)"), std::string::npos) << shown;
    // The log keeps the command as the run line gives it.
    EXPECT_NE(shown.find("FAILED: exit status 2: no paper in zebra1"), std::string::npos) << shown;
    const std::vector<test::Json> logged = test::json_lines(log_says(t, "export --json"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["hooks"], run["hooks"]);
}

// On an I2C bus a unit whose EDID cannot be read is unknown, and may be
// the desktop's own monitor: a bench fault before any step, recorded, the
// station going on; --any-monitor lets the steps run.
TEST(StationScreen, AnUnreadableEdidIsABenchFaultUnlessAccepted) {
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "--any-monitor" : "refused");
        REQUIRE_TMUX();
        Tmux t;
        start(t, std::string("--i2c-sim=edid-stuck --trace bus.txt") +
                     (accepted ? " --any-monitor" : ""));
        ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
        scan(t, "7A1K40001");
        ASSERT_TRUE(t.wait_for("UNITS : 1 ")) << t.screen();  // the unit done
        if (!accepted) {
            EXPECT_TRUE(t.wait_for(kFail)) << t.screen();
            EXPECT_TRUE(t.wait_for("the EDID on the bus could not be read")) << t.screen();
        }
        t.keys("Escape");
        EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");
        const std::vector<test::Json> lines = test::json_lines(read_file(t.dir() + "/units.jsonl"));
        ASSERT_FALSE(lines.empty());
        const test::Json& run = lines.back();
        if (!accepted) {
            ASSERT_EQ(lines.size(), 1u);  // no step ran
            EXPECT_EQ(run["outcome"], "bench-fault") << run.dump();
            EXPECT_EQ(run["exit_status"], 3);
            EXPECT_EQ(read_file(t.dir() + "/bus.txt").find("S 6E"),
                      std::string::npos);  // nothing to the unit
            EXPECT_NE(log_says(t, "show 7A1K40001").find("bench-fault"), std::string::npos);
        } else {
            EXPECT_GT(lines.size(), 1u);
            EXPECT_NE(read_file(t.dir() + "/bus.txt").find("S 6E"), std::string::npos);
        }
    }
}

// A unit aligned by hand on the program's geometry screen at the station:
// H-SIZE left above its limit fails it, and the clean-up after finally
// still takes it out of factory mode (the trace shows preset-exit after the
// screen's last H-SIZE); the next unit, aligned within the limits, counts a
// warm-up down and fails on the question answered N.
TEST(StationScreen, AHandAlignmentOutOfLimitsAndAnAnswerNFailAndTheCleanUpRuns) {
    REQUIRE_TMUX();
    Tmux t;
    start(t, "--trace trace.txt",
          "serial-pattern 7A1K[0-9]{5}\nwait 10\npreset-start\n"
          "align geometry 1 H-SIZE 140..160\ndelay 2\n"
          "ask \"Raster centred and free of moir\xC3\xA9?\"\nfinally\npreset-exit\n");
    ASSERT_TRUE(t.wait_for("SERIAL :")) << t.screen();
    scan(t, "7A1K40001");
    ASSERT_TRUE(t.wait_for("<< FOS  ADJUSTMENT >>")) << t.screen();
    EXPECT_TRUE(t.wait_for("Align by hand: the screen's keys; Esc or Enter returns here"))
        << t.screen();
    t.keys("Down End");
    ASSERT_TRUE(t.wait_for(" 255")) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for(kFail)) << t.screen();
    EXPECT_TRUE(t.wait_for("mode 1 H-SIZE 255 above its limit 160")) << t.screen();

    scan(t, "7A1K40002");
    ASSERT_TRUE(t.wait_for("<< FOS  ADJUSTMENT >>")) << t.screen();
    // In two bursts: the PC's keyboard buffer holds 15 keys.
    t.keys("Home PPage PPage PPage PPage PPage PPage PPage");
    ASSERT_TRUE(t.wait_for(" 70")) << t.screen();
    t.keys("PPage PPage PPage PPage PPage PPage PPage PPage");
    ASSERT_TRUE(t.wait_for(" 150")) << t.screen();
    t.keys("Enter");
    EXPECT_TRUE(t.wait_for("Waiting: ")) << t.screen();
    ASSERT_TRUE(t.wait_for("Raster centred and free of moir\xC3\xA9?  Y : yes   N : no"))
        << t.screen();
    t.keys("n");
    ASSERT_TRUE(t.wait_for(kFail)) << t.screen();
    EXPECT_TRUE(t.wait_for("answered N")) << t.screen();
    t.keys("Escape");
    EXPECT_EQ(ending(t), kSimulatedNote + "status 0\n");

    std::vector<test::Json> runs;
    for (const test::Json& line : test::json_lines(read_file(t.dir() + "/units.jsonl")))
        if (line["type"] == "run") runs.push_back(line);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["outcome"], "fail");
    EXPECT_EQ(runs[0]["failed_step"], "align geometry 1 H-SIZE 140..160");
    EXPECT_EQ(runs[0]["steps"].back()["step"], "preset-exit");
    EXPECT_EQ(runs[0]["steps"].back()["ok"], true);
    EXPECT_EQ(runs[1]["outcome"], "fail");
    EXPECT_EQ(runs[1]["reason"], "ask \"Raster centred and free of moir\xC3\xA9?\": answered N");
    EXPECT_EQ(runs[1]["steps"][2]["measurements"][1]["value"], 150);
    EXPECT_EQ(runs[1]["steps"].back()["step"], "preset-exit");

    // On the bus: H-SIZE (0x22) at 255, then preset-exit; in each unit the
    // last factory command is preset-exit.
    const std::vector<std::string> trace = lines_of(read_file(t.dir() + "/trace.txt"));
    std::vector<std::string> seen;
    for (const std::string& line : trace) {
        if (line.find("set control 22 = FF") != std::string::npos) seen.push_back("H-SIZE 255");
        if (line.find("(preset start)") != std::string::npos) seen.push_back("preset start");
        if (line.find("(preset exit)") != std::string::npos) seen.push_back("preset exit");
    }
    ASSERT_FALSE(seen.empty()) << read_file(t.dir() + "/trace.txt");
    EXPECT_EQ(seen.front(), "preset start");
    const auto hsize = std::find(seen.begin(), seen.end(), "H-SIZE 255");
    ASSERT_NE(hsize, seen.end());
    EXPECT_EQ(std::find(hsize, seen.end(), "preset exit") - seen.begin(),
              std::find(hsize, seen.end(), "preset start") - seen.begin() - 1);
    EXPECT_EQ(seen.back(), "preset exit");
}

}  // namespace
