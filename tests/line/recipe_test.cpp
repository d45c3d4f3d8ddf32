// Recipes: the language read, and the check against the model, before
// anything reaches the bus.
#include "line/recipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "line_kit.h"

namespace {

using line::StepKind;

using line_kit::sample;
using test::read_file;

// Reads the text without holding it against a model, so a control written as a code is not yet
// matched to one. A refused text is a non-fatal failure and gives an empty recipe; tests that
// index the steps therefore assert their number first.
line::Recipe parsed(const std::string& text) {
    auto result = line::parse_recipe(text);
    // describe is called without its namespace; it is found through the type of its argument.
    if (auto* error = std::get_if<line::RecipeError>(&result)) {
        ADD_FAILURE() << describe(*error) << "\n" << text;
        return {};
    }
    return std::get<line::Recipe>(result);
}

// The error the recipe meets, read and checked against the sample model
// ("LINE:COLUMN: MESSAGE"), or "" when it passes.
std::string fault(const std::string& text, bool have_serial = true) {
    // Reading comes before checking, so a text wrong in both ways reports only what the reader
    // refused, and a case meant for the model check must be correct in its language.
    auto result = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&result)) return describe(*error);
    // A non-const reference, because check_recipe writes what it finds into the steps, such as the
    // control that belongs to a code.
    auto& recipe = std::get<line::Recipe>(result);
    // The file name passed here is what a model line in the text is compared with; a text without
    // such a line passes for any model file.
    if (auto error = line::check_recipe(recipe, sample(), "CM1795.DAT", have_serial))
        return describe(*error);
    return "";
}

// Ties the shipped sample recipe to the shipped sample model: a change to either that alters the
// steps, their order, the first wait or the accepted serials has to be made here as well.
TEST(Recipe, TheSampleRecipeDoesAWholeUnitOfTheSampleModel) {
    const std::string text = read_file(IICADJ_SAMPLE_RECIPE);
    line::Recipe recipe = parsed(text);
    const StepKind expected[] = {StepKind::Wait, StepKind::PresetStart, StepKind::EdidWrite,
                                 StepKind::IdWrite, StepKind::PresetExit};
    // Fatal, since the loop below runs over the recipe's steps and would index past the expected
    // kinds if the recipe had more of them.
    ASSERT_EQ(recipe.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < recipe.steps.size(); ++i)
        EXPECT_EQ(recipe.steps[i].kind, expected[i]) << recipe.steps[i].text;
    EXPECT_EQ(recipe.steps[0].seconds, 10);
    EXPECT_EQ(recipe.model, "CM1795.DAT");
    EXPECT_EQ(line::check_recipe(recipe, sample(), "CM1795.DAT", true), std::nullopt);
    // Three serials mark out the pattern: nine characters that fit, the same with the last digit
    // gone, and the same behind one extra letter. The last would pass if the pattern were merely
    // searched for inside the serial.
    EXPECT_TRUE(line::serial_fits(recipe, "7A1K40321"));
    EXPECT_FALSE(line::serial_fits(recipe, "7A1K4032"));
    EXPECT_FALSE(line::serial_fits(recipe, "x7A1K40321"));
    // Without a serial the EDID step is refused, on its own line.
    const std::string refused = fault(text, false);
    EXPECT_NE(refused.find(": edid-write needs the unit's serial"), std::string::npos) << refused;
    // An error is printed as LINE:COLUMN: MESSAGE, so what stands before the first colon is the
    // line. Step 2 is the EDID write, the first step of this recipe that needs the serial.
    EXPECT_EQ(refused.substr(0, refused.find(':')), std::to_string(recipe.steps[2].at.line));
}

