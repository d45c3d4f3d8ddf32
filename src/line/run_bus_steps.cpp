// The steps on the bus that read something back: verify and measure by Get
// VCP Feature, the EEPROM's written and read back.
#include <fmt/format.h>

#include <variant>

#include "ddc/edid.h"
#include "ddc/factory.h"
#include "line/run_steps.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "model/fileio.h"
#include "platform/pc.h"

namespace line::steps {

namespace {

std::vector<std::uint8_t> id_bytes() {
    std::vector<std::uint8_t> data;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data.push_back(FDATA.MANUFAC_Data[i][half]);
    return data;
}

// The bytes an EEPROM step read back different, held against the recipe's
// limits or none differing.
runrecord::Measurement differing(const Step& s, int bytes) {
    runrecord::Limits none;
    none.high = 0;
    return runrecord::measured(std::string(step_keyword(s.kind)) + " differing", bytes, "bytes",
                               s.limits.value_or(none));
}

}  // namespace

std::string StepTry::measured_as(int k) const {
    const std::string& of = is_geometry(k) ? mode : is_drive(k) ? colour : std::string();
    return of.empty() ? control_name(k) : of + " " + control_name(k);
}

void StepTry::run_verify() {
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
    if (!ok) return;
    VcpReply reply = get_vcp(code);
    if (reply.status == ReplyStatus::Good && reply.current != static_cast<unsigned>(s.value))
        reply = get_vcp(code);
    if (reply.answered()) step.answered_try = reply.tries;
    if (reply.status != ReplyStatus::Good) {
        ok = false;
        step.reason = fmt::format("set 0x{:02X} to {}; Get VCP 0x{:02X}: {}", code, s.value, code,
                                  reply_word(reply.status));
        return;
    }
    // Held against the recipe's limits, else the value set.
    runrecord::Limits limits;
    limits.low = limits.high = s.value;
    const runrecord::Measurement& m = add(
        step,
        runrecord::measured(measured_as(s.control), reply.current, "", s.limits.value_or(limits)));
    if (m.outcome == runrecord::Verdict::Fail) {
        ok = false;
        step.reason = fmt::format("set 0x{:02X} to {}; read back {}", code, s.value, reply.current);
        if (s.limits) step.reason += ", " + runrecord::outside_text(m);
    }
}

void StepTry::run_measure() {
    const unsigned char code = FDATA.ADJ_Data[0][s.control];
    const VcpReply reply = get_vcp(code);
    if (reply.answered()) step.answered_try = reply.tries;
    if (reply.status != ReplyStatus::Good) {
        ok = false;
        step.reason = fmt::format("Get VCP 0x{:02X}: {}", code, reply_word(reply.status));
        return;
    }
    add(step, runrecord::measured(measured_as(s.control), reply.current, "",
                                  s.limits.value_or(runrecord::Limits{})));
    step.reason = failed_measurements(step);
    ok = step.reason.empty();
}

void StepTry::run_eeprom_write() {
    const bool is_edid = s.kind == StepKind::EdidWrite;
    runrecord::EepromBlock written;
    written.block = is_edid ? "edid" : "id";
    if (is_edid) {
        if (!stamp_edid()) return;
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
}

bool StepTry::stamp_edid() {
    auto stamped = unit_edid(FDATA, recipe, unit);
    if (auto* refused = std::get_if<std::string>(&stamped)) {
        ok = false;
        step.reason = "the unit's EDID: " + *refused;
        return false;
    }
    edid = std::get<ddc::Edid>(stamped);
    return true;
}

void StepTry::run_edid_read() {
    if (!edid && !stamp_edid()) return;
    ddc::Edid got;
    const bool answered = read_edid(got);
    int differing = 0;
    for (std::size_t n = 0; n < ddc::kEdidBytes; ++n)
        if (!answered || got[n] != (*edid)[n]) ++differing;
    step.verify_count = differing;
    ok = add(step, steps::differing(s, differing)).outcome != runrecord::Verdict::Fail && answered;
    if (!answered) step.reason = "the EDID EEPROM at 0x50 did not answer";
}

}  // namespace line::steps
