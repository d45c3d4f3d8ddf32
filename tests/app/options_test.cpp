// The platform's command line and the backend it builds.
#include "app/cli/options.h"
#include "app/bench/link.h"
#include "app/bench/trace_files.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "app/log_report/log_command.h"
#include "app/log_report/report_command.h"
#include "link/ddcout.h"
#include "link/iic.h"
#include "link/lptport.h"
#include "platform/clock.h"
#include "support/harness.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"
#include "terminal/session.h"

namespace {

// Runs the parser as the program would: it expects argv's layout, so the program's name goes in
// front of the words under test. The vector is taken by value, so the insertion changes this copy
// and not the caller's list, which the refusal table prints from later.
app::Options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "iicadj");
    return app::parse_options(static_cast<int>(args.size()), args.data());
}

TEST(Options, AcceptTheCommandLinesOfThePlatform) {
    // An empty command line is a complete one: it means a run with no device and no faults. The
    // result is kept because its defaults are checked again further down, for the bus delay and
    // the key test.
    auto none = parse({});
    EXPECT_EQ(none.action, app::Action::Run);
    EXPECT_TRUE(none.lpt.empty());
    EXPECT_FALSE(none.faults.absent);

    EXPECT_EQ(parse({"--lpt", "/dev/parport0"}).lpt, "/dev/parport0");
    EXPECT_EQ(parse({"--lpt=/dev/parport1"}).lpt, "/dev/parport1");

    // The same bus can be named by its path, by its number or after an equals sign. Digits alone
    // get the /dev/i2c- prefix, so 12 becomes /dev/i2c-12, while i2c-3 has letters in it and stays
    // a relative path.
    EXPECT_EQ(parse({"--i2c", "/dev/i2c-3"}).i2c, "/dev/i2c-3");
    // A bus number alone, as other I2C tools take it.
    EXPECT_EQ(parse({"--i2c", "3"}).i2c, "/dev/i2c-3");
    EXPECT_EQ(parse({"--i2c=12"}).i2c, "/dev/i2c-12");
    EXPECT_EQ(parse({"--i2c", "i2c-3"}).i2c, "i2c-3");  // a path, as given
    auto traced = parse({"--i2c=/dev/i2c-4", "--trace", "bus.txt"});
    EXPECT_EQ(traced.i2c, "/dev/i2c-4");
    EXPECT_EQ(traced.trace, "bus.txt");
    EXPECT_EQ(parse({"--list-buses"}).action, app::Action::ListBuses);
    // The faults for --i2c-sim come after an equals sign, and the option is complete without them.
    // A following word is not taken as its value: the refusal table has --i2c-sim followed by
    // --i2c, which is read as two options that clash.
    auto hidden = parse({"--i2c-sim=late=2"});
    EXPECT_TRUE(hidden.i2c_sim);
    EXPECT_EQ(hidden.faults.late, 2);
    // With no driver word in the list, AlgoBit is the driver acted.
    EXPECT_EQ(hidden.i2c_driver, bus::KernelDriver::AlgoBit);
    EXPECT_TRUE(parse({"--i2c-sim"}).i2c_sim);
    // The kernel driver the test adapter acts, among the faults.
    auto gmbus = parse({"--i2c-sim=late=2,gmbus,absent"});
    // The driver word stands between two faults here, so it must neither end the list nor be taken
    // for a fault: both late=2 and absent still have to arrive.
    EXPECT_EQ(gmbus.i2c_driver, bus::KernelDriver::Gmbus);
    EXPECT_EQ(gmbus.faults.late, 2);
    EXPECT_TRUE(gmbus.faults.absent);
    EXPECT_EQ(parse({"--i2c-sim=amdgpu"}).i2c_driver, bus::KernelDriver::Amdgpu);

    // Both spellings, with a space and with an equals sign, are mixed on one line. The equals
    // signs inside the fault list belong to the faults: late=40,stretch=200 is one value that is
    // split at its comma.
    auto all = parse({"--sim", "late=40,stretch=200", "--trace", "bus.txt", "--vcd=bus.vcd"});
    EXPECT_EQ(all.action, app::Action::Run);
    EXPECT_EQ(all.faults.late, 40);
    EXPECT_EQ(all.faults.stretch, 200);
    EXPECT_EQ(all.trace, "bus.txt");
    EXPECT_EQ(all.vcd, "bus.vcd");

    // The limits 10 and 1000 are themselves accepted; 9 and 1001, just outside, are refused in the
    // next test. An absent option gives 0, which no accepted value can be, so 0 can stand for no
    // delay asked for.
    EXPECT_EQ(parse({"--bus-delay", "25"}).bus_delay, 25u);
    EXPECT_EQ(parse({"--bus-delay=1000", "--lpt", "/dev/parport0"}).bus_delay, 1000u);
    EXPECT_EQ(parse({"--bus-delay", "10"}).bus_delay, 10u);
    EXPECT_EQ(none.bus_delay, 0u);  // the system's own pause

    // A check is an action of its own but still needs a backend, so the options for the port, the
    // faults and the delay must survive beside it.
    auto check = parse({"--sim", "absent", "--check", "--bus-delay", "20"});
    EXPECT_EQ(check.action, app::Action::Check);
    EXPECT_TRUE(check.faults.absent);
    EXPECT_EQ(check.bus_delay, 20u);
    EXPECT_EQ(parse({"--check", "--lpt", "/dev/parport0"}).lpt, "/dev/parport0");
    // A request for help wins over the other action on the line.
    EXPECT_EQ(parse({"--check", "--help"}).action, app::Action::Help);
    EXPECT_FALSE(none.key_test);
    // The key test is a flag on an ordinary run, not an action. Code that looks at the action
    // alone sees Run and has to read key_test as well.
    auto key_test = parse({"--sim", "absent", "--keytest"});
    EXPECT_EQ(key_test.action, app::Action::Run);
    EXPECT_TRUE(key_test.key_test);
    EXPECT_TRUE(key_test.faults.absent);

    // Help is honoured after other options too, so its place on the line does not matter.
    EXPECT_EQ(parse({"--trace", "t", "--help"}).action, app::Action::Help);
    EXPECT_EQ(parse({"--version"}).action, app::Action::Version);

    // log and report read their own words; their word comes first.
    EXPECT_EQ(parse({"log", "list", "--since", "2026-01-01"}).action, app::Action::Log);
    // Only the first word is judged here. The unknown option behind it is no error for this
    // parser, because the command's own reader goes through the rest of the line.
    EXPECT_EQ(parse({"log", "--bogus"}).action, app::Action::Log);
    EXPECT_EQ(parse({"report", "U1", "-o", "u.html"}).action, app::Action::Report);
    // Behind an option the same word has lost its special meaning and is refused like any stray
    // argument.
    EXPECT_EQ(parse({"--trace", "t", "log"}).error, "unknown argument 'log'");
}

