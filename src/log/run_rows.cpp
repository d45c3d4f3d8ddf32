/*
 * Turns runs, measurements and hooks into lists of statement parameters. The lists are matched to
 * columns by position alone, so their order is part of the contract with the SQL and with the code
 * that reads rows back. Values that are absent become NULL, through the small optional_ helpers.
 */
#include "log/run_rows.h"

#include <cmath>

namespace runlog {

namespace {

Param optional_real(const std::optional<double>& value) {
    if (!value) return nullptr;
    return *value;
}

}  // namespace

Param optional_int(const std::optional<int>& value) {
    if (!value) return nullptr;
    return std::int64_t{*value};
}

std::vector<Param> measurement_params(const std::string& run_id, int step_seq,
                                      const runrecord::Measurement& m) {
    // NaN and the infinities are stored as NULL, and fill() turns that NULL back into NaN.
    return {run_id,
            std::int64_t{step_seq},
            std::int64_t{m.seq},
            m.name,
            std::isfinite(m.value) ? Param(m.value) : Param(nullptr),
            m.unit,
            optional_real(m.limits.low),
            optional_real(m.limits.high),
            optional_real(m.limits.inner_low),
            optional_real(m.limits.inner_high),
            std::string(runrecord::verdict_name(m.outcome)),
            std::int64_t{m.intermediate}};
}

std::vector<Param> hook_params(const std::string& run_id, int seq, const runrecord::Hook& h) {
    return {run_id,
            std::int64_t{seq},
            h.hook,
            h.command,
            optional_int(h.exit_status),
            std::int64_t{h.ok},
            h.output,
            h.milliseconds,
            h.reason};
}

Param optional_time(const std::optional<std::int64_t>& ms) {
    if (!ms) return nullptr;
    return runrecord::utc_text(*ms);
}

int count_of(const Value& value) { return static_cast<int>(figure(value)); }

// Must be paired with fill(), which reads NULL as the bytes sent.
Param read_back_param(const runrecord::EepromBlock& b) {
    if (b.read_back == b.sent) return nullptr;
    return b.read_back;
}

std::string placeholders(std::size_t n) {
    std::string text;
    // The first mark gets no comma; an `n` of 0 gives an empty text.
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

// Fifteen values in the order of kRunColumns, one for each mark in kRunValues; header_of reads the
// same positions.
std::vector<Param> header_params(const runrecord::Run& run) {
    return {run.id,
            run.serial,
            run.model,
            run.model_sha256,
            run.station,
            run.operator_name,
            run.version,
            run.bus,
            run.front_end,
            runrecord::utc_text(run.started_ms),
            optional_time(run.ended_ms),
            std::string(runrecord::outcome_name(run.outcome)),
            optional_int(run.exit_status),
            run.failed_step,
            run.reason};
}

}  // namespace runlog
