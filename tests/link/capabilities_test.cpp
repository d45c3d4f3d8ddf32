// The capabilities parser: a well-formed string taken apart, the strings
// real monitors send read with a warning at each place they leave the form,
// and garbage refused with its place.
#include "link/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bus/monitor.h"

namespace {

TEST(CapabilitiesParser, TakesAWellFormedStringApart) {
    const ParsedCapabilities caps = parse_capabilities(
        " (prot(monitor)type(crt)model(X17)cmds(01 02 03 0C F3)"
        "vcp(02 10 12 14(05 08 0b ) 60( 01 03)B0)mccs_ver(2.0)vendor(a(b)c))\r\n");
    ASSERT_TRUE(caps.ok) << caps.error << " at " << caps.at;
    EXPECT_TRUE(caps.warnings.empty());
    ASSERT_EQ(caps.sections.size(), 7u);
    EXPECT_EQ(caps.sections[2].name, "model");
    EXPECT_EQ(caps.sections[2].contents, "X17");
    EXPECT_EQ(caps.sections[6].contents, "a(b)c");
    EXPECT_EQ(caps.commands, (std::vector<unsigned char>{0x01, 0x02, 0x03, 0x0C, 0xF3}));
    ASSERT_EQ(caps.controls.size(), 6u);
    EXPECT_EQ(caps.controls[3].code, 0x14);
    EXPECT_EQ(caps.controls[3].values, (std::vector<unsigned char>{0x05, 0x08, 0x0B}));
    ASSERT_NE(caps.control(0x60), nullptr);
    EXPECT_EQ(caps.control(0x60)->values, (std::vector<unsigned char>{0x01, 0x03}));
    EXPECT_EQ(caps.control(0xB0)->values.size(), 0u);
    EXPECT_EQ(caps.control(0x16), nullptr);

    // The simulated monitor's own string is well formed.
    EXPECT_TRUE(parse_capabilities(bus::kCapabilities).ok);
}

// Strings out of the form, as real monitors send them: what can be read is
// read, each place said with its byte; the codes come out as if the string
// were well formed.
TEST(CapabilitiesParser, ReadsWhatRealMonitorsSendAndSaysWhere) {
    struct Case {
        std::string text;
        std::size_t at;       // of a warning
        const char* warning;  // its words, in part
        std::vector<unsigned char> controls;
    };
    const std::vector<unsigned char> ten_twelve{0x10, 0x12};
    for (const Case& c : std::vector<Case>{
             // codes packed without blanks, values too (an LG's)
             {"(prot(monitor)vcp(021012(10 00)14(0508))mccs_ver(2.1))",
              20,
              "codes without blanks between them",
              {0x02, 0x10, 0x12, 0x14}},
             // a section without parentheses, the final parenthesis missing
             {"(prot(monitor)type(lcd)model LCDPB287 cmds(01 0C)vcp(10 12)", 23,
              "section 'model' without parentheses", ten_twelve},
             {"(prot(monitor)vcp(10 12)mccs_ver(2.2)", 37, "no closing parenthesis at the end",
              ten_twelve},
             {"prot(monitor)vcp(10 12)", 0, "the string does not begin with '('", ten_twelve},
             {"(prot(monitor)VCP(10 12))", 14, "section 'VCP' not in lower case", ten_twelve},
             {"(vcp(10 12 10))", 11, "control 10 listed twice", ten_twelve},
             {"(vcp(10)vcp(12))", 8, "section 'vcp' given twice", ten_twelve},
             {"(vcp(10 12", 4, "section 'vcp': its parenthesis is not closed", ten_twelve},
             {"(vcp(10 1 12))", 8, "expected a code of two hex digits", ten_twelve},
             {"(vcp(10 GG 12))", 8, "expected a code of two hex digits", ten_twelve},
             {"(vcp(10 12x))", 10, "a code is two hex digits", {0x10}},
             {"(vcp(10 12(05 08", 10, "the values of control 12 are not closed", ten_twelve},
             {"(vcp(10 12)) x", 13, "something after the closing parenthesis", ten_twelve},
             {"(## vcp(10 12))", 1, "expected the name of a section", ten_twelve},
             {std::string("(vcp(10\0 12))", 13), 7, "a code is two hex digits", {0x12}},
         }) {
        const ParsedCapabilities caps = parse_capabilities(c.text);
        ASSERT_TRUE(caps.ok) << c.text << ": " << caps.error;
        const bool said =
            std::any_of(caps.warnings.begin(), caps.warnings.end(), [&](const CapsWarning& w) {
                return w.at == c.at && w.text.find(c.warning) != std::string::npos;
            });
        EXPECT_TRUE(said) << c.text << ": " << [&] {
            std::string all;
            for (const CapsWarning& w : caps.warnings)
                all += "\n  " + std::to_string(w.at) + ": " + w.text;
            return all;
        }();
        std::vector<unsigned char> codes;
        for (const CapsControl& control : caps.controls) codes.push_back(control.code);
        EXPECT_EQ(codes, c.controls) << c.text;
    }
    // What was packed keeps its values with its code.
    const ParsedCapabilities lg = parse_capabilities("(vcp(021012(10 00)14(0508)))");
    ASSERT_NE(lg.control(0x12), nullptr);
    EXPECT_EQ(lg.control(0x12)->values, (std::vector<unsigned char>{0x10, 0x00}));
    EXPECT_EQ(lg.control(0x14)->values, (std::vector<unsigned char>{0x05, 0x08}));
}

// A string with no section at all is refused with its place and reason,
// and nothing of it is kept.
TEST(CapabilitiesParser, GarbageIsRefusedWithItsPlace) {
    for (const auto& [text, at] : std::vector<std::pair<std::string, std::size_t>>{
             {"", 0},
             {"   ", 3},
             {"\xff\xfe\x81", 0},
             {"hello world", 0},
             {"  ((((", 2},
         }) {
        const ParsedCapabilities caps = parse_capabilities(text);
        EXPECT_FALSE(caps.ok) << text;
        EXPECT_FALSE(caps.error.empty()) << text;
        EXPECT_EQ(caps.at, at) << text << ": " << caps.error;
        EXPECT_TRUE(caps.controls.empty() && caps.sections.empty() && caps.warnings.empty())
            << text;
    }
}

// The simulated monitor's string in each shape its caps-shape fault gives
// it: each read with its warning, its controls all there.
TEST(CapabilitiesParser, EachShapeOfTheSimulatorsStringIsRead) {
    using S = bus::Faults::CapsShape;
    const ParsedCapabilities own = parse_capabilities(bus::kCapabilities);
    ASSERT_TRUE(own.ok && own.warnings.empty());
    for (S shape : {S::Packed, S::Bare, S::Unclosed, S::Capitals, S::Repeated}) {
        const ParsedCapabilities caps =
            parse_capabilities(bus::shaped_capabilities(bus::kCapabilities, shape));
        ASSERT_TRUE(caps.ok) << static_cast<int>(shape);
        EXPECT_FALSE(caps.warnings.empty()) << static_cast<int>(shape);
        EXPECT_EQ(caps.controls.size(), own.controls.size()) << static_cast<int>(shape);
        EXPECT_EQ(caps.commands, own.commands) << static_cast<int>(shape);
    }
    EXPECT_FALSE(parse_capabilities(bus::shaped_capabilities(bus::kCapabilities, S::Garbage)).ok);
}

}  // namespace
