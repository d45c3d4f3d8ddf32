// `iicadj log` as the technician runs it: the built program on a bench's
// file and on a line's server, and what it says to bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "log/sync.h"
#include "log_kit.h"
#include "support/json_kit.h"

namespace {

using test::contents;

using runrecord::Outcome;
using test::Backend;
using test::run_shell;

constexpr std::int64_t kDay1 = 1798243200000;  // 2026-12-26T00:00:00Z
constexpr std::int64_t kHour = 3600000;

// The result goes through a shell by way of run_shell, so a caller has to quote whatever the shell
// would split or expand; log.option() already quotes its target.
std::string iicadj(const std::string& arguments) {
    return std::string(IICADJ_BINARY) + " log " + arguments;
}

// Counts from each hit plus one, so overlapping hits count too. With "\n" as the part it gives the
// number of lines, the heading included.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Runs each TEST_P once on an SQLite file and once on a PostgreSQL database. The runs are written
// straight through the store and then read back by the built program, so a test compares two
// separate processes' view of one log.
class LogCommand : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // This store is local to SetUp, so it is closed before a test starts the program on the
        // same log.
        auto store = log.open();
        first = test::sample_run("CM-0001", Outcome::Fail, kDay1 + kHour, "S1");
        second = test::sample_run("CM-0001", Outcome::Pass, kDay1 + 2 * kHour, "S2");
        other = test::sample_run("CM-0002", Outcome::Pass, kDay1 + 3 * kHour, "S1");
        // The failed first run gets no measurements or hooks. Figures over measurements therefore
        // count two runs, and the hooks belong to the newer run of CM-0001 alone.
        test::add_measurements(second);
        test::add_measurements(other);
        test::add_hooks(second);
        for (const auto& run : {first, second, other}) store->import_run(run);
    }
    test::FreshLog log{GetParam()};
    // Kept as members because the run ids are new each time; the tests look for these ids in the
    // output.
    runrecord::Run first, second, other;
};

TEST_P(LogCommand, ShowGivesEveryRunOfAUnitNewestFirstWithItsSteps) {
    auto ran = run_shell(iicadj("show CM-0001 " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("CM-0001: 2 runs, newest first"), std::string::npos) << ran.out;
    // Places in the output stand for the order: the newer run's heading has to come at a smaller
    // offset than the older one's.
    std::size_t newer = ran.out.find("run " + second.id), older = ran.out.find("run " + first.id);
    ASSERT_NE(newer, std::string::npos);
    ASSERT_NE(older, std::string::npos);
    EXPECT_LT(newer, older);
    EXPECT_EQ(ran.out.find(other.id), std::string::npos);
    // Step 3 of sample_run: retries 3 % 2 = 1, time 1.5 * 3 = 4.5 ms, and as the last step of a
    // failed run it carries the failure.
    EXPECT_NE(
        ran.out.find("3. write edid: NOT acknowledged, 1 retry, 4.5 ms  FAILED: no acknowledge"),
        std::string::npos)
        << ran.out;
    // Step 1's third byte is 0x80 + 1 = 81.
    EXPECT_NE(ran.out.find("sent 6E 51 81 03"), std::string::npos);
    EXPECT_NE(ran.out.find("eeprom edid: 128 bytes sent, 128 read back, 0 differing"),
              std::string::npos);
    // The value measured next is 0.1 + 0.2, shown as 0.3; it lies above 0.2851 and so fails.
    EXPECT_NE(ran.out.find("control 640x480 H-SIZE = 120"), std::string::npos);
    // Each step's results with their limits; the readings on the way counted.
    EXPECT_NE(ran.out.find("measured colour 1 x 0.3  fail (0.2811 to 0.2851)"), std::string::npos)
        << ran.out;
    // 0.28155 is inside the outer limits but below the inner 0.2821, which makes it marginal and
    // not failed.
    EXPECT_NE(ran.out.find("measured colour 1 y 0.28155  marginal (0.2811 to 0.2851 inner "
                           "0.2821 to 0.2841)"),
              std::string::npos)
        << ran.out;
    // This limit has a high of 0 and no low, hence "at most"; 3 differing bytes exceed it.
    EXPECT_NE(ran.out.find("measured edid-write differing 3 bytes  fail (at most 0 bytes)"),
              std::string::npos)
        << ran.out;
    // The one intermediate measurement, "colour 1 reading 1 Y", is counted here and its value left
    // to the export.
    EXPECT_NE(ran.out.find("and 1 measurements on the way (log export --json)"), std::string::npos)
        << ran.out;
    // The commands run around the unit, a line each, after its controls.
    const std::size_t hooks = ran.out.find("  before-unit mes-check --op 40: status 0, 12.5 ms\n");
    ASSERT_NE(hooks, std::string::npos) << ran.out;
    // Searches backwards from the hook line. With no control before it rfind gives npos, which is
    // not below hooks, so a missing control fails here as well.
    EXPECT_LT(ran.out.rfind("control ", hooks), hooks);
    EXPECT_LT(hooks, older);  // the newer run's
    // The hook took 3.25 ms; a tie at one decimal prints as 3.2, rounding to the even digit.
    EXPECT_NE(ran.out.find("  on-result lp -d 'zebra 1': status 130, 3.2 ms  FAILED: ended by "
                           "signal 2 (Interrupt): no paper\n"),
              std::string::npos)
        << ran.out;
    // A hook that was stopped has no exit status, and the text has to say so rather than show a
    // number.
    EXPECT_NE(ran.out.find("  on-result mes-report: no status, 5000.1 ms  FAILED: did not end "
                           "within 5 s: stopped\n"),
              std::string::npos)
        << ran.out;
    // Counted over both runs of the unit, so a hook shown twice or under the older run would raise
    // it.
    EXPECT_EQ(count(ran.out, "on-result "), 2);

    // An unknown serial is status 1, apart from 2 for a bad command line and 3 for a log that
    // cannot be opened.
    ran = run_shell(iicadj("show CM-9999 " + log.option()));
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("no run of the serial CM-9999"), std::string::npos) << ran.out;
}

