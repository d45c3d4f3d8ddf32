// `iicadj run` as a process: stopped in the middle of a unit by a signal
// (SIGTERM from outside), by a standard output that cannot be written (a
// pipe closed early, a full device) and by the file-size limit, the unit
// recorded as interrupted after what the bus carried and the process ended
// as documented, by the signal or with status 4; and a line's server that
// refuses the bench's login, said at once. The same on the virtual clock,
// step by step, is in tests/app/line_command_test.cpp; the station's, in a
// terminal, in station_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_kit.h"
#include "support/json_kit.h"

namespace {

using namespace e2e;

// A work folder of the sample model and its recipe.
struct WorkFolder {
    WorkFolder() {
        run("mkdir -p " + quote(dir) + " && cp " + quote(demo) + "/CM1795.SFD " + quote(demo) +
            "/MNT.WRK " + quote(demo) + "/CM1795-recipe.txt " + quote(dir));
    }
    ~WorkFolder() { run("rm -rf " + quote(dir)); }
    // `script` run by sh in the folder: what it writes on standard output.
    std::string sh(const std::string& script, int* status = nullptr) const {
        return run("cd " + quote(dir) + " && " + script, status);
    }
    // The runs of the folder's log, as `log export --json` gives them.
    std::vector<test::Json> logged() const {
        return test::json_lines(sh(kBinary + " log export --json --log units.db"));
    }
    const std::string demo = IICADJ_DEMO_DIR;
    const std::string dir = "/tmp/iicadj-line-" + std::to_string(::getpid());
};

const std::string kRun = kBinary + " run CM1795-recipe.txt --serial 7A1K40322 --log units.db";

// SIGTERM while the unit waits for the monitor: the wait is cut short, the
// unit's lines and its record say interrupted, and the process ends by the
// signal (143).
TEST(LineSignals, SigtermDuringARunIsRecordedThenEndsTheRun) {
    WorkFolder work;
    const std::string status =
        work.sh(kRun +
                " --sim late=40 >units.jsonl 2>err.txt & unit=$!; sleep 0.5; kill -TERM $unit; "
                "wait $unit; echo $?");
    EXPECT_EQ(status, "143\n") << read_file(work.dir + "/err.txt");
    const std::vector<test::Json> lines = test::json_lines(read_file(work.dir + "/units.jsonl"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["outcome"], "interrupted") << lines.back().dump();
    EXPECT_EQ(lines.back()["exit_status"], 143);
    EXPECT_NE(read_file(work.dir + "/err.txt").find("interrupted (SIGTERM) after step 1"),
              std::string::npos)
        << read_file(work.dir + "/err.txt");
    const std::vector<test::Json> logged = work.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["outcome"], "interrupted");
    EXPECT_EQ(logged[0], lines.back());
}

// A standard output that cannot be written is a bench fault of the run's
// record, status 4, never a death by SIGPIPE or SIGXFSZ: a pipe whose reader
// stops early, a full device, and the file-size limit (which the log cannot
// be written under either).
TEST(LineSignals, AnOutputOrLogThatCannotBeWrittenIsStatus4) {
    const struct {
        const char* name;
        std::string script;  // its last line: the run's status
        const char* said;
    } cases[] = {
        {"head -c 10",
         "{ " + kRun +
             " 2>err.txt; echo $? >status; } | head -c 10 >/dev/null; "
             "cat status",
         "standard output cannot be written: Broken pipe"},
        {"/dev/full", kRun + " >/dev/full 2>err.txt; echo $?",
         "standard output cannot be written: No space left on device"},
        {"ulimit -f", "(ulimit -f 1; " + kRun + " >/dev/null 2>err.txt; echo $?)", "the log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        EXPECT_EQ(work.sh(c.script), "4\n");
        const std::string err = read_file(work.dir + "/err.txt");
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

// A line's server that refuses the bench's login (the password wrong) is
// said on standard error at once, with the runs waiting in the bench's log
// (none here: a simulated monitor's run stays on the bench, unsent); the
// unit itself passes, recorded on the bench.
TEST(LineServer, ALoginTheServerRefusesIsSaidAtOnce) {
    const std::string conninfo = read_file(std::string(IICADJ_TEST_SERVER_DIR) + "/conninfo");
    if (conninfo.empty()) GTEST_SKIP() << "no test server: run the tests through ctest";
    WorkFolder work;
    int status = -1;
    work.sh("PGPASSWORD=Wrong-Hunter2 " + kRun + " --log-server " +
                quote(conninfo.substr(0, conninfo.find('\n'))) + " >units.jsonl 2>err.txt",
            &status);
    EXPECT_EQ(status, 0);
    const std::string err = read_file(work.dir + "/err.txt");
    EXPECT_NE(err.find("the server refused the password"), std::string::npos) << err;
    EXPECT_NE(err.find("the runs wait in the bench's log units.db (0 waiting)"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Hunter2"), std::string::npos) << err;
    EXPECT_EQ(work.logged().size(), 1u);
}

}  // namespace
