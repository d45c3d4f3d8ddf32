// The sample model: a realistic monitor, and the demo folder built from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/edid_stamp.h"
#include "model/record.h"
#include "model_text.h"
#include "support/harness.h"

namespace {

// Parses the sample's description afresh for each test and holds the record, with its 128 EDID
// bytes copied out, against what a plausible monitor needs. The last two tests turn to the demo
// folder: one compares the encoded sample with the file there, the other starts the program's own
// loading in that folder and compares what arrives in FDATA. Files are read whole as bytes, and
// one that cannot be opened reads as empty.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SampleModel : public ::testing::Test {
protected:
    void SetUp() override {
        TextError error;
        ASSERT_TRUE(parse_model_text(read(IICADJ_SAMPLE_TEXT), sample, error))
            << "line " << error.line << ": " << error.message;
        // Only the low byte of each element belongs to the EDID.
        for (int n = 0; n < 128; ++n) edid[n] = sample.DDC_Data.DATA[n] & 0xFF;
    }
    SFD sample;
    std::uint8_t edid[128];
};

TEST_F(SampleModel, ControlsUseTheStandardCodes) {
    // Controls 5, 7, 12, 16, 20 and 23 are not listed; for them the test asks just for a code that
    // is unique and not a factory command.
    const struct {
        int k;
        std::uint8_t code;
    } standard[] = {{0, 0x20},  {1, 0x22},  {2, 0x30},  {3, 0x32},  {4, 0x24},
                    {6, 0x26},  {8, 0x2A},  {9, 0x3A},  {10, 0x12}, {11, 0x10},
                    {13, 0x16}, {14, 0x18}, {15, 0x1A}, {17, 0x6C}, {18, 0x6E},
                    {19, 0x70}, {21, 0x44}, {22, 0x62}, {24, 0x14}, {25, 0x01}};
    for (const auto& s : standard) EXPECT_EQ(sample.ADJ_Data[0][s.k], s.code) << "control " << s.k;
    // Every control has a code of its own, none of them a factory command.
    for (int k = 0; k < 26; ++k) {
        // Comparing with the lower numbers alone meets each pair once.
        for (int other = 0; other < k; ++other)
            EXPECT_NE(sample.ADJ_Data[0][k], sample.ADJ_Data[0][other]) << k << " " << other;
        for (int factory : {0xE0, 0xE2, 0xE4, 0xE7, 0xE8, 0xEA, 0xEB, 0xEC})
            EXPECT_NE(sample.ADJ_Data[0][k], factory) << "control " << k;
    }
}

TEST_F(SampleModel, MaximaScaleCleanlyAndGeometryFitsThem) {
    for (int k = 0; k < 24; ++k) {
        const int max = sample.ADJ_Data[2][k];
        // Row 2 holds the highest values and row 1 the lowest.
        EXPECT_TRUE(max == 255 || max == 127 || max == 63) << "control " << k << ": " << max;
        EXPECT_EQ(sample.ADJ_Data[1][k], 0) << "control " << k;
    }
    EXPECT_EQ(sample.ADJ_Data[2][24], 3);  // highest colour setting
    for (int mode = 1; mode <= 30; ++mode)
        for (int c = 0; c < 6; ++c) {
            // Row 0 holds mode 1's values in full and the later rows hold differences from it:
            // mode 2 is row 0 plus row 1. Mode 1 adds nothing, or its values would count twice.
            const int value = sample.Cal_Mnt[0][c] + (mode == 1 ? 0 : sample.Cal_Mnt[mode - 1][c]);
            // Strictly between the limits, so each control can still be moved both ways.
            EXPECT_GT(value, 0) << "mode " << mode << " control " << c;
            EXPECT_LT(value, sample.ADJ_Data[2][c]) << "mode " << mode << " control " << c;
        }
}

