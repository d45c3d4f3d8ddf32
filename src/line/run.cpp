#include "line/run.h"

#include <fmt/format.h>

#include <variant>

#include "ddc/factory.h"
#include "line/run_steps.h"
#include "link/ddcout.h"
#include "link/lptport.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/adapter_wiring.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace line {

namespace steps {

namespace {

// "name value" of a measurement for a reason: "H-SIZE 130", "white Y 71.2 cd/m2".
std::string figure(const runrecord::Measurement& m) {
    return m.name + " " + runrecord::number_text(m.value) + (m.unit.empty() ? "" : " " + m.unit);
}

}  // namespace

bool is_geometry(int k) { return k >= 0 && k <= 5; }
bool is_drive(int k) { return k >= 13 && k <= 16; }

void keep_control(runrecord::Run& run, const std::string& mode, int k, int value) {
    const std::string name = control_name(k);
    for (runrecord::ControlValue& c : run.controls)
        if (c.mode == mode && c.control == name) {
            c.value = value;
            return;
        }
    run.controls.push_back({static_cast<int>(run.controls.size()) + 1, mode, name, value});
}

runrecord::Measurement& add(runrecord::Step& step, runrecord::Measurement m) {
    m.seq = static_cast<int>(step.measurements.size()) + 1;
    step.measurements.push_back(std::move(m));
    return step.measurements.back();
}

std::string failed_measurements(const runrecord::Step& step) {
    std::string reason;
    for (const runrecord::Measurement& m : step.measurements)
        if (m.outcome == runrecord::Verdict::Fail)
            reason += (reason.empty() ? "" : "; ") + figure(m) + " " + runrecord::outside_text(m);
    return reason;
}

}  // namespace steps

namespace {

using steps::is_drive;
using steps::is_geometry;
using steps::keep_control;
using steps::StepTry;

double elapsed_ms(const pc::Clock& clock, std::chrono::microseconds since) {
    return static_cast<double>((clock.now() - since).count()) / 1000.0;
}

// What a step's transfers say: its last write (a command frame rather than
// the presence checks before it), what it read from the device it wrote to
// (not the EDID a message-level bus reads to know the monitor), the tries
// of the same frame.
void summarise(runrecord::Step& step, const std::vector<BusTransfer>& transfers) {
    const BusTransfer* last = nullptr;
    const BusTransfer* presence = nullptr;
    for (const BusTransfer& t : transfers) {
        if (t.read()) continue;
        if (t.bytes.empty()) {
            presence = &t;
        } else {
            if (last != nullptr && last->address == t.address && last->bytes == t.bytes)
                ++step.retries;
            last = &t;
        }
    }
    if (last == nullptr) last = presence;
    step.acknowledged = false;
    if (last == nullptr) return;
    step.sent.push_back(last->address);
    step.sent.insert(step.sent.end(), last->bytes.begin(), last->bytes.end());
    step.acknowledged = last->acknowledged;
    for (const BusTransfer& t : transfers)
        if (t.address == (last->address | 1))
            step.read.insert(step.read.end(), t.bytes.begin(), t.bytes.end());
}

// The read-back of the last read of the monitor (0x6F) among `transfers`.
std::vector<std::uint8_t> last_read(const std::vector<BusTransfer>& transfers) {
    for (auto t = transfers.rbegin(); t != transfers.rend(); ++t)
        if (t->address == ddc::kMonitorRead) return t->bytes;
    return {};
}

// Why no monitor could answer, as the adapter's status register tells it
// in one read (nothing is written): no adapter, a line held low; empty
// when the lines are as they should be, and on a message-level bus, whose
// lines are the kernel's.
std::string line_fault() {
    if (pc::message_bus()) return {};
    const int status = pc::inportb(static_cast<unsigned>(rport));
    if (status & pc::kAdapter.present.mask) return "no adapter on LPT1: its check bit reads 1";
    const bool scl_low = status & pc::kAdapter.get_scl.mask;
    const bool sda_low = status & pc::kAdapter.get_sda.mask;
    const char* line = scl_low && sda_low ? "SCL and SDA" : scl_low ? "SCL" : sda_low ? "SDA" : "";
    if (*line == '\0') return {};
    return std::string(line) + " held low: check the cable and the monitor's power";
}

// "STEP: REASON", as failure_reason says a run's failed step.
std::string reason_of(const runrecord::Step& step) {
    return step.reason.empty() ? step.step : step.step + ": " + step.reason;
}

// A time-out as a reason says it: to the millisecond, one decimal at least
// ("10.0 s", "0.25 s", "0.05 s"), never "0.0 s".
std::string seconds_words(std::chrono::microseconds limit) {
    std::string words = fmt::format("{:.3f}", static_cast<double>(limit.count()) / 1e6);
    while (words.back() == '0' && words[words.size() - 2] != '.') words.pop_back();
    return words + " s";
}

}  // namespace

