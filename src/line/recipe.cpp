#include "line/recipe.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <span>

#include "platform/utf8.h"

namespace line {

namespace {

struct Keyword {
    const char* word;
    StepKind kind;
};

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

// The screen an align step opens, by its second word.
struct AlignScreen {
    const char* word;
    StepKind kind;
};
constexpr AlignScreen kAlignScreens[] = {
    {"geometry", StepKind::AlignGeometry},
    {"tilt", StepKind::AlignTilt},
    {"drive", StepKind::AlignDrive},
    {"luminance", StepKind::AlignLuminance},
};

// A question fits the station's row.
constexpr std::size_t kLongestQuestion = 52;
// More tries than this is no retry but a loop.
constexpr int kMostRetries = 10;

constexpr int kTilt = 21;
constexpr int kColourCurve = 24;
constexpr double kLongestWait = 3600;
// A serial is short; a longer pattern is a mistake.
constexpr std::size_t kLongestPattern = 200;
// A whole unit is some tens of steps; many more is no recipe.
constexpr std::size_t kMostSteps = 1000;
// What RE2 may take to compile a serial pattern: far more than any serial's
// pattern needs, and little beside the program.
constexpr std::int64_t kPatternMemory = 1 << 20;

// The adjustment indices a step of each group may set, as its screen shows
// them.
struct Group {
    const char* name;
    int first, last;
};
constexpr Group kGeometry{"geometry", 0, 5};
constexpr Group kLuminance{"luminance", 10, 12};
constexpr Group kDrive{"drive", 13, 16};
constexpr Group kTiltGroup{"tilt", kTilt, kTilt};
// A verify step's control may be any screen's.
constexpr Group kVerifyGroups[] = {kGeometry, kTiltGroup, kDrive, kLuminance};

// The controls of the screen an align step opens.
const Group& align_group(StepKind kind) {
    switch (kind) {
        case StepKind::AlignGeometry:
            return kGeometry;
        case StepKind::AlignTilt:
            return kTiltGroup;
        case StepKind::AlignDrive:
            return kDrive;
        default:
            return kLuminance;
    }
}

constexpr int kMostRepeats = 64;

// Where a count of repeats ({n}, {n,}, {n,m}) above kMostRepeats stands in
// `pattern`, or npos. A serial is short, and so are the counts it needs.
std::size_t large_repeat(std::string_view pattern) {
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
            if (count > kMostRepeats) return i;
        } else if (counting && c == ',') {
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
            ++i;
        } else if (c == '[') {  // a bracket expression: ']' first is one of its characters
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
        if (compiled_.ok()) return {};
        if (compiled_.error_code() == RE2::ErrorRepeatSize)
            return "a serial pattern's repeats, one inside another, come to more than 1000 (" +
                   compiled_.error_arg() + ")";
        if (compiled_.error_code() == RE2::ErrorPatternTooLarge)
            return "the serial pattern is too large to compile";
        return "the serial pattern is no regular expression: " + compiled_.error();
    }
    bool matches(const std::string& serial) const {
        return compiled_.ok() && RE2::FullMatch(serial, compiled_);
    }

private:
    static RE2::Options options() {
        RE2::Options o;
        o.set_posix_syntax(true);  // egrep's, without Perl's \d and \b
        o.set_log_errors(false);
        o.set_max_mem(kPatternMemory);
        return o;
    }
    RE2 compiled_;
};

struct Token {
    std::string_view text;
    int column;  // 1-based
};

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A control's name as its bar shows it, without the title's blanks.
std::string_view control_title(int k) {
    std::string_view title = adjtitle[k];
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    return title;
}

// A whole number, decimal or hexadecimal after 0x, with an optional minus.
std::optional<long> whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // One minus at most: from_chars would read a second one ("--1" as 1).
    if (!text.empty() && text[0] == '-') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > 1'000'000)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> seconds_number(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A decimal number of a limit or a target: digits with a point and a minus
// at most ("0.2831", "-5", "195"); no exponent, nothing that is no finite
// number.
std::optional<double> decimal(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || text.find_first_of("iInN") != std::string_view::npos)
        return std::nullopt;
    return value;
}

constexpr const char* kRangeForms = "LOW..HIGH, ..HIGH (at most) or LOW.. (at least)";

class Parser {
public:
    std::variant<Recipe, RecipeError> run(std::string_view text) {
        // The byte-order mark some editors write before the first line.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        int number = 0;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++number;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!read_line(number, line)) return error_;
        }
        if (recipe_.steps.empty())
            return RecipeError{{number == 0 ? 1 : number, 1}, "the recipe has no steps"};
        if (recipe_.cleanup_at.line != 0 && recipe_.cleanup == recipe_.steps.size())
            return RecipeError{recipe_.cleanup_at,
                               "finally takes the steps after it: the clean-up (preset-exit)"};
        return recipe_;
    }