// Runs each step through both the reader and the check, with the spellings that must make no
// difference: CRLF line ends, leading blanks and tabs, capitals, runs of blanks, trailing
// comments, and decimal or hex numbers.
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
    // The check has to run before the table is compared, because it turns codes into controls:
    // 0x30 becomes control 2 and 0x16 control 13. Straight after reading, those two steps would
    // not yet hold these numbers.
    ASSERT_EQ(line::check_recipe(recipe, sample(), "cm1795.dat", true), std::nullopt);
    // What a step holds when a part does not apply: control is -1, value 0, and mode or colour 0.
    // The control is the column of the model's ADJ_Data, the same for a name and for its code.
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
    // Guards the indexing below, where the steps and the table are walked side by side.
    ASSERT_EQ(recipe.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const line::Step& s = recipe.steps[i];
        const auto& e = expected[i];
        EXPECT_EQ(s.kind, e.kind) << e.text;
        // The text kept for a step is tidied: the step word in lower case, one blank between
        // words, no comment. "drive 3 SUB   CONTRAST 100" is kept with a single blank, while the
        // control's name and the number stay as typed.
        EXPECT_EQ(s.text, e.text);
        EXPECT_EQ(s.control, e.control) << e.text;
        EXPECT_EQ(s.value, e.value) << e.text;
        // The table has one column for two fields: a geometry step is compared by its display
        // mode, the others by their colour setting, which stays 0 for steps that take none.
        EXPECT_EQ(s.kind == StepKind::Geometry ? s.mode : s.colour, e.mode_or_colour) << e.text;
    }
    EXPECT_EQ(recipe.steps[0].seconds, 2.5);
    // The comment on the first line counts as a line but gives no step, and the two blanks before
    // WAIT put its column at 3.
    EXPECT_EQ(recipe.steps[0].at.line, 2);
    EXPECT_EQ(recipe.steps[0].at.column, 3);
    EXPECT_EQ(recipe.steps.back().seconds, 0);  // the run's time-out
}

// Every fault names the line and the column of what is wrong.
TEST(Recipe, BadRecipesAreRefusedWithTheirLineAndColumn) {
    // 201 opening brackets are also no valid expression, so the expected message about length
    // shows that the length is checked before the pattern is compiled. The step word and its blank
    // take 15 characters, which puts the pattern at column 16.
    const std::string long_pattern = "serial-pattern " + std::string(201, '(');
    std::string too_many;
    for (int i = 0; i < 1001; ++i) too_many += "wait\n";
    // A fault's text is whole, however long the word it quotes.
    const std::string long_word = std::string(300, 'x');
    // The expected text runs to the closing bracket of the list of steps, so a message cut short
    // behind the 300 letters would not match. A step added to the language has to be added to this
    // list too.
    const std::string long_word_fault =
        "1:1: unknown step \"" + long_word +
        "\" (the steps: wait, preset-start, preset-exit, user-clear, eeprom-clear, geometry, "
        "tilt, drive, luminance and their -store, edid-write, id-write, edid-read, verify, "
        "measure, pattern, white-balance, align, ask, delay; retry N before a step; finally; "
        "and model, serial-pattern, serial-number)";
    // Columns count from 1. A wrong word is placed at its first character, a missing one just past
    // the end of the line: "geometry 1 H-POSI" has 17 characters, so its missing value is at
    // column 18. In the back-reference case the pattern starts at column 16 with an escaped
    // backslash, which is passed over as a pair; the \1 after the group is found at column 21.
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
        // Only the front of the message is compared, so an entry may stop once it has said enough.
        // An entry longer than the message fails, and so does a recipe that passes, whose fault is
        // empty. Showing 80 characters keeps the thousand-line case out of the output.
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.text.substr(0, 80);
    }
}

