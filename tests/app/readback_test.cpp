// The read-back commands as the command line runs them, on the simulated
// monitor (both paths) with its faults: what they print and the exit status.
#include "app/readback/readback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/bench/trace_files.h"
#include "support/doubles.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace {

struct Ran {
    int status;
    std::string out, err;
};

using test::captured;

app::Options parsed(const std::string& line) {
    std::vector<std::string> words{"iicadj"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return app::parse_options(static_cast<int>(argv.size()), argv.data());
}

// `line` run as `iicadj line` in the current folder.
Ran run(const std::string& line) {
    app::Options options = parsed(line);
    EXPECT_EQ(options.action, app::Action::Read) << line << ": " << options.error;
    test::VirtualClock clock;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Ran r;
    r.status = app::run_read_command(options, clock, out, err);
    r.out = captured(out);
    r.err = captured(err);
    return r;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The table of replies for get, through the monitor's faults: what the line
// says and the status; the good case on the message path as well.
TEST(Get, EachReplyHasItsLineAndStatus) {
    test::WorkDir dir;
    struct Case {
        const char* line;
        int status;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{
             {"get 10 12", 0, "10 set 50 100\n12 set 75 100\n"},
             {"get 0x10 1a --i2c-sim", 0, "10 set 50 100\n1A set 160 255\n"},
             {"get B0", 0, "B0 momentary 0 2\n"},
             {"get 10 99", 4, "10 set 50 100\n99 unsupported code\n"},
             {"get 10 --sim unsupported=10", 4, "10 unsupported code\n"},
             {"get 10 --sim null-reply", 5, "10 null reply\n"},
             {"get 10 --sim reply-checksum", 1, "10 bad checksum\n"},
             {"get 10 --sim reply=short", 1, "10 reply too short\n"},
             {"get 10 --sim reply=long", 1, "10 reply too long\n"},
             {"get 10 --sim reply=source", 1, "10 reply not from the display (source byte)\n"},
             {"get 10 --sim reply=opcode", 1, "10 not a reply to the request (opcode)\n"},
             {"get 10 12 --sim reply-twice", 1, "10 set 50 100\n12 reply for another code\n"},
             {"get 99 10 --sim reply-twice", 1, "99 unsupported code\n10 reply for another code\n"},
             {"get 10 --sim mute-reads", 3, "10 no answer\n"},
         }) {
        const Ran r = run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

TEST(Get, NoMonitorIsSaidWithWhatKeptIt) {
    test::WorkDir dir;
    for (const auto& [line, words] : std::vector<std::pair<const char*, const char*>>{
             {"get 10 --sim absent", "iicadj: no answer from the monitor\n"},
             {"get 10 --sim no-adapter", "iicadj: no adapter on LPT1\n"},
             {"get 10 --sim sda-low", "iicadj: SDA held low: check cable and monitor power\n"},
             {"get 10 --i2c-sim=absent", "iicadj: no answer from the monitor\n"},
         }) {
        const Ran r = run(line);
        EXPECT_EQ(r.status, 3) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.err, words) << line;
    }
}

TEST(Caps, RawThenTakenApartAndAMalformedStringSaidSo) {
    test::WorkDir dir;
    const Ran good = run("caps");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(has(good.out, "(prot(monitor)type(crt)model(SIM17)cmds(01 02 03 F3)vcp(10 12 "));
    EXPECT_TRUE(
        has(good.out, "\nmodel: SIM17\nmccs_ver: 2.0\ncommands: 01 02 03 F3\ncontrol 10\n"));
    EXPECT_TRUE(has(good.out, "\ncontrol B0: 01\n"));

    dir.write("bad.caps", std::string("(vcp(10 1\x01))", 13));
    const Ran bad = run("caps --sim caps=bad.caps");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "(vcp(10 1\\x01))\n");
    EXPECT_EQ(bad.err,
              "iicadj: capabilities: malformed at byte 8: expected a code of two hex "
              "digits\n");

    const Ran null = run("caps --sim null-reply");
    EXPECT_EQ(null.status, 5);
    EXPECT_EQ(null.err, "iicadj: capabilities: null reply at offset 0\n");
}

std::string file_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A save holds every readable control; restored, each is set by the standard
// frame, read again and compared, and the monitor stores them.
TEST(SaveRestore, RoundTripVerifiedAndStored) {
    test::WorkDir dir;
    const Ran saved = run("save unit.sav --i2c-sim");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "saved 17 controls and the EDID to unit.sav\n");
    const std::string text = file_text(dir.path() / "unit.sav");
    EXPECT_TRUE(has(text, "\nedid " + std::string(256, 'F') + "\n10 50 100\n12 75 100\n"));
    EXPECT_TRUE(has(text, "\n70 130 255\n"));
    EXPECT_FALSE(has(text, "\nB0 "));  // a command, not a setting

    std::string changed = text;
    changed.replace(changed.find("\n10 50 100"), 10, "\n10 61 100");
    dir.write("unit.sav", changed);
    const Ran restored = run("restore unit.sav --trace bus.txt");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(has(restored.out, "10 61 verified\n12 75 verified\n"));
    EXPECT_TRUE(has(restored.out, "\nstored (B0 = 01)\n"));
    const std::string trace = file_text(dir.path() / "bus.txt");
    EXPECT_TRUE(has(trace, "S 6E+ 51+ 84+ 03+ 10+ 00+ 3D+ "));
    EXPECT_TRUE(has(trace, ": VCP 10 = 003D of 0064\n"));
    EXPECT_TRUE(has(trace, "set VCP B0 = 0001\n"));

    // A monitor that takes the values but keeps its own.
    const Ran ignored = run("restore unit.sav --sim ignore-writes");
    EXPECT_EQ(ignored.status, 1);
    EXPECT_TRUE(has(ignored.out, "10 61 reads back 50\n12 75 verified\n"));
}

TEST(SaveRestore, AnotherMonitorsFileIsRefusedUnlessForced) {
    test::WorkDir dir;
    ASSERT_EQ(run("save unit.sav").status, 0);
    std::string text = file_text(dir.path() / "unit.sav");
    text.replace(text.find("edid FF"), 7, "edid 00");
    dir.write("other.sav", text);
    const Ran refused = run("restore other.sav");
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "iicadj: other.sav was saved from another monitor (its EDID differs); --force "
              "restores it all the same\n");
    const Ran forced = run("restore --force other.sav");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(has(forced.out, "10 50 verified\n"));
}

