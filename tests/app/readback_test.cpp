// The read-back commands as the command line runs them, on the simulated
// monitor (both paths) with its faults: what they print and the exit status.
#include "app/readback/readback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/bench/trace_files.h"
#include "support/doubles.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace {

// Runs get, caps, save and restore as whole command lines and compares exit status, standard
// output and standard error with expected text. A line goes through parsed, which makes the
// program's options from it, then through run, which carries the command out and hands back a Ran.
// Files are named relative to the current folder, so a test that uses them makes a WorkDir first
// and keeps it to its end. The simulated monitor starts afresh in each run; what passes from one
// run to the next is files, such as a save that restore reads or a trace that the test searches.
struct Ran {
    int status;
    std::string out, err;
};

using test::captured;

// Splits at blanks only and knows no quotes, so a file name or value in a test line cannot hold a
// blank. The pointers in argv reach into words and end with this function.
app::Options parsed(const std::string& line) {
    std::vector<std::string> words{"iicadj"};
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    // Built only once words is complete: a vector that grows moves its strings, and pointers taken
    // earlier would be left dangling.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    // The count includes the program's name, so "get 10 12" is passed as four words.
    return app::parse_options(static_cast<int>(argv.size()), argv.data());
}

// `line` run as `iicadj line` in the current folder.
Ran run(const std::string& line) {
    app::Options options = parsed(line);
    // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void. A
    // line that parses wrongly is therefore reported and still run.
    EXPECT_EQ(options.action, app::Action::Read) << line << ": " << options.error;
    // A new clock for each run, so that no run begins at the time an earlier one had reached.
    test::VirtualClock clock;
    // Two temporary files keep the streams apart, which lets a test ask that a message is on one
    // and absent from the other.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Ran r;
    r.status = app::run_read_command(options, clock, out, err);
    r.out = captured(out);
    r.err = captured(err);
    return r;
}

