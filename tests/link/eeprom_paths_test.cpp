// The EEPROM block writes with read-back on both ways onto the bus: the same
// frames, the same pauses, the same dump and report, whether the byte layer
// clocks each byte or a kernel-driven adapter sends each message whole.
#include <gtest/gtest.h>

#include <string>

#include "bus/messages.h"
#include "link/eeprom.h"
#include "model/fileio.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "support/screen_kit.h"

namespace {

using test::End;
using test::MessagePath;
using test::milliseconds;
using test::TestMachine;
using Bytes = std::vector<std::uint8_t>;

void load_model() {
    video_seg = pc::video_memory(pc::kColourSegment);
    for (int a = 0; a < 128; ++a) FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(a * 29 + 3);
    for (int i = 0; i < 8; ++i) {
        FDATA.MANUFAC_Data[i][0] = static_cast<std::uint8_t>('A' + i);
        FDATA.MANUFAC_Data[i][1] = static_cast<std::uint8_t>('1' + i);
    }
}

// One block operation up to the key after its report, and what it left.
struct Outcome {
    test::Cells screen{};
    std::vector<Bytes> transfers;  // the bytes the monitor saw, a transfer each
    std::vector<milliseconds> sleeps;
    Bytes eeprom;  // the EDID and the manufacturer ID as the monitor holds them
};

Outcome until_report(TestMachine& t, int (*operation)()) {
    load_model();
    test::RunResult r = t.run([&] { operation(); });
    EXPECT_EQ(r.end, End::Stopped);
    EXPECT_EQ(r.reason, "the key script ran out");
    Outcome run;
    run.screen = test::snapshot(t);
    // On the message level the EDID is read before the first write, to
    // make sure of the monitor (identity.h): the rest is the same.
    for (const bus::Record& record : t.monitor().record())
        if (!t.i2c || record.transfer.bytes.empty() || (record.transfer.bytes[0].value | 1) != 0xA1)
            run.transfers.push_back(test::values(record.transfer));
    run.sleeps = t.clock.sleeps;
    for (int a = 0; a < 128; ++a) run.eeprom.push_back(t.monitor().eeprom(0xAE, 0x80 + a));
    for (int i = 0; i < 16; ++i) run.eeprom.push_back(t.monitor().eeprom(0xAC, 0xF0 + i));
    return run;
}

TEST(EepromBothPaths, TheSameFramesPausesDumpAndReport) {
    struct Case {
        const char* name;
        bus::Faults faults;
        bool same_wire;  // false: the adapter bails out at a byte refused, fewer bytes go out
    };
    for (const Case& c : std::vector<Case>{
             {"healthy", {}, true},
             {"altered", test::faults([](bus::Faults& f) {
                  f.altered = {{0xAE, 0x85}, {0xAC, 0xF1}};
              }),
              true},
             // Unanswered at 0x6F: the line level still clocks in 0xFFs.
             {"mute-reads", test::faults([](bus::Faults& f) { f.mute_reads = true; }), false},
             {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), true},
             {"stretch=40", test::faults([](bus::Faults& f) { f.stretch = 40; }), true},
             {"nack=9:1", test::faults([](bus::Faults& f) { f.nack_byte = 9, f.nack_count = 1; }),
              false},
         }) {
        for (int (*operation)() : {kx4_edid, kx4_7qf}) {
            Outcome lines, messages;
            {
                TestMachine t(c.faults);
                lines = until_report(t, operation);
            }
            {
                // The kernel's tries again at an address aside.
                TestMachine t(MessagePath{c.faults});
                t.i2c_adapter->retries = 0;
                messages = until_report(t, operation);
                EXPECT_TRUE(test::same_cells(t, lines.screen, 1, 1, 80, 25)) << c.name;
            }
            if (c.same_wire) {
                EXPECT_EQ(messages.transfers, lines.transfers) << c.name;
            } else {
                EXPECT_EQ(messages.transfers.size(), lines.transfers.size()) << c.name;
            }
            EXPECT_EQ(messages.sleeps, lines.sleeps) << c.name;
            EXPECT_EQ(messages.eeprom, lines.eeprom) << c.name;
        }
    }
}

// Told each message: how many cells of the dump show their sent and their
// read half by then.
struct DumpAtEachMessage : bus::MessageObserver {
    explicit DumpAtEachMessage(const TestMachine& machine) : t(machine) {}
    void message(bus::Nanos, const bus::BusMessage& m) override {
        seen.push_back({m.length, test::dump_cells_shown(t, 13), test::dump_cells_shown(t, 16)});
    }
    struct Seen {
        std::size_t length;
        int sent, read;
        bool operator==(const Seen&) const = default;
    };
    const TestMachine& t;
    std::vector<Seen> seen;
};

// On the message level a message's cells are drawn once its transfer is
// over; the read-back is one read of the whole block, its dump drawn from it.
TEST(EepromMessageLevel, EachMessagesCellsAreDrawnOnceItsTransferIsOver) {
    TestMachine t(MessagePath{});
    DumpAtEachMessage watcher(t);
    t.i2c->attach(&watcher);
    load_model();
    t.type({pc::key::kEnter});
    int errors = -2;
    EXPECT_EQ(t.run([&] { errors = kx4_edid(); }).end, End::Returned);
    EXPECT_EQ(errors, 0);
    std::vector<DumpAtEachMessage::Seen> expected{
        {0, 0, 0},     // the presence check
        {1, 0, 0},     // the EDID's offset, then the EDID: nothing drawn yet
        {128, 0, 0}};  //
    for (int k = 0; k < 8; ++k) expected.push_back({23, 16 * k, 0});
    expected.push_back({7, 128, 0});    // the read request
    expected.push_back({128, 128, 0});  // the block, in one read
    EXPECT_EQ(watcher.seen, expected);
    EXPECT_EQ(t.i2c_adapter->transfers, 13u);
}

}  // namespace
