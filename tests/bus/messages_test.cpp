// Message decoding and the words of the bus trace.
#include "bus/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bus::Message decode(const Bytes& b) { return bus::decode_message(b.data(), b.size()); }

// Gives every byte the same acknowledge flag, so a test that needs a mixed pattern clears single
// flags afterwards. The address byte counts as the first of the bytes, and the defaults stand for
// a transfer fully acknowledged and properly stopped.
bus::Transfer transfer(const Bytes& bytes, bool all_acked = true, bool stopped = true) {
    bus::Transfer t;
    for (auto b : bytes) t.bytes.push_back({b, all_acked});
    t.stopped = stopped;
    return t;
}

TEST(Frames, DecodeTheThreeMessages) {
    // The last byte is the XOR of all those before it: 6E ^ 50 ^ 84 ^ 03 ^ E0 = 59, the two zeros
    // changing nothing.
    auto set = decode({0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59});
    EXPECT_EQ(set.status, bus::FrameStatus::Ok);
    EXPECT_EQ(set.command, bus::Command::SetControl);
    EXPECT_EQ(set.code, 0xE0);

    auto request = decode({0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02});
    EXPECT_EQ(request.status, bus::FrameStatus::Ok);
    EXPECT_EQ(request.command, bus::Command::EepromReadRequest);
    EXPECT_EQ(request.device, 0xAC);
    EXPECT_EQ(request.offset, 0xF0);

    // The third byte is 80 plus the count of bytes between it and the checksum: 03, E8, AE, B0 and
    // 16 data bytes make 20, hence 94.
    Bytes write{0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAE, 0xB0};
    for (int i = 0; i < 16; ++i) write.push_back(static_cast<std::uint8_t>(48 + i));
    write.push_back(bus::xor_of(write.data(), write.size()));
    auto block = decode(write);
    EXPECT_EQ(block.status, bus::FrameStatus::Ok);
    EXPECT_EQ(block.command, bus::Command::EepromWrite);
    EXPECT_EQ(block.offset, 0xB0);
    // The data runs from 48 to 48 + 15 = 63, so the last element shows that the whole block was
    // taken, with neither header nor checksum mixed in.
    EXPECT_EQ(block.data[15], 63);
}

TEST(Frames, RefuseWhatIsNotInTheFrame) {
    struct Case {
        Bytes bytes;
        bus::FrameStatus status;
    };
    // A wrong frame outranks a wrong checksum. The rows with length 04 and with opcode 02 carry
    // correct sums (D9 and 58) and are still Malformed, while the row with source 52 has both
    // faults and reports the frame. Only the first row, sound but for its last bit, is
    // BadChecksum.
    for (const Case& c : std::vector<Case>{
             {{0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x58}, bus::FrameStatus::BadChecksum},
             {{0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00}, bus::FrameStatus::Malformed},
             {{0x6E, 0x50, 0x04, 0x03, 0xE0, 0x00, 0x00, 0xD9}, bus::FrameStatus::Malformed},
             {{0x6E, 0x52, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x58}, bus::FrameStatus::Malformed},
             {{0x6E, 0x50, 0x84, 0x02, 0xE0, 0x00, 0x00, 0x58}, bus::FrameStatus::Malformed},
             {{0x6E, 0x50, 0x80, 0x3E}, bus::FrameStatus::Malformed},
             {{0x6E}, bus::FrameStatus::Malformed},
         }) {
        EXPECT_EQ(decode(c.bytes).status, c.status) << ::testing::PrintToString(c.bytes);
    }
}

