// The machine itself: video segments, the keyboard queue behind both
// interfaces, the clock, ports, heap and exit.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "support/harness.h"

namespace {

using namespace std::chrono_literals;
using test::End;
using test::TestMachine;

TEST(Video, SegmentsAndModes) {
    TestMachine t;
    EXPECT_EQ(pc::video_memory(0xA000), nullptr);
    std::uint8_t* colour = pc::video_memory(0xB800);
    std::uint8_t* mono = pc::video_memory(0xB000);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(mono, nullptr);
    EXPECT_NE(colour, mono);
    colour[24 * 160 + 79 * 2] = 'Z';  // the bottom-right cell
    EXPECT_EQ(t.ch(80, 25), 'Z');
    EXPECT_EQ(pc::bios_video_mode(), 3);
}

TEST(Video, MonochromeModeShowsTheMonochromeSegment) {
    TestMachine t;
    t.presenter.mode = 7;
    EXPECT_EQ(pc::bios_video_mode(), 7);
    pc::cputs("M");  // the console writes where the display is
    EXPECT_EQ(pc::video_memory(0xB000)[0], 'M');
    EXPECT_EQ(pc::video_memory(0xB800)[0], ' ');
}

TEST(Video, TheScreenComesIntoUseOnceAndIsShownWhenTheProgramWaits) {
    TestMachine t;
    pc::bios_video_mode();
    EXPECT_EQ(t.presenter.begins, 0);
    pc::bios_set_cursor(0, 0);
    pc::cputs("x");
    EXPECT_EQ(t.presenter.begins, 1);
    int shown = t.presenter.presents;
    pc::delay(10);
    EXPECT_EQ(t.presenter.presents, shown + 1);
    // Shown again only when something changed: a cell written straight into
    // video memory, the cursor.
    pc::delay(10);
    EXPECT_EQ(t.presenter.presents, shown + 1);
    pc::video_memory(0xB800)[2 * 80 * 2 + 1] = 0x1F;
    pc::delay(10);
    EXPECT_EQ(t.presenter.presents, shown + 2);
    pc::bios_set_cursor(5, 5);
    pc::delay(10);
    EXPECT_EQ(t.presenter.presents, shown + 3);
}

TEST(Video, CursorShape) {
    TestMachine t;
    pc::bios_cursor_shape(1, 0);
    EXPECT_GT(t.machine.cursor_start, t.machine.cursor_end);
    pc::bios_cursor_shape(8, 9);
    EXPECT_EQ(t.machine.cursor_start, 8);
    EXPECT_EQ(t.machine.cursor_end, 9);
}

TEST(Keyboard, BiosAndConsoleShareOneQueue) {
    TestMachine t;
    t.type({pc::key::kUp, pc::key::from_ascii('a'), pc::key::kEsc});
    EXPECT_EQ(pc::bioskey(1), pc::key::kUp);  // looked at, not taken
    EXPECT_EQ(pc::getch(), 0);                // extended: 0, then the scan code
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::getch(), 0x48);
    EXPECT_EQ(pc::bioskey(0), 0x1E61);
    EXPECT_EQ(pc::getch(), 27);
    EXPECT_EQ(pc::kbhit(), 0);
    pc::delay(1);  // two empty polls in a row would wait for a key
    EXPECT_EQ(pc::bioskey(1), 0);
}

TEST(Keyboard, AKeyTypedLaterArrivesOnTheVirtualClock) {
    TestMachine t;
    t.type_after(1500ms, pc::key::kEsc);
    EXPECT_EQ(pc::kbhit(), 0);
    pc::delay(1000);
    EXPECT_EQ(pc::kbhit(), 0);
    pc::delay(600);
    EXPECT_EQ(pc::kbhit(), 1);
    EXPECT_EQ(pc::getch(), 27);
}

TEST(Keyboard, WaitingForAKeyAfterTheScriptStopsTheRun) {
    TestMachine t;
    t.type({pc::key::kEnter});
    auto result = t.run([] {
        pc::getch();
        pc::getch();
    });
    EXPECT_EQ(result.end, End::Stopped) << result;
}

TEST(Keyboard, ALoopThatOnlyPollsStopsTheRunInsteadOfSpinning) {
    TestMachine t;
    auto result = t.run([] {
        while (!pc::bioskey(1)) {
        }
    });
    EXPECT_EQ(result.end, End::Stopped) << result;
}

// A key value of 0 cannot be told from "no key" by the BIOS status call, so
// it never enters the queue: a menu polling for a key would spin on it.
TEST(Keyboard, AZeroKeyValueIsNoKey) {
    TestMachine t;
    t.type({0x0000, pc::key::kEsc, 0x0000});
    EXPECT_EQ(pc::bioskey(1), pc::key::kEsc);
    EXPECT_EQ(pc::bioskey(0), pc::key::kEsc);
    auto result = t.run([] { pc::getch(); });
    EXPECT_EQ(result.end, End::Stopped) << result;
}

