// The one writer of whole files: what it refuses before it opens anything,
// and that a write which fails at any call leaves the file that was there.
// No test names a device node but through a link of its own folder.
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in the current folder.
std::set<std::string> names() {
    std::set<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        found.insert(e.path().filename().string());
    return found;
}

mode_t mode_of(const char* file) {
    struct stat st {};
    EXPECT_EQ(::stat(file, &st), 0) << file;
    return st.st_mode & 07777;
}

// The system's calls, with a temporary name from a list while it lasts and a
// failure at one call.
class ScriptedCalls : public pc::WholeFileCalls {
public:
    std::vector<std::string> names;       // the temporary names, in turn
    int fail_write_after = -1;            // bytes written before ENOSPC; -1: none
    int fail_fsync = 0, fail_rename = 0;  // an errno, or 0
    std::vector<std::string> tried;

    std::string temporary_name(std::string_view name) override {
        std::string next = names.empty() ? pc::WholeFileCalls::temporary_name(name) : names[0];
        if (!names.empty()) names.erase(names.begin());
        tried.push_back(next);
        return next;
    }
    long write(int fd, const void* bytes, std::size_t count) override {
        if (fail_write_after < 0) return pc::WholeFileCalls::write(fd, bytes, count);
        if (fail_write_after == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t part = std::min(count, static_cast<std::size_t>(fail_write_after));
        fail_write_after -= static_cast<int>(part);
        return pc::WholeFileCalls::write(fd, bytes, part);
    }
    int fsync(int fd) override {
        if (fail_fsync == 0) return pc::WholeFileCalls::fsync(fd);
        errno = fail_fsync;
        return -1;
    }
    int rename(int folder, const char* from, const char* to) override {
        if (fail_rename == 0) return pc::WholeFileCalls::rename(folder, from, to);
        errno = fail_rename;
        return -1;
    }
};

TEST(WholeFile, ANewFileUnderTheUmaskAReplacedOneKeepsItsModeNoTemporaryLeft) {
    test::WorkDir dir;
    const mode_t mask = ::umask(027);
    EXPECT_EQ(pc::write_whole_file("new.txt", "one\n", {}), "");
    ::umask(mask);
    EXPECT_EQ(text_of("new.txt"), "one\n");
    EXPECT_EQ(mode_of("new.txt"), 0640u);

    dir.write("old.txt", "old\n");
    ::chmod("old.txt", 0604);
    EXPECT_EQ(pc::write_whole_file("old.txt", "new\n", {}), "");
    EXPECT_EQ(text_of("old.txt"), "new\n");
    EXPECT_EQ(mode_of("old.txt"), 0604u);

    // Through a link to a regular file: the file it leads to, the link kept.
    fs::create_directory("pages");
    dir.write("pages/unit.html", "old");
    fs::create_symlink("pages/unit.html", "unit.html");
    EXPECT_EQ(pc::write_whole_file("unit.html", "<p>new</p>", {}), "");
    EXPECT_TRUE(fs::is_symlink("unit.html"));
    EXPECT_EQ(text_of("pages/unit.html"), "<p>new</p>");
    EXPECT_EQ(names(), (std::set<std::string>{"new.txt", "old.txt", "pages", "unit.html"}));
    EXPECT_EQ(fs::directory_iterator("pages")->path().filename(), "unit.html");
}

// Each refusal before anything is opened for writing, as both the check and
// the write say it; the folder as it was. Devices are reached through links
// only: were one ever written, the link in the test's folder would be
// replaced, never the device.
TEST(WholeFile, WhatIsNoFileOrAKeptOneIsRefusedAndNothingMade) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "CM1795.DAT\n");
    dir.write("CM1795.SFD", "model");
    dir.write("recipe.txt", "wait\n");
    dir.write("log.db", "log");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    fs::create_directory("folder");
    fs::create_symlink("/dev/null", "to-null");
    fs::create_symlink("fifo", "to-fifo");
    fs::create_symlink("folder", "to-folder");
    fs::create_symlink("missing", "to-nothing");
    fs::create_symlink("CM1795.SFD", "to-model");
    fs::create_hard_link("recipe.txt", "recipe-again.txt");
    const std::vector<pc::KeptFile> kept = [] {
        std::vector<pc::KeptFile> k{{"the work file", "MNT.WRK"},
                                    {"the model file", "CM1795.SFD"},
                                    {"the recipe", "recipe.txt"}};
        pc::keep_log_files(k, "log.db", "the log");
        return k;
    }();
    const std::set<std::string> before = names();
    struct Case {
        std::string target;
        std::string refusal;
    };
    const Case cases[] = {
        {"fifo", "fifo is a FIFO, not a file: nothing is written to it"},
        {"folder", "folder is a folder, not a file: nothing is written to it"},
        {"folder/", "folder/ is a folder, not a file: nothing is written to it"},
        {"to-null",
         "to-null leads to /dev/null, a character device, not a file: nothing is "
         "written to it"},
        {"to-fifo", "to-fifo leads to " + fs::canonical("fifo").string() +
                        ", a FIFO, not a file: nothing is written to it"},
        {"to-folder", "to-folder leads to " + fs::canonical("folder").string() +
                          ", a folder, not a file: nothing is written to it"},
        {"to-nothing", "to-nothing is a link to nothing that is there: nothing is written"},
        {"absent/x.sav", "cannot write absent/x.sav: its folder absent: No such file or directory"},
        {"recipe.txt/x", "cannot write recipe.txt/x: Not a directory"},
        {"", "no file is named"},
        {"MNT.WRK", "MNT.WRK is the work file MNT.WRK, which is never written"},
        {"./CM1795.SFD", "./CM1795.SFD is the model file CM1795.SFD, which is never written"},
        {"to-model", "to-model is the model file CM1795.SFD, which is never written"},
        {"recipe-again.txt", "recipe-again.txt is the recipe recipe.txt, which is never written"},
        {"log.db", "log.db is the log log.db, which is never written"},
        {"log.db-wal", "log.db-wal is the log's -wal file log.db-wal, which is never written"},
        {"../" + dir.path().filename().string() + "/log.db-shm",
         "../" + dir.path().filename().string() +
             "/log.db-shm is the log's -shm file log.db-shm, which is never written"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::whole_file_refusal(c.target, kept), c.refusal) << c.target;
        EXPECT_EQ(pc::write_whole_file(c.target, "x", kept), c.refusal) << c.target;
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(text_of("CM1795.SFD"), "model");
    EXPECT_EQ(text_of("recipe.txt"), "wait\n");
    EXPECT_TRUE(fs::is_symlink("to-null"));
}

