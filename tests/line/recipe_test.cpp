// Recipes: the language read, and the check against the model, before
// anything reaches the bus.
#include "line/recipe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "line_kit.h"

namespace {

using line::StepKind;

using line_kit::sample;
using test::read_file;

line::Recipe parsed(const std::string& text) {
    auto result = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&result)) {
        ADD_FAILURE() << describe(*error) << "\n" << text;
        return {};
    }
    return std::get<line::Recipe>(result);
}

// The error the recipe meets, read and checked against the sample model
// ("LINE:COLUMN: MESSAGE"), or "" when it passes.
std::string fault(const std::string& text, bool have_serial = true) {
    auto result = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&result)) return describe(*error);
    auto& recipe = std::get<line::Recipe>(result);
    if (auto error = line::check_recipe(recipe, sample(), "CM1795.DAT", have_serial))
        return describe(*error);
    return "";
}

TEST(Recipe, TheSampleRecipeDoesAWholeUnitOfTheSampleModel) {
    const std::string text = read_file(IICADJ_SAMPLE_RECIPE);
    line::Recipe recipe = parsed(text);
    const StepKind expected[] = {StepKind::Wait, StepKind::PresetStart, StepKind::EdidWrite,
                                 StepKind::IdWrite, StepKind::PresetExit};
    ASSERT_EQ(recipe.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < recipe.steps.size(); ++i)
        EXPECT_EQ(recipe.steps[i].kind, expected[i]) << recipe.steps[i].text;
    EXPECT_EQ(recipe.steps[0].seconds, 10);
    EXPECT_EQ(recipe.model, "CM1795.DAT");
    EXPECT_EQ(line::check_recipe(recipe, sample(), "CM1795.DAT", true), std::nullopt);
    EXPECT_TRUE(line::serial_fits(recipe, "7A1K40321"));
    EXPECT_FALSE(line::serial_fits(recipe, "7A1K4032"));
    EXPECT_FALSE(line::serial_fits(recipe, "x7A1K40321"));
    // Without a serial the EDID step is refused, on its own line.
    const std::string refused = fault(text, false);
    EXPECT_NE(refused.find(": edid-write needs the unit's serial"), std::string::npos) << refused;
    EXPECT_EQ(refused.substr(0, refused.find(':')), std::to_string(recipe.steps[2].at.line));
}

TEST(Recipe, EveryStepReadsWithItsControlAndValue) {
    line::Recipe recipe = parsed(
        "# every step\r\n"
        "  WAIT 2.5\r\n"
        "preset-start\n"
        "\tgeometry 2 h-size 0x90   # by name, any case, a hex value\n"
        "geometry 1 0x30 60\n"
        "geometry-store\n"
        "tilt 63\n"
        "tilt-store\n"
        "drive 3 SUB   CONTRAST 100\n"
        "drive 1 0x16 200\n"
        "drive-store 3\n"
        "luminance ABL 127\n"
        "luminance-store\n"
        "edid-write\nid-write\nedid-read\n"
        "user-clear\neeprom-clear\npreset-exit\n"
        "wait");
    ASSERT_EQ(line::check_recipe(recipe, sample(), "cm1795.dat", true), std::nullopt);
    const struct {
        StepKind kind;
        int control, value, mode_or_colour;
        const char* text;
    } expected[] = {
        {StepKind::Wait, -1, 0, 0, "wait 2.5"},
        {StepKind::PresetStart, -1, 0, 0, "preset-start"},
        {StepKind::Geometry, 1, 0x90, 2, "geometry 2 h-size 0x90"},
        {StepKind::Geometry, 2, 60, 1, "geometry 1 0x30 60"},  // V-POSI's code
        {StepKind::GeometryStore, -1, 0, 0, "geometry-store"},
        {StepKind::Tilt, 21, 63, 0, "tilt 63"},
        {StepKind::TiltStore, -1, 0, 0, "tilt-store"},
        {StepKind::Drive, 16, 100, 3, "drive 3 SUB CONTRAST 100"},
        {StepKind::Drive, 13, 200, 1, "drive 1 0x16 200"},
        {StepKind::DriveStore, -1, 0, 3, "drive-store 3"},
        {StepKind::Luminance, 12, 127, 0, "luminance ABL 127"},
        {StepKind::LuminanceStore, -1, 0, 0, "luminance-store"},
        {StepKind::EdidWrite, -1, 0, 0, "edid-write"},
        {StepKind::IdWrite, -1, 0, 0, "id-write"},
        {StepKind::EdidRead, -1, 0, 0, "edid-read"},
        {StepKind::UserClear, -1, 0, 0, "user-clear"},
        {StepKind::EepromClear, -1, 0, 0, "eeprom-clear"},
        {StepKind::PresetExit, -1, 0, 0, "preset-exit"},
        {StepKind::Wait, -1, 0, 0, "wait"},
    };
    ASSERT_EQ(recipe.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const line::Step& s = recipe.steps[i];
        const auto& e = expected[i];
        EXPECT_EQ(s.kind, e.kind) << e.text;
        EXPECT_EQ(s.text, e.text);
        EXPECT_EQ(s.control, e.control) << e.text;
        EXPECT_EQ(s.value, e.value) << e.text;
        EXPECT_EQ(s.kind == StepKind::Geometry ? s.mode : s.colour, e.mode_or_colour) << e.text;
    }
    EXPECT_EQ(recipe.steps[0].seconds, 2.5);
    EXPECT_EQ(recipe.steps[0].at.line, 2);
    EXPECT_EQ(recipe.steps[0].at.column, 3);
    EXPECT_EQ(recipe.steps.back().seconds, 0);  // the run's time-out
}