// Plain search, upper and lower case distinct. A part that begins and ends with a line feed
// matches a whole line, as "\n10 50 100\n" does, but for that reason cannot match the first line
// of the text.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The table of replies for get, through the monitor's faults: what the line
// says and the status; the good case on the message path as well.
TEST(Get, EachReplyHasItsLineAndStatus) {
    test::WorkDir dir;
    // The statuses tell the kinds of failure apart: 1 is a reply that came but cannot be used, 3
    // no answer, 4 a code the monitor does not support, 5 a null reply.
    struct Case {
        const char* line;
        int status;
        const char* out;
    };
    // A code may be written with 0x or in lower case, and comes back as two capital digits: 1a is
    // printed as 1A. With several codes, one that fails does not hold back the others: "get 10 99"
    // prints the value of 10 and still ends with 4. The failures are lines of the table, so they
    // are looked for on standard output.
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
             {"get 10 --sim mute-reads", 3, "10 no answer\n"},
             {"get 10 --sim zero-reads=99", 1, "10 reply of zeros\n"},
         }) {
        const Ran r = run(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

// The habits of real monitors: each exchange tried again until the reply
// comes, on both paths; the trace says which try answered. A code the
// monitor lacks answered with garbage is said so after its tries.
TEST(Get, RealMonitorsHabitsGiveTheValues) {
    test::WorkDir dir;
    // The two paths end differently, one in a blank and one in an equals sign, so that the fault's
    // name can be put straight after: "--sim reply-twice" and "--i2c-sim=reply-twice".
    for (const char* path : {" --sim ", " --i2c-sim="})
        for (const auto& [sim, status, out] :
             std::vector<std::tuple<const char*, int, const char*>>{
                 {"reply-late=60,busy-nulls=2", 0, "10 set 50 100\n12 set 75 100\n"},
                 {"reply-twice", 0, "10 set 50 100\n12 set 75 100\n"},
                 {"reply-behind", 0, "10 set 50 100\n12 set 75 100\n"},
                 {"zero-reads=3", 0, "10 set 50 100\n12 set 75 100\n"},
                 {"double-6e", 0, "10 set 50 100\n12 set 75 100\n"},
                 {"garbage-unlisted", 1,
                  "10 set 50 100\n12 set 75 100\n99 reply not from the display (source byte)\n"},
             }) {
            // Code 99 is asked for only under the fault that concerns codes the monitor lacks. The
            // std::string around sim is needed: comparing the bare pointer with the literal would
            // compare addresses, not text.
            const std::string line = std::string("get 10 12") +
                                     (std::string(sim) == "garbage-unlisted" ? " 99" : "") + path +
                                     sim;
            const Ran r = run(line);
            EXPECT_EQ(r.status, status) << line << "\n" << r.err;
            EXPECT_EQ(r.out, out) << line;
        }
    const Ran traced = run("get 10 12 --sim reply-late=60,busy-nulls=2 --trace bus.txt");
    // ASSERT, since the trace searched below means nothing if the run failed.
    ASSERT_EQ(traced.status, 0);
    const std::string trace = test::read_file((dir.path() / "bus.txt").string());
    // The trace writes values in hex: 0032 of 0064 is the 50 of 100 that get prints. Two busy
    // nulls use up tries 1 and 2, so the third gives the value.
    EXPECT_TRUE(has(trace,
                    ": VCP 10 = 0032 of 0064\n# get VCP 10: try 3 answered, after null "
                    "reply (1-2)\n"))
        << trace;
    // The tries are counted anew for the next code, which here needs only one repeat.
    EXPECT_TRUE(has(trace, "\n# get VCP 12: try 2 answered, after null reply (1)\n")) << trace;
    // On an I2C bus the same, after the read's message.
    ASSERT_EQ(run("get 10 --i2c-sim=busy-nulls=1 --trace bus.txt").status, 0);
    // The one busy null takes the first try, so the second answers. The note on the tries stands
    // on the line after the value, as on the other path.
    EXPECT_TRUE(has(test::read_file((dir.path() / "bus.txt").string()),
                    "read 12 bytes: VCP 10 = 0032 of 0064\n# get VCP 10: try 2 answered, after "
                    "null reply (1)\n"));
}

// Here the bus or the monitor as a whole fails, so there is one message on standard error and
// nothing on standard output. A monitor that is there but leaves reads unanswered also gives
// status 3, yet its code gets a line on standard output, as the table of replies above shows.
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
    EXPECT_EQ(good.err, "");
    EXPECT_TRUE(has(good.out, "(prot(monitor)type(crt)model(SIM17)cmds(01 02 03 0C F3)vcp(10 12 "));
    // A control without listed values is printed bare, as 10 is; one with values has them after a
    // colon, as B0 has below.
    EXPECT_TRUE(
        has(good.out, "\nmodel: SIM17\nmccs_ver: 2.0\ncommands: 01 02 03 0C F3\ncontrol 10\n"));
    EXPECT_TRUE(has(good.out, "\ncontrol B0: 01\n"));

    // Out of the form: taken apart all the same, each place said.
    dir.write("bad.caps", std::string("(vcp(10 1\x01))", 13));
    const Ran bad = run("caps --sim caps=bad.caps");
    EXPECT_EQ(bad.status, 1);
    // The raw string is printed with the control byte written out as the four characters \x01, so
    // the terminal never gets the byte itself. Control 10, read before the bad place, is kept.
    EXPECT_EQ(bad.out, "(vcp(10 1\\x01))\ncommands:\ncontrol 10\n");
    // Bytes are counted from 0: the opening parenthesis is byte 0, the 10 is bytes 5 and 6, the
    // blank is 7, so the faulty code begins at byte 8.
    EXPECT_EQ(bad.err, "iicadj: capabilities: byte 8: expected a code of two hex digits\n");
    // Each shape departs from the form in one way and needs its own message. The messages with a
    // byte give the place in the raw string; the other two concern the string as a whole or a
    // control's second mention.
    for (const auto& [shape, said] : std::vector<std::pair<const char*, const char*>>{
             {"packed", "byte 61: codes without blanks between them"},
             {"bare", "byte 23: section 'model' without parentheses"},
             {"unclosed", "no closing parenthesis at the end"},
             {"capitals", "byte 55: section 'VCP' not in lower case"},
             {"repeated", "control 10 listed twice"},
         }) {
        const Ran shaped = run(std::string("caps --sim caps-shape=") + shape);
        EXPECT_EQ(shaped.status, 1) << shape;
        EXPECT_TRUE(has(shaped.err, said)) << shape << ": " << shaped.err;
        // The same control lines are expected from all five shapes: a fault in the form costs a
        // message and status 1, not the controls.
        EXPECT_TRUE(has(shaped.out, "\ncontrol 14: 05 06 08 0B\ncontrol 16\n")) << shape;
        EXPECT_TRUE(has(shaped.out, "\ncontrol B0: 01\n")) << shape;
    }
    // With no section to be found there is nothing to take apart, so the message says malformed
    // instead of naming one place among others.
    const Ran garbage = run("caps --sim caps-shape=garbage");
    EXPECT_EQ(garbage.status, 1);
    EXPECT_EQ(garbage.err,
              "iicadj: capabilities: malformed at byte 0: no section of the form name(...)\n");

    // Status 5 as for get, but the words go to standard error and name the offset at which reading
    // the string stopped.
    const Ran null = run("caps --sim null-reply");
    EXPECT_EQ(null.status, 5);
    EXPECT_EQ(null.err, "iicadj: capabilities: null reply at offset 0\n");
}

// A file that cannot be opened gives an empty text, not an error. A check that some words are
// absent therefore holds for a missing file too.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A save holds every adjustment the capabilities list; restored, each is
// set by the standard frame, read again and compared, and the monitor
// stores them by Save Current Settings, which its capabilities list.
TEST(SaveRestore, RoundTripVerifiedAndStored) {
    test::WorkDir dir;
    const Ran saved = run("save unit.sav --i2c-sim");
    // The rest works on the saved file, so a failed save ends the test here.
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "saved 18 controls and the EDID to unit.sav\n");
    const std::string text = file_text(dir.path() / "unit.sav");
    // The EDID is written as 256 hex digits, two for each of its 128 bytes. The lines after it
    // hold a code in hex, then its value and its maximum in decimal.
    EXPECT_TRUE(has(text, "\nedid " + std::string(256, 'F') + "\n10 50 100\n12 75 100\n"));
    EXPECT_TRUE(has(text, "\n70 130 255\n"));
    EXPECT_FALSE(has(text, "\nB0 "));  // a command, not a setting

    std::string changed = text;
    // The ten characters replaced are the line feed and "10 50 100". The new value must differ
    // from the monitor's own 50, or the restore would verify even if it set nothing.
    changed.replace(changed.find("\n10 50 100"), 10, "\n10 61 100");
    dir.write("unit.sav", changed);
    const Ran restored = run("restore unit.sav --trace bus.txt");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_TRUE(has(restored.out, "10 61 verified\n12 75 verified\n"));
    EXPECT_TRUE(has(restored.out, "\nstored (Save Current Settings (command 0C))\n"));
    const std::string trace = file_text(dir.path() / "bus.txt");
    // The set message in hex: 84 is 80 plus the four bytes that follow, which are 03 for set, the
    // code 10, and the value 61 as high byte 00 and low byte 3D.
    EXPECT_TRUE(has(trace, "S 6E+ 51+ 84+ 03+ 10+ 00+ 3D+ "));
    // The read after the set: 003D is 61, the value just sent, and 0064 is its maximum of 100.
    EXPECT_TRUE(has(trace, ": VCP 10 = 003D of 0064\n"));
    // The last byte is the checksum, the exclusive or of those before it: 6E, 51, 81 and 0C give
    // B2.
    EXPECT_TRUE(has(trace, "S 6E+ 51+ 81+ 0C+ B2+ P  save current settings\n"));
    EXPECT_FALSE(has(trace, "set VCP B0"));

    // A monitor that takes the values but keeps its own.
    const Ran ignored = run("restore unit.sav --sim ignore-writes");
    EXPECT_EQ(ignored.status, 1);
    EXPECT_TRUE(has(ignored.out, "10 61 reads back 50\n12 75 verified\n"));
}