// A byte-order mark before the first line, as some editors write it, is no
// part of the recipe; the columns of that line are counted after it.
// Limits after `within` (verify, the EEPROM steps) or after measure's
// control, one-sided or both, with an inner window; the fields of pattern;
// white-balance's target; measure light's limits per figure.
TEST(Recipe, StepsThatMeasureReadTheirLimitsAndTargets) {
    using L = runrecord::Limits;
    // A side left open is an empty optional, which differs from a limit of 0: "0..0" has both
    // sides and admits only 0.
    const std::optional<double> none;
    auto limits = [](std::optional<double> low, std::optional<double> high,
                     std::optional<double> inner_low = {}, std::optional<double> inner_high = {}) {
        return L{low, high, inner_low, inner_high};
    };
    // Only read at first; the model check comes after the expectations, so these show what the
    // reader alone puts into the steps.
    line::Recipe recipe = parsed(
        "verify R-DRIVE 200 within 195..205\n"
        "verify SUB CONTRAST 100 WITHIN 90..110 inner 95..105\n"
        "measure H-SIZE 140..160\n"
        "measure V-POSI ..-0.5\n"
        "measure 0x16 195.. inner 198..\n"
        "measure tilt\n"
        "edid-write within ..2\n"
        "edid-read\n"
        "id-write within 0..0\n"
        "pattern white\n"
        "pattern GREY 20\n"
        "white-balance 2 x=0.2831 y=0.2971 luminance=100 tolerance=0.0015\n"
        "white-balance 1 y=0.329 x=.3127\n"
        "measure light\n"
        "measure light x=0.281..0.285 luminance=95..\n");
    ASSERT_EQ(recipe.steps.size(), 15u);
    const auto& st = recipe.steps;
    EXPECT_EQ(st[0].limits, limits(195, 205));
    // The place of the limits is kept apart from the step's own, so that an error about them can
    // point there: "verify R-DRIVE 200 within " is 26 characters long, and the limits begin at
    // column 27.
    EXPECT_EQ(st[0].limits_at.column, 27);
    EXPECT_EQ(st[0].value, 200);
    EXPECT_EQ(st[1].limits, limits(90, 110, 95, 105));
    EXPECT_EQ(st[1].control_name, "SUB CONTRAST");
    EXPECT_EQ(st[2].kind, StepKind::Measure);
    EXPECT_EQ(st[2].control_name, "H-SIZE");
    EXPECT_EQ(st[2].limits, limits(140, 160));
    EXPECT_EQ(st[3].limits, limits(none, -0.5));
    EXPECT_EQ(st[4].limits, limits(195, none, 198));
    // The code is kept as written. Its limits have a low side only, and so has the inner window:
    // at least 195, and at least 198 within that.
    EXPECT_EQ(st[4].code, 0x16);
    EXPECT_EQ(st[5].limits, std::nullopt);
    EXPECT_EQ(st[6].limits, limits(none, 2));
    // No limits at all is an empty optional, not a set of limits with every side open.
    EXPECT_EQ(st[7].limits, std::nullopt);
    EXPECT_EQ(st[8].limits, limits(0, 0));
    EXPECT_EQ(st[9].kind, StepKind::Pattern);
    // The field prints its words in lower case, whatever case the recipe used.
    EXPECT_EQ(st[9].field.words(), "white");
    EXPECT_EQ(st[10].field.words(), "grey 20");
    EXPECT_EQ(st[11].kind, StepKind::WhiteBalance);
    EXPECT_EQ(st[11].colour, 2);
    EXPECT_EQ(st[11].target.x, 0.2831);
    EXPECT_EQ(st[11].target.y, 0.2971);
    EXPECT_EQ(st[11].target.luminance, 100);
    EXPECT_EQ(st[11].target.tolerance, 0.0015);
    // The parts of the target may come in either order, and a number may begin with its decimal
    // point.
    EXPECT_EQ(st[12].target.x, 0.3127);
    EXPECT_EQ(st[12].target.luminance, std::nullopt);
    // A tolerance left out becomes 0.002, whereas a luminance left out stays empty, so that no
    // brightness is asked for.
    EXPECT_EQ(st[12].target.tolerance, 0.002);
    EXPECT_EQ(st[13].kind, StepKind::MeasureLight);
    EXPECT_EQ(st[13].text, "measure light");
    // Each figure of the light has a slot of its own: the limits of x land in slot 0 and those of
    // the luminance in slot 2, while slot 1, given nothing here, stays empty.
    EXPECT_EQ(st[14].light_limits[0], limits(0.281, 0.285));
    EXPECT_EQ(st[14].light_limits[1], std::nullopt);
    EXPECT_EQ(st[14].light_limits[2], limits(95, none));
    EXPECT_EQ(line::check_recipe(recipe, sample(), "CM1795.DAT", true), std::nullopt);

    // The refused, each at its line and column.
    const struct {
        // Limits must have the low side no higher than the high one, hold the value being set, and
        // enclose the inner window. The column is that of the part at fault: in "195..2O5" behind
        // "within " the low limit starts at column 27 and the high one at 32. A fault of x and y
        // together, such as 0.6 + 0.5 reaching 1.1, is placed at the first of the two, column 17,
        // while a bad x alone is placed at its number, column 19.
        const char* text;
        const char* error;
    } cases[] = {
        {"verify R-DRIVE 200 within\n", "1:26: limits follow: LOW..HIGH, ..HIGH (at most)"},
        {"verify R-DRIVE 200 within 195-205\n", "1:27: limits are LOW..HIGH, ..HIGH"},
        {"verify R-DRIVE 200 within ..\n",
         "1:27: limits are LOW..HIGH, ..HIGH (at most) or "
         "LOW.. (at least): a number at least"},
        {"verify R-DRIVE 200 within 195..2O5\n", "1:32: the limit \"2O5\" is no decimal number"},
        {"verify R-DRIVE 200 within 1e2..205\n", "1:27: the limit \"1e2\" is no decimal number"},
        {"verify R-DRIVE 200 within nan..205\n", "1:27: the limit \"nan\" is no decimal"},
        {"verify R-DRIVE 200 within 205..195\n",
         "1:27: the low limit 205 is above the high one 195"},
        {"verify R-DRIVE 200 within 210..220\n",
         "1:27: the value set, 200, lies outside the limits 210 to 220"},
        {"verify R-DRIVE 200 within 195..205 inner 190..202\n",
         "1:42: the inner window 190 to 202 lies outside the limits 195 to 205"},
        {"verify R-DRIVE 200 within 195..205 aim 198..202\n",
         "1:36: after the limits only an inner window: inner LOW..HIGH"},
        {"verify R-DRIVE 200 within 195..205 inner\n", "1:41: inner takes a window"},
        {"verify R-DRIVE 200 within 195..205 inner 198..202 x\n",
         "1:51: too much for one step: the limits and an inner window end it"},
        {"verify R-DRIVE within 195..205\n", "1:16: verify needs more: verify CONTROL VALUE"},
        {"edid-write 195..205\n", "1:12: too much for one step: edid-write [within"},
        {"measure\n", "1:8: measure needs more: measure CONTROL [LOW..HIGH], or measure light"},
        {"measure 140..160\n", "1:9: measure needs more"},
        {"measure H-SIZE within 140..160\n",
         "1:16: measure takes its limits after the control, without within"},
        {"measure H-WIDTH 140..160\n", "1:9: no measure control is named \"H-WIDTH\""},
        {"measure H-SIZE 140..160 160..170\n", "1:25: after the limits only an inner window"},
        {"measure light Y=1..2\n",
         "1:15: Y reads as y (a recipe's words are read without regard "
         "to case): the luminance is luminance="},
        {"measure light z=1..2\n", "1:15: measure light takes the limits of its figures"},
        {"white-balance 1 x=0.3 y=0.3 Y=100\n", "1:29: Y reads as y"},
        {"measure light x=0.28..0.29 X=0.1..0.2\n", "1:28: the limits of x are given once"},
        {"measure light y=0.3\n", "1:17: limits are LOW..HIGH"},
        {"pattern\n", "1:8: pattern shows white or a grey"},
        {"pattern black\n", "1:9: pattern shows white or a grey"},
        {"pattern white 100\n", "1:9: too much for one step: pattern white"},
        {"pattern grey\n", "1:13: pattern needs more: pattern grey PERCENT"},
        {"pattern grey 101\n", "1:14: a grey is 0 to 100 percent"},
        {"pattern grey 20 30\n", "1:17: too much for one step: pattern grey PERCENT"},
        {"white-balance\n", "1:14: white-balance needs more: white-balance COLOUR x=X y=Y"},
        {"white-balance one x=0.3 y=0.3\n", "1:15: the colour setting \"one\" is no whole"},
        {"white-balance 1 x=0.3\n", "1:22: white-balance needs the target's y"},
        {"white-balance 1 y=0.3\n", "1:22: white-balance needs the target's x"},
        {"white-balance 1 x=0.3 y=0.3 x=0.31\n", "1:29: x is given once"},
        {"white-balance 1 x=1.3 y=0.3\n", "1:19: x is a chromaticity, more than 0"},
        {"white-balance 1 x=0.3 y=0\n", "1:25: y is a chromaticity"},
        {"white-balance 1 x=0.6 y=0.5\n", "1:17: x and y of a colour add up to less than 1"},
        {"white-balance 1 x=0.7 y=0.29\n",
         "1:17: x 0.7 y 0.29 lies outside the triangle of the "
         "phosphors' colours"},
        {"white-balance 1 x=0.15 y=0.05\n", "1:17: x 0.15 y 0.05 lies outside the triangle"},
        {"white-balance 1 x=0.3 y=0.3 luminance=0\n", "1:39: the luminance is in cd/m2"},
        {"white-balance 1 x=0.3 y=0.3 tolerance=0.5\n", "1:39: the tolerance is a distance"},
        {"white-balance 1 x=0.3 y=0.3 cct=9300\n",
         "1:29: white-balance takes white-balance "
         "COLOUR x=X y=Y [luminance=CD]"},
        // Held against the model.
        {"white-balance 4 x=0.3 y=0.3\n", "1:15: colour setting 4: the model's are 1 to 3"},
        {"measure 0x6C\n", "1:9: no measure control of the model has code 0x6C"},
    };
    for (const auto& c : cases) {
        const std::string got = fault(c.text);
        // Compared by the front only, so entries may leave out the rest of a long message.
        EXPECT_EQ(got.substr(0, std::strlen(c.error)), c.error) << c.text;
    }
    // A model without a drive to balance with; a control it sends by no code.
    SFD no_blue = sample();
    // Row 0 of ADJ_Data holds the codes and column 15 is B-DRIVE; a zero there means that the
    // model sends the control by no code. The change is made on a copy, since the sample is one
    // shared record.
    no_blue.ADJ_Data[0][15] = 0;
    line::Recipe balance = parsed("wait\nwhite-balance 1 x=0.3 y=0.3\nmeasure B-DRIVE\n");
    const auto refused = line::check_recipe(balance, no_blue, "CM1795.DAT", true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(describe(*refused), "2:1: the model has no B-DRIVE to balance with");
    // The measure step stands alone this time, since behind a white balance its own error would
    // never be reached.
    balance = parsed("measure B-DRIVE\n");
    EXPECT_EQ(describe(*line::check_recipe(balance, no_blue, "CM1795.DAT", true)),
              "1:9: the model sends B-DRIVE by no code; there is nothing to measure");
}

TEST(Recipe, AByteOrderMarkAtTheStartIsSkipped) {
    line::Recipe recipe = parsed("\xEF\xBB\xBFwait 3\nserial-number none\ntilt 5\n");
    // Three lines give two steps: serial-number is a setting of the recipe and is not counted
    // among them.
    ASSERT_EQ(recipe.steps.size(), 2u);
    EXPECT_EQ(recipe.steps[0].seconds, 3);
    EXPECT_EQ(recipe.steps[1].value_at.column, 6);
    EXPECT_EQ(recipe.serial_number, line::SerialNumber::None);
    // A recipe that does not say how the serial number is made gets Digits.
    EXPECT_EQ(parsed("wait\n").serial_number, line::SerialNumber::Digits);
    // The three bytes of the mark take up no column, but the two blanks after it do, so the word
    // is at column 3. The first 20 characters reach just past the opening quote to the f.
    EXPECT_EQ(fault("\xEF\xBB\xBF  frob\n").substr(0, 20), "1:3: unknown step \"f");
}

// Each range is tried at its edge: H-POSI takes 255 and refuses 256, TILT takes 127 and refuses
// 128. Modes and colour settings count from 1, so 0 is refused like a number past the last. Code
// 0x12 is a control of the model, CONTRAST, yet drive refuses it because it belongs to another
// screen; verify takes controls of all of them.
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
    // The whole message is compared here, unlike in the tables above, so a changed wording or a
    // changed code in the sample model shows up in this test.
    for (const auto& c : cases) EXPECT_EQ(fault(c.text), c.error) << c.text;
    EXPECT_EQ(fault("wait\n\n  edid-read\n", false),
              "3:3: edid-read needs the unit's serial, which goes into its EDID; none is given");
    // id-write, in contrast to the EDID steps, passes without a serial.
    EXPECT_EQ(fault("id-write\npreset-exit\n", false), "");
}

