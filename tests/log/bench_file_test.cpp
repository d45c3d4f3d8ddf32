// The bench's SQLite file: WAL mode, refused on a network file system,
// damaged and foreign files refused as they are, a bench killed in the
// middle of a unit, a disk with no room.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/log_report/log_command.h"
#include "log/bench_log.h"
#include "log/schema.h"
#include "log/sqlite_db.h"
#include "log_kit.h"

namespace {

using test::contents;
using test::error_of;

namespace fs = std::filesystem;
using runrecord::Outcome;

// Checks what ends up on disk when the run log is opened, refused, or cut off in the middle of
// writing. The file system probe is replaced by one with a fixed answer, so a refusal can be
// tested without a network mount. The tests that touch files first make their own work folder and
// then use relative names inside it. The last two fork a child that writes through the bench log
// and dies or exits; the parent waits for it, then reopens the same file to judge what was kept.
class FixedFileSystem : public runlog::FileSystemProbe {
public:
    explicit FixedFileSystem(std::int64_t type) : type_(type) {}
    std::optional<std::int64_t> type_of(const std::string&) const override { return type_; }

private:
    std::int64_t type_;
};

TEST(BenchFile, NetworkFileSystemsAreNamedLocalOnesAreNot) {
    struct Case {
        std::int64_t type;
        const char* name;
    } cases[] = {
        {0x6969, "NFS"},       {0xFF534D42, "CIFS"},  {0xFE534D42, "SMB2"},
        {0x65735546, "FUSE"},  {0xEF53, nullptr},     {0x01021994, nullptr},  // ext4, tmpfs
        {0x58465342, nullptr}, {0x9123683E, nullptr},                         // xfs, btrfs
    };
    for (const Case& c : cases) {
        const char* name = runlog::network_file_system(c.type);
        // A local type gives a null name, and both sides turn null into an empty string before
        // comparing: 0xEF53 compares "" with "", 0x6969 compares "NFS" with "NFS".
        EXPECT_EQ(name ? std::string(name) : "", c.name ? std::string(c.name) : "") << c.type;
    }
}

TEST(BenchFile, ALogOnANetworkFileSystemIsRefusedWithTheReason) {
    test::WorkDir dir;
    FixedFileSystem nfs(0x6969);
    std::string error = error_of(
        [&] { runlog::SqliteDatabase db("log.db", runlog::SqliteDatabase::Mode::Write, nfs); });
    EXPECT_NE(error.find("network file system (NFS)"), std::string::npos) << error;
    EXPECT_NE(error.find("local disk"), std::string::npos) << error;
    // The refusal has to come before SQLite creates the file, or an empty log would be left on the
    // share.
    EXPECT_FALSE(fs::exists("log.db"));
    // The real probe finds the test's folder local, and the file is in WAL
    // mode.
    runlog::SqliteDatabase db("log.db", runlog::SqliteDatabase::Mode::Write);
    EXPECT_EQ(db.query("PRAGMA journal_mode", {})[0][0], "wal");
}

TEST(BenchFile, DamagedForeignAndMissingFilesAreRefusedAsTheyAre) {
    test::WorkDir dir;
    {
        auto log = runlog::open_bench_log("good.db", true);
        for (int i = 0; i < 50; ++i)
            log->import_run(
                test::sample_run("CM-" + std::to_string(i), Outcome::Pass, 1798243200000));
        // In WAL mode committed rows can still sit in the separate -wal file. The checkpoint moves
        // them into good.db, so the bytes copied below are the whole log.
        log->database().execute("PRAGMA wal_checkpoint(TRUNCATE)", {});
    }
    std::string good = contents("good.db");
    // The damage reaches up to byte 12287, so the file must be longer than that for the indexing
    // to stay in range.
    ASSERT_GT(good.size(), 4096u * 4);
    std::string damaged = good;
    // Bytes 4196 to 12287 are overwritten. The start of the file, with SQLite's header, stays
    // whole, so the file still looks like a database and the damage lies further in.
    for (std::size_t i = 4096 + 100; i < 4096 * 3; ++i) damaged[i] = '\x5A';
    std::string foreign;
    {
        // A sound SQLite database with somebody else's table: only its content can show that it is
        // not a log.
        runlog::SqliteDatabase db("foreign.db", runlog::SqliteDatabase::Mode::Write);
        db.execute("CREATE TABLE invoices (number INTEGER)", {});
        db.execute("INSERT INTO invoices VALUES (1)", {});
    }
    dir.write("damaged.db", damaged);
    dir.write("text.db", "serial,outcome\nCM-1,pass\n");
    // 1000 bytes keep SQLite's 100-byte header but cut off the rest.
    dir.write("truncated.db", good.substr(0, 1000));
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"damaged.db", "damaged"},
        {"text.db", "not a log of iicadj"},
        {"truncated.db", "damaged"},
        {"foreign.db", "not a log of iicadj"},
    };
    for (const Case& c : cases) {
        std::string before = contents(c.file);
        for (bool write : {false, true}) {
            // Opening, stats and a lookup share one lambda because damage may only show once the
            // pages holding the rows are read; whichever call throws first supplies the message.
            std::string error = error_of([&] {
                auto log = runlog::open_bench_log(c.file, write);
                log->stats({});
                log->runs_of("CM-7");
            });
            EXPECT_NE(error.find(c.says), std::string::npos)
                << c.file << (write ? " for writing: " : " for reading: ") << error;
            EXPECT_EQ(contents(c.file), before) << c.file << " was changed";
        }
    }
    EXPECT_NE(error_of([] { runlog::open_bench_log("none.db", false); }).find("no log at none.db"),
              std::string::npos);
    EXPECT_FALSE(fs::exists("none.db"));
}

