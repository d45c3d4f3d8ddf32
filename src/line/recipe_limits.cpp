// The numbers of a recipe and the limits of what a step reads: LOW..HIGH,
// one side left open, and an inner window.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "line/recipe.h"
#include "line/recipe_reader.h"

namespace line::reading {

// Turns the words of a recipe line into numbers and limits. The three free functions return
// nothing for a word that is not wholly a number and leave the message to their caller; the Parser
// methods report through fail, with the column of the word at fault. limits reads the outer window
// and then the inner one through range, and hands the step its limits only once both are read and
// agree.
std::optional<long> whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The minus is already off, so "-0x10" gives -16. A bare "0x" is too short to count as
    // hexadecimal and is refused as a decimal that stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // One minus at most: from_chars would read a second one ("--1" as 1).
    if (!text.empty() && text[0] == '-') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole word must be used up: "12a" stops at the a and is refused. The cap keeps the
    // magnitude within 1,000,000, so a caller can narrow the result to int.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > 1'000'000)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> seconds_number(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // "inf" and "nan" can pass here; the callers' test for more than 0 and up to their maximum
    // refuses them. "1e3" does not pass, since the fixed format stops at the e.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> decimal(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || text.find_first_of("iInN") != std::string_view::npos)
        return std::nullopt;
    return value;
}

// LOW..HIGH, ..HIGH or LOW.. in `text`, which starts at `column`.
bool Parser::range(std::string_view text, int column, std::optional<double>& low,
                   std::optional<double>& high) {
    const std::size_t dots = text.find("..");
    if (dots == std::string_view::npos)
        return fail(line_, column, fmt::format("limits are {}", kRangeForms));
    const std::string_view first = text.substr(0, dots), second = text.substr(dots + 2);
    if (first.empty() && second.empty())
        return fail(line_, column, fmt::format("limits are {}: a number at least", kRangeForms));
    // Cleared so that a side left open reads as no bound: "..160" gives no low and a high of 160.
    low.reset();
    high.reset();
    if (!first.empty()) {
        low = decimal(first);
        if (!low)
            return fail(line_, column, fmt::format("the limit \"{}\" is no decimal number", first));
    }
    if (!second.empty()) {
        high = decimal(second);
        // The second number starts after the first and the two dots: in "140..x" the dots are at
        // 3, so the error points 5 columns on.
        if (!high)
            return fail(line_, column + static_cast<int>(dots) + 2,
                        fmt::format("the limit \"{}\" is no decimal number", second));
    }
    // Equal bounds are allowed, so 200..200 accepts exactly 200.
    if (low && high && *low > *high)
        return fail(line_, column,
                    fmt::format("the low limit {} is above the high one {}",
                                runrecord::number_text(*low), runrecord::number_text(*high)));
    return true;
}

// tokens[from ..]: RANGE, then `inner RANGE` at most, and no more.
bool Parser::limits(const std::vector<Token>& tokens, std::size_t from, Step& step) {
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
        // A comparison with a missing bound passes. The last two lines matter for windows with an
        // open side: 195.. with inner ..190 has no inner low to test, and is refused because 190
        // is below 195.
        const bool inside = (!l.low || !l.inner_low || *l.inner_low >= *l.low) &&
                            (!l.high || !l.inner_high || *l.inner_high <= *l.high) &&
                            (!l.low || !l.inner_high || *l.inner_high >= *l.low) &&
                            (!l.high || !l.inner_low || *l.inner_low <= *l.high);
        if (!inside)
            return fail(line_, window.column,
                        fmt::format("the inner window {} lies outside the limits {}",
                                    runrecord::limits_text({l.inner_low, l.inner_high, {}, {}}),
                                    runrecord::limits_text({l.low, l.high, {}, {}})));
        if (from + 3 < tokens.size())
            return fail(line_, tokens[from + 3].column,
                        "too much for one step: the limits and an inner window end it");
    }
    step.limits = l;
    return true;
}

// The place of a `within` among tokens[1 ..], or the end.
std::size_t Parser::within_at(const std::vector<Token>& tokens) {
    for (std::size_t i = 1; i < tokens.size(); ++i)
        if (same_word(tokens[i].text, "within")) return i;
    return tokens.size();
}

}  // namespace line::reading
