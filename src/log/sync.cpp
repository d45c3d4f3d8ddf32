#include "log/sync.h"

namespace runlog {

SyncResult sync(Store& bench, Store& server) {
    SyncResult result;
    try {
        // Up to kBatch runs in one transaction on the server, then marked
        // as sent on the bench: a send cut short in between leaves them
        // waiting, and the server, which has them, takes none of them again.
        constexpr int kBatch = 50;
        for (;;) {
            std::vector<std::string> ids = bench.unsent(kBatch);
            if (ids.empty()) break;
            std::vector<runrecord::Run> runs;
            for (const std::string& id : ids)
                if (std::optional<runrecord::Run> run = bench.run(id))
                    runs.push_back(std::move(*run));
            int written = server.import_runs(runs);
            result.sent += written;
            result.already += static_cast<int>(ids.size()) - written;
            Transaction marking(bench.database());
            for (const std::string& id : ids) bench.mark_sent(id);
            marking.commit();
        }
    } catch (const Error& error) {
        result.error = error.what();
    }
    try {
        result.waiting = bench.unsent_count();
    } catch (const Error& error) {
        if (result.error.empty()) result.error = error.what();
    }
    return result;
}

SyncResult sync(const std::string& bench_path, const std::string& conninfo, int connect_seconds) {
    std::unique_ptr<Store> bench = open_bench_log(bench_path, true);
    std::unique_ptr<Store> server;
    try {
        server = open_server_log(conninfo, true, connect_seconds);
    } catch (const Error& error) {
        SyncResult result;
        result.error = error.what();
        result.waiting = bench->unsent_count();
        return result;
    }
    return sync(*bench, *server);
}

Sender::Sender(std::string bench_path, std::string conninfo, std::chrono::milliseconds retry,
               int connect_seconds)
    : bench_path_(std::move(bench_path)),
      conninfo_(std::move(conninfo)),
      retry_(retry),
      connect_seconds_(connect_seconds),
      thread_([this] { loop(); }) {}

Sender::~Sender() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Sender::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}

SyncResult Sender::settle() {
    std::unique_lock lock(mutex_);
    unsigned long wanted = wakes_;
    changed_.wait(lock, [&] { return done_ >= wanted || stopping_; });
    return last_;
}

void Sender::loop() {
    // Connections of its own, kept between attempts; the server's is made
    // again after an error.
    std::unique_ptr<Store> bench, server;
    auto attempt = [&]() -> SyncResult {
        SyncResult result;
        try {
            if (!bench) bench = open_bench_log(bench_path_, true);
            if (!server) {
                try {
                    server = open_server_log(conninfo_, true, connect_seconds_);
                } catch (const Error& error) {
                    result.error = error.what();
                    result.waiting = bench->unsent_count();
                    return result;
                }
            }
            result = sync(*bench, *server);
            if (!result.error.empty()) server.reset();
        } catch (const Error& error) {
            result.error = error.what();
            bench.reset();
            server.reset();
        }
        return result;
    };
    std::unique_lock lock(mutex_);
    unsigned long seen = 0;
    bool waiting = false;  // runs left over from the last attempt
    for (;;) {
        if (waiting)
            changed_.wait_for(lock, retry_, [&] { return stopping_ || wakes_ != seen; });
        else
            changed_.wait(lock, [&] { return stopping_ || wakes_ != seen; });
        if (stopping_) return;
        seen = wakes_;
        lock.unlock();
        SyncResult result = attempt();
        lock.lock();
        waiting = result.waiting > 0;
        last_ = result;
        done_ = seen;
        changed_.notify_all();
    }
}

}  // namespace runlog
