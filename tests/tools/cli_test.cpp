// The iicadj-model command as a technician runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the iicadj-model program through the shell and judges it by its exit status, its two output
// streams and the files it leaves. Each test works in a temporary folder of its own: path() names
// a file there, write() prepares input, and run() passes the words on to run_program(), which
// returns an Outcome. Both streams are captured in files in that same folder, so a run overwrites
// the capture of the run before, while an Outcome keeps its own copy. The stamp tests begin with
// the bytes sample_model() reads and hand some results to edid-decode for a second opinion.
struct Outcome {
    // The exit status, or -1 when the command ended in some other way than by exiting.
    int status;
    std::string out;
    std::string err;
};

class ModelTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "iicadj-tool-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the string's own buffer. dir_ is set
        // only after success; until then it is empty and TearDown finds nothing to remove.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    // remove_all removes a symbolic link itself and does not follow it, so the links some tests
    // make are harmless to their targets.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // A file that cannot be opened reads as an empty string, so an empty result alone does not
    // prove that the file exists.
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const std::string& p, const std::string& bytes) {
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before the tool is started. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Runs the tool with `arguments`, each passed as one word.
    Outcome run(const std::vector<std::string>& arguments) {
        return run_program(IICADJ_MODEL_TOOL, arguments);
    }
    // Kept apart from run() so that another program, edid-decode, is run and captured in the same
    // way.
    Outcome run_program(const std::string& program, const std::vector<std::string>& arguments) {
        std::string command = quoted(program);
        for (const std::string& a : arguments) command.append(" ").append(quoted(a));
        command.append(" >").append(quoted(path("stdout")));
        command.append(" 2>").append(quoted(path("stderr")));
        // system() returns only when the command has ended, so both capture files are complete
        // when they are read.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(path("stdout")), read(path("stderr"))};
    }
    // Single quotes keep blanks and shell characters as they are, and turn an empty argument into
    // a word of its own, ''. The word must not contain a single quote itself.
    static std::string quoted(const std::string& word) {
        return std::string("'").append(word).append("'");
    }

    fs::path dir_;
};

TEST_F(ModelTool, DumpAndBuildRoundTripAnyModelFile) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string model;
    // The cast keeps the low eight bits of each draw, so any byte value may turn up in any field.
    for (int i = 0; i < 1127; ++i) model += static_cast<char>(random());
    write(path("A.SFD"), model);

    const Outcome dumped = run({"dump", path("A.SFD"), path("a.txt")});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Outcome built = run({"build", path("a.txt"), path("B.SFD")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(read(path("B.SFD")), model);
    EXPECT_NE(built.err.find("warning: "), std::string::npos);  // random EDID: wrong checksum

    // The second dump reads the rebuilt file under another name; equal text means that the file's
    // name does not enter into the description.
    const Outcome to_stdout = run({"dump", path("B.SFD")});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, read(path("a.txt")));
}

TEST_F(ModelTool, TheSampleBuildsWithoutWarnings) {
    const Outcome built = run({"build", IICADJ_SAMPLE_TEXT, path("S.SFD")});
    EXPECT_EQ(built.status, 0);
    EXPECT_EQ(built.err, "");
    EXPECT_EQ(fs::file_size(path("S.SFD")), 1127u);
}

