// The EEPROM block writes with read-back and their dump, on the simulated
// monitor and its faults: the EDID block (device AE, eight messages at
// offsets 80..F0, 128 bytes read back) and the manufacturer ID (device AC,
// one message at F0, 16 bytes read back).
#include "link/eeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bus/messages.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"
#include "support/screen_kit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::End;
using test::milliseconds;
using test::TestMachine;
using test::values;

// An EDID-like block: header, then bytes that run through every value but FF.
Bytes edid_block() {
    Bytes b{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int a = 8; a < 128; ++a) b.push_back(static_cast<std::uint8_t>((a * 37) % 255));
    return b;
}

const Bytes kIdOnTheBus(std::begin("ABCDEFGH12345678"), std::end("ABCDEFGH12345678") - 1);

struct Eeprom : testing::Test {
    explicit Eeprom(const bus::Faults& f = {}) : t(f) {
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int a = 0; a < 128; ++a) FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(edid[a]);
        // The record holds the strings interleaved: A,1, B,2, ...
        for (int i = 0; i < 8; ++i) {
            FDATA.MANUFAC_Data[i][0] = static_cast<std::uint8_t>('A' + i);
            FDATA.MANUFAC_Data[i][1] = static_cast<std::uint8_t>('1' + i);
        }
    }
    const std::deque<bus::Record>& record() { return t.monitor().record(); }
    // Runs `operation` with a key to end it; returns its result.
    int run(int (*operation)(), std::uint16_t key = pc::key::kEnter) {
        t.type({key});
        int result = -2;
        EXPECT_EQ(t.run([&] { result = operation(); }).end, End::Returned);
        EXPECT_EQ(t.keys.remaining(), 0u);
        return result;
    }
    // Runs `operation` up to its wait for a key after the report.
    void until_key(int (*operation)()) {
        test::RunResult r = t.run([&] { operation(); });
        ASSERT_EQ(r.end, End::Stopped);
        ASSERT_EQ(r.reason, "the key script ran out");
    }
    // The dump's row of bytes first..first+9 (fewer at the end), from the
    // label to the last cell, as sent and as read back.
    static std::string dump_row(const Bytes& sent, const Bytes& read, int first) {
        char label[16];
        std::snprintf(label, sizeof label, "%03d  : ", first);
        std::string row = label;
        for (int a = first; a < first + 10 && a < int(sent.size()); ++a) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "%02X:%02X ", sent[a], read[a]);
            row += cell;
        }
        return row;
    }
    std::vector<std::string> dump(const Bytes& sent, const Bytes& read) {
        std::vector<std::string> rows;
        for (std::size_t first = 0; first < sent.size(); first += 10)
            rows.push_back(dump_row(sent, read, int(first)));
        return rows;
    }

    Bytes edid = edid_block();
    TestMachine t;
};

TEST_F(Eeprom, AHealthyMonitorStoresTheEdidAndReturnsIt) {
    EXPECT_EQ(run(kx4_edid), 0);
    for (int a = 0; a < 128; ++a) ASSERT_EQ(t.monitor().eeprom(0xAE, 0x80 + a), edid[a]) << a;

    // The presence check, eight block writes, the request, the read; every
    // message taken.
    ASSERT_EQ(record().size(), 11u);
    EXPECT_FALSE(record()[0].message);
    for (int k = 0; k < 8; ++k) {
        const bus::Record& r = record()[1 + k];
        EXPECT_TRUE(r.acted) << k;
        EXPECT_EQ(r.decoded.command, bus::Command::EepromWrite) << k;
        EXPECT_EQ(r.decoded.device, 0xAE);
        EXPECT_EQ(r.decoded.offset, 0x80 + 16 * k);
        // The checksum: EF ^ offset ^ the 16 data bytes.
        EXPECT_EQ(r.decoded.checksum,
                  0xEF ^ (0x80 + 16 * k) ^ bus::xor_of(edid.data() + 16 * k, 16))
            << k;
    }
    Bytes message3 = values(record()[4].transfer);
    EXPECT_EQ(Bytes(message3.begin(), message3.begin() + 7),
              (Bytes{0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAE, 0xB0}));
    EXPECT_EQ(Bytes(message3.begin() + 7, message3.end() - 1),
              Bytes(edid.begin() + 48, edid.begin() + 64));
    EXPECT_EQ(values(record()[9].transfer),
              (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80, 0x70}));
    EXPECT_TRUE(record()[9].acted);

    // The read: 6F and 128 bytes, SDA held low on the ninth clock of each but
    // the last.
    const bus::Transfer& read = record()[10].transfer;
    ASSERT_EQ(read.bytes.size(), 129u);
    EXPECT_EQ(read.bytes[0].value, 0x6F);
    for (int a = 1; a < 128; ++a) ASSERT_TRUE(read.bytes[a].ack) << a;
    EXPECT_FALSE(read.bytes[128].ack);
    EXPECT_TRUE(read.stopped);
    EXPECT_TRUE(t.sim.scl() && t.sim.sda());
    // 5 ms after the presence check, 50 ms after each of the nine messages.
    std::vector<milliseconds> pauses{milliseconds(5)};
    pauses.insert(pauses.end(), 9, milliseconds(50));
    EXPECT_EQ(t.clock.sleeps, pauses);
    EXPECT_EQ(t.monitor().bad_frames(), 0);
}

