// Start-up model selection, the model file loader and the two message boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ddc/mccs.h"
#include "model/fileio.h"
#include "model/record.h"
#include "platform/pc.h"
#include "support/harness.h"
#include "support/screen_kit.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using test::End;
using test::TestMachine;
using namespace std::chrono_literals;

// Each test runs in a fresh empty directory of its own.
class InWorkDir : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        std::string dir = (fs::temp_directory_path() / "iicadj-model-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
        fs::current_path(dir_);
        // Something on the screen for the boxes to cover.
        std::uint8_t* screen = t.machine.screen();
        for (int i = 0; i < 4000; i += 2) {
            screen[i] = static_cast<std::uint8_t>('a' + i / 2 % 26);
            screen[i + 1] = static_cast<std::uint8_t>(0x10 + i / 2 % 0x60);
        }
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // A model file whose first byte tells which file it was.
    static void write_model(const std::string& name, char tag) {
        write(name, std::string(1, tag) + std::string(kSfdBytes - 1, '\x5A'));
    }
    std::vector<std::uint8_t> screen() { return {t.machine.screen(), t.machine.screen() + 4000}; }

    TestMachine t;
    fs::path home_;
    fs::path dir_;
};

// Every file of the directory with its bytes and modification time.
struct Entry {
    std::string bytes;
    fs::file_time_type mtime;
    bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> snapshot() {
    std::map<std::string, Entry> files;
    for (const auto& e : fs::directory_iterator(".")) {
        Entry entry{{}, fs::last_write_time(e.path())};
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            entry.bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        files[e.path().filename().string()] = entry;
    }
    return files;
}

int open_descriptors() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

SfdBytes pattern(unsigned seed) {
    std::mt19937 random(seed);
    SfdBytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// --- model_set --------------------------------------------------------------

struct WorkCase {
    const char* what;
    const char* work;   // the work file's text; nullptr: no work file
    char loaded;        // first byte of the model file read; 0: none read
    const char* name;   // workname afterwards
    const char* field;  // the title line from column 46
    bool box;           // a box waits for a key
};

const WorkCase kWorkCases[] = {
    {"a name", "MODEL.DAT\n", 'M', "MODEL.DAT", "   MODEL.DAT", false},
    {"shorter than four", "AB", 'E', "AB", "          AB", false},
    {"exactly four", "ABCD\n", 'E', "ABCD", "        ABCD", false},
    {"empty", "", 'E', "", "            ", false},
    {"blanks only", "  \n\t \r\n", 'E', "", "            ", false},
    {"first token only", "  MODEL.DAT  OTHER\nTHIRD\n", 'M', "MODEL.DAT", "   MODEL.DAT", false},
    {"15 characters", "ABCDEFGHIJK.DAT", 'K', "ABCDEFGHIJK.DAT", "ABCDEFGHIJK.DAT", false},
    {"22 characters", "ABCDEFGHIJKLMNOPQR.DAT\n", 'R', "ABCDEFGHIJKLMNOPQR.DAT",
     "ABCDEFGHIJKLMNOPQR.DAT", false},
    {"23 characters", "ABCDEFGHIJKLMNOPQRS.DAT\n", 0, "NONAME.SFD", "  NONAME.SFD", true},
    {"far too long", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ.DAT", 0, "NONAME.SFD",
     "  NONAME.SFD", true},
    {"no work file", nullptr, 0, "NONAME.SFD", "  NONAME.SFD", true},
    // As DOS left it: Ctrl-Z ends a text file, an editor's byte-order mark.
    {"ended by Ctrl-Z without a line end", "MODEL.DAT\x1A", 'M', "MODEL.DAT", "   MODEL.DAT",
     false},
    {"Ctrl-Z before the name", "\x1AMODEL.DAT\n", 'E', "", "            ", false},
    {"a byte-order mark",
     "\xEF\xBB\xBF"
     "MODEL.DAT\r\n",
     'M', "MODEL.DAT", "   MODEL.DAT", false},
};

void PrintTo(const WorkCase& c, std::ostream* out) { *out << c.what; }

class ModelSet : public InWorkDir, public ::testing::WithParamInterface<WorkCase> {};

TEST_P(ModelSet, ReadsTheNamedModelAndShowsTheName) {
    const WorkCase& c = GetParam();
    if (c.work) write("MNT.WRK", c.work);
    write_model("MODEL.SFD", 'M');
    write_model(".SFD", 'E');
    write_model("ABCDEFGHIJK.SFD", 'K');
    write_model("ABCDEFGHIJKLMNOPQR.SFD", 'R');   // what a 23-character name cut to 22 gives
    write_model("ABCDEFGHIJKLMNOPQRS.SFD", 'S');  // what a 23-character name gives
    write_model("NONAME.SFD", 'N');
    // Old times, so that any write would show.
    for (const auto& e : fs::directory_iterator("."))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now() - 100h);
    const auto before = snapshot();
    const int descriptors = open_descriptors();
    if (c.box) t.type({'x'});

    EXPECT_EQ(t.run([] { model_set(0); }).end, End::Returned) << t.dump();

    EXPECT_EQ(FDATA.Cal_Mnt[0][0] & 0xFF, static_cast<std::uint8_t>(c.loaded));
    if (c.loaded == 0) {
        EXPECT_EQ(encode_sfd(FDATA), SfdBytes{});
    }
    EXPECT_STREQ(workname, c.name);
    const int width = static_cast<int>(std::strlen(c.field));
    EXPECT_EQ(t.text(46, 1, width), c.field);
    EXPECT_TRUE(t.attrs(46, 1, 45 + width, 1, 0x75));
    EXPECT_EQ(t.keys.remaining(), 0u);
    EXPECT_EQ(open_descriptors(), descriptors);  // every file closed
    EXPECT_TRUE(snapshot() == before) << "a file was written, created or removed";
}

INSTANTIATE_TEST_SUITE_P(WorkFile, ModelSet, ::testing::ValuesIn(kWorkCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST_F(InWorkDir, AMissingWorkFileWaitsForAKeyInARedBox) {
    const auto before = screen();
    const auto result = t.run([] { model_set(0); });
    ASSERT_EQ(result.end, End::Stopped);  // waiting for the key
    EXPECT_TRUE(t.shows(21, 11, {" Can't Open Model File "}));
    EXPECT_TRUE(t.attrs(21, 11, 43, 11, 0x4F));
    // No frame: the rest of the saved rectangle is as it was.
    for (int col = 20; col <= 45; ++col)
        for (int row : {10, 11, 12}) {
            if (row == 11 && col >= 21 && col <= 43) continue;
            const int at = (row - 1) * 160 + (col - 1) * 2;
            EXPECT_EQ(t.ch(col, row), before[at]) << col << "," << row;
            EXPECT_EQ(t.attr(col, row), before[at + 1]) << col << "," << row;
        }
}

TEST_F(InWorkDir, ATooLongNameIsRefusedInABoxAndReadsNoModel) {
    write("MNT.WRK", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.DAT");
    ASSERT_EQ(t.run([] { model_set(0); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(21, 11, {" Model Name Too Long "}));
    EXPECT_TRUE(t.attrs(21, 11, 41, 11, 0x4F));
}

TEST_F(InWorkDir, AWorkFileThatCannotBeReadCountsAsMissing) {
    fs::create_directory("MNT.WRK");
    write_model(".SFD", 'E');
    t.type({'x'});
    ASSERT_EQ(t.run([] { model_set(0); }).end, End::Returned);
    EXPECT_STREQ(workname, "NONAME.SFD");
    EXPECT_EQ(+FDATA.Cal_Mnt[0][0], 0);
}

TEST_F(InWorkDir, AMissingModelFileShowsItsBoxForOneSecond) {
    write("MNT.WRK", "GONE.DAT\n");
    t.clock.limit = 999ms;  // stop inside the box's wait
    ASSERT_EQ(t.run([] { model_set(0); }).end, End::Stopped);
    EXPECT_TRUE(t.shows(21, 11, {" Can't Open File "}));
    EXPECT_TRUE(t.attrs(21, 11, 37, 11, 0x4F));
}

TEST_F(InWorkDir, AMissingModelFileKeepsTheNameAndTheRecord) {
    write("MNT.WRK", "GONE.DAT\n");
    const auto before = screen();
    ASSERT_EQ(t.run([] { model_set(0); }).end, End::Returned);
    EXPECT_STREQ(workname, "GONE.DAT");
    EXPECT_EQ(encode_sfd(FDATA), SfdBytes{});
    EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{1000ms});
    auto after = screen();
    std::copy(before.begin() + 90, before.begin() + 114, after.begin() + 90);  // the name
    EXPECT_EQ(after, before);
}

// Names are case-blind, as on DOS: a folder copied from a DOS disk often
// arrives in lower case. The exact name wins; two other candidates are none.
TEST_F(InWorkDir, FilesAreFoundWithoutRegardToCase) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> work;  // name, text
        std::vector<std::pair<const char*, char>> models;       // name, first byte
        char loaded;       // first byte of the model file read; 0: none read
        const char* name;  // workname afterwards
        int keys;          // keys taken by a box
    };
    const Case cases[] = {
        {"a folder in lower case",
         {{"mnt.wrk", "CM1795.DAT"}},
         {{"cm1795.sfd", 'c'}},
         'c',
         "CM1795.DAT",
         0},
        {"a lower-case name",
         {{"MNT.WRK", "cm1795.dat"}},
         {{"CM1795.SFD", 'C'}},
         'C',
         "cm1795.dat",
         0},
        {"the exact names win",
         {{"MNT.WRK", "A.DAT"}, {"mnt.wrk", "B.DAT"}},
         {{"A.SFD", 'A'}, {"a.sfd", 'a'}, {"B.SFD", 'B'}},
         'A',
         "A.DAT",
         0},
        {"two work files, neither exact",
         {{"mnt.wrk", "A.DAT"}, {"Mnt.Wrk", "A.DAT"}},
         {{"A.SFD", 'A'}},
         0,
         "NONAME.SFD",
         1},
        {"two model files, neither exact",
         {{"MNT.WRK", "A.DAT"}},
         {{"a.sfd", 'a'}, {"a.SFD", 'b'}},
         0,
         "A.DAT",
         0},
    };
    for (const Case& c : cases) {
        test::WorkDir dir;
        for (const auto& [name, text] : c.work) dir.write(name, text);
        for (const auto& [name, tag] : c.models) write_model(name, tag);
        FDATA = SFD{};
        t.type({'x'});
        ASSERT_EQ(t.run([] { model_set(0); }).end, End::Returned) << c.what;
        EXPECT_EQ(FDATA.Cal_Mnt[0][0] & 0xFF, static_cast<std::uint8_t>(c.loaded)) << c.what;
        EXPECT_STREQ(workname, c.name) << c.what;
        EXPECT_EQ(t.keys.remaining(), 1u - c.keys) << c.what;
        while (t.keys.remaining() > 0) pc::getch();
    }
}

// A FIFO would keep start-up waiting for a writer on a blank screen, a device
// would be read as the model: anything but a plain file (or a link to one) is
// a file that cannot be opened, as the work file and as the model file.
TEST_F(InWorkDir, ASpecialFileIsAFileThatCannotBeOpened) {
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    struct Case {
        const char* what;
        std::function<void(const char* name)> make;
    };
    auto link_to = [](const char* target) {
        return [target](const char* name) { fs::create_symlink(target, name); };
    };
    const Case cases[] = {
        {"a FIFO", [](const char* name) { ASSERT_EQ(::mkfifo(name, 0600), 0); }},
        {"a folder", [](const char* name) { fs::create_directory(name); }},
        {"a link to a FIFO", link_to("fifo")},
        {"a link to a folder", link_to("folder")},
        {"a link to /dev/zero", link_to("/dev/zero")},
        {"a link to /dev/null", link_to("/dev/null")},
        {"a link to /dev/tty", link_to("/dev/tty")},
    };
    for (const Case& c : cases) {
        // As the work file: its box waits for a key, no model is read.
        c.make("MNT.WRK");
        write_model(".SFD", 'E');
        FDATA = SFD{};
        t.type({'x'});
        ASSERT_EQ(t.run([] { model_set(0); }).end, End::Returned) << c.what;
        EXPECT_STREQ(workname, "NONAME.SFD") << c.what;
        EXPECT_EQ(encode_sfd(FDATA), SfdBytes{}) << c.what;
        EXPECT_EQ(t.keys.remaining(), 0u) << c.what;

        // As the model file: its box for one second, the record as it was.
        fs::remove("MNT.WRK");
        write("MNT.WRK", "CM1795.DAT\n");
        c.make("CM1795.SFD");
        t.clock.sleeps.clear();
        ASSERT_EQ(t.run([] { model_set(0); }).end, End::Returned) << c.what;
        EXPECT_STREQ(workname, "CM1795.DAT") << c.what;
        EXPECT_EQ(encode_sfd(FDATA), SfdBytes{}) << c.what;
        EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{1000ms}) << c.what;
        fs::remove("MNT.WRK");
        fs::remove("CM1795.SFD");
    }
}

// --- model_load ---------------------------------------------------------------

// The loader says why a model could not be had, and shows, waits and changes
// nothing: what a caller without a screen needs of start-up's rule.
TEST_F(InWorkDir, TheLoaderSaysWhyWithoutABoxOrAChange) {
    using Outcome = ModelLoad::Outcome;
    const SfdBytes full = pattern(7);
    struct Case {
        const char* what;
        const char* work;         // nullptr: no work file
        std::size_t model_bytes;  // of the model file M.SFD; 0: none
        Outcome outcome;
        bool unnamed;
        std::size_t bytes;
    } cases[] = {
        {"no work file", nullptr, kSfdBytes, Outcome::NoWorkFile, false, 0},
        {"a name too long", "ABCDEFGHIJKLMNOPQRS.DAT", kSfdBytes, Outcome::NameTooLong, false, 0},
        {"no model file", "GONE.DAT", kSfdBytes, Outcome::NoModelFile, false, 0},
        {"no name", "  \n", kSfdBytes, Outcome::NoModelFile, true, 0},
        {"a short model file", "m.dat", 1000, Outcome::TooShort, false, 1000},
        {"the whole record", "M.DAT\n", kSfdBytes, Outcome::Loaded, false, kSfdBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("MNT.WRK");
        if (c.work) write("MNT.WRK", c.work);
        write("M.SFD", std::string(full.begin(), full.begin() + c.model_bytes));
        const auto before = screen();
        ModelLoad load;
        ASSERT_EQ(t.run([&load] { load = model_load(); }).end, End::Returned);
        EXPECT_EQ(load.outcome, c.outcome);
        EXPECT_EQ(load.unnamed, c.unnamed);
        EXPECT_EQ(load.bytes, c.bytes);
        SfdBytes expected{};
        std::copy_n(full.begin(), c.bytes, expected.begin());
        EXPECT_EQ(encode_sfd(load.record), expected);
        EXPECT_EQ(screen(), before);
        EXPECT_TRUE(t.clock.sleeps.empty());
        EXPECT_EQ(encode_sfd(FDATA), SfdBytes{});
        EXPECT_STREQ(workname, "");
    }
    write("MNT.WRK", "M.DAT");
    ModelLoad named;
    ASSERT_EQ(t.run([&named] { named = model_load(); }).end, End::Returned);
    EXPECT_EQ(named.name, "M.DAT");
    EXPECT_EQ(named.file, "M.SFD");
}

// A name ending in .DDC (any case) without a model file of its own is a
// standard DDC/CI model with the built-in record; with one, a factory model.
TEST_F(InWorkDir, AStandardModelIsADdcNameWithoutAModelFile) {
    struct Case {
        const char* work;
        bool standard;
    } cases[] = {
        {"VX700.DDC", true}, {"vx700.ddc\n", true}, {"M.DDC", false}, {"VX700.DAT", false}};
    write("M.SFD", std::string(kSfdBytes, '\x07'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        write("MNT.WRK", c.work);
        ModelLoad load;
        ASSERT_EQ(t.run([&load] {
                       load = model_load();
                       model_use(load);
                   }).end,
                  End::Returned);
        EXPECT_EQ(load.standard, c.standard);
        EXPECT_EQ(standard_model, c.standard);
        if (c.standard) {
            EXPECT_EQ(load.outcome, ModelLoad::Outcome::Loaded);
            EXPECT_EQ(encode_sfd(FDATA), encode_sfd(standard_record()));
            EXPECT_EQ(FDATA.ADJ_Data[0][0], 0x20);   // H-POSI
            EXPECT_EQ(FDATA.ADJ_Data[0][21], 0x44);  // TILT: rotation
            EXPECT_EQ(FDATA.ADJ_Data[0][12], 0);     // ABL has no standard code
        }
    }
}

// Each control of the standard record has the MCCS 2.0 code of what its bar
// says (KEY BALANCE is 40: 43 is the vertical keystone); the others none.
TEST(StandardRecord, EachControlHasItsMccsCode) {
    const SFD record = standard_record();
    const std::vector<std::pair<int, const char*>> named = {
        {0, "horizontal position"},
        {1, "horizontal size"},
        {2, "vertical position"},
        {3, "vertical size"},
        {4, "horizontal pincushion"},
        {5, "horizontal keystone"},
        {6, "horizontal pincushion balance"},
        {7, "key balance"},
        {8, "horizontal linearity"},
        {9, "vertical linearity"},
        {10, "contrast"},
        {11, "luminance"},
        {13, "red gain"},
        {14, "green gain"},
        {15, "blue gain"},
        {17, "red black level"},
        {18, "green black level"},
        {19, "blue black level"},
        {21, "rotation"},
        {22, "speaker volume"},
        {23, "microphone volume"},
    };
    // The controls with a title (0 to 25); the rest of ADJ_Data stays 0.
    for (int k = 0; k < 30; ++k) {
        const char* title = k < kAdjEntries && adjtitle[k] ? adjtitle[k] : "(untitled)";
        const auto it =
            std::find_if(named.begin(), named.end(), [k](const auto& n) { return n.first == k; });
        const int code = record.ADJ_Data[0][k];
        if (it == named.end()) {
            EXPECT_EQ(code, 0) << title;
            continue;
        }
        const ddc::VcpFeature* f = ddc::vcp_feature(static_cast<std::uint8_t>(code));
        ASSERT_NE(f, nullptr) << title << " " << code;
        EXPECT_STREQ(f->name, it->second) << title;
        EXPECT_TRUE(ddc::adjustment(f->code)) << title;
    }
}

// --- data_load --------------------------------------------------------------

class DataLoad : public InWorkDir, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DataLoad, TheBytesReadReplaceTheLeadingBytesOfTheRecord) {
    const std::size_t size = GetParam();
    const SfdBytes old = pattern(1);
    std::string file;
    std::mt19937 random(2);
    for (std::size_t i = 0; i < size; ++i) file += static_cast<char>(random());
    write("M.SFD", file);

    FDATA = decode_sfd(old);
    const bool too_short = size < kSfdBytes;
    if (too_short) t.type({'x'});  // for the box that says so
    const auto before = screen();
    ASSERT_EQ(t.run([] { data_load("M.SFD"); }).end, End::Returned);

    SfdBytes expected = old;
    std::memcpy(expected.data(), file.data(), std::min(size, kSfdBytes));
    EXPECT_EQ(encode_sfd(FDATA), expected);
    EXPECT_TRUE(t.clock.sleeps.empty());  // no timed box
    EXPECT_EQ(t.keys.remaining(), 0u);
    EXPECT_EQ(screen(), before);
}

// The record is loaded as far as the file goes, and the technician is told
// before the menus come up, until a key is pressed.
TEST_F(InWorkDir, AShortModelFileIsShownInABoxUntilAKey) {
    write("M.SFD", "0123456789");
    ASSERT_EQ(t.run([] { data_load("M.SFD"); }).end, End::Stopped);  // waiting for the key
    EXPECT_TRUE(t.shows(21, 11, {" Model File Too Short "}));
    EXPECT_TRUE(t.attrs(21, 11, 42, 11, 0x4F));
    EXPECT_EQ(FDATA.Cal_Mnt[0][0], '0' | '1' << 8);
}

// Exact, empty, half a 16-bit value, short, long.
INSTANTIATE_TEST_SUITE_P(Sizes, DataLoad, ::testing::Values(1127, 0, 1, 500, 2000));

TEST_F(InWorkDir, AFileThatCannotBeReadLeavesTheRecordAndIsReported) {
    fs::create_directory("DIR.SFD");
    write("LOCKED.SFD", std::string(kSfdBytes, '\x11'));
    fs::permissions("LOCKED.SFD", fs::perms::none);
    const bool locked = !std::ifstream("LOCKED.SFD").is_open();  // not as root
    const SfdBytes old = pattern(3);
    for (const char* name : {"NONE.SFD", "DIR.SFD", "LOCKED.SFD"}) {
        if (std::strcmp(name, "LOCKED.SFD") == 0 && !locked) continue;
        FDATA = decode_sfd(old);
        t.clock.sleeps.clear();
        const auto before = screen();
        ASSERT_EQ(t.run([name] { data_load(name); }).end, End::Returned) << name;
        EXPECT_EQ(encode_sfd(FDATA), old) << name;
        EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{1000ms}) << name;
        EXPECT_EQ(screen(), before) << name;
    }
}

// --- message boxes ---------------------------------------------------------

TEST_F(InWorkDir, BoxesPutBackTheScreenAndTheWindow) {
    for (bool keyed : {false, true}) {
        const auto before = screen();
        pc::window(3, 6, 78, 21);
        pc::textattr(0x9D);  // blinking: the box's colour must not keep the bit
        if (keyed) t.type({'q'});
        ASSERT_EQ(t.run([keyed] {
                       if (keyed)
                           message2(20, 10, " Can't Open Model File ");
                       else
                           message(20, 10, " Can't Open File ");
                   }).end,
                  End::Returned);
        EXPECT_EQ(screen(), before);
        EXPECT_TRUE(test::window_is(3, 6, 78, 21));
        pc::TextInfo info;
        pc::gettextinfo(&info);
        EXPECT_EQ(info.attribute, 0x4F);
    }
    EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{1000ms});  // message only
}

TEST_F(InWorkDir, Message2TakesAllOfAnExtendedKey) {
    t.type({pc::key::kUp, pc::key::from_ascii('n')});
    ASSERT_EQ(t.run([] { message2(20, 10, " Can't Open Model File "); }).end, End::Returned);
    EXPECT_EQ(pc::getch(), 'n');  // no scan code left behind
}

TEST_F(InWorkDir, NoMemoryForTheBoxEndsTheProgramWithItsOwnStatus) {
    const auto before = screen();
    t.machine.allocations_left = 0;
    for (bool keyed : {false, true}) {
        t.machine.deferred_stderr.clear();
        const auto result =
            t.run([keyed] { keyed ? message2(20, 10, " x ") : message(20, 10, " x "); });
        EXPECT_EQ(result.end, End::Exited);
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(screen(), before);
        EXPECT_EQ(t.machine.deferred_stderr, "iicadj: not enough memory for a message.\n");
    }
}

}  // namespace