// A save goes through the one writer: a link planted at the name the save
// once wrote first is left alone, and what is no file, or is a file
// start-up reads, is refused before the monitor is asked (nothing on the
// bus); "-" is standard output.
TEST(SaveRestore, ASaveFileIsWrittenWholeNeverOverTheModelOrANode) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "CM1795.DAT\n");
    dir.write("CM1795.SFD", "the model");
    std::filesystem::create_symlink("CM1795.SFD", "m.sav.new");
    const Ran saved = run("save m.sav --i2c-sim");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(file_text(dir.path() / "CM1795.SFD"), "the model");
    EXPECT_TRUE(std::filesystem::is_symlink("m.sav.new"));
    EXPECT_FALSE(std::filesystem::is_symlink("m.sav"));
    EXPECT_TRUE(has(file_text(dir.path() / "m.sav"), "\n10 50 100\n"));

    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::filesystem::create_symlink("/dev/null", "null");
    std::filesystem::create_symlink("CM1795.SFD", "model-link");
    for (const auto& [file, error] : std::vector<std::pair<std::string, std::string>>{
             {"fifo", "fifo is a FIFO, not a file: nothing is written to it"},
             {"null",
              "null leads to /dev/null, a character device, not a file: nothing is "
              "written to it"},
             {"model-link", "model-link is the model file CM1795.SFD, which is never written"},
             {"no/such.sav", "cannot write no/such.sav: its folder no: No such file or directory"},
         }) {
        const Ran r = run("save " + file + " --trace bus.txt");
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_EQ(r.err, "iicadj: " + error + "\n") << file;
        EXPECT_EQ(r.out, "") << file;
        EXPECT_FALSE(std::filesystem::exists("bus.txt")) << file;
    }
    struct stat st {};
    ASSERT_EQ(::lstat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink("null"));
    EXPECT_EQ(file_text(dir.path() / "CM1795.SFD"), "the model");

    const Ran piped = run("save - --i2c-sim");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, file_text(dir.path() / "m.sav"));
    EXPECT_EQ(piped.err, "saved 17 controls and the EDID to standard output\n");
}

