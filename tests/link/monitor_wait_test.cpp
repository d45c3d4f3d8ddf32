// The shared wait on the monitor: presence polls, repeated factory commands,
// Esc, and the hint on the help line.
#include "link/monitor_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "link/ddcout.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"

namespace {

using test::End;
using test::milliseconds;

// Remembers row 24 and the time of every image the program shows.
struct HelpLineWatcher : pc::Presenter {
    explicit HelpLineWatcher(const pc::Clock& c) : clock(c) {}
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage& image) override {
        std::string row;
        for (int c = 0; c < pc::kColumns; ++c) row += pc::cp437_utf8(image.cells[23 * 160 + c * 2]);
        shown.push_back({clock.now(), row});
    }
    struct Shown {
        std::chrono::microseconds at;
        std::string row;
    };
    const pc::Clock& clock;
    std::vector<Shown> shown;
};

struct Wait : testing::Test {
    explicit Wait(const bus::Faults& f = {}) : t(f), watcher(t.clock) {
        t.machine.devices().presenter = &watcher;
        video_seg = pc::video_memory(0xB800);
        gethelp(3);
        pc::textattr(0x71);
        pc::bios_set_cursor(10, 12);
        help_before = t.text(24);
    }
    bool hint_seen() const {
        for (const auto& s : watcher.shown)
            if (s.row.find("Waiting for the monitor") != std::string::npos) return true;
        return false;
    }
    std::chrono::microseconds first_hint() const {
        for (const auto& s : watcher.shown)
            if (s.row.find("Waiting for the monitor") != std::string::npos) return s.at;
        return std::chrono::microseconds::max();
    }
    void expect_put_back() {
        EXPECT_EQ(t.text(24), help_before);
        pc::TextInfo info;
        pc::gettextinfo(&info);
        EXPECT_EQ(info.attribute, 0x71);
        int column, row;
        pc::bios_cursor(&column, &row);
        EXPECT_EQ(column, 10);
        EXPECT_EQ(row, 12);
    }

    test::TestMachine t;
    HelpLineWatcher watcher;
    std::string help_before;
};

TEST_F(Wait, AMonitorThatAnswersAtOnceCostsOneCheckAndNoKey) {
    t.type({pc::key::kEsc});
    int r = 0;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().address_polls(), 1);
    EXPECT_EQ(t.keys.remaining(), 1u);  // Esc is left for the screen
    EXPECT_FALSE(hint_seen());
    expect_put_back();
}

struct LateMonitor : Wait {
    LateMonitor() : Wait(test::faults([](bus::Faults& f) { f.late = 3; })) {}
};

TEST_F(LateMonitor, PollsEvery50msUntilItAnswers) {
    int r = 0;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().address_polls(), 4);
    std::vector<milliseconds> pattern{milliseconds(5),  milliseconds(50), milliseconds(5),
                                      milliseconds(50), milliseconds(5),  milliseconds(50),
                                      milliseconds(5)};
    EXPECT_EQ(t.clock.sleeps, pattern);
    EXPECT_FALSE(hint_seen());  // less than a second
}

struct AbsentMonitor : Wait {
    AbsentMonitor() : Wait(test::faults([](bus::Faults& f) { f.absent = true; })) {}
};

TEST_F(AbsentMonitor, EscAbandonsTheWaitAndTheHintComesAndGoes) {
    t.type_after(milliseconds(300), pc::key::from_ascii('x'));  // taken with the Esc after it
    t.type_after(milliseconds(1200), pc::key::kEsc);            // at 1.5 s
    int r = 1;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t.keys.remaining(), 0u);
    ASSERT_TRUE(hint_seen());
    EXPECT_GE(first_hint(), std::chrono::milliseconds(1000));
    EXPECT_LT(first_hint(), std::chrono::milliseconds(1100));
    // The hint, in the help line's colours.
    for (const auto& s : watcher.shown)
        if (s.row.find("Waiting") != std::string::npos) {
            EXPECT_EQ(s.row.substr(4, 27), "Waiting for the monitor ...");
            EXPECT_EQ(s.row.substr(60, 12), "Cancel : Esc");
            break;
        }
    // Nothing was sent once Esc was read.
    const bus::Transfer& tr = t.monitor().record().back().transfer;
    EXPECT_LE(tr.end, std::chrono::milliseconds(1500));
    EXPECT_GE(t.monitor().address_polls(), 27);
    expect_put_back();
}

TEST_F(AbsentMonitor, ACallerMayNameTheHelpContextToPutBack) {
    t.type_after(milliseconds(1500), pc::key::kEsc);
    EXPECT_EQ(t.run([] { EXPECT_EQ(wait_monitor(7), 0); }).end, End::Returned);
    EXPECT_EQ(t.text(34, 24, 14), "Exit : ESC key");
}