// A loop that does something between polls but never waits cannot be told
// from a busy program by the idle check; when no key can ever arrive (the
// script has run out, or the next key is due later on a clock that does not
// move) the run stops instead of spinning for ever.
TEST(Keyboard, ALoopThatPollsWithoutEverWaitingStops) {
    for (bool later_key : {false, true}) {
        TestMachine t;
        if (later_key) t.type_after(100ms, pc::key::kEsc);
        auto result = t.run([] {
            while (!pc::kbhit()) pc::cputs(".");
        });
        EXPECT_EQ(result.end, End::Stopped) << result;
        EXPECT_NE(result.reason.find("never waits"), std::string::npos) << result;
    }
}

TEST(Keyboard, ALoopThatPollsBetweenDelaysRunsOnTheClock) {
    TestMachine t;
    t.type_after(300ms, pc::key::kEsc);
    int tries = 0;
    auto result = t.run([&] {
        while (!pc::kbhit()) {
            ++tries;
            pc::delay(50);
        }
    });
    EXPECT_EQ(result.end, End::Returned) << result;
    EXPECT_EQ(tries, 6);
}

// A read that must wait for a key the source can never give (the headless
// machine's keyboard) stops the run; it takes nothing from an empty buffer.
TEST(Keyboard, AReadWithNoKeyToComeStopsTheRun) {
    const std::function<void()> reads[] = {
        [] { pc::getch(); },
        [] { pc::bioskey(0); },
        [] {
            while (!pc::kbhit()) {
            }
        },
    };
    for (const auto& read : reads) {
        TestMachine t;
        pc::NoKeys none;
        t.machine.devices().keys = &none;
        auto result = t.run(read);
        EXPECT_EQ(result.end, End::Stopped) << result;
        EXPECT_NE(result.reason.find("none can come"), std::string::npos) << result;
    }
}

// Keys typed while the program is busy wait in a buffer of 15; each one
// beyond is dropped with a tone. Reading a key frees its place, but only for
// keys typed after it was read.
TEST(Keyboard, FifteenKeysWaitAndEachOneBeyondIsDroppedWithATone) {
    TestMachine t;
    pc::cputs("");  // the screen in use: keys come in while the program is busy
    for (int i = 0; i < 20; ++i) t.type_after(1ms, pc::key::from_ascii(static_cast<char>('a' + i)));
    pc::delay(50);
    EXPECT_EQ(t.machine.keys_waiting(), 15u);
    EXPECT_EQ(t.speaker.tones.size(), 5u);
    EXPECT_EQ(t.speaker.tones[0].start, std::chrono::milliseconds(50));  // found after the delay
    // Typed while 15 waited: gone, although the read that frees a place
    // comes before the program next looks.
    t.type_after(10ms, pc::key::from_ascii('!'));
    t.clock.advance_to(std::chrono::milliseconds(70));
    EXPECT_EQ(pc::getch(), 'a');
    EXPECT_EQ(t.speaker.tones.size(), 6u);
    // One typed once a place is free comes in last.
    t.type_after(10ms, pc::key::from_ascii('?'));
    pc::delay(50);
    std::string rest;
    while (pc::kbhit()) rest += static_cast<char>(pc::getch());
    EXPECT_EQ(rest, "bcdefghijklmno?");
    EXPECT_EQ(t.speaker.tones.size(), 6u);
}

// A source that always has another key (a stuck key, a flood) cannot hold
// the program in a look at the keyboard.
TEST(Keyboard, ASourceThatNeverRunsDryDoesNotHoldTheProgram) {
    struct Flood : pc::KeySource {
        std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
            return pc::key::kRight;
        }
    } flood;
    TestMachine t;
    t.machine.devices().keys = &flood;
    pc::cputs("");
    pc::delay(10);
    EXPECT_EQ(t.machine.keys_waiting(), 15u);
    EXPECT_GT(t.speaker.tones.size(), 0u);
    EXPECT_EQ(pc::bioskey(0), pc::key::kRight);
}

// Before the screen is in use no key is taken while the program is busy.
TEST(Keyboard, NothingIsGatheredBeforeTheScreenIsInUse) {
    TestMachine t;
    t.type_after(1ms, pc::key::kEsc);
    pc::delay(10);
    EXPECT_EQ(t.machine.keys_waiting(), 0u);
    EXPECT_EQ(t.keys.remaining(), 1u);
}

