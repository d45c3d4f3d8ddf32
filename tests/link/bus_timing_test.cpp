// The byte layer's timing on the simulated bus's timeline, measured from the
// line levels against the I2C standard mode's minima.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "../bus/bus_helpers.h"
#include "bus/interval_meter.h"
#include "link/ddcout.h"

namespace {

using namespace bustest;
using bus::Nanos;
using std::chrono::nanoseconds;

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
        bus::IntervalMeter seen;
        t.sim.attach(&seen);
        seen.start();
        send(read_request(0xAE, 0x00));
        read_block(3);
        t.sim.finish();

        // The standard mode's minima. The byte layer makes no repeated
        // start (each transfer ends with a stop, and the bus free time counts
        // before the next start), so tSU;STA is checked only if it shows.
        using M = bus::IntervalMeter;
        struct Bound {
            const char* name;
            M::Interval interval;
            nanoseconds minimum;
            bool made = true;
        };
        for (const Bound& b : {
                 Bound{"tLOW", M::Low, nanoseconds(4700)},
                 Bound{"tHIGH", M::High, nanoseconds(4000)},
                 Bound{"tHD;STA", M::HoldStart, nanoseconds(4000)},
                 Bound{"tSU;STA", M::SetupStart, nanoseconds(4700), false},
                 Bound{"tSU;STO", M::SetupStop, nanoseconds(4000)},
                 Bound{"tBUF", M::BusFree, nanoseconds(4700)},
                 Bound{"tSU;DAT", M::SetupData, nanoseconds(250)},
             }) {
            const std::optional<Nanos> shortest = seen.shortest(b.interval);
            if (!b.made && !shortest) continue;
            ASSERT_TRUE(shortest) << b.name << " never seen";
            EXPECT_GE(*shortest, 2 * b.minimum) << b.name << ": " << shortest->count() << " ns";
        }
        // Nine clocks a byte, eight bytes written and four read, and each stop's.
        EXPECT_EQ(seen.count(M::Low), (8 + 4) * 9 + 2);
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