TEST_F(Eeprom, TheEdidDumpAndItsReport) {
    until_key(kx4_edid);
    // The frame: blue on light grey, columns 4-73, rows 6-21.
    EXPECT_EQ(t.text(4, 6, 1), "╔");
    EXPECT_EQ(t.text(73, 21, 1), "╝");
    EXPECT_TRUE(t.attrs(4, 6, 73, 6, 0x71));
    EXPECT_TRUE(t.attrs(4, 21, 73, 21, 0x71));
    EXPECT_TRUE(t.shows(6, 7, dump(edid, edid)));
    // Labels keep the frame's colours; each cell: sent, colon, read.
    for (int r = 0; r < 13; ++r) {
        int row = 7 + r;
        EXPECT_TRUE(t.attrs(6, row, 12, row, 0x71)) << row;
        int cells = r < 12 ? 10 : 8;
        for (int c = 0; c < cells; ++c) {
            int column = 13 + 6 * c;
            EXPECT_TRUE(t.attrs(column, row, column + 1, row, 0x1F)) << row << " " << c;
            EXPECT_TRUE(t.attrs(column + 2, row, column + 2, row, 0x13)) << row << " " << c;
            EXPECT_TRUE(t.attrs(column + 3, row, column + 4, row, 0x1D)) << row << " " << c;
            EXPECT_TRUE(t.attrs(column + 5, row, column + 5, row, 0x71)) << row << " " << c;
        }
    }
    // Row 19 holds bytes 120-127: the rest of it stays blank in the frame.
    EXPECT_EQ(t.text(61, 19, 12), std::string(12, ' '));
    EXPECT_TRUE(t.attrs(61, 19, 72, 19, 0x71));
    // The report runs past the frame's right edge.
    EXPECT_EQ(t.text(62, 20, 16), "EDID Write OK !!");
    EXPECT_TRUE(t.attrs(62, 20, 77, 20, 0x9F));
    EXPECT_EQ(t.text(73, 20, 1), "O");  // over the frame's right edge
}

TEST_F(Eeprom, AKeyClearsTheFrameAndTheReportWithTheReportsColours) {
    // Outside the cleared area, something to keep.
    pc::window(1, 1, 80, 25);
    for (int row = 5; row <= 22; ++row) {
        GotoXY(1, row - 1);
        pc::textattr(0x4E);
        pc::cputs("#");
        GotoXY(78, row - 1);
        pc::cputs("#");
    }
    // An extended key ends it, taken whole: nothing of it is left for the
    // next screen.
    EXPECT_EQ(run(kx4_edid, pc::key::shift_f(6)), 0);
    EXPECT_EQ(pc::kbhit(), 0);
    // 0x9F with a light grey background.
    EXPECT_TRUE(t.attrs(3, 6, 78, 21, 0xFF));
    for (int row = 6; row <= 21; ++row) ASSERT_EQ(t.text(3, row, 76), std::string(76, ' '));
    for (int row = 5; row <= 22; ++row) {
        EXPECT_EQ(t.text(2, row, 1), "#") << row;
        EXPECT_EQ(t.text(79, row, 1), "#") << row;
    }
    pc::TextInfo info;
    pc::gettextinfo(&info);
    EXPECT_EQ(info.left, 1);
    EXPECT_EQ(info.top, 1);
    EXPECT_EQ(info.right, 80);
    EXPECT_EQ(info.bottom, 25);
}