TEST_P(LogCommand, ListAndStatsFilterAndCount) {
    auto ran = run_shell(iicadj("list --station S1 " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(count(ran.out, "\n"), 3) << ran.out;  // the heading and two runs
    // Newest first: other started at 03:00 and first at 01:00, both at S1.
    EXPECT_LT(ran.out.find(other.id), ran.out.find(first.id));
    EXPECT_EQ(ran.out.find(second.id), std::string::npos);
    // Of the three runs one failed, so the filter leaves the heading and a single line.
    ran = run_shell(
        iicadj("list --outcome fail --since 2026-12-26 --until 2026-12-27 " + log.option()));
    EXPECT_EQ(count(ran.out, "\n"), 2) << ran.out;
    EXPECT_NE(ran.out.find(first.id), std::string::npos);

    ran = run_shell(iicadj("stats " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    // Units are serials: the two runs of CM-0001 make one unit, CM-0002 the other.
    EXPECT_NE(ran.out.find("runs 3, units 2"), std::string::npos) << ran.out;
    // The first run of a unit decides. CM-0001 failed at first and its later pass does not mend
    // that, CM-0002 passed at once: 1 of 2.
    EXPECT_NE(ran.out.find("first-pass yield 50.0 % (1 of 2 units"), std::string::npos);
    // Both units count for S1, where their first runs were; the repeat of CM-0001 at S2 adds no
    // unit to this line.
    EXPECT_NE(ran.out.find("2026-12-26  S1                2 units      1 first pass  50.0 %"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("1  write edid"), std::string::npos);
}

TEST_P(LogCommand, ExportGivesEveryStepAsCsvAndEveryRunAsJson) {
    auto ran = run_shell(iicadj("export --csv " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(count(ran.out, "\n"), 1 + 9) << ran.out;  // the heading, 3 steps a run
    // rfind from position 0 can match nowhere but at the start, so the heading has to be the very
    // first text.
    EXPECT_EQ(ran.out.rfind("run_id,serial,model,", 0), 0u);
    EXPECT_NE(ran.out.find(first.id + ",CM-0001,CM1795.DAT,"), std::string::npos);
    // From the bytes read on: 03, not acknowledged 0, 1 retry, an empty cell for the verify count
    // that step 3 never had, 4.5 ms, not ok 0, the reason. A count not taken stays empty and must
    // not turn into 0.
    EXPECT_NE(ran.out.find(",3,write edid,6E 51 83 03,03,0,1,,4.5,0,no acknowledge\n"),
              std::string::npos)
        << ran.out;
    ran = run_shell(iicadj("export --json --serial CM-0002 " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    std::vector<test::Json> runs = test::json_lines(ran.out);
    ASSERT_EQ(runs.size(), 1u) << ran.out;
    EXPECT_TRUE(test::is_run_line(runs[0])) << ran.out;
    EXPECT_EQ(runs[0]["run"], other.id);
    EXPECT_EQ(runs[0]["serial"], "CM-0002");
    EXPECT_EQ(runs[0]["started"], "2026-12-26T03:00:00.000Z");
    EXPECT_EQ(runs[0]["steps"][0]["step"], "step 1");
    EXPECT_EQ(runs[0]["steps"][0]["sent"], "6E 51 81 03");
    // Step 2 was verified with no difference, so a real 0 has to survive, unlike a count that was
    // not taken.
    EXPECT_EQ(runs[0]["steps"][1]["verify_count"], 0);
    EXPECT_EQ(runs[0]["controls"][0]["mode"], "640x480");
    // 128 bytes as two hex digits each with a space between them: 128 * 3 - 1 = 383 characters.
    EXPECT_EQ(runs[0]["eeprom"][0]["read_back"].get<std::string>().size(), 128u * 3 - 1);
    // The measurements as the log keeps them: a limit not given null, a
    // figure that is no number null.
    const test::Json& x = runs[0]["steps"][0]["measurements"][0];
    EXPECT_EQ(x["name"], "colour 1 x");
    // Compared exactly: 0.1 + 0.2 is 0.30000000000000004 as a double, so a log or export that
    // rounded to 0.3 would fail here.
    EXPECT_EQ(x["value"], 0.1 + 0.2);
    EXPECT_EQ(x["low"], 0.2811);
    EXPECT_TRUE(x["inner_low"].is_null());
    EXPECT_EQ(x["outcome"], "fail");
    // Unlike show, the export gives the readings on the way in full, marked as intermediate.
    EXPECT_EQ(runs[0]["steps"][0]["measurements"][1]["intermediate"], true);
    // The third measurement of step 2 is a NaN, which JSON has no number for.
    const test::Json& none = runs[0]["steps"][1]["measurements"][2];
    EXPECT_EQ(none["name"], "colour 1 Y");
    EXPECT_TRUE(none["value"].is_null()) << none.dump();
    EXPECT_EQ(none["unit"], "cd/m2");
    // Oldest first; a failed run's reason is its failed step's.
    ran = run_shell(iicadj("export --json " + log.option()));
    // The export runs the other way round from list, so the first line is the oldest run, the
    // failed one.
    runs = test::json_lines(ran.out);
    ASSERT_EQ(runs.size(), 3u) << ran.out;
    for (const test::Json& run : runs) EXPECT_TRUE(test::is_run_line(run)) << run.dump();
    EXPECT_EQ(runs[0]["run"], first.id);
    EXPECT_EQ(runs[0]["outcome"], "fail");
    EXPECT_EQ(runs[0]["exit_status"], 1);
    EXPECT_EQ(runs[0]["failed_step"], "write edid");
    EXPECT_EQ(runs[0]["reason"], "write edid: no acknowledge");
    EXPECT_EQ(runs[0]["steps"][2]["ok"], false);
}

// The backend's name becomes the suffix of each test's name, which GoogleTest allows letters,
// digits and underscores in.
INSTANTIATE_TEST_SUITE_P(BothDatabases, LogCommand,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backend_name(info.param); });

TEST(LogCommandText, HostileTextIsQuotedNotRun) {
    test::FreshLog log(Backend::Sqlite);
    // A spreadsheet would take a cell that begins with = as a formula. The quotes and the comma in
    // the same serial test the CSV quoting at the same time.
    auto run = test::sample_run("=HYPERLINK(\"x\"),1", Outcome::Pass, kDay1);
    run.operator_name = "line\nbreak \"quoted\"";
    log.open()->import_run(run);
    auto ran = run_shell(iicadj("export --csv " + log.option()));
    // An apostrophe goes in front of the = so the cell stays text, the inner quotes are doubled,
    // and the whole cell is quoted because of its comma.
    EXPECT_NE(ran.out.find(",\"'=HYPERLINK(\"\"x\"\"),1\","), std::string::npos) << ran.out;
    // A newline stays in the cell as it is; the quotes around it keep the row together.
    EXPECT_NE(ran.out.find(",\"line\nbreak \"\"quoted\"\"\","), std::string::npos);
    ran = run_shell(iicadj("export --json " + log.option()));
    const std::vector<test::Json> runs = test::json_lines(ran.out);
    ASSERT_EQ(runs.size(), 1u) << ran.out;
    EXPECT_EQ(runs[0]["operator"], "line\nbreak \"quoted\"");
    // The apostrophe belongs to the CSV alone: JSON gives the serial as it was stored.
    EXPECT_EQ(runs[0]["serial"], "=HYPERLINK(\"x\"),1");
}

// Serials, operators and stations with control characters (an escape
// sequence, CR, a newline, C1's CSI, a byte that is not UTF-8) are shown
// escaped: one line a run, and nothing that drives the terminal.
TEST(LogCommandText, ControlCharactersAreShownEscaped) {
    test::FreshLog log(Backend::Sqlite);
    auto run = test::sample_run("CM\x1b[2J-1\r", Outcome::Pass, kDay1);
    run.operator_name = "ann\nbob";
    // Split in two because a hex escape takes in every hex digit that follows: "\x9b1" would be
    // read as one character too large for a char. C2 9B is U+009B in UTF-8, while FF is valid
    // nowhere in it.
    run.station =
        "S\xc2\x9b"
        "1\xff";
    // A backslash of the text itself is doubled, so it cannot be mistaken for the start of an
    // escape.
    auto other = test::sample_run("CM-2", Outcome::Fail, kDay1 + kHour, "back\\slash");
    log.open()->import_runs({run, other});
    auto ran = run_shell(iicadj("list " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(count(ran.out, "\n"), 3) << ran.out;  // the heading and two runs
    EXPECT_NE(ran.out.find("CM\\x1B[2J-1\\r"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("ann\\nbob"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("S\\u009B1\\xFF"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("back\\\\slash"), std::string::npos) << ran.out;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail
    // the check.
    for (char c : ran.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // The loop above lets U+009B through, since both of its bytes are over 0x20, so it is looked
    // for by itself.
    EXPECT_EQ(ran.out.find("\xc2\x9b"), std::string::npos);
    // printf makes the raw ESC and CR inside the shell. The command substitution strips trailing
    // newlines but keeps the CR, so the program gets the serial exactly as stored and finds it,
    // then prints it escaped.
    ran = run_shell(iicadj("show \"$(printf 'CM\\033[2J-1\\r')\" " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("CM\\x1B[2J-1\\r: 1 run, newest first"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("operator ann\\nbob"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(ran.out.find('\r'), std::string::npos);
    ran = run_shell(iicadj("stats " + log.option()));
    EXPECT_EQ(ran.out.find('\x1b'), std::string::npos);
    EXPECT_NE(ran.out.find("S\\u009B1\\xFF"), std::string::npos) << ran.out;
}

// `log stats` leaves the simulated monitor's runs out and says how many,
// unless --include-simulated; every outcome is counted apart.
TEST_P(LogCommand, StatsLeaveSimulatedRunsOutAndSaySo) {
    auto store = log.open();
    auto sim = test::sample_run("CM-SIM", Outcome::Fail, kDay1 + 4 * kHour, "S1");
    // The bus is what marks a run as simulated; sample_run gives a real one.
    sim.bus = "simulator";
    auto cut = test::sample_run("CM-0003", Outcome::Pass, kDay1 + 5 * kHour, "S1");
    // Set afterwards, since sample_run would give any outcome but Pass a failed last step and a
    // reason. An interrupted run has no exit status either.
    cut.outcome = Outcome::Interrupted;
    cut.exit_status.reset();
    store->import_runs({sim, cut});
    auto ran = run_shell(iicadj("stats " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    // The fixture's 3 runs and the interrupted one make 4, over the serials CM-0001, CM-0002 and
    // CM-0003.
    EXPECT_NE(ran.out.find("runs 4, units 3"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("outcomes: 2 passed, 1 failed, 0 bench faults, 1 interrupted"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("left out: 1 simulated run (--include-simulated counts them)"),
              std::string::npos)
        << ran.out;
    // The interrupted CM-0003 is among the units but not in the yield, which stays at 1 of 2.
    EXPECT_NE(ran.out.find("first-pass yield 50.0 % (1 of 2 units"), std::string::npos) << ran.out;
    ran = run_shell(iicadj("stats --include-simulated " + log.option()));
    EXPECT_NE(ran.out.find("runs 5, units 4"), std::string::npos) << ran.out;
    // The simulated failure now counts as a third finished unit: 1 of 3.
    EXPECT_NE(ran.out.find("first-pass yield 33.3 % (1 of 3 units"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("left out"), std::string::npos) << ran.out;
    ran = run_shell(iicadj("list --outcome interrupted " + log.option()));
    EXPECT_EQ(count(ran.out, "\n"), 2) << ran.out;
    EXPECT_NE(ran.out.find(cut.id), std::string::npos) << ran.out;
}

// `log stats --measurements`: per model, each result's count, mean,
// standard deviation, extremes, limits, Cpk and outcomes; the readings on
// the way and the simulated monitor's runs left out.
TEST_P(LogCommand, StatsGiveEachMeasurementsFiguresPerModel) {
    auto store = log.open();
    runrecord::Limits size;
    size.low = 140;
    size.high = 160;
    // An inner low without an inner high: the limits printed below show the outer 160 in its
    // place.
    size.inner_low = 145;
    std::vector<runrecord::Run> runs;
    int serial = 10;
    // Of these, 144 lies between the low of 140 and the inner low of 145 and is marginal; 999 goes
    // to the simulated run and would upset every figure if it were counted.
    for (double value : {150.0, 152.0, 148.0, 144.0, 156.0, 999.0}) {
        ++serial;
        runrecord::Run run =
            test::sample_run("CM-" + std::to_string(serial), Outcome::Pass, kDay1 + serial);
        // A model of its own keeps these values apart from the fixture's runs.
        run.model = "CM1564.DAT";
        if (value == 999) run.bus = "simulator";
        run.steps[0].measurements.push_back(runrecord::measured("mode 1 H-SIZE", value, "", size));
        run.steps[0].measurements.back().seq = 1;
        runs.push_back(run);
    }
    store->import_runs(runs);
    auto ran = run_shell(iicadj("stats --measurements " + log.option()));
    ASSERT_EQ(ran.status, 0) << ran.out;
    // 3 runs of the fixture and 6 of this test, less the simulated one, are 8.
    EXPECT_NE(ran.out.find("measurements per model, the steps' results (8 runs; 1 simulated left "
                           "out, --include-simulated counts them)"),
              std::string::npos)
        << ran.out;
    // 150 on average, sqrt(80 / 4) apart: (160 - 150) / (3 * 4.47214).
    EXPECT_NE(ran.out.find("\nCM1564.DAT\n"), std::string::npos) << ran.out;
    // The squares of the distances from 150 are 0, 4, 4, 36 and 36, together 80. The limits lie 10
    // away on both sides, so the Cpk is 10 / 13.416 = 0.75, with no failure and one marginal.
    EXPECT_NE(ran.out.find("  mode 1 H-SIZE                       5          150      4.47214     "
                           "     144          156  140 to 160 inner 145 to 160    0.75 0 (1 "
                           "marginal)\n"),
              std::string::npos)
        << ran.out;
    // The fixture's two runs of CM1795.DAT: one value each, no spread.
    EXPECT_NE(ran.out.find("  colour 1 x                          2          0.3            0     "
                           "     0.3          0.3  0.2811 to 0.2851               - 2\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("colour 1 Y cd/m2"), std::string::npos) << ran.out;
    // Both values are NaN: they count for nothing in the number of values, so there is no mean to
    // show.
    EXPECT_NE(ran.out.find("colour 1 Y cd/m2                    0            -"), std::string::npos)
        << ran.out;
    // With limits given, a value that is no number counts as failed, and the note says why.
    EXPECT_NE(ran.out.find("2 (2 no number)"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("reading 1 Y"), std::string::npos) << ran.out;
    // The run with 999 joins the five others.
    ran = run_shell(iicadj("stats --measurements --include-simulated " + log.option()));
    EXPECT_NE(ran.out.find("  mode 1 H-SIZE                       6"), std::string::npos)
        << ran.out;
    ran = run_shell(iicadj("stats --measurements --since 2027-01-01 " + log.option()));
    EXPECT_NE(ran.out.find("  none\n"), std::string::npos) << ran.out;
}

TEST(LogCommandInput, BadInputIsRefusedWithTheReasonAndChangesNothing) {
    test::FreshLog log(Backend::Sqlite);
    // The store is a temporary, closed at the end of the statement, so the bytes read below are
    // those of a log at rest.
    log.open()->import_run(test::sample_run("CM-1", Outcome::Pass, kDay1));
    std::string file = log.target();
    // The stream is closed at the end of this statement too, so the text is on disk before the
    // program opens it. The program shares the test's working directory, which makes the relative
    // names below mean the same files.
    std::ofstream("foreign.db") << "not a database at all, but long enough to look like one....";
    std::string before = contents(file);
    struct Case {
        std::string arguments;
        // 2 is for a command line that makes no sense, even a well-formed date like 2026-02-30
        // that no calendar has; 3 is for a log that is missing or is no log.
        int status;
        const char* says;
    } cases[] = {
        {"list --since last-week --log " + file, 2, "--since 'last-week' is no time"},
        {"list --since 2026-02-30 --log " + file, 2, "is no time"},
        {"list --since 2026-12-27 --until 2026-12-26 --log " + file, 2, "not after --since"},
        {"list --outcome passed --log " + file, 2,
         "pass, fail, bench-fault, interrupted or unfinished"},
        {"export --log " + file, 2, "export needs --csv or --json"},
        {"show --log " + file, 2, "show needs a serial"},
        {"frobnicate --log " + file, 2, "unknown log command 'frobnicate'"},
        {"list --log " + file + " --log-server host=x", 2, "one log at a time"},
        {"list --log foreign.db", 3, "foreign.db is not a log of iicadj"},
        {"stats --log missing.db", 3, "there is no log at missing.db"},
        {"sync --log missing.db --log-server host=/nonexistent", 3,
         "there is no log at missing.db"},
        {"", 2, "which log command?"},
    };
    for (const Case& c : cases) {
        auto ran = run_shell(iicadj(c.arguments));
        EXPECT_EQ(ran.status, c.status) << c.arguments << "\n" << ran.out;
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << c.arguments << "\n" << ran.out;
    }
    // Compared byte by byte, so even a rewrite with the same runs in it would show.
    EXPECT_EQ(contents(file), before);
    // Neither stats nor sync may create the log it did not find.
    EXPECT_FALSE(std::ifstream("missing.db").good());
}

TEST(LogCommandSync, SendsOnceWaitsForADownServerAndNeverShowsAPassword) {
    test::WorkDir dir;
    test::ServerDatabase server;
    {
        // The block closes the bench log before the program opens the same file.
        auto bench = runlog::open_bench_log("bench.db", true);
        bench->import_run(test::sample_run("CM-1", Outcome::Pass, kDay1));
        bench->import_run(test::sample_run("CM-2", Outcome::Fail, kDay1 + kHour));
    }
    // libpq takes a host that is an absolute path as the directory of a Unix socket. No server
    // listens in the test's own directory, so this stands for a server that is down.
    std::string nowhere = "host=" + dir.path().string() + " dbname=log";
    auto ran = run_shell(iicadj("sync --log bench.db --log-server '" + nowhere + "'"));
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("cannot reach"), std::string::npos) << ran.out;
    // The failed sync must leave both runs marked as unsent, or the later sync would not report 2.
    EXPECT_NE(ran.out.find("2 waiting for the next sync"), std::string::npos) << ran.out;

    // libpq prefers PGPASSWORD to the password file that ServerDatabase set up, so the wrong one
    // is really tried. Put before the command, it holds for this one run and leaves the later ones
    // alone.
    ran = run_shell("PGPASSWORD=Wrong-Hunter2 " +
                    iicadj("sync --log bench.db --log-server '" + server.conninfo() + "'"));
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("refused the password"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("Hunter2"), std::string::npos) << ran.out;
    // A password inside the connection text is refused as bad input, status 2, and the refusal
    // must not repeat it.
    ran = run_shell(iicadj("sync --log bench.db --log-server postgresql://u:Hunter2@db/x"));
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out.find("Hunter2"), std::string::npos) << ran.out;

    ran = run_shell(iicadj("sync --log bench.db --log-server '" + server.conninfo() + "'"));
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("sent 2 runs"), std::string::npos) << ran.out;
    // The server comes from the environment here instead of the option, and as both runs are
    // already there nothing is sent again.
    ran =
        run_shell("IICADJ_LOG_SERVER='" + server.conninfo() + "' " + iicadj("sync --log bench.db"));
    EXPECT_NE(ran.out.find("sent 0 runs"), std::string::npos) << ran.out;
    // Read from the server itself, not from the bench's file, so this shows that the runs arrived.
    ran = run_shell(iicadj("stats --log-server '" + server.conninfo() + "'"));
    EXPECT_NE(ran.out.find("runs 2, units 2"), std::string::npos) << ran.out;
}

}  // namespace
