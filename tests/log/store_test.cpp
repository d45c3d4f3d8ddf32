// The log's store, the same suite on the bench's SQLite file and on a
// line's PostgreSQL server: a run written as it happens reads back whole,
// the read side's lists and figures, a run imported once, the schema's
// migrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "log/processes.h"
#include "log/schema.h"
#include "log_kit.h"

namespace {

using runrecord::Outcome;
using LogRun = runrecord::Run;
using test::Backend;
using test::sample_run;

constexpr std::int64_t kDay1 = 1798243200000;  // 2026-12-26T00:00:00Z
constexpr std::int64_t kDay2 = kDay1 + 86400000;
constexpr std::int64_t kHour = 3600000;

void expect_same_run(const LogRun& got, const LogRun& want) {
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.serial, want.serial);
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.model_sha256, want.model_sha256);
    EXPECT_EQ(got.station, want.station);
    EXPECT_EQ(got.operator_name, want.operator_name);
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.bus, want.bus);
    EXPECT_EQ(got.front_end, want.front_end);
    EXPECT_EQ(got.started_ms, want.started_ms);
    EXPECT_EQ(got.ended_ms, want.ended_ms);
    EXPECT_EQ(got.outcome, want.outcome);
    EXPECT_EQ(got.exit_status, want.exit_status);
    EXPECT_EQ(got.failed_step, want.failed_step);
    EXPECT_EQ(got.reason, want.reason);
    ASSERT_EQ(got.steps.size(), want.steps.size());
    for (std::size_t i = 0; i < want.steps.size(); ++i) {
        const runrecord::Step &g = got.steps[i], &w = want.steps[i];
        EXPECT_EQ(g.seq, w.seq);
        EXPECT_EQ(g.step, w.step);
        EXPECT_EQ(g.sent, w.sent);
        EXPECT_EQ(g.read, w.read);
        EXPECT_EQ(g.acknowledged, w.acknowledged);
        EXPECT_EQ(g.retries, w.retries);
        EXPECT_EQ(g.verify_count, w.verify_count);
        EXPECT_DOUBLE_EQ(g.milliseconds, w.milliseconds);
        EXPECT_EQ(g.ok, w.ok);
        EXPECT_EQ(g.reason, w.reason);
        ASSERT_EQ(g.measurements.size(), w.measurements.size()) << g.step;
        for (std::size_t m = 0; m < w.measurements.size(); ++m) {
            const runrecord::Measurement &gm = g.measurements[m], &wm = w.measurements[m];
            EXPECT_EQ(gm.seq, wm.seq);
            EXPECT_EQ(gm.name, wm.name);
            if (std::isnan(wm.value))
                EXPECT_TRUE(std::isnan(gm.value)) << gm.name;
            else  // exactly: a number reads back the same
                EXPECT_EQ(gm.value, wm.value) << gm.name;
            EXPECT_EQ(gm.unit, wm.unit);
            EXPECT_EQ(gm.limits, wm.limits) << gm.name;
            EXPECT_EQ(gm.outcome, wm.outcome);
            EXPECT_EQ(gm.intermediate, wm.intermediate);
        }
    }
    ASSERT_EQ(got.eeprom.size(), want.eeprom.size());
    for (std::size_t i = 0; i < want.eeprom.size(); ++i) {
        EXPECT_EQ(got.eeprom[i].block, want.eeprom[i].block);
        EXPECT_EQ(got.eeprom[i].sent, want.eeprom[i].sent);
        EXPECT_EQ(got.eeprom[i].read_back, want.eeprom[i].read_back);
        EXPECT_EQ(got.eeprom[i].differing, want.eeprom[i].differing);
    }
    ASSERT_EQ(got.controls.size(), want.controls.size());
    for (std::size_t i = 0; i < want.controls.size(); ++i) {
        EXPECT_EQ(got.controls[i].mode, want.controls[i].mode);
        EXPECT_EQ(got.controls[i].control, want.controls[i].control);
        EXPECT_EQ(got.controls[i].value, want.controls[i].value);
    }
    ASSERT_EQ(got.hooks.size(), want.hooks.size());
    for (std::size_t i = 0; i < want.hooks.size(); ++i) {
        const runrecord::Hook &g = got.hooks[i], &w = want.hooks[i];
        EXPECT_EQ(g.hook, w.hook);
        EXPECT_EQ(g.command, w.command);
        EXPECT_EQ(g.exit_status, w.exit_status);
        EXPECT_EQ(g.ok, w.ok);
        EXPECT_EQ(g.output, w.output);
        EXPECT_EQ(g.milliseconds, w.milliseconds);
        EXPECT_EQ(g.reason, w.reason);
    }
}

// Writes a run as the tables before version 4 kept it (version 1, 2 or 3):
// the runs by their text id, bytes as hex text, a run's reason from version
// 2, measurements from version 3. No first run: the test says which.
void write_text_keyed(runlog::Database& db, const LogRun& run, int version) {
    auto time_of = [](const std::optional<std::int64_t>& ms) {
        return ms ? runlog::Param{runrecord::utc_text(*ms)} : runlog::Param{nullptr};
    };
    std::vector<runlog::Param> header = {
        run.id,
        run.serial,
        run.model,
        run.model_sha256,
        run.station,
        run.operator_name,
        run.version,
        run.bus,
        run.front_end,
        runrecord::utc_text(run.started_ms),
        time_of(run.ended_ms),
        std::string(runrecord::outcome_name(run.outcome)),
        run.exit_status ? runlog::Param{std::int64_t{*run.exit_status}} : runlog::Param{nullptr},
        run.failed_step};
    std::string columns =
        "id, serial, model, model_sha256, station, operator_name, version, bus, front_end,"
        " started_at, ended_at, outcome, exit_status, failed_step";
    std::string values = "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?";
    if (version >= 2) {
        header.push_back(run.reason);
        columns += ", reason";
        values += ", ?";
    }
    db.execute("INSERT INTO runs (" + columns + ") VALUES (" + values + ")", header);
    for (const auto& s : run.steps) {
        db.execute(
            "INSERT INTO steps (run_id, seq, step, sent, received, acknowledged,"
            " retries, verify_count, milliseconds, ok, reason)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run.id, std::int64_t{s.seq}, s.step, runrecord::hex_bytes(s.sent),
             runrecord::hex_bytes(s.read), std::int64_t{s.acknowledged}, std::int64_t{s.retries},
             s.verify_count ? runlog::Param{std::int64_t{*s.verify_count}} : runlog::Param{nullptr},
             s.milliseconds, std::int64_t{s.ok}, s.reason});
        if (version < 3) continue;
        for (const auto& m : s.measurements) {
            auto real = [](const std::optional<double>& v) {
                return v ? runlog::Param{*v} : runlog::Param{nullptr};
            };
            db.execute(
                "INSERT INTO measurements (run_id, step_seq, seq, name, value, unit, low, high,"
                " inner_low, inner_high, outcome, intermediate)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {run.id, std::int64_t{s.seq}, std::int64_t{m.seq}, m.name,
                 std::isnan(m.value) ? runlog::Param{nullptr} : runlog::Param{m.value}, m.unit,
                 real(m.limits.low), real(m.limits.high), real(m.limits.inner_low),
                 real(m.limits.inner_high), std::string(runrecord::verdict_name(m.outcome)),
                 std::int64_t{m.intermediate}});
        }
    }
    for (const auto& b : run.eeprom)
        db.execute(
            "INSERT INTO eeprom_blocks (run_id, seq, block, sent, read_back, differing)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {run.id, std::int64_t{b.seq}, b.block, runrecord::hex_bytes(b.sent),
             runrecord::hex_bytes(b.read_back), std::int64_t{b.differing}});
    for (const auto& c : run.controls)
        db.execute(
            "INSERT INTO controls (run_id, seq, mode, control, value) VALUES (?, ?, ?, ?, ?)",
            {run.id, std::int64_t{c.seq}, c.mode, c.control, std::int64_t{c.value}});
}