TEST_F(Eeprom, TheManufacturerIdGoesOutVendorFirstAndComesBackInThatOrder) {
    EXPECT_EQ(run(kx4_7qf), 0);
    ASSERT_EQ(record().size(), 4u);
    Bytes message = values(record()[1].transfer);
    ASSERT_EQ(message.size(), 24u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 7),
              (Bytes{0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAC, 0xF0}));
    EXPECT_EQ(Bytes(message.begin() + 7, message.end() - 1), kIdOnTheBus);
    EXPECT_EQ(message.back(), 0x1D ^ bus::xor_of(kIdOnTheBus.data(), 16));
    EXPECT_EQ(values(record()[2].transfer),
              (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02}));
    const bus::Transfer& read = record()[3].transfer;
    ASSERT_EQ(read.bytes.size(), 17u);
    EXPECT_EQ(read.bytes[0].value, 0x6F);
    for (int a = 1; a < 16; ++a) EXPECT_TRUE(read.bytes[a].ack) << a;
    EXPECT_FALSE(read.bytes[16].ack);
    for (int a = 0; a < 16; ++a) EXPECT_EQ(t.monitor().eeprom(0xAC, 0xF0 + a), kIdOnTheBus[a]);
    EXPECT_EQ(t.clock.sleeps,
              (std::vector<milliseconds>{milliseconds(5), milliseconds(50), milliseconds(50)}));
}

TEST_F(Eeprom, TheManufacturerIdDumpAndItsReport) {
    until_key(kx4_7qf);
    EXPECT_TRUE(t.shows(6, 7, dump(kIdOnTheBus, kIdOnTheBus)));
    EXPECT_EQ(t.text(6, 8, 6), "010  :");
    EXPECT_EQ(t.text(49, 8, 24), std::string(24, ' '));
    EXPECT_EQ(t.text(6, 9, 67), std::string(67, ' '));
    EXPECT_EQ(t.text(26, 15, 26), "Manufacture ID Write OK !!");
    EXPECT_TRUE(t.attrs(26, 15, 51, 15, 0x9F));
}

// Watches the bus: at the first clock of every byte (and the stop's), how
// many sent and read cells the dump shows.
struct DumpWatcher : bus::LineObserver {
    explicit DumpWatcher(const test::TestMachine& machine) : t(machine) {}
    void lines(bus::Nanos, bool s, bool d) override {
        if (scl && s && sda && !d) {  // start
            ++transfer;
            clocks = 0;
        }
        if (!scl && s) {
            if (clocks % 9 == 0)
                seen.push_back({transfer, clocks / 9, test::dump_cells_shown(t, 13),
                                test::dump_cells_shown(t, 16)});
            ++clocks;
        }
        scl = s;
        sda = d;
    }
    struct Seen {
        int transfer, byte, sent, read;
    };
    const test::TestMachine& t;
    bool scl = true, sda = true;
    int clocks = 0, transfer = -1;
    std::vector<Seen> seen;
};

TEST_F(Eeprom, EachHalfOfACellIsWrittenAsItsByteCrossesTheBus) {
    DumpWatcher watcher(t);
    t.sim.attach(&watcher);
    EXPECT_EQ(run(kx4_edid), 0);
    // Transfers: 0 the presence check, 1-8 the writes, 9 the request, 10 the
    // read. Data bytes of a write are bytes 7-22; of the read, 1-128.
    ASSERT_FALSE(watcher.seen.empty());
    EXPECT_EQ(watcher.seen.back().transfer, 10);
    EXPECT_EQ(watcher.seen.back().byte, 129);  // the stop
    for (const DumpWatcher::Seen& s : watcher.seen) {
        int sent = s.transfer == 0   ? 0
                   : s.transfer <= 8 ? 16 * (s.transfer - 1) + std::clamp(s.byte - 7, 0, 16)
                                     : 128;
        int read = s.transfer == 10 ? std::max(0, s.byte - 1) : 0;
        ASSERT_EQ(s.sent, sent) << "transfer " << s.transfer << " byte " << s.byte;
        ASSERT_EQ(s.read, read) << "transfer " << s.transfer << " byte " << s.byte;
    }
}

