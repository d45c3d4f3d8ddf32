#include "line/run.h"

#include <cstdio>
#include <variant>

#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/pc.h"

namespace line {

namespace {

// The codes and pauses of the screens and dialogs (align/dataout.cpp), each
// step sending what its screen sends; the side-by-side test of a recipe and
// the same unit done through the screens holds them together.
constexpr unsigned char kPresetStart = 0xE0, kPresetExit = 0xE2, kClearModes = 0xE4;
constexpr unsigned char kUserModes = 1, kWholeEeprom = 0;
constexpr unsigned char kGeometryStore = 0xEA, kColourStore = 0xEB, kStore = 0xEC;
constexpr unsigned kStepPauseMs = 30, kStorePauseMs = 150, kColourStorePauseMs = 200;
constexpr unsigned kEepromClearShowMs = 100;  // twice: before and while the notice shows

constexpr std::uint16_t kEscKey = 0x011B;
constexpr std::uint16_t kEnterKey = 0x1C0D;

double elapsed_ms(const pc::Clock& clock, std::chrono::microseconds since) {
    return static_cast<double>((clock.now() - since).count()) / 1000.0;
}

std::string say(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// What a step's transfers say: its last write (a command frame rather than
// the presence checks before it), every read, the tries of the same frame.
void summarise(StepRecord& step) {
    const BusTransfer* last = nullptr;
    const BusTransfer* presence = nullptr;
    for (const BusTransfer& t : step.transfers) {
        if (t.read()) {
            step.read.insert(step.read.end(), t.bytes.begin(), t.bytes.end());
        } else if (t.bytes.empty()) {
            presence = &t;
        } else {
            if (last != nullptr && last->address == t.address && last->bytes == t.bytes)
                ++step.retries;
            last = &t;
        }
    }
    if (last == nullptr) last = presence;
    if (last != nullptr) {
        step.sent.push_back(last->address);
        step.sent.insert(step.sent.end(), last->bytes.begin(), last->bytes.end());
        step.acknowledged = last->acknowledged;
    }
}

// The read-back of the last read of the monitor (0x6F) among `transfers`.
std::vector<std::uint8_t> last_read(const std::vector<BusTransfer>& transfers) {
    for (auto t = transfers.rbegin(); t != transfers.rend(); ++t)
        if (t->address == 0x6F) return t->bytes;
    return {};
}

std::vector<std::uint8_t> id_bytes() {
    std::vector<std::uint8_t> data;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data.push_back(FDATA.MANUFAC_Data[i][half]);
    return data;
}

// Reads the EDID EEPROM at 0xA0/0xA1, as a PC reads it: the offset 0
// written, then 128 bytes read. Read-only: nothing is written but the
// offset. Returns what was read (short when the EEPROM did not answer).
std::vector<std::uint8_t> read_edid_eeprom() {
    std::vector<std::uint8_t> data;
    if (pc::message_bus()) {
        const std::uint8_t offset[] = {0};
        pc::BusHold held;
        if (pc::i2c_write(0x50, offset, 1) != pc::TransferStatus::Ok) return data;
        data.resize(128);
        if (pc::i2c_read(0x50, data.data(), data.size()) != pc::TransferStatus::Ok) data.clear();
        return data;
    }
    const bool addressed = IIC_START(0xA0) == 0 && IIC_SEND(0) == 0;
    IIC_STOP();
    if (!addressed) return data;
    if (IIC_START(0xA1) == 0)
        for (int i = 0; i < 128; ++i) data.push_back(static_cast<std::uint8_t>(IIC_READ(i == 127)));
    IIC_STOP();
    return data;
}

}  // namespace

int exit_status(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Passed:
            return 0;
        case RunOutcome::Failed:
            return 1;
        case RunOutcome::BadRecipe:
            return 2;
        case RunOutcome::BenchFault:
            return 3;
    }
    return 1;
}

const char* outcome_name(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Passed:
            return "pass";
        case RunOutcome::Failed:
            return "fail";
        case RunOutcome::BadRecipe:
            return "bad-recipe";
        case RunOutcome::BenchFault:
            return "bench-fault";
    }
    return "fail";
}

