// The log's store, the same suite on the bench's SQLite file and on a
// line's PostgreSQL server: a run written as it happens reads back whole,
// the read side's lists and figures, a run imported once, the schema's
// migrations.
#include <gtest/gtest.h>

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
}

// Writes a run the way a bench does: the start, each part as it comes, the
// end.
void write_as_it_happens(runlog::Store& store, const LogRun& run) {
    LogRun start = run;
    start.steps.clear();
    start.eeprom.clear();
    start.controls.clear();
    store.begin_run(start);
    for (const auto& step : run.steps) store.add_step(run.id, step);
    for (const auto& block : run.eeprom) store.add_eeprom(run.id, block);
    for (const auto& control : run.controls) store.add_control(run.id, control);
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
    write_as_it_happens(*store, run);

    auto reader = log.open(false);
    auto got = reader->run(run.id);
    ASSERT_TRUE(got);
    expect_same_run(*got, run);
    ASSERT_EQ(reader->runs_of("CM-0001").size(), 1u);
    expect_same_run(reader->runs_of("CM-0001")[0], run);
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
        EXPECT_TRUE(store->unsent(10).empty());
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
    EXPECT_EQ(runlog::schema_version(db), 1);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM schema_version")[0][0], "1");

    auto later = runlog::migrations();
    later.push_back({2, {"CREATE TABLE notes (run_id TEXT NOT NULL, note TEXT NOT NULL)"}, {}});
    runlog::migrate(db, later);
    EXPECT_EQ(runlog::schema_version(db), 2);
    EXPECT_EQ(store->list({}).size(), 1u);
    db.execute("INSERT INTO notes (run_id, note) VALUES (?, ?)",
               {std::string("x"), std::string("y")});

    // This program knows version 1 only: a newer log is refused, as it is.
    EXPECT_THROW(log.open(true), runlog::Error);
    EXPECT_THROW(log.open(false), runlog::Error);
    EXPECT_EQ(runlog::schema_version(db), 2);
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM notes")[0][0], "1");
}

TEST_P(StoreTest, ADatabaseOfOtherTablesIsNoLog) {
    {
        auto store = log.open();
        auto& db = store->database();
        for (const char* table : {"steps", "controls", "eeprom_blocks", "sent_runs", "first_runs",
                                  "runs", "schema_version"})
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
