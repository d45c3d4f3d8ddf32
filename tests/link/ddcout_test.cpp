// The I2C byte layer and the command messages, bit-banged against the
// simulated adapter and monitor.
#include "link/ddcout.h"
#include "link/iic.h"

#include <gtest/gtest.h>

#include "bus/messages.h"
#include "link/lptport.h"
#include "support/harness.h"

namespace {

using test::TestMachine;
using test::values;
using Bytes = std::vector<std::uint8_t>;

// SDA on every rising clock edge, and the master's own SDA bit then.
struct ClockSampler : bus::LineObserver {
    // Starting from the bus's present SCL level keeps an observer attached while SCL is already
    // high from taking its first call for a rising edge.
    explicit ClockSampler(bus::SimulatedBus& b) : bus(b), last_scl(b.scl()) {}
    void lines(bus::Nanos, bool scl, bool sda) override {
        if (scl && !last_scl) {
            sda_at_rise.push_back(sda);
            // The level passed in is the wire's, which the monitor can also pull low; a clear bit
            // 1 in the data register shows that the master itself has let SDA go.
            master_released.push_back(!(bus.data_register() & 0x02));
        }
        // Updated on every call, so a change of SDA while SCL stays high adds no second sample.
        last_scl = scl;
    }
    bus::SimulatedBus& bus;
    bool last_scl;
    std::vector<bool> sda_at_rise;
    std::vector<bool> master_released;
};

// The system's bus master on the simulated adapter and monitor.
struct Link : testing::Test {
    explicit Link(const bus::Faults& f = {}) : t(f) {}
    TestMachine t;
    // Needs at least one transfer on record, since back() of an empty record is undefined.
    const bus::Record& last() { return t.monitor().record().back(); }
};

TEST_F(Link, SendPutsEachBitOnSdaForItsClockThenReleasesSdaForTheAnswer) {
    IIC_START(0x50);  // an address nobody answers: the ninth clock shows the master alone
    ClockSampler s(t.sim);
    // Attached after the start, so the address byte's clocks are not sampled and the nine expected
    // belong to 0xA5 alone.
    t.sim.attach(&s);
    EXPECT_EQ(IIC_SEND(0xA5), 1);  // no acknowledge
    ASSERT_EQ(s.sda_at_rise.size(), 9u);
    // 0xA5 is 1010 0101, sent highest bit first; the final 1 is the ninth clock, where nobody
    // pulls SDA low.
    EXPECT_EQ(s.sda_at_rise, (std::vector<bool>{1, 0, 1, 0, 0, 1, 0, 1, 1}));
    EXPECT_TRUE(s.master_released[8]);
    EXPECT_FALSE(t.sim.scl());  // SCL held low between bytes
    EXPECT_TRUE(t.sim.sda());
}

TEST_F(Link, ReadAnswersEachByteAndLeavesTheLastUnacknowledged) {
    t.monitor().set_eeprom(0, 0, 0x00);
    t.monitor().set_eeprom(0, 1, 0xFF);
    t.monitor().set_eeprom(0, 2, 0x5A);
    EXPECT_EQ(IIC_START(0x6F), 0);
    EXPECT_EQ(IIC_READ(0), 0x00);
    EXPECT_EQ(IIC_READ(0), 0xFF);
    // The argument 1 leaves the byte unacknowledged, which tells the monitor to stop sending and
    // leave SDA free for the stop.
    EXPECT_EQ(IIC_READ(1), 0x5A);
    IIC_STOP();
    const bus::Transfer& tr = last().transfer;
    // The address 0x6F counts as a byte, so the three data bytes sit at indexes 1 to 3.
    ASSERT_EQ(tr.bytes.size(), 4u);
    EXPECT_TRUE(tr.bytes[1].ack);  // SDA held low on the ninth clock
    EXPECT_TRUE(tr.bytes[2].ack);
    EXPECT_FALSE(tr.bytes[3].ack);  // released: the read ends
    EXPECT_TRUE(tr.stopped);
}

TEST_F(Link, ReceiveReadsWhatSdaShows) {
    // Nobody drives SDA: every bit high.
    IIC_START(0x50);
    EXPECT_EQ(IIC_RECEIVE(), 0xFF);
    IIC_STOP();
    // The monitor holding SDA low for eight clocks.
    t.monitor().set_eeprom(0, 0, 0x00);
    IIC_START(0x6F);
    // With the master's SDA released, the zeros can come only from the monitor.
    SDA_HI();
    EXPECT_EQ(IIC_RECEIVE(), 0x00);
}

TEST_F(Link, StopLeavesBothLinesHigh) {
    IIC_START(0x6E);
    IIC_SEND(0x00);
    IIC_STOP();
    EXPECT_TRUE(t.sim.scl());
    EXPECT_TRUE(t.sim.sda());
    EXPECT_EQ(getSCL(), 1);
    EXPECT_EQ(getSDA(), 1);
    EXPECT_TRUE(last().transfer.stopped);
}

TEST_F(Link, SetVcpSendsTheFrameAndSucceedsWhenEveryByteIsAcknowledged) {
    struct Case {
        unsigned char vcp, value;
        Bytes wire;
    };
    // The last byte is the XOR of those before it: 6E^50^84^03 is B9, and B9^E0 gives 59 for the
    // first case.
    for (const Case& c : {Case{0xE0, 0x00, {0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}},
                          Case{0xE4, 0x01, {0x6E, 0x50, 0x84, 0x03, 0xE4, 0x00, 0x01, 0x5C}},
                          Case{0x10, 0xFF, {0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0xFF, 0x56}}}) {
        // Cleared for each case, so the one 5 ms sleep checked below belongs to this call.
        t.clock.sleeps.clear();
        EXPECT_EQ(set_vcp(c.vcp, c.value), 1);
        EXPECT_EQ(values(last().transfer), c.wire);
        EXPECT_TRUE(last().acted);
        EXPECT_EQ(t.monitor().control(c.vcp), c.value);
        EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{test::milliseconds(5)});
    }
    EXPECT_TRUE(t.monitor().factory().preset_mode);
    EXPECT_EQ(t.monitor().factory().user_mode_clears, 1);
    EXPECT_EQ(t.monitor().bad_frames(), 0);
}