TEST(Frames, TraceLinesShowTheWireAndTheMeaning) {
    struct Case {
        bus::Transfer t;
        const char* line;
    };
    // The sum of the first seven bytes is 89, not the 00 sent. The refused second byte must show
    // only as a minus sign, without hiding the decoded meaning.
    bus::Transfer partial = transfer({0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0x20, 0x00});
    partial.bytes[1].ack = false;
    bus::Transfer read = transfer({0x6F, 0x12, 0x34});
    // A master leaves the last byte it reads unacknowledged to end the read, so this minus is
    // normal and the line reports no failure.
    read.bytes[2].ack = false;
    // A reply's checksum starts from 50 in place of the address byte 6F: 50 ^ 6E ^ 88 ^ 02 ^ 12 ^
    // 64 ^ 4B = 89. The maximum, 0064, comes before the current value, 004B, but the trace prints
    // them the other way round.
    bus::Transfer vcp_reply =
        transfer({0x6F, 0x6E, 0x88, 0x02, 0x00, 0x12, 0x00, 0x00, 0x64, 0x00, 0x4B, 0x89});
    vcp_reply.bytes.back().ack = false;
    bus::Transfer null_reply = transfer({0x6F, 0x6E, 0x80, 0xBE});
    null_reply.bytes.back().ack = false;
    // The extra 6E counts among the bytes read, 4 instead of 3, but stays out of the checksum,
    // which is still BE.
    bus::Transfer doubled = transfer({0x6F, 0x6E, 0x6E, 0x80, 0xBE});
    doubled.bytes.back().ack = false;
    for (const Case& c : std::vector<Case>{
             {transfer({0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}),
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)"},
             {transfer({0x6E, 0x50, 0x84, 0x03, 0xE4, 0x00, 0x00, 0x5D}),
              "S 6E+ 50+ 84+ 03+ E4+ 00+ 00+ 5D+ P  set control E4 = 00 (EEPROM all clear)"},
             {transfer({0x6E}, false), "S 6E- P  presence check (no answer)"},
             {partial,
              "S 6E+ 50- 84+ 03+ 10+ 00+ 20+ 00+ P  set control 10 = 20, bad checksum "
              "(expected 89)"},
             {transfer({0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80, 0x70}),
              "S 6E+ 50+ 84+ 03+ E7+ AE+ 80+ 70+ P  EEPROM read request AE:80"},
             {read, "S 6F+ 12+ 34- P  read 2 bytes"},
             {transfer({0x6E}, true, false), "S 6E+  presence check (no stop)"},
             {transfer({}), "S P  start and stop, no byte"},
             {transfer({0xA0, 0x00}), "S A0+ 00+ P  EDID from offset 00"},
             {transfer({0xA1, 0x00, 0xFF}), "S A1+ 00+ FF+ P  EDID read 2 bytes"},
             {transfer({0xA0}, false), "S A0- P  EDID presence check (no answer)"},
             {transfer({0x70}), "S 70+ P  to address 70"},
             {transfer({0x6E, 0x51, 0x82, 0x01, 0x10, 0xAC}),
              "S 6E+ 51+ 82+ 01+ 10+ AC+ P  get VCP 10"},
             {transfer({0x6E, 0x51, 0x84, 0x03, 0x10, 0x01, 0x32, 0x9B}),
              "S 6E+ 51+ 84+ 03+ 10+ 01+ 32+ 9B+ P  set VCP 10 = 0132"},
             {transfer({0x6E, 0x51, 0x83, 0xF3, 0x00, 0x20, 0x6F}),
              "S 6E+ 51+ 83+ F3+ 00+ 20+ 6F+ P  capabilities from 32"},
             {vcp_reply,
              "S 6F+ 6E+ 88+ 02+ 00+ 12+ 00+ 00+ 64+ 00+ 4B+ 89- P  read 11 bytes: VCP 12 "
              "= 004B of 0064"},
             {null_reply, "S 6F+ 6E+ 80+ BE- P  read 3 bytes: null message"},
             {doubled, "S 6F+ 6E+ 6E+ 80+ BE- P  read 4 bytes: null message (6E twice)"},
             {transfer({0x6E, 0x51, 0x81, 0x0C, 0xB2}),
              "S 6E+ 51+ 81+ 0C+ B2+ P  save current settings"},
         }) {
        EXPECT_EQ(bus::trace_line(c.t), c.line);
    }
}

}  // namespace