TEST_F(AbsentMonitor, ARepeatedCommandIsAbandonedWithEsc) {
    t.type_after(milliseconds(40), pc::key::kEsc);
    int r = 1;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(t.monitor().factory().preset_mode);
    // The try under way when Esc came went out whole; none after it: one
    // transfer and one 5 ms pause a try, and no try begun at 40 ms or later.
    EXPECT_TRUE(t.monitor().record().back().transfer.stopped);
    EXPECT_EQ(t.monitor().record().size(), t.clock.sleeps.size());
    EXPECT_LT(t.clock.now(), std::chrono::milliseconds(40 + 5));
}

struct FlakyMonitor : Wait {
    FlakyMonitor()
        : Wait(test::faults([](bus::Faults& f) {
              f.nack_byte = 3;
              f.nack_count = 2;
          })) {}
};

TEST_F(FlakyMonitor, AFactoryCommandIsRepeatedWithNoPauseOfItsOwnUntilAcknowledged) {
    int r = 0;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE4, 1); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().record().size(), 3u);
    EXPECT_EQ(t.monitor().bad_frames(), 2);
    EXPECT_EQ(t.monitor().factory().user_mode_clears, 1);
    EXPECT_EQ(t.clock.sleeps, std::vector<milliseconds>(3, milliseconds(5)));
}

struct NoAdapter : Wait {
    NoAdapter() : Wait(test::faults([](bus::Faults& f) { f.no_adapter = true; })) {}
};

// Without the adapter every byte would look acknowledged; the wait must not
// take that for a monitor.
TEST_F(NoAdapter, NothingIsTriedAndTheHintNamesTheAdapter) {
    t.type_after(milliseconds(1500), pc::key::kEsc);
    int r = 1;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t.sim.counts.writes, 0u);
    bool named = false;
    for (const auto& s : watcher.shown)
        named = named || s.row.find("No adapter on LPT1: waiting ...") == 4;
    EXPECT_TRUE(named);
    expect_put_back();

    t.type_after(milliseconds(200), pc::key::kEsc);
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE4, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t.sim.counts.writes, 0u);
    EXPECT_EQ(t.monitor().factory().eeprom_clears, 0);
}

// A line held low (a shorted cable, a monitor without power clamping the
// bus) makes every byte look acknowledged or no start possible. Neither wait
// takes that for a monitor: nothing is tried while the idle bus does not read
// high on both lines, the hint says which line, and Esc still ends the wait.
struct StuckCase {
    bool scl_low, sda_low;
    const char* hint;
};
std::ostream& operator<<(std::ostream& out, const StuckCase& c) { return out << c.hint; }

struct StuckBus : Wait, testing::WithParamInterface<StuckCase> {
    StuckBus()
        : Wait(test::faults([](bus::Faults& f) {
              f.scl_low = GetParam().scl_low;
              f.sda_low = GetParam().sda_low;
          })) {}
};

TEST_P(StuckBus, NeitherWaitTriesAndTheHintNamesTheLine) {
    t.type_after(milliseconds(1500), pc::key::kEsc);
    int r = 1;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    bool named = false;
    for (const auto& s : watcher.shown) named = named || s.row.find(GetParam().hint) == 4;
    EXPECT_TRUE(named);
    expect_put_back();

    t.type_after(milliseconds(300), pc::key::kEsc);
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    // SDA alone low is clocked in the hope of freeing it (see HeldSda);
    // nothing else is sent.
    if (GetParam().scl_low) {
        EXPECT_EQ(t.sim.counts.writes, 0u);
    }
    EXPECT_EQ(t.monitor().address_polls(), 0);
    EXPECT_TRUE(t.monitor().record().empty());
    EXPECT_FALSE(t.monitor().factory().preset_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StuckBus,
    testing::Values(StuckCase{false, true, "SDA held low: check cable and monitor power ..."},
                    StuckCase{true, false, "SCL held low: check cable and monitor power ..."},
                    StuckCase{true, true, "Bus held low: check cable and monitor power ..."}));

// A line that is let go again: the wait goes on as soon as the bus reads idle.
TEST(HeldBus, TheWaitGoesOnOnceTheBusIsFree) {
    test::TestMachine t;
    struct Clamp : pc::PortBackend {
        Clamp(pc::PortBackend& p, const pc::Clock& c) : port(p), clock(c) {}
        std::uint16_t lpt1_base() override { return port.lpt1_base(); }
        std::uint8_t read(unsigned offset) override {
            std::uint8_t v = port.read(offset);
            return offset == 1 && clock.now() < held ? v | 0x40 : v;
        }
        void write(unsigned offset, std::uint8_t value) override { port.write(offset, value); }
        void pause(std::chrono::microseconds us) override { port.pause(us); }
        pc::PortBackend& port;
        const pc::Clock& clock;
        milliseconds held{150};  // SDA reads low for the first three looks
    } clamp(t.sim, t.clock);
    t.machine.devices().ports = &clamp;
    int r = 0;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().address_polls(), 1);
    EXPECT_EQ(t.clock.sleeps, (std::vector<milliseconds>{milliseconds(50), milliseconds(50),
                                                         milliseconds(50), milliseconds(5)}));
}

