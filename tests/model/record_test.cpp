// The model record's layout and its conversion to and from the file's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "model/fileio.h"
#include "model/record.h"

namespace {

SfdBytes random_bytes(unsigned seed) {
    std::mt19937 random(seed);
    SfdBytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(Record, EachMemberBeginsAtItsFileOffset) {
    SFD record{};
    record.Cal_Mnt[0][0] = 0x0101;
    record.ADJ_Data[0][0] = 0x02;
    record.Sys_Data[0][0] = 0x03;
    record.MData[0].Address[0] = 0x04;
    record.DDC_Data.DATA[0] = 0x05;
    record.Color_Data[0][0] = 0x06;
    record.MANUFAC_Data[0][0] = 0x07;
    record.QZSYNC_Data[0][0] = 0x08;
    record.QZ_Data[0] = 0x09;
    const SfdBytes bytes = encode_sfd(record);
    const struct {
        std::size_t offset;
        std::uint8_t marker;
    } starts[] = {{0, 0x01},   {1, 0x01},    {360, 0x02},  {450, 0x03},  {495, 0x04},
                  {885, 0x05}, {1013, 0x06}, {1043, 0x07}, {1059, 0x08}, {1125, 0x09}};
    std::size_t marked = 0;
    for (const auto& s : starts) {
        EXPECT_EQ(bytes[s.offset], s.marker) << "offset " << s.offset;
        ++marked;
    }
    for (std::uint8_t b : bytes) marked -= b != 0;  // nothing else was written
    EXPECT_EQ(marked, 0u);
}

TEST(Record, ElementsSitWhereTheirIndexesSay) {
    SFD record{};
    record.Cal_Mnt[7][3] = -2;            // 12 * 7 + 2 * 3 = 90, little-endian
    record.ADJ_Data[2][21] = 0xAB;        // 360 + 60 + 21
    record.MData[29].Work = -1;           // 495 + 13 * 29 + 12
    record.MData[3].Frequency[1] = 1.0f;  // 495 + 39 + 6: 00 00 80 3F
    record.DDC_Data.DATA[127] = -1;       // 885 + 127
    record.MANUFAC_Data[5][1] = 'Z';      // 1043 + 2 * 5 + 1
    record.QZ_Data[1] = 0x5A;
    const SfdBytes bytes = encode_sfd(record);
    EXPECT_EQ(bytes[90], 0xFE);
    EXPECT_EQ(bytes[91], 0xFF);
    EXPECT_EQ(bytes[441], 0xAB);
    EXPECT_EQ(bytes[884], 0xFF);
    EXPECT_EQ(bytes[540], 0x00);
    EXPECT_EQ(bytes[541], 0x00);
    EXPECT_EQ(bytes[542], 0x80);
    EXPECT_EQ(bytes[543], 0x3F);
    EXPECT_EQ(bytes[1012], 0xFF);
    EXPECT_EQ(bytes[1054], 'Z');
    EXPECT_EQ(bytes[1126], 0x5A);
}

TEST(Record, DecodesSignedValuesFromLittleEndianBytes) {
    SfdBytes bytes{};
    bytes[0] = 0x00;  // Cal_Mnt[0][0] = 0x8000
    bytes[1] = 0x80;
    bytes[2] = 0xFF;  // Cal_Mnt[0][1] = 0x7FFF
    bytes[3] = 0x7F;
    bytes[12] = 0x34;  // Cal_Mnt[1][0] = 0x1234
    bytes[13] = 0x12;
    const std::uint8_t half[] = {0x00, 0x00, 0xC0, 0xBF};  // -1.5f
    std::memcpy(&bytes[495 + 2], half, 4);
    bytes[495 + 10] = 0x80;
    bytes[885 + 5] = 0xFF;
    const SFD record = decode_sfd(bytes);
    // Values are copied out (unary +, a local) before the checks bind
    // references to them: members of the packed record may be unaligned.
    EXPECT_EQ(+record.Cal_Mnt[0][0], -32768);
    EXPECT_EQ(+record.Cal_Mnt[0][1], 32767);
    EXPECT_EQ(+record.Cal_Mnt[1][0], 0x1234);
    const float frequency = record.MData[0].Frequency[0];
    EXPECT_EQ(frequency, -1.5f);
    EXPECT_EQ(+record.MData[0].Polarity, -128);
    EXPECT_EQ(record.DDC_Data.DATA[5] & 0xFF, 255);  // shown as FF, summed as 255
}

TEST(Record, EveryByteSurvivesDecodingAndEncoding) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SfdBytes bytes = random_bytes(seed);
        // Float patterns a careless copy would change: a signalling NaN, a
        // NaN with a payload, negative zero, a subnormal.
        const std::uint8_t floats[][4] = {
            {0x01, 0x00, 0x80, 0x7F}, {0x55, 0x55, 0xC5, 0xFF}, {0, 0, 0, 0x80}, {1, 0, 0, 0}};
        for (int i = 0; i < 4; ++i) std::memcpy(&bytes[495 + 13 * i + 2], floats[i], 4);
        EXPECT_EQ(encode_sfd(decode_sfd(bytes)), bytes) << "seed " << seed;
    }
}

}  // namespace
