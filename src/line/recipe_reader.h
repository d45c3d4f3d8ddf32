// What reading a recipe and checking it share: a line's words, the groups of
// controls a step may name, and the reader (Parser). The reader's parts
// stand in three files: recipe.cpp the lines and the words that are no step
// (model, serial-pattern, serial-number, finally, retry), recipe_steps.cpp
// each step's words and arguments, recipe_limits.cpp numbers and limits.
// The check against the model is recipe_check.cpp's. Internal to line/.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "line/recipe.h"

namespace line::reading {

inline constexpr int kTilt = 21;

// The adjustment indices a step of each group may set, as its screen shows
// them.
struct Group {
    const char* name;
    int first, last;
};
inline constexpr Group kGeometry{"geometry", 0, 5};
inline constexpr Group kLuminance{"luminance", 10, 12};
inline constexpr Group kDrive{"drive", 13, 16};
inline constexpr Group kTiltGroup{"tilt", kTilt, kTilt};
// A verify step's control may be any screen's.
inline constexpr Group kVerifyGroups[] = {kGeometry, kTiltGroup, kDrive, kLuminance};

// The controls of the screen an align step opens.
inline const Group& align_group(StepKind kind) {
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

inline constexpr const char* kRangeForms = "LOW..HIGH, ..HIGH (at most) or LOW.. (at least)";

struct Token {
    std::string_view text;
    int column;  // 1-based
};

// Two words alike but for case.
bool same_word(std::string_view a, std::string_view b);

// A control's name as its bar shows it, without the title's blanks.
std::string_view control_title(int k);

// A whole number, decimal or hexadecimal after 0x, with an optional minus.
std::optional<long> whole_number(std::string_view text);

// Seconds, as wait and delay take them.
std::optional<double> seconds_number(std::string_view text);

// A decimal number of a limit or a target: digits with a point and a minus
// at most ("0.2831", "-5", "195"); no exponent, nothing that is no finite
// number.
std::optional<double> decimal(std::string_view text);

class Parser {
public:
    std::variant<Recipe, RecipeError> run(std::string_view text);

private:
    bool fail(int line, int column, std::string message) {
        error_ = {{line, column}, std::move(message)};
        return false;
    }

    // The lines, and the words that are no step (recipe.cpp).
    bool read_line(int number, std::string_view line);
    bool read_any_step(std::string_view line, const std::vector<Token>& tokens);
    bool read_finally(const std::vector<Token>& tokens);
    bool read_retry(std::string_view line, const std::vector<Token>& tokens);
    bool read_model(const std::vector<Token>& tokens);
    bool read_pattern(std::string_view line, const std::vector<Token>& tokens);
    bool read_serial_number(const std::vector<Token>& tokens);

    // A step's words and arguments (recipe_steps.cpp).
    bool read_step(StepKind kind, std::string_view line, const std::vector<Token>& tokens);
    bool count(const std::vector<Token>& tokens, std::size_t least, std::size_t most,
               const char* form);
    bool number(const Token& token, const char* what, int& value, Place& at);
    bool control_and_value(const std::vector<Token>& tokens, std::size_t from, const Group& group,
                           Step& step);
    bool control_and_value(const std::vector<Token>& tokens, std::size_t from,
                           std::span<const Group> groups, const char* what, Step& step);
    bool control(const std::vector<Token>& tokens, std::size_t from, std::size_t end,
                 std::span<const Group> groups, const char* what, Step& step);
    bool read_measure(Step& step, const std::vector<Token>& tokens);
    bool capital_y(const Token& t);
    bool read_field(Step& step, const std::vector<Token>& tokens);
    bool read_balance(Step& step, const std::vector<Token>& tokens);
    bool read_align(Step& step, const std::vector<Token>& tokens);
    bool read_ask(Step& step, std::string_view line, const std::vector<Token>& tokens);

    // Limits (recipe_limits.cpp, with the numbers).
    bool range(std::string_view text, int column, std::optional<double>& low,
               std::optional<double>& high);
    bool limits(const std::vector<Token>& tokens, std::size_t from, Step& step);
    std::size_t within_at(const std::vector<Token>& tokens);

    Recipe recipe_;
    RecipeError error_;
    int line_ = 0;
    int end_column_ = 1;  // just past the line's last character
    int comment_at_ = 0;  // the column of the line's '#', 0 without one
};

}  // namespace line::reading
