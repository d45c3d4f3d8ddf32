#include "line/run.h"

#include <fmt/format.h>

#include <cmath>
#include <variant>

#include "align/dataout.h"
#include "colour/white_balance.h"
#include "ddc/edid.h"
#include "ddc/factory.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "link/lptport.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/adapter_wiring.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace line {

namespace {

constexpr std::uint16_t kEscKey = 0x011B;
constexpr std::uint16_t kEnterKey = 0x1C0D;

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

// The value the control of adjustment index `k` was left at, with the
// display mode of a geometry control ("mode 2") or the colour setting of a
// drive control ("colour 3"): a control set again keeps its place and takes
// the new value.
void keep_control(runrecord::Run& run, const std::string& mode, int k, int value) {
    const std::string name = control_name(k);
    for (runrecord::ControlValue& c : run.controls)
        if (c.mode == mode && c.control == name) {
            c.value = value;
            return;
        }
    run.controls.push_back({static_cast<int>(run.controls.size()) + 1, mode, name, value});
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

bool is_geometry(int k) { return k >= 0 && k <= 5; }
bool is_drive(int k) { return k >= 13 && k <= 16; }

std::vector<std::uint8_t> id_bytes() {
    std::vector<std::uint8_t> data;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data.push_back(FDATA.MANUFAC_Data[i][half]);
    return data;
}

// "STEP: REASON", as failure_reason says a run's failed step.
std::string reason_of(const runrecord::Step& step) {
    return step.reason.empty() ? step.step : step.step + ": " + step.reason;
}

// A measurement of the step, numbered in it.
runrecord::Measurement& add(runrecord::Step& step, runrecord::Measurement m) {
    m.seq = static_cast<int>(step.measurements.size()) + 1;
    step.measurements.push_back(std::move(m));
    return step.measurements.back();
}

// "name value" of a measurement for a reason: "H-SIZE 130", "white Y 71.2 cd/m2".
std::string figure(const runrecord::Measurement& m) {
    return m.name + " " + runrecord::number_text(m.value) + (m.unit.empty() ? "" : " " + m.unit);
}

// The reasons of the step's failed measurements, "; " between them.
std::string failed_measurements(const runrecord::Step& step) {
    std::string reason;
    for (const runrecord::Measurement& m : step.measurements)
        if (m.outcome == runrecord::Verdict::Fail)
            reason += (reason.empty() ? "" : "; ") + figure(m) + " " + runrecord::outside_text(m);
    return reason;
}

// The bytes an EEPROM step read back different, held against the recipe's
// limits or none differing.
runrecord::Measurement differing(const Step& s, int bytes) {
    runrecord::Limits none;
    none.high = 0;
    return runrecord::measured(std::string(step_keyword(s.kind)) + " differing", bytes, "bytes",
                               s.limits.value_or(none));
}

// A limit of a target, to the millionth: 0.2831 + 0.002 is 0.2851.
double rounded(double value) { return std::round(value * 1e6) / 1e6; }

runrecord::Limits about(double centre, double by) {
    runrecord::Limits l;
    l.low = rounded(centre - by);
    l.high = rounded(centre + by);
    return l;
}

// A white balance's readings and values sent as the step's intermediate
// measurements, in the order they came (the balance tells of each as it
// comes), then its results, each named after the colour setting.
class BalanceMeasurements {
public:
    BalanceMeasurements(runrecord::Step& step, const Step& s)
        : step_(step), s_(s), prefix_("colour " + std::to_string(s.colour) + " ") {}

    // The readings and values new in `b` since the last call.
    void take(const colour::Balance& b) {
        for (; sent_ < b.sent.size(); ++sent_) {
            const colour::SentValue& v = b.sent[sent_];
            add(step_, runrecord::measured(
                           prefix_ + "sent " + std::to_string(sent_ + 1) + " " +
                               (v.index < 0 ? std::string("store") : colour::control_name(v.index)),
                           v.value, "", {}, true));
        }
        for (; read_ < b.readings.size(); ++read_) {
            const colour::BalanceReading& r = b.readings[read_];
            const std::string name =
                prefix_ + "reading " + std::to_string(read_ + 1) + " " +
                (r.field.kind == instrument::Field::Kind::White ? std::string()
                                                                : r.field.words() + " ");
            add(step_, runrecord::measured(name + "x", r.reading.yxy.x, "", {}, true));
            add(step_, runrecord::measured(name + "y", r.reading.yxy.y, "", {}, true));
            add(step_, runrecord::measured(name + "Y", r.reading.yxy.Y, "cd/m2", {}, true));
        }
    }

    // The results: the last reading at white against the target, the
    // controls the balance left, the readings it took.
    void results(const colour::Balance& b) {
        take(b);
        const colour::BalanceReading* last = nullptr;
        for (const colour::BalanceReading& r : b.readings)
            if (r.stage == colour::Stage::Drives) last = &r;
        if (last == nullptr) return;
        const colour::Target& t = s_.target;
        add(step_,
            runrecord::measured(prefix_ + "x", last->reading.yxy.x, "", about(t.x, t.tolerance)));
        add(step_,
            runrecord::measured(prefix_ + "y", last->reading.yxy.y, "", about(t.y, t.tolerance)));
        add(step_, runrecord::measured(
                       prefix_ + "Y", last->reading.yxy.Y, "cd/m2",
                       t.luminance ? about(*t.luminance, *t.luminance * t.luminance_tolerance)
                                   : runrecord::Limits{}));
        for (int g = 0; g < 3; ++g)
            if (b.drives[g] >= 0)
                add(step_,
                    runrecord::measured(prefix_ + colour::control_name(colour::kDriveIndices[g]),
                                        b.drives[g], ""));
        if (b.two_point)
            for (int g = 0; g < 3; ++g)
                if (b.black_levels[g] >= 0)
                    add(step_,
                        runrecord::measured(prefix_ + colour::control_name(colour::kBiasIndices[g]),
                                            b.black_levels[g], ""));
        add(step_,
            runrecord::measured(prefix_ + "readings", static_cast<double>(b.readings.size()), ""));
    }

private:
    runrecord::Step& step_;
    const Step& s_;
    std::string prefix_;
    std::size_t sent_ = 0, read_ = 0;
};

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

void StepKeys::set_running(bool running) {
    if (running && !running_) {
        dropped_ = 0;
        terminal_gone_.reset();
    }
    running_ = running;
}

std::optional<Stop> StepKeys::stop() {
    if (interruption_ != nullptr)
        if (std::optional<Stop> stop = interruption_->stop()) return stop;
    return terminal_gone_;
}

void StepKeys::dropped() {
    ++dropped_;
    const auto now = clock_.now();
    // The tone is not waited for: it may come in the middle of a transfer.
    if (tone_ != nullptr && (!last_drop_ || now - *last_drop_ > kBurst)) {
        tone_->sound(kToneHz);
        tone_->nosound();
    }
    last_drop_ = now;
}

void StepKeys::drop_operator_keys() {
    if (operator_ == nullptr || terminal_gone_) return;
    try {
        while (operator_->typed_meanwhile()) dropped();
    } catch (const pc::ProgramExit& exit) {
        // The terminal went away: the unit ends after what the bus carries.
        terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
    }
}

int StepKeys::drop_typed(std::chrono::milliseconds settle) {
    if (operator_ != nullptr && !terminal_gone_ && !stop()) {
        try {
            while (operator_->next_key(settle)) dropped();
        } catch (const pc::ProgramExit& exit) {
            terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
        }
    }
    return dropped_;
}

void StepKeys::drain_machine() {
    draining_ = true;
    while (pc::kbhit()) pc::getch();
    draining_ = false;
}

std::optional<std::uint16_t> StepKeys::operator_key(
    std::optional<std::chrono::milliseconds> timeout) {
    if (stop()) {
        // Esc once, to leave the screen or the question; a wait that must
        // end gets it again.
        if (pressed_esc_ && timeout) return std::nullopt;
        pressed_esc_ = true;
        return kEscKey;
    }
    try {
        return timeout && timeout->count() == 0 ? operator_->typed_meanwhile()
                                                : operator_->next_key(timeout);
    } catch (const pc::ProgramExit& exit) {
        // A signal ends the terminal's wait; else the terminal went away.
        if (!stop()) terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
        pressed_esc_ = true;
        return kEscKey;
    }
}

std::optional<std::uint16_t> StepKeys::next_key(std::optional<std::chrono::milliseconds> timeout) {
    if (draining_) return std::nullopt;  // what the machine holds, and no more
    if (!running_ && operator_ != nullptr) return operator_->next_key(timeout);
    if (operator_turn_ && operator_ != nullptr) return operator_key(timeout);
    drop_operator_keys();
    if (clock_.now() >= deadline_ || (!cleaning_up_ && stop())) {
        pressed_esc_ = true;
        return kEscKey;
    }
    if (!timeout) return kEnterKey;  // a wait that must end: the EEPROM report
    return std::nullopt;
}

std::optional<std::uint16_t> StepKeys::typed_meanwhile() {
    // Between units the station reads its keys when it waits for them: a
    // scan stays whole in the key source, out of the machine's buffer.
    if (!running_ && operator_ != nullptr) return std::nullopt;
    if (operator_turn_ && operator_ != nullptr) return operator_key(std::chrono::milliseconds(0));
    return next_key(std::chrono::milliseconds(0));
}

namespace {

// A time-out as a reason says it: to the millisecond, one decimal at least
// ("10.0 s", "0.25 s", "0.05 s"), never "0.0 s".
std::string seconds_words(std::chrono::microseconds limit) {
    std::string words = fmt::format("{:.3f}", static_cast<double>(limit.count()) / 1e6);
    while (words.back() == '0' && words[words.size() - 2] != '.') words.pop_back();
    return words + " s";
}

}  // namespace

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
        // The name a control's measurement goes by: after the display mode
        // or colour setting the run chose last for it.
        auto measured_as = [&](int k) {
            const std::string& of = is_geometry(k) ? mode : is_drive(k) ? colour : std::string();
            return of.empty() ? control_name(k) : of + " " + control_name(k);
        };
        auto command = [&](unsigned char code, unsigned char value) {
            ok = wait_monitor() && repeat_vcp(code, value);
        };
        auto set = [&](unsigned char code, int value, unsigned pause) {
            ok = set_vcp(code, static_cast<unsigned char>(value)) == 1;
            pc::delay(pause);
        };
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
            case StepKind::Verify: {
                // Set as the screens set it for the model (on a standard
                // one the next message keeps the standard's wait), then read
                // back; a value that reads back different is read once more,
                // since a stale reply passes for the old value.
                const unsigned char code = FDATA.ADJ_Data[0][s.control];
                if (standard_model) {
                    ok = set_vcp_standard(code, static_cast<unsigned>(s.value)) == 1;
                } else {
                    ok = set_vcp(code, static_cast<unsigned char>(s.value)) == 1;
                    pc::delay(ddc::kValuePauseMs);
                }
                if (!ok) break;
                VcpReply reply = get_vcp(code);
                if (reply.status == ReplyStatus::Good &&
                    reply.current != static_cast<unsigned>(s.value))
                    reply = get_vcp(code);
                if (reply.answered()) step.answered_try = reply.tries;
                if (reply.status != ReplyStatus::Good) {
                    ok = false;
                    step.reason = fmt::format("set 0x{:02X} to {}; Get VCP 0x{:02X}: {}", code,
                                              s.value, code, reply_word(reply.status));
                    break;
                }
                // Held against the recipe's limits, else the value set.
                runrecord::Limits limits;
                limits.low = limits.high = s.value;
                const runrecord::Measurement& m =
                    add(step, runrecord::measured(measured_as(s.control), reply.current, "",
                                                  s.limits.value_or(limits)));
                if (m.outcome == runrecord::Verdict::Fail) {
                    ok = false;
                    step.reason = fmt::format("set 0x{:02X} to {}; read back {}", code, s.value,
                                              reply.current);
                    if (s.limits) step.reason += ", " + runrecord::outside_text(m);
                }
                break;
            }
            case StepKind::Measure: {
                const unsigned char code = FDATA.ADJ_Data[0][s.control];
                const VcpReply reply = get_vcp(code);
                if (reply.answered()) step.answered_try = reply.tries;
                if (reply.status != ReplyStatus::Good) {
                    ok = false;
                    step.reason =
                        fmt::format("Get VCP 0x{:02X}: {}", code, reply_word(reply.status));
                    break;
                }
                add(step, runrecord::measured(measured_as(s.control), reply.current, "",
                                              s.limits.value_or(runrecord::Limits{})));
                step.reason = failed_measurements(step);
                ok = step.reason.empty();
                break;
            }
            case StepKind::Pattern:
                if (std::string why = light.pattern->show(s.field); !why.empty()) {
                    ok = false;
                    ends = runrecord::Outcome::BenchFault;
                    step.reason = why;
                } else {
                    field = s.field.words();
                }
                break;
            case StepKind::MeasureLight: {
                pc::delay(colour::kSettleMs);  // the last value sent settles
                const instrument::Result got = light.meter->read();
                if (const auto* fault = std::get_if<instrument::Fault>(&got)) {
                    ok = false;
                    ends = runrecord::Outcome::BenchFault;
                    step.reason = fault->reason;
                    break;
                }
                const instrument::Yxy& read = std::get<instrument::Reading>(got).yxy;
                const double figures[3] = {read.x, read.y, read.Y};
                static constexpr const char* kNames[3] = {" x", " y", " Y"};
                for (int f = 0; f < 3; ++f)
                    add(step,
                        runrecord::measured(field + kNames[f], figures[f], f == 2 ? "cd/m2" : "",
                                            s.light_limits[f].value_or(runrecord::Limits{})));
                step.reason = failed_measurements(step);
                ok = step.reason.empty();
                break;
            }
            case StepKind::WhiteBalance: {
                ok = wait_monitor() == 1;
                if (!ok) break;
                // The balance is bounded by its readings, not the time-out of
                // a wait for the monitor.
                keys.set_deadline(clock.now() + std::chrono::hours(1));
                BalanceMeasurements record(step, s);
                colour::BalanceRequest request;
                request.colour = s.colour;
                request.target = s.target;
                request.meter = light.meter;
                request.pattern = light.pattern;
                request.progress = [&](const colour::Balance& so_far) {
                    record.take(so_far);
                    return !keys.stop();
                };
                const colour::Balance b = colour::white_balance(request, clock);
                record.results(b);
                using Outcome = colour::Balance::Outcome;
                switch (b.outcome) {
                    case Outcome::Balanced:
                        step.reason = failed_measurements(step);
                        ok = step.reason.empty();
                        break;
                    case Outcome::NotReached:
                        ok = false;
                        step.reason = b.reason;
                        break;
                    case Outcome::Stopped:
                        ok = false;
                        ends = runrecord::Outcome::Interrupted;
                        break;
                    case Outcome::InstrumentFault:
                    case Outcome::PatternFault:
                    case Outcome::MonitorFault:
                        ok = false;
                        ends = runrecord::Outcome::BenchFault;
                        step.reason = b.reason;
                        break;
                }
                // The drives the monitor holds now, with their colour
                // setting, whatever the balance came to.
                colour = "colour " + std::to_string(s.colour);
                for (int g = 0; g < 3; ++g) {
                    if (b.drives[g] >= 0)
                        keep_control(run, colour, colour::kDriveIndices[g], b.drives[g]);
                    if (b.two_point && b.black_levels[g] >= 0)
                        keep_control(run, colour, colour::kBiasIndices[g], b.black_levels[g]);
                }
                break;
            }
            case StepKind::AlignGeometry:
            case StepKind::AlignTilt:
            case StepKind::AlignDrive:
            case StepKind::AlignLuminance: {
                if (unit.station == nullptr) {
                    ok = false;
                    ends = runrecord::Outcome::BadRecipe;
                    step.reason = "nobody at the station to align by hand";
                    break;
                }
                // The monitor answers before the operator gets the screen,
                // within the step's time-out; the screen's own wait then
                // finds it at once.
                ok = wait_monitor() == 1;
                if (!ok) break;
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
                    add(step, runrecord::measured(
                                  of.empty() ? control_name(k) : of + " " + control_name(k),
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
                break;
            }
            case StepKind::Ask: {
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
                    step.reason = unit.station != nullptr ? "not answered (Esc)"
                                                          : "nobody to answer: run --answer";
                    break;
                }
                runrecord::Limits yes;
                yes.low = yes.high = 1;
                add(step, runrecord::measured(s.question, *answer ? 1 : 0, "", yes));
                ok = *answer;
                if (!ok) step.reason = "answered N";
                break;
            }
            case StepKind::Delay: {
                // A second at a time, counted down at the station; a stop
                // ends it, in the clean-up too: a stopped unit needs no
                // warm-up, and the steps after it (preset-exit) still run.
                keys.set_deadline(clock.now() + std::chrono::hours(2));
                auto left = std::chrono::microseconds(static_cast<long long>(s.seconds * 1e6));
                while (left.count() > 0) {
                    if (keys.stop()) break;
                    const int whole =
                        static_cast<int>((left.count() + 999'999) / 1'000'000);  // rounded up
                    if (unit.station != nullptr) unit.station->count_down(whole);
                    const auto slice =
                        std::min<std::chrono::microseconds>(left, std::chrono::seconds(1));
                    pc::delay(static_cast<unsigned>((slice.count() + 999) / 1000));
                    left -= slice;
                }
                if (left.count() > 0) {
                    ok = false;
                    ends = runrecord::Outcome::Interrupted;
                } else if (unit.station != nullptr) {
                    unit.station->count_down(0);
                }
                break;
            }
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
            case StepKind::IdWrite: {
                const bool is_edid = s.kind == StepKind::EdidWrite;
                runrecord::EepromBlock written;
                written.block = is_edid ? "edid" : "id";
                if (is_edid) {
                    auto stamped = unit_edid(FDATA, recipe, unit);
                    if (auto* refused = std::get_if<std::string>(&stamped)) {
                        ok = false;
                        step.reason = "the unit's EDID: " + *refused;
                        break;
                    }
                    edid = std::get<ddc::Edid>(stamped);
                    for (std::size_t n = 0; n < ddc::kEdidBytes; ++n)
                        FDATA.DDC_Data.DATA[n] = static_cast<std::int8_t>((*edid)[n]);
                    written.sent.assign(edid->begin(), edid->end());
                } else {
                    written.sent = id_bytes();
                }
                const EepromResult result = is_edid ? edid_write() : id_write();
                ok = result.sent;
                if (result.sent) {
                    step.verify_count = result.errors;
                    written.differing = result.errors;
                    block = std::move(written);
                    ok = add(step, differing(s, result.errors)).outcome != runrecord::Verdict::Fail;
                }
                break;
            }
            case StepKind::EdidRead: {
                if (!edid) {
                    auto stamped = unit_edid(FDATA, recipe, unit);
                    if (auto* refused = std::get_if<std::string>(&stamped)) {
                        ok = false;
                        step.reason = "the unit's EDID: " + *refused;
                        break;
                    }
                    edid = std::get<ddc::Edid>(stamped);
                }
                ddc::Edid got;
                const bool answered = read_edid(got);
                int differing = 0;
                for (std::size_t n = 0; n < ddc::kEdidBytes; ++n)
                    if (!answered || got[n] != (*edid)[n]) ++differing;
                step.verify_count = differing;
                ok = add(step, line::differing(s, differing)).outcome != runrecord::Verdict::Fail &&
                     answered;
                if (!answered) step.reason = "the EDID EEPROM at 0x50 did not answer";
                break;
            }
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