// A unit's first run as the tables before version 4 kept it.
void write_text_keyed_first(runlog::Database& db, const LogRun& run) {
    db.execute(
        "INSERT INTO first_runs (serial, run_id, started_at, station, model, passed)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        {run.serial, run.id, runrecord::utc_text(run.started_ms), run.station, run.model,
         std::int64_t{run.outcome == Outcome::Pass}});
}

// A bench's own records as the tables before version 4 kept them: `open`
// under way by this process, `sent` sent to "server-1", `set_aside`
// refused by it.
void write_text_keyed_bench(runlog::Database& db, const std::string& open, const std::string& sent,
                            const std::string& set_aside) {
    const runlog::ProcessMark self = runlog::real_processes().self();
    db.execute(
        "INSERT INTO open_runs (run_id, boot_id, pid, started, pid_namespace)"
        " VALUES (?, ?, ?, ?, ?)",
        {open, self.boot, self.pid, self.started, self.pid_namespace});
    db.execute("INSERT INTO sent_runs (run_id, server, sent_at) VALUES (?, ?, ?)",
               {sent, std::string("server-1"), runrecord::utc_text(kDay2)});
    db.execute(
        "INSERT INTO set_aside_runs (run_id, server, set_aside_at, reason) VALUES (?, ?, ?, ?)",
        {set_aside, std::string("server-1"), runrecord::utc_text(kDay2),
         std::string("the server refused it")});
}

// Writes a run the way a bench does: the start, each part as it comes, the
// end.
void write_as_it_happens(runlog::Store& store, const LogRun& run) {
    LogRun start = run;
    start.steps.clear();
    start.eeprom.clear();
    start.controls.clear();
    start.hooks.clear();
    store.begin_run(start);
    for (const auto& step : run.steps) store.add_step(run.id, step);
    for (const auto& block : run.eeprom) store.add_eeprom(run.id, block);
    for (const auto& control : run.controls) store.add_control(run.id, control);
    for (std::size_t i = 0; i < run.hooks.size(); ++i)
        store.add_hook(run.id, static_cast<int>(i) + 1, run.hooks[i]);
    store.finish_run(run);
}

// A filter with what `set` sets.
template <typename Set>
runlog::RunFilter where(Set set) {
    runlog::RunFilter filter;
    set(filter);
    return filter;
}

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    test::FreshLog log{GetParam()};
};

TEST_P(StoreTest, ARunWrittenAsItHappensReadsBackWhole) {
    auto store = log.open();
    LogRun run = sample_run("CM-0001", Outcome::Fail, kDay1 + 123);
    // Text a database must keep as it is: quotes, a statement, not ASCII.
    run.operator_name = "O'Brien \"x\"; DROP TABLE runs; --";
    run.station = "Bänk 3";
    run.steps[0].read.clear();
    test::add_measurements(run);
    test::add_hooks(run);
    write_as_it_happens(*store, run);

    // A bench fault before any step, with a reason of its own.
    LogRun fault = sample_run("CM-0001", Outcome::BenchFault, kDay1 + 500, "S1", 0);
    fault.reason = "no monitor answered at 0x6E: SDA held low";
    write_as_it_happens(*store, fault);

    auto reader = log.open(false);
    auto got = reader->run(run.id);
    ASSERT_TRUE(got);
    expect_same_run(*got, run);
    expect_same_run(*reader->run(fault.id), fault);
    ASSERT_EQ(reader->runs_of("CM-0001").size(), 2u);
    expect_same_run(reader->runs_of("CM-0001")[1], run);
    EXPECT_FALSE(reader->run("no-such-id"));
    EXPECT_TRUE(reader->runs_of("CM-9999").empty());
}

TEST_P(StoreTest, ARunCutShortStaysUnfinishedAndCountsInNoYield) {
    auto store = log.open();
    LogRun run = sample_run("CM-0002", Outcome::Pass, kDay1);
    LogRun start = run;
    start.steps.resize(1);
    store->begin_run(start);
    store->add_step(run.id, run.steps[1]);  // and then the bench died

    auto got = store->run(run.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->outcome, Outcome::Unfinished);
    EXPECT_FALSE(got->ended_ms);
    EXPECT_FALSE(got->exit_status);
    EXPECT_EQ(got->steps.size(), 2u);
    auto stats = store->stats({});
    EXPECT_EQ(stats.runs, 1);
    EXPECT_EQ(stats.first_units, 0);
    if (GetParam() == Backend::Sqlite) {
        EXPECT_TRUE(store->unsent("", 10).empty());
    }
    // Finishing a run that was never started is an error, not a new run.
    LogRun stray = sample_run("CM-0003", Outcome::Pass, kDay1);
    EXPECT_THROW(store->finish_run(stray), runlog::Error);
    EXPECT_FALSE(store->run(stray.id));
}

