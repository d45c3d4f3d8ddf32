/*
 * Records runs in the store at `path`, while a sender given the same path exists only when a
 * server is named. A run passes through start, which settles the id its later records are filed
 * under, then its steps, blocks, controls and hooks, then finish, which wakes the sender.
 */
#include "log/bench_log.h"

#include <cstdlib>
#include <filesystem>

#include "log/postgres_db.h"

namespace runlog {

// A variable set to an empty string counts as unset. With HOME missing too, the result is
// ./.local/state/iicadj/log.db, relative to the working directory.
std::string default_log_path() {
    if (const char* path = std::getenv("IICADJ_LOG"); path && *path) return path;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/iicadj/log.db";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/iicadj/log.db";
}

std::string default_log_server() {
    const char* server = std::getenv("IICADJ_LOG_SERVER");
    return server ? server : "";
}

BenchLog::BenchLog(const std::string& path, const std::string& server, const ServerTimes& times)
    : path_(path) {
    // Comes before the folder and file are made, so a name refused here by an exception leaves
    // nothing on the disk.
    if (!server.empty()) describe_server(server);  // no password in it
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    store_ = open_bench_log(path, true);
    store_->close_interrupted();
    if (!server.empty()) {
        sender_ = std::make_unique<Sender>(path, server, times);
        sender_->wake();  // what an earlier run left waiting
    }
}

// Members are destroyed in reverse order of declaration, so sender_ ends while store_ is still
// open.
BenchLog::~BenchLog() = default;

void BenchLog::start(runrecord::Run& run) {
    if (run.id.empty()) run.id = runrecord::new_run_id();
    if (run.started_ms == 0) run.started_ms = runrecord::utc_now_ms();
    store_->close_interrupted();
    store_->begin_run(run);
}

SendState BenchLog::sending() const { return sender_ ? sender_->state() : SendState{}; }

void BenchLog::on_sending(std::function<void()> call) {
    if (sender_) sender_->on_change(std::move(call));
}

void BenchLog::step(const runrecord::Run& run, const runrecord::Step& step) {
    store_->add_step(run.id, step);
}
void BenchLog::eeprom(const runrecord::Run& run, const runrecord::EepromBlock& block) {
    store_->add_eeprom(run.id, block);
}
void BenchLog::control(const runrecord::Run& run, const runrecord::ControlValue& control) {
    store_->add_control(run.id, control);
}
void BenchLog::hook(const runrecord::Run& run, std::size_t index) {
    // Index 0 is stored as 1; at() throws std::out_of_range for an index past the last hook.
    store_->add_hook(run.id, static_cast<int>(index) + 1, run.hooks.at(index));
}

void BenchLog::finish(runrecord::Run& run) {
    if (!run.ended_ms) run.ended_ms = runrecord::utc_now_ms();
    // A failed step the caller has already named is kept, and then no reason is derived either.
    if (const runrecord::Step* failed = runrecord::failed(run); failed && run.failed_step.empty()) {
        run.failed_step = failed->step;
        if (run.reason.empty()) run.reason = runrecord::failure_reason(run);
    }
    store_->finish_run(run);
    if (sender_) sender_->wake();
}

}  // namespace runlog
