/*
 * Reads a recipe's text into a Recipe and stops at the first fault, which carries its line and
 * column. Parser::run cuts the text into lines; read_line drops the comment, splits the rest into
 * tokens and passes them to the reader of a directive such as model or finally, or through the
 * keyword table to read_step. The readers add to recipe_ and rely on line_ and end_column_, which
 * read_line sets before it calls them. Columns count bytes from 1. A serial pattern is checked
 * while the recipe is read, and serial_fits compiles it again to test a serial.
 */
#include "line/recipe.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cctype>

#include "line/recipe_reader.h"
#include "platform/utf8.h"

namespace line {

namespace reading {

namespace {

struct Keyword {
    const char* word;
    StepKind kind;
};

// Searched both ways, and the first match wins each time. By word, "align" gives AlignGeometry and
// "measure" gives Measure, so these must stand before the other entries with their word. Those
// others serve step_keyword, which looks up the word for a kind.
constexpr Keyword kKeywords[] = {
    {"wait", StepKind::Wait},
    {"preset-start", StepKind::PresetStart},
    {"preset-exit", StepKind::PresetExit},
    {"user-clear", StepKind::UserClear},
    {"eeprom-clear", StepKind::EepromClear},
    {"geometry", StepKind::Geometry},
    {"geometry-store", StepKind::GeometryStore},
    {"tilt", StepKind::Tilt},
    {"tilt-store", StepKind::TiltStore},
    {"drive", StepKind::Drive},
    {"drive-store", StepKind::DriveStore},
    {"luminance", StepKind::Luminance},
    {"luminance-store", StepKind::LuminanceStore},
    {"edid-write", StepKind::EdidWrite},
    {"id-write", StepKind::IdWrite},
    {"edid-read", StepKind::EdidRead},
    {"verify", StepKind::Verify},
    {"measure", StepKind::Measure},
    {"measure", StepKind::MeasureLight},  // `measure light`: read as measure
    {"pattern", StepKind::Pattern},
    {"white-balance", StepKind::WhiteBalance},
    {"align", StepKind::AlignGeometry},  // `align tilt` ...: read as align
    {"align", StepKind::AlignTilt},
    {"align", StepKind::AlignDrive},
    {"align", StepKind::AlignLuminance},
    {"ask", StepKind::Ask},
    {"delay", StepKind::Delay},
};

// More tries than this is no retry but a loop.
constexpr int kMostRetries = 10;
// A serial is short; a longer pattern is a mistake.
constexpr std::size_t kLongestPattern = 200;
// What RE2 may take to compile a serial pattern: far more than any serial's
// pattern needs, and little beside the program.
constexpr std::int64_t kPatternMemory = 1 << 20;

// Bounds each single count. Counts nested in one another multiply and can still pass this test;
// RE2's own limit catches those.
constexpr int kMostRepeats = 64;

// Where a count of repeats ({n}, {n,}, {n,m}) above kMostRepeats stands in
// `pattern`, or npos. A serial is short, and so are the counts it needs.
std::size_t large_repeat(std::string_view pattern) {
    // True from an opening brace for as long as digits and commas follow; any other character, the
    // closing brace included, ends the count.
    bool counting = false;
    int count = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && !counting) {
            ++i;  // an escaped character counts nothing
        } else if (c == '{') {
            counting = true;
            count = 0;
        } else if (counting && c >= '0' && c <= '9') {
            count = count * 10 + (c - '0');
            // Tested after each digit, so `count` never exceeds 64 * 10 + 9 = 649 and cannot
            // overflow, however long the number. In x{65} the 5 takes it from 6 to 65, and its
            // index 3 is returned.
            if (count > kMostRepeats) return i;
        } else if (counting && c == ',') {
            // The upper count of {n,m} starts afresh, so {10,20} is read as 10 and then 20, not as
            // 1020.
            count = 0;
        } else {
            counting = false;
        }
    }
    return std::string_view::npos;
}

// Where a repeat (*, +, ? or a count) follows another one in `pattern`, or
// npos. POSIX leaves such a pattern undefined: grep -E and RE2 need not read
// it alike.
std::size_t repeated_repeat(std::string_view pattern) {
    // True just after a repeat. In a{2}+ the brace sets it, the loop below moves on to the closing
    // brace, and the + at index 4 is returned. In (a+)+ the closing parenthesis clears it, so a
    // repeated group passes.
    bool after_repeat = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '+' || c == '?' || c == '{') {
            if (after_repeat) return i;
            after_repeat = true;
            if (c == '{')
                while (i + 1 < pattern.size() && pattern[i] != '}') ++i;
            continue;
        }
        after_repeat = false;
        if (c == '\\') {
            // The escaped character is skipped, so a\++ is a literal plus repeated once and no
            // fault.
            ++i;
        } else if (c == '[') {  // a bracket expression: ']' first is one of its characters
            // Inside brackets * and + are plain characters, so the whole expression is stepped
            // over: []*+]+ passes with its one repeat. Without a closing bracket `j` reaches the
            // end and the search is over; compiling the pattern then reports the fault.
            std::size_t j = i + 1;
            if (j < pattern.size() && pattern[j] == '^') ++j;
            if (j < pattern.size() && pattern[j] == ']') ++j;
            while (j < pattern.size() && pattern[j] != ']') ++j;
            i = j;
        }
    }
    return std::string_view::npos;
}

