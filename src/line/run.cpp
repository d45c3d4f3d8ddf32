#include "line/run.h"

#include <fmt/format.h>

#include <variant>

#include "ddc/edid.h"
#include "ddc/factory.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "model/fileio.h"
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

std::vector<std::uint8_t> id_bytes() {
    std::vector<std::uint8_t> data;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data.push_back(FDATA.MANUFAC_Data[i][half]);
    return data;
}

}  // namespace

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
            return 3;
    }
    return 1;
}

std::optional<std::uint16_t> StepKeys::next_key(std::optional<std::chrono::milliseconds> timeout) {
    if (!running_ && operator_ != nullptr) return operator_->next_key(timeout);
    if (clock_.now() >= deadline_) {
        pressed_esc_ = true;
        return kEscKey;
    }
    if (!timeout) return kEnterKey;  // a wait that must end: the EEPROM report
    return std::nullopt;
}

std::optional<std::uint16_t> StepKeys::typed_meanwhile() {
    if (!running_ && operator_ != nullptr) return operator_->typed_meanwhile();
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
    run.outcome = runrecord::Outcome::Pass;
    std::optional<ddc::Edid> edid;
    bool answered = false;  // the monitor has answered once in this run
    watch.take();           // nothing before the run is the run's
    keys.set_running(true);
    for (const Step& s : recipe.steps) {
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
                } else if (reply.current != static_cast<unsigned>(s.value)) {
                    ok = false;
                    step.reason = fmt::format("set 0x{:02X} to {}; read back {}", code, s.value,
                                              reply.current);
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
                ok = result.sent && result.errors == 0;
                if (result.sent) {
                    step.verify_count = result.errors;
                    written.differing = result.errors;
                    block = std::move(written);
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
                ok = differing == 0;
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
        if (ok) {
            answered = true;
        } else if (keys.pressed_esc() && !answered) {
            outcome = runrecord::Outcome::BenchFault;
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
            } else {
                step.reason = "the monitor did not acknowledge";
            }
        }
        run.steps.push_back(std::move(step));
        if (done) done(run.steps.back());
        if (!ok) {
            run.outcome = outcome;
            run.failed_step = run.steps.back().step;
            run.reason = runrecord::failure_reason(run);
            break;
        }
    }
    keys.set_running(false);
    run.exit_status = exit_status(run.outcome);
}

}  // namespace line
