// The recipe's steps: each step's words and arguments, read by its keyword.
#include <fmt/format.h>

#include <array>

#include "line/recipe.h"
#include "line/recipe_reader.h"

namespace line::reading {

namespace {

// The screen an align step opens, by its second word.
struct AlignScreen {
    // Compared with the second word without regard to case.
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
// In seconds, for wait and delay alike; the bound itself is allowed, so 3600 passes and 3601 is
// refused.
constexpr double kLongestWait = 3600;
// A whole unit is some tens of steps; many more is no recipe.
constexpr std::size_t kMostSteps = 1000;

}  // namespace

// Fills a local Step and appends it to the recipe only after every part is read, so a bad line
// leaves no half-read step behind. Each case checks the number of words before it touches
// tokens[1] and beyond, and on failure the error is already set by fail. Only the form is judged
// here; whether a mode, colour or value suits the model is left to check_recipe.
bool Parser::read_step(StepKind kind, std::string_view line, const std::vector<Token>& tokens) {
    Step step;
    step.kind = kind;
    step.at = {line_, tokens[0].column};
    step.text = step_keyword(kind);
    // Joins the words with one blank each, whatever spacing the line had.
    for (std::size_t i = 1; i < tokens.size(); ++i) (step.text += ' ') += tokens[i].text;
    bool read = true;
    switch (kind) {
        case StepKind::Wait:
            read = count(tokens, 0, 1, "wait [SECONDS]");
            // Without an argument, seconds keeps its 0, which stands for the run's time-out. That
            // is why a written 0 is refused below.
            if (read && tokens.size() == 2) {
                const std::optional<double> s = seconds_number(tokens[1].text);
                if (!s || !(*s > 0 && *s <= kLongestWait))  // nan fails both
                    return fail(line_, tokens[1].column,
                                fmt::format("wait takes the seconds to wait at most, more than 0 "
                                            "and up to {:.0f}",
                                            kLongestWait));
                step.seconds = *s;
            }
            break;
        case StepKind::Geometry:
            // The order of the && chain matters: count proves that the mode, a control word and a
            // value are there before they are read. The fourth argument allowed leaves room for a
            // control name of two words.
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
            // The words before `within` are cut off as head, because control_and_value takes the
            // last word it is given as the value. In `verify R-DRIVE 200 within 195..205` within
            // is 3, head ends with 200, and the limits are read from token 4.
            const std::size_t within = within_at(tokens);
            const std::vector<Token> head(tokens.begin(),
                                          tokens.begin() + static_cast<long>(within));
            // What is missing is missing before the limits.
            const int line_end = end_column_;
            // Moves the end of the line to the `within` while count runs, so its "needs more"
            // points there. It is put back straight after, since limits reports missing words at
            // the true end.
            if (within < tokens.size()) end_column_ = tokens[within].column;
            const bool counted = count(head, 2, 3, "verify CONTROL VALUE [within LOW..HIGH]");
            end_column_ = line_end;
            read = counted && control_and_value(head, 1, kVerifyGroups, "verify", step) &&
                   (within == tokens.size() || limits(tokens, within + 1, step));
            // A set value outside its own limits could never pass when read back as set, so it is
            // refused before anything runs: 200 within 210..220 is an error. A value that is
            // merely marginal is let through.
            if (read && step.limits &&
                runrecord::judge(step.value, *step.limits) == runrecord::Verdict::Fail)
                return fail(line_, step.limits_at.column,
                            fmt::format("the value set, {}, lies outside the limits {}", step.value,
                                        runrecord::limits_text(*step.limits)));
            break;
        }
        case StepKind::EdidWrite:
        case StepKind::IdWrite:
        case StepKind::EdidRead: {
            const std::size_t within = within_at(tokens);
            const std::string form = std::string(step_keyword(kind)) + " [within LOW..HIGH]";
            // No argument may stand between the keyword and `within`, so only the words before it
            // are counted.
            read = count(std::vector<Token>(tokens.begin(),
                                            tokens.begin() + static_cast<long>(within)),
                         0, 0, form.c_str()) &&
                   (within == tokens.size() || limits(tokens, within + 1, step));
            break;
        }
        case StepKind::Measure:
            // May change step.kind to MeasureLight.
            read = read_measure(step, tokens);
            break;
        case StepKind::Pattern:
            read = read_field(step, tokens);
            break;
        case StepKind::WhiteBalance:
            read = read_balance(step, tokens);
            break;
        // This one kind covers all four align screens here; read_align sets the real kind from the
        // second word.
        case StepKind::AlignGeometry:
            read = read_align(step, tokens);
            break;
        case StepKind::Ask:
            // The raw line goes along because the tokens have lost the blanks inside the question.
            read = read_ask(step, line, tokens);
            break;
        case StepKind::Delay: {
            read = count(tokens, 1, 1, "delay SECONDS");
            // Leaves before tokens[1] is read, which a bare `delay` does not have.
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
            // Tilt has a single control, so no name is read and the index is set here.
            // check_recipe relies on it to hold the value against the maximum.
            step.control = kTilt;
            read = count(tokens, 1, 1, "tilt VALUE") &&
                   number(tokens[1], "the value", step.value, step.value_at);
            break;
        case StepKind::DriveStore:
            read = count(tokens, 1, 1, "drive-store COLOUR") &&
                   number(tokens[1], "the colour setting", step.colour, step.number_at);
            break;
        // The kinds left take no argument, such as preset-start or geometry-store.
        default:
            read = count(tokens, 0, 0, step_keyword(kind));
            break;
    }
    if (!read) return false;
    // Tested after the step is read, so a malformed line past the limit reports its own error
    // first.
    if (recipe_.steps.size() == kMostSteps)
        return fail(line_, tokens[0].column,
                    fmt::format("a recipe has at most {} steps; this is one more", kMostSteps));
    recipe_.steps.push_back(std::move(step));
    return true;
}

// The number of arguments a step takes after its keyword: exactly
// `least` to `most`.
bool Parser::count(const std::vector<Token>& tokens, std::size_t least, std::size_t most,
                   const char* form) {
    // The keyword is not counted. tokens must hold at least that keyword, or the subtraction wraps
    // round.
    const std::size_t given = tokens.size() - 1;
    if (given < least)
        return fail(line_, end_column_, fmt::format("{} needs more: {}", tokens[0].text, form));
    // Points at the first word too many. Index 0 is the keyword, so with most at 1 the line `tilt
    // 63 64` is reported at tokens[2], the 64.
    if (given > most)
        return fail(line_, tokens[most + 1].column, fmt::format("too much for one step: {}", form));
    return true;
}

// Takes a minus and sets no range of its own, so the callers or check_recipe must. The cast to int
// loses nothing, as whole_number stops at 1,000,000. On failure value and at stay as they were.
bool Parser::number(const Token& token, const char* what, int& value, Place& at) {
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
bool Parser::control_and_value(const std::vector<Token>& tokens, std::size_t from,
                               const Group& group, Step& step) {
    return control_and_value(tokens, from, std::span<const Group>(&group, 1), group.name, step);
}

// As above, the control of any of `groups` (`what` in a message).
bool Parser::control_and_value(const std::vector<Token>& tokens, std::size_t from,
                               std::span<const Group> groups, const char* what, Step& step) {
    return control(tokens, from, tokens.size() - 1, groups, what, step) &&
           number(tokens.back(), "the value", step.value, step.value_at);
}

// The control of any of `groups` named by tokens[from .. end - 1].
bool Parser::control(const std::vector<Token>& tokens, std::size_t from, std::size_t end,
                     std::span<const Group> groups, const char* what, Step& step) {
    // Needs from to be below end; callers make sure of it by counting words first.
    const Token& first = tokens[from];
    step.control_at = {line_, first.column};
    std::string name;
    // Words are joined with one blank, so a name spread over several blanks still matches its
    // title.
    for (std::size_t i = from; i < end; ++i) {
        if (!name.empty()) name += ' ';
        name += tokens[i].text;
    }
    step.control_name = name;
    // Only a single word after 0x is a code. A decimal number such as 18 is looked up as a name,
    // and refused if no control is called that.
    if (from + 1 == end && first.text.size() > 2 && first.text[0] == '0' &&
        (first.text[1] == 'x' || first.text[1] == 'X')) {
        const std::optional<long> code = whole_number(first.text);
        if (!code || *code < 0 || *code > 0xFF)
            return fail(line_, first.column,
                        fmt::format("control code \"{}\" is no byte 0x00 to 0xFF", name.c_str()));
        // The index stays -1, because which control a code means depends on the model;
        // check_recipe resolves it.
        step.code = static_cast<int>(*code);
    } else {
        // Names do not depend on the model, so the index is settled here and check_recipe need not
        // search for it.
        for (const Group& group : groups)
            for (int k = group.first; k <= group.last; ++k)
                if (same_word(name, control_title(k))) step.control = k;
        if (step.control < 0) {
            // Lists every name the step could have used: for verify and measure that is 6
            // geometry, 1 tilt, 4 drive and 3 luminance controls, 14 in all.
            std::string names;
            for (const Group& group : groups)
                for (int k = group.first; k <= group.last; ++k)
                    names += (names.empty() ? "" : ", ") + std::string(control_title(k));
            return fail(
                line_, first.column,
                fmt::format("no {} control is named \"{}\" ({}, or a control code such as "
                            "0x{:02X})",
                            what, name.c_str(), names.c_str(), groups[0].first == 0 ? 0x20 : 0x12));
        }
    }
    return true;
}

// Two forms share the keyword. If the second word is `light`, the rest are figures with limits,
// each of them optional; otherwise the words up to the first one holding ".." name a control, and
// limits may follow.
bool Parser::read_measure(Step& step, const std::vector<Token>& tokens) {
    if (tokens.size() >= 2 && same_word(tokens[1].text, "light")) {
        step.kind = StepKind::MeasureLight;
        static constexpr const char* kFigures[] = {"x", "y", "luminance"};
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            const std::size_t equals = t.text.find('=');
            // Compared with case, and before the search below, which ignores case and would take
            // Y= for the chromaticity y. Without an equals sign the whole word is compared, so a
            // bare Y gets the same message.
            if (t.text.substr(0, equals) == "Y") return capital_y(t);
            int figure = -1;
            // A word without an equals sign matches no figure and is refused below.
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
            // The column of the first character after the equals sign: for x=0.281..0.285 at
            // column 15, equals is 1 and the limits start at 17.
            const int at = t.column + static_cast<int>(equals) + 1;
            // Calls range and not limits, so a light figure takes no inner window.
            if (!range(t.text.substr(equals + 1), at, l.low, l.high)) return false;
            step.light_limits[figure] = l;
        }
        return true;
    }
    std::size_t end = 1;
    // Finds where the name ends: in `measure SUB CONTRAST 140..160` end is 3, so words 1 and 2 are
    // the name and token 3 the limits.
    while (end < tokens.size() && tokens[end].text.find("..") == std::string_view::npos) {
        if (same_word(tokens[end].text, "within"))
            return fail(line_, tokens[end].column,
                        "measure takes its limits after the control, without within: "
                        "measure H-SIZE 140..160");
        ++end;
    }
    // No control was named. The error points at the limits if the line goes straight to them, or
    // at its end if nothing follows.
    if (end == 1)
        return fail(line_, end < tokens.size() ? tokens[end].column : end_column_,
                    "measure needs more: measure CONTROL [LOW..HIGH], or measure light");
    if (!control(tokens, 1, end, kVerifyGroups, "measure", step)) return false;
    // Unlike verify there is no value, so the control's words run right up to end. Without limits
    // step.limits stays empty.
    return end == tokens.size() || limits(tokens, end, step);
}

// Y= where y= is another figure: a recipe's words are read without
// regard to case, so the luminance is named in full.
bool Parser::capital_y(const Token& t) {
    return fail(line_, t.column,
                "Y reads as y (a recipe's words are read without regard to case): the "
                "luminance is luminance=");
}

bool Parser::read_field(Step& step, const std::vector<Token>& tokens) {
    // The exact size sends `pattern white` with more words after it to the last return, which has
    // a message for that case.
    if (tokens.size() == 2 && same_word(tokens[1].text, "white")) {
        step.field = instrument::Field::white();
        return true;
    }
    if (tokens.size() >= 2 && same_word(tokens[1].text, "grey")) {
        if (!count(tokens, 2, 2, "pattern grey PERCENT")) return false;
        const std::optional<long> percent = whole_number(tokens[2].text);
        // Both ends are allowed. whole_number also reads hexadecimal, so 0x14 is a grey of 20.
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

// The keys may come in any order. Their values are gathered in given by key index, and the target
// is filled only after every test has passed.
bool Parser::read_balance(Step& step, const std::vector<Token>& tokens) {
    constexpr const char* kForm = "white-balance COLOUR x=X y=Y [luminance=CD] [tolerance=DXY]";
    if (tokens.size() < 2)
        return fail(line_, end_column_, fmt::format("white-balance needs more: {}", kForm));
    if (!number(tokens[1], "the colour setting", step.colour, step.number_at)) return false;
    std::array<std::optional<double>, 4> given;  // x, y, luminance, tolerance
    static constexpr const char* kKeys[] = {"x", "y", "luminance", "tolerance"};
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const std::size_t equals = t.text.find('=');
        // Has to come before the search that ignores case, which would store a luminance written
        // as Y=100 under y.
        if (t.text.substr(0, equals) == "Y") return capital_y(t);
        int key = -1;
        for (int k = 0; k < 4; ++k)
            if (equals != std::string_view::npos && same_word(t.text.substr(0, equals), kKeys[k]))
                key = k;
        if (key < 0) return fail(line_, t.column, fmt::format("white-balance takes {}", kForm));
        if (given[key]) return fail(line_, t.column, fmt::format("{} is given once", kKeys[key]));
        const int at = t.column + static_cast<int>(equals) + 1;
        const std::optional<double> value = decimal(t.text.substr(equals + 1));
        // The bounds depend on the key: x and y lie strictly between 0 and 1, the luminance goes
        // up to 10000 and the tolerance up to 0.1, those two ends included. An unreadable number
        // leaves value empty and fails at once.
        const bool fits = value && (key < 2    ? *value > 0 && *value < 1
                                    : key == 2 ? *value > 0 && *value <= 10000
                                               : *value > 0 && *value <= 0.1);
        if (!fits)
            return fail(
                line_, at,
                key < 2
                    ? fmt::format("{} is a chromaticity, more than 0 and less than 1", kKeys[key])
                : key == 2 ? std::string("the luminance is in cd/m2, more than 0 and up to 10000")
                           : std::string("the tolerance is a distance in x and y, more than 0 "
                                         "and up to 0.1"));
        given[key] = value;
    }
    if (!given[0] || !given[1])
        return fail(
            line_, end_column_,
            fmt::format("white-balance needs the target's {}: {}", !given[0] ? "x" : "y", kForm));
    // x, y and z of a chromaticity add up to 1, so x + y must leave something for z: 0.2831 +
    // 0.2971 is 0.5802 and leaves 0.4198. tokens[2] exists here, since x and y were both given.
    if (*given[0] + *given[1] >= 1)
        return fail(line_, tokens[2].column, "x and y of a colour add up to less than 1");
    // An empty string means the target is accepted; otherwise the text is the message itself.
    if (std::string why = colour::target_refusal(*given[0], *given[1]); !why.empty())
        return fail(line_, tokens[2].column, why);
    step.target.x = *given[0];
    step.target.y = *given[1];
    // An absent luminance is passed on as absent, while an absent tolerance leaves the default of
    // colour::Target in place.
    step.target.luminance = given[2];
    if (given[3]) step.target.tolerance = *given[3];
    return true;
}

// align SCREEN [MODE|COLOUR] [CONTROL LOW..HIGH]...
bool Parser::read_align(Step& step, const std::vector<Token>& tokens) {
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
    // Geometry and drive have a number before their controls, so those start at token 3; for tilt
    // and luminance they start at token 2.
    if (step.kind == StepKind::AlignGeometry || step.kind == StepKind::AlignDrive) {
        const bool geometry = step.kind == StepKind::AlignGeometry;
        if (tokens.size() < 3)
            return fail(line_, end_column_,
                        geometry ? "align geometry needs the display mode: align geometry MODE"
                                 : "align drive needs the colour setting: align drive COLOUR");
        // The conditional yields the field itself, so number writes straight into step.mode or
        // step.colour.
        if (!number(tokens[2], geometry ? "the display mode" : "the colour setting",
                    geometry ? step.mode : step.colour, step.number_at))
            return false;
        next = 3;
    }
    const Group& group = align_group(step.kind);
    // Each turn reads one control: its words up to the next one holding "..", then that word as
    // its limits. In `align geometry 1 H-SIZE 140..160` next is 3, end is 4, and next becomes 5,
    // which ends the loop.
    while (next < tokens.size()) {
        std::size_t end = next;
        while (end < tokens.size() && tokens[end].text.find("..") == std::string_view::npos) ++end;
        if (end == next)
            return fail(line_, tokens[next].column,
                        "a control's name comes before its limits: H-SIZE 140..160");
        if (end == tokens.size())
            return fail(line_, end_column_,
                        fmt::format("the limits of a control follow its name ({})", kRangeForms));
        // A fresh Step for each control, only to carry what control() finds. That method reports
        // an unknown name only while control is still -1, so an index left from the control before
        // would hide a misspelt name.
        Step named;
        if (!control(tokens, next, end, std::span<const Group>(&group, 1), group.name, named))
            return false;
        // The values follow the order of ControlLimits' members. A control written as a code
        // arrives with index -1, for check_recipe to fill in.
        Step::ControlLimits limits{
            named.control_name, named.code, named.control_at, named.control, {}};
        // Only range is read, so an `inner` after it is taken as the start of the next control's
        // name.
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
bool Parser::read_ask(Step& step, std::string_view line, const std::vector<Token>& tokens) {
    constexpr const char* kForm = "ask \"QUESTION\" (answered Y or N)";
    if (tokens.size() < 2)
        return fail(line_, end_column_, fmt::format("ask needs more: {}", kForm));
    const int start = tokens[1].column;  // of the opening quote, in the line
    // line starts at the keyword, so a column becomes an offset by taking the keyword's column
    // away: with `ask` at column 9 and the quote at 13, the offset is 4.
    const std::size_t offset = static_cast<std::size_t>(start - tokens[0].column);
    if (line[offset] != '"')
        return fail(line_, start, fmt::format("the question is in double quotes: {}", kForm));
    // The first quote after the opening one ends the question; there is no way to write a quote
    // inside it.
    const std::size_t close = line.find('"', offset + 1);
    // The comment is cut off before the line gets here, so a '#' in the question takes the closing
    // quote with it. comment_at_ tells that case from a quote simply left out.
    if (close == std::string_view::npos)
        return comment_at_ > 0
                   ? fail(line_, comment_at_,
                          "a question holds no '#', which starts a comment: the question's "
                          "closing quote is then missing")
                   : fail(line_, end_column_, "the question's closing quote is missing");
    const std::string_view question = line.substr(offset + 1, close - offset - 1);
    // Only blanks may follow the closing quote. after counts from the keyword, so the error adds
    // the keyword's column to it.
    const std::size_t after = line.find_first_not_of(" \t", close + 1);
    if (after != std::string_view::npos)
        return fail(line_, tokens[0].column + static_cast<int>(after),
                    fmt::format("too much for one step: {}", kForm));
    if (question.find_first_not_of(" \t") == std::string_view::npos)
        return fail(line_, start, "the question is empty");
    std::size_t characters = 0;  // UTF-8: the bytes that begin one
    // Bytes of the form 10xxxxxx continue a character and are not counted. The é of "moiré" is
    // 0xC3 0xA9; 0xA9 & 0xC0 is 0x80, so its two bytes count as one and the word as 5 characters.
    for (const char c : question)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (characters > kLongestQuestion)
        return fail(line_, start,
                    fmt::format("the question has {} characters; at most {}, a row of the "
                                "station",
                                characters, kLongestQuestion));
    // Copies the text out of the line, with its inner blanks as written.
    step.question = question;
    return true;
}

}  // namespace line::reading