TEST_F(Link, EveryByteWrittenKeepsBits2To7Clear) {
    t.sim.keep_writes = true;
    set_vcp(0xE0, 0);
    IIC_START(0x6F);
    IIC_READ(1);
    IIC_STOP();
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(t.sim.writes.empty());
    for (auto w : t.sim.writes) ASSERT_EQ(w & 0xFC, 0) << int(w);
}

TEST_F(Link, PresenceChkSendsOnlyTheAddress) {
    // Here 0 means acknowledged, the reverse of set_vcp, which returns 1 for success.
    EXPECT_EQ(presence_chk(), 0);
    EXPECT_EQ(values(last().transfer), Bytes{0x6E});
    EXPECT_TRUE(last().transfer.stopped);
    EXPECT_FALSE(last().message);
    EXPECT_EQ(t.clock.sleeps, std::vector<test::milliseconds>{test::milliseconds(5)});
}

struct NoMonitor : Link {
    NoMonitor() : Link(test::faults([](bus::Faults& f) { f.absent = true; })) {}
};

TEST_F(NoMonitor, NothingIsAcknowledgedAndTheChecksumIsZero) {
    EXPECT_EQ(presence_chk(), 1);
    EXPECT_EQ(set_vcp(0xE0, 0), 0);
    // The whole frame still goes out after the address is refused; only acknowledged bytes enter
    // the checksum, so it stays 0x00.
    EXPECT_EQ(values(last().transfer), (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x00}));
    for (const auto& b : last().transfer.bytes) EXPECT_FALSE(b.ack);
    EXPECT_FALSE(t.monitor().factory().preset_mode);
}

struct SourceNotAcknowledged : Link {
    // Bytes count from 0 with the address, so 1 is the source byte 0x50.
    SourceNotAcknowledged() : Link(test::faults([](bus::Faults& f) { f.nack_byte = 1; })) {}
};

TEST_F(SourceNotAcknowledged, TheChecksumLeavesTheSourceByteOut) {
    EXPECT_EQ(set_vcp(0x20, 0x33), 0);
    // This comes to 0xFA; with 0x50 included it would be 0xAA, the value the monitor needs to
    // accept the frame.
    std::uint8_t expected = 0x6E ^ 0x84 ^ 0x03 ^ 0x20 ^ 0x33;
    EXPECT_EQ(values(last().transfer), (Bytes{0x6E, 0x50, 0x84, 0x03, 0x20, 0x00, 0x33, expected}));
    EXPECT_FALSE(last().transfer.bytes[1].ack);
    // The monitor got a frame whose checksum does not match: not acted on.
    EXPECT_EQ(last().decoded.status, bus::FrameStatus::BadChecksum);
    EXPECT_FALSE(t.monitor().control(0x20));
}

}  // namespace
