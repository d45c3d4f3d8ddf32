// The EDID block as every part of the program reads it: the fields by their
// places, the descriptors' texts, and what a block says of its display.
#include "ddc/edid.h"

#include <gtest/gtest.h>

#include <string>

#include "support/edid_kit.h"

namespace {

// A block with its header, vendor ABC, product 1234, serial 01020304, week
// 10 of 2010 and the checksum right.
ddc::Edid sample_edid() { return test::edid_of("ABC", 0x1234, "", 0x01020304); }

// Descriptor `d` (0-3) made a display descriptor with `tag` holding the 13
// text bytes `text`.
void put_descriptor(ddc::Edid& e, int d, std::uint8_t tag, const std::string& text) {
    const int at = 54 + 18 * d;
    for (int i = 0; i < 18; ++i) e[at + i] = 0;
    e[at + 3] = tag;
    for (int i = 0; i < 13; ++i) e[at + 5 + i] = static_cast<std::uint8_t>(text[i]);
}

TEST(Edid, DecodeTheFieldsThatNameTheMonitor) {
    ddc::DisplayId f = ddc::display_id(sample_edid());
    EXPECT_TRUE(f.header_ok);
    EXPECT_FALSE(f.blank);
    EXPECT_FALSE(f.erased);
    EXPECT_EQ(f.sum, 0);
    EXPECT_EQ(f.vendor, "ABC");
    EXPECT_EQ(f.maker, 0x0443);
    EXPECT_EQ(f.product, 0x1234u);
    EXPECT_EQ(f.serial, 0x01020304u);
    EXPECT_EQ(f.week, 10);
    EXPECT_EQ(f.year, 2010);
    EXPECT_TRUE(f.names_display());
    EXPECT_EQ(ddc::edid_checksum(sample_edid()), sample_edid()[127]);

    ddc::Edid erased;
    erased.fill(0xFF);
    EXPECT_TRUE(ddc::display_id(erased).blank);
    EXPECT_TRUE(ddc::display_id(erased).erased);
    EXPECT_FALSE(ddc::display_id(erased).header_ok);
    EXPECT_FALSE(ddc::display_id(erased).names_display());
    ddc::Edid zeroed{};
    EXPECT_TRUE(ddc::display_id(zeroed).blank);
    EXPECT_FALSE(ddc::display_id(zeroed).erased);
}

// The raw text as the stamp writes and reads it, and the text shown to the
// technician: trailing blanks dropped, bytes out of printable ASCII as '?'.
TEST(Edid, DescriptorTextsAsTheBlockHoldsThemAndAsShown) {
    ddc::Edid e = sample_edid();
    EXPECT_EQ(ddc::descriptor_text(e, ddc::kSerialTag), std::nullopt);
    EXPECT_EQ(ddc::serial_text_field(e), std::nullopt);
    EXPECT_EQ(ddc::display_id(e).serial_text, "");
    // A detailed timing (its pixel clock not zero) is no display
    // descriptor, whatever its fourth byte.
    put_descriptor(e, 0, ddc::kSerialTag, "TIMING       ");
    e[54] = 0x01;
    put_descriptor(e, 1, ddc::kNameTag, "NAME \x01 X\n    ");
    put_descriptor(e, 3, ddc::kSerialTag, "SN 42  \n     ");
    EXPECT_EQ(ddc::descriptor_text(e, ddc::kNameTag), "NAME \x01 X");
    EXPECT_EQ(ddc::descriptor_text(e, ddc::kSerialTag), "SN 42  ");
    EXPECT_EQ(ddc::descriptor_text_at(e, ddc::kSerialTag), 54 + 3 * 18 + 5);
    const std::optional<ddc::EdidField> text = ddc::serial_text_field(e);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->first, 113);
    EXPECT_EQ(text->last, 125);
    EXPECT_TRUE(text->stamped);
    const ddc::DisplayId id = ddc::display_id(e);
    EXPECT_EQ(id.name, "NAME ? X");
    EXPECT_EQ(id.serial_text, "SN 42");
    // A text of all 13 bytes has no 0x0A.
    put_descriptor(e, 3, ddc::kSerialTag, "ABCDEFGHIJKLM");
    EXPECT_EQ(ddc::descriptor_text(e, ddc::kSerialTag), "ABCDEFGHIJKLM");
    // Without the header the texts are not looked for.
    e[0] = 0x01;
    EXPECT_EQ(ddc::display_id(e).name, "");
}

// The fixed fields in the block's order, none overlapping another, the
// checksum the last byte.
TEST(Edid, TheFieldTableCoversTheBlockInOrder) {
    int next = 0;
    for (const ddc::EdidField& f : ddc::kEdidFields) {
        EXPECT_GE(f.first, next) << f.name;
        EXPECT_LE(f.first, f.last) << f.name;
        next = f.last + 1;
    }
    EXPECT_EQ(next, 128);
    EXPECT_EQ(ddc::kEdidChecksum.first, 127);
    // Nothing of the descriptors is a fixed field.
    for (const ddc::EdidField& f : ddc::kEdidFields)
        EXPECT_TRUE(f.last < ddc::kDescriptorsAt || f.first >= 54 + 4 * 18) << f.name;
}

TEST(Edid, TheDisplayInWordsAndTheSameModel) {
    const ddc::Edid dell = test::edid_of("DEL", 0xA0F3, "DELL U2412M", 7);
    EXPECT_EQ(ddc::display_words(ddc::display_id(dell)), "DEL A0F3 \"DELL U2412M\"");
    EXPECT_EQ(ddc::display_words(ddc::display_id(test::edid_of("ABC", 0x12))), "ABC 0012");
    // Another serial, week or name is the same model; another product code
    // or vendor is not.
    EXPECT_TRUE(ddc::same_model(dell, test::edid_of("DEL", 0xA0F3, "OTHER", 9)));
    EXPECT_FALSE(ddc::same_model(dell, test::edid_of("DEL", 0xA0F4, "DELL U2412M", 7)));
    EXPECT_FALSE(ddc::same_model(dell, test::edid_of("DEM", 0xA0F3, "DELL U2412M", 7)));
    // A manufacturer ID of 0000 or FFFF names no display.
    ddc::Edid none = dell;
    none[8] = none[9] = 0;
    EXPECT_FALSE(ddc::display_id(none).names_display());
    none[8] = none[9] = 0xFF;
    EXPECT_FALSE(ddc::display_id(none).names_display());
    EXPECT_EQ(ddc::display_id(none).vendor, "???");
}

}  // namespace
