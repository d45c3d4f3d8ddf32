// `iicadj run`: the command line, the work folder, the JSON lines and the
// exit statuses, on the simulated monitor and the virtual clock. The steps
// under each fault are tested in tests/line/run_test.cpp.
#include "app/production/line_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/log_report/log_command.h"
#include "app/production/line_log.h"
#include "app/production/operator_station.h"
#include "log/digest.h"
#include "log/store.h"
#include "support/doubles.h"
#include "support/json_kit.h"
#include "support/shell_kit.h"
#include "support/time_zone.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes an fs::path, so callers can join folders with / and pass the result directly; strings and
// literals convert to it too.
std::string read_file(const fs::path& path) { return test::read_file(path.string()); }
using test::lines_of;

using test::captured;
using test::Json;

// What one run left behind: the exit status, standard output split into lines so a test can index
// the JSON lines, and standard error as one text.
struct Outcome {
    int status;
    std::vector<std::string> out;
    std::string err;
};

// A work folder with the sample model and `recipe`, and the command run in
// it with `arguments` after `run RECIPE`, on 2026-12-26.
struct Line {
    Line() {
        dir.write("MNT.WRK", read_file(fs::path(IICADJ_DEMO_DIR) / "MNT.WRK"));
        dir.write("CM1795.SFD", read_file(fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD"));
    }
    Outcome run(const std::string& recipe, std::vector<std::string> arguments) {
        dir.write("R.txt", recipe);
        return run_file("R.txt", std::move(arguments));
    }
    // The same with the recipe file `name`, as it is.
    Outcome run_file(const char* name, std::vector<std::string> arguments) {
        // Each unit is recorded: in the folder's log unless the test names one.
        std::vector<const char*> argv = {"iicadj", "run", name, "--log", "units.db"};
        if (std::find(arguments.begin(), arguments.end(), "--log") != arguments.end())
            argv.resize(3);
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        app::Options options = app::parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(options.action, app::Action::LineRun) << options.error;
        std::FILE* out = output ? output : std::tmpfile();
        std::FILE* err = std::tmpfile();
        app::LineBench bench;
        bench.year = 2026, bench.month = 12, bench.day = 26;
        bench.signals = signals;
        const int status = app::run_line(options, clock, out, err, bench);
        return {status, output ? std::vector<std::string>{} : lines_of(captured(out)),
                captured(err)};
    }
    test::WorkDir dir;
    test::VirtualClock clock;
    app::UnitSignals* signals = nullptr;  // the program's, by default
    std::FILE* output = nullptr;          // standard output (none: a file read back)
};

// SIGTERM or SIGINT as it comes at a time on the clock, once held.
struct SignalAt : app::UnitSignals {
    SignalAt(const pc::Clock& clock, std::chrono::milliseconds after, int signal)
        : clock(clock), at(clock.now() + after), signal(signal) {}
    std::optional<line::Stop> stop() override {
        if (!holding || clock.now() < at) return std::nullopt;
        came = true;
        return line::Stop{app::signal_name(signal), 128 + signal};
    }
    void hold(bool on) override { holding = on; }
    void end_if_held() override { ended = came; }

    const pc::Clock& clock;
    std::chrono::microseconds at;
    int signal;
    bool holding = false, came = false, ended = false;
};

const std::string kSample = read_file(IICADJ_SAMPLE_RECIPE);

// A recipe is a regular file of at most 1 MiB: a FIFO nobody writes is
// refused at once rather than waited on, a folder or a larger file
// refused too; nothing reaches the bus.
TEST(RunCommand, ARecipeIsAFileOfAtMostOneMebibyte) {
    Line line;
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    fs::create_directory("folder.txt");
    line.dir.write("big.txt", "wait\n" + std::string(1 << 20, '#'));
    for (const auto& [name, said] : std::vector<std::pair<const char*, const char*>>{
             {"fifo.txt", "iicadj: fifo.txt: is a FIFO, not a file: a recipe is a file\n"},
             {"folder.txt", "iicadj: folder.txt: is a folder, not a file: a recipe is a file\n"},
             {"big.txt", "iicadj: big.txt: is larger than 1 MiB, which no recipe is\n"},
             {"none.txt", "iicadj: none.txt: cannot be read: No such file or directory\n"},
         }) {
        const Outcome o = line.run_file(name, {"--trace", "bus.txt"});
        EXPECT_EQ(o.status, 2) << name;
        EXPECT_EQ(o.err, said) << name;
        EXPECT_EQ(read_file(line.dir.path() / "bus.txt"), "") << name;
    }
    line.dir.write("big.txt", "wait\n" + std::string((1 << 20) - 5, '#'));
    EXPECT_EQ(line.run_file("big.txt", {}).status, 0);
}

// The unit's week of manufacture is the bench's own: a Sunday evening in
// UTC is Monday morning in Tokyo, the next ISO week; New York is still on
// Sunday. The log's times stay UTC.
TEST(RunCommand, TheUnitsWeekIsThatOfTheBenchsLocalDay) {
    using namespace std::chrono;
    app::LineBench bench;
    bench.now = sys_days{2024y / June / 9} + 20h;  // a Sunday, week 23
    const app::Options options;
    for (const auto& [zone, week] : std::vector<std::pair<const char*, const char*>>{
             {"UTC0", "23 of 2024"}, {"JST-9", "24 of 2024"}, {"EST5", "23 of 2024"}}) {
        EXPECT_EQ(test::in_time_zone(zone,
                                     [&] {
                                         const line::Unit unit = app::unit_of(options, bench);
                                         return std::to_string(unit.week) + " of " +
                                                std::to_string(unit.year);
                                     }),
                  week)
            << zone;
    }
    // At the turn of the year the week and its year both follow the day.
    bench.now = sys_days{2024y / December / 29} + 20h;  // a Sunday, week 52 of 2024
    EXPECT_EQ(test::in_time_zone("JST-9",
                                 [&] {
                                     const line::Unit unit = app::unit_of(options, bench);
                                     return std::to_string(unit.week) + " of " +
                                            std::to_string(unit.year);
                                 }),
              "1 of 2025");
}

// A unit that passes: a JSON line a step as it ends, each naming the run,
// and a last one with the whole run (the same steps, its EEPROM blocks),
// every line held to the one schema.
TEST(RunCommand, AUnitThatPassesIsAJsonLineAStepAndOneForTheRun) {
    Line line;
    const Outcome o = line.run(
        kSample, {"--serial", "7A1K40322", "--station", "bench 4", "--operator", "A. \"Ann\" Lee"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::string out;
    for (const std::string& l : o.out) out += l + "\n";
    const std::vector<Json> lines = test::json_lines(out);
    ASSERT_EQ(lines.size(), 6u) << out;
    const Json& run = lines.back();
    ASSERT_TRUE(test::is_run_line(run)) << run.dump();
    ASSERT_TRUE(run["run"].is_string());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(test::is_step_line(lines[i])) << lines[i].dump();
        EXPECT_EQ(lines[i]["run"], run["run"]);
        Json step = lines[i];
        step.erase("type");
        step.erase("run");
        EXPECT_EQ(step, run["steps"][i]);
    }
    EXPECT_EQ(lines[1].dump(), "{\"type\":\"step\",\"run\":" + run["run"].dump() +
                                   ",\"seq\":2,\"step\":\"preset-start\","
                                   "\"sent\":\"6E 50 84 03 E0 00 00 59\",\"read\":\"\","
                                   "\"acknowledged\":true,\"retries\":0,\"answered_try\":null,"
                                   "\"verify_count\":null,"
                                   "\"milliseconds\":10.0,\"ok\":true,\"reason\":\"\","
                                   "\"measurements\":[]}");
    EXPECT_EQ(lines[2]["step"], "edid-write");
    EXPECT_EQ(lines[2]["verify_count"], 0);
    EXPECT_EQ(run["serial"], "7A1K40322");
    EXPECT_EQ(run["station"], "bench 4");
    EXPECT_EQ(run["operator"], "A. \"Ann\" Lee");
    EXPECT_EQ(run["model"], "CM1795.DAT");
    EXPECT_EQ(run["model_sha256"],
              *runlog::sha256_file((fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD").string()));
    EXPECT_EQ(run["bus"], "simulator");
    EXPECT_EQ(run["front_end"], "run");
    EXPECT_EQ(run["version"], app::version_number());
    EXPECT_EQ(run["outcome"], "pass");
    EXPECT_EQ(run["exit_status"], 0);
    EXPECT_EQ(run["failed_step"], "");
    EXPECT_EQ(run["reason"], "");
    EXPECT_LE(run["started"].get<std::string>(), run["ended"].get<std::string>());
    // Week 52 of 2026 (0x24), serial number 40322 (0x9D82) and text in the EDID sent.
    ASSERT_EQ(run["eeprom"].size(), 2u);
    EXPECT_EQ(run["eeprom"][0]["block"], "edid");
    const std::string edid = run["eeprom"][0]["sent"];
    EXPECT_EQ(edid.rfind("00 FF FF FF FF FF FF 00 3A 56 95 17 82 9D 00 00 34 24", 0), 0u) << edid;
    EXPECT_NE(edid.find("37 41 31 4B 34 30 33 32 32 0A 20 20 20"), std::string::npos);  // 7A1K40322
    EXPECT_EQ(run["eeprom"][0]["read_back"], edid);
    EXPECT_EQ(run["eeprom"][1]["block"], "id");
    EXPECT_EQ(run["controls"], Json::array());
    // The model file is as it was.
    EXPECT_EQ(read_file(line.dir.path() / "CM1795.SFD"),
              read_file(fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD"));
}

// Without --station and --operator a unit's record names the host and the
// login, as the program's log does.
TEST(RunCommand, TheBenchAndOperatorDefaultToTheHostAndTheLogin) {
    const char* saved_user = std::getenv("USER");
    const std::string user = saved_user ? saved_user : "";
    ::setenv("USER", "ann", 1);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    Line line;
    const Outcome o = line.run(kSample, {"--serial", "7A1K40322"});
    EXPECT_EQ(o.status, 0) << o.err;
    const Json run = test::json_lines(o.out.back()).at(0);
    EXPECT_EQ(run["station"], host);
    EXPECT_EQ(run["operator"], "ann");
    if (saved_user)
        ::setenv("USER", user.c_str(), 1);
    else
        ::unsetenv("USER");
}

// The lines of `run` and `log export --json` are one record: each run line
// is the export's line of that run, field for field (the commands run
// around the unit among them), and each step line that run's step.
TEST(RunCommand, ItsLinesAndTheLogsExportAreTheSameRecord) {
    Line line;
    std::string out;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--serial", "7A1K40322", "--station", "S1", "--operator", "Ann", "--before-unit",
              "sh -c 'echo \"burn-in passed\"'", "--on-result",
              "sh -c 'cat >/dev/null; printf \"label\\tprinted\\n\"'"},
             {"--serial", "7A1K40323", "--sim", "alter=AE:90", "--on-result",
              "sh -c 'echo no paper >&2; exit 2'"},
             {"--serial", "7A1K40324", "--sim", "absent", "--timeout", "1", "--before-unit",
              "/nonexistent/mes-check"}}) {
        const Outcome o = line.run(kSample, arguments);
        for (const std::string& l : o.out) out += l + "\n";
    }
    const char* argv[] = {"log", "export", "--json", "--log", "units.db"};
    std::FILE* exported = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(app::log_main(5, argv, exported, err), 0) << captured(err);
    const std::vector<Json> runs = test::json_lines(captured(exported));
    ASSERT_EQ(runs.size(), 3u);

    std::vector<std::string> outcomes;
    std::vector<std::size_t> hooks;  // a run's
    std::vector<Json> steps;
    for (const Json& l : test::json_lines(out)) {
        if (l["type"] == "step") {
            ASSERT_TRUE(test::is_step_line(l)) << l.dump();
            steps.push_back(l);
            continue;
        }
        ASSERT_TRUE(test::is_run_line(l)) << l.dump();
        const Json* logged = nullptr;
        for (const Json& r : runs)
            if (r["run"] == l["run"]) logged = &r;
        ASSERT_NE(logged, nullptr) << l["run"];
        EXPECT_TRUE(test::is_run_line(*logged)) << logged->dump();
        EXPECT_EQ(*logged, l);
        ASSERT_EQ(steps.size(), (*logged)["steps"].size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i]["run"], (*logged)["run"]);
            for (const std::string& field : test::step_fields())
                EXPECT_EQ(steps[i][field], (*logged)["steps"][i][field]) << field;
        }
        steps.clear();
        outcomes.push_back(l["outcome"]);
        hooks.push_back(l["hooks"].size());
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"pass", "fail", "bench-fault"}));
    EXPECT_EQ(hooks, (std::vector<std::size_t>{2, 1, 1}));
}

// What ends a run before its steps, and what ends it in a step: the status,
// the message, the last line; and for what is refused before the bus,
// nothing on the bus (the trace stays empty).
TEST(RunCommand, EachWayARunEndsHasItsStatus) {
    const struct {
        const char* name;
        std::string recipe;
        std::vector<std::string> arguments;
        int status;
        const char* said;     // on standard error, "" none
        const char* outcome;  // in the last line
        bool bus_untouched;
    } cases[] = {
        {"unknown step",
         "wait\nfrobnicate\n",
         {"--serial", "7A1K40322"},
         2,
         "iicadj: R.txt:2:1: unknown step \"frobnicate\"",
         "bad-recipe",
         true},
        {"out of range",
         "wait\ngeometry 1 H-POSI 300\n",
         {},
         2,
         "iicadj: R.txt:2:19: H-POSI is 0 to 255 in this model",
         "bad-recipe",
         true},
        {"no serial",
         kSample,
         {},
         2,
         "R.txt:14:1: edid-write needs the unit's serial",
         "bad-recipe",
         true},
        {"serial off the pattern",
         kSample,
         {"--serial", "7A1K4032"},
         2,
         "the serial \"7A1K4032\" does not fit the recipe's pattern 7A1K[0-9]{5}",
         "bad-recipe",
         true},
        {"serial the EDID refuses",
         "edid-write\n",
         {"--serial", "ABCDEFGHIJKLMN"},
         2,
         "the unit's EDID: the serial text \"ABCDEFGHIJKLMN\" has 14 characters",
         "bad-recipe",
         true},
        {"another model's recipe",
         "model CM2000\nwait\n",
         {},
         2,
         "R.txt:1:7: the recipe is for model CM2000; the work file names CM1795.DAT",
         "bad-recipe",
         true},
        {"an align step: nobody at a terminal",
         "wait\nalign geometry 1 H-SIZE 140..160\n",
         {"--answer", "yes"},
         2,
         "iicadj: R.txt:2:1: align is done by hand at the station",
         "bad-recipe",
         true},
        {"a question without its answer",
         "wait\nask \"Raster centred?\"\n",
         {},
         2,
         "iicadj: R.txt:2:1: ask is answered at the station, or by run --answer yes|no",
         "bad-recipe",
         true},
        {"a question answered no",
         "wait\nask \"Raster centred?\"\nfinally\npreset-exit\n",
         {"--answer", "no"},
         1,
         "",
         "fail",
         false},
        {"a question answered yes",
         "wait\nask \"Raster centred?\"\n",
         {"--answer", "yes"},
         0,
         "",
         "pass",
         false},
        {"no monitor",
         kSample,
         {"--serial", "7A1K40322", "--sim", "absent", "--timeout", "3"},
         3,
         "",
         "bench-fault",
         false},
        {"an altered EDID byte",
         kSample,
         {"--serial", "7A1K40322", "--sim", "alter=AE:90"},
         1,
         "",
         "fail",
         false},
        {"a log that cannot be written",
         kSample,
         {"--serial", "7A1K40322", "--log", "MNT.WRK/units.db"},
         4,
         "iicadj: ",
         "bench-fault",
         true},
        {"no port",
         kSample,
         {"--serial", "7A1K40322", "--lpt", "/nonexistent/parport9"},
         3,
         "iicadj: ",
         "bench-fault",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        std::vector<std::string> arguments = c.arguments;
        const std::string trace = (line.dir.path() / "bus.txt").string();
        if (c.arguments.empty() || c.arguments.front() != "--lpt") {
            arguments.push_back("--trace");
            arguments.push_back(trace);
        }
        line.dir.write("bus.txt", "an earlier run's trace\n");
        const Outcome o = line.run(c.recipe, arguments);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        ASSERT_FALSE(o.out.empty());
        const std::vector<Json> last = test::json_lines(o.out.back());
        ASSERT_EQ(last.size(), 1u);
        EXPECT_TRUE(test::is_run_line(last[0])) << last[0].dump();
        EXPECT_EQ(last[0]["outcome"], c.outcome) << last[0].dump();
        EXPECT_EQ(last[0]["exit_status"], c.status);
        if (c.bus_untouched) {
            EXPECT_EQ(o.out.size(), 1u);  // no step ran
            // Refused before the bench: an earlier run's trace is as it was,
            // and a bad run makes no log.
            EXPECT_EQ(read_file(trace), "an earlier run's trace\n");
            if (c.status == 2) {
                EXPECT_FALSE(fs::exists(line.dir.path() / "units.db"));
            }
            // Refused before the bus: no unit, not in the log.
            EXPECT_TRUE(last[0]["run"].is_null()) << last[0].dump();
            EXPECT_NE(last[0]["reason"].get<std::string>(), "");
        } else {
            EXPECT_TRUE(last[0]["run"].is_string()) << last[0].dump();
        }
    }
}

// The station refuses a recipe the model does not take (status 2) before
// its log, its terminal or a trace file is touched.
TEST(RunCommand, TheStationRefusesABadRecipeBeforeItsLogAndTraces) {
    Line line;
    line.dir.write("R.txt", "model CM2000\nwait\n");
    line.dir.write("bus.txt", "an earlier run's trace\n");
    const char* argv[] = {"iicadj", "station", "R.txt", "--log", "units.db", "--trace", "bus.txt"};
    const app::Options options = app::parse_options(7, argv);
    ASSERT_EQ(options.action, app::Action::Station) << options.error;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(app::run_station(options, line.clock, out, err), 2);
    EXPECT_EQ(captured(err),
              "iicadj: R.txt:1:7: the recipe is for model CM2000; the work file names "
              "CM1795.DAT\n");
    EXPECT_EQ(read_file(line.dir.path() / "bus.txt"), "an earlier run's trace\n");
    EXPECT_FALSE(fs::exists(line.dir.path() / "units.db"));
}

// On an I2C bus whose EDID names another model than the work file's, the
// run is a bench fault before any step (only the EDID is read), unless
// --any-monitor lets the unit run; then the factory writes go ahead.
TEST(RunCommand, AnotherMonitorOnTheI2cBusIsABenchFaultUnlessAccepted) {
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "--any-monitor" : "refused");
        Line line;
        const std::string trace = (line.dir.path() / "bus.txt").string();
        std::vector<std::string> arguments = {"--serial", "7A1K40322", "--i2c-sim=other-monitor",
                                              "--trace", trace};
        if (accepted) arguments.push_back("--any-monitor");
        const Outcome o = line.run(kSample, arguments);
        ASSERT_FALSE(o.out.empty());
        const std::string bus = read_file(trace);
        if (!accepted) {
            EXPECT_EQ(o.status, 3) << o.err;
            EXPECT_NE(o.err.find("the monitor on the bus is DEL A0F3"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("not the model's NRV 1795"), std::string::npos) << o.err;
            EXPECT_EQ(o.out.size(), 1u);  // no step ran
            const Json last = test::json_lines(o.out.back()).at(0);
            EXPECT_EQ(last["outcome"], "bench-fault") << last.dump();
            EXPECT_EQ(last["exit_status"], 3);
            EXPECT_EQ(bus.find("S 6E"), std::string::npos) << bus;  // nothing to the monitor
        } else {
            EXPECT_EQ(o.status, 0) << o.err << o.out.back();
            EXPECT_EQ(o.out.size(), 6u);  // five steps and the run
            EXPECT_NE(bus.find("S 6E"), std::string::npos) << bus;
        }
    }
    // A monitor whose EDID cannot be read is unknown: the same bench fault.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "unreadable, --any-monitor" : "unreadable");
        Line line;
        std::vector<std::string> arguments = {"--serial", "7A1K40322", "--i2c-sim=edid-stuck"};
        if (accepted) arguments.push_back("--any-monitor");
        const Outcome o = line.run(kSample, arguments);
        ASSERT_FALSE(o.out.empty());
        if (!accepted) {
            EXPECT_EQ(o.status, 3) << o.err;
            EXPECT_NE(o.err.find("the EDID on the bus could not be read"), std::string::npos)
                << o.err;
            EXPECT_EQ(o.out.size(), 1u);  // no step ran
        } else {
            // The steps ran: the unit's own EDID step is what fails now.
            EXPECT_EQ(o.err.find("the EDID on the bus could not be read"), std::string::npos)
                << o.err;
            EXPECT_GT(o.out.size(), 1u) << o.err;
        }
    }
}