private:
    bool fail(int line, int column, std::string message) {
        error_ = {{line, column}, std::move(message)};
        return false;
    }

    bool read_line(int number, std::string_view line) {
        if (const std::optional<std::size_t> at = pc::utf8_fault(line))
            return fail(number, static_cast<int>(*at) + 1,
                        fmt::format("a recipe is UTF-8 text; the byte 0x{:02X} here is none",
                                    static_cast<unsigned char>(line[*at])));
        comment_at_ = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c == '#') {
                line = line.substr(0, i);
                comment_at_ = static_cast<int>(i) + 1;
                break;
            }
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return fail(
                    number, static_cast<int>(i) + 1,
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
            tokens.push_back({line.substr(i, j - i), static_cast<int>(i) + 1});
            i = j;
        }
        if (tokens.empty()) return true;
        line_ = number;
        end_column_ = static_cast<int>(line.find_last_not_of(" \t") + 2);

        const Token& word = tokens[0];
        if (same_word(word.text, "model")) return read_model(tokens);
        if (same_word(word.text, "serial-pattern")) return read_pattern(line, tokens);
        if (same_word(word.text, "serial-number")) return read_serial_number(tokens);
        if (same_word(word.text, "finally")) return read_finally(tokens);
        if (same_word(word.text, "retry")) return read_retry(line, tokens);
        return read_any_step(line.substr(static_cast<std::size_t>(word.column - 1)), tokens);
    }

    // The step tokens[0] names, `line` its text from the keyword on.
    bool read_any_step(std::string_view line, const std::vector<Token>& tokens) {
        const Token& word = tokens[0];
        for (const Keyword& k : kKeywords)
            if (same_word(word.text, k.word)) return read_step(k.kind, line, tokens);
        return fail(
            line_, word.column,
            fmt::format("unknown step \"{}\" (the steps: wait, preset-start, preset-exit, "
                        "user-clear, eeprom-clear, geometry, tilt, drive, luminance and their "
                        "-store, edid-write, id-write, edid-read, verify, measure, pattern, "
                        "white-balance, align, ask, delay; retry N before a step; finally; "
                        "and model, serial-pattern, serial-number)",
                        word.text));
    }

    bool read_finally(const std::vector<Token>& tokens) {
        if (recipe_.cleanup_at.line != 0)
            return fail(
                line_, tokens[0].column,
                fmt::format("the recipe has one finally (line {})", recipe_.cleanup_at.line));
        if (tokens.size() > 1)
            return fail(line_, tokens[1].column,
                        "finally stands alone on its line; the steps after it are the clean-up");
        recipe_.cleanup_at = {line_, tokens[0].column};
        recipe_.cleanup = recipe_.steps.size();
        return true;
    }

    // retry N STEP: the step, tried again up to N times.
    bool read_retry(std::string_view line, const std::vector<Token>& tokens) {
        if (tokens.size() < 3)
            return fail(line_, end_column_,
                        "retry needs more: retry N STEP (retry 2 wait 10: tried again twice at "
                        "most)");
        const std::optional<long> n = whole_number(tokens[1].text);
        if (!n || *n < 1 || *n > kMostRetries)
            return fail(line_, tokens[1].column,
                        fmt::format("retry takes the tries again, 1 to {}", kMostRetries));
        if (same_word(tokens[2].text, "retry") || same_word(tokens[2].text, "finally") ||
            same_word(tokens[2].text, "model") || same_word(tokens[2].text, "serial-pattern") ||
            same_word(tokens[2].text, "serial-number"))
            return fail(line_, tokens[2].column,
                        fmt::format("retry goes before a step; {} is none", tokens[2].text));
        const std::vector<Token> rest(tokens.begin() + 2, tokens.end());
        if (!read_any_step(line.substr(static_cast<std::size_t>(tokens[2].column - 1)), rest))
            return false;
        recipe_.steps.back().retries = static_cast<int>(*n);
        return true;
    }

    bool read_model(const std::vector<Token>& tokens) {
        if (!recipe_.model.empty())
            return fail(line_, tokens[0].column, "the recipe names its model once");
        if (tokens.size() != 2)
            return fail(line_, tokens.size() < 2 ? end_column_ : tokens[2].column,
                        "model takes one name: the model the work file names (CM1795.DAT)");
        recipe_.model = tokens[1].text;
        recipe_.model_at = {line_, tokens[1].column};
        return true;
    }

    bool read_pattern(std::string_view line, const std::vector<Token>& tokens) {
        if (!recipe_.serial_pattern.empty())
            return fail(line_, tokens[0].column, "the recipe gives its serial pattern once");
        if (tokens.size() < 2) return fail(line_, end_column_, "serial-pattern takes a pattern");
        std::string_view pattern = line.substr(static_cast<std::size_t>(tokens[1].column - 1));
        pattern.remove_suffix(pattern.size() - (pattern.find_last_not_of(" \t") + 1));
        if (pattern.size() > kLongestPattern)
            return fail(line_, tokens[1].column,
                        fmt::format("the serial pattern has {} characters; at most {}",
                                    pattern.size(), kLongestPattern));
        if (const std::size_t at = large_repeat(pattern); at != std::string_view::npos)
            return fail(line_, tokens[1].column + static_cast<int>(at),
                        fmt::format("a serial pattern repeats at most {} times", kMostRepeats));
        if (const std::size_t at = repeated_repeat(pattern); at != std::string_view::npos)
            return fail(line_, tokens[1].column + static_cast<int>(at),
                        "a serial pattern repeats a repeat");
        if (const std::size_t at = back_reference(pattern); at != std::string_view::npos)
            return fail(line_, tokens[1].column + static_cast<int>(at),
                        "a serial pattern has no back-references");
        if (std::string why = SerialPattern(pattern).fault(); !why.empty())
            return fail(line_, tokens[1].column, why);
        recipe_.serial_pattern = pattern;
        return true;
    }

    bool read_serial_number(const std::vector<Token>& tokens) {
        if (recipe_.serial_number_at.line != 0)
            return fail(line_, tokens[0].column,
                        "the recipe says how the serial number is made once");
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

    // The number of arguments a step takes after its keyword: exactly
    // `least` to `most`.
    bool count(const std::vector<Token>& tokens, std::size_t least, std::size_t most,
               const char* form) {
        const std::size_t given = tokens.size() - 1;
        if (given < least)
            return fail(line_, end_column_, fmt::format("{} needs more: {}", tokens[0].text, form));
        if (given > most)
            return fail(line_, tokens[most + 1].column,
                        fmt::format("too much for one step: {}", form));
        return true;
    }

    bool number(const Token& token, const char* what, int& value, Place& at) {
        const std::optional<long> n = whole_number(token.text);
        if (!n)
            return fail(line_, token.column,
                        fmt::format("{} \"{}\" is no whole number", what, token.text));
        value = static_cast<int>(*n);
        at = {line_, token.column};
        return true;
    }

    // The control of `group` named by tokens[from .. last - 1] (a name of
    // one or more words, or a code), then the value in tokens[last].
    bool control_and_value(const std::vector<Token>& tokens, std::size_t from, const Group& group,
                           Step& step) {
        return control_and_value(tokens, from, std::span<const Group>(&group, 1), group.name, step);
    }

    // As above, the control of any of `groups` (`what` in a message).
    bool control_and_value(const std::vector<Token>& tokens, std::size_t from,
                           std::span<const Group> groups, const char* what, Step& step) {
        return control(tokens, from, tokens.size() - 1, groups, what, step) &&
               number(tokens.back(), "the value", step.value, step.value_at);
    }

    // The control of any of `groups` named by tokens[from .. end - 1].
    bool control(const std::vector<Token>& tokens, std::size_t from, std::size_t end,
                 std::span<const Group> groups, const char* what, Step& step) {
        const Token& first = tokens[from];
        step.control_at = {line_, first.column};
        std::string name;
        for (std::size_t i = from; i < end; ++i) {
            if (!name.empty()) name += ' ';
            name += tokens[i].text;
        }
        step.control_name = name;
        if (from + 1 == end && first.text.size() > 2 && first.text[0] == '0' &&
            (first.text[1] == 'x' || first.text[1] == 'X')) {
            const std::optional<long> code = whole_number(first.text);
            if (!code || *code < 0 || *code > 0xFF)
                return fail(
                    line_, first.column,
                    fmt::format("control code \"{}\" is no byte 0x00 to 0xFF", name.c_str()));
            step.code = static_cast<int>(*code);
        } else {
            for (const Group& group : groups)
                for (int k = group.first; k <= group.last; ++k)
                    if (same_word(name, control_title(k))) step.control = k;
            if (step.control < 0) {
                std::string names;
                for (const Group& group : groups)
                    for (int k = group.first; k <= group.last; ++k)
                        names += (names.empty() ? "" : ", ") + std::string(control_title(k));
                return fail(
                    line_, first.column,
                    fmt::format("no {} control is named \"{}\" ({}, or a control code such as "
                                "0x{:02X})",
                                what, name.c_str(), names.c_str(),
                                groups[0].first == 0 ? 0x20 : 0x12));
            }
        }
        return true;
    }

    // LOW..HIGH, ..HIGH or LOW.. in `text`, which starts at `column`.
    bool range(std::string_view text, int column, std::optional<double>& low,
               std::optional<double>& high) {
        const std::size_t dots = text.find("..");
        if (dots == std::string_view::npos)
            return fail(line_, column, fmt::format("limits are {}", kRangeForms));
        const std::string_view first = text.substr(0, dots), second = text.substr(dots + 2);
        if (first.empty() && second.empty())
            return fail(line_, column,
                        fmt::format("limits are {}: a number at least", kRangeForms));
        low.reset();
        high.reset();
        if (!first.empty()) {
            low = decimal(first);
            if (!low)
                return fail(line_, column,
                            fmt::format("the limit \"{}\" is no decimal number", first));
        }
        if (!second.empty()) {
            high = decimal(second);
            if (!high)
                return fail(line_, column + static_cast<int>(dots) + 2,
                            fmt::format("the limit \"{}\" is no decimal number", second));
        }
        if (low && high && *low > *high)
            return fail(line_, column,
                        fmt::format("the low limit {} is above the high one {}",
                                    runrecord::number_text(*low), runrecord::number_text(*high)));
        return true;
    }

    // tokens[from ..]: RANGE, then `inner RANGE` at most, and no more.
    bool limits(const std::vector<Token>& tokens, std::size_t from, Step& step) {
        if (from >= tokens.size())
            return fail(line_, end_column_, fmt::format("limits follow: {}", kRangeForms));
        runrecord::Limits l;
        step.limits_at = {line_, tokens[from].column};
        if (!range(tokens[from].text, tokens[from].column, l.low, l.high)) return false;
        if (from + 1 < tokens.size()) {
            const Token& word = tokens[from + 1];
            if (!same_word(word.text, "inner"))
                return fail(line_, word.column,
                            "after the limits only an inner window: inner LOW..HIGH");
            if (from + 2 >= tokens.size())
                return fail(line_, end_column_,
                            fmt::format("inner takes a window within the limits: {}", kRangeForms));
            const Token& window = tokens[from + 2];
            if (!range(window.text, window.column, l.inner_low, l.inner_high)) return false;
            const bool inside = (!l.low || !l.inner_low || *l.inner_low >= *l.low) &&
                                (!l.high || !l.inner_high || *l.inner_high <= *l.high) &&
                                (!l.low || !l.inner_high || *l.inner_high >= *l.low) &&
                                (!l.high || !l.inner_low || *l.inner_low <= *l.high);
            if (!inside)
                return fail(line_, window.column,
                            fmt::format("the inner window {} lies outside the limits {}",
                                        runrecord::limits_text({l.inner_low, l.inner_high}),
                                        runrecord::limits_text({l.low, l.high})));
            if (from + 3 < tokens.size())
                return fail(line_, tokens[from + 3].column,
                            "too much for one step: the limits and an inner window end it");
        }
        step.limits = l;
        return true;
    }

    // The place of a `within` among tokens[1 ..], or the end.
    std::size_t within_at(const std::vector<Token>& tokens) {
        for (std::size_t i = 1; i < tokens.size(); ++i)
            if (same_word(tokens[i].text, "within")) return i;
        return tokens.size();
    }

    bool read_measure(Step& step, const std::vector<Token>& tokens) {
        if (tokens.size() >= 2 && same_word(tokens[1].text, "light")) {
            step.kind = StepKind::MeasureLight;
            static constexpr const char* kFigures[] = {"x", "y", "luminance"};
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                const std::size_t equals = t.text.find('=');
                if (t.text.substr(0, equals) == "Y") return capital_y(t);
                int figure = -1;
                for (int f = 0; f < 3; ++f)
                    if (equals != std::string_view::npos &&
                        same_word(t.text.substr(0, equals), kFigures[f]))
                        figure = f;
                if (figure < 0)
                    return fail(line_, t.column,
                                "measure light takes the limits of its figures: x=LOW..HIGH, "
                                "y=LOW..HIGH, luminance=LOW..HIGH (cd/m2)");
                if (step.light_limits[figure])
                    return fail(line_, t.column,
                                fmt::format("the limits of {} are given once", kFigures[figure]));
                runrecord::Limits l;
                const int at = t.column + static_cast<int>(equals) + 1;
                if (!range(t.text.substr(equals + 1), at, l.low, l.high)) return false;
                step.light_limits[figure] = l;
            }
            return true;
        }
        std::size_t end = 1;
        while (end < tokens.size() && tokens[end].text.find("..") == std::string_view::npos) {
            if (same_word(tokens[end].text, "within"))
                return fail(line_, tokens[end].column,
                            "measure takes its limits after the control, without within: "
                            "measure H-SIZE 140..160");
            ++end;
        }
        if (end == 1)
            return fail(line_, end < tokens.size() ? tokens[end].column : end_column_,
                        "measure needs more: measure CONTROL [LOW..HIGH], or measure light");
        if (!control(tokens, 1, end, kVerifyGroups, "measure", step)) return false;
        return end == tokens.size() || limits(tokens, end, step);
    }

    // Y= where y= is another figure: a recipe's words are read without
    // regard to case, so the luminance is named in full.
    bool capital_y(const Token& t) {
        return fail(line_, t.column,
                    "Y reads as y (a recipe's words are read without regard to case): the "
                    "luminance is luminance=");
    }

    bool read_field(Step& step, const std::vector<Token>& tokens) {
        if (tokens.size() == 2 && same_word(tokens[1].text, "white")) {
            step.field = instrument::Field::white();
            return true;
        }
        if (tokens.size() >= 2 && same_word(tokens[1].text, "grey")) {
            if (!count(tokens, 2, 2, "pattern grey PERCENT")) return false;
            const std::optional<long> percent = whole_number(tokens[2].text);
            if (!percent || *percent < 0 || *percent > 100)
                return fail(line_, tokens[2].column,
                            "a grey is 0 to 100 percent of white's video level");
            step.field = instrument::Field::grey(static_cast<int>(*percent));
            step.number_at = {line_, tokens[2].column};
            return true;
        }
        return fail(line_, tokens.size() < 2 ? end_column_ : tokens[1].column,
                    tokens.size() > 2 && same_word(tokens[1].text, "white")
                        ? "too much for one step: pattern white (a grey is pattern grey PERCENT)"
                        : "pattern shows white or a grey: pattern white, pattern grey PERCENT");
    }

    bool read_balance(Step& step, const std::vector<Token>& tokens) {
        constexpr const char* kForm = "white-balance COLOUR x=X y=Y [luminance=CD] [tolerance=DXY]";
        if (tokens.size() < 2)
            return fail(line_, end_column_, fmt::format("white-balance needs more: {}", kForm));
        if (!number(tokens[1], "the colour setting", step.colour, step.number_at)) return false;
        std::array<std::optional<double>, 4> given;  // x, y, luminance, tolerance
        static constexpr const char* kKeys[] = {"x", "y", "luminance", "tolerance"};
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            const std::size_t equals = t.text.find('=');
            if (t.text.substr(0, equals) == "Y") return capital_y(t);
            int key = -1;
            for (int k = 0; k < 4; ++k)
                if (equals != std::string_view::npos &&
                    same_word(t.text.substr(0, equals), kKeys[k]))
                    key = k;
            if (key < 0) return fail(line_, t.column, fmt::format("white-balance takes {}", kForm));
            if (given[key])
                return fail(line_, t.column, fmt::format("{} is given once", kKeys[key]));
            const int at = t.column + static_cast<int>(equals) + 1;
            const std::optional<double> value = decimal(t.text.substr(equals + 1));
            const bool fits = value && (key < 2    ? *value > 0 && *value < 1
                                        : key == 2 ? *value > 0 && *value <= 10000
                                                   : *value > 0 && *value <= 0.1);
            if (!fits)
                return fail(
                    line_, at,
                    key < 2 ? fmt::format("{} is a chromaticity, more than 0 and less than 1",
                                          kKeys[key])
                    : key == 2
                        ? std::string("the luminance is in cd/m2, more than 0 and up to 10000")
                        : std::string("the tolerance is a distance in x and y, more than 0 "
                                      "and up to 0.1"));
            given[key] = value;
        }
        if (!given[0] || !given[1])
            return fail(line_, end_column_,
                        fmt::format("white-balance needs the target's {}: {}",
                                    !given[0] ? "x" : "y", kForm));
        if (*given[0] + *given[1] >= 1)
            return fail(line_, tokens[2].column, "x and y of a colour add up to less than 1");
        if (std::string why = colour::target_refusal(*given[0], *given[1]); !why.empty())
            return fail(line_, tokens[2].column, why);
        step.target.x = *given[0];
        step.target.y = *given[1];
        step.target.luminance = given[2];
        if (given[3]) step.target.tolerance = *given[3];
        return true;
    }

    // align SCREEN [MODE|COLOUR] [CONTROL LOW..HIGH]...
    bool read_align(Step& step, const std::vector<Token>& tokens) {
        constexpr const char* kForm =
            "align geometry MODE, align tilt, align drive COLOUR or align luminance, each "
            "with the limits of its controls: align geometry 1 H-SIZE 140..160";
        if (tokens.size() < 2)
            return fail(line_, end_column_, fmt::format("align needs more: {}", kForm));
        const AlignScreen* screen = nullptr;
        for (const AlignScreen& a : kAlignScreens)
            if (same_word(tokens[1].text, a.word)) screen = &a;
        if (screen == nullptr)
            return fail(line_, tokens[1].column, fmt::format("align opens a screen: {}", kForm));
        step.kind = screen->kind;
        std::size_t next = 2;
        if (step.kind == StepKind::AlignGeometry || step.kind == StepKind::AlignDrive) {
            const bool geometry = step.kind == StepKind::AlignGeometry;
            if (tokens.size() < 3)
                return fail(line_, end_column_,
                            geometry ? "align geometry needs the display mode: align geometry MODE"
                                     : "align drive needs the colour setting: align drive COLOUR");
            if (!number(tokens[2], geometry ? "the display mode" : "the colour setting",
                        geometry ? step.mode : step.colour, step.number_at))
                return false;
            next = 3;
        }
        const Group& group = align_group(step.kind);
        while (next < tokens.size()) {
            std::size_t end = next;
            while (end < tokens.size() && tokens[end].text.find("..") == std::string_view::npos)
                ++end;
            if (end == next)
                return fail(line_, tokens[next].column,
                            "a control's name comes before its limits: H-SIZE 140..160");
            if (end == tokens.size())
                return fail(
                    line_, end_column_,
                    fmt::format("the limits of a control follow its name ({})", kRangeForms));
            Step named;
            if (!control(tokens, next, end, std::span<const Group>(&group, 1), group.name, named))
                return false;
            Step::ControlLimits limits{
                named.control_name, named.code, named.control_at, named.control, {}};
            if (!range(tokens[end].text, tokens[end].column, limits.limits.low, limits.limits.high))
                return false;
            for (const Step::ControlLimits& other : step.align_limits)
                if (same_word(other.name, limits.name))
                    return fail(line_, limits.at.column,
                                fmt::format("the limits of {} are given once", limits.name));
            step.align_limits.push_back(std::move(limits));
            next = end + 1;
        }
        return true;
    }

    // ask "QUESTION": `line` from the keyword on.
    bool read_ask(Step& step, std::string_view line, const std::vector<Token>& tokens) {
        constexpr const char* kForm = "ask \"QUESTION\" (answered Y or N)";
        if (tokens.size() < 2)
            return fail(line_, end_column_, fmt::format("ask needs more: {}", kForm));
        const int start = tokens[1].column;  // of the opening quote, in the line
        const std::size_t offset = static_cast<std::size_t>(start - tokens[0].column);
        if (line[offset] != '"')
            return fail(line_, start, fmt::format("the question is in double quotes: {}", kForm));
        const std::size_t close = line.find('"', offset + 1);
        if (close == std::string_view::npos)
            return comment_at_ > 0
                       ? fail(line_, comment_at_,
                              "a question holds no '#', which starts a comment: the question's "
                              "closing quote is then missing")
                       : fail(line_, end_column_, "the question's closing quote is missing");
        const std::string_view question = line.substr(offset + 1, close - offset - 1);
        const std::size_t after = line.find_first_not_of(" \t", close + 1);
        if (after != std::string_view::npos)
            return fail(line_, tokens[0].column + static_cast<int>(after),
                        fmt::format("too much for one step: {}", kForm));
        if (question.find_first_not_of(" \t") == std::string_view::npos)
            return fail(line_, start, "the question is empty");
        std::size_t characters = 0;  // UTF-8: the bytes that begin one
        for (const char c : question)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
        if (characters > kLongestQuestion)
            return fail(line_, start,
                        fmt::format("the question has {} characters; at most {}, a row of the "
                                    "station",
                                    characters, kLongestQuestion));
        step.question = question;
        return true;
    }

    bool read_step(StepKind kind, std::string_view line, const std::vector<Token>& tokens) {
        Step step;
        step.kind = kind;
        step.at = {line_, tokens[0].column};
        step.text = step_keyword(kind);
        for (std::size_t i = 1; i < tokens.size(); ++i) (step.text += ' ') += tokens[i].text;
        bool read = true;
        switch (kind) {
            case StepKind::Wait:
                read = count(tokens, 0, 1, "wait [SECONDS]");
                if (read && tokens.size() == 2) {
                    const std::optional<double> s = seconds_number(tokens[1].text);
                    if (!s || !(*s > 0 && *s <= kLongestWait))  // nan fails both
                        return fail(
                            line_, tokens[1].column,
                            fmt::format("wait takes the seconds to wait at most, more than 0 "
                                        "and up to {:.0f}",
                                        kLongestWait));
                    step.seconds = *s;
                }
                break;
            case StepKind::Geometry:
                read = count(tokens, 3, 4, "geometry MODE CONTROL VALUE") &&
                       number(tokens[1], "the display mode", step.mode, step.number_at) &&
                       control_and_value(tokens, 2, kGeometry, step);
                break;
            case StepKind::Drive:
                read = count(tokens, 3, 4, "drive COLOUR CONTROL VALUE") &&
                       number(tokens[1], "the colour setting", step.colour, step.number_at) &&
                       control_and_value(tokens, 2, kDrive, step);
                break;
            case StepKind::Luminance:
                read = count(tokens, 2, 3, "luminance CONTROL VALUE") &&
                       control_and_value(tokens, 1, kLuminance, step);
                break;
            case StepKind::Verify: {
                const std::size_t within = within_at(tokens);
                const std::vector<Token> head(tokens.begin(),
                                              tokens.begin() + static_cast<long>(within));
                // What is missing is missing before the limits.
                const int line_end = end_column_;
                if (within < tokens.size()) end_column_ = tokens[within].column;
                const bool counted = count(head, 2, 3, "verify CONTROL VALUE [within LOW..HIGH]");
                end_column_ = line_end;
                read = counted && control_and_value(head, 1, kVerifyGroups, "verify", step) &&
                       (within == tokens.size() || limits(tokens, within + 1, step));
                if (read && step.limits &&
                    runrecord::judge(step.value, *step.limits) == runrecord::Verdict::Fail)
                    return fail(line_, step.limits_at.column,
                                fmt::format("the value set, {}, lies outside the limits {}",
                                            step.value, runrecord::limits_text(*step.limits)));
                break;
            }
            case StepKind::EdidWrite:
            case StepKind::IdWrite:
            case StepKind::EdidRead: {
                const std::size_t within = within_at(tokens);
                const std::string form = std::string(step_keyword(kind)) + " [within LOW..HIGH]";
                read = count(std::vector<Token>(tokens.begin(),
                                                tokens.begin() + static_cast<long>(within)),
                             0, 0, form.c_str()) &&
                       (within == tokens.size() || limits(tokens, within + 1, step));
                break;
            }
            case StepKind::Measure:
                read = read_measure(step, tokens);
                break;
            case StepKind::Pattern:
                read = read_field(step, tokens);
                break;
            case StepKind::WhiteBalance:
                read = read_balance(step, tokens);
                break;
            case StepKind::AlignGeometry:
                read = read_align(step, tokens);
                break;
            case StepKind::Ask:
                read = read_ask(step, line, tokens);
                break;
            case StepKind::Delay: {
                read = count(tokens, 1, 1, "delay SECONDS");
                if (!read) break;
                const std::optional<double> s = seconds_number(tokens[1].text);
                if (!s || !(*s > 0 && *s <= kLongestWait))
                    return fail(line_, tokens[1].column,
                                fmt::format("delay takes the seconds to pass, more than 0 and up "
                                            "to {:.0f}",
                                            kLongestWait));
                step.seconds = *s;
                break;
            }
            case StepKind::Tilt:
                step.control = kTilt;
                read = count(tokens, 1, 1, "tilt VALUE") &&
                       number(tokens[1], "the value", step.value, step.value_at);
                break;
            case StepKind::DriveStore:
                read = count(tokens, 1, 1, "drive-store COLOUR") &&
                       number(tokens[1], "the colour setting", step.colour, step.number_at);
                break;
            default:
                read = count(tokens, 0, 0, step_keyword(kind));
                break;
        }
        if (!read) return false;
        if (recipe_.steps.size() == kMostSteps)
            return fail(line_, tokens[0].column,
                        fmt::format("a recipe has at most {} steps; this is one more", kMostSteps));
        recipe_.steps.push_back(std::move(step));
        return true;
    }

    Recipe recipe_;
    RecipeError error_;
    int line_ = 0;
    int end_column_ = 1;  // just past the line's last character
    int comment_at_ = 0;  // the column of the line's '#', 0 without one
};