// Where a back-reference (\\1 to \\9) stands in `pattern`, or npos: a
// pattern of regular expressions proper has none.
std::size_t back_reference(std::string_view pattern) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i)
        if (pattern[i] == '\\') {
            if (pattern[i + 1] >= '1' && pattern[i + 1] <= '9') return i;
            // Skips the escaped character, so that an escaped backslash followed by the digit 1 is
            // not taken for a back-reference.
            ++i;
        }
    return std::string_view::npos;
}

// A POSIX extended regular expression (as grep -E reads it) that a serial
// must match whole, compiled by RE2 in its POSIX syntax: RE2 matches in time
// linear in the serial, bounds the memory a pattern compiles into
// (kPatternMemory), and refuses repeats whose product, nested one inside
// another, exceeds 1000 ("(((x{60}){60}){60})" would otherwise compile into
// 216,000 copies of x). The text is UTF-8, as every recipe's is.
class SerialPattern {
public:
    explicit SerialPattern(std::string_view pattern) : compiled_(pattern, options()) {}

    // Why the pattern does not compile, or empty.
    std::string fault() const {
        // A count that is too large and a pattern that needs too much memory get words of their
        // own; other faults pass on RE2's text.
        if (compiled_.ok()) return {};
        if (compiled_.error_code() == RE2::ErrorRepeatSize)
            return "a serial pattern's repeats, one inside another, come to more than 1000 (" +
                   compiled_.error_arg() + ")";
        if (compiled_.error_code() == RE2::ErrorPatternTooLarge)
            return "the serial pattern is too large to compile";
        return "the serial pattern is no regular expression: " + compiled_.error();
    }
    // A pattern that did not compile matches no serial.
    bool matches(const std::string& serial) const {
        return compiled_.ok() && RE2::FullMatch(serial, compiled_);
    }

private:
    static RE2::Options options() {
        RE2::Options o;
        o.set_posix_syntax(true);  // egrep's, without Perl's \d and \b
        // RE2 would otherwise write a bad pattern to its log as well; fault() gives the reason to
        // the caller.
        o.set_log_errors(false);
        o.set_max_mem(kPatternMemory);
        return o;
    }
    RE2 compiled_;
};

}  // namespace

// Compares without regard to case, byte by byte. The casts are needed because tolower is undefined
// for a negative char, which a byte of a UTF-8 character can be.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The title without the blanks around it, as a view into adjtitle. `k` must be a valid index
// there, as it is used unchecked.
std::string_view control_title(int k) {
    std::string_view title = adjtitle[k];
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    return title;
}

std::variant<Recipe, RecipeError> Parser::run(std::string_view text) {
    // The byte-order mark some editors write before the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line feed; then the rest of the text is taken. A line feed at
        // the very end starts no further line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!read_line(number, line)) return error_;
    }
    // An empty text has had no line, so the fault is placed at 1:1; otherwise it stands at the
    // last line read.
    if (recipe_.steps.empty())
        return RecipeError{{number == 0 ? 1 : number, 1}, "the recipe has no steps"};
    // `cleanup` is the index of the first step after finally. If it still equals the number of
    // steps at the end, none followed.
    if (recipe_.cleanup_at.line != 0 && recipe_.cleanup == recipe_.steps.size())
        return RecipeError{recipe_.cleanup_at,
                           "finally takes the steps after it: the clean-up (preset-exit)"};
    return recipe_;
}