TEST(Recipe, TheSampleModelHasItsFirstEighteenModes) {
    // The loop goes past the modes at both ends, so model_has_mode has to answer false for -1 and
    // 0 as well, not look them up.
    for (int mode = -1; mode <= 31; ++mode)
        EXPECT_EQ(line::model_has_mode(sample(), mode), mode >= 1 && mode <= 18) << mode;
    SFD empty{};
    // Mode 1 counts as present even in an all-zero record; a later mode needs a frequency.
    EXPECT_TRUE(line::model_has_mode(empty, 1));
    EXPECT_FALSE(line::model_has_mode(empty, 2));
    // Modes count from 1 and the table from 0, so entry 4 is mode 5. It is found although modes 2
    // to 4 are empty: the modes need not be contiguous.
    empty.MData[4].Frequency[0] = 31.5f;
    EXPECT_TRUE(line::model_has_mode(empty, 5));
}

TEST(Recipe, ASerialMustFitThePatternWhole) {
    line::Recipe recipe = parsed("serial-pattern  [A-Z]{2}-[0-9]+   \nwait\n");
    // The blanks around the pattern are dropped, those before it and those at the end of the line.
    // A serial is not trimmed in that way, and "AB-1 " with its final blank is refused below.
    EXPECT_EQ(recipe.serial_pattern, "[A-Z]{2}-[0-9]+");
    EXPECT_TRUE(line::serial_fits(recipe, "AB-1"));
    EXPECT_FALSE(line::serial_fits(recipe, "AB-"));
    EXPECT_FALSE(line::serial_fits(recipe, "AB-1 "));
    // Without a serial-pattern line any serial fits.
    EXPECT_TRUE(line::serial_fits(parsed("wait\n"), "anything at all"));
    // Nested repeats take no time to refuse a serial.
    line::Recipe nested = parsed("serial-pattern " + std::string(40, '(') + "a*" +
                                 std::string(40, ')') + "*b\nwait\n");
    // Thirty letters and no b is the hard case: a matcher that backtracks may try a huge number of
    // ways to divide the letters among the repeats before it gives up, while RE2's time grows only
    // linearly with the text.
    EXPECT_FALSE(line::serial_fits(nested, std::string(30, 'a')));
    EXPECT_TRUE(line::serial_fits(nested, std::string(30, 'a') + "b"));
    // Nested repeats up to 1000 in all, and a character that is not ASCII
    // is one character.
    line::Recipe hundred = parsed("serial-pattern ((x{10}){10})\nwait\n");
    // Ten times ten is 100 copies, well under 1000, and exactly that many are needed: 99 do not
    // fit.
    EXPECT_TRUE(line::serial_fits(hundred, std::string(100, 'x')));
    EXPECT_FALSE(line::serial_fits(hundred, std::string(99, 'x')));
    line::Recipe accented = parsed("serial-pattern \xC3\xA9.[0-9]\nwait\n");
    // The dot takes both bytes of the second accented letter, leaving the 5 for the digit. The 5
    // is a literal of its own because a hex escape runs on through hex digits: written together,
    // \xA95 would be read as one escape.
    EXPECT_TRUE(line::serial_fits(accented,
                                  "\xC3\xA9\xC3\xA9"
                                  "5"));
    // The second letter is cut after its first byte. A lone lead byte is no character, so the dot
    // cannot take it and the serial is refused.
    EXPECT_FALSE(line::serial_fits(accented,
                                   "\xC3\xA9\xC3"
                                   "5"));
    // A bracket expression is one character, whatever it holds.
    line::Recipe brackets = parsed("serial-pattern []*+?]+[^]]?X\nwait\n");
    // A closing bracket that comes first in a set belongs to it, so the first set holds ], *, +
    // and ?, and the marks inside it are not taken for repeats. It takes "*]+" here, the optional
    // second set takes nothing, and X ends the serial.
    EXPECT_TRUE(line::serial_fits(brackets, "*]+X"));
    EXPECT_TRUE(line::serial_fits(brackets, "?aX"));
    // The first set must match at least once and does not hold the letter a.
    EXPECT_FALSE(line::serial_fits(brackets, "aX"));
}

}  // namespace

