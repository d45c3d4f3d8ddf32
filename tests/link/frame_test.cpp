// The command frames, byte for byte as the monitor takes them.
#include "link/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Compares what the frame builders return with byte lists written out by hand, after bytes_of
// copies the filled part of a Frame into a vector that can be compared and printed. The last byte
// of each list is the XOR of the bytes before it: 6E, 50, 84, 03, E0, 00, 00 give 59.
Bytes bytes_of(const Frame& f) { return Bytes(f.bytes, f.bytes + f.count); }

TEST(Frame, EachCommandByteForByte) {
    unsigned char data[kEepromBlockBytes];
    // Sixteen different values, 10 to 1F, so a data byte dropped, doubled or out of place changes
    // the result.
    for (int i = 0; i < kEepromBlockBytes; ++i) data[i] = static_cast<unsigned char>(0x10 + i);
    struct Case {
        const char* what;
        Frame frame;
        Bytes expected;
    } cases[] = {
        {"preset start", vcp_frame(0xE0, 0x00), {0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}},
        {"a control", vcp_frame(0x10, 0xFF), {0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 0xFF, 0x56}},
        {"the EDID request",
         eeprom_request_frame(0xAE, 0x80),
         {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80, 0x70}},
        {"the ID request",
         eeprom_request_frame(0xAC, 0xF0),
         {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02}},
        {"an EEPROM block",
         eeprom_block_frame(0xAE, 0x90, data),
         {0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAE, 0x90, 0x10, 0x11, 0x12, 0x13, 0x14,
          0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes_of(c.frame), c.expected) << c.what;
    EXPECT_EQ(eeprom_block_frame(0xAE, 0x90, data).bytes[kEepromDataAt], 0x10);
}

}  // namespace
