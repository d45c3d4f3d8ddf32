// The words of --colorimeter spotread:OPTIONS and --pattern-command, split
// as a shell splits them and no more.
#include "instrument/words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(Words, AreSplitAsAShellSplitsThemWithoutItsExpansions) {
    struct Case {
        const char* text;
        Words words;
    };
    for (const Case& c : std::vector<Case>{
             {"", {}},
             {"  \t ", {}},
             {"-y c", {"-y", "c"}},
             {"  -c   2\t-N ", {"-c", "2", "-N"}},
             {"-X 'my file.ccmx'", {"-X", "my file.ccmx"}},
             {"-X \"a \\\"b\\\" \\\\ c\"", {"-X", "a \"b\" \\ c"}},
             {"\"a\\nb\"", {"a\\nb"}},  // only \" and \\ are escapes in double quotes
             {"a\\ b c", {"a b", "c"}},
             {"'' x \"\"", {"", "x", ""}},
             {"pre'quoted part'post", {"prequoted partpost"}},
             {"$HOME *.ccmx `id` ;rm", {"$HOME", "*.ccmx", "`id`", ";rm"}},
         }) {
        auto got = instrument::split_words(c.text);
        // A refused text comes back as the other alternative, a string; the fatal assertion ends
        // the test before std::get would throw on it.
        ASSERT_TRUE(std::holds_alternative<Words>(got)) << c.text;
        EXPECT_EQ(std::get<Words>(got), c.words) << c.text;
    }
}

// In the third case the last quote is escaped, so it belongs to the word and closes nothing: the
// text counts as open although it ends in a quote character.
TEST(Words, AQuoteLeftOpenIsRefused) {
    for (auto [text, why] : std::vector<std::pair<const char*, const char*>>{
             {"-X 'file", "a single quote left open"},
             {"-X \"file", "a double quote left open"},
             {"-X \"file\\\"", "a double quote left open"},
             {"trailing\\", "a backslash at the end"},
         }) {
        auto got = instrument::split_words(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << text;
        EXPECT_EQ(std::get<std::string>(got), why) << text;
    }
}

}  // namespace