// A short file is what the alignment tool loads with the rest of the record
// zero: shown that way, with a warning. A longer one is no model file.
TEST_F(ModelTool, AShortFileIsShownWithAWarningALongerOneRefused) {
    // The empty file, a file ending early in the record, and one a single byte short.
    for (std::size_t size : {0, 10, 1126}) {
        // The filler is not zero, so the bytes given can be told from the zeros added for the
        // missing ones.
        const std::string bytes(size, '\x07');
        write(path("S.SFD"), bytes);
        // The same content padded by hand to full size: for 10 bytes, 1117 zeros follow. Its dump
        // is the pattern for the short file's.
        write(path("Z.SFD"), bytes + std::string(1127 - size, '\0'));
        const Outcome o = run({"dump", path("S.SFD")});
        EXPECT_EQ(o.status, 0) << size;
        EXPECT_EQ(o.err, "iicadj-model: warning: " + path("S.SFD") + ": " + std::to_string(size) +
                             " bytes, a model file has 1127; the rest is shown as zero, as the "
                             "alignment tool loads it\n");
        // This run overwrites the captured output, but o already holds its copy.
        EXPECT_EQ(o.out, run({"dump", path("Z.SFD")}).out) << size;
    }
    // One byte too many is enough to be refused.
    write(path("X.SFD"), std::string(1128, '\0'));
    const Outcome o = run({"dump", path("X.SFD")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("1128 bytes, a model file has exactly 1127"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
}

TEST_F(ModelTool, AFaultyTextNamesFileAndLineAndWritesNothing) {
    write(path("bad.txt"), "[Cal_Mnt]\n1: 1 2 3\n");
    // The output file exists beforehand, so the test shows that a failed build leaves old content
    // alone, not merely that it creates no file.
    write(path("OLD.SFD"), "old");
    const Outcome o = run({"build", path("bad.txt"), path("OLD.SFD")});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, path("bad.txt").append(":2: [Cal_Mnt] mode 1: expected 6 values, found 3\n"));
    EXPECT_EQ(read(path("OLD.SFD")), "old");
}

TEST_F(ModelTool, MissingFilesAndWrongUseAreReported) {
    const Outcome missing = run({"dump", path("NONE.SFD")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("NONE.SFD"), std::string::npos);
    const Outcome wrong = run({"convert", "x"});
    // Status 2 marks a command line that is turned down; a file that is missing or has unusable
    // content gives 1.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: iicadj-model build"), std::string::npos);
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("iicadj-model dump"), std::string::npos);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "iicadj-model " IICADJ_VERSION "\n");
    // An extra word makes even --version wrong use.
    EXPECT_EQ(run({"--version", "x"}).status, 2);
}

// Each command's --help is the usage on standard output, status 0.
TEST_F(ModelTool, EveryCommandGivesItsHelp) {
    // No step here creates M.SFD, and that stamp has no output file either: a request for help
    // must win over both complaints.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"stamp", "--help"},
                                               {"stamp", "M.SFD", "-h"},
                                               {"build", "--help"},
                                               {"dump", "-h"}}) {
        const Outcome o = run(words);
        EXPECT_EQ(o.status, 0) << words.back() << o.err;
        // rfind from position 0 can match only at the start, so nothing may come before the usage.
        EXPECT_EQ(o.out.rfind("usage: iicadj-model build", 0), 0u) << words.back();
        EXPECT_EQ(o.err, "") << words.back();
    }
}

// The sample model's file, with `edit` applied to its bytes.
std::string sample_model(void (*edit)(std::string&) = nullptr) {
    std::ifstream in(std::string(IICADJ_DEMO_DIR) + "/CM1795.SFD", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The edit gets the whole file's bytes and changes them in place.
    if (edit != nullptr) edit(bytes);
    return bytes;
}

// Every stamp the command writes is a block edid-decode passes, carrying what
// was asked for.
TEST_F(ModelTool, StampedBlocksPassEdidDecode) {
    write(path("M.SFD"), sample_model());
    // The EDID begins at byte 885 of the model file, and its byte 19 is the revision. Raising it
    // from 3 to 4 puts the stored checksum out by one, so a block that passes below must have been
    // summed anew.
    write(path("M14.SFD"), sample_model([](std::string& b) { b[885 + 19] = 4; }));  // EDID 1.4
    // Without --serial-number the number is taken from the digits that end the text: 7A1K40999
    // gives 40999, " 53" gives 53, and NOSERIAL has none and gives 0. With --serial-number alone
    // the model's own text, 7A1K40321, stays. Week 0 leaves just the year, and week 255 makes it a
    // model year.
    const struct {
        std::initializer_list<std::string> options;
        const char* model;
        // The order counts: the serial number's line comes first unless the number is 0, and the
        // serial text's line comes last, where it names the case.
        std::vector<std::string> decoded;
    } cases[] = {
        {{"--serial", "7A1K40999", "--week", "23", "--year", "1999"},
         "M.SFD",
         {"Serial Number: 40999", "Made in: week 23 of 1999",
          "Display Product Serial Number: '7A1K40999'"}},
        {{"--serial", "ABCDEFGHIJKLM", "--serial-number", "0xFFFFFFFF", "--week", "1", "--year",
          "1990"},
         "M.SFD",
         {"Serial Number: 4294967295", "Made in: week 1 of 1990",
          "Display Product Serial Number: 'ABCDEFGHIJKLM'"}},
        {{"--serial", " 53", "--week", "53", "--year", "2020"},
         "M.SFD",
         {"Serial Number: 53", "Made in: week 53 of 2020", "Display Product Serial Number: ' 53'"}},
        {{"--serial-number", "7", "--week", "0", "--year", "2005"},
         "M.SFD",
         {"Serial Number: 7", "Made in: 2005", "Display Product Serial Number: '7A1K40321'"}},
        {{"--serial", "NOSERIAL", "--week", "10", "--year", "2026"},
         "M.SFD",
         {"Made in: week 10 of 2026", "Display Product Serial Number: 'NOSERIAL'"}},
        {{"--serial", "U1", "--week", "255", "--year", "2010"},
         "M14.SFD",
         {"Serial Number: 1", "Model year: 2010", "Display Product Serial Number: 'U1'"}},
        {{"--serial", "U2", "--week", "54", "--year", "2016"},
         "M14.SFD",
         {"Serial Number: 2", "Made in: week 54 of 2016", "Display Product Serial Number: 'U2'"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"stamp", path(c.model), "-o", path("U.bin")};
        arguments.insert(arguments.end(), c.options);
        const std::string command = c.decoded.back();  // names the case
        // Without a block there is nothing to decode, so a failure here ends the test.
        ASSERT_EQ(run(arguments).status, 0) << command;
        EXPECT_EQ(fs::file_size(path("U.bin")), 128u);
        // With -c edid-decode also checks conformity, and its status then tells of failures.
        const Outcome decoded = run_program(IICADJ_EDID_DECODE, {"-c", path("U.bin")});
        EXPECT_EQ(decoded.status, 0) << command << "\n" << decoded.out;
        EXPECT_NE(decoded.out.find("EDID conformity: PASS"), std::string::npos) << command;
        for (const std::string& line : c.decoded)
            EXPECT_NE(decoded.out.find(line), std::string::npos) << command << ": " << line;
        // Serial number 0 is none: edid-decode leaves its line out.
        EXPECT_EQ(decoded.out.find("    Serial Number: ") != std::string::npos,
                  c.decoded.front().starts_with("Serial Number: "))
            << command;
        // Removed so that the next case cannot pass on the block of this one.
        fs::remove(path("U.bin"));
    }
    EXPECT_EQ(read(path("M.SFD")), sample_model());
}

// The options' values apart or after "=", as iicadj takes them.
TEST_F(ModelTool, TheStampSaysWhatItWrote) {
    write(path("M.SFD"), sample_model());
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--week", "9", "--year", "2001", "--serial", "7A1K40999"},
             {"--week=9", "--year=2001", "--serial=7A1K40999"}}) {
        std::vector<std::string> arguments = {"stamp", path("M.SFD")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"-o", path("U.bin")});
        const Outcome o = run(arguments);
        EXPECT_EQ(o.status, 0) << o.err;
        // The number 40999 was not given as an option; the message shows what was derived from the
        // text.
        EXPECT_EQ(o.out, path("U.bin") +
                             ": serial number 40999, week 9 of 2001, serial text \"7A1K40999\"\n");
        EXPECT_EQ(o.err, "");
    }
}