// The groups whose controls a step may name by code.
std::span<const Group> groups_of(StepKind kind) {
    switch (kind) {
        case StepKind::Geometry:
            return {&kGeometry, 1};
        case StepKind::Drive:
            return {&kDrive, 1};
        case StepKind::Luminance:
            return {&kLuminance, 1};
        case StepKind::Verify:
        case StepKind::Measure:
            return kVerifyGroups;
        default:
            return {};
    }
}

// The work file's name, or that name without its extension.
bool names_model(std::string_view wanted, std::string_view work_name) {
    return same_word(wanted, work_name) ||
           (work_name.size() > 4 && same_word(wanted, work_name.substr(0, work_name.size() - 4)));
}

}  // namespace

const char* step_keyword(StepKind kind) {
    for (const Keyword& k : kKeywords)
        if (k.kind == kind) return k.word;
    return "?";
}

std::string describe(const RecipeError& error) {
    return std::to_string(error.at.line) + ":" + std::to_string(error.at.column) + ": " +
           error.message;
}

std::variant<Recipe, RecipeError> parse_recipe(std::string_view text) { return Parser().run(text); }

bool model_has_mode(const SFD& model, int mode) {
    if (mode < 1 || mode > 30) return false;
    if (mode == 1) return true;  // the base of every mode
    for (int c = 0; c < 6; ++c)
        if (model.Cal_Mnt[mode - 1][c] != 0) return true;
    const Mode_Save& m = model.MData[mode - 1];
    const float frequency[2] = {m.Frequency[0], m.Frequency[1]};
    return m.Address[0] != 0 || m.Address[1] != 0 || frequency[0] != 0 || frequency[1] != 0 ||
           m.Polarity != 0 || m.Fac_Usr != 0 || m.Work != 0;
}