bool Parser::read_line(int number, std::string_view line) {
    // Checked on the whole line, comment included, whereas the search for control characters below
    // stops at the #. Bytes from 0x80 up can pass that search because they are known here to be
    // part of valid UTF-8.
    if (const std::optional<std::size_t> at = pc::utf8_fault(line))
        return fail(number, static_cast<int>(*at) + 1,
                    fmt::format("a recipe is UTF-8 text; the byte 0x{:02X} here is none",
                                static_cast<unsigned char>(line[*at])));
    comment_at_ = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '#') {
            // The # ends the line wherever it stands, so a serial pattern cannot contain one. Only
            // its column is kept, in comment_at_, where 0 means no comment.
            line = line.substr(0, i);
            comment_at_ = static_cast<int>(i) + 1;
            break;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return fail(number, static_cast<int>(i) + 1,
                        fmt::format("a control character (0x{:02X}) has no place in a recipe", c));
    }
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        // A token is a view into the recipe's text with its column in the full line, so a fault
        // can point at the word itself.
        tokens.push_back({line.substr(i, j - i), static_cast<int>(i) + 1});
        i = j;
    }
    if (tokens.empty()) return true;
    line_ = number;
    // The column just after the last word, for faults about something left out: in "retry 2" the
    // last character has index 6, so this is 8.
    end_column_ = static_cast<int>(line.find_last_not_of(" \t") + 2);

    const Token& word = tokens[0];
    if (same_word(word.text, "model")) return read_model(tokens);
    if (same_word(word.text, "serial-pattern")) return read_pattern(line, tokens);
    if (same_word(word.text, "serial-number")) return read_serial_number(tokens);
    if (same_word(word.text, "finally")) return read_finally(tokens);
    if (same_word(word.text, "retry")) return read_retry(line, tokens);
    // The text is cut to begin at the keyword, but the tokens keep their columns in the full line.
    return read_any_step(line.substr(static_cast<std::size_t>(word.column - 1)), tokens);
}

// The step tokens[0] names, `line` its text from the keyword on.
bool Parser::read_any_step(std::string_view line, const std::vector<Token>& tokens) {
    const Token& word = tokens[0];
    for (const Keyword& k : kKeywords)
        if (same_word(word.text, k.word)) return read_step(k.kind, line, tokens);
    return fail(line_, word.column,
                fmt::format("unknown step \"{}\" (the steps: wait, preset-start, preset-exit, "
                            "user-clear, eeprom-clear, geometry, tilt, drive, luminance and their "
                            "-store, edid-write, id-write, edid-read, verify, measure, pattern, "
                            "white-balance, align, ask, delay; retry N before a step; finally; "
                            "and model, serial-pattern, serial-number)",
                            word.text));
}

bool Parser::read_finally(const std::vector<Token>& tokens) {
    if (recipe_.cleanup_at.line != 0)
        return fail(line_, tokens[0].column,
                    fmt::format("the recipe has one finally (line {})", recipe_.cleanup_at.line));
    if (tokens.size() > 1)
        return fail(line_, tokens[1].column,
                    "finally stands alone on its line; the steps after it are the clean-up");
    recipe_.cleanup_at = {line_, tokens[0].column};
    // The number of steps so far is the index the next one will get: after three steps, `cleanup`
    // is 3.
    recipe_.cleanup = recipe_.steps.size();
    return true;
}

// retry N STEP: the step, tried again up to N times.
bool Parser::read_retry(std::string_view line, const std::vector<Token>& tokens) {
    if (tokens.size() < 3)
        return fail(line_, end_column_,
                    "retry needs more: retry N STEP (retry 2 wait 10: tried again twice at "
                    "most)");
    const std::optional<long> n = whole_number(tokens[1].text);
    if (!n || *n < 1 || *n > kMostRetries)
        return fail(line_, tokens[1].column,
                    fmt::format("retry takes the tries again, 1 to {}", kMostRetries));
    // These words are no steps, and read_any_step would call them unknown; refusing them here
    // tells that they are known but cannot be retried. It also keeps retry from being nested.
    if (same_word(tokens[2].text, "retry") || same_word(tokens[2].text, "finally") ||
        same_word(tokens[2].text, "model") || same_word(tokens[2].text, "serial-pattern") ||
        same_word(tokens[2].text, "serial-number"))
        return fail(line_, tokens[2].column,
                    fmt::format("retry goes before a step; {} is none", tokens[2].text));
    // Without "retry N" the step is read as if it stood alone, yet its faults still point into the
    // full line because the tokens keep their columns.
    const std::vector<Token> rest(tokens.begin() + 2, tokens.end());
    if (!read_any_step(line.substr(static_cast<std::size_t>(tokens[2].column - 1)), rest))
        return false;
    // Counts on read_any_step having appended its step as the last one whenever it returns true.
    recipe_.steps.back().retries = static_cast<int>(*n);
    return true;
}