// The waits' look for Esc: it and the keys before it are taken, the keys
// after it stay; without an Esc nothing is taken. An Esc dropped from a full
// buffer still counts, so that a full buffer cannot keep a wait going.
TEST(Keyboard, EscIsTakenWithTheKeysBeforeItAndTheRestStay) {
    struct Case {
        const char* typed;  // '^' for Esc
        bool found;
        const char* left;
    };
    const Case cases[] = {
        {"ab", false, "ab"},
        {"ab^cd", true, "cd"},
        {"^", true, ""},
        {"a^b^", true, "b\x1b"},
        {"abcdefghijklmno^", true, ""},  // the 16th: dropped, but seen
        {"abcdefghijklmnopq", false, "abcdefghijklmno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TestMachine t;
        pc::cputs("");
        for (const char* p = c.typed; *p; ++p)
            t.type_after(1ms, *p == '^' ? pc::key::kEsc : pc::key::from_ascii(*p));
        pc::delay(50);
        EXPECT_EQ(pc::take_keys_through_esc(), c.found);
        std::string left;
        while (pc::kbhit()) left += static_cast<char>(pc::getch());
        EXPECT_EQ(left, c.left);
    }
}

TEST(Clock, DelaysAreRecordedAndCostNoTime) {
    TestMachine t;
    pc::delay(1000);
    pc::delay(5);
    EXPECT_EQ(t.clock.sleeps, (std::vector<std::chrono::milliseconds>{1000ms, 5ms}));
    EXPECT_EQ(pc::milliseconds(), 1005u);
}

TEST(Clock, AProgramThatWaitsForEverIsStopped) {
    TestMachine t;
    t.clock.limit = 60s;
    auto result = t.run([] {
        for (;;) pc::delay(50);
    });
    EXPECT_EQ(result.end, End::Stopped) << result;
}

TEST(Speaker, TonesAreRecordedWithTheirLength) {
    TestMachine t;
    pc::sound(500);
    pc::delay(50);
    pc::nosound();
    ASSERT_EQ(t.speaker.tones.size(), 1u);
    EXPECT_EQ(t.speaker.tones[0].hertz, 500u);
    EXPECT_EQ(t.speaker.tones[0].end - t.speaker.tones[0].start, 50ms);
}

class CountingPort : public test::EmptyPort {
public:
    std::uint8_t read(unsigned offset) override {
        reads.push_back(offset);
        return 0x87;
    }
    void write(unsigned offset, std::uint8_t value) override { writes.push_back({offset, value}); }
    std::vector<unsigned> reads;
    std::vector<std::pair<unsigned, std::uint8_t>> writes;
};

TEST(Ports, OnlyThePortsRegistersReachTheBackend) {
    CountingPort port;
    TestMachine t(port);
    EXPECT_EQ(pc::peek(0x40, 8), 0x378);
    EXPECT_EQ(pc::inportb(0x379), 0x87);
    pc::outportb(0x378, 0x03);
    EXPECT_EQ(pc::inportb(0x3BD), 0xFF);  // another port: floating bus
    pc::outportb(0x37B, 0x01);
    EXPECT_EQ(port.reads, std::vector<unsigned>{1});
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].first, 0u);
}

TEST(Ports, WithoutLpt1NothingReachesTheBackend) {
    CountingPort port;
    port.base = 0;
    TestMachine t(port);
    EXPECT_EQ(pc::peek(0x40, 8), 0);
    EXPECT_EQ(pc::inportb(1), 0xFF);
    pc::outportb(0, 0x01);
    EXPECT_TRUE(port.reads.empty());
    EXPECT_TRUE(port.writes.empty());
}

TEST(Heap, AllocationsCanBeMadeToFail) {
    TestMachine t;
    t.machine.allocations_left = 1;
    auto first = pc::allocate(208);
    ASSERT_TRUE(first);
    first[207] = 1;
    EXPECT_FALSE(pc::allocate(16));
}

TEST(Exit, AnExitIsObservedWithItsStatusAndTheScreen) {
    TestMachine t;
    auto result = t.run([] {
        pc::cputs("bye");
        pc::exit_program(1);
    });
    EXPECT_EQ(result.end, End::Exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(t.shows(1, 1, {"bye"}));
}

// The harness's screen checks: a cell off the screen or an empty rectangle
// is a mistake of the test, never a check that passes.
TEST(Harness, ScreenChecksOffTheScreenFail) {
    TestMachine t;
    EXPECT_FALSE(t.attrs(5, 1, 4, 1, 0x07));     // no cell at all
    EXPECT_FALSE(t.attrs(1, 25, 80, 26, 0x07));  // row 26
    EXPECT_TRUE(t.attrs(1, 1, 80, 25, 0x07));
    EXPECT_NONFATAL_FAILURE(t.ch(0, 1), "off the screen");
    EXPECT_NONFATAL_FAILURE(t.attr(81, 25), "off the screen");
    EXPECT_NONFATAL_FAILURE(t.text(1, 26, 1), "off the screen");
    EXPECT_FALSE(t.shows(79, 1, {"abc"}));  // runs past column 80
}

}  // namespace
