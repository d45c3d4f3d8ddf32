// The capabilities parser: a well-formed string taken apart, and every kind
// of malformed string reported with its place, never trusted.
#include "link/capabilities.h"

#include <gtest/gtest.h>

#include <string>

#include "bus/monitor.h"

namespace {

TEST(CapabilitiesParser, TakesAWellFormedStringApart) {
    const ParsedCapabilities caps = parse_capabilities(
        " (prot(monitor)type(crt)model(X17)cmds(01 02 03 0C F3)"
        "vcp(02 10 12 14(05 08 0b ) 60( 01 03)B0)mccs_ver(2.0)vendor(a(b)c))\r\n");
    ASSERT_TRUE(caps.ok) << caps.error << " at " << caps.at;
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

TEST(CapabilitiesParser, ReportsWhatIsMalformedAndWhere) {
    struct Case {
        std::string text;
        std::size_t at;
    };
    for (const Case& c : std::vector<Case>{
             {"", 0},
             {"prot(monitor)", 0},       // no outer parentheses
             {"(prot(monitor)", 14},     // not closed at the end
             {"(prot(monitor", 5},       // a section not closed
             {"(prot(monitor)) x", 16},  // after the end
             {"((monitor))", 1},         // no section name
             {"(prot monitor)", 6},      // no '(' after the name
             {"(vcp(10 1))", 8},         // a code of one digit
             {"(vcp(10 123))", 10},      // three digits
             {"(vcp(10 GG))", 8},        // not hex
             {"(vcp(10 12 10))", 11},    // listed twice
             {"(vcp(14(05 08)", 4},      // the section's parenthesis not closed
             {"(vcp(14(05(01))))", 10},  // values of values
             {"(cmds(01(02)))", 8},      // a command with values
             {"(vcp(10)vcp(12))", 8},    // a section twice
             {"(x(" + std::string(20, '(') + std::string(20, ')') + "))", 18},  // too deep
             {std::string("(vcp(10\0 12))", 13), 7},                            // a NUL within
         }) {
        const ParsedCapabilities caps = parse_capabilities(c.text);
        EXPECT_FALSE(caps.ok) << c.text;
        EXPECT_FALSE(caps.error.empty()) << c.text;
        EXPECT_EQ(caps.at, c.at) << c.text << ": " << caps.error;
        EXPECT_TRUE(caps.controls.empty() && caps.sections.empty()) << c.text;
    }
}

}  // namespace
