// The bench's SQLite file: WAL mode, refused on a network file system,
// damaged and foreign files refused as they are, a bench killed in the
// middle of a unit, a disk with no room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/bench_log.h"
#include "log/sqlite_db.h"
#include "log_kit.h"

namespace {

using test::contents;
using test::error_of;

namespace fs = std::filesystem;
using runrecord::Outcome;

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
        log->database().execute("PRAGMA wal_checkpoint(TRUNCATE)", {});
    }
    std::string good = contents("good.db");
    ASSERT_GT(good.size(), 4096u * 4);
    std::string damaged = good;
    for (std::size_t i = 4096 + 100; i < 4096 * 3; ++i) damaged[i] = '\x5A';
    std::string foreign;
    {
        runlog::SqliteDatabase db("foreign.db", runlog::SqliteDatabase::Mode::Write);
        db.execute("CREATE TABLE invoices (number INTEGER)", {});
        db.execute("INSERT INTO invoices VALUES (1)", {});
    }
    dir.write("damaged.db", damaged);
    dir.write("text.db", "serial,outcome\nCM-1,pass\n");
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

TEST(BenchFile, ABenchKilledInTheMiddleOfAUnitLeavesItUnfinished) {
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
    // The bench's outbox holds the finished run only.
    EXPECT_EQ(runlog::open_bench_log("log.db", true)->unsent(10).size(), 1u);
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