TEST_P(StoreTest, AUnitsRunsComeNewestFirstAndListsFilter) {
    auto store = log.open();
    LogRun first = sample_run("CM-0010", Outcome::Fail, kDay1 + kHour, "S1");
    LogRun second = sample_run("CM-0010", Outcome::Pass, kDay2 + kHour, "S2");
    LogRun other = sample_run("CM-0011", Outcome::Pass, kDay1 + 2 * kHour, "S2");
    for (const LogRun& run : {second, first, other}) write_as_it_happens(*store, run);

    auto runs = store->runs_of("CM-0010");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, second.id);
    EXPECT_EQ(runs[1].id, first.id);
    EXPECT_EQ(runs[1].steps.size(), 3u);

    struct Case {
        const char* what;
        runlog::RunFilter filter;
        std::vector<std::string> ids;  // newest first
    } cases[] = {
        {"all", {}, {second.id, other.id, first.id}},
        {"since day 2", where([](runlog::RunFilter& f) { f.since_ms = kDay2; }), {second.id}},
        {"until day 2",
         where([](runlog::RunFilter& f) { f.until_ms = kDay2; }),
         {other.id, first.id}},
        {"station S2",
         where([](runlog::RunFilter& f) { f.station = "S2"; }),
         {second.id, other.id}},
        {"failed", where([](runlog::RunFilter& f) { f.outcome = Outcome::Fail; }), {first.id}},
        {"S2 on day 1",
         where([](runlog::RunFilter& f) {
             f.until_ms = kDay2;
             f.station = "S2";
         }),
         {other.id}},
        {"a station with none", where([](runlog::RunFilter& f) { f.station = "S9"; }), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const LogRun& run : store->list(c.filter)) {
            ids.push_back(run.id);
            EXPECT_TRUE(run.steps.empty()) << "a list holds no steps";
        }
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    auto whole = store->whole_runs(where([](runlog::RunFilter& f) { f.station = "S2"; }));
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].id, other.id);  // oldest first
    expect_same_run(whole[1], second);
}

// Units over two days on two stations, with a rework, a bench fault before
// a pass and a unit run again the next day.
TEST_P(StoreTest, FiguresCountEachUnitsFirstRealRun) {
    auto store = log.open();
    LogRun e = sample_run("E", Outcome::Pass, kDay2 + 2 * kHour, "S2");
    e.controls[0].value = 121;
    const LogRun runs[] = {
        sample_run("A", Outcome::Pass, kDay1 + 1 * kHour, "S1"),
        sample_run("B", Outcome::Fail, kDay1 + 2 * kHour, "S1", 3, "write edid"),
        sample_run("B", Outcome::Pass, kDay1 + 3 * kHour, "S2"),
        sample_run("C", Outcome::BenchFault, kDay1 + 4 * kHour, "S1", 1, "wait"),
        sample_run("C", Outcome::Pass, kDay1 + 5 * kHour, "S1"),
        sample_run("D", Outcome::Fail, kDay2 + 1 * kHour, "S2", 3, "write id"),
        e,
        sample_run("A", Outcome::Pass, kDay2 + 3 * kHour, "S2"),
        sample_run("F", Outcome::Fail, kDay2 + 4 * kHour, "S1", 2, "write edid"),
    };
    for (const LogRun& run : runs) write_as_it_happens(*store, run);

    auto stats = log.open(false)->stats({});
    EXPECT_EQ(stats.runs, 9);
    EXPECT_EQ(stats.units, 6);
    ASSERT_EQ(stats.units_per_day.size(), 2u);
    EXPECT_EQ(stats.units_per_day[0].day, "2026-12-26");
    EXPECT_EQ(stats.units_per_day[0].units, 3);  // A B C
    EXPECT_EQ(stats.units_per_day[1].units, 4);  // D E A F
    ASSERT_EQ(stats.yield.size(), 3u);
    auto expect_yield = [](const runlog::StationDayYield& y, const char* day, const char* station,
                           int units, int first_pass) {
        EXPECT_EQ(y.day, day);
        EXPECT_EQ(y.station, station);
        EXPECT_EQ(y.units, units) << day << " " << station;
        EXPECT_EQ(y.first_pass, first_pass) << day << " " << station;
    };
    expect_yield(stats.yield[0], "2026-12-26", "S1", 3, 2);  // A, B failed, C after its fault
    expect_yield(stats.yield[1], "2026-12-27", "S1", 1, 0);  // F
    expect_yield(stats.yield[2], "2026-12-27", "S2", 2, 1);  // D failed, E
    EXPECT_EQ(stats.first_units, 6);
    EXPECT_EQ(stats.first_pass, 3);
    ASSERT_EQ(stats.failing_steps.size(), 3u);
    EXPECT_EQ(stats.failing_steps[0].step, "write edid");
    EXPECT_EQ(stats.failing_steps[0].failures, 2);
    EXPECT_EQ(stats.failing_steps[1].step, "wait");
    EXPECT_EQ(stats.failing_steps[1].bench_faults, 1);
    EXPECT_EQ(stats.failing_steps[2].step, "write id");
    auto finals = store->control_finals({});
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[0].control, "R-DRIVE");
    EXPECT_EQ(finals[0].runs, 9);
    EXPECT_EQ(finals[1].value, 120);
    EXPECT_EQ(finals[1].runs, 8);
    EXPECT_EQ(finals[2].value, 121);
    EXPECT_EQ(finals[2].runs, 1);
    EXPECT_EQ(store->control_finals(where([](runlog::RunFilter& f) { f.serial = "E"; })).size(),
              2u);

    // Day 2 alone: A was first run on day 1, so only D, E, F count.
    auto day2 = store->stats(where([](runlog::RunFilter& f) { f.since_ms = kDay2; }));
    EXPECT_EQ(day2.runs, 4);
    EXPECT_EQ(day2.first_units, 3);
    EXPECT_EQ(day2.first_pass, 1);
    EXPECT_EQ(day2.failing_steps.size(), 2u);
    // The outcome of a filter leaves the yield whole.
    auto failed = store->stats(where([](runlog::RunFilter& f) { f.outcome = Outcome::Fail; }));
    EXPECT_EQ(failed.runs, 3);
    EXPECT_EQ(failed.first_units, 6);
}

