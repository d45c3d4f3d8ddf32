// Files as the program's DOS file services gave them: case-blind names, plain
// files only, text ending at Ctrl-Z.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

// What open_file reads from `name`, or nullopt when it does not open.
std::optional<std::string> contents(const char* name, const char* mode) {
    std::FILE* file = pc::open_file(name, mode);
    if (file == nullptr) return std::nullopt;
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

TEST(FindFile, AnExactNameWinsElseTheOneEntryOfItsCaseBlindly) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* name;
        const char* found;  // "" for none
    };
    const Case cases[] = {
        {"exact", {"MNT.WRK"}, "MNT.WRK", "MNT.WRK"},
        {"lower case copy", {"mnt.wrk"}, "MNT.WRK", "mnt.wrk"},
        {"mixed case", {"Cm1795.Sfd"}, "cm1795.SFD", "Cm1795.Sfd"},
        {"exact beside another case", {"mnt.wrk", "MNT.WRK"}, "MNT.WRK", "MNT.WRK"},
        {"two others: no guess", {"mnt.wrk", "Mnt.Wrk"}, "MNT.WRK", ""},
        {"none", {"OTHER.WRK"}, "MNT.WRK", ""},
        {"only ASCII letters fold", {"\xC3\xA9.SFD"}, "\xC3\x89.SFD", ""},
        {"a longer name is no match", {"MNT.WRK2"}, "MNT.WRK", ""},
        {"in a folder", {"sub/cm1795.sfd"}, "sub/CM1795.SFD", "sub/cm1795.sfd"},
        {"the folder itself as given", {"sub/cm1795.sfd"}, "SUB/CM1795.SFD", ""},
        {"no name", {"MNT.WRK"}, "", ""},
    };
    for (const Case& c : cases) {
        test::WorkDir dir;
        fs::create_directory("sub");
        for (const char* f : c.files) dir.write(f, "x");
        EXPECT_EQ(pc::find_file(c.name), c.found) << c.what;
    }
}

TEST(OpenFile, ReadsTheFileCaseBlindlyInTextOrBinaryMode) {
    test::WorkDir dir;
    dir.write("cm1795.sfd", std::string("\x00\x1A\r\n\xEF", 5));
    EXPECT_EQ(contents("CM1795.SFD", "rb"), std::string("\x00\x1A\r\n\xEF", 5));
    EXPECT_EQ(contents("CM1795.SFD", "w"), std::nullopt);  // for reading only
    EXPECT_EQ(contents("CM1795.SFD", "r+"), std::nullopt);
    EXPECT_EQ(contents("NONE.SFD", "rb"), std::nullopt);
}

TEST(OpenFile, TextEndsAtCtrlZAndSkipsAByteOrderMarkAtItsStart) {
    struct Case {
        std::string bytes;
        std::string text;  // read in text mode
    };
    const Case cases[] = {
        {"CM1795.DAT\x1A", "CM1795.DAT"},  // COPY CON
        {"CM1795.DAT\r\n\x1A\x1A garbage", "CM1795.DAT\r\n"},
        {"\x1A"
         "CM1795.DAT",
         ""},
        {"\xEF\xBB\xBF"
         "CM1795.DAT\n",
         "CM1795.DAT\n"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB", "\xEF\xBB"},  // not a whole mark
        {" \xEF\xBB\xBF"
         "A",
         " \xEF\xBB\xBF"
         "A"},  // only at the start
        {"\xEF\xBB\xBF\x1A"
         "A",
         ""},
        {"", ""},
        {std::string(10000, 'a') + "\x1A" + "b", std::string(10000, 'a')},  // past a buffer
    };
    for (const Case& c : cases) {
        test::WorkDir dir;
        dir.write("MNT.WRK", c.bytes);
        EXPECT_EQ(contents("MNT.WRK", "r"), c.text) << c.bytes.substr(0, 20);
        EXPECT_EQ(contents("MNT.WRK", "rb"), c.bytes);  // binary mode: every byte
    }
}

// Opening any of these would wait for a writer (a FIFO), read a device or
// a folder: none opens, and none makes the caller wait.
TEST(OpenFile, OnlyAPlainFileOrALinkToOneOpens) {
    test::WorkDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    dir.write("plain", "P");
    struct Case {
        const char* name;
        const char* link_to;  // nullptr: `name` itself
    };
    const Case refused[] = {
        {"fifo", nullptr},       {"folder", nullptr},      {"/dev/null", nullptr},
        {"/dev/zero", nullptr},  {"/dev/tty", nullptr},    {"to-fifo", "fifo"},
        {"to-folder", "folder"}, {"to-null", "/dev/null"}, {"to-zero", "/dev/zero"},
        {"to-tty", "/dev/tty"},  {"dangling", "gone"},     {"TO-FIFO", nullptr},
    };
    for (const Case& c : refused) {
        if (c.link_to) fs::create_symlink(c.link_to, c.name);
        for (const char* mode : {"r", "rb"})
            EXPECT_EQ(contents(c.name, mode), std::nullopt) << c.name << " " << mode;
    }
    fs::create_symlink("plain", "to-plain");
    EXPECT_EQ(contents("to-plain", "rb"), "P");
    EXPECT_EQ(contents("TO-PLAIN", "r"), "P");
}

}  // namespace
