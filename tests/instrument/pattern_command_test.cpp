// The field put up by a command of the bench's: its words and the field's
// handed over as they are (no shell), exit status 0 the field up, any other
// the reason with its last line.
#include "instrument/pattern_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/work_dir.h"

namespace {

using instrument::Field;
using instrument::PatternCommand;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PatternCommand, GetsTheFieldAfterItsOwnWords) {
    test::WorkDir dir;
    const std::string out = (dir.path() / "args").string();
    // sh prints its arguments a line each: a word with a blank stays one.
    PatternCommand pattern({"sh", "-c", "printf '%s\\n' \"$@\" >> " + out, "show", "two words"});
    EXPECT_EQ(pattern.show(Field::white()), "");
    EXPECT_EQ(pattern.show(Field::grey(20)), "");
    EXPECT_EQ(contents(out), "two words\nwhite\n100\ntwo words\ngrey\n20\n");
}

TEST(PatternCommand, SaysWhyTheFieldIsNotUp) {
    PatternCommand failing({"sh", "-c", "echo starting; echo no generator on COM2 >&2; exit 4"});
    EXPECT_EQ(failing.show(Field::grey(20)),
              "the pattern command sh could not show grey 20 (exit status 4): no generator on "
              "COM2");
    PatternCommand missing({"no-such-pattern-tool"});
    EXPECT_EQ(missing.show(Field::white()),
              "the pattern command cannot be started: no program no-such-pattern-tool on PATH");
    PatternCommand hanging({"sh", "-c", "sleep 30"}, std::chrono::milliseconds(200));
    EXPECT_EQ(hanging.show(Field::white()),
              "the pattern command sh did not end within 1 s showing white");
}

}  // namespace
