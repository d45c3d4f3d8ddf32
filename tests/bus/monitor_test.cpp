// The simulated monitor, talked to by the system's bus master.
#include "bus/monitor.h"

#include <gtest/gtest.h>

#include "bus_helpers.h"
#include "link/lptport.h"
#include "platform/pc.h"

namespace {

using namespace bustest;
using test::TestMachine;

struct Sim : testing::Test {
    explicit Sim(const bus::Faults& f = {}) : t(f) {}
    bus::Monitor& monitor() { return t.monitor(); }
    TestMachine t;
};

TEST_F(Sim, StoresAnEepromBlockAndReturnsItAfterAReadRequest) {
    Bytes data = sixteen(0x31);
    EXPECT_EQ(send(eeprom_write(0xAE, 0xB0, data)), std::vector<int>(24, 0));
    EXPECT_EQ(monitor().eeprom(0xAE, 0xB0), 0x31);
    send(read_request(0xAE, 0xB0));
    EXPECT_EQ(read_block(16), data);
    // The next read goes on where the last one stopped.
    send(eeprom_write(0xAE, 0xC0, sixteen(0x02)));
    EXPECT_EQ(read_block(2), (Bytes{0x02, 0x09}));
    EXPECT_EQ(monitor().bad_frames(), 0);
}

TEST_F(Sim, OffsetsWrapWithinTheDevice) {
    send(eeprom_write(0xAC, 0xF8, sixteen(0x10)));
    EXPECT_EQ(monitor().eeprom(0xAC, 0xFF), 0x10 + 7 * 7);
    EXPECT_EQ(monitor().eeprom(0xAC, 0x00), 0x10 + 8 * 7);
    EXPECT_EQ(monitor().eeprom(0xAD, 0x00), 0xFF);  // the next device is untouched
}

TEST_F(Sim, AFrameWithABadChecksumIsAcknowledgedButNotActedOn) {
    Bytes bytes = frame({0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0x40});
    bytes.back() ^= 0x01;
    EXPECT_EQ(send(bytes), std::vector<int>(8, 0));
    const bus::Record& r = monitor().record().back();
    EXPECT_TRUE(r.message);
    EXPECT_EQ(r.decoded.status, bus::FrameStatus::BadChecksum);
    EXPECT_FALSE(r.acted);
    EXPECT_FALSE(monitor().control(0x10));
    EXPECT_EQ(monitor().bad_frames(), 1);
}

TEST_F(Sim, AnswersOnlyAMessageInItsOwnFrame) {
    send(frame({0x6E, 0x52, 0x84, 0x03, 0x10, 0x00, 0x40}));  // neither source byte
    send(frame({0x6E, 0x50, 0x85, 0x03, 0x10, 0x00, 0x40}));  // length one too many
    EXPECT_FALSE(monitor().control(0x10));
    EXPECT_EQ(monitor().bad_frames(), 2);
    EXPECT_EQ(monitor().record().back().decoded.status, bus::FrameStatus::Malformed);
}

// A monitor acts on a message at its stop condition: a master that forgets
// IIC_STOP has changed nothing, whether a new start follows or the run ends.
TEST_F(Sim, ActsOnAMessageOnlyAtItsStop) {
    auto without_stop = [](const Bytes& bytes) {
        IIC_START(bytes[0]);
        for (std::size_t i = 1; i < bytes.size(); ++i) IIC_SEND(bytes[i]);
    };
    without_stop(frame({0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00}));
    EXPECT_EQ(presence_chk(), 0);  // its start follows at once
    without_stop(read_request(0xAE, 0x10));
    send(eeprom_write(0xAC, 0x00, sixteen(0x40)));  // the read pointer is not moved
    without_stop(frame({0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0x22}));
    t.sim.finish();

    const auto& record = monitor().record();
    ASSERT_EQ(record.size(), 5u);
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_FALSE(record[i].transfer.stopped) << i;
        EXPECT_EQ(record[i].decoded.status, bus::FrameStatus::Ok) << i;
        EXPECT_FALSE(record[i].acted) << i;
    }
    EXPECT_FALSE(monitor().factory().preset_mode);
    EXPECT_EQ(monitor().factory().preset_starts, 0);
    EXPECT_FALSE(monitor().control(0x10));
    EXPECT_EQ(read_block(1), Bytes{0xFF});  // still device 00, offset 00
    EXPECT_EQ(monitor().bad_frames(), 0);
}