// Every fault names the line and the column of what is wrong.
TEST(Recipe, BadRecipesAreRefusedWithTheirLineAndColumn) {
    const std::string long_pattern = "serial-pattern " + std::string(201, '(');
    std::string too_many;
    for (int i = 0; i < 1001; ++i) too_many += "wait\n";
    // A fault's text is whole, however long the word it quotes.
    const std::string long_word = std::string(300, 'x');
    const std::string long_word_fault =
        "1:1: unknown step \"" + long_word +
        "\" (the steps: wait, preset-start, preset-exit, user-clear, eeprom-clear, geometry, "
        "tilt, drive, luminance and their -store, edid-write, id-write, edid-read, verify; and "
        "model, serial-pattern, serial-number)";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "1:1: the recipe has no steps"},
        {"# only a comment\n\n", "2:1: the recipe has no steps"},
        {"wait\nfrobnicate 3\n", "2:1: unknown step \"frobnicate\" (the steps: wait,"},
        {"wait\n  preset-start now\n", "2:16: too much for one step: preset-start"},
        {"geometry 1 H-POSI\n", "1:18: geometry needs more: geometry MODE CONTROL VALUE"},
        {"geometry 1\n", "1:11: geometry needs more: geometry MODE CONTROL VALUE"},
        {"geometry one H-POSI 5\n", "1:10: the display mode \"one\" is no whole number"},
        {"geometry 1 R-DRIVE 5\n",
         "1:12: no geometry control is named \"R-DRIVE\" (H-POSI, "
         "H-SIZE, V-POSI, V-SIZE, S_PCC, TRAPEZOID"},
        {"drive 1 SUB BRIGHT 5\n", "1:9: no drive control is named \"SUB BRIGHT\""},
        {"luminance CONTRAST 2OO\n", "1:20: the value \"2OO\" is no whole number"},
        {"luminance 0x1FF 2\n", "1:11: control code \"0x1FF\" is no byte"},
        {"tilt\n", "1:5: tilt needs more: tilt VALUE"},
        {"wait 0\n", "1:6: wait takes the seconds to wait at most, more than 0"},
        {"wait 3601\n", "1:6: wait takes the seconds"},
        {"wait soon\n", "1:6: wait takes the seconds"},
        {"wait\x01\n", "1:5: a control character (0x01) has no place in a recipe"},
        {"model A\nmodel B\nwait\n", "2:1: the recipe names its model once"},
        {"model\nwait\n", "1:6: model takes one name"},
        {"serial-pattern [0-9\nwait\n", "1:16: the serial pattern is no regular expression"},
        {"serial-pattern\nwait\n", "1:15: serial-pattern takes a pattern"},
        {"serial-pattern A{2,65}\nwait\n", "1:21: a serial pattern repeats at most 64 times"},
        {"serial-pattern 8**\nwait\n", "1:18: a serial pattern repeats a repeat"},
        {"serial-pattern A{2}+\nwait\n", "1:20: a serial pattern repeats a repeat"},
        {"serial-pattern \\\\(A)\\1\nwait\n", "1:21: a serial pattern has no back-references"},
        {long_pattern, "1:16: the serial pattern has 201 characters; at most 200"},
        // Compiled into 60^5 copies of x by the C library's regcomp (8 s,
        // 6 GB); RE2 refuses nested repeats above 1000 in all.
        {"serial-pattern (((((x{60}){60}){60}){60}){60})\nwait\n",
         "1:16: a serial pattern's repeats, one inside another, come to more than 1000 ({60})"},
        {"serial-pattern ((x{32}){32})\nwait\n",
         "1:16: a serial pattern's repeats, one inside another, come to more than 1000"},
        {"serial-pattern \\d{5}\nwait\n",
         "1:16: the serial pattern is no regular expression: invalid escape sequence: \\d"},
        {"wait nan\n", "1:6: wait takes the seconds to wait at most, more than 0"},
        {"wait -nan\n", "1:6: wait takes the seconds"},
        {"wait inf\n", "1:6: wait takes the seconds"},
        {"tilt --1\n", "1:6: the value \"--1\" is no whole number"},
        {"luminance ABL -0x-5\n", "1:15: the value \"-0x-5\" is no whole number"},
        {"wait\n# Jos\xE9\n", "2:6: a recipe is UTF-8 text; the byte 0xE9 here is none"},
        {"model CM1795\xC3\x28\nwait\n", "1:13: a recipe is UTF-8 text; the byte 0xC3 here"},
        {"wait\n\xEF\xBB\xBFwait\n", "2:1: unknown step \"\xEF\xBB\xBFwait\""},
        {too_many, "1001:1: a recipe has at most 1000 steps; this is one more"},
        {"serial-number\nwait\n", "1:14: serial-number takes digits or none"},
        {"serial-number digits none\nwait\n", "1:22: serial-number takes digits or none"},
        {"serial-number trailing\nwait\n", "1:15: serial-number takes digits (the serial's"},
        {"serial-number none\nserial-number digits\nwait\n",
         "2:1: the recipe says how the serial number is made once"},
        {"drive-store\n", "1:12: drive-store needs more: drive-store COLOUR"},
        {"verify R-DRIVE\n", "1:15: verify needs more: verify CONTROL VALUE"},
        {"verify H POSI 5\n", "1:8: no verify control is named \"H POSI\" (H-POSI, H-SIZE,"},
        {"verify R-BIAS 5\n", "1:8: no verify control is named \"R-BIAS\""},
        {long_word.c_str(), long_word_fault.c_str()},
    };
    for (const auto& c : cases) {
        const std::string got = fault(c.text);
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.text.substr(0, 80);
    }
}