// Two benches send their runs of one unit in either order: the earlier run
// is the unit's first.
TEST_P(StoreTest, AUnitsFirstRunIsTheEarliestWhateverOrderRunsArriveIn) {
    auto store = log.open();
    store->import_run(sample_run("G", Outcome::Pass, kDay2, "S2"));
    store->import_run(sample_run("G", Outcome::Fail, kDay1, "S1"));
    store->import_run(sample_run("G", Outcome::BenchFault, kDay1 - kHour, "S3", 1, "wait"));
    auto stats = store->stats({});
    ASSERT_EQ(stats.yield.size(), 1u);
    EXPECT_EQ(stats.yield[0].station, "S1");
    EXPECT_EQ(stats.yield[0].day, "2026-12-26");
    EXPECT_EQ(stats.first_pass, 0);
}

TEST_P(StoreTest, ARunIsImportedOnceByItsId) {
    auto store = log.open();
    LogRun run = sample_run("CM-0020", Outcome::Pass, kDay1);
    test::add_measurements(run);
    test::add_hooks(run);
    EXPECT_TRUE(store->import_run(run));
    LogRun changed = run;
    changed.serial = "CM-0021";
    EXPECT_FALSE(store->import_run(changed));
    ASSERT_EQ(store->list({}).size(), 1u);
    expect_same_run(*store->run(run.id), run);
}

TEST_P(StoreTest, MigrationsBringALogUpAndKeepItsRuns) {
    {
        auto store = log.open();
        write_as_it_happens(*store, sample_run("CM-0030", Outcome::Pass, kDay1));
    }
    auto store = log.open();  // at the version: nothing to do
    auto& db = store->database();
    const int version = runlog::migrations().back().version;
    EXPECT_EQ(runlog::schema_version(db), version);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM schema_version")[0][0], std::to_string(version));

    auto later = runlog::migrations();
    later.push_back(
        {version + 1, {"CREATE TABLE notes (run_id TEXT NOT NULL, note TEXT NOT NULL)"}, {}, {}});
    runlog::migrate(db, later);
    EXPECT_EQ(runlog::schema_version(db), version + 1);
    EXPECT_EQ(store->list({}).size(), 1u);
    db.execute("INSERT INTO notes (run_id, note) VALUES (?, ?)",
               {std::string("x"), std::string("y")});

    // This program knows up to `version` only: a newer log is refused, as
    // it is.
    EXPECT_THROW(log.open(true), runlog::Error);
    EXPECT_THROW(log.open(false), runlog::Error);
    EXPECT_EQ(runlog::schema_version(db), version + 1);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM notes")[0][0], "1");
}

// A log as the first version of the tables holds it, written by that
// version's statements: brought up, it loses nothing, a run's reason is its
// failed step's as before, a unit's first run is its first real one, and
// on the bench the runs sent before stay sent.
TEST_P(StoreTest, ALogOfTheFirstVersionIsBroughtUpWithNothingLost) {
    const LogRun simulated = [] {
        LogRun run = sample_run("V1-A", Outcome::Fail, kDay1, "S1");
        run.bus = "simulator";
        return run;
    }();
    const LogRun runs[] = {simulated, sample_run("V1-A", Outcome::Pass, kDay1 + kHour, "S2"),
                           sample_run("V1-B", Outcome::Fail, kDay1 + 2 * kHour, "S1")};
    {
        std::unique_ptr<runlog::Database> db = log.open_database();
        runlog::migrate(*db, {runlog::migrations().front()});
        ASSERT_EQ(runlog::schema_version(*db), 1);
        for (const LogRun& run : runs) write_text_keyed(*db, run, 1);
        // The first version's first runs: the earliest of any bus.
        db->execute(
            "INSERT INTO first_runs (serial, run_id, started_at, station, model, passed)"
            " VALUES (?, ?, ?, ?, ?, 0), (?, ?, ?, ?, ?, 0)",
            {std::string("V1-A"), simulated.id, runrecord::utc_text(kDay1), std::string("S1"),
             std::string("CM1795.DAT"), std::string("V1-B"), runs[2].id,
             runrecord::utc_text(kDay1 + 2 * kHour), std::string("S1"), std::string("CM1795.DAT")});
        if (GetParam() == Backend::Sqlite)
            db->execute("INSERT INTO sent_runs (run_id, sent_at) VALUES (?, ?)",
                        {runs[1].id, runrecord::utc_text(kDay2)});
    }
    EXPECT_THROW(log.open(false), runlog::Error);  // a reader does not bring it up
    auto store = log.open();
    EXPECT_EQ(runlog::schema_version(store->database()), runlog::migrations().back().version);
    for (const LogRun& run : runs) {
        auto got = store->run(run.id);
        ASSERT_TRUE(got) << run.serial;
        expect_same_run(*got, run);
    }
    EXPECT_EQ(store->problems().count(), 0);
    auto stats = store->stats({});
    EXPECT_EQ(stats.runs, 2);
    EXPECT_EQ(stats.simulated_left_out, 1);
    ASSERT_EQ(stats.yield.size(), 2u);  // A's first real run is its pass on S2
    EXPECT_EQ(stats.first_units, 2);
    EXPECT_EQ(stats.first_pass, 1);
    EXPECT_EQ(stats.yield[0].station, "S1");
    EXPECT_EQ(stats.yield[0].first_pass, 0);
    EXPECT_EQ(stats.yield[1].station, "S2");
    if (GetParam() == Backend::Sqlite) {
        // The run sent before is sent to a server not named: no server's
        // runs to count it among the waiting ones.
        EXPECT_EQ(store->unsent_count(""), 1);  // B; A's simulated one stays
        EXPECT_EQ(store->unsent("", 10), std::vector<std::string>{runs[2].id});
    }
}

