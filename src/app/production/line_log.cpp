#include "app/production/line_log.h"

#include "log/digest.h"

namespace app {

LineLog::LineLog(const Options& options, const char* front_end)
    : log_(options.log.empty() ? runlog::default_log_path() : options.log,
           options.log_server.empty() ? runlog::default_log_server() : options.log_server),
      front_end_(front_end) {}

void LineLog::start(runrecord::Run& unit, const std::string& model_file) {
    blocks_ = unit.eeprom.size();
    hooks_ = unit.hooks.size();
    error_.clear();
    unit.model_sha256 = runlog::sha256_file(model_file).value_or("");
    unit.version = version_number();
    unit.front_end = front_end_;
    log_.start(unit);
}

void LineLog::step(const runrecord::Run& unit) {
    if (unit.steps.empty()) return;
    try {
        log_.step(unit, unit.steps.back());
        for (; blocks_ < unit.eeprom.size(); ++blocks_) log_.eeprom(unit, unit.eeprom[blocks_]);
    } catch (const runlog::Error& error) {
        if (error_.empty()) error_ = error.what();
    }
    write_hooks(unit);
}

void LineLog::write_hooks(const runrecord::Run& unit) {
    try {
        for (; hooks_ < unit.hooks.size(); ++hooks_) log_.hook(unit, hooks_);
    } catch (const runlog::Error& error) {
        if (error_.empty()) error_ = error.what();
    }
}

line::ServerNews LineLog::server_news(bool settle) {
    runlog::Sender* sender = log_.sender();
    if (sender == nullptr) return {};
    // Once the server has refused the login, its next refusal comes at once:
    // waiting for it costs nothing, and keeps the count of runs waiting true.
    const runlog::SendState state =
        settle || !news_.refused.empty() ? sender->settle() : sender->state();
    news_.refused = state.error == runlog::ErrorKind::LoginRefused ? state.message : "";
    news_.waiting = state.waiting;
    return news_;
}

std::string LineLog::finish(runrecord::Run& unit, const std::function<void()>& told) {
    // A record not whole is no pass: the unit's run ends a bench fault.
    auto fault = [&](const std::string& why) {
        unit.outcome = runrecord::Outcome::BenchFault;
        unit.exit_status = runlog::kLogFaultStatus;
        unit.reason = "the log " + path() + " could not be written: " + why;
    };
    // The controls' last values, known once the unit is done.
    try {
        for (const runrecord::ControlValue& control : unit.controls) log_.control(unit, control);
    } catch (const runlog::Error& error) {
        if (error_.empty()) error_ = error.what();
    }
    write_hooks(unit);  // a refusal before the unit's first step
    if (!error_.empty()) fault(error_);
    if (told) {
        told();
        write_hooks(unit);
        if (!error_.empty() && unit.exit_status != runlog::kLogFaultStatus) fault(error_);
    }
    try {
        log_.finish(unit);
    } catch (const runlog::Error& error) {
        fault(error.what());
    }
    return unit.exit_status == runlog::kLogFaultStatus ? unit.reason : std::string();
}

}  // namespace app