// A monitor left in the middle of a read (the program killed after the first
// bit of a byte) holds SDA low until it is clocked on. The wait clocks SCL
// until SDA is let go, sends a stop, and goes on; SDA held for good gets
// nine clocks a look, and no stop, since SDA never rises.
struct ClockEdges : bus::LineObserver {
    void lines(bus::Nanos, bool scl, bool sda) override {
        if (!scl && was_scl) ++falls;
        if (scl && was_scl && sda && !was_sda && !stop_after) stop_after = falls;
        was_scl = scl;
        was_sda = sda;
    }
    bool was_scl = true, was_sda = true;
    int falls = 0;
    std::optional<int> stop_after;  // the first stop, after so many clocks
};

TEST(HeldSda, AMonitorLeftInTheMiddleOfAReadIsClockedFreeAndStopped) {
    test::TestMachine t(test::faults([](bus::Faults& f) { f.mid_read = true; }));
    ClockEdges edges;
    edges.was_sda = t.sim.sda();
    t.sim.attach(&edges);
    t.type_after(milliseconds(2000), pc::key::kEsc);
    int r = 0;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    ASSERT_TRUE(edges.stop_after.has_value());
    EXPECT_GE(*edges.stop_after, 7);  // the seven bits left of its byte
    EXPECT_LE(*edges.stop_after, 1 + link_timing::kRecoveryClocks);
    EXPECT_EQ(t.clock.sleeps, (std::vector<milliseconds>{milliseconds(5)}));
    ASSERT_EQ(t.monitor().record().size(), 1u);
    EXPECT_TRUE(t.monitor().record()[0].transfer.bytes[0].ack);
}

TEST(HeldSda, SdaHeldForGoodGetsNineClocksALookAndIsBlamed) {
    test::TestMachine t(test::faults([](bus::Faults& f) { f.sda_low = true; }));
    ClockEdges edges;
    edges.was_sda = false;
    t.sim.attach(&edges);
    t.type_after(milliseconds(120), pc::key::kEsc);  // looks at 0, 50 and 100 ms
    int r = 1;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(edges.falls, 3 * link_timing::kRecoveryClocks);
    EXPECT_FALSE(edges.stop_after.has_value());
    EXPECT_EQ(t.monitor().address_polls(), 0);
}

TEST(NoLpt1, TheWaitDoesNotTakeTheFloatingBusForAMonitor) {
    test::EmptyPort none;  // nothing behind the port: every register reads 0xFF
    none.base = 0;
    test::TestMachine t(none);
    EXPECT_EQ(presence_chk(), 0);  // what the bus alone would say
    t.type_after(milliseconds(500), pc::key::kEsc);
    int r = 1;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 0);
}

}  // namespace

namespace {

// The bounded wait: a late monitor is waited for, a silent one given up
// on once the time is over, and a missing adapter named, on virtual time.
TEST(BoundedWait, EndsWhenTheMonitorAnswersOrTheTimeIsOver) {
    struct Case {
        const char* name;
        bus::Faults faults;
        bool answered;
        const char* trouble;
        milliseconds least, most;  // how long it took
    };
    for (const Case& c : std::vector<Case>{
             {"at once", {}, true, nullptr, milliseconds(0), milliseconds(10)},
             {"late", test::faults([](bus::Faults& f) { f.late = 4; }), true, nullptr,
              milliseconds(200), milliseconds(300)},
             {"absent", test::faults([](bus::Faults& f) { f.absent = true; }), false, nullptr,
              milliseconds(500), milliseconds(560)},
             {"no adapter", test::faults([](bus::Faults& f) { f.no_adapter = true; }), false,
              kNoAdapterLabel, milliseconds(500), milliseconds(560)},
         }) {
        test::TestMachine t(c.faults);
        const std::string help_line = t.text(24);
        const auto start = t.clock.now();
        const WaitEnd end = wait_monitor_for(500);
        const auto took = std::chrono::duration_cast<milliseconds>(t.clock.now() - start);
        EXPECT_EQ(end.answered, c.answered) << c.name;
        EXPECT_EQ(std::string(end.trouble ? end.trouble : "-"), c.trouble ? c.trouble : "-")
            << c.name;
        EXPECT_GE(took, c.least) << c.name;
        EXPECT_LE(took, c.most) << c.name;
        EXPECT_EQ(t.text(24), help_line) << c.name;  // no hint written
    }
}

}  // namespace