// A log of the second version, as the program before measurements wrote it
// (its own migrations, runs written as they happen, imported, sent and set
// aside on the bench, open), brought up: every run reads back as it was,
// nothing is lost, and the runs that follow keep their measurements.
TEST_P(StoreTest, ALogOfTheVersionBeforeMeasurementsIsBroughtUpWithNothingLost) {
    const auto& all = runlog::migrations();
    const std::vector<runlog::Migration> before(all.begin(), all.begin() + 2);
    ASSERT_EQ(before.back().version, 2);
    std::vector<LogRun> runs = {
        sample_run("V2-A", Outcome::Fail, kDay1, "S1"),
        sample_run("V2-A", Outcome::Pass, kDay1 + kHour, "S2"),
        sample_run("V2-B", Outcome::BenchFault, kDay1 + 2 * kHour, "S1", 1)};
    runs[2].reason = "no monitor answered within 10.0 s";
    LogRun open = sample_run("V2-C", Outcome::Pass, kDay2, "S1", 2);
    {
        std::unique_ptr<runlog::Database> db = log.open_database();
        runlog::migrate(*db, before);
        for (const LogRun& run : runs) write_text_keyed(*db, run, 2);
        write_text_keyed_first(*db, runs[0]);
        LogRun start = open;  // under way as the program stopped
        start.steps.resize(1);
        start.eeprom.clear();
        start.controls.clear();
        start.outcome = Outcome::Unfinished;
        start.ended_ms.reset();
        start.exit_status.reset();
        start.reason.clear();
        write_text_keyed(*db, start, 2);
        if (GetParam() == Backend::Sqlite) {
            write_text_keyed_bench(*db, open.id, runs[0].id, runs[2].id);
        }
    }
    auto store = log.open();
    EXPECT_EQ(runlog::schema_version(store->database()), all.back().version);
    for (const LogRun& run : runs) {
        auto got = store->run(run.id);
        ASSERT_TRUE(got) << run.serial;
        expect_same_run(*got, run);
    }
    auto got = store->run(open.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->steps.size(), 1u);
    EXPECT_EQ(store->problems().count(), 0);
    const runlog::Stats stats = store->stats({});
    EXPECT_EQ(stats.first_units, 1);  // A failed first; B's bench fault says nothing of B
    EXPECT_EQ(stats.first_pass, 0);
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(store->unsent("server-1", 10), std::vector<std::string>{runs[1].id});
        ASSERT_EQ(store->set_aside_runs().size(), 1u);
        EXPECT_EQ(store->set_aside_runs()[0].run_id, runs[2].id);
    }
    EXPECT_TRUE(store->measurement_stats({}).empty());
    // The next run's measurements are kept, and counted.
    LogRun next = sample_run("V2-D", Outcome::Pass, kDay2 + kHour);
    test::add_measurements(next);
    write_as_it_happens(*store, next);
    expect_same_run(*store->run(next.id), next);
    const std::vector<runlog::MeasurementStats> figures = store->measurement_stats({});
    EXPECT_EQ(figures.size(), 5u);  // the one on the way left out
    // A figure that is no number: in no sum, failed against its limits.
    const auto no_number = std::find_if(figures.begin(), figures.end(),
                                        [](const auto& m) { return m.name == "colour 1 Y"; });
    ASSERT_NE(no_number, figures.end());
    EXPECT_EQ(no_number->count, 0);
    EXPECT_EQ(no_number->no_number, 1);
    EXPECT_EQ(no_number->failed, 1);
    EXPECT_FALSE(no_number->cpk);
}

// A log of the version before the runs' integer keys (3), of every table
// a run's parts and a bench's own records are in: brought up, each run
// reads back whole, bytes and all, its measurements counted, the run under
// way still under way, the runs sent and set aside still so; the bytes are
// BLOBs now, an EEPROM block's read-back kept only where it differs from
// the bytes sent.
TEST_P(StoreTest, ALogOfTheVersionBeforeRunKeysIsBroughtUpWithNothingLost) {
    const auto& all = runlog::migrations();
    const std::vector<runlog::Migration> before(all.begin(), all.begin() + 3);
    ASSERT_EQ(before.back().version, 3);
    std::vector<LogRun> runs = {sample_run("V3-A", Outcome::Pass, kDay1, "S1"),
                                sample_run("V3-B", Outcome::Fail, kDay1 + kHour, "S2"),
                                sample_run("V3-C", Outcome::BenchFault, kDay1 + 2 * kHour)};
    test::add_measurements(runs[0]);
    runs[1].eeprom[0].read_back[5] = 0x00;
    runs[1].eeprom[0].read_back[9] = 0xFF;
    runs[1].eeprom[0].differing = 2;
    runs[2].steps[0].read.clear();
    runs[2].steps[0].sent.clear();
    LogRun open = sample_run("V3-D", Outcome::Unfinished, kDay2, "S1", 1);
    open.ended_ms.reset();
    open.exit_status.reset();
    open.failed_step.clear();
    open.reason.clear();
    open.steps[0].ok = true;
    open.steps[0].reason.clear();
    open.eeprom.clear();
    open.controls.clear();
    {
        std::unique_ptr<runlog::Database> db = log.open_database();
        runlog::migrate(*db, before);
        for (const LogRun& run : runs) write_text_keyed(*db, run, 3);
        write_text_keyed_first(*db, runs[0]);
        write_text_keyed_first(*db, runs[1]);
        if (GetParam() == Backend::Postgres)  // a dashboard's view on the columns that change
            db->execute(
                "CREATE VIEW line_control_finals AS SELECT r.model, c.control, c.value,"
                " COUNT(DISTINCT r.id) AS runs FROM controls c JOIN runs r ON r.id = c.run_id"
                " GROUP BY r.model, c.control, c.value",
                {});
        if (GetParam() == Backend::Sqlite) {
            write_text_keyed(*db, open, 3);
            write_text_keyed_bench(*db, open.id, runs[0].id, runs[2].id);
        }
    }
    auto store = log.open();
    auto& db = store->database();
    EXPECT_EQ(runlog::schema_version(db), all.back().version);
    for (const LogRun& run : runs) {
        auto got = store->run(run.id);
        ASSERT_TRUE(got) << run.serial;
        expect_same_run(*got, run);
    }
    EXPECT_EQ(store->problems().count(), 0);
    const runlog::Stats stats = store->stats({});
    EXPECT_EQ(stats.runs, GetParam() == Backend::Sqlite ? 4 : 3);  // and the one under way
    EXPECT_EQ(stats.first_units, 2);
    EXPECT_EQ(stats.first_pass, 1);
    EXPECT_EQ(store->measurement_stats({}).size(), 5u);
    EXPECT_EQ(store->control_finals({}).size(), 2u);  // the same two values in each run
    // The bytes as bytes; the read-back once, where it differs.
    EXPECT_EQ(db.query("SELECT length(sent), length(read_back) FROM eeprom_blocks"
                       " WHERE read_back IS NOT NULL"),
              (std::vector<runlog::Row>{{"128", "128"}}));
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM eeprom_blocks WHERE read_back IS NULL")[0][0], "2");
    EXPECT_EQ(db.query("SELECT SUM(length(sent)) FROM steps")[0][0],
              std::to_string(
                  4 * (runs[0].steps.size() + runs[1].steps.size() + runs[2].steps.size() - 1) +
                  (GetParam() == Backend::Sqlite ? 4 : 0)));
    if (GetParam() == Backend::Postgres) {  // made anew over the new columns
        EXPECT_EQ(db.query("SELECT SUM(runs) FROM line_control_finals")[0][0], "6");
    }
    if (GetParam() == Backend::Sqlite) {
        auto got = store->run(open.id);
        ASSERT_TRUE(got);
        expect_same_run(*got, open);
        EXPECT_EQ(store->close_interrupted(), 0);  // its process is this one, still there
        EXPECT_EQ(store->unsent("server-1", 10), std::vector<std::string>{runs[1].id});
        ASSERT_EQ(store->set_aside_runs().size(), 1u);
        EXPECT_EQ(store->set_aside_runs()[0].run_id, runs[2].id);
    }
    // A run written after them reads back whole too.
    LogRun next = sample_run("V3-E", Outcome::Pass, kDay2 + kHour);
    write_as_it_happens(*store, next);
    expect_same_run(*store->run(next.id), next);
}