// Each unit in the bench's log as `iicadj log` reads it: the run's fields,
// the model file's digest, each step and EEPROM block; a unit that failed
// as failed, at its step.
TEST(RunCommand, EachUnitIsRecordedInTheLog) {
    Line line;
    ASSERT_EQ(
        line.run(kSample, {"--serial", "7A1K40322", "--station", "bench 4", "--operator", "Ann"})
            .status,
        0);
    ASSERT_EQ(line.run(kSample, {"--serial", "7A1K40323", "--sim", "alter=AE:90"}).status, 1);

    auto log = runlog::open_bench_log("units.db", false);
    std::vector<runrecord::Run> runs = log->runs_of("7A1K40322");
    ASSERT_EQ(runs.size(), 1u);
    const runrecord::Run& passed = runs[0];
    EXPECT_EQ(passed.front_end, "run");
    EXPECT_EQ(passed.outcome, runrecord::Outcome::Pass);
    EXPECT_EQ(passed.exit_status, 0);
    EXPECT_EQ(passed.model, "CM1795.DAT");
    EXPECT_EQ(passed.model_sha256,
              runlog::sha256_file((fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD").string()));
    EXPECT_EQ(passed.model_sha256.size(), 64u);
    EXPECT_EQ(passed.station, "bench 4");
    EXPECT_EQ(passed.operator_name, "Ann");
    EXPECT_EQ(passed.bus, "simulator");
    EXPECT_EQ(passed.version, app::version_number());
    ASSERT_TRUE(passed.ended_ms);
    EXPECT_LE(passed.started_ms, *passed.ended_ms);
    ASSERT_EQ(passed.steps.size(), 5u);
    EXPECT_EQ(passed.steps[1].step, "preset-start");
    EXPECT_EQ(runrecord::hex_bytes(passed.steps[1].sent), "6E 50 84 03 E0 00 00 59");
    EXPECT_TRUE(passed.steps[1].acknowledged);
    EXPECT_EQ(passed.steps[1].milliseconds, 10.0);
    EXPECT_EQ(passed.steps[2].step, "edid-write");
    EXPECT_EQ(passed.steps[2].verify_count, 0);
    ASSERT_EQ(passed.eeprom.size(), 2u);
    EXPECT_EQ(passed.eeprom[0].block, "edid");
    ASSERT_EQ(passed.eeprom[0].sent.size(), 128u);
    EXPECT_EQ(passed.eeprom[0].read_back, passed.eeprom[0].sent);
    // The unit's own serial number, 40322, in the EDID recorded.
    EXPECT_EQ(runrecord::hex_bytes(
                  {passed.eeprom[0].sent.begin() + 12, passed.eeprom[0].sent.begin() + 16}),
              "82 9D 00 00");
    EXPECT_EQ(passed.eeprom[1].block, "id");

    runs = log->runs_of("7A1K40323");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, runrecord::Outcome::Fail);
    EXPECT_EQ(runs[0].exit_status, 1);
    EXPECT_EQ(runs[0].failed_step, "edid-write");
    ASSERT_FALSE(runs[0].eeprom.empty());
    EXPECT_EQ(runs[0].eeprom[0].differing, 1);

    const char* show[] = {"log", "show", "7A1K40322", "--log", "units.db"};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(app::log_main(5, show, out, err), 0);
    const std::string shown = captured(out);
    EXPECT_EQ(captured(err), "");
    EXPECT_NE(shown.find("bench 4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("6E 50 84 03 E0 00 00 59"), std::string::npos) << shown;
}

// A recipe that sets 13 controls leaves each in the run line and in the
// log's controls table, by the name its bar shows, with its display mode or
// colour setting and its last value; a verify of one of them adds none.
TEST(RunCommand, EveryControlARecipeSetIsInTheRecord) {
    Line line;
    const std::string recipe =
        "wait\npreset-start\n"
        "geometry 1 H-POSI 101\ngeometry 1 H-SIZE 102\ngeometry 1 V-POSI 103\n"
        "geometry 1 V-SIZE 104\ngeometry 1 S_PCC 35\ngeometry 1 TRAPEZOID 36\n"
        "geometry-store\ntilt 63\ntilt-store\n"
        "drive 2 R-DRIVE 201\ndrive 2 G-DRIVE 202\ndrive 2 B-DRIVE 203\n"
        "drive 2 SUB CONTRAST 90\ndrive-store 2\n"
        "luminance CONTRAST 210\nluminance BRIGHTNESS 91\nluminance-store\n"
        "verify R-DRIVE 201\npreset-exit\n";
    const Outcome o = line.run(recipe, {"--serial", "7A1K40322"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Json run = test::json_lines(o.out.back()).at(0);
    ASSERT_EQ(run["controls"].size(), 13u) << run.dump();
    EXPECT_EQ(run["controls"][0].dump(),
              "{\"seq\":1,\"mode\":\"mode 1\",\"control\":\"H-POSI\",\"value\":101}");
    EXPECT_EQ(run["controls"][7]["mode"], "colour 2");
    EXPECT_EQ(run["controls"][7]["control"], "R-DRIVE");
    EXPECT_EQ(run["controls"][6]["control"], "TILT");
    EXPECT_EQ(run["controls"][6]["mode"], "");

    const std::vector<runrecord::Run> logged =
        runlog::open_bench_log("units.db", false)->runs_of("7A1K40322");
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_EQ(logged[0].controls.size(), 13u);
    for (std::size_t i = 0; i < 13; ++i) {
        const Json& c = run["controls"][i];
        EXPECT_EQ(logged[0].controls[i].seq, c["seq"]);
        EXPECT_EQ(logged[0].controls[i].mode, c["mode"]);
        EXPECT_EQ(logged[0].controls[i].control, c["control"]);
        EXPECT_EQ(logged[0].controls[i].value, c["value"]);
    }
}

// A unit cut short (the bench killed between its steps) stays unfinished
// with the steps it did; never passed.
TEST(RunCommand, AUnitCutShortStaysUnfinishedInTheLog) {
    test::WorkDir dir;
    const char* argv[] = {"iicadj", "run", "R.txt", "--log", "units.db"};
    const app::Options options = app::parse_options(5, argv);
    {
        app::LineLog log(options, "run");
        runrecord::Run unit;
        unit.serial = "7A1K40322";
        log.start(unit, "CM1795.SFD");
        runrecord::Step wait;
        wait.seq = 1;
        wait.step = "wait";
        unit.steps.push_back(wait);
        log.step(unit);
    }  // no finish
    const std::vector<runrecord::Run> runs =
        runlog::open_bench_log("units.db", false)->runs_of("7A1K40322");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, runrecord::Outcome::Unfinished);
    EXPECT_FALSE(runs[0].exit_status);
    EXPECT_EQ(runs[0].steps.size(), 1u);
}

// The text form names the simulated monitor (behind either adapter) in the
// run's line: a unit passed or failed there is none.
TEST(RunCommand, TheTextFormatNamesTheSimulatedMonitor) {
    const struct {
        std::vector<std::string> arguments;
        const char* last;
    } cases[] = {
        {{"--serial", "7A1K40322"}, "PASS  7A1K40322  [SIMULATED MONITOR]"},
        {{"--serial", "7A1K40322", "--i2c-sim"}, "PASS  7A1K40322  [SIMULATED MONITOR]"},
        {{"--serial", "7A1K40322", "--sim", "alter=AE:90"},
         "FAIL  7A1K40322  [SIMULATED MONITOR]  edid-write: 1 byte read back different, above "
         "its limit 0 bytes"},
        // Refused before the bus: no monitor was reached.
        {{"--serial", "7A1K4032"},
         "BAD RECIPE  7A1K4032  the serial \"7A1K4032\" does not fit the recipe's pattern "
         "7A1K[0-9]{5}"},
    };
    for (const auto& c : cases) {
        Line line;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--format", "text"});
        const Outcome o = line.run(kSample, arguments);
        ASSERT_FALSE(o.out.empty());
        EXPECT_EQ(o.out.back(), c.last) << o.err;
    }
}

// A signal during a unit lets what the bus carries finish, the step under
// way with it (the EDID block written whole and read back) or its wait cut
// short, sends nothing more, records the run as interrupted with the signal,
// and then ends by it (128 + the signal).
TEST(RunCommand, ASignalDuringAUnitEndsItAfterTheStepUnderWay) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int signal;
        std::chrono::milliseconds after;
        std::size_t steps;  // recorded, the last the one under way
        bool last_ok;
    } cases[] = {
        {"during the EDID write", {"--serial", "7A1K40322"}, SIGTERM, 100ms, 3, true},
        {"in the wait for the monitor",
         {"--serial", "7A1K40322", "--sim", "late=40"},
         SIGINT,
         500ms,
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        SignalAt signal(line.clock, c.after, c.signal);
        line.signals = &signal;
        const Outcome o = line.run(kSample, c.arguments);
        EXPECT_EQ(o.status, 128 + c.signal) << o.err;
        EXPECT_TRUE(signal.ended);
        const Json run = test::json_lines(o.out.back()).at(0);
        EXPECT_TRUE(test::is_run_line(run)) << run.dump();
        EXPECT_EQ(run["outcome"], "interrupted");
        EXPECT_EQ(run["exit_status"], 128 + c.signal);
        ASSERT_EQ(run["steps"].size(), c.steps) << run.dump();
        const Json& last = run["steps"].back();
        EXPECT_EQ(last["ok"], c.last_ok) << last.dump();
        const std::string name = app::signal_name(c.signal);
        const std::string said = "interrupted (" + name + ") after step " + std::to_string(c.steps);
        EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
        if (c.last_ok) {
            // The block went whole and was read back: the unit is in one
            // piece up to there.
            ASSERT_EQ(run["eeprom"].size(), 1u);
            EXPECT_EQ(run["eeprom"][0]["read_back"], run["eeprom"][0]["sent"]);
            EXPECT_EQ(run["reason"], said + ", edid-write");
        } else {
            EXPECT_EQ(last["reason"], "cut short: " + name);
            EXPECT_EQ(run["reason"], "wait 10: cut short: " + name);
        }
        EXPECT_NE(o.err.find("as interrupted"), std::string::npos) << o.err;
        const std::vector<runrecord::Run> logged =
            runlog::open_bench_log("units.db", false)->runs_of("7A1K40322");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].outcome, runrecord::Outcome::Interrupted);
        EXPECT_EQ(logged[0].exit_status, 128 + c.signal);
        EXPECT_EQ(logged[0].steps.size(), c.steps);
    }
}

// The text form's last line of a unit cut short by a signal says so, with
// the step it cut short, after the clean-up has run.
TEST(RunCommand, TheTextFormatSaysAUnitWasInterrupted) {
    Line line;
    SignalAt signal(line.clock, 500ms, SIGTERM);
    line.signals = &signal;
    const Outcome o = line.run("model CM1795.DAT\nwait 10\ndelay 30\nfinally\npreset-exit\n",
                               {"--format", "text"});
    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    ASSERT_EQ(o.out.size(), 4u) << o.err;
    EXPECT_TRUE(o.out[2].find("preset-exit") != std::string::npos) << o.out[2];
    EXPECT_EQ(o.out[3], "INTERRUPTED  -  [SIMULATED MONITOR]  delay 30: cut short: SIGTERM");
}

// Standard output that cannot be written (a pipe whose reader is gone, a
// full disk) stops the unit after its step, as a signal would, and is a
// bench fault of the record: status 4, said on standard error, the run in
// the log as interrupted. No SIGPIPE ends the program.
TEST(RunCommand, AnOutputThatCannotBeWrittenStopsTheUnitWithStatus4) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    std::FILE* closed_pipe = ::fdopen(pipe_ends[1], "w");
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const struct {
        const char* name;
        std::FILE* out;
        const char* why;
    } cases[] = {{"a closed pipe", closed_pipe, "Broken pipe"},
                 {"a full disk", full, "No space left on device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        line.output = c.out;
        const Outcome o = line.run(kSample, {"--serial", "7A1K40322"});
        EXPECT_EQ(o.status, 4) << o.err;
        EXPECT_NE(o.err.find(std::string("standard output cannot be written: ") + c.why),
                  std::string::npos)
            << o.err;
        const std::vector<runrecord::Run> logged =
            runlog::open_bench_log("units.db", false)->runs_of("7A1K40322");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].outcome, runrecord::Outcome::Interrupted);
        EXPECT_EQ(logged[0].exit_status, 4);
        EXPECT_EQ(logged[0].steps.size(), 1u);  // the first line failed
    }
    std::fclose(closed_pipe);
    std::fclose(full);
}

