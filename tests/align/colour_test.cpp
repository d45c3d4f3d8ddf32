// The colour drive and luminance screens on the simulated monitor: the
// colour number, what is sent for which key, values kept between visits,
// Enter and Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "align/dataout.h"
#include "align_kit.h"
#include "model/fileio.h"
#include "platform/keys.h"

namespace {

using namespace pc::key;
using test::code_of;
using test::milliseconds;
using test::Sent;

// The fixtures are themselves ScreenMachines, so their tests use t, hooked and sent() directly.
// Tests that loop over cases build a machine for each case instead.
struct Drive : testing::Test, test::ScreenMachine {};
struct Luminance : testing::Test, test::ScreenMachine {};

// With a highest colour number of 3 (the test model): 1 to 3 open the screen,
// everything else leaves it at once as Esc does.
TEST(DriveEntry, OnlyColourNumbersFrom1ToTheHighestOpenTheScreen) {
    struct Case {
        const char* typed;  // after erasing the default 1; nullptr: Esc
        bool opens;
    };
    const Case cases[] = {
        {"1", true},      {"2", true},      {"3", true},
        {"4", false},     {"0", false},     {"", false},  // an empty field is 0
        {nullptr, false}, {"65535", false},               // comes back as -1
        {"65537", true},                                  // low 16 bits: 1
    };
    for (const Case& c : cases) {
        test::ScreenMachine f;
        // For the nullptr case nothing is typed, so the Esc queued below answers the colour prompt
        // itself.
        if (c.typed) {
            f.t.type({kBackspace});
            f.t.type_text(c.typed);
            f.t.type({kEnter});
        }
        f.t.type({kEsc});
        f.run(drive_adj);
        const char* name = c.typed ? c.typed : "Esc";
        // Opening the screen makes one presence check, which tells an opened screen from a refused
        // number even though neither sends a message.
        EXPECT_EQ(f.presence_checks(), c.opens ? 1 : 0) << name;
        // A refused number returns before the final Esc is read, leaving one key in the script. An
        // opened screen, or the prompt in the Esc case, consumes it.
        EXPECT_EQ(f.t.keys.remaining(), c.opens || !c.typed ? 0u : 1u) << name;
        EXPECT_EQ(f.messages(), 0) << name;
        EXPECT_TRUE(f.area_cleared()) << name;
    }
}

TEST_F(Drive, TheScreenItsBarsAndNothingSentOnOpeningUpDownOrAnExtendedKeysZero) {
    // Both arrays get the same position, so the screen starts on bar 1 with no earlier selection
    // differing from it.
    adjport[3] = adjportold[3] = 1;
    adjdat[13] = 10;
    adjdat[16] = 255;
    t.type({kEnter});  // colour 1
    hooked.before = [&](int n) {
        // Key 0 is the Enter that answers the prompt, so the screen is first complete just before
        // key 1.
        if (n != 1) return;
        EXPECT_TRUE(framed(33, 6, 78, 17, 44, "<< DRIVE ADJUSTMENT >>"));
        const char* titles[4] = {" R-DRIVE ", " G-DRIVE ", " B-DRIVE ", " SUB CONTRAST "};
        const char* values[4] = {" 10", "  0", "  0", "255"};
        for (int p = 0; p < 4; ++p) {
            // Values stand on rows 9, 11, 13 and 15, with each title one row above its value.
            int row = 9 + 2 * p;
            EXPECT_EQ(t.text(53, row - 1, static_cast<int>(std::string(titles[p]).size())),
                      titles[p]);
            EXPECT_EQ(value_at(row), values[p]);
            // The selected bar has its own colour and a blinking title (0x9F is 0x1F with the
            // blink bit), as bamove leaves it; the others look as badisp draws them.
            EXPECT_EQ(t.attr(43, row), p == 1 ? 0x1F : 0x17) << p;
            EXPECT_EQ(t.attr(53, row - 1), p == 1 ? 0x9F : 0x30) << p;
        }
    };
    // From position 1, Up goes to 0 and the two Downs to 2; 'x' changes nothing, so 2 is what
    // adjport keeps.
    t.type({kUp, kDown, kDown, from_ascii('x'), kEsc});
    run(drive_adj);
    EXPECT_EQ(messages(), 0);
    EXPECT_EQ(adjport[3], 2);
    EXPECT_TRUE(area_cleared());
}

TEST_F(Drive, EveryKeyThatCanChangeAValueSendsIt) {
    struct Case {
        std::uint16_t key;
        int v, after;
    };
    // The page keys move by 10, and a step past either end leaves the value at that end: Right at
    // 255 sends 255, Left at 0 sends 0.
    const Case cases[] = {
        {kRight, 40, 41}, {kLeft, 40, 39}, {kHome, 40, 0},     {kEnd, 40, 255},
        {kPgUp, 40, 50},  {kPgDn, 40, 30}, {kRight, 255, 255},  // at the maximum still sent
        {kLeft, 0, 0},
    };
    for (const Case& c : cases) {
        test::ScreenMachine f;
        adjdat[13] = c.v;
        f.t.type({kEnter, c.key, kEsc});
        f.run(drive_adj);
        EXPECT_EQ(f.sent(), (std::vector<Sent>{{code_of(13), c.after}})) << c.key;
        // The value's 5 ms, then 30 ms for the monitor.
        std::vector<milliseconds> tail(f.t.clock.sleeps.end() - 2, f.t.clock.sleeps.end());
        EXPECT_EQ(tail, (std::vector<milliseconds>{milliseconds(5), milliseconds(30)}));
    }
}

TEST_F(Drive, TheSelectedControlsCodeIsSentAfterDown) {
    // Three Downs go from position 0 to 3, control 16, which Right raises to 1. The fourth Down
    // wraps to control 13, where Left at 0 still sends 0.
    t.type({kEnter, kDown, kDown, kDown, kRight, kDown, kLeft, kEsc});
    run(drive_adj);
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(16), 1}, {code_of(13), 0}}));
}