// A monitor whose replies come late or stale: restore still reads back the
// value it set (a value that reads different is read once more), and its
// busy nulls after each set are waited out.
TEST(SaveRestore, RestoreReadsBackWhatItSetOnRealMonitors) {
    test::WorkDir dir;
    // Both values differ from those the monitor starts with, 50 and 75, so a verified line means
    // that the set took effect.
    dir.write("unit.sav", "edid " + std::string(256, 'F') + "\n10 61 100\n12 70 100\n");
    // Thirteen faults on two paths make 26 runs, all with one and the same output. The shapes of
    // the capabilities string are among them: caps ends with 1 on those, but restore still finds
    // command 0C in them and ends with 0.
    for (const char* sim :
         {"reply-twice", "reply-behind", "busy-nulls=2", "reply-late=60", "double-6e",
          "zero-reads=2", "garbage-unlisted", "ignore-b0", "caps-shape=packed", "caps-shape=bare",
          "caps-shape=unclosed", "caps-shape=capitals", "caps-shape=repeated"})
        for (const char* path : {" --sim ", " --i2c-sim="}) {
            const std::string line = std::string("restore unit.sav") + path + sim;
            const Ran r = run(line);
            EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
            EXPECT_EQ(r.out,
                      "10 61 verified\n12 70 verified\nstored (Save Current Settings "
                      "(command 0C))\n")
                << line;
        }
}