namespace {

// The error of `text` checked for `front`, or "".
std::string fault_for(const std::string& text, line::FrontEnd front) {
    // Like fault above, but with a serial always given and the front end named by the caller,
    // since the align and ask steps depend on who is there to do them.
    auto result = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&result)) return describe(*error);
    auto& recipe = std::get<line::Recipe>(result);
    if (auto error = line::check_recipe(recipe, sample(), "CM1795.DAT", true, front))
        return describe(*error);
    return "";
}

// A front end where somebody can both align by hand and answer a question, so neither kind of step
// is refused for want of a person.
constexpr line::FrontEnd kStation{.operator_present = true, .answers = true};

}  // namespace

// The steps done by hand, the clean-up, retries and delays, as read.
TEST(Recipe, TheOperatorsStepsTheCleanUpRetriesAndDelaysAreRead) {
    const line::Recipe recipe = parsed(
        "wait\n"
        "align geometry 2 H-SIZE 140..160 v-size ..140\n"
        "align tilt TILT 60..\n"
        "align drive 1 0x16 190..210 sub contrast 10..20\n"
        "align luminance\n"
        "ask   \"Raster centred and  free of moiré?\"  # the blanks inside stay\n"
        "retry 3 wait 5\n"
        "delay 1.5\n"
        "finally\n"
        "retry 1 preset-exit\n");
    // Ten lines give nine steps: finally only divides the recipe, and retry belongs to the step
    // behind it.
    ASSERT_EQ(recipe.steps.size(), 9u);
    const line::Step& geometry = recipe.steps[1];
    EXPECT_EQ(geometry.kind, StepKind::AlignGeometry);
    EXPECT_EQ(geometry.mode, 2);
    ASSERT_EQ(geometry.align_limits.size(), 2u);
    // A control given by name is known as soon as the text is read, in any case of letters: v-size
    // below is control 3.
    EXPECT_EQ(geometry.align_limits[0].control, 1);  // H-SIZE
    EXPECT_EQ(geometry.align_limits[0].limits.low, 140);
    EXPECT_EQ(geometry.align_limits[0].limits.high, 160);
    EXPECT_EQ(geometry.align_limits[1].control, 3);  // V-SIZE, one side
    EXPECT_FALSE(geometry.align_limits[1].limits.low);
    EXPECT_EQ(recipe.steps[2].kind, StepKind::AlignTilt);
    EXPECT_EQ(recipe.steps[2].align_limits[0].control, 21);
    const line::Step& drive = recipe.steps[3];
    EXPECT_EQ(drive.kind, StepKind::AlignDrive);
    EXPECT_EQ(drive.colour, 1);
    ASSERT_EQ(drive.align_limits.size(), 2u);
    EXPECT_EQ(drive.align_limits[0].code, 0x16);   // its control found by the check
    EXPECT_EQ(drive.align_limits[1].control, 16);  // SUB CONTRAST, two words
    EXPECT_EQ(recipe.steps[4].kind, StepKind::AlignLuminance);
    EXPECT_TRUE(recipe.steps[4].align_limits.empty());
    EXPECT_EQ(recipe.steps[5].kind, StepKind::Ask);
    // The blanks between ask and the opening quote are dropped, but the two inside the quotes are
    // part of the question.
    EXPECT_EQ(recipe.steps[5].question, "Raster centred and  free of moiré?");
    EXPECT_EQ(recipe.steps[6].kind, StepKind::Wait);
    // The tries are a field of the step they stand before, and the step's text leaves the retry
    // out, so it reads like the plain step.
    EXPECT_EQ(recipe.steps[6].retries, 3);
    EXPECT_EQ(recipe.steps[6].text, "wait 5");
    EXPECT_EQ(recipe.steps[7].kind, StepKind::Delay);
    EXPECT_EQ(recipe.steps[7].seconds, 1.5);
    EXPECT_EQ(recipe.main_steps().size(), 8u);
    ASSERT_EQ(recipe.cleanup_steps().size(), 1u);
    EXPECT_EQ(recipe.cleanup_steps()[0].kind, StepKind::PresetExit);
    EXPECT_EQ(recipe.cleanup_steps()[0].retries, 1);
    EXPECT_EQ(recipe.cleanup_at.line, 9);
    // Without finally every step is a main one.
    const line::Recipe plain = parsed("wait\npreset-exit\n");
    EXPECT_EQ(plain.main_steps().size(), 2u);
    EXPECT_TRUE(plain.cleanup_steps().empty());

    // The recipe read above is const, and the check fills in controls as it goes, so it is given a
    // copy. Until then 0x16 is only a code; afterwards it is control 13.
    line::Recipe checked = recipe;
    EXPECT_EQ(line::check_recipe(checked, sample(), "CM1795.DAT", true, kStation), std::nullopt);
    EXPECT_EQ(checked.steps[3].align_limits[0].control, 13);  // 0x16 is R-DRIVE
}

