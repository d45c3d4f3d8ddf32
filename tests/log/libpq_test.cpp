// PostgreSQL's client library, loaded only when a server is named: what the
// log says when it is missing (through a loader of the test's, never by
// taking the system's away), and which commands load it at all.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "log/libpq.h"
#include "log_kit.h"

namespace {

// A loader that has no libpq, or one without the function `missing`.
class Loader : public runlog::SharedLibraries {
public:
    explicit Loader(const char* missing) : missing_(missing) {}
    void* open(const char*) const override {
        return missing_ ? runlog::system_libraries().open(runlog::kLibpqName) : nullptr;
    }
    void* symbol(void* library, const char* name) const override {
        if (std::strcmp(name, missing_) == 0) return nullptr;
        return runlog::system_libraries().symbol(library, name);
    }
    std::string why() const override {
        return "libpq.so.5: cannot open shared object file: No such file or directory";
    }

private:
    const char* missing_;
};

TEST(Libpq, AMissingLibraryOrFunctionIsSaidWithThePackageThatBringsIt) {
    struct Case {
        const char* missing;  // nullptr: the library itself
        const char* said;
    };
    for (const Case& c : {
             Case{nullptr,
                  "the line's log server needs PostgreSQL's client library libpq.so.5 (Debian's "
                  "package libpq5), which cannot be loaded: libpq.so.5: cannot open shared "
                  "object file: No such file or directory"},
             Case{"PQenterPipelineMode",
                  "the line's log server needs libpq.so.5 of PostgreSQL 14 or later (Debian's "
                  "package libpq5): the one here lacks PQenterPipelineMode"},
         }) {
        Loader loader(c.missing);
        try {
            runlog::load_libpq(loader);
            ADD_FAILURE() << "loaded without " << (c.missing ? c.missing : "the library");
        } catch (const runlog::Error& error) {
            EXPECT_EQ(error.kind(), runlog::ErrorKind::NoClientLibrary);
            EXPECT_EQ(std::string(error.what()), c.said);
        }
    }
    // The system's has every function the log calls.
    runlog::Libpq pq = runlog::load_libpq(runlog::system_libraries());
    EXPECT_NE(pq.PQpipelineSync, nullptr);
}

// Which libraries a command loaded, as the dynamic loader tells them.
bool loads_libpq(const std::string& command) {
    test::Ran ran = test::run_shell("LD_DEBUG=files " + command + " 2>&1");
    return ran.out.find("file=libpq.so.5") != std::string::npos;
}

TEST(Libpq, OnlyACommandThatNamesAServerLoadsIt) {
    test::WorkDir dir;
    for (const char* name : {"CM1795.SFD", "MNT.WRK"}) {
        std::ifstream in(std::string(IICADJ_DEMO_DIR) + "/" + name, std::ios::binary);
        std::ofstream(name, std::ios::binary) << in.rdbuf();
    }
    std::ofstream("R.txt") << "wait\n";
    const std::string iicadj = IICADJ_BINARY;
    // A server nobody listens at: named, so loaded, and never reached.
    const std::string nowhere = " --log-server 'host=" + dir.path().string() + "/nobody'";
    const std::string run = iicadj + " run R.txt --serial 7A1K40322 --log bench.db";
    EXPECT_FALSE(loads_libpq(run));
    EXPECT_FALSE(loads_libpq(iicadj + " log stats --log bench.db"));
    EXPECT_FALSE(loads_libpq(iicadj + " report --line --log bench.db -o page.html"));
    EXPECT_TRUE(loads_libpq(run + nowhere));
    EXPECT_TRUE(loads_libpq("IICADJ_LOG_SERVER='host=" + dir.path().string() + "/nobody' " + run));
    EXPECT_TRUE(loads_libpq(iicadj + " log sync --log bench.db" + nowhere));
    EXPECT_TRUE(loads_libpq(iicadj + " log stats" + nowhere));
}

}  // namespace