// The monitor keeps what is set by what its capabilities list: command 0C,
// else B0, else neither, which is said.
TEST(SaveRestore, StoredAsTheCapabilitiesSay) {
    test::WorkDir dir;
    dir.write("unit.sav", "edid " + std::string(256, 'F') + "\n10 61 100\n");
    // This string leaves 0C out of its commands but lists control B0; the next one lists neither.
    // They differ in nothing else.
    dir.write("b0.caps", "(prot(monitor)cmds(01 02 03 F3)vcp(10 12 B0))");
    dir.write("none.caps", "(prot(monitor)cmds(01 02 03 F3)vcp(10 12))");
    // The third member is what the trace must hold for the store, or null where no store may be
    // sent. A string of garbage counts as one that lists neither way. Not being able to store
    // leaves the status at 0, because the values themselves were set and verified.
    for (const auto& [sim, stored, sent] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"ignore-b0", "stored (Save Current Settings (command 0C))\n",
              "save current settings"},
             {"caps=b0.caps", "stored (B0 = 01)\n", "set VCP B0 = 0001"},
             {"caps=none.caps",
              "not stored: the monitor lists neither Save Current Settings (command 0C) nor B0: "
              "the values are set but may not be kept\n",
              nullptr},
             {"caps-shape=garbage",
              "not stored: the monitor lists neither Save Current Settings (command 0C) nor B0: "
              "the values are set but may not be kept\n",
              nullptr},
         }) {
        const Ran r = run(std::string("restore unit.sav --trace bus.txt --sim ") + sim);
        EXPECT_EQ(r.status, 0) << sim << r.err;
        EXPECT_EQ(r.out, std::string("10 61 verified\n") + stored) << sim;
        const std::string trace = file_text(dir.path() / "bus.txt");
        if (sent) {
            EXPECT_TRUE(has(trace, sent)) << sim;
        } else {
            // The cases share the name bus.txt, and those that store nothing come after ones that
            // do. The check thus also needs each run to begin its trace anew.
            EXPECT_FALSE(has(trace, "set VCP B0") || has(trace, "save current settings")) << sim;
        }
    }
}

// Save and restore keep the monitor's adjustments only: a file of today's
// program (every listed code) restores its adjustments, each other code
// said with its line and never sent; a code whose value is a choice is set
// by its code, whatever its maximum.
TEST(SaveRestore, OnlyTheAdjustmentsAreKeptAndTheRestSaidByItsLine) {
    test::WorkDir dir;
    dir.write("old.sav", "# iicadj save\nedid " + std::string(256, 'F') +
                             "\n10 61 100\n60 15 3\nB0 1 1\nD6 1 5\n14 11 11\n");
    const Ran r = run("restore old.sav --trace bus.txt");
    // Leaving out codes is no failure: each is named on standard error and the status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "10 61 verified\n14 11 verified\nstored (Save Current Settings (command "
              "0C))\n");
    EXPECT_EQ(r.err,
              "iicadj: old.sav line 4: 60 (input source) not restored: not one of the "
              "monitor's adjustments that save keeps\n"
              "iicadj: old.sav line 5: B0 (settings) not restored: not one of the monitor's "
              "adjustments that save keeps\n"
              "iicadj: old.sav line 6: D6 (power mode) not restored: not one of the monitor's "
              "adjustments that save keeps\n");
    const std::string trace = file_text(dir.path() / "bus.txt");
    // B0 is looked for as a get as well as a set, so a code left out is not even read.
    for (const char* never : {"set VCP 60", "set VCP B0", "set VCP D6", "get VCP B0"})
        EXPECT_FALSE(has(trace, never)) << never;

    // The colour preset is a choice: 6 is set though the monitor says 11 at most.
    dir.write("choice.sav", "edid " + std::string(256, 'F') + "\n14 12 11\n");
    // The value 12 is above the 11 in the file and passes, because control 14 is a choice. For a
    // control with a range the same is refused, as "10 101 100" is in the test of malformed files.
    const Ran choice = run("restore choice.sav");
    EXPECT_EQ(choice.status, 0) << choice.err;
    EXPECT_TRUE(has(choice.out, "14 12 verified\n"));

    // save reads the adjustments the string lists, whatever its form and
    // however the monitor answers; a string of garbage leaves it to the
    // alignment codes the monitor has.
    for (const char* sim :
         {"caps-shape=packed", "caps-shape=bare", "caps-shape=unclosed", "caps-shape=capitals",
          "caps-shape=repeated", "reply-late=60,busy-nulls=2", "reply-twice", "reply-behind",
          "zero-reads=3", "double-6e", "garbage-unlisted", "ignore-b0"}) {
        const Ran saved = run(std::string("save s.sav --sim ") + sim);
        EXPECT_EQ(saved.status, 0) << sim << saved.err;
        // The number of controls is the same under all these faults, so no control was dropped
        // because of a late, repeated or odd reply.
        EXPECT_EQ(saved.out, "saved 18 controls and the EDID to s.sav\n") << sim;
        EXPECT_TRUE(has(file_text(dir.path() / "s.sav"), "\n10 50 100\n12 75 100\n14 5 11\n"))
            << sim;
    }
    // Without a list to go by, 16 controls are saved instead of 18. The save still succeeds, and
    // the complaint about the string goes to standard error.
    const Ran garbage = run("save s.sav --sim caps-shape=garbage");
    EXPECT_EQ(garbage.status, 0) << garbage.err;
    EXPECT_EQ(garbage.out, "saved 16 controls and the EDID to s.sav\n");
    EXPECT_TRUE(has(garbage.err, "malformed at byte 0")) << garbage.err;
}

