// The recipe reader and its check against a model on arbitrary text: no
// crash, every error placed on a line and column of the text, and a recipe
// that passes has every step's control and value inside the model's tables.
#include <cstdint>
#include <string_view>
#include <variant>

#include "line/recipe.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// A small model: every maximum 0x3F, codes 0x10 + k, three colour settings,
// display modes 1 and 2.
SFD a_model() {
    SFD model{};
    for (int k = 0; k < 30; ++k) {
        model.ADJ_Data[0][k] = static_cast<std::uint8_t>(0x10 + k);
        model.ADJ_Data[2][k] = 0x3F;
    }
    model.ADJ_Data[2][24] = 3;
    model.Cal_Mnt[1][0] = 1;
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    auto parsed = line::parse_recipe(text);
    if (auto* error = std::get_if<line::RecipeError>(&parsed)) {
        check(error->at.line >= 1 && error->at.line <= lines && error->at.column >= 1);
        check(!error->message.empty());
        return 0;
    }
    line::Recipe& recipe = std::get<line::Recipe>(parsed);
    check(!recipe.steps.empty());
    static const SFD model = a_model();
    if (auto error = line::check_recipe(recipe, model, "FUZZ.DAT", size % 2 == 0)) {
        check(error->at.line >= 1 && error->at.line <= lines && error->at.column >= 1);
        return 0;
    }
    for (const line::Step& step : recipe.steps) {
        if (step.control >= 0) check(step.value >= 0 && step.value <= 0x3F);
        if (step.kind == line::StepKind::Geometry) check(step.mode == 1 || step.mode == 2);
    }
    line::serial_fits(recipe, "7A1K40321");
    return 0;
}