TEST_F(Sim, KeepsTheStateOfTheFactoryCommands) {
    set_vcp(0xE0, 0);
    EXPECT_TRUE(monitor().factory().preset_mode);
    set_vcp(0xEA, 0);
    set_vcp(0xEB, 3);
    set_vcp(0xEC, 0);
    set_vcp(0xE4, 1);
    send(eeprom_write(0xAE, 0x80, sixteen(0)));
    set_vcp(0xE4, 0);  // the whole EEPROM erased
    set_vcp(0xE2, 0);
    const bus::FactoryState& f = monitor().factory();
    EXPECT_FALSE(f.preset_mode);
    EXPECT_EQ(f.preset_starts, 1);
    EXPECT_EQ(f.preset_exits, 1);
    EXPECT_EQ(f.geometry_stores, 1);
    EXPECT_EQ(f.colour_stores, 1);
    EXPECT_EQ(f.last_colour, 3);
    EXPECT_EQ(f.stores, 1);
    EXPECT_EQ(f.user_mode_clears, 1);
    EXPECT_EQ(f.eeprom_clears, 1);
    EXPECT_EQ(monitor().eeprom(0xAE, 0x80), 0xFF);
}

TEST_F(Sim, RecordsEveryTransferWithItsTimeOnTheClock) {
    set_vcp(0xEB, 2);
    t.clock.sleep(test::milliseconds(200));
    presence_chk();
    const auto& record = monitor().record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].decoded.code, 0xEB);
    // The message took its bit times on the bus's own timeline: 8 bytes of
    // 9 clocks, two pauses of 5 us each, at least.
    EXPECT_GE(record[0].transfer.end - record[0].transfer.start,
              std::chrono::microseconds(8 * 9 * 10));
    EXPECT_LT(record[0].transfer.end, std::chrono::milliseconds(5));
    EXPECT_GE(record[1].transfer.start - record[0].transfer.end, std::chrono::milliseconds(205));
}

// A run of hours polls the monitor tens of thousands of times: only the
// newest transfers are kept, unless a test asks for more. The counts and the
// monitor's state take in every transfer all the same.
TEST_F(Sim, KeepsABoundedRecordOfTheNewestTransfers) {
    const std::size_t limit = bus::Monitor::kRecordLimit;
    EXPECT_LE(limit, 1000u);
    for (std::size_t i = 0; i < limit + 50; ++i) presence_chk();
    set_vcp(0xE0, 0);
    EXPECT_EQ(monitor().record().size(), limit);
    EXPECT_EQ(monitor().record().back().decoded.code, 0xE0);
    EXPECT_EQ(monitor().address_polls(), static_cast<int>(limit) + 51);
    EXPECT_TRUE(monitor().factory().preset_mode);

    monitor().record_limit = 2 * limit;  // a test that looks further back
    for (std::size_t i = 0; i < limit + 10; ++i) presence_chk();
    EXPECT_EQ(monitor().record().size(), 2 * limit);
}

// The display data channel's EEPROM at 0xA0/0xA1, as a PC reads an EDID:
// the offset written, then a read from there.
Bytes edid_read(std::uint8_t offset, int n, std::vector<int>* acks = nullptr) {
    std::vector<int> a = send({0xA0, offset});
    Bytes out;
    a.push_back(IIC_START(0xA1));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(IIC_READ(i == n - 1)));
    IIC_STOP();
    if (acks) *acks = a;
    return out;
}