TEST(SaveRestore, AnotherMonitorsFileIsRefusedUnlessForced) {
    test::WorkDir dir;
    ASSERT_EQ(run("save unit.sav").status, 0);
    std::string text = file_text(dir.path() / "unit.sav");
    // Changes only the first byte of the EDID, from FF to 00. The length stays at 256 digits, so
    // the file is well formed and is refused for its origin alone.
    text.replace(text.find("edid FF"), 7, "edid 00");
    dir.write("other.sav", text);
    const Ran refused = run("restore other.sav");
    // A status of its own, apart from the 2 of a malformed file. The empty output shows that no
    // control was set and verified before the refusal.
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
    // The work file names CM1795.DAT, and the file CM1795.SFD beside it counts as the model, as
    // the refusal for model-link below shows.
    dir.write("MNT.WRK", "CM1795.DAT\n");
    dir.write("CM1795.SFD", "the model");
    // The link leads to the model, so a save that wrote through this name would replace the
    // model's text, which is compared after the save.
    std::filesystem::create_symlink("CM1795.SFD", "m.sav.new");
    const Ran saved = run("save m.sav --i2c-sim");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(file_text(dir.path() / "CM1795.SFD"), "the model");
    EXPECT_TRUE(std::filesystem::is_symlink("m.sav.new"));
    // The save must be a file of its own, not the planted link moved to the new name.
    EXPECT_FALSE(std::filesystem::is_symlink("m.sav"));
    EXPECT_TRUE(has(file_text(dir.path() / "m.sav"), "\n10 50 100\n"));

    // Opening a FIFO for writing waits for a reader, and there is none here. A save that opened it
    // before looking at its kind would hang the test.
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
        // The trace was asked for but does not exist, so the refusal came before the trace was
        // begun.
        EXPECT_FALSE(std::filesystem::exists("bus.txt")) << file;
    }
    struct stat st {};
    // lstat looks at the name itself: the FIFO must still be there, not replaced by a regular
    // file.
    ASSERT_EQ(::lstat("fifo", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink("null"));
    EXPECT_EQ(file_text(dir.path() / "CM1795.SFD"), "the model");

    const Ran piped = run("save - --i2c-sim");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The report goes to standard error, so standard output is the save and nothing else. Both
    // saves read a monitor in its starting state, and the texts must agree byte for byte.
    EXPECT_EQ(piped.out, file_text(dir.path() / "m.sav"));
    EXPECT_EQ(piped.err, "saved 18 controls and the EDID to standard output\n");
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
        // 51 is the second byte of the messages sent to the monitor, so its absence from the trace
        // means that none went out.
        EXPECT_FALSE(has(file_text(dir.path() / "bus.txt"), " 51+ ")) << text;
    }
    EXPECT_EQ(run("restore missing.sav").status, 2);
}

// The first part only parses, so no monitor is needed. A refused line comes back with the action
// Usage and its reason in error.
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
    // Options may stand before the command, and the command is still found. Parsing does not try
    // the bus, so the absent monitor makes no difference.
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
        // Changes the options in place: a clash between files turns the action into Usage, just as
        // a parsing error does. It compares against files in the folder, which is why the work
        // file and the model are written first.
        app::check_trace_files(checked);
        EXPECT_EQ(checked.action, app::Action::Usage) << line;
        EXPECT_EQ(checked.error, error) << line;
    }
}

}  // namespace