TEST(Options, RefuseEverythingElseWithAReason) {
    // The reason is looked for inside the error, so a row may give only the part that tells its
    // case from the others.
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    };
    // Pairs that exclude each other appear in both orders because some messages name the options
    // as they were typed: --lpt before --i2c reads differently from --i2c before --lpt. The
    // message for --check and --keytest is expected in that order even though the row gives
    // --keytest first. The rows for --list-buses put the other option before it and after it,
    // since the refusal must not depend on which is read first.
    for (const Case& c : std::vector<Case>{
             {{"MNT.WRK"}, "unknown argument 'MNT.WRK'"},
             {{"--bogus"}, "unknown option '--bogus'"},
             {{"--lpt"}, "--lpt needs a device"},
             {{"--lpt="}, "--lpt needs a device"},
             {{"--lpt", "a", "--sim", "absent"}, "exclude each other"},
             {{"--sim", "absent", "--lpt", "a"}, "exclude each other"},
             {{"--lpt", "a", "--lpt", "b"}, "--lpt given twice"},
             {{"--sim"}, "--sim needs its faults"},
             {{"--sim", "absent,loud"}, "'loud'"},
             {{"--trace"}, "--trace needs a file"},
             {{"--trace", "a", "--trace", "b"}, "--trace given twice"},
             {{"--bus-delay"}, "--bus-delay needs a number of microseconds"},
             {{"--bus-delay="}, "--bus-delay needs a number of microseconds"},
             {{"--bus-delay", "9"}, "'9' is not a whole number of microseconds from 10 to 1000"},
             {{"--bus-delay", "1001"}, "'1001' is not a whole number"},
             {{"--bus-delay", "-20"}, "'-20' is not"},
             {{"--bus-delay", "20us"}, "'20us' is not"},
             {{"--bus-delay", "2e2"}, "'2e2' is not"},
             {{"--bus-delay", "20", "--bus-delay", "30"}, "--bus-delay given twice"},
             {{"--check", "--check"}, "--check given twice"},
             {{"--check", "--sim", "loud"}, "'loud'"},
             {{"--keytest", "--check"}, "--check and --keytest exclude each other"},
             {{"--i2c", "a", "--bus-delay", "20"}, "--bus-delay cannot be used with --i2c"},
             {{"--i2c"}, "--i2c needs a device"},
             {{"--i2c", "a", "--i2c", "b"}, "--i2c given twice"},
             {{"--i2c", "a", "--lpt", "b"}, "--i2c and --lpt exclude each other"},
             {{"--lpt", "b", "--i2c", "a"}, "--lpt and --i2c exclude each other"},
             {{"--i2c", "a", "--sim", "absent"}, "--i2c and --sim exclude each other"},
             {{"--sim", "absent", "--i2c", "a"}, "--sim and --i2c exclude each other"},
             {{"--i2c-sim", "--i2c", "a"}, "exclude each other"},
             {{"--i2c-sim=loud"}, "--i2c-sim: unknown or malformed fault 'loud'"},
             {{"--i2c", "a", "--vcd", "x"}, "--vcd cannot be used with --i2c"},
             {{"--vcd", "x", "--i2c-sim"}, "--vcd cannot be used with --i2c-sim"},
             {{"--list-buses", "--i2c", "a"}, "--list-buses takes no other option"},
             {{"--trace", "t", "--list-buses"}, "--list-buses takes no other option"},
             {{"--list-buses", "--keytest"}, "--list-buses takes no other option"},
             {{"--check", "--list-buses"}, "--list-buses takes no other option"},
             {{"--keytest=1"}, "--keytest takes no value"},
         }) {
        auto o = parse(c.args);
        EXPECT_EQ(o.action, app::Action::Usage) << c.reason;
        EXPECT_NE(o.error.find(c.reason), std::string::npos) << o.error;
    }
}

using test::captured;

