// The text form of a model file: exact round trips and errors that say where.
#include "model_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "model/record.h"

namespace {

// Checks the text form of a model in both directions: printing a record and parsing the text must
// give back the same bytes, and a faulty text must be refused with its line and reason. Good texts
// go through `parse_ok`, which reports the parser's line and message on failure but lets the test
// go on with the record as it stands. `bytes_of` adds the encoding, so that tests can look at file
// offsets. Faulty texts sit in a table that drives one parameterized test.
SFD parse_ok(std::string_view text) {
    SFD record;
    TextError error;
    EXPECT_TRUE(parse_model_text(text, record, error))
        << "line " << error.line << ": " << error.message;
    return record;
}

SfdBytes bytes_of(std::string_view text) { return encode_sfd(parse_ok(text)); }

TEST(ModelText, AnyRecordPrintsToTextThatParsesBackExactly) {
    std::vector<SfdBytes> records;
    records.push_back(SfdBytes{});
    SfdBytes ones;
    ones.fill(0xFF);
    records.push_back(ones);
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        SfdBytes bytes;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        records.push_back(bytes);
    }
    // Manufacturer strings with every kind of byte that needs care.
    const char awkward[] = "\"\\#\0\x7F \x80\xFF:[]x0A  AB";
    // These 16 bytes replace the strings of the last random record, going by turns to vendor and
    // model: the vendor starts with a double quote, # and 0x7F, the model with a backslash, a zero
    // and a blank. The copy stops before the final AB, so both strings end in a blank.
    std::memcpy(&records.back()[1043], awkward, 16);
    for (const SfdBytes& bytes : records) {
        const std::string text = print_model_text(decode_sfd(bytes));
        ASSERT_EQ(bytes_of(text), bytes) << text;
        EXPECT_EQ(print_model_text(parse_ok(text)), text);
    }
}

TEST(ModelText, PrintsTheMembersReadably) {
    SFD record{};
    record.Cal_Mnt[0][0] = 128;
    // Modes are labelled from 1, so index 1 prints as row 2; the rows of ADJ_Data keep their index
    // as label.
    record.Cal_Mnt[1][5] = -3;
    record.ADJ_Data[0][21] = 0x44;
    record.ADJ_Data[2][21] = 127;
    for (int i = 0; i < 8; ++i) {
        record.MANUFAC_Data[i][0] = static_cast<std::uint8_t>('A' + i);
        record.MANUFAC_Data[i][1] = static_cast<std::uint8_t>('1' + i);
    }
    // A printed row holds 16 bytes, so byte 16 opens row 1. The value -1 prints as its low byte
    // FF, which is also the sum of the whole block; 01 more makes 0x100, hence the 01 in the
    // checksum line.
    record.DDC_Data.DATA[16] = -1;
    const std::string text = print_model_text(record);
    EXPECT_NE(text.find("   1:     128       0       0       0       0       0\n"), text.npos);
    EXPECT_NE(text.find("   2:       0       0       0       0       0      -3\n"), text.npos);
    EXPECT_NE(text.find("  21:   0x44     0   127    # TILT\n"), text.npos);
    EXPECT_NE(text.find("vendor: \"ABCDEFGH\"\nmodel:  \"12345678\"\n"), text.npos);
    EXPECT_NE(text.find("   1: FF 00 00"), text.npos);
    EXPECT_NE(text.find("Checksum byte 127: 00, the block adds up with 01."), text.npos);
}

TEST(ModelText, AcceptsCommentsLineEndsOrderAndBothNumberForms) {
    const SfdBytes bytes = bytes_of(
        "# a model\r\n"
        "[QZ_Data]   # comment after a header\r\n"
        "0: 5a A5\r\n"
        "[MANUFAC_Data]\n"
        "model:  \"#1\\\\\\\"\\x00\\xfFab\"   # the # in the string is not a comment\n"
        "[ADJ_Data]\n"
        "  29 :0x7f 1 0XFF\n"
        "0: 32 0 63\n"
        "[Cal_Mnt]\n"
        "30: -32768 32767 0 -0 1 -1\n"
        "[QZ_Data]\n");  // a section may come again
    EXPECT_EQ(bytes[1125], 0x5A);
    EXPECT_EQ(bytes[1126], 0xA5);
    const char model[] = {'#', '1', '\\', '"', '\0', '\xFF', 'a', 'b'};
    // An \x escape takes exactly two hexadecimal digits, so after \xfF the letters a and b stay
    // text although they could be digits too. That makes eight characters, which alternate with
    // the vendor's in the file.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes[1043 + 2 * i + 1], static_cast<std::uint8_t>(model[i])) << i;
        EXPECT_EQ(bytes[1043 + 2 * i], 0) << i;  // the vendor row was left out
    }
    // ADJ_Data follows the 360 bytes of Cal_Mnt and is stored column by column, 30 bytes to a
    // column, so row 29 lands at 389, 419 and 449.
    EXPECT_EQ(bytes[360 + 29], 0x7F);
    EXPECT_EQ(bytes[390 + 29], 1);
    EXPECT_EQ(bytes[420 + 29], 0xFF);
    EXPECT_EQ(bytes[360], 32);
    EXPECT_EQ(bytes[420], 63);
    // Values are stored low byte first, so -32768 becomes 00 80. A mode takes six values of two
    // bytes, which puts mode 30 at 12 * 29 = 348.
    const std::uint8_t mode30[] = {0x00, 0x80, 0xFF, 0x7F, 0, 0, 0, 0, 1, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&bytes[12 * 29], mode30, 12), 0);
}