struct EepromLateMonitor : Eeprom {
    EepromLateMonitor() : Eeprom(test::faults([](bus::Faults& f) { f.late = 4; })) {}
};

TEST_F(EepromLateMonitor, PollsEvery50msBeforeTheFirstMessage) {
    t.type_after(milliseconds(1000), pc::key::kEnter);
    int errors = -2;
    EXPECT_EQ(t.run([&] { errors = kx4_edid(); }).end, End::Returned);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(t.monitor().address_polls(), 5 + 10);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(record()[i].message) << i;
    std::vector<milliseconds> polls;
    for (int i = 0; i < 4; ++i) polls.insert(polls.end(), {milliseconds(5), milliseconds(50)});
    polls.push_back(milliseconds(5));
    polls.insert(polls.end(), 9, milliseconds(50));
    EXPECT_EQ(t.clock.sleeps, polls);
}

// A monitor that stores a block byte by byte is still busy 50 ms after it,
// and does not answer its address: the next message's address is tried again
// every 5 ms until it does (120 ms in all here), and every block is stored.
// One that stays busy is tried for half a second before each message goes
// out all the same, and the count says what it did not store.
struct EepromBusyMonitor : Eeprom {
    EepromBusyMonitor() : Eeprom(test::faults([](bus::Faults& f) { f.busy = 120; })) {}
};

TEST_F(EepromBusyMonitor, EachMessageAfterABlockWaitsForTheAddressToBeAcknowledged) {
    EXPECT_EQ(run(kx4_edid), 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(t.monitor().eeprom(0xAE, 0x80 + 16 * k), edid[16 * k]) << k;
    // After each block but the last: 50 ms, then 5 ms a try until 120 ms.
    std::vector<milliseconds> first(t.clock.sleeps.begin() + 1, t.clock.sleeps.begin() + 16);
    std::vector<milliseconds> expected{milliseconds(50)};
    expected.insert(expected.end(), 14, milliseconds(5));
    EXPECT_EQ(first, expected);
}

TEST(EepromNeverReady, EachMessageIsTriedForHalfASecondAndTheBlockCounted) {
    TestMachine t(test::faults([](bus::Faults& f) { f.busy = 60000; }));
    video_seg = pc::video_memory(pc::kColourSegment);
    Bytes edid = edid_block();
    for (int a = 0; a < 128; ++a) FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(edid[a]);
    t.type({pc::key::kEnter});
    int errors = -2;
    EXPECT_EQ(t.run([&] { errors = kx4_edid(); }).end, End::Returned);
    // Only the first block was stored, and the busy monitor answers no read:
    // every byte reads FF.
    int not_ff = static_cast<int>(
        std::count_if(edid.begin(), edid.end(), [](std::uint8_t b) { return b != 0xFF; }));
    EXPECT_EQ(errors, not_ff);
    EXPECT_EQ(t.monitor().eeprom(0xAE, 0x80), edid[0]);
    EXPECT_EQ(t.monitor().eeprom(0xAE, 0x90), 0xFF);
    // Seven blocks and the read request: each 50 ms and half a second of
    // tries; then the 50 ms before the read.
    milliseconds total{0};
    for (milliseconds s : t.clock.sleeps) total += s;
    const milliseconds tries = milliseconds(link_timing::kEepromPollMs);
    EXPECT_GE(total, milliseconds(5) + 8 * (milliseconds(50) + tries) + milliseconds(50));
    EXPECT_LE(total, milliseconds(5) + 8 * (milliseconds(55) + tries) + milliseconds(50));
}

struct EepromAbsentMonitor : Eeprom {
    EepromAbsentMonitor() : Eeprom(test::faults([](bus::Faults& f) { f.absent = true; })) {}
};

TEST_F(EepromAbsentMonitor, EscLeavesTheWaitWithNothingDrawnOrSent) {
    std::vector<std::uint8_t> before(video_seg, video_seg + 4000);
    for (int (*operation)() : {kx4_edid, kx4_7qf}) {
        t.type_after(milliseconds(500), pc::key::kEsc);
        int result = 0;
        EXPECT_EQ(t.run([&] { result = operation(); }).end, End::Returned);
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(eeprom_result.sent);
        for (const bus::Record& r : record()) ASSERT_FALSE(r.message);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), video_seg));
    }
}

