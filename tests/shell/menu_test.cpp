// The menu bar and the pull-downs, driven through the whole program with
// scripts of keys: where the program waits afterwards, with which bar item
// and pull-down item, and what the screen shows.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "scenario.h"
#include "screen/screen.h"
#include "shell/menu.h"

namespace {

using namespace pc::key;
using test::k;
using test::TestMachine;

struct MenuCase {
    const char* name;
    // Queued before the program starts; the state is checked once they have all been read and the
    // program asks for another.
    std::vector<std::uint16_t> keys;
    int pulldown;  // where it waits: 0 the bar, else the open pull-down
    // Counts from 0, while pull-downs count from 1: Right, Right, Enter gives bar item 2 and
    // pull-down 3. A hot key opens a pull-down without moving this item, so the two need not
    // match.
    int bar_item;
    // Compared only while a pull-down is open; on the bar the value is ignored.
    int item;  // highlighted pull-down item
    // 1 when the open pull-down was reached with Left or Right from another one, 0 when it was
    // opened from the bar or when the bar itself waits.
    int subcall;
};

// Left and Right in a pull-down start from the bar's current item, not from the open pull-down.
// After the hot key e, pull-down 3 is open over bar item 0, so Right goes to item 1 and opens
// pull-down 2, not 4.
const MenuCase kMenuCases[] = {
    {"start", {}, 0, 0, 0, 0},
    {"bar Left from the first item wraps to EXIT", {kLeft}, 0, 5, 0, 0},
    {"bar Right from EXIT wraps to the first", {kLeft, kRight}, 0, 0, 0, 0},
    {"bar Space from EXIT wraps to the first", {kLeft, kSpace}, 0, 0, 0, 0},
    {"bar Up, Down, Esc and other keys do nothing",
     {kRight, kUp, kDown, kEsc, k('x'), kF10},
     0,
     1,
     0,
     0},
    {"bar Enter opens the current item's pull-down", {kRight, kRight, kEnter}, 3, 2, 0, 0},
    {"bar hot key", {k('d')}, 1, 0, 0, 0},
    {"bar hot key in upper case", {k('Q')}, 4, 0, 0, 0},
    {"bar hot key leaves the current item", {kRight, k('e')}, 3, 1, 0, 0},
    {"Esc after a bar hot key brings back the current item", {k('e'), kEsc}, 0, 0, 0, 0},
    {"Right after a bar hot key opens the current item's neighbour", {k('e'), kRight}, 2, 1, 0, 1},
    {"pull-down Up from the first item wraps to the last", {k('e'), kUp}, 3, 0, 2, 0},
    {"pull-down Down from the last item wraps to the first", {k('e'), kUp, kDown}, 3, 0, 0, 0},
    {"pull-down Space wraps", {k('e'), kSpace, kSpace, kSpace}, 3, 0, 0, 0},
    {"pull-down other keys do nothing", {kEnter, kDown, k('x'), kHome, kF10}, 1, 0, 1, 0},
    {"one-item pull-down: Up, Down and Space stay on it",
     {kLeft, kEnter, kUp, kDown, kSpace},
     6,
     5,
     0,
     0},
    {"Left from the first pull-down opens EXIT without a key on the bar",
     {kEnter, kDown, kLeft},
     6,
     5,
     0,
     1},
    {"Right from EXIT opens the first pull-down", {kLeft, kEnter, kRight}, 1, 0, 0, 1},
    {"neighbours open one after another", {kEnter, kRight, kRight, kRight, kRight}, 5, 4, 0, 1},
    {"Esc after reopening ends it", {kEnter, kLeft, kEsc}, 0, 5, 0, 0},
    {"b in the first pull-down runs nothing and keeps the highlight",
     {kEnter, kDown, k('b')},
     1,
     0,
     1,
     0},
    {"a hot key beyond the last item in upper case", {k('q'), kDown, k('E')}, 4, 0, 1, 0},
    // The item's dialog is left with Esc.
    {"a hot key keeps the highlight", {k('e'), kDown, k('l'), kEsc}, 3, 0, 1, 0},
    {"Enter on an item keeps its highlight", {k('e'), kDown, kDown, kEnter, kEsc}, 3, 0, 2, 0},
    {"reopening after Esc starts on the first item", {kEnter, kDown, kEsc, kEnter}, 1, 0, 0, 0},
};

class MenuScenario : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuScenario, WaitsWhereExpected) {
    const MenuCase& c = GetParam();
    TestMachine t;
    auto result = test::run_program(t, c.keys);
    // Stopped means the script ran out while the program still wanted a key. After any other end
    // the menu state would say nothing, so the test gives up here.
    ASSERT_EQ(result.end, test::End::Stopped) << result;
    EXPECT_TRUE(test::waits_in(t, c.pulldown, c.bar_item, c.item));
    // waits_in looks at subcall only on the bar, so its value under an open pull-down is checked
    // here.
    EXPECT_EQ(subcall, c.subcall);
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuScenario, ::testing::ValuesIn(kMenuCases), [](const auto& info) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores in these names, so "pull-down Up"
    // becomes "pull_down_Up". The results must stay unique, so two cases may not differ in
    // punctuation alone. The cast keeps a negative char out of isalnum.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

}  // namespace
