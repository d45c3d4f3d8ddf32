// iicadj balance: its command line, and a bench whose colorimeter cannot be
// had (a bench fault, status 3, before any screen): the simulated one not
// connected, and the real spotread with no instrument here.
#include "app/colour/balance_command.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/check/check.h"
#include "platform/clock.h"
#include "support/work_dir.h"

namespace {

app::Options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "iicadj");
    return app::parse_options(static_cast<int>(args.size()), args.data());
}

TEST(BalanceOptions, AreReadFromTheCommandLine) {
    auto o = parse({"balance", "2", "--target", "0.2831,0.2971,100", "--tolerance", "0.003",
                    "--colorimeter", "spotread:-y c -X 'my file.ccmx'", "--pattern-command",
                    "show-field --port 2", "--serial", "7A1K40322", "--sim", "weak-gun=blue"});
    ASSERT_EQ(o.action, app::Action::Balance) << o.error;
    EXPECT_EQ(o.colour, 2);
    EXPECT_DOUBLE_EQ(o.target_x, 0.2831);
    EXPECT_DOUBLE_EQ(o.target_y, 0.2971);
    EXPECT_EQ(o.target_luminance, 100.0);
    EXPECT_DOUBLE_EQ(o.tolerance, 0.003);
    EXPECT_EQ(o.colorimeter.kind, app::Options::Colorimeter::Kind::Spotread);
    EXPECT_EQ(o.colorimeter.options, (std::vector<std::string>{"-y", "c", "-X", "my file.ccmx"}));
    EXPECT_EQ(o.pattern_command, (std::vector<std::string>{"show-field", "--port", "2"}));
    EXPECT_EQ(o.serial, "7A1K40322");
    EXPECT_EQ(o.faults.weak_gun, 2);

    o = parse({"balance", "1", "--target", "0.3127,0.329", "--colorimeter", "sim"});
    ASSERT_EQ(o.action, app::Action::Balance) << o.error;
    EXPECT_FALSE(o.target_luminance);
    EXPECT_EQ(o.colorimeter.kind, app::Options::Colorimeter::Kind::Simulated);
    EXPECT_EQ(parse({"--check", "--colorimeter", "spotread"}).colorimeter.kind,
              app::Options::Colorimeter::Kind::Spotread);
}

TEST(BalanceOptions, RefuseWhatCannotBeBalanced) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {{"balance"}, "balance needs a colour setting, e.g. iicadj balance 1"},
             {{"balance", "0", "--target", "0.3,0.3"},
              "balance: '0' is not a colour setting (a number from 1)"},
             {{"balance", "1"}, "balance needs --target X,Y[,CD], e.g. --target 0.2831,0.2971"},
             {{"balance", "1", "--target", "0.3"},
              "--target is X,Y or X,Y,CD: a chromaticity (e.g. 0.2831,0.2971) and a luminance "
              "in cd/m2"},
             {{"balance", "1", "--target", "0.3,0.3,100,4"},
              "--target is X,Y or X,Y,CD: a chromaticity (e.g. 0.2831,0.2971) and a luminance "
              "in cd/m2"},
             {{"balance", "1", "--target", "0.7,0.4"},
              "--target: x and y are above 0, with x + y below 1"},
             {{"balance", "1", "--target", "0.3,0.3,0"},
              "--target: the luminance is above 0 and at most 1000 cd/m2"},
             {{"balance", "1", "--target", "0.3,0.3", "--tolerance", "0"},
              "--tolerance is a distance in x and y, above 0 and up to 0.05"},
             {{"balance", "1", "--target", "0.3,0.3", "--colorimeter", "i1d3"},
              "--colorimeter is spotread, spotread:OPTIONS or sim"},
             {{"balance", "1", "--target", "0.3,0.3", "--colorimeter", "spotread:-X 'a"},
              "--colorimeter: spotread's options: a single quote left open"},
             {{"balance", "1", "--target", "0.3,0.3", "--pattern-command", "  "},
              "--pattern-command names no command"},
             {{"balance", "1", "--target", "0.3,0.3", "--sim", "weak-gun=cyan"},
              "--sim: unknown or malformed fault 'weak-gun=cyan'"},
         }) {
        const app::Options o = parse(c.args);
        EXPECT_EQ(o.action, app::Action::Usage) << c.error;
        EXPECT_EQ(o.error, c.error);
    }
}

// A work folder of a standard DDC/CI model (no model file needed).
struct Folder {
    Folder() { dir.write("MNT.WRK", "SIM.DDC\n"); }
    test::WorkDir dir;
};

int balance(const std::vector<const char*>& args, std::string& err_text) {
    const app::Options o = parse(args);
    EXPECT_EQ(o.action, app::Action::Balance) << o.error;
    pc::RealClock clock;
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const int status = app::run_balance(o, clock, out, err);
    std::rewind(err);
    char buffer[1024];
    err_text.clear();
    while (std::fgets(buffer, sizeof buffer, err)) err_text += buffer;
    std::fclose(err);
    std::fclose(out);
    return status;
}