// A refused stamp is status 2, with the reason, and writes no file; the model
// file is never written.
TEST_F(ModelTool, RefusedStampsWriteNothing) {
    write(path("M.SFD"), sample_model());
    // Byte 111 of the EDID is the tag of its last descriptor, the serial text's 0xFF. As 0xFE it
    // is ordinary text, and the block has no place left for a serial text.
    write(path("NS.SFD"), sample_model([](std::string& b) { b[885 + 111] = '\xFE'; }));
    write(path("SHORT.SFD"), "short");
    // Several rows sit just past a limit: 14 characters where 13 fit, 4294967296 where 32 bits end
    // at 4294967295, and week 53 in 2021, though 2020 above has one. In "--serial=" the value is
    // empty, and the next word is not taken in its place.
    const struct {
        std::initializer_list<std::string> arguments;
        int status;
        const char* said;
    } cases[] = {
        {{"--week", "54", "--year", "1999"}, 2, "stamp: week 54: a week of manufacture is 1 to 53"},
        {{"--week", "53", "--year", "2021"}, 2, "stamp: week 53 of 2021: 2021 has 52 weeks"},
        {{"--week", "255", "--year", "1999"}, 2, "needs EDID 1.4; the model's EDID is 1.3"},
        {{"--week", "256"}, 2, "--week is a number 0 to 54, or 255"},
        {{"--year", "1989", "--week", "1"}, 2, "year 1989: a year of manufacture is 1990 to"},
        {{"--serial", "7A1K40321XXXXX"}, 2, "has 14 characters; an EDID holds at most 13"},
        {{"--serial", "7A1K 4032 "}, 2, "ends in a blank"},
        {{"--serial", "7A\x7F"}, 2, "the byte 0x7F at character 3"},
        {{"--serial", ""}, 2, "--serial needs a serial text"},
        {{"--serial", "N9999999999"}, 2, "ends in a number above 4294967295; give the serial"},
        {{"--serial-number", "4294967296"}, 2, "--serial-number is a number 0 to 4294967295"},
        {{"--serial-number", "12x"}, 2, "--serial-number is a number"},
        {{"--serial"}, 2, "--serial needs a serial text"},
        {{"--serial=", "7A1K40321"}, 2, "--serial needs a serial text"},
        {{"--serial", "A1", "--serial=B2"}, 2, "--serial given twice"},
        {{"--colour", "red"}, 2, "unknown option '--colour'"},
        {{"SECOND.SFD"}, 2, "one model file only"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"stamp", path("M.SFD"), "-o", path("U.bin")};
        // Appended last, so that a lone --serial really has no word after it.
        arguments.insert(arguments.end(), c.arguments);
        const Outcome o = run(arguments);
        EXPECT_EQ(o.status, c.status) << c.said;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << c.said << "\n" << o.err;
        // Nothing removes U.bin between cases, so one wrongly written would show in all that
        // follow.
        EXPECT_FALSE(fs::exists(path("U.bin"))) << c.said;
    }
    const Outcome no_descriptor =
        run({"stamp", path("NS.SFD"), "-o", path("U.bin"), "--serial", "A1"});
    EXPECT_EQ(no_descriptor.status, 2);
    EXPECT_NE(no_descriptor.err.find("no serial descriptor (tag 0xFF)"), std::string::npos);
    const Outcome onto_model = run({"stamp", path("M.SFD"), "-o", path("M.SFD"), "--serial", "A1"});
    EXPECT_EQ(onto_model.status, 2);
    EXPECT_EQ(onto_model.err, "iicadj-model: " + path("M.SFD") + " is the model file " +
                                  path("M.SFD") + ", which is never written\n");
    const Outcome no_output = run({"stamp", path("M.SFD")});
    EXPECT_EQ(no_output.status, 2);
    EXPECT_NE(no_output.err.find("no output file (-o UNIT.bin)"), std::string::npos);
    // dump shows a short file with a warning, but stamp refuses it, with status 1 because the
    // fault lies in the file and not in the command line.
    const Outcome short_model = run({"stamp", path("SHORT.SFD"), "-o", path("U.bin")});
    EXPECT_EQ(short_model.status, 1);
    EXPECT_NE(short_model.err.find("5 bytes, a model file has exactly 1127"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("U.bin")));
    EXPECT_EQ(read(path("M.SFD")), sample_model());
}