// A link planted at the temporary name is never followed: the name is taken
// with O_EXCL, and another is drawn.
TEST(WholeFile, ALinkAtTheTemporaryNameIsLeftAndAnotherNameTaken) {
    test::WorkDir dir;
    dir.write("CM1795.SFD", "model");
    fs::create_symlink("CM1795.SFD", "planted");
    ScriptedCalls calls;
    calls.names = {"planted", ".unit.sav.fresh"};
    EXPECT_EQ(pc::write_whole_file("unit.sav", "saved\n", {}, calls), "");
    EXPECT_EQ(calls.tried, (std::vector<std::string>{"planted", ".unit.sav.fresh"}));
    EXPECT_EQ(text_of("CM1795.SFD"), "model");
    EXPECT_TRUE(fs::is_symlink("planted"));
    EXPECT_EQ(text_of("unit.sav"), "saved\n");
    EXPECT_EQ(names(), (std::set<std::string>{"CM1795.SFD", "planted", "unit.sav"}));

    // The names drawn are new each time, beside the target, and hidden.
    pc::WholeFileCalls real;
    const std::string a = real.temporary_name("unit.sav"), b = real.temporary_name("unit.sav");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".unit.sav.", 0), 0u) << a;
    EXPECT_EQ(a.size(), std::string(".unit.sav.").size() + 12);
}

// A full disk, a failed sync or rename: the old file whole, the temporary
// file gone, and the call said.
TEST(WholeFile, AFailedWriteLeavesTheOldFileWhole) {
    test::WorkDir dir;
    const std::string old(5000, 'o');
    struct Case {
        const char* what;
        int write_after, fsync_error, rename_error;
        const char* said;
    };
    const Case cases[] = {
        {"full at once", 0, 0, 0, "No space left on device"},
        {"full halfway", 3000, 0, 0, "No space left on device"},
        {"sync", -1, EIO, 0, "Input/output error"},
        {"rename", -1, 0, EXDEV, "Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        dir.write("page.html", old);
        ScriptedCalls calls;
        calls.fail_write_after = c.write_after;
        calls.fail_fsync = c.fsync_error;
        calls.fail_rename = c.rename_error;
        EXPECT_EQ(
            pc::write_whole_file("page.html", std::string(8000, 'n'), {}, calls),
            std::string("cannot write page.html: ") + c.said + " (the file there is as it was)")
            << c.what;
        EXPECT_EQ(text_of("page.html"), old) << c.what;
        EXPECT_EQ(names(), std::set<std::string>{"page.html"}) << c.what;
    }
    ScriptedCalls full;
    full.fail_write_after = 10;
    EXPECT_EQ(pc::write_whole_file("new.html", "more than ten bytes", {}, full),
              "cannot write new.html: No space left on device (nothing is written)");
    EXPECT_EQ(names(), std::set<std::string>{"page.html"});
}

TEST(WholeFile, DashIsStandardOutput) {
    test::WorkDir dir;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(pc::write_output("-", "to the pipe\n", {}, out), "");
    std::rewind(out);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, out), 12u);
    EXPECT_STREQ(text, "to the pipe\n");
    std::fclose(out);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(pc::write_output("./-", "a file\n", {}, nullptr), "");
    EXPECT_EQ(text_of("-"), "a file\n");
}

}  // namespace