// A unit that passed, logged as a bench logs it.
void one_unit(const std::string& path, const std::string& serial) {
    runlog::BenchLog log(path, "");
    runrecord::Run run = test::sample_run(serial, Outcome::Pass, runrecord::utc_now_ms());
    log.start(run);
    log.finish(run);
}

// Writes steps of one unit, saying each on `pipe`, until killed.
[[noreturn]] void endless_unit(const std::string& path, int pipe) {
    runlog::BenchLog log(path, "");
    runrecord::Run run =
        test::sample_run("CM-KILL", Outcome::Pass, runrecord::utc_now_ms(), "S1", 0);
    log.start(run);
    for (int seq = 1;; ++seq) {
        runrecord::Step step;
        step.seq = seq;
        step.step = "step";
        step.sent = runrecord::Bytes(40, 0x6E);
        log.step(run, step);
        char one = 1;
        if (::write(pipe, &one, 1) != 1) ::_exit(1);
    }
}

// Killed in the middle of a unit, a bench leaves the run unfinished, never
// passed; once a later run starts, the run of the process that is gone is
// interrupted for good (and goes to the server as such), while a run that
// a process still there is writing is left alone.
TEST(BenchFile, ABenchKilledInTheMiddleOfAUnitLeavesItInterruptedForAnyLaterRun) {
    test::WorkDir dir;
    one_unit("log.db", "CM-DONE");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        endless_unit("log.db", fds[1]);
    }
    ::close(fds[1]);
    char byte;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    ::kill(child, SIGKILL);  // somewhere in the middle of a step
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    runlog::SqliteDatabase db("log.db", runlog::SqliteDatabase::Mode::Write);
    EXPECT_EQ(db.integrity(), "ok");
    runlog::Store store(
        std::make_unique<runlog::SqliteDatabase>("log.db", runlog::SqliteDatabase::Mode::Read));
    auto killed = store.runs_of("CM-KILL");
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0].outcome, Outcome::Unfinished);
    EXPECT_GE(killed[0].steps.size(), 200u);
    EXPECT_EQ(store.runs_of("CM-DONE").at(0).outcome, Outcome::Pass);
    // The bench's outbox holds the finished run only, for now.
    EXPECT_EQ(runlog::open_bench_log("log.db", true)->unsent("", 10).size(), 1u);

    // A unit under way in this process, and then a later run.
    runlog::BenchLog here("log.db", "");
    runrecord::Run mine = test::sample_run("CM-MINE", Outcome::Pass, runrecord::utc_now_ms());
    here.start(mine);
    runlog::BenchLog later("log.db", "");
    runrecord::Run next = test::sample_run("CM-NEXT", Outcome::Pass, runrecord::utc_now_ms());
    later.start(next);
    killed = store.runs_of("CM-KILL");
    EXPECT_EQ(killed[0].outcome, Outcome::Interrupted);
    EXPECT_FALSE(killed[0].exit_status);
    EXPECT_NE(killed[0].reason.find("(pid " + std::to_string(child) + ") ended before the run did"),
              std::string::npos)
        << killed[0].reason;
    EXPECT_GE(killed[0].steps.size(), 200u);  // its steps as they were
    EXPECT_EQ(store.runs_of("CM-MINE").at(0).outcome, Outcome::Unfinished);
    here.finish(mine);
    later.finish(next);
    EXPECT_EQ(store.runs_of("CM-MINE").at(0).outcome, Outcome::Pass);
    EXPECT_EQ(runlog::open_bench_log("log.db", true)->unsent("", 10).size(), 4u);
}