TEST(Recipe, TheOperatorsStepsTheCleanUpAndRetriesRefuseWhatIsWrong) {
    const struct {
        // A step behind retry is read by its own rules and with the columns of the whole line: in
        // "retry 2 wait 0" the 0 is at column 14. Another retry or a setting such as model cannot
        // be repeated. A question may not hold a '#', and finally may appear once only, with at
        // least one step after it.
        const char* text;
        const char* error;
    } cases[] = {
        {"align\n", "1:6: align needs more: align geometry MODE"},
        {"align colour 1\n", "1:7: align opens a screen: align geometry MODE"},
        {"align geometry\n", "1:15: align geometry needs the display mode"},
        {"align drive\n", "1:12: align drive needs the colour setting"},
        {"align geometry one\n", "1:16: the display mode \"one\" is no whole number"},
        {"align geometry 1 H-SIZE\n", "1:24: the limits of a control follow its name"},
        {"align geometry 1 140..160\n", "1:18: a control's name comes before its limits"},
        {"align geometry 1 R-DRIVE 1..2\n", "1:18: no geometry control is named \"R-DRIVE\""},
        {"align geometry 1 H-SIZE 160..140\n", "1:25: the low limit 160 is above the high one"},
        {"align geometry 1 H-SIZE 1..2 h-size 3..4\n", "1:30: the limits of h-size are given once"},
        {"align tilt TILT x..2\n", "1:17: the limit \"x\" is no decimal number"},
        {"align geometry 19\n", "1:16: the model has no display mode 19"},
        {"align drive 9\n", "1:13: colour setting 9: the model's are 1 to"},
        {"align luminance 0x77 1..2\n", "1:17: no luminance control of the model has code 0x77"},
        {"ask\n", "1:4: ask needs more: ask \"QUESTION\""},
        {"ask Ready?\n", "1:5: the question is in double quotes"},
        {"ask \"Ready?\n", "1:12: the question's closing quote is missing"},
        {"ask \"Label #2 on?\"\n", "1:12: a question holds no '#', which starts a comment"},
        {"ask \"Ready?\" now\n", "1:14: too much for one step: ask"},
        {"ask \"  \"\n", "1:5: the question is empty"},
        {"ask \"Is the raster centred, level and sharp at every corner?\"\n",
         "1:5: the question has 55 characters; at most 52"},
        {"delay\n", "1:6: delay needs more: delay SECONDS"},
        {"delay 0\n", "1:7: delay takes the seconds to pass, more than 0 and up to 3600"},
        {"delay 3601\n", "1:7: delay takes the seconds to pass"},
        {"retry 2\n", "1:8: retry needs more: retry N STEP"},
        {"retry 0 wait\n", "1:7: retry takes the tries again, 1 to 10"},
        {"retry 11 wait\n", "1:7: retry takes the tries again, 1 to 10"},
        {"retry 2 retry 2 wait\n", "1:9: retry goes before a step; retry is none"},
        {"retry 2 model X\nwait\n", "1:9: retry goes before a step; model is none"},
        {"retry 2 frob\n", "1:9: unknown step \"frob\""},
        {"retry 2 wait 0\n", "1:14: wait takes the seconds"},
        {"wait\nfinally\n", "2:1: finally takes the steps after it"},
        {"wait\nfinally now\npreset-exit\n", "2:9: finally stands alone on its line"},
        {"wait\nfinally\nwait\nfinally\nwait\n", "4:1: the recipe has one finally (line 2)"},
    };
    for (const auto& c : cases) {
        // Checked as at the station; otherwise an align or ask that reads well would be refused
        // for want of an operator, which would hide the model's error the case is about, such as
        // display mode 19.
        const std::string got = fault_for(c.text, kStation);
        EXPECT_EQ(got.substr(0, std::strlen(c.error)), c.error) << c.text;
    }
}

