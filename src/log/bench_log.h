// The log as a front-end that runs units uses it (`iicadj run`, `iicadj
// station`, the program's --log): the bench's SQLite file, written as the
// run goes, and the line's server fed in the background when one is named.
// A unit with no record is a lost unit: a log that cannot be opened or
// written refuses the run before anything goes to the bus, with
// kLogFaultStatus.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "log/store.h"
#include "log/sync.h"
#include "runrecord/run_record.h"

namespace runlog {

// The exit status of a run refused because its log cannot be written.
inline constexpr int kLogFaultStatus = 4;

// Where the bench's log is when no --log names it: $IICADJ_LOG, else
// $XDG_STATE_HOME/iicadj/log.db, else ~/.local/state/iicadj/log.db.
std::string default_log_path();
// The line's server when no --log-server names it: $IICADJ_LOG_SERVER, or
// empty (none).
std::string default_log_server();

class BenchLog {
public:
    // Opens (creates, migrates) the file, makes the runs left unfinished by
    // a process that is gone interrupted, and, with a server, starts sending.
    // Throws Error, saying why, when the log cannot be used; a server that
    // is down is no error (its runs wait). A connection string with a
    // password is refused (postgres_db.h), and so is a server named where
    // libpq cannot be loaded (libpq.h): the bench is set up wrong.
    BenchLog(const std::string& path, const std::string& server, const ServerTimes& times = {});
    // Gives the sender up to times.end to send what has ended (sync.h).
    ~BenchLog();

    // The run as it starts: gives it an id and a start time when it has
    // none, after the runs of processes now gone are made interrupted.
    // Throws Error when the log cannot be written: the run must not go on.
    void start(runrecord::Run& run);
    void step(const runrecord::Run& run, const runrecord::Step& step);
    void eeprom(const runrecord::Run& run, const runrecord::EepromBlock& block);
    void control(const runrecord::Run& run, const runrecord::ControlValue& control);
    // The run's hook at `index` in run.hooks (its seq index + 1).
    void hook(const runrecord::Run& run, std::size_t index);
    // The end: an end time if it has none, the failed step and reason, then
    // on the disk; the sender is woken. Throws Error when it cannot be
    // written: the run must then not be reported as passed.
    void finish(runrecord::Run& run);

    // For a front-end to show (the station's screen, `run`'s standard
    // error): the line's server as the sender last found it, at once (a
    // login refused is its own kind, the runs waiting counted); without a
    // server, nothing. on_sending's call comes on the sender's thread after
    // each attempt, never after the end of the BenchLog has begun.
    SendState sending() const;
    void on_sending(std::function<void()> call);

    Store& store() { return *store_; }
    Sender* sender() { return sender_.get(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Sender> sender_;
};

}  // namespace runlog
