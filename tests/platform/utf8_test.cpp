// The one UTF-8 check of text from outside: where a byte stops being UTF-8.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Utf8, TheFirstByteThatIsNoPartOfAWellFormedSequence) {
    const struct {
        std::string text;
        std::optional<std::size_t> fault;
    } cases[] = {
        {"", std::nullopt},
        {"7A1K40321", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"Jos\xC3\xA9", std::nullopt},       // U+00E9
        {"\xE2\x82\xAC 5", std::nullopt},    // U+20AC
        {"\xF0\x9F\x93\xBA", std::nullopt},  // U+1F4FA
        {"\xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF, the last
        {"\xEF\xBB\xBF"
         "x",
         std::nullopt},           // a byte-order mark is a character
        {"Jos\xE9", 3},           // Latin-1
        {"Jos\xE9 Ma", 3},        // ... its next byte no continuation
        {"\x80", 0},              // a continuation alone
        {"ab\xC0\x80", 2},        // an overlong NUL
        {"\xC1\xBF", 0},          // overlong
        {"\xE0\x80\xAF", 0},      // overlong, three bytes
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF0\x80\x80\xAF", 0},  // overlong, four bytes
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},  // no lead byte
        {"\xFF", 0},
        {"\xE2\x82", 0},        // cut off
        {"ok\xF0\x9F\x93", 2},  // cut off
        {"\xE2\x82\x41", 0},    // a third byte no continuation
    };
    for (const auto& c : cases) EXPECT_EQ(pc::utf8_fault(c.text), c.fault) << c.text;
    EXPECT_EQ(pc::utf8_refusal("--operator", "Jos\xE9"),
              "--operator is not UTF-8 text (byte 4 is 0xE9)");
    EXPECT_EQ(pc::utf8_refusal("--operator", "Jos\xC3\xA9"), "");
}

}  // namespace