TEST(RunCommand, NoModelIsABadStart) {
    test::WorkDir dir;
    dir.write("R.txt", "wait\n");
    const char* argv[] = {"iicadj", "run", "R.txt", "--format", "text", "--log", "units.db"};
    app::Options options = app::parse_options(7, argv);
    test::VirtualClock clock;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(app::run_line(options, clock, out, err), 2);
    EXPECT_EQ(captured(out), "BAD RECIPE  -  no work file MNT.WRK here names a model\n");
    EXPECT_EQ(captured(err), "iicadj: no work file MNT.WRK here names a model\n");
}

// Asked for help, run and station give it, with or without a recipe.
TEST(RunCommand, RunAndStationGiveTheirHelp) {
    for (std::vector<const char*> argv : {std::vector<const char*>{"iicadj", "run", "--help"},
                                          {"iicadj", "station", "-h"},
                                          {"iicadj", "run", "R.txt", "--help"},
                                          {"iicadj", "station", "--format", "text", "--help"}}) {
        const app::Options o = app::parse_options(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(o.action, app::Action::Help) << argv[1] << " " << argv[2] << ": " << o.error;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(app::answer(o, out, err), 0);
        EXPECT_NE(captured(out).find("station RECIPE is the operator's loop"), std::string::npos);
        EXPECT_EQ(captured(err), "");
    }
}

TEST(RunCommand, TheCommandLineOfRun) {
    const struct {
        std::vector<const char*> argv;
        const char* error;  // "" parses
    } cases[] = {
        {{"iicadj", "run", "R.txt", "--serial", "A1", "--serial-number", "7", "--timeout", "2.5",
          "--format", "text", "--sim", "late=2"},
         ""},
        {{"iicadj", "run"}, "run needs a recipe file"},
        {{"iicadj", "run", "--serial", "A"}, "run needs a recipe file"},
        {{"iicadj", "run", "R.txt", "--timeout", "0"}, "--timeout is the seconds to wait"},
        {{"iicadj", "run", "R.txt", "--format", "xml"}, "--format is json or text"},
        {{"iicadj", "run", "R.txt", "--serial-number", "-1"}, "--serial-number is a number"},
        {{"iicadj", "run", "R.txt", "--check"}, "run takes no --check"},
        {{"iicadj", "run", "R.txt", "--answer", "maybe"}, "--answer is yes or no"},
        {{"iicadj", "station", "R.txt", "--answer", "yes"}, "--answer is for run"},
        {{"iicadj", "station", "R.txt", "--serial", "A1"}, "station takes each serial from"},
        {{"iicadj", "--serial", "A1"}, "--serial names the session in the program's log"},
    };
    for (const auto& c : cases) {
        const app::Options o = app::parse_options(static_cast<int>(c.argv.size()), c.argv.data());
        if (*c.error == '\0') {
            EXPECT_EQ(o.action, app::Action::LineRun) << o.error;
            EXPECT_EQ(o.serial, "A1");
            EXPECT_EQ(o.serial_number, 7u);
            EXPECT_EQ(o.timeout_seconds, 2.5);
            EXPECT_TRUE(o.text_format);
            EXPECT_EQ(o.faults.late, 2);
        } else {
            EXPECT_EQ(o.action, app::Action::Usage);
            EXPECT_NE(o.error.find(c.error), std::string::npos) << o.error;
        }
    }
}

// A recipe's white balance on the command line: the simulated colorimeter
// on the simulator by default, the pattern command given each field after
// its words; a unit whose gun cannot reach the white fails (1), a bench
// without its colorimeter is a bench fault (3), said and in the log before
// any step.
TEST(RunCommand, AWhiteBalanceUsesTheBenchsLight) {
    const std::string recipe =
        "wait\npreset-start\npattern white\npattern grey 20\npattern white\n"
        "white-balance 1 x=0.2831 y=0.2971 luminance=70\npreset-exit\n";
    {
        Line line;
        const Outcome o = line.run(recipe, {"--serial", "7A1K40322", "--pattern-command",
                                            "sh -c 'echo \"$@\" >> fields.txt' sh"});
        EXPECT_EQ(o.status, 0) << o.err;
        ASSERT_FALSE(o.out.empty()) << o.err;
        const Json run = test::json_lines(o.out.back()).at(0);
        EXPECT_EQ(run["outcome"], "pass") << run["reason"];
        const Json& balance = run["steps"][5];
        EXPECT_EQ(balance["ok"], true);
        bool result = false;
        for (const Json& m : balance["measurements"])
            if (m["name"] == "colour 1 x") result = m["outcome"] == "pass" && m["low"] == 0.2811;
        EXPECT_TRUE(result) << balance.dump();
        // In the log, every reading and value sent on the way too.
        const auto logged = runlog::open_bench_log((line.dir.path() / "units.db").string(), false)
                                ->run(run["run"].get<std::string>());
        ASSERT_TRUE(logged);
        EXPECT_GT(balance["measurements"].size(), 10u);
        EXPECT_EQ(logged->steps.at(5).measurements.size(), balance["measurements"].size());
        // Each field by the command, its words after the command's own.
        EXPECT_EQ(read_file(line.dir.path() / "fields.txt"),
                  "white 100\ngrey 20\nwhite 100\nwhite 100\n");
    }
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* outcome;
        const char* reason;
        std::size_t steps;
    } cases[] = {
        {{"--sim", "weak-gun=blue"}, 1, "fail", "the blue gun is weak", 6},
        {{"--sim", "no-meter"},
         3,
         "bench-fault",
         "the simulated colorimeter is not connected (the no-meter fault)",
         0},
        {{"--colorimeter", "sim"}, 0, "pass", "", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        Line line;
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--serial", "7A1K40322"});
        const Outcome o = line.run(recipe, arguments);
        EXPECT_EQ(o.status, c.status) << o.err;
        ASSERT_FALSE(o.out.empty()) << o.err;
        const Json run = test::json_lines(o.out.back()).at(0);
        EXPECT_EQ(run["outcome"], c.outcome);
        EXPECT_NE(run["reason"].get<std::string>().find(c.reason), std::string::npos)
            << run["reason"];
        EXPECT_EQ(run["steps"].size(), c.steps);
        // In the log as it ended, the run's id its own.
        EXPECT_TRUE(run["run"].is_string());
        const auto logged = runlog::open_bench_log((line.dir.path() / "units.db").string(), false)
                                ->run(run["run"].get<std::string>());
        ASSERT_TRUE(logged);
        EXPECT_EQ(runrecord::outcome_name(logged->outcome), c.outcome);
    }
}

}  // namespace