// Headless, nobody aligns by hand or answers: the check refuses such a
// step, and takes an ask when the command line gives its answer.
TEST(Recipe, StepsForTheOperatorNeedSomebodyAtTheStation) {
    // Two headless front ends: one with nobody to align or answer, and one whose answer to
    // questions was given in advance.
    const line::FrontEnd run{}, run_answered{.operator_present = false, .answers = true};
    for (const char* align :
         {"align geometry 1\n", "align tilt\n", "align drive 1\n", "align luminance\n"}) {
        // A harmless wait goes first, so that the expected 2:1 shows the error placed on the align
        // step and not simply at the start of the recipe.
        const std::string text = std::string("wait\n") + align;
        EXPECT_EQ(fault_for(text, run).substr(0, 9), "2:1: alig") << align;
        // An answer given in advance settles a question but does not turn a knob: align is still
        // refused.
        EXPECT_NE(fault_for(text, run_answered).find("run has nobody to do it"), std::string::npos);
        EXPECT_EQ(fault_for(text, kStation), "");
    }
    // The same question meets all three front ends and is refused only where no answer can come
    // from anywhere.
    const std::string ask = "ask \"Raster centred?\"\n";
    EXPECT_EQ(fault_for(ask, run),
              "1:1: ask is answered at the station, or by run --answer yes|no");
    EXPECT_EQ(fault_for(ask, run_answered), "");
    EXPECT_EQ(fault_for(ask, kStation), "");
}
