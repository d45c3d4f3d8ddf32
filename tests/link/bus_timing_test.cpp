// The byte layer's timing on the simulated bus's timeline, measured from the
// line levels against the I2C standard mode's minima.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "../bus/bus_helpers.h"
#include "link/ddcout.h"

namespace {

using namespace bustest;
using bus::Nanos;
using std::chrono::nanoseconds;

// Every interval standard mode bounds from below, as seen on the lines.
struct Intervals : bus::LineObserver {
    void lines(Nanos t, bool scl, bool sda) override {
        if (scl != scl_) {
            if (scl) {
                if (fell) low.push_back(t - *fell);
                rose = t;
            } else {
                if (rose) high.push_back(t - *rose);
                if (started) hold_start.push_back(t - *started);
                started.reset();
                fell = t;
            }
        }
        if (sda != sda_) {
            if (scl && scl_ && !sda) {  // start
                if (rose) setup_start.push_back(t - *rose);
                if (stopped) bus_free.push_back(t - *stopped);
                started = t;
            } else if (scl && scl_ && sda) {  // stop
                if (rose) setup_stop.push_back(t - *rose);
                stopped = t;
            } else if (!scl) {
                data_moved = t;  // set up until the clock rises
            }
        }
        if (scl && !scl_ && data_moved) {
            setup_data.push_back(t - *data_moved);
            data_moved.reset();
        }
        scl_ = scl;
        sda_ = sda;
    }

    bool scl_ = true, sda_ = true;
    std::optional<Nanos> rose, fell, started, stopped, data_moved;
    std::vector<Nanos> low, high, hold_start, setup_start, setup_stop, bus_free, setup_data;
};

// A write transfer (the EEPROM read request) and, with no pause between,
// the read transfer it asks for: every kind of clock the byte layer makes
// (master and monitor sending, acknowledged and not, start, stop). Once with
// port accesses that take no time, so that the pauses alone must keep the
// bounds, once with the 1 us an ISA-bus access takes. Each interval keeps
// twice its minimum: the margin slow edges on a long cable eat into.
TEST(BusTiming, EveryIntervalKeepsTwiceTheStandardModeMinimum) {
    for (Nanos access : {Nanos(0), Nanos(1000)}) {
        SCOPED_TRACE(testing::Message() << access.count() << " ns a port access");
        test::TestMachine t;
        t.sim.set_access_time(access);
        Intervals seen;
        t.sim.attach(&seen);
        send(read_request(0xAE, 0x00));
        read_block(3);
        t.sim.finish();

        struct Bound {
            const char* name;
            nanoseconds minimum;
            const std::vector<Nanos>& measured;
        };
        for (const Bound& b : {
                 Bound{"tLOW", nanoseconds(4700), seen.low},
                 Bound{"tHIGH", nanoseconds(4000), seen.high},
                 Bound{"tHD;STA", nanoseconds(4000), seen.hold_start},
                 Bound{"tSU;STA", nanoseconds(4700), seen.setup_start},
                 Bound{"tSU;STO", nanoseconds(4000), seen.setup_stop},
                 Bound{"tBUF", nanoseconds(4700), seen.bus_free},
                 Bound{"tSU;DAT", nanoseconds(250), seen.setup_data},
             }) {
            ASSERT_FALSE(b.measured.empty()) << b.name << " never seen";
            Nanos shortest = *std::min_element(b.measured.begin(), b.measured.end());
            EXPECT_GE(shortest, 2 * b.minimum) << b.name << ": " << shortest.count() << " ns";
        }
        // Nine clocks a byte, eight bytes written and four read, and each stop's.
        EXPECT_EQ(seen.low.size(), (8u + 4u) * 9u + 2u);
        // No port write moved both lines at once: on real wires nothing would
        // say which edge came first.
        EXPECT_EQ(t.sim.counts.both_lines, 0u);
    }
}

TEST(BusTiming, AWriteThatMovesBothLinesIsCounted) {
    test::TestMachine t;
    t.sim.write(0, 0x03);  // both pulled at once
    t.sim.write(0, 0x01);  // SDA alone
    t.sim.write(0, 0x02);  // both again
    t.sim.write(0, 0x02);  // neither
    EXPECT_EQ(t.sim.counts.both_lines, 2u);
}

}  // namespace