namespace {

// --before-unit refuses a unit before anything goes to its bus: a fail,
// recorded in the log with the reason; --on-result is told each unit's run
// line, its failure said and the unit's outcome and status as they were.
TEST(RunCommand, CommandsAroundTheUnit) {
    Line line;
    const std::string trace = (line.dir.path() / "bus.txt").string();
    const Outcome refused = line.run(
        kSample, {"--serial", "7A1K40322", "--trace", trace, "--before-unit",
                  "sh -c 'cat >asked.json; echo \"$IICADJ_SERIAL has not passed burn-in\"; exit 1'",
                  "--on-result", "sh -c 'cat >told.json'"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    ASSERT_EQ(refused.out.size(), 1u);  // no step ran
    const Json run = test::json_lines(refused.out[0]).at(0);
    EXPECT_TRUE(test::is_run_line(run)) << run.dump();
    EXPECT_EQ(run["outcome"], "fail");
    EXPECT_EQ(run["reason"],
              "before-unit refused the unit: exit status 1: 7A1K40322 has not passed burn-in");
    ASSERT_EQ(run["hooks"].size(), 2u);
    EXPECT_EQ(run["hooks"][0]["hook"], "before-unit");
    EXPECT_EQ(run["hooks"][0]["exit_status"], 1);
    EXPECT_EQ(run["hooks"][1]["hook"], "on-result");
    EXPECT_EQ(run["hooks"][1]["ok"], true);
    EXPECT_EQ(read_file(trace).find("S 6E"), std::string::npos);  // nothing to the monitor
    // Asked with the unit as it began, told with it as it ended.
    const Json asked = test::json_lines(read_file(line.dir.path() / "asked.json")).at(0);
    EXPECT_EQ(asked["outcome"], "unfinished");
    EXPECT_EQ(asked["run"], run["run"]);
    const Json told = test::json_lines(read_file(line.dir.path() / "told.json")).at(0);
    EXPECT_EQ(told["outcome"], "fail");
    EXPECT_EQ(told["hooks"].size(), 1u);
    auto log = runlog::open_bench_log("units.db", false);
    const std::vector<runrecord::Run> runs = log->runs_of("7A1K40322");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outcome, runrecord::Outcome::Fail);
    EXPECT_EQ(runs[0].reason, run["reason"]);

    const Outcome passed = line.run(kSample, {"--serial", "7A1K40323", "--before-unit", "true",
                                              "--on-result", "sh -c 'echo no paper; exit 2'"});
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.err, "iicadj: on-result: exit status 2: no paper\n");
    const Json last = test::json_lines(passed.out.back()).at(0);
    EXPECT_EQ(last["outcome"], "pass");
    EXPECT_EQ(last["exit_status"], 0);
    EXPECT_EQ(last["hooks"][1]["reason"], "exit status 2: no paper");

    // Words that do not split are refused with the command line.
    const char* argv[] = {"iicadj", "run", "R.txt", "--on-result", "lp 'open"};
    EXPECT_EQ(app::parse_options(5, argv).error, "--on-result: a single quote left open");
}

}  // namespace
