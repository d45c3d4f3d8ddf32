// From the bench's log to the line's: each finished run the bench has not
// sent goes to the server by its id, in a transaction of its own, and is then
// marked as sent on the bench. A run the server has already (sent before,
// the answer lost on the way) is not written again, so nothing arrives
// twice; a server that is down or unreachable only leaves the runs waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "log/store.h"

namespace runlog {

struct SyncResult {
    int sent = 0;       // runs the server took
    int already = 0;    // runs the server had: marked as sent, not written again
    int waiting = 0;    // finished runs still not sent
    std::string error;  // why it stopped early (the server went away), else empty
};

// Sends what `bench` has waiting to `server`, oldest first, until done or
// the first error.
SyncResult sync(Store& bench, Store& server);

// The same by file and connection string; a server that cannot be reached
// is `error`, with the waiting runs counted.
SyncResult sync(const std::string& bench_path, const std::string& conninfo,
                int connect_seconds = 5);

// Sends in the background: after each wake() (a run has ended) it syncs on a
// thread of its own, with connections of its own, and tries again every
// `retry` while runs are waiting, so a bench never waits for the server. Its
// end lets an attempt under way finish (bounded by the connect time-out)
// and sends nothing more.
class Sender {
public:
    Sender(std::string bench_path, std::string conninfo,
           std::chrono::milliseconds retry = std::chrono::seconds(30), int connect_seconds = 3);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void wake();
    // Waits until an attempt that began after the last wake() has ended; its
    // result.
    SyncResult settle();

private:
    void loop();
    std::string bench_path_;
    std::string conninfo_;
    std::chrono::milliseconds retry_;
    int connect_seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long wakes_ = 0;  // wake() calls so far
    unsigned long done_ = 0;   // wakes_ as the last finished attempt began
    bool stopping_ = false;
    SyncResult last_;
    std::thread thread_;
};

}  // namespace runlog