// How the log tells a process that is gone: the real /proc, marks made up
// from this process's own.
TEST(BenchFile, AProcessIsGoneByItsBootItsPidAndItsStart) {
    const runlog::Processes& processes = runlog::real_processes();
    runlog::ProcessMark self = processes.self();
    ASSERT_FALSE(self.boot.empty());
    ASSERT_GT(self.started, 0);
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    auto changed = [&](auto change) {
        runlog::ProcessMark mark = self;
        change(mark);
        return mark;
    };
    struct Case {
        const char* what;
        runlog::ProcessMark mark;
        bool alive;
    } cases[] = {
        {"this process", self, true},
        {"another boot", changed([](auto& m) { m.boot = "0f8fad5b-d9cb-469f-a165-70867728950e"; }),
         false},
        {"its pid, another start (used again)", changed([](auto& m) { m.started += 1; }), false},
        {"a process that has ended", changed([&](auto& m) { m.pid = child; }), false},
        {"another pid namespace (cannot be told)", changed([](auto& m) {
             m.pid = 1;
             m.pid_namespace = "pid:[1]";
         }),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(processes.alive(c.mark), c.alive) << c.what;
}

// Eight benches started together on a log that is not there yet (and on one
// of the first version, brought up as they start): every start finds one
// log, none is refused.
TEST(BenchFile, EightBenchesStartingTogetherAllFindOneLog) {
    test::WorkDir dir;
    {
        runlog::SqliteDatabase first("first.db", runlog::SqliteDatabase::Mode::Write);
        runlog::migrate(first, {runlog::migrations().front()});
    }
    std::vector<std::string> files;
    for (int round = 0; round < 12; ++round) files.push_back("new" + std::to_string(round) + ".db");
    files.push_back("first.db");
    int refused = 0;
    for (const std::string& file : files) {
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int bench = 0; bench < 8; ++bench) {
            pid_t child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                char byte;
                (void)!::read(gate[0], &byte, 1);  // all at once, as the gate opens
                try {
                    one_unit(file, "CM-" + std::to_string(bench));
                } catch (const runlog::Error& error) {
                    std::fprintf(stderr, "%s: %s\n", file.c_str(), error.what());
                    ::_exit(runlog::kLogFaultStatus);
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++refused;
        }
        auto log = runlog::open_bench_log(file, false);
        EXPECT_EQ(log->list({}).size(), 8u) << file;
    }
    EXPECT_EQ(refused, 0);
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos)
            << entry.path() << " was left";
}

// `iicadj log` in a child (as the user `nobody` when `other_user` and the
// test runs as root): its status, standard output and error.
test::Ran log_command(const std::vector<std::string>& words, bool other_user = false) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (other_user && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        std::FILE* to = ::fdopen(out[1], "w");
        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        int status = app::log_main(static_cast<int>(argv.size()), argv.data(), to, to);
        std::fflush(to);
        ::_exit(status);
    }
    ::close(out[1]);
    test::Ran ran;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        ran.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// Another user reads a bench's log while the bench is not running: the
// folder is not theirs to write (SQLite cannot make its -shm file there),
// so the log is read as it is, and they are told so.
TEST(BenchFile, ALogYouMayNotWriteIsReadAsItIsAndSaidSo) {
    test::WorkDir dir;
    fs::create_directory("bench");
    one_unit("bench/log.db", "CM-READ");
    ASSERT_FALSE(fs::exists("bench/log.db-shm"));
    const std::string file = (dir.path() / "bench" / "log.db").string();
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::others_read);
    fs::permissions(dir.path() / "bench", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* verb : {"list", "stats"}) {
        test::Ran ran = log_command({"log", verb, "--log", file}, true);
        EXPECT_EQ(ran.status, 0) << verb << ": " << ran.out;
        EXPECT_NE(ran.out.find("you may not write its folder, so it is read as it is"),
                  std::string::npos)
            << ran.out;
    }
    EXPECT_NE(log_command({"log", "list", "--log", file}, true).out.find("CM-READ"),
              std::string::npos);
    fs::permissions(dir.path() / "bench", fs::perms::owner_all);
    EXPECT_FALSE(fs::exists("bench/log.db-shm"));
}