std::optional<RecipeError> check_recipe(Recipe& recipe, const SFD& model,
                                        std::string_view model_name, bool have_serial,
                                        FrontEnd front) {
    if (!recipe.model.empty() && !names_model(recipe.model, model_name))
        return RecipeError{recipe.model_at,
                           fmt::format("the recipe is for model {}; the work file names {}",
                                       recipe.model, model_name)};
    const int colours = model.ADJ_Data[2][kColourCurve];
    for (Step& step : recipe.steps) {
        const bool align = step.kind == StepKind::AlignGeometry ||
                           step.kind == StepKind::AlignTilt || step.kind == StepKind::AlignDrive ||
                           step.kind == StepKind::AlignLuminance;
        if (align && !front.operator_present)
            return RecipeError{step.at,
                               "align is done by hand at the station (iicadj station RECIPE); "
                               "run has nobody to do it"};
        if (step.kind == StepKind::Ask && !front.operator_present && !front.answers)
            return RecipeError{step.at,
                               "ask is answered at the station, or by run --answer yes|no"};
        if (align) {
            const Group& group = align_group(step.kind);
            for (Step::ControlLimits& l : step.align_limits) {
                if (!l.code) continue;
                for (int k = group.first; k <= group.last && l.control < 0; ++k)
                    if (model.ADJ_Data[0][k] == *l.code) l.control = k;
                if (l.control < 0)
                    return RecipeError{l.at,
                                       fmt::format("no {} control of the model has code 0x{:02X}",
                                                   group.name, *l.code)};
            }
        }
        if ((step.kind == StepKind::Geometry || step.kind == StepKind::AlignGeometry) &&
            !model_has_mode(model, step.mode))
            return RecipeError{step.number_at,
                               fmt::format("the model has no display mode {}", step.mode)};
        if ((step.kind == StepKind::Drive || step.kind == StepKind::DriveStore ||
             step.kind == StepKind::WhiteBalance || step.kind == StepKind::AlignDrive) &&
            (step.colour < 1 || step.colour > colours))
            return RecipeError{step.number_at,
                               colours == 0
                                   ? std::string("the model has no colour settings")
                                   : fmt::format("colour setting {}: the model's are 1 to {}",
                                                 step.colour, colours)};
        if (const auto groups = groups_of(step.kind); !groups.empty() && step.code) {
            for (const Group& group : groups)
                for (int k = group.first; k <= group.last && step.control < 0; ++k)
                    if (model.ADJ_Data[0][k] == *step.code) step.control = k;
            if (step.control < 0) {
                std::string codes;
                for (const Group& group : groups)
                    for (int k = group.first; k <= group.last; ++k)
                        codes += fmt::format("{}{} 0x{:02X}", codes.empty() ? "" : ", ",
                                             std::string(control_title(k)).c_str(),
                                             model.ADJ_Data[0][k]);
                return RecipeError{step.control_at,
                                   fmt::format("no {} control of the model has code 0x{:02X} ({})",
                                               step.kind == StepKind::Verify    ? "verify"
                                               : step.kind == StepKind::Measure ? "measure"
                                                                                : groups[0].name,
                                               *step.code, codes.c_str())};
            }
        }
        if ((step.kind == StepKind::Verify || step.kind == StepKind::Measure) &&
            step.control >= 0 && model.ADJ_Data[0][step.control] == 0)
            return RecipeError{step.control_at,
                               fmt::format("the model sends {} by no code; there is nothing to {}",
                                           std::string(control_title(step.control)).c_str(),
                                           step.kind == StepKind::Verify ? "verify" : "measure")};
        if (step.kind == StepKind::WhiteBalance)
            for (int k = kDrive.first; k < kDrive.last; ++k)  // R-, G-, B-DRIVE
                if (model.ADJ_Data[0][k] == 0 || model.ADJ_Data[2][k] == 0)
                    return RecipeError{step.at, fmt::format("the model has no {} to balance with",
                                                            std::string(control_title(k)).c_str())};
        if (step.control >= 0 && step.kind != StepKind::Measure) {
            const int most = model.ADJ_Data[2][step.control];
            if (step.value < 0 || step.value > most)
                return RecipeError{step.value_at,
                                   fmt::format("{} is 0 to {} in this model; {} is out of range",
                                               std::string(control_title(step.control)).c_str(),
                                               most, step.value)};
        }
        if ((step.kind == StepKind::EdidWrite || step.kind == StepKind::EdidRead) && !have_serial)
            return RecipeError{step.at,
                               fmt::format("{} needs the unit's serial, which goes into its EDID; "
                                           "none is given",
                                           step_keyword(step.kind))};
    }
    return std::nullopt;
}

bool serial_fits(const Recipe& recipe, const std::string& serial) {
    if (recipe.serial_pattern.empty()) return true;
    return SerialPattern(recipe.serial_pattern).matches(serial);
}

std::string control_name(int k) { return std::string(control_title(k)); }

}  // namespace line
