// Start-up on bad files: model files of every length from 0 to 1200 bytes of
// random content, and work files that are empty, binary, huge, not files at
// all, or hold tokens too long or with a path. The whole program is started
// in-process each time and followed until its menus wait for a key. Each
// time: no crash (the sanitizer build reads nothing outside a table), no
// hang, the boxes the technician is shown, the name and the record loaded,
// and every file left as it was (bytes and times).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/fileio.h"
#include "model/record.h"
#include "platform/keys.h"
#include "reliability_kit.h"
#include "shell/adjust.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// What start-up showed: each box in order, "key: TEXT" for one that waited
// for a key, "1 s: TEXT" for one shown for a second.
using Boxes = std::vector<std::string>;

// The box's text: the cells in bright white on red from column 21 of row 11.
std::string box_text(const test::TestMachine& t) {
    std::string text;
    for (int c = 21; c <= 80 && t.attr(c, 11) == 0x4F; ++c) text += t.text(c, 11, 1);
    return text;
}

// Follows start-up: a box that waits for a key gets Space; the run ends
// ("menu") when the menus wait for a key.
class StartUp : public pc::KeySource, public pc::Clock {
public:
    explicit StartUp(test::TestMachine& t) : t_(t) {
        t.machine.devices().keys = this;
        t.machine.devices().clock = this;
    }
    std::optional<std::uint16_t> next_key(std::optional<milliseconds> timeout) override {
        if (timeout) return std::nullopt;
        if (t_.text(3, 24, 76).find("MENU Move") != std::string::npos) throw pc::RunStopped{"menu"};
        boxes.push_back("key: " + box_text(t_));
        if (boxes.size() > 10) throw pc::RunStopped{"start-up keeps asking for keys"};
        return pc::key::kSpace;
    }
    std::chrono::microseconds now() const override { return t_.clock.now(); }
    void sleep(milliseconds duration) override {
        if (duration >= milliseconds(1000)) boxes.push_back("1 s: " + box_text(t_));
        t_.clock.sleep(duration);
    }
    Boxes boxes;

private:
    test::TestMachine& t_;
};

struct Outcome {
    test::RunResult result;
    Boxes boxes;
    std::string name;   // workname
    std::string title;  // the name field of the title line, columns 46-57
    SfdBytes record{};
};

Outcome start_program() {
    test::TestMachine t;
    StartUp follow(t);
    Outcome out;
    out.result = t.run([] { system_main(); });
    out.boxes = follow.boxes;
    out.name = workname;
    out.title = t.text(46, 1, 12);
    out.record = encode_sfd(FDATA);
    return out;
}

// The stamps of every entry of the folder (and below), by path.
std::map<std::string, test::FileStamp> stamps(const fs::path& dir) {
    std::map<std::string, test::FileStamp> all;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        all[it->path().string()] = test::stamp(it->path());
        if (it->is_symlink() || !it->is_directory()) it.disable_recursion_pending();
    }
    return all;
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// The leading bytes of `file` over a zero record.
SfdBytes record_of(const std::string& file) {
    SfdBytes bytes{};
    std::memcpy(bytes.data(), file.data(), std::min(file.size(), kSfdBytes));
    return bytes;
}

std::string right12(const std::string& name) {
    return name.size() >= 12 ? name.substr(0, 12) : std::string(12 - name.size(), ' ') + name;
}

const std::string kTooShort = "key:  Model File Too Short ";
const std::string kNoModelFile = "1 s:  Can't Open File ";
const std::string kNoWorkFile = "key:  Can't Open Model File ";
const std::string kTooLong = "key:  Model Name Too Long ";

TEST(StartUpFiles, ModelFilesOfEveryLengthFrom0To1200) {
    std::mt19937 rng(1795);
    for (std::size_t length = 0; length <= 1200; ++length) {
        SCOPED_TRACE("a model file of " + std::to_string(length) + " bytes");
        test::WorkDir dir;
        const std::string file = random_bytes(rng, length);
        dir.write("MNT.WRK", "M.DAT\n");
        dir.write("M.SFD", file);
        const auto before = stamps(dir.path());
        const Outcome out = start_program();
        ASSERT_EQ(out.result.reason, "menu") << out.result;
        EXPECT_EQ(out.boxes, length < kSfdBytes ? Boxes{kTooShort} : Boxes{});
        EXPECT_EQ(out.name, "M.DAT");
        EXPECT_EQ(out.title, "       M.DAT");
        EXPECT_TRUE(out.record == record_of(file)) << "the record is not the file's bytes";
        EXPECT_EQ(stamps(dir.path()), before);
    }
}