// A byte-order mark before the first line, as some editors write it, is no
// part of the recipe; the columns of that line are counted after it.
TEST(Recipe, AByteOrderMarkAtTheStartIsSkipped) {
    line::Recipe recipe = parsed("\xEF\xBB\xBFwait 3\nserial-number none\ntilt 5\n");
    ASSERT_EQ(recipe.steps.size(), 2u);
    EXPECT_EQ(recipe.steps[0].seconds, 3);
    EXPECT_EQ(recipe.steps[1].value_at.column, 6);
    EXPECT_EQ(recipe.serial_number, line::SerialNumber::None);
    EXPECT_EQ(parsed("wait\n").serial_number, line::SerialNumber::Digits);
    EXPECT_EQ(fault("\xEF\xBB\xBF  frob\n").substr(0, 20), "1:3: unknown step \"f");
}

TEST(Recipe, ARecipeIsHeldAgainstTheModel) {
    const struct {
        const char* text;
        const char* error;  // "" passes
    } cases[] = {
        {"geometry 1 H-POSI 255\n", ""},
        {"geometry 1 H-POSI 256\n", "1:19: H-POSI is 0 to 255 in this model; 256 is out of range"},
        {"geometry 1 V-POSI -1\n", "1:19: V-POSI is 0 to 127 in this model; -1 is out of range"},
        {"geometry 18 S_PCC 63\n", ""},
        {"geometry 19 S_PCC 63\n", "1:10: the model has no display mode 19"},
        {"geometry 0 S_PCC 1\n", "1:10: the model has no display mode 0"},
        {"geometry 31 S_PCC 1\n", "1:10: the model has no display mode 31"},
        {"tilt 127\n", ""},
        {"tilt 128\n", "1:6: TILT is 0 to 127 in this model; 128 is out of range"},
        {"drive 3 B-DRIVE 255\n", ""},
        {"drive 4 B-DRIVE 1\n", "1:7: colour setting 4: the model's are 1 to 3"},
        {"drive-store 0\n", "1:13: colour setting 0: the model's are 1 to 3"},
        {"drive 1 0x12 5\n",
         "1:9: no drive control of the model has code 0x12 (R-DRIVE 0x16, "
         "G-DRIVE 0x18, B-DRIVE 0x1A, SUB CONTRAST 0xF2)"},
        {"luminance 0xF0 127\n", ""},
        {"luminance 0xf0 128\n", "1:16: ABL is 0 to 127 in this model; 128 is out of range"},
        {"model CM1795\nwait\n", ""},
        {"model cm1795.dat\nwait\n", ""},
        {"wait\nmodel CM2000.DAT\n",
         "2:7: the recipe is for model CM2000.DAT; the work file "
         "names CM1795.DAT"},
        {"wait\n\n  edid-read\n", ""},
        // verify: a control of any screen, by name or code, within its range.
        {"verify SUB CONTRAST 127\n", ""},
        {"verify 0x44 127\n", ""},
        {"verify V-POSI 128\n", "1:15: V-POSI is 0 to 127 in this model; 128 is out of range"},
        {"verify 0x6C 5\n",
         "1:8: no verify control of the model has code 0x6C (H-POSI 0x20, H-SIZE 0x22, "
         "V-POSI 0x30, V-SIZE 0x32, S_PCC 0x24, TRAPEZOID 0x42, TILT 0x44, R-DRIVE 0x16, "
         "G-DRIVE 0x18, B-DRIVE 0x1A, SUB CONTRAST 0xF2, CONTRAST 0x12, BRIGHTNESS 0x10, "
         "ABL 0xF0)"},
    };
    for (const auto& c : cases) EXPECT_EQ(fault(c.text), c.error) << c.text;
    EXPECT_EQ(fault("wait\n\n  edid-read\n", false),
              "3:3: edid-read needs the unit's serial, which goes into its EDID; none is given");
    EXPECT_EQ(fault("id-write\npreset-exit\n", false), "");
}