// A log of the version before the hooks (4), as the program before them
// wrote it (its own migrations and statements: runs written as they happen
// and imported, one under way, sent and set aside on the bench): brought
// up, every run reads back as it was, with no hooks, its figures as before,
// and the runs that follow keep theirs.
TEST_P(StoreTest, ALogOfTheVersionBeforeHooksIsBroughtUpWithNothingLost) {
    const auto& all = runlog::migrations();
    const std::vector<runlog::Migration> before(all.begin(), all.begin() + 4);
    ASSERT_EQ(before.back().version, 4);
    std::vector<LogRun> runs = {sample_run("V4-A", Outcome::Pass, kDay1, "S1"),
                                sample_run("V4-B", Outcome::Fail, kDay1 + kHour, "S2"),
                                sample_run("V4-C", Outcome::BenchFault, kDay1 + 2 * kHour)};
    test::add_measurements(runs[0]);
    runs[1].eeprom[0].read_back[5] = 0x00;
    runs[1].eeprom[0].differing = 1;
    LogRun open = sample_run("V4-D", Outcome::Unfinished, kDay2, "S1", 1);
    open.ended_ms.reset();
    open.exit_status.reset();
    open.failed_step.clear();
    open.reason.clear();
    open.steps[0].ok = true;
    open.steps[0].reason.clear();
    open.eeprom.clear();
    open.controls.clear();
    {
        std::unique_ptr<runlog::Database> db = log.open_database();
        runlog::migrate(*db, before);
        // The parts of a run are in version 4's tables alone while it has
        // no hooks.
        runlog::Store v4(std::move(db));
        write_as_it_happens(v4, runs[0]);
        write_as_it_happens(v4, runs[1]);
        v4.import_run(runs[2]);
        if (GetParam() == Backend::Sqlite) {
            v4.begin_run(open);
            v4.mark_sent({runs[0].id}, "server-1");
            v4.set_aside(runs[2].id, "server-1", "the server refused it");
        }
    }
    auto store = log.open();
    auto& db = store->database();
    EXPECT_EQ(runlog::schema_version(db), all.back().version);
    for (const LogRun& run : runs) {
        auto got = store->run(run.id);
        ASSERT_TRUE(got) << run.serial;
        expect_same_run(*got, run);
    }
    EXPECT_EQ(store->problems().count(), 0);
    const runlog::Stats stats = store->stats({});
    EXPECT_EQ(stats.first_units, 2);
    EXPECT_EQ(stats.first_pass, 1);
    EXPECT_EQ(store->measurement_stats({}).size(), 5u);
    EXPECT_EQ(store->control_finals({}).size(), 2u);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM hooks")[0][0], "0");
    if (GetParam() == Backend::Sqlite) {
        auto got = store->run(open.id);
        ASSERT_TRUE(got);
        expect_same_run(*got, open);
        EXPECT_EQ(store->close_interrupted(), 0);  // its process is this one, still there
        EXPECT_EQ(store->unsent("server-1", 10), std::vector<std::string>{runs[1].id});
        ASSERT_EQ(store->set_aside_runs().size(), 1u);
        EXPECT_EQ(store->set_aside_runs()[0].run_id, runs[2].id);
    }
    // The runs after them keep their hooks, written as they happen or
    // imported whole, the older runs' keys before theirs.
    LogRun next = sample_run("V4-E", Outcome::Pass, kDay2 + kHour);
    test::add_hooks(next);
    write_as_it_happens(*store, next);
    expect_same_run(*store->run(next.id), next);
    LogRun imported = sample_run("V4-F", Outcome::Fail, kDay2 + 2 * kHour);
    test::add_hooks(imported);
    imported.hooks.erase(imported.hooks.begin(), imported.hooks.begin() + 2);  // no status at all
    ASSERT_TRUE(store->import_run(imported));
    expect_same_run(*store->run(imported.id), imported);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM hooks h JOIN runs r ON r.key = h.run"
                       " WHERE r.serial IN ('V4-E', 'V4-F')")[0][0],
              "4");
}

// Bytes that are no hex (the file edited by hand) cannot become BLOBs: the
// log is left at its version with every row, and the error says so.
TEST_P(StoreTest, ALogWhoseBytesAreNoHexIsLeftAsItWas) {
    const auto& all = runlog::migrations();
    const std::vector<runlog::Migration> before(all.begin(), all.begin() + 3);
    LogRun run = sample_run("V3-X", Outcome::Pass, kDay1);
    {
        std::unique_ptr<runlog::Database> db = log.open_database();
        runlog::migrate(*db, before);
        write_text_keyed(*db, run, 3);
        db->execute("UPDATE steps SET received = 'not hex' WHERE seq = 2", {});
    }
    EXPECT_NE(test::error_of([&] { log.open(); }), "");
    std::unique_ptr<runlog::Database> db = log.open_database();
    EXPECT_EQ(runlog::schema_version(*db), 3);
    EXPECT_EQ(db->query("SELECT received FROM steps WHERE run_id = ? AND seq = 2", {run.id}),
              (std::vector<runlog::Row>{{"not hex"}}));
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM steps")[0][0], std::to_string(run.steps.size()));
}