// A work file case: how the folder is made, what start-up shows, the name it
// takes and the model file whose bytes it loads ("" for none: the record
// stays all zero).
struct WorkCase {
    std::string name;
    std::function<void(const test::WorkDir&)> make;
    Boxes boxes;
    std::string workname;
    std::string loads;
    friend void PrintTo(const WorkCase& c, std::ostream* out) { *out << c.name; }
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A model beside every work file: M.SFD, the whole record, known bytes.
std::string model_bytes() {
    std::string m(kSfdBytes, '\0');
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<char>(i * 31 + 7);
    return m;
}

void symlink_to(const test::WorkDir& dir, const char* target, const char* name) {
    ASSERT_EQ(::symlink(target, (dir.path() / name).c_str()), 0) << std::strerror(errno);
}

std::vector<WorkCase> work_cases() {
    const std::string name22 = repeat('N', 18) + ".DAT";
    return {
        {"empty", [](auto& d) { d.write("MNT.WRK", ""); }, {kNoModelFile}, "", ""},
        {"blanks_and_line_ends",
         [](auto& d) { d.write("MNT.WRK", " \t\r\n \n"); },
         {kNoModelFile},
         "",
         ""},
        {"dos_text", [](auto& d) { d.write("MNT.WRK", "M.DAT\r\n\x1a"); }, {}, "M.DAT", "M.SFD"},
        {"huge_one_token",
         [](auto& d) { d.write("MNT.WRK", repeat('A', 10 * 1024 * 1024)); },
         {kTooLong},
         "NONAME.SFD",
         ""},
        {"huge_after_the_token",
         [](auto& d) { d.write("MNT.WRK", "M.DAT " + repeat('\xB1', 10 * 1024 * 1024)); },
         {},
         "M.DAT",
         "M.SFD"},
        {"a_directory",
         [](auto& d) { fs::create_directory(d.path() / "MNT.WRK"); },
         {kNoWorkFile},
         "NONAME.SFD",
         ""},
        {"a_fifo",
         [](auto& d) { ASSERT_EQ(::mkfifo((d.path() / "MNT.WRK").c_str(), 0600), 0); },
         {kNoWorkFile},
         "NONAME.SFD",
         ""},
        {"a_link_to_dev_zero",
         [](auto& d) { symlink_to(d, "/dev/zero", "MNT.WRK"); },
         {kNoWorkFile},
         "NONAME.SFD",
         ""},
        {"a_link_to_dev_null",
         [](auto& d) { symlink_to(d, "/dev/null", "MNT.WRK"); },
         {kNoWorkFile},
         "NONAME.SFD",
         ""},
        {"a_dangling_link",
         [](auto& d) { symlink_to(d, "nowhere", "MNT.WRK"); },
         {kNoWorkFile},
         "NONAME.SFD",
         ""},
        {"a_token_of_22",
         [name22](auto& d) { d.write("MNT.WRK", name22 + "\n"); },
         {kNoModelFile},
         name22,
         ""},
        {"a_token_of_23",
         [](auto& d) { d.write("MNT.WRK", repeat('N', 19) + ".DAT"); },
         {kTooLong},
         "NONAME.SFD",
         ""},
        {"a_token_of_100",
         [](auto& d) { d.write("MNT.WRK", repeat('N', 96) + ".DAT\n"); },
         {kTooLong},
         "NONAME.SFD",
         ""},
        {"a_token_of_10000",
         [](auto& d) { d.write("MNT.WRK", repeat('N', 9996) + ".DAT\n"); },
         {kTooLong},
         "NONAME.SFD",
         ""},
        {"a_path_in_the_token",
         [](auto& d) {
             fs::create_directories(d.path() / "sub" / "deeper");
             d.write("sub/deeper/P.SFD", model_bytes());
             d.write("MNT.WRK", "sub/deeper/P.DAT\n");
         },
         {},
         "sub/deeper/P.DAT",
         "sub/deeper/P.SFD"},
        {"a_path_up_and_back",
         [](auto& d) {
             fs::create_directories(d.path() / "sub");
             d.write("MNT.WRK", "sub/../M.DAT");
         },
         {},
         "sub/../M.DAT",
         "M.SFD"},
        {"a_path_to_a_missing_folder",
         [](auto& d) { d.write("MNT.WRK", "none/M.DAT"); },
         {kNoModelFile},
         "none/M.DAT",
         ""},
        {"the_model_a_directory",
         [](auto& d) {
             d.write("MNT.WRK", "D.DAT");
             fs::create_directory(d.path() / "D.SFD");
         },
         {kNoModelFile},
         "D.DAT",
         ""},
        {"the_model_a_fifo",
         [](auto& d) {
             d.write("MNT.WRK", "F.DAT");
             ASSERT_EQ(::mkfifo((d.path() / "F.SFD").c_str(), 0600), 0);
         },
         {kNoModelFile},
         "F.DAT",
         ""},
        {"the_model_a_link_to_dev_zero",
         [](auto& d) {
             d.write("MNT.WRK", "Z.DAT");
             symlink_to(d, "/dev/zero", "Z.SFD");
         },
         {kNoModelFile},
         "Z.DAT",
         ""},
        {"the_model_a_link_to_dev_tty",
         [](auto& d) {
             d.write("MNT.WRK", "T.DAT");
             symlink_to(d, "/dev/tty", "T.SFD");
         },
         {kNoModelFile},
         "T.DAT",
         ""},
        {"the_model_a_link_to_a_file",
         [](auto& d) {
             d.write("MNT.WRK", "L.DAT");
             symlink_to(d, "M.SFD", "L.SFD");
         },
         {},
         "L.DAT",
         "M.SFD"},
    };
}

struct WorkFiles : testing::TestWithParam<WorkCase> {};

TEST_P(WorkFiles, StartUpGoesOnAndChangesNothing) {
    const WorkCase& c = GetParam();
    test::WorkDir dir;
    dir.write("M.SFD", model_bytes());
    c.make(dir);
    if (HasFatalFailure()) return;
    const auto before = stamps(dir.path());
    const Outcome out = start_program();
    ASSERT_EQ(out.result.reason, "menu") << out.result;
    EXPECT_EQ(out.boxes, c.boxes);
    EXPECT_EQ(out.name, c.workname);
    EXPECT_EQ(out.title, right12(c.workname));
    const SfdBytes expected = c.loads.empty() ? SfdBytes{} : record_of(test::read_bytes(c.loads));
    EXPECT_TRUE(out.record == expected)
        << "the record is not " << (c.loads.empty() ? "zero" : c.loads);
    EXPECT_EQ(stamps(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkFiles, testing::ValuesIn(work_cases()),
                         [](const testing::TestParamInfo<WorkCase>& info) {
                             return info.param.name;
                         });

// Work files of random bytes (the first token may be anything, or too long):
// whatever start-up makes of them, it goes on with a name of at most 22
// characters taken from the file, and changes nothing.
TEST(StartUpFiles, WorkFilesOfRandomBytes) {
    std::mt19937 rng(23);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("random work file " + std::to_string(i));
        test::WorkDir dir;
        dir.write("M.SFD", model_bytes());
        const std::string work = random_bytes(rng, rng() % 64);
        dir.write("MNT.WRK", work);
        const auto before = stamps(dir.path());
        const Outcome out = start_program();
        ASSERT_EQ(out.result.reason, "menu") << out.result;
        EXPECT_LE(out.name.size(), 22u);
        EXPECT_TRUE(out.name == "NONAME.SFD" || work.find(out.name) != std::string::npos)
            << out.name;
        for (const std::string& box : out.boxes)
            EXPECT_TRUE(box == kNoModelFile || box == kTooLong || box == kNoWorkFile) << box;
        EXPECT_EQ(stamps(dir.path()), before);
    }
}

// A work file or model file the user may not read is one that cannot be
// opened. Root reads every file whatever its mode, so this cannot be shown
// when the tests run as root.
TEST(StartUpFiles, UnreadableFilesCannotBeOpened) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, who can read a file of mode 000";
    for (const char* unreadable : {"MNT.WRK", "M.SFD"}) {
        SCOPED_TRACE(unreadable);
        test::WorkDir dir;
        dir.write("MNT.WRK", "M.DAT\n");
        dir.write("M.SFD", model_bytes());
        fs::permissions(dir.path() / unreadable, fs::perms::none);
        const auto before = stamps(dir.path());
        const Outcome out = start_program();
        ASSERT_EQ(out.result.reason, "menu") << out.result;
        const bool work = std::string(unreadable) == "MNT.WRK";
        EXPECT_EQ(out.boxes, Boxes{work ? kNoWorkFile : kNoModelFile});
        EXPECT_EQ(out.name, work ? "NONAME.SFD" : "M.DAT");
        EXPECT_TRUE(out.record == SfdBytes{});
        EXPECT_EQ(stamps(dir.path()), before);
        fs::permissions(dir.path() / unreadable, fs::perms::owner_all);
    }
}

}  // namespace
