// The iicadj-model command as a technician runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ModelTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = (fs::temp_directory_path() / "iicadj-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        dir_ = dir;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Runs the tool with `arguments`, each passed as one word.
    Outcome run(std::initializer_list<std::string> arguments) {
        std::string command = quoted(IICADJ_MODEL_TOOL);
        for (const std::string& a : arguments) command.append(" ").append(quoted(a));
        command.append(" >").append(quoted(path("stdout")));
        command.append(" 2>").append(quoted(path("stderr")));
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(path("stdout")), read(path("stderr"))};
    }
    static std::string quoted(const std::string& word) {
        return std::string("'").append(word).append("'");
    }

    fs::path dir_;
};

TEST_F(ModelTool, DumpAndBuildRoundTripAnyModelFile) {
    std::mt19937 random(7);
    std::string model;
    for (int i = 0; i < 1127; ++i) model += static_cast<char>(random());
    write(path("A.SFD"), model);

    const Outcome dumped = run({"dump", path("A.SFD"), path("a.txt")});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Outcome built = run({"build", path("a.txt"), path("B.SFD")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(read(path("B.SFD")), model);
    EXPECT_NE(built.err.find("warning: "), std::string::npos);  // random EDID: wrong checksum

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
    for (std::size_t size : {0, 10, 1126}) {
        const std::string bytes(size, '\x07');
        write(path("S.SFD"), bytes);
        write(path("Z.SFD"), bytes + std::string(1127 - size, '\0'));
        const Outcome o = run({"dump", path("S.SFD")});
        EXPECT_EQ(o.status, 0) << size;
        EXPECT_EQ(o.err, "iicadj-model: warning: " + path("S.SFD") + ": " + std::to_string(size) +
                             " bytes, a model file has 1127; the rest is shown as zero, as the "
                             "alignment tool loads it\n");
        EXPECT_EQ(o.out, run({"dump", path("Z.SFD")}).out) << size;
    }
    write(path("X.SFD"), std::string(1128, '\0'));
    const Outcome o = run({"dump", path("X.SFD")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("1128 bytes, a model file has exactly 1127"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
}

TEST_F(ModelTool, AFaultyTextNamesFileAndLineAndWritesNothing) {
    write(path("bad.txt"), "[Cal_Mnt]\n1: 1 2 3\n");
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
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("usage: iicadj-model build"), std::string::npos);
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("iicadj-model dump"), std::string::npos);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "iicadj-model " IICADJ_VERSION "\n");
    EXPECT_EQ(run({"--version", "x"}).status, 2);
}

}  // namespace
