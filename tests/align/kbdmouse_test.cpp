// The adjustment keys: the key reader's bytes, and the key map of both
// handlers in one table (limits, letter aliases, bytes of 128 and more, the
// selection's wrap, which keys redraw the bar and where).
#include "align/kbdmouse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "align/bars.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "support/harness.h"

namespace {

using namespace pc::key;
using test::End;

constexpr std::uint8_t kSentinel = 'x';

// The key value whose console bytes are `byte` alone (no scan code).
constexpr std::uint16_t byte_key(int byte) { return static_cast<std::uint16_t>(byte); }
std::uint16_t letter(char c) { return from_ascii(c); }

struct Keys : testing::Test {
    Keys() {
        std::uint8_t* screen = t.machine.screen();
        for (int i = 0; i < pc::kVideoBytes; i += 2) screen[i] = kSentinel;
    }
    // Calls `handler` once for each console byte of `keys`.
    void press(int (*handler)(), const std::vector<std::uint16_t>& keys) {
        int calls = 0;
        for (auto key : keys) {
            t.type({key});
            calls += (key & 0xFF) == 0 ? 2 : 1;
        }
        auto run = t.run([&] {
            for (int i = 0; i < calls; ++i) returned = handler();
        });
        ASSERT_EQ(run.end, End::Returned) << run;
    }
    // Whether the bar on 1-based `row` was drawn (its first cell).
    bool drawn(int row) const { return t.ch(43, row) != kSentinel; }