// The count of differing bytes and its report, with each fault that bears
// on it.
TEST(EepromFaults, TheCountOfDifferingBytesAndItsReport) {
    Bytes edid = edid_block();
    int not_ff = 0, not_ff_first16 = 0;
    for (int a = 0; a < 128; ++a) {
        not_ff += edid[a] != 0xFF;
        if (a < 16) not_ff_first16 += edid[a] != 0xFF;
    }
    struct Case {
        const char* name;
        bus::Faults faults;
        int edid_errors;
        int id_errors;
    };
    auto altered = test::faults([](bus::Faults& f) {
        f.altered = {{0xAE, 0x80}, {0xAE, 0xC5}, {0xAE, 0xFF}, {0xAC, 0xF7}, {0xAE, 0x7F}};
    });
    auto all_altered = test::faults([](bus::Faults& f) {
        for (int o = 0x80; o <= 0xFF; ++o) f.altered.emplace_back(0xAE, o);
        for (int o = 0xF0; o <= 0xFF; ++o) f.altered.emplace_back(0xAC, o);
    });
    for (const Case& c : std::vector<Case>{
             {"healthy", {}, 0, 0},
             {"all altered", all_altered, 128, 16},
             {"altered", altered, 3, 1},  // AE:7F lies outside the block
             {"mute-reads", test::faults([](bus::Faults& f) { f.mute_reads = true; }), not_ff, 16},
             {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), not_ff,
              16},
             // Busy for longer than the 50 ms after each block: waited for.
             {"busy=120", test::faults([](bus::Faults& f) { f.busy = 120; }), 0, 0},
             // The first write refuses its first data byte and is not stored;
             // the others are.
             {"nack=7:1", test::faults([](bus::Faults& f) {
                  f.nack_byte = 7;
                  f.nack_count = 1;
              }),
              not_ff_first16, 0},
         }) {
        TestMachine t(c.faults);
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int a = 0; a < 128; ++a) FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(edid[a]);
        for (int i = 0; i < 16; ++i)
            FDATA.MANUFAC_Data[i % 8][i / 8] = static_cast<std::uint8_t>(kIdOnTheBus[i]);

        EXPECT_EQ(t.run([] { kx4_edid(); }).end, End::Stopped) << c.name;
        // Kept while the screen waits for its key, for a caller without one.
        EXPECT_EQ(eeprom_result.errors, c.edid_errors) << c.name;
        EXPECT_EQ(eeprom_result.messages, 8) << c.name;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(eeprom_result.acknowledged[k], k > 0 || c.faults.nack_byte != 7) << c.name;
        char report[32];
        std::snprintf(report, sizeof report, "Error bytes = %3d", c.edid_errors);
        if (c.edid_errors == 0) {
            EXPECT_EQ(t.text(62, 20, 16), "EDID Write OK !!") << c.name;
        } else {
            EXPECT_EQ(t.text(62, 20, 17), report) << c.name;
            EXPECT_TRUE(t.attrs(62, 20, 78, 20, 0x9D)) << c.name;
        }
        if (c.faults.mute_reads) {  // SDA reads high throughout
            for (int a = 0; a < 128; ++a)
                ASSERT_EQ(t.text(16 + 6 * (a % 10), 7 + a / 10, 2), "FF") << a;
        }

        EXPECT_EQ(t.run([] { kx4_7qf(); }).end, End::Stopped) << c.name;
        EXPECT_EQ(eeprom_result.errors, c.id_errors) << c.name;
        std::snprintf(report, sizeof report, "Error bytes = %3d", c.id_errors);
        if (c.id_errors == 0) {
            EXPECT_EQ(t.text(26, 15, 26), "Manufacture ID Write OK !!") << c.name;
        } else {
            EXPECT_EQ(t.text(26, 15, 17), report) << c.name;
            EXPECT_TRUE(t.attrs(26, 15, 42, 15, 0x9D)) << c.name;
        }
    }
}

}  // namespace