// An environment variable set for one test and put back as it was.
class ScopedVariable {
public:
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // no longer be valid once the variable changes. The final 1 lets setenv replace a value that
    // is already there; with 0 the test would run on the caller's own environment.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value, 1);
    }
    // Unset and set to nothing are different states, and each is put back as it was: a variable
    // that was empty is set to empty again, one that did not exist is removed.
    ~ScopedVariable() {
        if (was_)
            ::setenv(name_, was_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly in the middle of another object's
    // lifetime.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals used in
    // this test do.
    const char* name_;
    // No value means that the variable did not exist before.
    std::optional<std::string> was_;
};

// A command of its own reader (log, report) run as main runs it, from its
// word on: the status and standard error.
std::pair<int, std::string> family_run(int (*command)(int, const char* const*, std::FILE*,
                                                      std::FILE*),
                                       std::vector<const char*> args) {
    // Both streams go to temporary files because the commands write to FILE handles. What lands on
    // standard output is thrown away; standard error is read back after the command has returned.
    // The words are passed on as given, without the program's name that parse adds.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = command(static_cast<int>(args.size()), args.data(), out, err);
    std::fclose(out);
    return {status, test::captured(err)};
}

// Text that is not UTF-8 (a name typed in Latin-1, a byte cut off) is
// refused where it enters, with its name, before anything is recorded:
// the command line's text options and the environment's text.
TEST(Options, TextThatIsNotUtf8IsRefusedWhereItEnters) {
    // The reported byte counts from 1 and is the first one of the bad sequence: in host=db dbname=
    // there are 15 bytes, so the 0xE9 behind them is byte 16. The rows cover a lone Latin-1 byte,
    // a byte UTF-8 never uses, an overlong form (C0 80) and a surrogate (ED A0 80), beside a
    // correct two-byte letter. The station literal is split in two because a digit directly after
    // \xFF would be read as part of the escape.
    const struct {
        std::vector<const char*> args;
        const char* error;  // "" parses
    } cases[] = {
        {{"run", "R.txt", "--operator", "Jos\xE9"},
         "--operator is not UTF-8 text (byte 4 is 0xE9)"},
        {{"run", "R.txt", "--operator", "Jos\xC3\xA9"}, ""},
        {{"station", "R.txt",
          "--station=S\xFF"
          "1"},
         "--station is not UTF-8 text (byte 2 is 0xFF)"},
        {{"run", "R.txt", "--serial", "7A1K\xC0\x80"},
         "--serial is not UTF-8 text (byte 5 is 0xC0)"},
        {{"run", "R.txt", "--log-server", "host=db dbname=\xE9t\xE9"},
         "--log-server is not UTF-8 text (byte 16 is 0xE9)"},
        {{"--log", "l.db", "--log-server", "host=\xED\xA0\x80"},
         "--log-server is not UTF-8 text (byte 6 is 0xED)"},
    };
    for (const auto& c : cases) {
        const app::Options o = parse(c.args);
        // An empty expectation asks only that the line is no usage error; which action it gives is
        // left open. The other rows compare the whole message, not a part of it, so the byte's
        // position is checked too.
        if (*c.error == '\0') {
            EXPECT_NE(o.action, app::Action::Usage) << o.error;
        } else {
            EXPECT_EQ(o.action, app::Action::Usage) << c.error;
            EXPECT_EQ(o.error, c.error);
        }
    }
    // The log's and the report's filters and servers by the same reader.
    const auto [listed, list_said] =
        family_run(app::log_main, {"log", "list", "--station", "S\xFF"});
    // Status 2 is the one for a bad command line. Searching backwards from position 0 can match
    // only at the start, so this checks that the message comes first and that the usage follows on
    // the next line.
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(list_said.rfind("iicadj: --station is not UTF-8 text (byte 2 is 0xFF)\nusage:", 0),
              0u)
        << list_said;
    EXPECT_EQ(family_run(app::report_main, {"report", "U1", "--log-server", "\xE9", "-o", "u.html"})
                  .first,
              2);

    // The environment's: where the command would read it.
    const ScopedVariable server("IICADJ_LOG_SERVER", "host=\xE9");
    const std::string said =
        "the environment variable IICADJ_LOG_SERVER is not UTF-8 text (byte 6 is 0xE9)";
    // The run has no server on its command line and so reads the variable. With --log-server
    // given, or for a get, the same bad value does no harm, because it is not consulted.
    EXPECT_EQ(parse({"run", "R.txt"}).error, said);
    EXPECT_EQ(parse({"station", "R.txt", "--log-server", "host=db"}).action, app::Action::Station);
    EXPECT_EQ(parse({"get", "10"}).action, app::Action::Read);
    // The whole of standard error is compared, which shows that an error in the environment is not
    // followed by the usage text, unlike the error in an option above.
    EXPECT_EQ(family_run(app::log_main, {"log", "sync", "--log", "none.db"}),
              std::make_pair(2, "iicadj: " + said + "\n"));
    EXPECT_EQ(family_run(app::report_main, {"report", "--line", "-o", "line.html"}),
              std::make_pair(2, "iicadj: " + said + "\n"));
    // The server variable is still bad here, yet the error names USER: with --log and no
    // --log-server it is the user's name that gets read.
    const ScopedVariable user("USER", "jos\xE9");
    EXPECT_EQ(parse({"--log", "l.db"}).error,
              "the environment variable USER is not UTF-8 text (byte 4 is 0xE9)");
    EXPECT_EQ(parse({}).action, app::Action::Run);  // no log: nobody is recorded
}

TEST(Options, AnswerHelpVersionAndBadLinesWithTheRightStatus) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The result -1 means that there was nothing to answer and that the program should go on; 0
    // and above is a status to exit with.
    EXPECT_EQ(app::answer(parse({}), out, err), -1);
    EXPECT_EQ(app::answer(parse({"--check"}), out, err), -1);  // run by main
    EXPECT_EQ(app::answer(parse({"--frob"}), out, err), 2);
    // The stream has gathered the text of all three calls, though only the last one is expected to
    // have written. Standard output must be empty, so that a bad line sends nothing into a pipe.
    std::string e = captured(err);
    EXPECT_NE(e.find("iicadj: unknown option '--frob'\n"), std::string::npos);
    EXPECT_NE(e.find("usage: iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
                     "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"),
              std::string::npos);
    EXPECT_NE(e.find("iicadj --list-buses | --help | --version"), std::string::npos);
    EXPECT_TRUE(captured(out).empty());

    out = std::tmpfile();
    err = std::tmpfile();
    EXPECT_EQ(app::answer(parse({"--help"}), out, err), 0);
    std::string help = captured(out);
    // The help must name each fault in the list, with the shape of its value, so a fault renamed
    // in the help text alone shows up here.
    for (const char* fault :
         {"absent", "late=N", "nack=K", "stretch=US", "scl-low", "sda-low", "no-adapter", "no-lpt",
          "ignore-writes", "mute-reads", "mid-read", "busy=MS", "alter=DD:OO"})
        EXPECT_NE(help.find(fault), std::string::npos) << fault;
    EXPECT_NE(help.find("lp group"), std::string::npos);
    EXPECT_NE(help.find("  --bus-delay US slow the bus"), std::string::npos);
    EXPECT_NE(help.find("  --check        check the bench"), std::string::npos);
    EXPECT_NE(help.find("iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]"),
              std::string::npos);
    for (const char* option : {"--i2c DEVICE", "--list-buses", "i2c group", "i2c-dev module"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.find("--i2c-sim"), std::string::npos);  // for tests only

    // Standard output gets a new file so that the version can be compared exactly. Standard error
    // is still the one from the help call, and its being empty at the end covers both answers.
    std::FILE* out2 = std::tmpfile();
    EXPECT_EQ(app::answer(parse({"--version"}), out2, err), 0);
    // The project's version, as the build gives it.
    EXPECT_EQ(captured(out2), "iicadj " IICADJ_PROJECT_VERSION "\n");
    EXPECT_EQ(captured(err), "");
}

// A trace file is refused where it would overwrite the work file, the model
// file the work file names or the other trace, or would be read as one of
// them; whatever the name it is given by.
TEST(Options, RefuseTraceFilesOverTheFilesStartUpReads) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;  // name, bytes
        const char* trace;
        const char* vcd;
        const char* error;  // "": accepted
    };
    // The work file's text decides which model file is protected: it names CM1795.DAT, and the
    // model file read with it is CM1795.SFD. A row whose work file names KX4.DAT may therefore
    // write over CM1795.SFD.
    const std::vector<std::pair<const char*, const char*>> sample = {
        {"MNT.WRK", "CM1795.DAT\n"}, {"CM1795.SFD", "model"}, {"old.txt", "old"}};
    // Two rules are at work. A file that exists is recognised by what it is, so a detour through a
    // folder, a hard link and a symbolic link all count as the work file or the model file. A name
    // that differs only in case is refused only while the exact name is missing, because start-up
    // would then read it: mnt.wrk is accepted beside MNT.WRK, but Mnt.Wrk is refused in a folder
    // with no work file. When both options are at fault, the trace is reported first.
    const Case cases[] = {
        {"the work file", sample, "MNT.WRK", "",
         "--trace MNT.WRK would overwrite the work file MNT.WRK"},
        {"the model file", sample, "", "CM1795.SFD",
         "--vcd CM1795.SFD would overwrite the model file CM1795.SFD"},
        {"both", sample, "MNT.WRK", "CM1795.SFD", "--trace MNT.WRK would overwrite the work file"},
        {"another path", sample, "./sub/../MNT.WRK", "", "would overwrite the work file MNT.WRK"},
        {"a hard link", sample, "hard", "", "--trace hard would overwrite the work file MNT.WRK"},
        {"a symbolic link", sample, "", "soft", "--vcd soft would overwrite the model file"},
        {"each other, new", sample, "g.txt", "./g.txt", "--trace and --vcd name the same file"},
        {"each other, old", sample, "old.txt", "sub/../old.txt",
         "--trace and --vcd name the same file"},
        {"another model", {{"MNT.WRK", "KX4.DAT"}, {"CM1795.SFD", "x"}}, "CM1795.SFD", "", ""},
        {"another case beside the exact name", sample, "mnt.wrk", "cm1795.sfd", ""},
        {"the lower-case work file",
         {{"mnt.wrk", "CM1795.DAT"}},
         "mnt.wrk",
         "",
         "--trace mnt.wrk would overwrite the work file mnt.wrk"},
        {"read as the missing work file",
         {{"mnt.wrk", "CM1795.DAT"}},
         "MNT.WRK",
         "",
         "--trace MNT.WRK would be read as the work file MNT.WRK"},
        {"read as the missing model file",
         {{"MNT.WRK", "CM1795.DAT"}},
         "",
         "cm1795.sfd",
         "--vcd cm1795.sfd would be read as the model file CM1795.SFD"},
        {"no work file", {}, "Mnt.Wrk", "", "--trace Mnt.Wrk would be read as the work file"},
        {"other files", sample, "bus.txt", "old.txt", ""},
        {"a device", sample, "/dev/full", "/dev/null", ""},
        {"a folder that is not there", sample, "/nonexistent-dir/x", "", ""},  // open says why
    };
    for (const Case& c : cases) {
        // Each row gets a folder of its own, so links and files from one row cannot decide the
        // next. The relative names below depend on it being the current folder, and sub has to
        // exist for the paths that go through it to resolve.
        test::WorkDir dir;
        std::filesystem::create_directory("sub");
        for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
        // A hard link needs an existing target and would throw without one, so rows with no
        // MNT.WRK skip it. The symbolic link needs no such guard: it can be made while its target
        // is missing.
        if (std::filesystem::exists("MNT.WRK"))
            std::filesystem::create_hard_link("MNT.WRK", "hard");
        std::filesystem::create_symlink("CM1795.SFD", "soft");
        std::vector<const char*> args;
        // An empty name leaves the option out altogether; passing it on would test an option with
        // an empty value instead.
        if (*c.trace) args.insert(args.end(), {"--trace", c.trace});
        if (*c.vcd) args.insert(args.end(), {"--vcd", c.vcd});
        app::Options o = parse(args);
        // The check is a second step after parsing, since it needs the file system. It reports by
        // turning the parsed options into a usage error, so the action is what tells the two
        // outcomes apart.
        app::check_trace_files(o);
        if (*c.error) {
            EXPECT_EQ(o.action, app::Action::Usage) << c.what;
            EXPECT_NE(o.error.find(c.error), std::string::npos) << c.what << ": " << o.error;
        } else {
            EXPECT_EQ(o.action, app::Action::Run) << c.what << ": " << o.error;
        }
    }
}