TEST(BalanceCommand, ABenchWithoutItsColorimeterIsABenchFault) {
    Folder f;
    std::string err;
    EXPECT_EQ(balance({"balance", "1", "--target", "0.2831,0.2971", "--sim", "no-meter"}, err), 3);
    EXPECT_EQ(err,
              "iicadj: the simulated colorimeter is not connected (the no-meter fault): "
              "connect it, or leave the fault out\n");
    EXPECT_EQ(balance({"balance", "2", "--target", "0.2831,0.2971"}, err), 2);
    EXPECT_EQ(err, "iicadj: the model has one colour setting: 1\n");
    // A white no mix of the guns makes: refused before the bus.
    EXPECT_EQ(balance({"balance", "1", "--target", "0.33,0.6", "--trace", "bus.txt"}, err), 2);
    EXPECT_TRUE(err.starts_with(
        "iicadj: --target: x 0.33 y 0.6 lies outside the triangle of the phosphors' colours"))
        << err;
    EXPECT_FALSE(std::filesystem::exists("bus.txt"));
}

// Whether this test may have a mount namespace of its own (root, or the
// capability), in which /dev is its own: spotread then finds the empty
// USB bus a bench without an instrument has, instead of reading every
// device node there (which it does without /dev/bus/usb, waiting for ever
// on a serial line).
bool own_namespace_possible() {
    const pid_t child = ::fork();
    if (child == 0) _exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool spotread_installed() { return std::system("command -v spotread > /dev/null 2>&1") == 0; }

// The real spotread, with no instrument on the bench: a clear message, a
// bench fault (status 3), before the screen.
TEST(BalanceCommand, TheRealSpotreadWithNoInstrumentIsABenchFault) {
    if (!spotread_installed()) GTEST_SKIP() << "spotread is not installed (scripts/deps.sh)";
    if (!own_namespace_possible()) GTEST_SKIP() << "no mount namespace of its own here";
    Folder f;
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/dev", "tmpfs", 0, "mode=755") != 0 ||
                ::mkdir("/dev/bus", 0755) != 0 || ::mkdir("/dev/bus/usb", 0755) != 0)
                _exit(77);
            const app::Options o =
                parse({"balance", "1", "--target", "0.2831,0.2971", "--colorimeter", "spotread"});
            pc::RealClock clock;
            std::exit(app::run_balance(o, clock, stdout, stderr));
        },
        testing::ExitedWithCode(3),
        "iicadj: spotread found no instrument: No instrument at port 1 \\(plug the "
        "colorimeter in, or name its port with spotread:-c N\\)");
}

TEST(BalanceCommand, TheBenchCheckListsTheColorimeterAndTakesAReading) {
    Folder f;
    std::FILE* out = std::tmpfile();
    auto o = parse({"--check", "--colorimeter", "sim"});
    pc::RealClock clock;
    app::run_check(o, clock, out, stderr);
    std::rewind(out);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    EXPECT_NE(text.find("8 colorimeter ok   the simulated colorimeter: one reading of white, x "),
              std::string::npos)
        << text;
}

TEST(BalanceCommand, ItsLinesSayEachReadingAndTheOutcome) {
    colour::Balance b;
    colour::BalanceReading r;
    r.reading.yxy = {70.03, 0.2838, 0.2979};
    r.dx = 0.0007;
    r.dy = 0.0008;
    r.luminance_checked = true;
    r.dY = 0.0004;
    r.within = true;
    r.values = {166, 188, 232};
    b.readings = {r};
    b.outcome = colour::Balance::Outcome::Balanced;
    b.drives = {166, 188, 232};
    b.took = std::chrono::milliseconds(1900);
    EXPECT_EQ(app::balance_lines(b, 1),
              (std::vector<std::string>{
                  "reading 1  white    x 0.2838  y 0.2979  Y 70.03 cd/m2  dxy 0.0011  dY +0.0 %  "
                  "R-DRIVE 166  G-DRIVE 188  B-DRIVE 232  within",
                  "balanced and stored in colour setting 1: R-DRIVE 166  G-DRIVE 188  B-DRIVE "
                  "232 (1 reading, 1.9 s)"}));
    EXPECT_EQ(app::balance_status(b), 0);
    b.outcome = colour::Balance::Outcome::Stopped;
    EXPECT_EQ(app::balance_status(b), 4);
    b.outcome = colour::Balance::Outcome::NotReached;
    EXPECT_EQ(app::balance_status(b), 1);
    b.outcome = colour::Balance::Outcome::InstrumentFault;
    EXPECT_EQ(app::balance_status(b), 3);
}

}  // namespace