bool needs_meter(const Recipe& recipe) {
    for (const Step& s : recipe.steps)
        if (s.kind == StepKind::WhiteBalance || s.kind == StepKind::MeasureLight) return true;
    return false;
}

bool needs_pattern(const Recipe& recipe) {
    for (const Step& s : recipe.steps)
        if (s.kind == StepKind::Pattern) return true;
    return false;
}

int exit_status(runrecord::Outcome outcome) {
    switch (outcome) {
        case runrecord::Outcome::Pass:
            return 0;
        case runrecord::Outcome::Fail:
        case runrecord::Outcome::Unfinished:
            return 1;
        case runrecord::Outcome::BadRecipe:
            return 2;
        case runrecord::Outcome::BenchFault:
        case runrecord::Outcome::Interrupted:  // its cause gives the run its own
            return 3;
    }
    return 1;
}

std::variant<ddc::Edid, std::string> unit_edid(const SFD& model, const Recipe& recipe,
                                               const Unit& unit) {
    std::optional<std::uint32_t> number = unit.serial_number;
    if (!number && unit.serial && recipe.serial_number == SerialNumber::None) number = 0;
    return stamp_edid(
        model_edid(model),
        {.serial_text = unit.serial, .serial_number = number, .week = unit.week, .year = unit.year},
        unit.this_year);
}

