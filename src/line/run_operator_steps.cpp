// The operator's steps: an adjustment screen handed over (align), a
// question (ask), time that passes (delay).
#include <chrono>

#include "align/dataout.h"
#include "line/run_steps.h"
#include "link/monitor_wait.h"
#include "platform/pc.h"

namespace line::steps {

void StepTry::run_align() {
    if (unit.station == nullptr) {
        ok = false;
        ends = runrecord::Outcome::BadRecipe;
        step.reason = "nobody at the station to align by hand";
        return;
    }
    // The monitor answers before the operator gets the screen,
    // within the step's time-out; the screen's own wait then
    // finds it at once.
    ok = wait_monitor() == 1;
    if (!ok) return;
    int first = 0, last = 5;
    std::string of;  // the display mode or colour setting
    switch (s.kind) {
        case StepKind::AlignGeometry:
            of = mode = "mode " + std::to_string(s.mode);
            break;
        case StepKind::AlignTilt:
            first = last = 21;
            break;
        case StepKind::AlignDrive:
            first = 13;
            last = 16;
            of = colour = "colour " + std::to_string(s.colour);
            break;
        default:
            first = 10;
            last = 12;
            break;
    }
    keys.set_operator_turn(true);
    unit.station->hand_over([&] {
        switch (s.kind) {
            case StepKind::AlignGeometry:
                fos_adj_mode(s.mode);
                break;
            case StepKind::AlignTilt:
                tilt_adj();
                break;
            case StepKind::AlignDrive:
                drive_adj_colour(s.colour);
                break;
            default:
                luminance_adj();
                break;
        }
    });
    keys.set_operator_turn(false);
    // The values the screen left on the monitor, each control's.
    for (int k = first; k <= last; ++k) {
        runrecord::Limits limits;
        for (const Step::ControlLimits& l : s.align_limits)
            if (l.control == k) limits = l.limits;
        add(step, runrecord::measured(of.empty() ? control_name(k) : of + " " + control_name(k),
                                      adjdat[k], "", limits));
        keep_control(run, of, k, adjdat[k]);
    }
    step.reason = failed_measurements(step);
    ok = step.reason.empty();
    // The screen left by the Esc of a stop.
    if (!cleanup && keys.stop()) {
        ok = false;
        ends = runrecord::Outcome::Interrupted;
    }
}

void StepTry::run_ask() {
    std::optional<bool> answer = unit.answer;
    if (unit.station != nullptr) {
        keys.set_operator_turn(true);
        answer = unit.station->ask(s.question);
        keys.set_operator_turn(false);
    }
    if (!answer) {
        ok = false;
        if (unit.station == nullptr) ends = runrecord::Outcome::BadRecipe;
        // No answer for a stop: the unit was stopped, not failed.
        if (!cleanup && keys.stop()) ends = runrecord::Outcome::Interrupted;
        step.reason =
            unit.station != nullptr ? "not answered (Esc)" : "nobody to answer: run --answer";
        return;
    }
    runrecord::Limits yes;
    yes.low = yes.high = 1;
    add(step, runrecord::measured(s.question, *answer ? 1 : 0, "", yes));
    ok = *answer;
    if (!ok) step.reason = "answered N";
}

void StepTry::run_delay() {
    // A second at a time, counted down at the station; a stop
    // ends it, in the clean-up too: a stopped unit needs no
    // warm-up, and the steps after it (preset-exit) still run.
    keys.set_deadline(clock.now() + std::chrono::hours(2));
    auto left = std::chrono::microseconds(static_cast<long long>(s.seconds * 1e6));
    while (left.count() > 0) {
        if (keys.stop()) break;
        const int whole = static_cast<int>((left.count() + 999'999) / 1'000'000);  // rounded up
        if (unit.station != nullptr) unit.station->count_down(whole);
        const auto slice = std::min<std::chrono::microseconds>(left, std::chrono::seconds(1));
        pc::delay(static_cast<unsigned>((slice.count() + 999) / 1000));
        left -= slice;
    }
    if (left.count() > 0) {
        ok = false;
        ends = runrecord::Outcome::Interrupted;
    } else if (unit.station != nullptr) {
        unit.station->count_down(0);
    }
}

}  // namespace line::steps