// What the tool writes goes through iicadj's one writer: never over the
// file it reads, nor over what is no file (a FIFO, a device behind a link:
// refused before anything is opened), "-" standard output.
TEST_F(ModelTool, WhatItWritesIsWrittenWholeAndNeverOverItsInput) {
    write(path("M.SFD"), sample_model());
    write(path("M.txt"), "text");
    // Opening a FIFO for writing waits for a reader, and there is none: a tool that opened it
    // before looking would hang here.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", path("null"));
    // Another name for the same file, so comparing the paths as text would not be enough to
    // protect the model.
    fs::create_symlink(path("M.SFD"), path("model-link"));
    const struct {
        std::vector<std::string> words;
        std::string said;
    } refused[] = {
        {{"stamp", path("M.SFD"), "-o", path("fifo")},
         path("fifo") + " is a FIFO, not a file: nothing is written to it"},
        {{"stamp", path("M.SFD"), "-o", path("null")},
         path("null") + " leads to /dev/null, a character device, not a file"},
        {{"stamp", path("M.SFD"), "-o", path("model-link")},
         path("model-link") + " is the model file " + path("M.SFD")},
        {{"dump", path("M.SFD"), path("model-link")},
         path("model-link") + " is the model file " + path("M.SFD")},
        {{"build", path("M.txt"), path("M.txt")}, path("M.txt") + " is the description"},
        {{"build", path("M.txt"), path("fifo")}, path("fifo") + " is a FIFO"},
    };
    for (const auto& c : refused) {
        const Outcome o = run(c.words);
        EXPECT_EQ(o.status, 2) << c.said;
        // Position 0 means that the refusal is the first thing said, with no warning before it.
        EXPECT_EQ(o.err.find("iicadj-model: " + c.said), 0u) << o.err;
        EXPECT_EQ(o.out, "") << c.said;
    }
    EXPECT_EQ(read(path("M.SFD")), sample_model());
    EXPECT_EQ(read(path("M.txt")), "text");
    // The FIFO and the link must still be what they were, not replaced by a regular file of the
    // same name.
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_TRUE(fs::is_symlink(path("null")));

    const Outcome piped = run({"stamp", path("M.SFD"), "-o", "-", "--serial", "7A1K40999", "--week",
                               "9", "--year", "2001"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Just the block's 128 bytes go to standard output; the report moves to standard error so that
    // it cannot mix with them.
    EXPECT_EQ(piped.out.size(), 128u);
    EXPECT_EQ(piped.err,
              "standard output: serial number 40999, week 9 of 2001, serial text \"7A1K40999\"\n");
    // The tool shares the test's working directory, where a "-" taken as a file name would have
    // appeared.
    EXPECT_FALSE(fs::exists("-"));
    const Outcome dumped = run({"dump", path("M.SFD"), "-"});
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.out, run({"dump", path("M.SFD")}).out);
    // The seven are M.SFD, M.txt, fifo, null, model-link and the two captures, stdout and stderr;
    // an eighth would be a leftover of the writing.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir_), {}).size(), 7u);  // nothing left
}

}  // namespace
