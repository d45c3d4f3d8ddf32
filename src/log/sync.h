// From the bench's log to the line's: each finished run the bench has not
// sent to this server goes to it by its id, a batch in a transaction of its
// own, and is then marked on the bench as sent there (by the server's log
// id, so a bench moved to another server sends it there too). A run the
// server has already (sent before, the answer lost on the way) is not
// written again, so nothing arrives twice; a server that is down or
// unreachable only leaves the runs waiting. A run the server refuses (its
// data: text that is not UTF-8, a value past a limit), or whose record on
// the bench is damaged, is set aside with the reason and the others go on:
// one run never holds the rest. The simulated monitor's runs stay on the
// bench unless asked for.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log/store.h"

namespace runlog {

struct SyncOptions {
    bool include_simulated = false;  // send the simulated monitor's runs too
    bool retry_set_aside = false;    // give the runs this server refused another try
};

struct SyncResult {
    int sent = 0;         // runs the server took
    int already = 0;      // runs the server had: marked as sent, not written again
    int waiting = 0;      // finished runs still not sent
    int set_aside = 0;    // runs set aside for this server (these below among them)
    int retried = 0;      // set-aside runs given another try
    int interrupted = 0;  // runs of the bench found interrupted first (by file only)
    std::vector<SetAside> newly_set_aside;  // by this sync, with the reasons
    ErrorKind kind = ErrorKind::None;       // why it stopped early, else None
    std::string error;                      // the same in words, else empty
    std::string server;                     // the server as messages name it
};

// Sends what `bench` has waiting to `server`, oldest first, until done or
// the first error that is not one run's.
SyncResult sync(Store& bench, Store& server, const SyncOptions& options = {});

// The same by file and connection string (`iicadj log sync`): the bench's
// runs left by a process that is gone are made interrupted first; a server
// that cannot be reached is `error`, with the waiting runs counted.
SyncResult sync(const std::string& bench_path, const std::string& conninfo,
                const SyncOptions& options = {}, const ServerTimes& times = {});

// What the line's server has of a bench's runs, as its sender last found
// it: what `run` and `station` show (a login refused at once, the runs
// waiting while any wait).
struct SendState {
    ErrorKind error = ErrorKind::None;  // the last attempt's trouble; None: it sent all it could
    std::string message;                // that trouble in words (no password), else empty
    int waiting = 0;                    // finished runs the server does not have yet
    int set_aside = 0;                  // runs the server refused (log sync --retry-refused)
    unsigned long attempts = 0;         // attempts ended so far; 0: none yet
};

// Sends in the background: after each wake() (a run has ended) it syncs on a
// thread of its own, with connections of its own, and tries again every
// times.retry while runs are waiting, so a bench never waits for the server.
// Its end gives an attempt under way, and one for a wake() not yet
// answered, up to times.end, then gives them up (their runs wait in the
// bench's file): it never holds the bench longer than that, whatever the
// server does.
class Sender {
public:
    Sender(std::string bench_path, std::string conninfo, const ServerTimes& times = {});
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void wake();
    // Waits until an attempt that began after the last wake() has ended; its
    // state.
    SendState settle();
    // The state as of the last attempt, at once.
    SendState state() const;
    // Called on the sender's thread after each attempt (to wake a screen
    // that shows the state), never after the Sender's end has begun.
    void on_change(std::function<void()> call);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace runlog