TEST(Recipe, TheSampleModelHasItsFirstEighteenModes) {
    for (int mode = -1; mode <= 31; ++mode)
        EXPECT_EQ(line::model_has_mode(sample(), mode), mode >= 1 && mode <= 18) << mode;
    SFD empty{};
    EXPECT_TRUE(line::model_has_mode(empty, 1));
    EXPECT_FALSE(line::model_has_mode(empty, 2));
    empty.MData[4].Frequency[0] = 31.5f;
    EXPECT_TRUE(line::model_has_mode(empty, 5));
}

TEST(Recipe, ASerialMustFitThePatternWhole) {
    line::Recipe recipe = parsed("serial-pattern  [A-Z]{2}-[0-9]+   \nwait\n");
    EXPECT_EQ(recipe.serial_pattern, "[A-Z]{2}-[0-9]+");
    EXPECT_TRUE(line::serial_fits(recipe, "AB-1"));
    EXPECT_FALSE(line::serial_fits(recipe, "AB-"));
    EXPECT_FALSE(line::serial_fits(recipe, "AB-1 "));
    EXPECT_TRUE(line::serial_fits(parsed("wait\n"), "anything at all"));
    // Nested repeats take no time to refuse a serial.
    line::Recipe nested = parsed("serial-pattern " + std::string(40, '(') + "a*" +
                                 std::string(40, ')') + "*b\nwait\n");
    EXPECT_FALSE(line::serial_fits(nested, std::string(30, 'a')));
    EXPECT_TRUE(line::serial_fits(nested, std::string(30, 'a') + "b"));
    // Nested repeats up to 1000 in all, and a character that is not ASCII
    // is one character.
    line::Recipe hundred = parsed("serial-pattern ((x{10}){10})\nwait\n");
    EXPECT_TRUE(line::serial_fits(hundred, std::string(100, 'x')));
    EXPECT_FALSE(line::serial_fits(hundred, std::string(99, 'x')));
    line::Recipe accented = parsed("serial-pattern \xC3\xA9.[0-9]\nwait\n");
    EXPECT_TRUE(line::serial_fits(accented,
                                  "\xC3\xA9\xC3\xA9"
                                  "5"));
    EXPECT_FALSE(line::serial_fits(accented,
                                   "\xC3\xA9\xC3"
                                   "5"));
    // A bracket expression is one character, whatever it holds.
    line::Recipe brackets = parsed("serial-pattern []*+?]+[^]]?X\nwait\n");
    EXPECT_TRUE(line::serial_fits(brackets, "*]+X"));
    EXPECT_TRUE(line::serial_fits(brackets, "?aX"));
    EXPECT_FALSE(line::serial_fits(brackets, "aX"));
}

}  // namespace