// A log edited by hand: values that are not what the tables say are said
// with their run and field, read as none, and every reader reads the rest.
TEST(BenchFile, ALogEditedByHandIsReadWithItsBadValuesSaid) {
    test::WorkDir dir;
    runrecord::Run good = test::sample_run("CM-GOOD", Outcome::Pass, 1798243200000);
    runrecord::Run bad = test::sample_run("CM-BAD", Outcome::Fail, 1798243300000);
    {
        auto log = runlog::open_bench_log("log.db", true);
        log->import_run(good);
        log->import_run(bad);
        auto& db = log->database();
        db.execute("UPDATE runs SET exit_status = 'abc' WHERE id = ?", {bad.id});
        db.execute(
            "UPDATE steps SET milliseconds = 'x' WHERE run = (SELECT key FROM runs WHERE id = ?) "
            "AND seq = 1",
            {bad.id});
        db.execute(
            "UPDATE steps SET retries = 99999999999 WHERE run = (SELECT key FROM runs WHERE id = "
            "?) AND seq = 2",
            {bad.id});
        db.execute(
            "UPDATE controls SET value = 'high' WHERE run = (SELECT key FROM runs WHERE id = ?) "
            "AND seq = 1",
            {bad.id});
        db.execute("UPDATE runs SET started_at = 'yesterday' WHERE id = ?", {good.id});
        db.execute("INSERT INTO schema_version (version, applied_at) VALUES ('abc', 'x')", {});
    }
    struct Case {
        std::vector<std::string> words;
        const char* shows;  // in the output
    } cases[] = {
        {{"log", "list", "--log", "log.db"}, "CM-BAD"},
        {{"log", "show", "CM-BAD", "--log", "log.db"}, "3. write edid"},
        {{"log", "export", "--csv", "--log", "log.db"}, "CM-GOOD"},
        {{"log", "export", "--json", "--log", "log.db"}, "\"serial\":\"CM-BAD\""},
        {{"log", "stats", "--log", "log.db"}, "runs 2, units 2"},
    };
    for (const Case& c : cases) {
        test::Ran ran = log_command(c.words);
        EXPECT_EQ(ran.status, 0) << c.words[1] << ": " << ran.out;
        EXPECT_NE(ran.out.find(c.shows), std::string::npos) << c.words[1] << ": " << ran.out;
        EXPECT_NE(ran.out.find("not what its tables say"), std::string::npos)
            << c.words[1] << ": " << ran.out;
    }
    test::Ran ran = log_command({"log", "show", "CM-BAD", "--log", "log.db"});
    for (const std::string& said :
         {"run " + bad.id + ": exit_status holds 'abc', not a whole number",
          "run " + bad.id + ": steps.milliseconds holds 'x', not a number",
          "run " + bad.id + ": steps.retries holds '99999999999', not a whole number",
          "run " + bad.id + ": controls.value holds 'high', not a whole number"})
        EXPECT_NE(ran.out.find(said), std::string::npos) << said << "\n" << ran.out;
    ran = log_command({"log", "list", "--log", "log.db"});
    EXPECT_NE(ran.out.find("run " + good.id + ": started_at holds 'yesterday', not a time"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("schema_version holds a version that is no number: 'abc'"),
              std::string::npos)
        << ran.out;
}

// A disk with no room: the file may grow no further (RLIMIT_FSIZE, which
// the log meets as it meets a full disk: a write that fails).
TEST(BenchFile, ADiskWithNoRoomRefusesTheRunAndReportsNoPass) {
    test::WorkDir dir;
    one_unit("log.db", "CM-0");
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 0: a run refused at its start; 1: refused at its end; 9: passed.
        int outcome = 9;
        try {
            runlog::BenchLog log("log.db", "");
            struct rlimit limit = {0, 0};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < 100 && outcome == 9; ++i) {
                runrecord::Run run = test::sample_run("CM-" + std::to_string(i + 1), Outcome::Pass,
                                                      runrecord::utc_now_ms());
                try {
                    log.start(run);
                } catch (const runlog::Error& error) {
                    outcome =
                        std::string(error.what()).find("cannot be written") != std::string::npos
                            ? 0
                            : 7;
                    break;
                }
                try {
                    log.finish(run);
                } catch (const runlog::Error&) {
                    outcome = 1;
                }
            }
        } catch (...) {
            outcome = 8;
        }
        ::_exit(outcome);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status);
    auto store = runlog::open_bench_log("log.db", false);
    for (const runrecord::Run& run : store->list({}))
        EXPECT_TRUE(run.serial == "CM-0" || run.outcome == Outcome::Unfinished)
            << run.serial << " recorded as finished on a full disk";
    EXPECT_EQ(runlog::SqliteDatabase("log.db", runlog::SqliteDatabase::Mode::Write).integrity(),
              "ok");
}

}  // namespace