TEST_F(Drive, ValuesAreKeptBetweenVisitsAndWhateverTheColourNumber) {
    EXPECT_EQ(adjdat[13], 0);  // at program start
    t.type({kEnter, kPgUp, kPgUp, kPgUp, kPgUp, kEsc});
    run(drive_adj);
    EXPECT_EQ(adjdat[13], 40);
    t.type({kBackspace, from_ascii('2'), kEnter, kEsc});
    hooked.before = [&](int n) {
        // The key count runs on across both runs: the first visit takes keys 0 to 5, then
        // Backspace, '2' and Enter are 6 to 8. Key 9 is therefore the Esc on the reopened screen.
        if (n == 9) {
            EXPECT_EQ(value_at(9), " 40");
        }
    };
    run(drive_adj);
    EXPECT_EQ(adjdat[13], 40);
    // Ten delivered keys prove that the step for key 9 was reached, so the check inside the hook
    // cannot have been skipped unnoticed.
    EXPECT_EQ(hooked.delivered, 10);
}

TEST_F(Drive, EnterSendsTheColourStoreWithTheColourNumber) {
    t.type({kBackspace, from_ascii('2'), kEnter, kRight, kEnter});
    run(drive_adj);
    // The value is sent when Right is pressed, so Enter adds just the store, which carries the
    // colour number 2 and not the value.
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(13), 1}, {0xEB, 2}}));
    EXPECT_EQ(t.monitor().factory().colour_stores, 1);
    EXPECT_EQ(t.monitor().factory().last_colour, 2);
    std::vector<milliseconds> tail(t.clock.sleeps.end() - 2, t.clock.sleeps.end());
    // The colour store is followed by a 200 ms wait, where a value change is followed by 30 ms.
    EXPECT_EQ(tail, (std::vector<milliseconds>{milliseconds(5), milliseconds(200)}));
    EXPECT_TRUE(area_cleared());
}