bool Parser::read_model(const std::vector<Token>& tokens) {
    // A name is never empty, as a token has at least one character, so an empty model means that
    // none was given yet.
    if (!recipe_.model.empty())
        return fail(line_, tokens[0].column, "the recipe names its model once");
    if (tokens.size() != 2)
        return fail(line_, tokens.size() < 2 ? end_column_ : tokens[2].column,
                    "model takes one name: the model the work file names (CM1795.DAT)");
    recipe_.model = tokens[1].text;
    recipe_.model_at = {line_, tokens[1].column};
    return true;
}

bool Parser::read_pattern(std::string_view line, const std::vector<Token>& tokens) {
    if (!recipe_.serial_pattern.empty())
        return fail(line_, tokens[0].column, "the recipe gives its serial pattern once");
    if (tokens.size() < 2) return fail(line_, end_column_, "serial-pattern takes a pattern");
    // The pattern is the rest of the line and not one token, so it may contain blanks:
    // "serial-pattern AB [0-9]+" gives "AB [0-9]+". Blanks at the end are cut off.
    std::string_view pattern = line.substr(static_cast<std::size_t>(tokens[1].column - 1));
    pattern.remove_suffix(pattern.size() - (pattern.find_last_not_of(" \t") + 1));
    if (pattern.size() > kLongestPattern)
        return fail(line_, tokens[1].column,
                    fmt::format("the serial pattern has {} characters; at most {}", pattern.size(),
                                kLongestPattern));
    // This test and the two after it run before the compilation because they know where the fault
    // is. In "serial-pattern x{65}" the pattern starts at column 16 and large_repeat returns 3, so
    // the fault stands at column 19.
    if (const std::size_t at = large_repeat(pattern); at != std::string_view::npos)
        return fail(line_, tokens[1].column + static_cast<int>(at),
                    fmt::format("a serial pattern repeats at most {} times", kMostRepeats));
    if (const std::size_t at = repeated_repeat(pattern); at != std::string_view::npos)
        return fail(line_, tokens[1].column + static_cast<int>(at),
                    "a serial pattern repeats a repeat");
    if (const std::size_t at = back_reference(pattern); at != std::string_view::npos)
        return fail(line_, tokens[1].column + static_cast<int>(at),
                    "a serial pattern has no back-references");
    // The reason comes without a position, so the fault points at the start of the pattern.
    if (std::string why = SerialPattern(pattern).fault(); !why.empty())
        return fail(line_, tokens[1].column, why);
    recipe_.serial_pattern = pattern;
    return true;
}

bool Parser::read_serial_number(const std::vector<Token>& tokens) {
    // The place tells whether the directive was given, since a look at the value could not tell a
    // choice from a default.
    if (recipe_.serial_number_at.line != 0)
        return fail(line_, tokens[0].column, "the recipe says how the serial number is made once");
    if (tokens.size() != 2)
        return fail(line_, tokens.size() < 2 ? end_column_ : tokens[2].column,
                    "serial-number takes digits or none");
    if (same_word(tokens[1].text, "digits"))
        recipe_.serial_number = SerialNumber::Digits;
    else if (same_word(tokens[1].text, "none"))
        recipe_.serial_number = SerialNumber::None;
    else
        return fail(line_, tokens[1].column,
                    "serial-number takes digits (the serial's trailing digits) or none "
                    "(0: the serial text alone tells units apart)");
    recipe_.serial_number_at = {line_, tokens[0].column};
    return true;
}

}  // namespace reading

// Several kinds share a word: AlignTilt gives "align" and MeasureLight gives "measure", so the
// result does not always name one kind. A kind without an entry gives "?".
const char* step_keyword(StepKind kind) {
    for (const reading::Keyword& k : reading::kKeywords)
        if (k.kind == kind) return k.word;
    return "?";
}

std::string describe(const RecipeError& error) {
    return std::to_string(error.at.line) + ":" + std::to_string(error.at.column) + ": " +
           error.message;
}

std::variant<Recipe, RecipeError> parse_recipe(std::string_view text) {
    return reading::Parser().run(text);
}

// Without a pattern any serial fits. Otherwise the pattern is compiled anew at each call, and the
// whole serial has to match, not just a part of it.
bool serial_fits(const Recipe& recipe, const std::string& serial) {
    if (recipe.serial_pattern.empty()) return true;
    return reading::SerialPattern(recipe.serial_pattern).matches(serial);
}

// Returns a string of its own, so the caller does not depend on the view that control_title gives.
std::string control_name(int k) { return std::string(reading::control_title(k)); }

}  // namespace line