// The figures per model and measurement against the same computed here from
// the values: count, mean, standard deviation (n - 1), the extremes, the
// outcomes and the Cpk, on both sides, one side and none; a recipe's new
// limits a group of their own; the readings on the way, the simulated runs
// and the filter's others left out; every value in a bin.
TEST_P(StoreTest, MeasurementFiguresArePerModelAndLimits) {
    auto store = log.open();
    runrecord::Limits x_limits;
    x_limits.low = 0.2811;
    x_limits.high = 0.2851;
    runrecord::Limits wider = x_limits;
    wider.high = 0.2871;
    runrecord::Limits at_least;
    at_least.low = 140;
    struct Given {
        std::string model, name;
        runrecord::Limits limits;
        std::vector<double> values;
    };
    std::vector<Given> given = {
        {"CM1795.DAT",
         "colour 1 x",
         x_limits,
         {0.2830, 0.2833, 0.2829, 0.2840, 0.2826, 0.2852, 0.2831, 0.2835}},
        {"CM1795.DAT", "colour 1 x", wider, {0.2850, 0.2862}},
        {"CM1795.DAT", "mode 1 H-SIZE", at_least, {150, 152, 139, 147, 155, 149}},
        {"CM1795.DAT", "colour 1 readings", {}, {3, 4, 3, 5}},
        {"CM1564.DAT", "colour 1 x", x_limits, {0.2801, 0.2799, 0.2805}},
        {"CM1564.DAT",
         "edid-write differing",
         [] {
             runrecord::Limits l;
             l.high = 0;
             return l;
         }(),
         {0}},
    };
    int serial = 0;
    auto run_of = [&](const Given& g, double value, const std::string& station,
                      const std::string& bus) {
        ++serial;
        LogRun run = sample_run("M-" + std::to_string(serial), Outcome::Pass, kDay1 + serial * 1000,
                                station, 1);
        run.model = g.model;
        run.bus = bus;
        runrecord::Measurement m = runrecord::measured(g.name, value, "", g.limits);
        m.seq = 1;
        run.steps[0].measurements.push_back(m);
        // A reading on the way, of the same name: never counted.
        runrecord::Measurement on_the_way = runrecord::measured(g.name, 99, "", {}, true);
        on_the_way.seq = 2;
        run.steps[0].measurements.push_back(on_the_way);
        return run;
    };
    std::vector<LogRun> runs;
    for (const Given& g : given)
        for (double v : g.values) runs.push_back(run_of(g, v, "S1", "/dev/i2c-3"));
    // Left out: a simulated run, and (filtered) another station's.
    runs.push_back(run_of(given[0], 0.3, "S1", "simulator"));
    runs.push_back(run_of(given[0], 0.2, "S9", "/dev/i2c-3"));
    ASSERT_EQ(store->import_runs(runs), static_cast<int>(runs.size()));

    runlog::RunFilter filter;
    filter.station = "S1";
    const std::vector<runlog::MeasurementStats> stats = store->measurement_stats(filter, 10);
    ASSERT_EQ(stats.size(), given.size());
    for (const Given& g : given) {
        SCOPED_TRACE(g.model + " " + g.name);
        const runlog::MeasurementStats* found = nullptr;
        for (const auto& m : stats)
            if (m.model == g.model && m.name == g.name && m.limits == g.limits) found = &m;
        ASSERT_NE(found, nullptr);
        const double n = static_cast<double>(g.values.size());
        double mean = 0;
        for (double v : g.values) mean += v / n;
        double squares = 0;
        for (double v : g.values) squares += (v - mean) * (v - mean);
        const double sd = g.values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
        EXPECT_EQ(found->count, static_cast<std::int64_t>(g.values.size()));
        EXPECT_NEAR(found->mean, mean, 1e-12 * std::max(1.0, std::fabs(mean)));
        EXPECT_NEAR(found->deviation, sd, 1e-9 * std::max(1.0, sd));
        EXPECT_EQ(found->lowest, *std::min_element(g.values.begin(), g.values.end()));
        EXPECT_EQ(found->highest, *std::max_element(g.values.begin(), g.values.end()));
        std::int64_t failed = 0;
        for (double v : g.values)
            failed += runrecord::judge(v, g.limits) == runrecord::Verdict::Fail;
        EXPECT_EQ(found->failed, failed);
        // Cpk by its definition, the nearer limit's side.
        std::optional<double> cpk;
        if (g.limits.any() && sd > 0) {
            double upper = g.limits.high ? (*g.limits.high - mean) / (3 * sd) : 1e300;
            double lower = g.limits.low ? (mean - *g.limits.low) / (3 * sd) : 1e300;
            cpk = std::min(upper, lower);
        }
        ASSERT_EQ(found->cpk.has_value(), cpk.has_value());
        if (cpk) {
            EXPECT_NEAR(*found->cpk, *cpk, 1e-9 * std::max(1.0, std::fabs(*cpk)));
        }
        std::int64_t binned = 0;
        for (std::int64_t b : found->bins) binned += b;
        EXPECT_EQ(binned, found->count);
        EXPECT_LE(found->from, std::min(found->lowest, g.limits.low.value_or(found->lowest)));
        EXPECT_GE(found->to, std::max(found->highest, g.limits.high.value_or(found->highest)));
    }
    // The figures of the first group checked by hand: the mean 0.28345, the
    // nearer limit the upper one.
    const auto& x = stats[3];  // CM1795.DAT, colour 1 x within 0.2811..0.2851
    EXPECT_EQ(x.model, "CM1795.DAT");
    EXPECT_EQ(x.name, "colour 1 x");
    EXPECT_NEAR(x.mean, 0.28345, 1e-12);
    EXPECT_EQ(x.failed, 1);
    ASSERT_TRUE(x.cpk);
    EXPECT_NEAR(*x.cpk, (0.2851 - 0.28345) / (3 * x.deviation), 1e-9);
    // In the order of model, name and limits: CM1564 first.
    EXPECT_EQ(stats[0].model, "CM1564.DAT");
    // Without bins asked for, none; the simulated runs counted when asked.
    EXPECT_TRUE(store->measurement_stats(filter)[0].bins.empty());
    filter.include_simulated = true;
    for (const auto& m : store->measurement_stats(filter))
        if (m.model == "CM1795.DAT" && m.name == "colour 1 x" && m.limits == x_limits) {
            EXPECT_EQ(m.count, 9);
        }
}