    test::TestMachine t;
    int returned = -1;
};

TEST_F(Keys, TheReaderUpperCasesLettersAndClearsBit7) {
    struct Case {
        std::uint16_t key;
        char in, up;
        int value;
    };
    const Case cases[] = {
        {letter('m'), 'm', 'M', 77},
        {letter('M'), 'M', 'M', 77},
        {letter('z'), 'z', 'Z', 90},
        {letter('1'), '1', '1', 49},
        {kEnter, 13, 13, 13},
        {kEsc, 27, 27, 27},
        {byte_key(0xC8), static_cast<char>(0xC8), static_cast<char>(0xC8), 72},
        {byte_key(0xE1), static_cast<char>(0xE1), static_cast<char>(0xE1), 0x61},  // no upper case
    };
    for (const Case& c : cases) {
        t.type({c.key});
        int r = -1;
        ASSERT_EQ(t.run([&] { r = mkeycheck(); }).end, End::Returned);
        EXPECT_EQ(r, c.value) << c.key;
        EXPECT_EQ(kbdval, c.value) << c.key;
        EXPECT_EQ(kbdvalin, c.in) << c.key;
        EXPECT_EQ(kbdvalup, c.up) << c.key;
    }
}

TEST_F(Keys, AnExtendedKeyIsTwoKeyValuesAndOnlyTheSecondActs) {
    FDATA.ADJ_Data[2][0] = 255;
    adjdat[0] = 10;
    barno = 0;
    t.type({kUp, kRight});
    std::vector<int> seen;
    std::vector<int> ports;
    ASSERT_EQ(t.run([&] {
                   for (int i = 0; i < 4; ++i) {
                       seen.push_back(data2keycheck());
                       ports.push_back(adjport[0]);
                   }
               }).end,
              End::Returned);
    EXPECT_EQ(seen, (std::vector<int>{0, 72, 0, 77}));
    EXPECT_EQ(ports, (std::vector<int>{0, 5, 5, 5}));  // Up on the first bar: the sixth
    EXPECT_EQ(adjdat[0], 11);
}

// One row of the key map: the control, its group and selection before, the
// keys, and what the handler leaves.
struct MapCase {
    const char* what;
    int handler;  // 1 data1keycheck, 2 data2keycheck
    int k, group, port;
    int m, v;
    std::vector<std::uint16_t> keys;
    int returned, v_after, port_after, old_after;
    int redraw_row;  // 1-based row drawn in full, 0 for none
};

class KeyMap : public Keys, public testing::WithParamInterface<MapCase> {};

TEST_P(KeyMap, AppliesTheKey) {
    const MapCase& c = GetParam();
    FDATA.ADJ_Data[2][c.k] = static_cast<std::uint8_t>(c.m);
    adjdat[c.k] = c.v;
    adjno = c.k;
    barno = c.group;
    adjport[c.group] = c.port;
    adjportold[c.group] = c.port;
    press(c.handler == 1 ? data1keycheck : data2keycheck, c.keys);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(kbdval, c.returned);
    EXPECT_EQ(adjdat[c.k], c.v_after);
    EXPECT_EQ(adjport[c.group], c.port_after);
    EXPECT_EQ(adjportold[c.group], c.old_after);
    for (int row = 9; row <= 21; ++row) EXPECT_EQ(drawn(row), row == c.redraw_row) << row;
    if (c.redraw_row != 0) {
        EXPECT_EQ(t.attr(43, c.redraw_row), 0x1F);
        EXPECT_EQ(t.attr(53, c.redraw_row - 1), 0x30);  // the title of badisp
    }
    char field[8];
    std::snprintf(field, sizeof field, "%3d", c.v_after);
    if (c.handler == 1) {
        // After any key the tilt screen's value field shows the value.
        EXPECT_EQ(t.text(38, 18, 3), field);
    } else if (c.redraw_row == 0) {
        EXPECT_EQ(t.ch(38, 9 + 2 * c.port), kSentinel) << "data2keycheck writes nothing more";
    }
}

// Tilt: control 21, group 2, its bar on 1-based row 18.
// Geometry: controls 0-5, group 0, rows 9 + 2k; drive: 13-16, group 3;
// luminance: 10-12, group 5.
const MapCase kMap[] = {
    // Value keys, the same for both handlers.
    {"tilt Home", 1, 21, 2, 0, 255, 100, {kHome}, 71, 0, 0, 0, 18},
    {"tilt PgUp", 1, 21, 2, 0, 255, 100, {kPgUp}, 73, 110, 0, 0, 18},
    {"tilt PgUp at m - 3", 1, 21, 2, 0, 255, 252, {kPgUp}, 73, 255, 0, 0, 18},
    {"tilt Left", 1, 21, 2, 0, 255, 100, {kLeft}, 75, 99, 0, 0, 0},
    {"tilt Left at 0", 1, 21, 2, 0, 255, 0, {kLeft}, 75, 0, 0, 0, 0},
    {"tilt Right", 1, 21, 2, 0, 255, 100, {kRight}, 77, 101, 0, 0, 0},
    {"tilt Right at m", 1, 21, 2, 0, 255, 255, {kRight}, 77, 255, 0, 0, 0},
    {"tilt End", 1, 21, 2, 0, 127, 3, {kEnd}, 79, 127, 0, 0, 18},
    {"tilt PgDn", 1, 21, 2, 0, 255, 100, {kPgDn}, 81, 90, 0, 0, 18},
    {"tilt PgDn at 4", 1, 21, 2, 0, 255, 4, {kPgDn}, 81, 0, 0, 0, 18},
    {"tilt Up does nothing", 1, 21, 2, 0, 255, 100, {kUp}, 72, 100, 0, 0, 0},
    {"tilt Down does nothing", 1, 21, 2, 0, 255, 100, {kDown}, 80, 100, 0, 0, 0},
    {"tilt a key without meaning", 1, 21, 2, 0, 255, 100, {letter('a')}, 65, 100, 0, 0, 0},
    {"tilt Enter", 1, 21, 2, 0, 255, 100, {kEnter}, 13, 100, 0, 0, 0},
    {"tilt letter m is Right", 1, 21, 2, 0, 255, 100, {letter('m')}, 77, 101, 0, 0, 0},
    {"tilt letter K is Left", 1, 21, 2, 0, 255, 100, {letter('K')}, 75, 99, 0, 0, 0},
    {"tilt letter g is Home", 1, 21, 2, 0, 255, 100, {letter('g')}, 71, 0, 0, 0, 18},
    {"tilt letter O is End", 1, 21, 2, 0, 255, 100, {letter('O')}, 79, 255, 0, 0, 18},
    {"tilt letter i is PgUp", 1, 21, 2, 0, 255, 100, {letter('i')}, 73, 110, 0, 0, 18},
    {"tilt letter Q is PgDn", 1, 21, 2, 0, 255, 100, {letter('Q')}, 81, 90, 0, 0, 18},
    {"tilt byte 0xCD is Right", 1, 21, 2, 0, 255, 100, {byte_key(0xCD)}, 77, 101, 0, 0, 0},
    {"geometry Home", 2, 3, 0, 3, 255, 100, {kHome}, 71, 0, 3, 3, 15},
    {"geometry PgUp", 2, 3, 0, 3, 255, 250, {kPgUp}, 73, 255, 3, 3, 15},
    {"geometry Left", 2, 3, 0, 3, 255, 100, {kLeft}, 75, 99, 3, 3, 0},
    {"geometry Right at m", 2, 3, 0, 3, 63, 63, {kRight}, 77, 63, 3, 3, 0},
    {"geometry End", 2, 0, 0, 0, 63, 0, {kEnd}, 79, 63, 0, 0, 9},
    {"geometry PgDn", 2, 5, 0, 5, 255, 5, {kPgDn}, 81, 0, 5, 5, 19},
    {"geometry letter p is Down", 2, 2, 0, 2, 255, 5, {letter('p')}, 80, 5, 3, 2, 0},
    {"geometry letter H is Up", 2, 2, 0, 2, 255, 5, {letter('H')}, 72, 5, 1, 2, 0},
    {"geometry byte 0xC8 is Up", 2, 2, 0, 2, 255, 5, {byte_key(0xC8)}, 72, 5, 1, 2, 0},
    // A value above the maximum (seeded geometry): each key checks only its
    // own direction.
    {"above m, Left drops by one", 2, 1, 0, 1, 255, 300, {kLeft}, 75, 299, 1, 1, 0},
    {"above m, PgDn drops by ten", 2, 1, 0, 1, 255, 300, {kPgDn}, 81, 290, 1, 1, 11},
    {"above m, Right comes to m", 2, 1, 0, 1, 255, 300, {kRight}, 77, 255, 1, 1, 0},
    {"above m, PgUp comes to m", 2, 1, 0, 1, 255, 300, {kPgUp}, 73, 255, 1, 1, 11},
    {"below 0, Right rises by one", 2, 1, 0, 1, 255, -20, {kRight}, 77, -19, 1, 1, 0},
    {"below 0, Left comes to 0", 2, 1, 0, 1, 255, -20, {kLeft}, 75, 0, 1, 1, 0},
    // The selection.
    {"geometry Up on the first bar", 2, 0, 0, 0, 255, 5, {kUp}, 72, 5, 5, 0, 0},
    {"geometry Down on the sixth bar", 2, 5, 0, 5, 255, 5, {kDown}, 80, 5, 0, 5, 0},
    {"drive Down on the fourth bar", 2, 16, 3, 3, 255, 5, {kDown}, 80, 5, 0, 3, 0},
    {"drive Up on the first bar", 2, 13, 3, 0, 255, 5, {kUp}, 72, 5, 3, 0, 0},
    {"luminance Up on the first bar", 2, 10, 5, 0, 255, 5, {kUp}, 72, 5, 2, 0, 0},
    {"luminance Down", 2, 11, 5, 1, 255, 5, {kDown}, 80, 5, 2, 1, 0},
    // Beyond the geometry controls the row follows the group's selection.
    {"drive End on the third bar", 2, 15, 3, 2, 255, 5, {kEnd}, 79, 255, 2, 2, 13},
    {"luminance Home on the second bar", 2, 11, 5, 1, 255, 5, {kHome}, 71, 0, 1, 1, 11},
    {"drive a key without meaning", 2, 13, 3, 0, 255, 5, {letter('x')}, 88, 5, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Handlers, KeyMap, testing::ValuesIn(kMap),
                         [](const testing::TestParamInfo<MapCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST_F(Keys, HoldingRightRaisesByExactlyOneAPress) {
    FDATA.ADJ_Data[2][21] = 255;
    adjdat[21] = 127;
    adjno = 21;
    press(data1keycheck, std::vector<std::uint16_t>(20, kRight));
    EXPECT_EQ(adjdat[21], 147);
}

}  // namespace