TEST(DriveSelection, TheBarsNextToTheNewSelectionAreRedrawn) {
    struct Case {
        int from;
        std::uint16_t key;
        int to;
        std::vector<int> redrawn;  // positions
    };
    // The new selection and its neighbours on both sides are redrawn, counted round the ends:
    // selecting 0 redraws 3, 0 and 1 and leaves 2 alone. The old selection is one of the
    // neighbours, so it loses its highlight.
    const Case cases[] = {
        {3, kDown, 0, {0, 1, 3}}, {0, kDown, 1, {0, 1, 2}}, {1, kDown, 2, {1, 2, 3}},
        {2, kDown, 3, {0, 2, 3}}, {0, kUp, 3, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        test::ScreenMachine f;
        adjport[3] = adjportold[3] = c.from;
        f.t.type({kEnter, c.key, kEsc});
        // Key 1 is the arrow, after the Enter for the prompt. Esc as key 2 is needed as well,
        // since the titles are examined just before it.
        std::vector<bool> drawn = f.run_watching_titles(drive_adj, 4, 1);
        for (int p = 0; p < 4; ++p) {
            bool expected = std::find(c.redrawn.begin(), c.redrawn.end(), p) != c.redrawn.end();
            EXPECT_EQ(drawn[p], expected) << "from " << c.from << " to " << c.to << ": bar " << p;
        }
    }
}

TEST_F(Luminance, TheScreenOpensWithoutAPromptAndSendsNothingUntilAValueKey) {
    adjport[5] = adjportold[5] = 2;
    hooked.before = [&](int n) {
        // With no colour prompt, the screen is already drawn before the very first key.
        if (n != 0) return;
        EXPECT_TRUE(framed(33, 6, 78, 15, 44, "<< LUMINANCE ADJUSTMENT >>"));
        const char* titles[3] = {" CONTRAST ", " BRIGHTNESS ", " ABL "};
        for (int p = 0; p < 3; ++p) {
            int row = 9 + 2 * p;
            EXPECT_EQ(t.text(53, row - 1, static_cast<int>(std::string(titles[p]).size())),
                      titles[p]);
            EXPECT_EQ(value_at(row), "  0");
            EXPECT_EQ(t.attr(43, row), p == 2 ? 0x1F : 0x17) << p;
        }
    };
    // Down wraps from the last bar to the first and Up wraps back, so End acts on position 2,
    // control 12. The moves themselves send nothing.
    t.type({kDown, kUp, kEnd, kEsc});
    run(luminance_adj);
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(12), 255}}));
    EXPECT_EQ(presence_checks(), 1);
    EXPECT_EQ(adjdat[12], 255);
    EXPECT_TRUE(area_cleared());
}

TEST_F(Luminance, EnterSendsTheStore) {
    t.type({kDown, kPgDn, kEnter});
    run(luminance_adj);
    // Down selects control 11, whose value is already 0, so PgDn sends 0 again. This store carries
    // 0, as there is no colour number here.
    EXPECT_EQ(sent(), (std::vector<Sent>{{code_of(11), 0}, {0xEC, 0}}));
    EXPECT_EQ(t.monitor().factory().stores, 1);
    // This store is followed by 150 ms, shorter than the 200 ms after the colour store.
    std::vector<milliseconds> tail(t.clock.sleeps.end() - 2, t.clock.sleeps.end());
    EXPECT_EQ(tail, (std::vector<milliseconds>{milliseconds(5), milliseconds(150)}));
}

TEST(LuminanceSelection, TheBarsNextToTheNewSelectionAreRedrawn) {
    struct Case {
        int from;
        std::uint16_t key;
        std::vector<int> redrawn;
    };
    // With three bars, a selection and its two neighbours are the whole set, so each move redraws
    // every title.
    const Case cases[] = {{2, kDown, {0, 1, 2}}, {0, kDown, {0, 1, 2}}, {0, kUp, {0, 1, 2}}};
    for (const Case& c : cases) {
        test::ScreenMachine f;
        adjport[5] = adjportold[5] = c.from;
        f.t.type({c.key, kEsc});
        // The arrow is key 0 here because no prompt comes before it.
        std::vector<bool> drawn = f.run_watching_titles(luminance_adj, 3, 0);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(drawn[p], true) << c.from << " bar " << p;
    }
}

}  // namespace
