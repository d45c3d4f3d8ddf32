#include "app/production/line_log.h"

#include "log/digest.h"

namespace app {

runlog::Step log_step(const line::StepRecord& step) {
    runlog::Step out;
    out.seq = step.sequence;
    out.step = step.step;
    out.sent = step.sent;
    out.read = step.read;
    out.acknowledged = step.acknowledged;
    out.retries = step.retries;
    out.verify_count = step.verify;
    out.milliseconds = step.milliseconds;
    out.ok = step.outcome == line::StepOutcome::Passed;
    out.reason = step.reason;
    return out;
}

runlog::Outcome log_outcome(line::RunOutcome outcome) {
    switch (outcome) {
        case line::RunOutcome::Passed:
            return runlog::Outcome::Pass;
        case line::RunOutcome::Failed:
            return runlog::Outcome::Fail;
        case line::RunOutcome::BenchFault:
        case line::RunOutcome::BadRecipe:  // refused before the bus: not a unit's fault
            return runlog::Outcome::BenchFault;
    }
    return runlog::Outcome::BenchFault;
}

LineLog::LineLog(const Options& options, const char* front_end)
    : log_(options.log.empty() ? runlog::default_log_path() : options.log,
           options.log_server.empty() ? runlog::default_log_server() : options.log_server),
      front_end_(front_end) {}

void LineLog::start(const line::RunRecord& unit, const std::string& model_file) {
    run_ = runlog::Run{};
    error_.clear();
    run_.serial = unit.serial;
    run_.model = unit.model;
    run_.model_sha256 = runlog::sha256_file(model_file).value_or("");
    run_.station = unit.station;
    run_.operator_name = unit.operator_name;
    run_.version = version_number();
    run_.bus = unit.bus;
    run_.front_end = front_end_;
    log_.start(run_);
}

void LineLog::step(const line::StepRecord& step) {
    run_.steps.push_back(log_step(step));
    try {
        log_.step(run_, run_.steps.back());
        for (const line::EepromBlock& b : step.blocks) {
            runlog::EepromBlock block;
            block.seq = static_cast<int>(run_.eeprom.size()) + 1;
            block.block = b.block;
            block.sent = b.sent;
            block.read_back = b.read;
            block.differing = b.differing;
            run_.eeprom.push_back(block);
            log_.eeprom(run_, block);
        }
    } catch (const runlog::Error& error) {
        if (error_.empty()) error_ = error.what();
    }
}

std::string LineLog::finish(line::RunRecord& unit) {
    // A record not whole is no pass: the unit's run ends a bench fault.
    if (!error_.empty()) {
        unit.outcome = line::RunOutcome::BenchFault;
        unit.status = runlog::kLogFaultStatus;
        unit.reason = "the log " + path() + " could not be written: " + error_;
    }
    run_.outcome = log_outcome(unit.outcome);
    run_.exit_status = unit.status;
    try {
        log_.finish(run_);
    } catch (const runlog::Error& error) {
        unit.outcome = line::RunOutcome::BenchFault;
        unit.status = runlog::kLogFaultStatus;
        unit.reason = "the log " + path() + " could not be written: " + error.what();
    }
    return unit.status == runlog::kLogFaultStatus ? unit.reason : std::string();
}

}  // namespace app