// A file that is not a save, line by line: nothing is sent.
TEST(SaveRestore, AFileNotOfASaveIsRefusedByItsLine) {
    test::WorkDir dir;
    const std::string edid = "edid " + std::string(256, 'F') + "\n";
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"10 50 100\n", "f: no EDID line: not a file of iicadj save"},
             {edid + edid, "f line 2: a second EDID"},
             {"edid FF\n", "f line 1: the EDID is 256 hex digits or none"},
             {edid + "10 50\n",
              "f line 2: expected a code (two hex digits), its value and its maximum"},
             {edid + "1 50 100\n",
              "f line 2: expected a code (two hex digits), its value and its maximum"},
             {edid + "10 50 100 7\n",
              "f line 2: expected a code (two hex digits), its value and its maximum"},
             {edid + "10 -5 100\n",
              "f line 2: expected a code (two hex digits), its value and its maximum"},
             {edid + "10 70000 70000\n",
              "f line 2: expected a code (two hex digits), its value and its maximum"},
             {edid + "10 101 100\n", "f line 2: the value is above its maximum"},
             {edid + "# x\n\n10 1 100\n10 2 100\n", "f line 5: the code is given twice"},
         }) {
        dir.write("f", text);
        const Ran r = run("restore f --trace bus.txt");
        EXPECT_EQ(r.status, 2) << text;
        EXPECT_EQ(r.err, "iicadj: " + error + "\n") << text;
        EXPECT_FALSE(has(file_text(dir.path() / "bus.txt"), " 51+ ")) << text;
    }
    EXPECT_EQ(run("restore missing.sav").status, 2);
}

TEST(ReadOptions, BadCommandLinesAndTheFilesStartUpReads) {
    for (const auto& [line, error] : std::vector<std::pair<const char*, const char*>>{
             {"get", "get needs a code (hex), e.g. iicadj get 10 12"},
             {"get 1FF", "get: '1FF' is not a code of one or two hex digits"},
             {"get 0x", "get: '0x' is not a code of one or two hex digits"},
             {"caps x", "caps takes no operand"},
             {"save", "save needs one file"},
             {"restore a b", "restore needs one file"},
             {"get 10 --force", "--force is for restore"},
             {"get 10 --check", "get takes no --check"},
             {"caps --keytest", "caps takes no --keytest"},
             {"--force get 10", "--force is for restore"},
         }) {
        const app::Options o = parsed(line);
        EXPECT_EQ(o.action, app::Action::Usage) << line;
        EXPECT_EQ(o.error, error) << line;
    }
    const app::Options o = parsed("--trace t.txt get 10 --sim absent");
    EXPECT_EQ(o.action, app::Action::Read);
    EXPECT_EQ(o.command, "get");

    test::WorkDir dir;
    dir.write("MNT.WRK", "M.DAT\n");
    dir.write("M.SFD", "x");
    for (const auto& [line, error] : std::vector<std::pair<const char*, const char*>>{
             {"save MNT.WRK", "save MNT.WRK would overwrite the work file MNT.WRK"},
             {"save M.SFD", "save M.SFD would overwrite the model file M.SFD"},
             {"save a.txt --trace a.txt", "--trace and save name the same file"},
         }) {
        app::Options checked = parsed(line);
        app::check_trace_files(checked);
        EXPECT_EQ(checked.action, app::Action::Usage) << line;
        EXPECT_EQ(checked.error, error) << line;
    }
}

}  // namespace
