// A recipe held against the model the work file holds.
#include <fmt/format.h>

#include <span>

#include "line/recipe.h"
#include "line/recipe_reader.h"

namespace line {

namespace {

using reading::align_group;
using reading::control_title;
using reading::Group;
using reading::kDrive;
using reading::kGeometry;
using reading::kLuminance;
using reading::kVerifyGroups;
using reading::same_word;

// Holds a parsed recipe against one model's tables. check_recipe walks the steps once, in order,
// and returns at the first thing the model or the front end cannot serve, so one error is reported
// at a time. On the way it turns control codes into adjustment indices, written into the recipe
// itself; controls given by name carry their index from the parser already. Row 0 of ADJ_Data is
// read as the control codes and row 2 as the maxima, both by adjustment index.
constexpr int kColourCurve = 24;

// The groups whose controls a step may name by code.
std::span<const Group> groups_of(StepKind kind) {
    // A kind not listed gets an empty span, which makes check_recipe skip the code lookup. Tilt is
    // left out because the parser sets its index, the align steps because each of their limits
    // carries its own code.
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
    // The last four characters are dropped as the extension: the work name CM1795.DAT accepts a
    // recipe for CM1795.DAT or for CM1795. A name of four characters or fewer is compared whole
    // only, since nothing would be left of it.
    return same_word(wanted, work_name) ||
           (work_name.size() > 4 && same_word(wanted, work_name.substr(0, work_name.size() - 4)));
}

}  // namespace

bool model_has_mode(const SFD& model, int mode) {
    // Modes count from 1 and the arrays from 0, so mode 30 is index 29. This test has to come
    // before the lines that index with mode - 1.
    if (mode < 1 || mode > 30) return false;
    if (mode == 1) return true;  // the base of every mode
    // One offset other than zero is enough for the mode to exist; the saved mode data decides only
    // when all six are zero.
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
    // The model's highest colour setting, from the maxima row. With 0 here the colour test below
    // refuses every setting.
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
                // For a code, the search keeps to the group of the screen being opened and ends at
                // the first match, since the loop runs only while control is -1.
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
        // Only a control written as a code is looked up here. Its index must be known before the
        // tests below, which use step.control to find the code and the maximum.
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
        // A control chosen by name may have code 0 in this model, which means it is not sent by a
        // code, so neither a set nor a read back is possible.
        if ((step.kind == StepKind::Verify || step.kind == StepKind::Measure) &&
            step.control >= 0 && model.ADJ_Data[0][step.control] == 0)
            return RecipeError{step.control_at,
                               fmt::format("the model sends {} by no code; there is nothing to {}",
                                           std::string(control_title(step.control)).c_str(),
                                           step.kind == StepKind::Verify ? "verify" : "measure")};
        // The bound is < and not <=, so the loop takes indices 13, 14 and 15 and leaves out the
        // group's last, 16. Each needs a code to be set by and a maximum above 0 to have room to
        // move.
        if (step.kind == StepKind::WhiteBalance)
            for (int k = kDrive.first; k < kDrive.last; ++k)  // R-, G-, B-DRIVE
                if (model.ADJ_Data[0][k] == 0 || model.ADJ_Data[2][k] == 0)
                    return RecipeError{step.at, fmt::format("the model has no {} to balance with",
                                                            std::string(control_title(k)).c_str())};
        // Covers tilt as well, whose index the parser sets. Measure is left out because it has no
        // value to set. The parser lets a minus through, so a negative value is caught here; with
        // a maximum of 255, 256 is refused and 255 passes.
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

}  // namespace line