// A filter's runs whole, a page at a time, in order of their start and id:
// many runs starting in the same millisecond cross the pages' edges, and
// each comes once.
TEST_P(StoreTest, EachRunHandsEveryRunOnceInOrderAPageAtATime) {
    auto store = log.open();
    std::vector<LogRun> runs;
    for (int i = 0; i < 1100; ++i) {
        std::string serial = std::to_string(i);
        runs.push_back(
            sample_run(serial, Outcome::Pass, kDay1 + (i / 300) * kHour, i % 2 ? "S1" : "S2", 1));
    }
    ASSERT_EQ(store->import_runs(runs), 1100);
    std::vector<std::string> want;
    std::vector<LogRun> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const LogRun& a, const LogRun& b) {
        return std::tie(a.started_ms, a.id) < std::tie(b.started_ms, b.id);
    });
    for (const LogRun& run : sorted)
        if (run.station == "S1") want.push_back(run.id);
    std::vector<std::string> got;
    store->each_run(where([](runlog::RunFilter& f) { f.station = "S1"; }), [&](const LogRun& run) {
        EXPECT_EQ(run.steps.size(), 1u);
        EXPECT_EQ(run.controls.size(), 2u);
        got.push_back(run.id);
    });
    EXPECT_EQ(got, want);
}

// The simulated monitor's runs (no unit on its bus) count in no figure
// unless asked for, and the figures say how many were left out.
TEST_P(StoreTest, SimulatedRunsAreLeftOutOfTheFiguresUnlessAsked) {
    auto store = log.open();
    auto on = [](LogRun run, const char* bus) {
        run.bus = bus;
        run.controls[0].value = 77;
        return run;
    };
    const LogRun runs[] = {
        sample_run("R1", Outcome::Pass, kDay1 + kHour, "S1"),
        sample_run("R2", Outcome::Fail, kDay1 + 2 * kHour, "S1"),
        on(sample_run("R2", Outcome::Pass, kDay1 + kHour / 2, "S1"), "simulator"),
        on(sample_run("SIM", Outcome::Pass, kDay1 + 3 * kHour, "S1"), "i2c-simulator"),
        on(sample_run("SIM2", Outcome::Fail, kDay2, "S9"), "simulator"),
    };
    for (const LogRun& run : runs) write_as_it_happens(*store, run);

    auto real = store->stats({});
    EXPECT_EQ(real.runs, 2);
    EXPECT_EQ(real.simulated_left_out, 3);
    EXPECT_EQ(real.units, 2);
    EXPECT_EQ(real.first_units, 2);
    EXPECT_EQ(real.first_pass, 1);  // R2's simulated pass is not its first run
    ASSERT_EQ(real.units_per_day.size(), 1u);
    ASSERT_EQ(real.yield.size(), 1u);
    EXPECT_EQ(real.failing_steps.size(), 1u);
    for (const auto& final : store->control_finals({})) EXPECT_NE(final.value, 77);

    runlog::RunFilter all;
    all.include_simulated = true;
    auto every = store->stats(all);
    EXPECT_EQ(every.runs, 5);
    EXPECT_EQ(every.simulated_left_out, 0);
    EXPECT_EQ(every.units, 4);
    EXPECT_EQ(every.first_units, 4);
    EXPECT_EQ(every.first_pass, 3);  // R1, R2's earlier simulated pass, SIM
    EXPECT_EQ(every.units_per_day.size(), 2u);
    int seventy_sevens = 0;
    for (const auto& final : store->control_finals(all))
        if (final.value == 77) seventy_sevens += final.runs;
    EXPECT_EQ(seventy_sevens, 3);
    // The lists show every run.
    EXPECT_EQ(store->list({}).size(), 5u);
}

// An interrupted run (its bench gone in the middle of the unit) is counted
// apart from passes, failures and bench faults, and is no unit's first run.
TEST_P(StoreTest, InterruptedRunsAreCountedApart) {
    auto store = log.open();
    LogRun cut = sample_run("I1", Outcome::Pass, kDay1, "S1", 2);
    cut.outcome = Outcome::Interrupted;
    cut.exit_status.reset();
    cut.ended_ms.reset();
    cut.reason = "cut short: the bench's process (pid 4242) ended before the run did";
    const LogRun runs[] = {
        cut, sample_run("I1", Outcome::Fail, kDay1 + kHour, "S1"),
        sample_run("I2", Outcome::Pass, kDay1 + 2 * kHour, "S1"),
        sample_run("I3", Outcome::BenchFault, kDay1 + 3 * kHour, "S1", 1, "wait")};
    ASSERT_EQ(store->import_runs({std::begin(runs), std::end(runs)}), 4);
    auto stats = store->stats({});
    EXPECT_EQ(stats.runs, 4);
    EXPECT_EQ(stats.outcomes.pass, 1);
    EXPECT_EQ(stats.outcomes.fail, 1);
    EXPECT_EQ(stats.outcomes.bench_fault, 1);
    EXPECT_EQ(stats.outcomes.interrupted, 1);
    EXPECT_EQ(stats.outcomes.unfinished, 0);
    EXPECT_EQ(stats.first_units, 2);  // I1 by its failure, I2
    EXPECT_EQ(stats.first_pass, 1);
    auto got = store->run(cut.id);
    ASSERT_TRUE(got);
    expect_same_run(*got, cut);
}

TEST_P(StoreTest, ADatabaseOfOtherTablesIsNoLog) {
    {
        auto store = log.open();
        auto& db = store->database();
        for (const char* table : {"steps", "controls", "eeprom_blocks", "measurements", "hooks",
                                  "sent_runs", "first_runs", "runs", "schema_version"})
            db.execute(std::string("DROP TABLE IF EXISTS ") + table, {});
        db.execute("CREATE TABLE invoices (number INTEGER)", {});
    }
    for (bool write : {true, false}) {
        try {
            log.open(write);
            ADD_FAILURE() << "a foreign database was taken for a log";
        } catch (const runlog::Error& error) {
            EXPECT_NE(std::string(error.what()).find("not a log of iicadj"), std::string::npos)
                << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, StoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backend_name(info.param); });

}  // namespace