TEST_F(SampleModel, EdidIsAValidBlockOfAnAnalogMonitor) {
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(header, header + 8, edid));
    unsigned sum = 0;
    for (std::uint8_t b : edid) sum += b;
    // The sum takes in the checksum, byte 127, which brings the total to a multiple of 256.
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(edid[127], ddc::edid_checksum(model_edid(sample)));
    EXPECT_EQ(edid[18], 1);  // version 1.3
    EXPECT_EQ(edid[19], 3);
    EXPECT_EQ(edid[20] & 0x80, 0);  // analog input
    // The high byte comes first. A is 1 and Z is 26, with the first letter in bits 14 to 10.
    const unsigned vendor = edid[8] << 8 | edid[9];
    for (int shift : {10, 5, 0}) {  // three letters A-Z, five bits each
        const unsigned letter = vendor >> shift & 0x1F;
        EXPECT_TRUE(letter >= 1 && letter <= 26) << shift;
    }
    EXPECT_NE(edid[35] | edid[36], 0);               // established timings
    EXPECT_NE(edid[54] | edid[55], 0);               // preferred timing: pixel clock
    const std::uint8_t tags[] = {0xFD, 0xFC, 0xFF};  // range limits, name, serial
    for (int d = 0; d < 3; ++d) {
        // The descriptors start at 72, 90 and 108, so the serial text's tag is at byte 111. A zero
        // pixel clock in the first two bytes tells a descriptor from a timing.
        const int at = 72 + 18 * d;
        EXPECT_EQ(edid[at] | edid[at + 1] | edid[at + 2] | edid[at + 4], 0) << d;
        EXPECT_EQ(edid[at + 3], tags[d]) << d;
    }
    EXPECT_EQ(edid[126], 0);  // no extension
}

TEST_F(SampleModel, ManufacturerStringsAreEightPrintableCharacters) {
    std::string vendor, model;
    // The two strings lie side by side, one character of each per row, and a blank fills each up
    // to eight.
    for (int i = 0; i < 8; ++i) {
        vendor += static_cast<char>(sample.MANUFAC_Data[i][0]);
        model += static_cast<char>(sample.MANUFAC_Data[i][1]);
    }
    EXPECT_EQ(vendor, "NORVALE ");
    EXPECT_EQ(model, "CM1795A ");
}

TEST_F(SampleModel, TheDemoFolderHoldsTheBuiltModelAndAWorkFileNamingIt) {
    const std::string work = read(IICADJ_DEMO_DIR "/MNT.WRK");
    const std::string name = work.substr(0, work.find_first_of(" \t\r\n"));
    // Ensures that there is something left when the four characters of the extension are cut off:
    // CM1795.DAT leads to CM1795.SFD.
    ASSERT_GT(name.size(), 4u);
    const std::string file = read(IICADJ_DEMO_DIR "/" + name.substr(0, name.size() - 4) + ".SFD");
    // Must stop the test on a wrong size, since the comparison below reads as many bytes from the
    // file as the encoded sample has.
    ASSERT_EQ(file.size(), kSfdBytes);
    const SfdBytes expected = encode_sfd(sample);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                           reinterpret_cast<const std::uint8_t*>(file.data())));
}

TEST_F(SampleModel, StartingInTheDemoFolderLoadsTheSample) {
    // The working directory belongs to the whole process, so it is put back before the first
    // assertion that could leave the test.
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(IICADJ_DEMO_DIR);
    test::TestMachine t;
    const auto result = t.run([] { model_set(0); });
    std::filesystem::current_path(home);
    ASSERT_EQ(result.end, test::End::Returned) << t.dump();
    EXPECT_STREQ(workname, "CM1795.DAT");
    // Twelve columns are read for a name of ten characters, so the two blanks before it are
    // checked too.
    EXPECT_EQ(t.text(46, 1, 12), "  CM1795.DAT");
    EXPECT_EQ(encode_sfd(FDATA), encode_sfd(sample));
    EXPECT_TRUE(t.clock.sleeps.empty());  // no message box
}

}  // namespace