// A folder for one test, removed with everything in it at the end of the scope. The process id
// keeps test programs running at the same time apart; within one process the name is the same each
// time, so two of these must not be alive together.
struct TempDir {
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("iicadj-options-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// A file that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters, the tests ask for the file's existence instead.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Link, TheSimulatorWithItsTraceAndVcd) {
    TempDir dir;
    pc::RealClock clock;
    auto o = parse({"--trace", dir.file("bus.txt").c_str(), "--vcd", dir.file("bus.vcd").c_str()});
    // The unnamed stream is destroyed at the end of the statement, so the old text is on the disk
    // before the link is opened.
    std::ofstream(dir.file("bus.txt")) << "the last run\n";
    // The result holds either the link or a text that says why there is none, so the alternative
    // is checked before it is taken out.
    auto built = app::open_link(o, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    ASSERT_NE(link->simulator(), nullptr);
    EXPECT_EQ(link->real_port(), nullptr);
    // The files are untouched until start-up goes on.
    EXPECT_EQ(slurp(dir.file("bus.txt")), "the last run\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("bus.vcd")));
    // Opening the link and opening its files are two calls, and the second is the one that
    // replaces the old trace. An empty string means success.
    EXPECT_EQ(link->open_traces(o), "");
    {
        test::TestMachine t(link->port());
        EXPECT_EQ(set_vcp(0xE0, 0), 1);
        link->emergency_release();           // nothing to let go of on the simulator
        EXPECT_TRUE(link->close().empty());  // the writers are flushed at the end
        EXPECT_TRUE(link->close().empty());  // once
    }
    // The last byte of the message is the exclusive or of the seven before it: 6E, 50, 84, 03 and
    // E0 give 59, and the two zeros leave it unchanged. A change to any byte of the message
    // changes this one too.
    EXPECT_EQ(slurp(dir.file("bus.txt")),
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)\n");
    std::string vcd = slurp(dir.file("bus.vcd"));
    EXPECT_NE(vcd.find("$var wire 1 ! scl $end"), std::string::npos);
    EXPECT_NE(vcd.find("\n0!\n"), std::string::npos);
}

// Ended by a signal, as a run in the terminal is (Ctrl+C), the run leaves its
// traces: every transfer that ended is in the trace, and the VCD holds the
// bus up to the signal, the transfer under way included.
TEST(Link, ASignalEndingTheRunLeavesTheTracesWritten) {
    TempDir dir;
    std::string trace = dir.file("bus.txt"), vcd = dir.file("bus.vcd");
    // The run has to die from a real signal, so it happens in a child process. The child leaves by
    // the signal or by _exit, neither of which runs destructors; otherwise its copy of the folder
    // object would delete the files before the parent reads them.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);  // a child that hangs fails the test instead of holding it
        test::VirtualClock clock;
        auto o = parse({"--trace", trace.c_str(), "--vcd", vcd.c_str()});
        auto built = app::open_link(o, clock);
        // Each early way out has its own status, 97 to 99, which the parent prints if the child
        // was not ended by a signal.
        if (!std::holds_alternative<std::unique_ptr<app::Link>>(built)) ::_exit(98);
        auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
        if (!link->open_traces(o).empty()) ::_exit(97);
        terminal::Session session;  // the program's signal handling
        // A signal handler can be given only a plain function and a pointer, so the lambda
        // captures nothing and gets the link as its argument. The link stays owned by the child's
        // own pointer.
        terminal::add_signal_cleanup(
            [](void* l) { static_cast<app::Link*>(l)->emergency_release(); }, link.get());
        test::TestMachine t(link->port());
        set_vcp(0xE0, 0);
        // A start and two bytes with no stop: this transfer must be missing from the trace, which
        // lists finished ones, and present in the VCD.
        IIC_START(0x6E);  // a transfer under way
        IIC_SEND(0x50);
        ::raise(SIGTERM);
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended with status " << WEXITSTATUS(status);
    // The alarm would end the child by a signal as well, so the signal's number is checked and not
    // only that there was one.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(slurp(trace),
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)\n");
    std::string text = slurp(vcd);
    EXPECT_EQ(text.rfind("$version iicadj bus $end\n", 0), 0u);
    // SCL falls after each start and at the end of each clock: 1 + 8 * 9 for
    // the message, 1 + 2 * 9 for the transfer under way.
    int falls = 0;
    // The search goes on one character after the last match, not behind it, because the line break
    // that ends one match can also begin the next.
    for (auto at = text.find("\n0!\n"); at != std::string::npos; at = text.find("\n0!\n", at + 1))
        ++falls;
    // Eight bytes of nine clocks each, eight bits and the acknowledge, make 72 falls, and the two
    // bytes under way make 18. With one fall for each of the two starts the total is 92; fewer
    // would mean that the end of the recording was lost.
    EXPECT_EQ(falls, 1 + 8 * 9 + 1 + 2 * 9);
}

TEST(Link, AFileThatCannotBeWrittenIsRefused) {
    pc::RealClock clock;
    for (auto args : {std::vector<const char*>{"--vcd", "/nonexistent-dir/bus.vcd"},
                      std::vector<const char*>{"--trace", "/nonexistent-dir/bus.vcd"}}) {
        const auto o = parse(args);
        // The bad folder does not stop the link from opening, since no file is touched yet; the
        // refusal comes from open_traces.
        auto built = app::open_link(o, clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
        const std::string error = std::get<std::unique_ptr<app::Link>>(built)->open_traces(o);
        // The option is compared as a string because comparing two char pointers would compare
        // addresses. The system's own reason has to be part of the message.
        EXPECT_NE(error.find(std::string("cannot write the ") +
                             (args[0] == std::string("--vcd") ? "VCD" : "trace") +
                             " file /nonexistent-dir/bus.vcd: No such file or directory"),
                  std::string::npos)
            << error;
    }
}

// A trace that cannot be written to the end is said when the program ends.
TEST(Link, AWriteThatFailsIsReportedAtTheEnd) {
    pc::RealClock clock;
    // The device /dev/full opens like any file and fails each write for lack of space, so the
    // error can show only after the files were accepted.
    const auto o = parse({"--trace", "/dev/full", "--vcd", "/dev/full"});
    auto built = app::open_link(o, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    ASSERT_EQ(link->open_traces(o), "");
    {
        test::TestMachine t(link->port());
        // The message on the bus still succeeds: a trace that cannot be written does not disturb
        // the run.
        EXPECT_EQ(set_vcp(0xE0, 0), 1);
    }
    // One failure does not hide the other: both files are reported, the trace first.
    EXPECT_EQ(link->close(),
              (std::vector<std::string>{"the trace file /dev/full could not be written completely",
                                        "the VCD file /dev/full could not be written completely"}));
}

// Plays the parallel port driver so that the code for a real port runs without a device. A test
// sets an error number to make the open or the claim fail, and afterwards reads which bytes were
// put on the data lines and how often the port was released.
struct FakeSystem : bus::PortSystem {
    int open(const char*) override {
        if (open_errno) errno = open_errno;
        return open_errno ? -1 : 3;
    }
    int ioctl(int, unsigned long request, void* argument) override {
        // Only the bytes written to the data register are kept, in order, so the last one is the
        // state the lines were left in.
        if (request == PPWDATA) data.push_back(*static_cast<unsigned char*>(argument));
        if (request == PPRELEASE) ++releases;
        // The caller's byte has to be filled in, as the driver would do; otherwise the status read
        // would be an uninitialised value.
        if (request == PPRSTATUS) *static_cast<unsigned char*>(argument) = 0;
        // The claim fails after the open has succeeded, which is how a port in use by another
        // program shows itself.
        if (request == PPCLAIM && claim_errno) {
            errno = claim_errno;
            return -1;
        }
        return 0;
    }
    int close(int) override { return 0; }
    // Time moves by 100 ns at each reading, so a loop that waits for a moment on this clock comes
    // to an end: 400 readings make 40 microseconds.
    bus::Nanos now() override { return time += bus::Nanos(100); }
    bus::Nanos time{0};
    int open_errno = 0;
    int claim_errno = 0;
    std::vector<unsigned char> data;
    int releases = 0;
};

// --bus-delay makes every pause of the bus last at least that long: on the
// simulator on its timeline only (nothing waits), on a real port on the
// monotonic clock.
TEST(Link, BusDelaySlowsEveryPauseOfEitherBackend) {
    // The empty string leaves the option out, which gives the bus's own pause of 10 microseconds
    // to compare with.
    for (const char* delay : {"", "40"}) {
        std::vector<const char*> args;
        if (*delay) args = {"--bus-delay", delay};
        test::VirtualClock clock;
        auto built = app::open_link(parse(args), clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
        auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
        test::TestMachine t(link->port());
        bus::Nanos before = link->simulator()->now();
        Delay();
        // The pause becomes 40 microseconds and not 50: the option sets a minimum and is not added
        // to the 10. The simulator's own timeline moves by it while the clock handed to open_link
        // stays at 0 without a sleep.
        EXPECT_EQ(link->simulator()->now() - before, std::chrono::microseconds(*delay ? 40 : 10));
        EXPECT_EQ(clock.now().count(), 0);
        EXPECT_TRUE(clock.sleeps.empty());
    }
    test::VirtualClock clock;
    FakeSystem sys;
    auto built =
        app::open_link(parse({"--lpt", "/dev/parport0", "--bus-delay", "40"}), clock, &sys);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    bus::Nanos before = sys.time;
    link->port().pause(std::chrono::microseconds(10));
    // A lower bound is all that can be asked here, since each reading of the clock adds time of
    // its own.
    EXPECT_GE(sys.time - before, std::chrono::microseconds(40));
}

TEST(Link, ARealPortIsReleasedWithBothLinesLetGo) {
    pc::RealClock clock;
    // The system is declared before the link, so it outlives it and can be asked what happened
    // after the link is gone.
    FakeSystem sys;
    auto built = app::open_link(parse({"--lpt", "/dev/parport0"}), clock, &sys);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    ASSERT_NE(link->real_port(), nullptr);
    // Both low data bits are set first, so that the 0 found at the end is the work of the release
    // and not the state the port began in.
    link->port().write(0, 0x03);
    link->emergency_release();  // as from a signal
    link.reset();
    EXPECT_EQ(sys.data.back(), 0);
    // The emergency release and the destructor both ran, yet the port is given back only once.
    EXPECT_EQ(sys.releases, 1);
}

TEST(Link, APortThatCannotBeHadIsExplained) {
    pc::RealClock clock;
    // The two failures come at different steps and need different advice: an open that is denied
    // points to the lp group, a claim that finds the port busy points to another program.
    FakeSystem denied;
    denied.open_errno = EACCES;
    auto a = app::open_link(parse({"--lpt", "/dev/parport0"}), clock, &denied);
    ASSERT_TRUE(std::holds_alternative<std::string>(a));
    EXPECT_NE(std::get<std::string>(a).find("lp group"), std::string::npos);

    FakeSystem busy;
    busy.claim_errno = EBUSY;
    auto b = app::open_link(parse({"--lpt", "/dev/parport0"}), clock, &busy);
    ASSERT_TRUE(std::holds_alternative<std::string>(b));
    EXPECT_NE(std::get<std::string>(b).find("another program"), std::string::npos);
}

// A run that cannot have the port leaves the last run's trace and VCD alone.
TEST(Link, APortThatCannotBeHadLeavesTheTraceFilesAsTheyWere) {
    TempDir dir;
    std::string trace = dir.file("bus.txt"), vcd = dir.file("bus.vcd");
    std::ofstream(trace) << "the last run\n";
    std::ofstream(vcd) << "$timescale 1 ns $end\n";
    pc::RealClock clock;
    FakeSystem busy;
    busy.claim_errno = EBUSY;
    // The claim fails inside open_link, so there is no link on which open_traces could be called,
    // and the files keep their old text.
    auto built = app::open_link(
        parse({"--lpt", "/dev/parport0", "--trace", trace.c_str(), "--vcd", vcd.c_str()}), clock,
        &busy);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    EXPECT_EQ(slurp(trace), "the last run\n");
    EXPECT_EQ(slurp(vcd), "$timescale 1 ns $end\n");
}

// A file that cannot be written after the port was claimed: the port is let
// go again, both lines released.
TEST(Link, AFileRefusedAfterThePortLetsThePortGo) {
    pc::RealClock clock;
    FakeSystem sys;
    const auto o = parse({"--lpt", "/dev/parport0", "--trace", "/nonexistent-dir/bus.txt"});
    auto built = app::open_link(o, clock, &sys);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    // The failed open does not destroy the link. The caller still owns the claimed port and gives
    // it back by dropping the link.
    EXPECT_NE(link->open_traces(o).find("cannot write the trace file"), std::string::npos);
    link.reset();
    EXPECT_EQ(sys.releases, 1);
    ASSERT_FALSE(sys.data.empty());
    EXPECT_EQ(sys.data.back(), 0);
}

// --i2c-sim: the message path on the test adapter, traced a message a line;
// the machine has no LPT1 then.
TEST(Link, TheTestAdapterTracesEachMessage) {
    TempDir dir;
    pc::RealClock clock;
    // Silent at the first presence check: its address tried 1 + 3 times.
    auto o = parse({"--i2c-sim=late=4", "--trace", dir.file("bus.txt").c_str()});
    auto built = app::open_link(o, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(built));
    auto link = std::move(std::get<std::unique_ptr<app::Link>>(built));
    EXPECT_EQ(link->open_traces(o), "");
    // On this backend the program exchanges whole messages through the adapter and not single line
    // changes through a port, which is why there is no simulator to ask for.
    ASSERT_NE(link->messages(), nullptr);
    ASSERT_NE(link->i2c_adapter(), nullptr);
    EXPECT_EQ(link->simulator(), nullptr);
    EXPECT_EQ(link->port().lpt1_base(), 0);
    {
        // The machine is put together by hand because it needs the link's message path besides its
        // port. Its waits run on a virtual clock, although the link was opened with a real one.
        test::VirtualClock virtual_clock;
        test::ScriptedKeys keys(virtual_clock);
        test::TestPresenter presenter;
        test::RecordingSpeaker speaker(virtual_clock);
        pc::Machine machine(pc::Devices{&presenter, &keys, &virtual_clock, &speaker, &link->port(),
                                        link->messages()});
        pc::MachineScope scope(machine);
        // The four silent tries of late=4 are all used up by this one message. The trace therefore
        // shows a single line without an answer, and the next message gets through.
        EXPECT_EQ(presence_chk(), 1);
        EXPECT_EQ(set_vcp(0xE0, 0), 1);
        EXPECT_EQ(link->i2c_adapter()->monitor().factory().preset_starts, 1);
        // Dropping the link finishes the trace that is read below. The machine still holds
        // pointers into it, so nothing may use the bus between here and the end of the scope.
        link.reset();
    }
    EXPECT_EQ(slurp(dir.file("bus.txt")),
              "S 6E- P  presence check (no answer)\n"
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)\n");
}

// An I2C bus that cannot be had is explained, and the last run's trace is
// left alone.
TEST(Link, AnI2cBusThatCannotBeHadIsExplained) {
    // An I2C system whose open is always denied, so the test gets the same answer whatever buses
    // and rights the computer running it has.
    struct Denied : bus::I2cSystem {
        int open(const char*) override {
            errno = EACCES;
            return -1;
        }
        int ioctl(int, unsigned long, void*) override { return -1; }
        int close(int) override { return 0; }
    } denied;
    TempDir dir;
    std::string trace = dir.file("bus.txt");
    std::ofstream(trace) << "the last run\n";
    pc::RealClock clock;
    auto built = app::open_link(parse({"--i2c", "/dev/i2c-3", "--trace", trace.c_str()}), clock,
                                nullptr, &denied);
    ASSERT_TRUE(std::holds_alternative<std::string>(built));
    EXPECT_NE(std::get<std::string>(built).find("cannot open /dev/i2c-3: permission denied"),
              std::string::npos);
    EXPECT_NE(std::get<std::string>(built).find("i2c group"), std::string::npos);
    EXPECT_EQ(slurp(trace), "the last run\n");

    // Options built without the parser: open_traces refuses a VCD on an I2C bus.
    auto o = parse({"--i2c-sim"});
    // The parser refuses this pair of options, so the VCD's name is set by hand to reach the check
    // in open_traces itself.
    o.vcd = dir.file("bus.vcd");
    auto sim = std::move(std::get<std::unique_ptr<app::Link>>(app::open_link(o, clock)));
    EXPECT_NE(sim->open_traces(o).find("no VCD file on an I2C bus"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(o.vcd));
}

// The buses, and a status a script can test: 0 when a monitor answers on a
// bus, 1 when none does.
TEST(Options, ListBusesPrintsTheBusesAndEndsWithWhetherAMonitorAnswers) {
    TempDir dir;
    // A graphics card's bus, so that it is probed.
    const auto card = dir.path / "sys/devices/pci0000:00/0000:00:02.0";
    std::filesystem::create_directories(card);
    std::ofstream(card / "class") << "0x030000\n";
    // The link's target is never created, so only the name it ends in, pci, can be learned from
    // it.
    std::filesystem::create_symlink(dir.path / "sys/bus/pci", card / "subsystem");
    std::filesystem::create_directories(card / "i2c-2");
    std::filesystem::create_directories(dir.path / "sys/class/i2c-dev/i2c-2");
    // The device link leads from the bus's entry to the folder under the card, and from there the
    // card is one level up.
    std::filesystem::create_symlink(card / "i2c-2", dir.path / "sys/class/i2c-dev/i2c-2/device");
    std::ofstream(dir.path / "sys/class/i2c-dev/i2c-2/name") << "DPDDC-A\n";
    auto o = parse({"--list-buses"});
    // The search is pointed at the folder built above, so the buses of the computer running the
    // test play no part.
    o.roots.sys = (dir.path / "sys").string();
    o.roots.dev = (dir.path / "dev").string();
    {
        bus::LinuxI2cSystem kernel;  // the node does not exist under the test's /dev
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // A bus that is listed but has no device node is still printed, with that as its state.
        // Nothing can answer on it, so the status is 1.
        EXPECT_EQ(app::answer(o, out, err, &kernel), 1);
        std::string text = captured(out);
        EXPECT_NE(text.find("/dev/i2c-2  -          no device"), std::string::npos) << text;
        EXPECT_NE(text.find("DPDDC-A"), std::string::npos) << text;
        EXPECT_TRUE(captured(err).empty());
    }
    {
        test::VirtualClock clock;
        // The adapter is given the very path that the listing will open for this bus. The options
        // and the folder are the same as before, so the change from 1 to 0 comes from the monitor
        // alone.
        bus::SimulatedI2cAdapter monitor({}, &clock, o.roots.dev + "/i2c-2");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(app::answer(o, out, err, &monitor, &clock), 0);
        std::string text = captured(out);
        EXPECT_NE(text.find("Something answers at the monitor's address"), std::string::npos)
            << text;
        EXPECT_TRUE(captured(err).empty());
    }
}

}  // namespace