// The EDID the block write stores at device AE, offsets 80 to FF, is what
// the EDID EEPROM returns; where a read stops the next one goes on, within
// the 128 bytes.
TEST_F(Sim, TheEdidEepromReturnsTheEdidTheBlockWriteStored) {
    Bytes edid;
    for (int k = 0; k < 8; ++k) {
        Bytes block = sixteen(static_cast<std::uint8_t>(0x11 * k));
        send(eeprom_write(0xAE, static_cast<std::uint8_t>(0x80 + 16 * k), block));
        edid.insert(edid.end(), block.begin(), block.end());
    }
    std::vector<int> acks;
    EXPECT_EQ(edid_read(0x00, 128, &acks), edid);
    EXPECT_EQ(acks, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(monitor().edid_pointer(), 0);  // wrapped after byte 127
    EXPECT_EQ(edid_read(0x7E, 4), (Bytes{edid[126], edid[127], edid[0], edid[1]}));
    IIC_START(0xA1);  // no offset: on from where the last read stopped
    EXPECT_EQ(IIC_READ(1), edid[2]);
    IIC_STOP();
    // Nothing of it was a message to the monitor.
    EXPECT_EQ(monitor().address_polls(), 8);
    EXPECT_EQ(monitor().bad_frames(), 0);
}

// The EEPROM is written only through the monitor's own message: a byte after
// the offset is refused and changes nothing.
TEST_F(Sim, TheEdidEepromTakesNoDataFromTheBus) {
    EXPECT_EQ(send({0xA0, 0x10, 0x55, 0x66}), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(monitor().eeprom(0xAE, 0x90), 0xFF);
    EXPECT_EQ(monitor().edid_pointer(), 0x10);
    EXPECT_FALSE(monitor().record().back().acted);
}

// The EEPROM is no microcontroller: it answers at once, never stretches the
// clock and knows nothing of the message faults; an absent monitor takes it
// along, and a bad cell reads altered on this path too.
TEST(EdidFaults, TheEdidEepromAnswersWhateverTheMessagesSuffer) {
    std::vector<int> acks;
    bus::Nanos took{0};
    {
        test::TestMachine t(test::faults([](bus::Faults& f) {
            f.late = 5;
            f.nack_byte = 0;
            f.stretch = 500;
            f.mute_reads = true;
            f.altered = {{0xAE, 0x81}};
        }));
        t.monitor().set_eeprom(0xAE, 0x80, 0x00);
        t.monitor().set_eeprom(0xAE, 0x81, 0x0F);
        EXPECT_EQ(edid_read(0x00, 2, &acks), (Bytes{0x00, 0xF0}));
        EXPECT_EQ(acks, (std::vector<int>{0, 0, 0}));
        took = t.sim.now();
        EXPECT_EQ(presence_chk(), 1);  // the microcontroller's faults are its own
    }
    {
        test::TestMachine clean;
        edid_read(0x00, 2);
        EXPECT_EQ(took, clean.sim.now());  // not held for a moment longer
    }
    test::TestMachine absent(test::faults([](bus::Faults& f) { f.absent = true; }));
    EXPECT_EQ(edid_read(0x00, 1, &acks), Bytes{0xFF});
    EXPECT_EQ(acks, (std::vector<int>{1, 1, 1}));
}

// --- Faults ------------------------------------------------------------------

struct Late : Sim {
    Late() : Sim(test::faults([](bus::Faults& f) { f.late = 2; })) {}
};
TEST_F(Late, AnswersFromItsThirdAddressByteOn) {
    EXPECT_EQ(presence_chk(), 1);
    EXPECT_EQ(presence_chk(), 1);
    EXPECT_EQ(presence_chk(), 0);
    EXPECT_EQ(set_vcp(0x10, 1), 1);
}

struct Nack : Sim {
    Nack() : Sim(test::faults([](bus::Faults& f) { f.nack_byte = 4; })) {}
};
TEST_F(Nack, LeavesOnlyTheChosenByteUnacknowledgedInEveryTransfer) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(send(frame({0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0x40})),
                  (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
    }
}

// A byte the monitor refused was not taken: the message is not acted on,
// even where the refused byte leaves the checksum right (the 00 after the
// control code, the checksum itself). The master repeats the command and the
// monitor does it once.
TEST(NackFault, AMessageWithARefusedByteIsNotActedOn) {
    for (int byte : {5, 7}) {
        test::TestMachine t(test::faults([byte](bus::Faults& f) {
            f.nack_byte = byte;
            f.nack_count = 1;
        }));
        t.monitor().set_eeprom(0xAE, 0x80, 0x12);
        EXPECT_EQ(set_vcp(0xE4, 0), 0) << byte;
        EXPECT_EQ(t.monitor().record().back().decoded.status, bus::FrameStatus::Ok) << byte;
        EXPECT_FALSE(t.monitor().record().back().acted) << byte;
        EXPECT_EQ(t.monitor().factory().eeprom_clears, 0) << byte;
        EXPECT_EQ(t.monitor().eeprom(0xAE, 0x80), 0x12) << byte;
        EXPECT_EQ(t.monitor().bad_frames(), 0) << byte;  // well framed, only refused

        EXPECT_EQ(set_vcp(0xE4, 0), 1) << byte;
        EXPECT_EQ(t.monitor().factory().eeprom_clears, 1) << byte;
        EXPECT_EQ(t.monitor().eeprom(0xAE, 0x80), 0xFF) << byte;
    }
}

// SCL low intervals on the bus's timeline: each from a falling clock edge
// to the next rising one, numbered by clock (the start's fall is clock 0).
struct ClockLows : bus::LineObserver {
    void lines(bus::Nanos time, bool scl, bool) override {
        if (scl == scl_) return;
        scl_ = scl;
        if (!scl) fell = time;
        if (scl) lows.push_back(time - fell);
    }
    bool scl_ = true;
    bus::Nanos fell{0};
    std::vector<bus::Nanos> lows;
};

struct Stretch : Sim {
    Stretch() : Sim(test::faults([](bus::Faults& f) { f.stretch = 200; })) {}
};

// A monitor's microcontroller holds the clock while it decides on the
// acknowledge and while it takes a byte in (or fetches the next to send):
// for 200 us each time here, on the timeline, however the master polls.
TEST_F(Stretch, HoldsTheClockBeforeTheAcknowledgeAndAfterEachByte) {
    ClockLows c;
    t.sim.attach(&c);
    EXPECT_EQ(set_vcp(0x10, 0x40), 1);
    EXPECT_EQ(monitor().control(0x10), 0x40);
    // 8 bytes of 9 clocks, then the stop's clock.
    ASSERT_EQ(c.lows.size(), 8u * 9u + 1u);
    const auto held = std::chrono::microseconds(200);
    for (std::size_t k = 0; k < c.lows.size(); ++k) {
        std::size_t bit = k % 9;  // 8: the acknowledge clock; 0: the first bit after a byte
        bool stretched = bit == 8 || (bit == 0 && k > 0);
        if (stretched) {
            EXPECT_GE(c.lows[k], held) << "clock " << k;
            EXPECT_LT(c.lows[k], held + std::chrono::microseconds(10)) << "clock " << k;
        } else {
            EXPECT_LT(c.lows[k], held / 4) << "clock " << k;
        }
    }
}

TEST_F(Stretch, AReadIsHeldAfterEveryByteTheMasterAcknowledges) {
    send(read_request(0xAE, 0x00));
    ClockLows c;
    t.sim.attach(&c);
    read_block(3);
    // The address byte (acknowledge clock and after it), then the first bit
    // of the second and third byte: fetched while SCL is held.
    ASSERT_EQ(c.lows.size(), 4u * 9u + 1u);
    std::vector<std::size_t> held;
    for (std::size_t k = 0; k < c.lows.size(); ++k)
        if (c.lows[k] >= std::chrono::microseconds(200)) held.push_back(k);
    EXPECT_EQ(held, (std::vector<std::size_t>{8, 9, 18, 27}));
}

struct LongStretch : Sim {
    LongStretch() : Sim(test::faults([](bus::Faults& f) { f.stretch = 5000; })) {}
};
// A stretch longer than the wait: SCL_HI gives up after 2.2 ms (at 1 us a
// port access, more than 1000 reads take) with the clock still held.
TEST_F(LongStretch, SclHiGivesUpAfter2200Microseconds) {
    IIC_START(0x6E);  // a stretch starts after the address byte
    auto reads = t.sim.counts.reads;
    bus::Nanos before = t.sim.now();
    SCL_HI();
    EXPECT_GT(t.sim.counts.reads - reads, 1000u);
    EXPECT_GE(t.sim.now() - before, std::chrono::microseconds(2200));
    EXPECT_LT(t.sim.now() - before, std::chrono::microseconds(2210));
    EXPECT_FALSE(t.sim.scl());
}

// SCL held for good: SCL_HI reads at least 1000 times and for at least 2.2 ms
// on the port's timeline, writing one time fewer; on a slow port the count
// lasts longer, on a fast one the time; a timeline that stands still does not
// hold it for good.
struct SclStuck : Sim {
    SclStuck() : Sim(test::faults([](bus::Faults& f) { f.scl_low = true; })) {}
};
TEST_F(SclStuck, SclHiWaitsForTheLongerOf1000ReadsAnd2200Microseconds) {
    struct Case {
        int access_ns;
        std::uint64_t least_reads, most_reads;
        bus::Nanos least_time;
    };
    for (const Case& c : std::vector<Case>{
             {400, 2700, 2800, std::chrono::microseconds(2200)},  // 0.4 us a read
             {1000, 1100, 1102, std::chrono::microseconds(2200)},
             {3000, 1000, 1000, std::chrono::microseconds(5900)},
             {0, 100000, 100000, bus::Nanos(0)},
         }) {
        SCOPED_TRACE(c.access_ns);
        t.sim.set_access_time(bus::Nanos(c.access_ns));
        auto reads = t.sim.counts.reads;
        auto writes = t.sim.counts.writes;
        bus::Nanos before = t.sim.now();
        SCL_HI();
        EXPECT_GE(t.sim.counts.reads - reads, c.least_reads);
        EXPECT_LE(t.sim.counts.reads - reads, c.most_reads);
        EXPECT_EQ(t.sim.counts.writes - writes, t.sim.counts.reads - reads - 1);
        EXPECT_GE(t.sim.now() - before, c.least_time);
    }
}

struct SdaStuck : Sim {
    SdaStuck() : Sim(test::faults([](bus::Faults& f) { f.sda_low = true; })) {}
};
TEST_F(SdaStuck, NoStartCanBeMadeThoughEveryByteSeemsAcknowledged) {
    EXPECT_EQ(presence_chk(), 0);  // SDA low on the ninth clock reads as an answer
    EXPECT_TRUE(monitor().record().empty());
    EXPECT_EQ(monitor().address_polls(), 0);
}

struct NoAdapter : Sim {
    NoAdapter() : Sim(test::faults([](bus::Faults& f) { f.no_adapter = true; })) {}
};
// Unplugged, the adapter's status inputs are open and read 1: both lines
// look low, so every byte seems acknowledged while nothing reaches the
// monitor. Only the check bit tells.
TEST_F(NoAdapter, StatusBits3And4And6ReadOneAndEveryByteSeemsAnswered) {
    EXPECT_EQ(pc::inportb(0x379), 0x58);
    EXPECT_EQ(presence_chk(), 0);
    EXPECT_EQ(set_vcp(0xE0, 0), 1);
    EXPECT_TRUE(monitor().record().empty());
    EXPECT_FALSE(monitor().factory().preset_mode);
    pc::bios_set_cursor(0, 0);
    t.type({pc::key::kEsc});
    EXPECT_EQ(t.run([] { port_chk(); }).end, test::End::Returned);
    EXPECT_TRUE(t.shows(1, 1, {"Sorry, LPT1 not installed!"}));
}

struct NoLpt : Sim {
    NoLpt() : Sim(test::faults([](bus::Faults& f) { f.no_lpt = true; })) {}
};
TEST_F(NoLpt, NothingReachesTheBus) {
    pc::bios_set_cursor(0, 0);
    t.type({pc::key::kEsc});
    EXPECT_EQ(t.run([] { port_chk(); }).end, test::End::Returned);
    EXPECT_EQ(wport, 0);
    presence_chk();
    EXPECT_EQ(t.sim.counts.reads + t.sim.counts.writes, 0u);  // pauses cost nothing
    EXPECT_TRUE(t.shows(1, 1, {"Sorry, LPT1 not installed!"}));
    EXPECT_TRUE(monitor().record().empty());
}

struct Altered : Sim {
    Altered()
        : Sim(test::faults([](bus::Faults& f) {
              f.altered = {{0xAE, 0x83}, {0xAE, 0x8F}};
          })) {}
};
TEST_F(Altered, ChosenBytesReadBackInverted) {
    Bytes data = sixteen(0x20);
    send(eeprom_write(0xAE, 0x80, data));
    send(read_request(0xAE, 0x80));
    Bytes back = read_block(16);
    Bytes expected = data;
    expected[3] ^= 0xFF;
    expected[15] ^= 0xFF;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(monitor().eeprom(0xAE, 0x83), data[3]);  // stored right
}

struct IgnoresWrites : Sim {
    IgnoresWrites() : Sim(test::faults([](bus::Faults& f) { f.ignore_writes = true; })) {}
};
TEST_F(IgnoresWrites, AcknowledgesEverythingAndKeepsNothing) {
    EXPECT_EQ(send(eeprom_write(0xAC, 0xF0, sixteen(1))), std::vector<int>(24, 0));
    EXPECT_EQ(set_vcp(0xE0, 0), 1);
    EXPECT_EQ(monitor().eeprom(0xAC, 0xF0), 0xFF);
    EXPECT_FALSE(monitor().factory().preset_mode);
    EXPECT_EQ(monitor().bad_frames(), 0);
}

// Like a write-protected EEPROM: the read-back shows what it held before.
TEST_F(IgnoresWrites, StillReturnsTheRequestedBlock) {
    Bytes old = sixteen(0x40);
    for (int i = 0; i < 16; ++i) monitor().set_eeprom(0xAE, 0xA0 + i, old[i]);
    send(eeprom_write(0xAE, 0xA0, sixteen(0x03)));
    send(read_request(0xAE, 0xA0));
    EXPECT_EQ(read_block(16), old);
}

struct MuteReads : Sim {
    MuteReads() : Sim(test::faults([](bus::Faults& f) { f.mute_reads = true; })) {}
};
TEST_F(MuteReads, StoresTheBlockButLeavesTheReadUnanswered) {
    Bytes data = sixteen(0x21);
    send(eeprom_write(0xAE, 0x90, data));
    send(read_request(0xAE, 0x90));
    EXPECT_EQ(read_block(16), Bytes(16, 0xFF));
    EXPECT_FALSE(monitor().record().back().transfer.bytes[0].ack);
    EXPECT_EQ(monitor().eeprom(0xAE, 0x9F), data[15]);
    EXPECT_EQ(set_vcp(0xE0, 0), 1);  // writes are still answered
}

TEST(Faults, ParseEveryNameAndRefuseWhatTheyDoNotKnow) {
    auto ok = bus::parse_faults(
        "absent,late=40,nack=3:2,stretch=200,scl-low,sda-low,"
        "no-adapter,no-lpt,ignore-writes,mute-reads,alter=AE:85,alter=ac:f0,mid-read,busy=120");
    ASSERT_TRUE(std::holds_alternative<bus::Faults>(ok)) << std::get<std::string>(ok);
    const auto& f = std::get<bus::Faults>(ok);
    EXPECT_TRUE(f.absent && f.scl_low && f.sda_low && f.no_adapter && f.no_lpt && f.ignore_writes &&
                f.mute_reads && f.mid_read);
    EXPECT_EQ(f.busy, 120);
    EXPECT_EQ(f.late, 40);
    EXPECT_EQ(f.nack_byte, 3);
    EXPECT_EQ(f.nack_count, 2);
    EXPECT_EQ(f.stretch, 200);
    EXPECT_TRUE(f.alters(0xAE, 0x85));
    EXPECT_TRUE(f.alters(0xAC, 0xF0));
    EXPECT_FALSE(f.alters(0xAE, 0x86));

    auto replies = bus::parse_faults(
        "unsupported=10,unsupported=c4,null-reply,reply-checksum,reply-twice,reply=long");
    ASSERT_TRUE(std::holds_alternative<bus::Faults>(replies)) << std::get<std::string>(replies);
    const auto& r = std::get<bus::Faults>(replies);
    EXPECT_TRUE(r.unsupports(0x10) && r.unsupports(0xC4) && !r.unsupports(0x12));
    EXPECT_TRUE(r.null_reply && r.reply_checksum && r.reply_twice);
    EXPECT_EQ(r.reply_shape, bus::Faults::Shape::Long);

    auto habits = bus::parse_faults(
        "reply-late=60,busy-nulls=2,reply-behind,garbage-unlisted,double-6e,zero-reads=3,"
        "ignore-b0,caps-shape=bare");
    ASSERT_TRUE(std::holds_alternative<bus::Faults>(habits)) << std::get<std::string>(habits);
    const auto& h = std::get<bus::Faults>(habits);
    EXPECT_EQ(h.reply_late, 60);
    EXPECT_EQ(h.busy_nulls, 2);
    EXPECT_EQ(h.zero_reads, 3);
    EXPECT_TRUE(h.reply_behind && h.garbage_unlisted && h.double_address && h.ignore_settings);
    EXPECT_EQ(h.caps_shape, bus::Faults::CapsShape::Bare);
    for (const char* bad : {"",
                            "absent,",
                            "late",
                            "late=",
                            "late=-1",
                            "late=4x",
                            "nack=300",
                            "nack=3:",
                            "stretch=1e3",
                            "alter=AE85",
                            "alter=AE:8",
                            "alter=GG:00",
                            "absent=1",
                            "loud",
                            "unsupported=1",
                            "unsupported=",
                            "reply=odd",
                            "caps=",
                            "caps=/nonexistent/caps.txt",
                            "busy=",
                            "busy=60001",
                            "mid-read=1",
                            "reply-late",
                            "busy-nulls=x",
                            "zero-reads",
                            "zero-reads=0",
                            "double-6e=1",
                            "caps-shape=round"}) {
        auto r = bus::parse_faults(bad);
        EXPECT_TRUE(std::holds_alternative<std::string>(r)) << bad;
    }
}

}  // namespace