struct BadText {
    const char* text;
    int line;
    const char* says;
};

const BadText kBadTexts[] = {
    {"[Cal_Mnt]\n[Nope]\n", 2, "unknown section [Nope]"},
    {"[Cal_Mnt\n", 1, "a section header ends with ']'"},
    {"\n1: 0 0 0 0 0 0\n", 2, "a row before the first [section]"},
    {"[Sys_Data]\n0 00 00 00\n", 2, "expected \"label: values\""},
    {"[Cal_Mnt]\n1: 1 2 3 4 5\n", 2, "[Cal_Mnt] mode 1: expected 6 values, found 5"},
    {"[Cal_Mnt]\n1: 1 2 3 4 5 6 7\n", 2, "expected 6 values, found 7"},
    {"[Cal_Mnt]\n0: 1 2 3 4 5 6\n", 2, "the rows of [Cal_Mnt] are numbered 1 to 30, not \"0\""},
    {"[Cal_Mnt]\n31: 1 2 3 4 5 6\n", 2, "numbered 1 to 30, not \"31\""},
    {"[Cal_Mnt]\n1: 0 0 0 0 0 32768\n", 2,
     "[Cal_Mnt] mode 1, value 6 \"32768\" is not a decimal number from -32768 to 32767"},
    {"[Cal_Mnt]\n1: 0 0 0 0 0x10 0\n", 2, "value 5 \"0x10\" is not a decimal number"},
    {"[Cal_Mnt]\n1: 0 0 0 0 1e3 0\n", 2, "value 5 \"1e3\" is not a decimal number"},
    {"[ADJ_Data]\n3: 0x20 0 256\n", 2, "[ADJ_Data] row 3, value 3 \"256\" is not a byte"},
    {"[ADJ_Data]\n3: -1 0 0\n", 2, "value 1 \"-1\" is not a byte"},
    {"[ADJ_Data]\n30: 0 0 0\n", 2, "numbered 0 to 29, not \"30\""},
    {"[QZSYNC_Data]\n2: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0G\n", 2,
     "value 22 \"0G\" is not a two-digit hexadecimal byte"},
    {"[QZ_Data]\n0: 1 00\n", 2, "value 1 \"1\" is not a two-digit hexadecimal byte"},
    {"[QZ_Data]\n0: 100 00\n", 2, "\"100\" is not a two-digit hexadecimal byte"},
    {"[QZ_Data]\n0: 00 00\n\n# again\n0: 01 01\n", 5,
     "[QZ_Data] row 0 was already given on line 2"},
    {"[MANUFAC_Data]\nvendor: \"SHORT\"\n", 2, "the string has 5 characters, not 8"},
    {"[MANUFAC_Data]\nvendor: \"ABCDEFGHI\"\n", 2, "the string has 9 characters, not 8"},
    {"[MANUFAC_Data]\nmodel: \"ABCDEFGH\n", 2,
     "[MANUFAC_Data] model: the string has no closing quote"},
    {"[MANUFAC_Data]\nmodel: \"ABCD\\qFGH\"\n", 2, "a backslash starts"},
    {"[MANUFAC_Data]\nmodel: \"ABCDEF\\x4\"\n", 2, "a backslash starts"},
    {"[MANUFAC_Data]\nmodel: \"ABCDEFGH\" X\n", 2, "text after the string"},
    {"[MANUFAC_Data]\nmodel: ABCDEFGH\n", 2, "expected a string in double quotes"},
    {"[MANUFAC_Data]\nmaker: \"ABCDEFGH\"\n", 2,
     "has the rows \"vendor\" and \"model\", not \"maker\""},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// BadText. It makes a failing case show its expected message instead of raw bytes.
void PrintTo(const BadText& bad, std::ostream* out) { *out << '"' << bad.says << '"'; }

class BadModelText : public ::testing::TestWithParam<BadText> {};

TEST_P(BadModelText, NamesTheLineAndTheFault) {
    SFD record;
    TextError error;
    ASSERT_FALSE(parse_model_text(GetParam().text, record, error));
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_NE(error.message.find(GetParam().says), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(Errors, BadModelText, ::testing::ValuesIn(kBadTexts));

}  // namespace