void run_recipe(const Recipe& recipe, const Unit& unit, const pc::Clock& clock, StepKeys& keys,
                BusWatch& watch, runrecord::Run& run,
                const std::function<void(const runrecord::Step&)>& done) {
    // The bench's light, when the recipe needs it, before anything is sent.
    const Light& light = unit.light;
    const bool wants_meter = needs_meter(recipe), wants_pattern = needs_pattern(recipe);
    if ((wants_meter || wants_pattern) &&
        (!light.fault.empty() || (wants_meter && light.meter == nullptr) ||
         (wants_pattern && light.pattern == nullptr))) {
        run.outcome = runrecord::Outcome::BenchFault;
        run.exit_status = exit_status(run.outcome);
        run.reason = !light.fault.empty() ? light.fault
                     : wants_meter && light.meter == nullptr
                         ? std::string(
                               "the recipe reads the light, and the bench has no "
                               "colorimeter")
                         : std::string(
                               "the recipe shows fields, and nothing on the bench puts "
                               "one on the monitor");
        return;
    }
    run.outcome = runrecord::Outcome::Pass;
    std::optional<ddc::Edid> edid;
    bool answered = false;  // the monitor has answered once in this run
    // The display mode and colour setting the run chose last: a verify
    // step's control is the one of that mode or setting.
    std::string mode, colour;
    // The field the run showed last, which names what `measure light` reads.
    std::string field = "light";
    watch.take();  // nothing before the run is the run's
    keys.set_running(true);
    std::optional<Stop> interrupted;
    // One try of step `s`, recorded in the run (`suffix` after a failure's
    // reason): whether it passed, else the outcome it gives the run; the
    // stop that came meanwhile (none asked in the clean-up).
    struct Attempt {
        bool ok = true;
        runrecord::Outcome outcome = runrecord::Outcome::Pass;
        std::optional<Stop> stop;
    };
    auto attempt = [&](const Step& s, bool cleanup, const std::string& suffix) -> Attempt {
        runrecord::Step step;
        step.seq = static_cast<int>(run.steps.size()) + 1;
        step.step = s.text;
        std::optional<runrecord::EepromBlock> block;  // an EEPROM step's, once sent
        const auto started = clock.now();
        const auto limit = s.kind == StepKind::Wait && s.seconds > 0
                               ? std::chrono::microseconds(static_cast<long long>(s.seconds * 1e6))
                               : std::chrono::microseconds(unit.timeout);
        keys.clear();
        keys.set_deadline(started + limit);

        bool ok = true;
        // A step that knows how its failure ends the run (the bench's
        // light at fault, a balance stopped) says so here.
        std::optional<runrecord::Outcome> ends;
        auto command = [&](unsigned char code, unsigned char value) {
            ok = wait_monitor() && repeat_vcp(code, value);
        };
        auto set = [&](unsigned char code, int value, unsigned pause) {
            ok = set_vcp(code, static_cast<unsigned char>(value)) == 1;
            pc::delay(pause);
        };
        // What the body of a step that is more than a command works with.
        StepTry t{recipe, unit,  clock, keys,    run,  light, edid, mode,
                  colour, field, s,     cleanup, step, block, ok,   ends};
        // Each step sends what its screen or dialog sends (align/), with the
        // same codes and pauses; the side-by-side test of a recipe and the
        // same unit done through the screens holds them together.
        switch (s.kind) {
            case StepKind::Wait:
                ok = wait_monitor() == 1;
                break;
            case StepKind::PresetStart:
                command(ddc::kPresetStart, 0);
                break;
            case StepKind::PresetExit:
                command(ddc::kPresetExit, 0);
                break;
            case StepKind::UserClear:
                command(ddc::kClearModes, ddc::kUserModes);
                break;
            case StepKind::EepromClear:
                command(ddc::kClearModes, ddc::kWholeEeprom);
                // The dialog's erase report: a wait, then as long again on show.
                if (ok) pc::delay(2 * link_timing::kEraseReportMs);
                break;
            case StepKind::Geometry:
            case StepKind::Drive:
            case StepKind::Luminance:
            case StepKind::Tilt:
                set(FDATA.ADJ_Data[0][s.control], s.value, ddc::kValuePauseMs);
                break;
            case StepKind::Verify:
                t.run_verify();
                break;
            case StepKind::Measure:
                t.run_measure();
                break;
            case StepKind::Pattern:
                t.run_pattern();
                break;
            case StepKind::MeasureLight:
                t.run_measure_light();
                break;
            case StepKind::WhiteBalance:
                t.run_white_balance();
                break;
            case StepKind::AlignGeometry:
            case StepKind::AlignTilt:
            case StepKind::AlignDrive:
            case StepKind::AlignLuminance:
                t.run_align();
                break;
            case StepKind::Ask:
                t.run_ask();
                break;
            case StepKind::Delay:
                t.run_delay();
                break;
            case StepKind::GeometryStore:
                set(ddc::kGeometryStore, 0, ddc::kStorePauseMs);
                break;
            case StepKind::TiltStore:
            case StepKind::LuminanceStore:
                set(ddc::kStore, 0, ddc::kStorePauseMs);
                break;
            case StepKind::DriveStore:
                set(ddc::kColourStore, s.colour, ddc::kColourStorePauseMs);
                break;
            case StepKind::EdidWrite:
            case StepKind::IdWrite:
                t.run_eeprom_write();
                break;
            case StepKind::EdidRead:
                t.run_edid_read();
                break;
        }
        const std::vector<BusTransfer> transfers = watch.take();
        summarise(step, transfers);
        if (block) {
            block->seq = static_cast<int>(run.eeprom.size()) + 1;
            block->read_back = last_read(transfers);
            run.eeprom.push_back(std::move(*block));
        }
        step.milliseconds = elapsed_ms(clock, started);

        // A step that fails before the monitor has answered once in the run
        // is the bench's fault: no monitor there.
        runrecord::Outcome outcome = runrecord::Outcome::Pass;
        step.ok = ok;
        // In the clean-up only a step that ended for the stop (a warm-up)
        // says so; its other steps are judged as they went.
        const std::optional<Stop> stop =
            cleanup && ends != runrecord::Outcome::Interrupted ? std::nullopt : keys.stop();
        if (ok) {
            answered = true;
        } else if (ends == runrecord::Outcome::Interrupted && stop) {
            outcome = *ends;
            step.reason = "cut short: " + stop->reason;
        } else if (ends && ends != runrecord::Outcome::Interrupted) {
            outcome = *ends;
        } else if (keys.pressed_esc() && stop) {
            // Its wait cut short for the stop: neither the unit's fault nor
            // the bench's.
            outcome = runrecord::Outcome::Interrupted;
            step.reason = "cut short: " + stop->reason;
        } else if (keys.pressed_esc() && !answered) {
            outcome = runrecord::Outcome::BenchFault;
            step.reason = line_fault();
            if (step.reason.empty())
                step.reason = "no monitor answered within " + seconds_words(limit);
        } else {
            outcome = runrecord::Outcome::Fail;
            if (!step.reason.empty()) {
            } else if (keys.pressed_esc()) {
                // It answered in this step, but not to the end of it.
                bool answered_here = false;
                for (const BusTransfer& t : transfers)
                    answered_here = answered_here || (t.bytes.empty() && t.acknowledged);
                step.reason = answered_here ? "not acknowledged within " + seconds_words(limit)
                                            : std::string("the monitor stopped answering");
            } else if (step.verify_count) {
                step.reason = *step.verify_count == 1 ? std::string("1 byte read back different")
                                                      : std::to_string(*step.verify_count) +
                                                            " bytes read back different";
                if (!step.measurements.empty())
                    step.reason += ", " + runrecord::outside_text(step.measurements.back());
            } else {
                step.reason = "the monitor did not acknowledge";
            }
        }
        if (ok) {
            // What the monitor took: the control's value (a verify step's read
            // back the same).
            switch (s.kind) {
                case StepKind::Geometry:
                    mode = "mode " + std::to_string(s.mode);
                    keep_control(run, mode, s.control, s.value);
                    break;
                case StepKind::Drive:
                    colour = "colour " + std::to_string(s.colour);
                    keep_control(run, colour, s.control, s.value);
                    break;
                case StepKind::Luminance:
                case StepKind::Tilt:
                    keep_control(run, "", s.control, s.value);
                    break;
                case StepKind::Verify:
                    keep_control(run,
                                 is_geometry(s.control) ? mode
                                 : is_drive(s.control)  ? colour
                                                        : std::string(),
                                 s.control, s.value);
                    break;
                default:
                    break;
            }
        }
        if (!ok && !suffix.empty()) step.reason += suffix;
        run.steps.push_back(std::move(step));
        if (done) done(run.steps.back());
        return {ok, outcome, stop};
    };
    // A step with its tries: the last one's outcome.
    auto with_tries = [&](const Step& s, bool cleanup) {
        Attempt a;
        for (int n = 1; n <= 1 + s.retries; ++n) {
            a = attempt(s, cleanup,
                        s.retries > 0 ? fmt::format(" (try {} of {})", n, 1 + s.retries) : "");
            if (a.ok || a.outcome == runrecord::Outcome::Interrupted || a.stop) break;
        }
        return a;
    };
    std::string failed_reason;  // the failed step's, as failure_reason says it
    for (const Step& s : recipe.main_steps()) {
        if ((interrupted = keys.stop())) break;
        const Attempt a = with_tries(s, false);
        if (!a.ok) {
            run.outcome = a.outcome;
            run.failed_step = run.steps.back().step;
            failed_reason = reason_of(run.steps.back());
            run.reason = failed_reason;
            if (a.outcome == runrecord::Outcome::Interrupted) interrupted = a.stop;
            break;
        }
        if ((interrupted = a.stop)) break;
    }
    // The clean-up, however the steps before it ended: every step of it,
    // its waits bounded by their time-outs alone.
    keys.set_cleaning_up(true);
    for (const Step& s : recipe.cleanup_steps()) {
        const Attempt a = with_tries(s, true);
        if (!a.ok && run.outcome == runrecord::Outcome::Pass && !interrupted) {
            run.outcome = runrecord::Outcome::BenchFault;
            run.failed_step = run.steps.back().step;
            failed_reason = reason_of(run.steps.back());
            run.reason = failed_reason;
        }
    }
    keys.set_cleaning_up(false);
    // A stop that came during the clean-up ends the run as one before it
    // would: the bench ends by it.
    if (!interrupted) interrupted = keys.stop();
    keys.set_running(false);
    run.exit_status = exit_status(run.outcome);
    if (interrupted) {
        run.outcome = runrecord::Outcome::Interrupted;
        run.exit_status = interrupted->status;
        // A step cut short says it, as a failed step says why it failed;
        // else the stop after the last step.
        run.reason = run.failed_step.empty() ? interruption_text(run, *interrupted) : failed_reason;
    }
}

std::string interruption_text(const runrecord::Run& run, const Stop& stop) {
    return "interrupted (" + stop.reason + ")" +
           (run.steps.empty()
                ? " before its first step"
                : " after step " + std::to_string(run.steps.size()) + ", " + run.steps.back().step);
}

}  // namespace line