const char* outcome_name(StepOutcome outcome) {
    switch (outcome) {
        case StepOutcome::Passed:
            return "pass";
        case StepOutcome::Failed:
            return "fail";
        case StepOutcome::BenchFault:
            return "bench-fault";
        case StepOutcome::NotRun:
            return "not-run";
    }
    return "fail";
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

std::variant<EdidBlock, std::string> unit_edid(const SFD& model, const Unit& unit) {
    return stamp_edid(model_edid(model),
                      {.serial_text = unit.serial,
                       .serial_number = unit.serial_number,
                       .week = unit.week,
                       .year = unit.year},
                      unit.this_year);
}

RunRecord run_recipe(const Recipe& recipe, const Unit& unit, const pc::Clock& clock, StepKeys& keys,
                     BusWatch& watch, const std::function<void(const StepRecord&)>& done) {
    RunRecord run;
    run.serial = unit.serial.value_or("");
    std::optional<EdidBlock> edid;
    bool answered = false;  // the monitor has answered once in this run
    watch.take();           // nothing before the run is the run's
    keys.set_running(true);
    int sequence = 0;
    for (const Step& s : recipe.steps) {
        StepRecord step;
        step.sequence = ++sequence;
        step.step = s.text;
        step.line = s.at.line;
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
        switch (s.kind) {
            case StepKind::Wait:
                ok = wait_monitor() == 1;
                break;
            case StepKind::PresetStart:
                command(kPresetStart, 0);
                break;
            case StepKind::PresetExit:
                command(kPresetExit, 0);
                break;
            case StepKind::UserClear:
                command(kClearModes, kUserModes);
                break;
            case StepKind::EepromClear:
                command(kClearModes, kWholeEeprom);
                if (ok) pc::delay(2 * kEepromClearShowMs);
                break;
            case StepKind::Geometry:
            case StepKind::Drive:
            case StepKind::Luminance:
            case StepKind::Tilt:
                set(FDATA.ADJ_Data[0][s.control], s.value, kStepPauseMs);
                break;
            case StepKind::Verify: {
                // Set as the screens set it for the model, then read back.
                const unsigned char code = FDATA.ADJ_Data[0][s.control];
                ok = (standard_model ? set_vcp_standard(code, static_cast<unsigned>(s.value))
                                     : set_vcp(code, static_cast<unsigned char>(s.value))) == 1;
                pc::delay(kStepPauseMs);
                if (!ok) break;
                const VcpReply reply = get_vcp(code);
                if (reply.status != ReplyStatus::Good) {
                    ok = false;
                    step.reason = say("set 0x%02X to %d; Get VCP 0x%02X: %s", code, s.value, code,
                                      reply_word(reply.status));
                } else if (reply.current != static_cast<unsigned>(s.value)) {
                    ok = false;
                    step.reason =
                        say("set 0x%02X to %d; read back %u", code, s.value, reply.current);
                }
                break;
            }
            case StepKind::GeometryStore:
                set(kGeometryStore, 0, kStorePauseMs);
                break;
            case StepKind::TiltStore:
            case StepKind::LuminanceStore:
                set(kStore, 0, kStorePauseMs);
                break;
            case StepKind::DriveStore:
                set(kColourStore, s.colour, kColourStorePauseMs);
                break;
            case StepKind::EdidWrite:
            case StepKind::IdWrite: {
                const bool is_edid = s.kind == StepKind::EdidWrite;
                EepromBlock block;
                block.block = is_edid ? "edid" : "id";
                if (is_edid) {
                    auto stamped = unit_edid(FDATA, unit);
                    if (auto* refused = std::get_if<std::string>(&stamped)) {
                        ok = false;
                        step.reason = "the unit's EDID: " + *refused;
                        break;
                    }
                    edid = std::get<EdidBlock>(stamped);
                    for (int n = 0; n < 128; ++n)
                        FDATA.DDC_Data.DATA[n] = static_cast<std::int8_t>((*edid)[n]);
                    block.sent.assign(edid->begin(), edid->end());
                } else {
                    block.sent = id_bytes();
                }
                const EepromResult result = is_edid ? edid_write() : id_write();
                ok = result.sent && result.errors == 0;
                if (result.sent) {
                    step.verify = result.errors;
                    block.differing = result.errors;
                    step.blocks.push_back(std::move(block));
                }
                break;
            }
            case StepKind::EdidRead: {
                if (!edid) {
                    auto stamped = unit_edid(FDATA, unit);
                    if (auto* refused = std::get_if<std::string>(&stamped)) {
                        ok = false;
                        step.reason = "the unit's EDID: " + *refused;
                        break;
                    }
                    edid = std::get<EdidBlock>(stamped);
                }
                const std::vector<std::uint8_t> got = read_edid_eeprom();
                int differing = 0;
                for (std::size_t n = 0; n < 128; ++n)
                    if (n >= got.size() || got[n] != (*edid)[n]) ++differing;
                step.verify = differing;
                ok = differing == 0;
                if (got.empty()) step.reason = "the EDID EEPROM at 0x50 did not answer";
                break;
            }
        }
        step.transfers = watch.take();
        summarise(step);
        if (s.kind == StepKind::EdidWrite || s.kind == StepKind::IdWrite)
            if (!step.blocks.empty()) step.blocks.back().read = last_read(step.transfers);
        step.milliseconds = elapsed_ms(clock, started);

        if (ok) {
            step.outcome = StepOutcome::Passed;
            answered = true;
        } else if (keys.pressed_esc() && !answered) {
            step.outcome = StepOutcome::BenchFault;
            char text[80];
            std::snprintf(text, sizeof text, "no monitor answered within %.1f s",
                          static_cast<double>(limit.count()) / 1e6);
            step.reason = text;
        } else {
            step.outcome = StepOutcome::Failed;
            if (!step.reason.empty()) {
            } else if (keys.pressed_esc()) {
                // It answered in this step, but not to the end of it.
                bool answered_here = false;
                for (const BusTransfer& t : step.transfers)
                    answered_here = answered_here || (t.bytes.empty() && t.acknowledged);
                char text[80];
                std::snprintf(text, sizeof text, "not acknowledged within %.1f s",
                              static_cast<double>(limit.count()) / 1e6);
                step.reason = answered_here ? text : "the monitor stopped answering";
            } else if (step.verify) {
                step.reason = *step.verify == 1
                                  ? std::string("1 byte read back different")
                                  : std::to_string(*step.verify) + " bytes read back different";
            } else {
                step.reason = "the monitor did not acknowledge";
            }
        }
        const StepOutcome outcome = step.outcome;
        if (done) done(step);
        run.steps.push_back(std::move(step));
        if (outcome != StepOutcome::Passed) {
            run.outcome =
                outcome == StepOutcome::BenchFault ? RunOutcome::BenchFault : RunOutcome::Failed;
            run.reason = run.steps.back().step + ": " + run.steps.back().reason;
            break;
        }
    }
    keys.set_running(false);
    run.status = exit_status(run.outcome);
    if (edid) run.serial_number = edid_serial_number(*edid);
    return run;
}

}  // namespace line
