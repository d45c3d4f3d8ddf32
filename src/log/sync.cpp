#include "log/sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "log/postgres_db.h"

namespace runlog {

namespace {

// Up to kBatch runs in one transaction on the server, then marked as sent
// on the bench: a send cut short in between leaves them waiting, and the
// server, which has them, takes none of them again.
constexpr int kBatch = 50;

void set_aside(Store& bench, const std::string& server_id, const runrecord::Run& run,
               const std::string& reason, SyncResult& result) {
    bench.set_aside(run.id, server_id, reason);
    result.newly_set_aside.push_back({run.id, run.serial, result.server, "", reason});
}

// The runs the server takes of `runs`: in one transaction, or, when it
// refuses one run's data, each in its own, the refused ones set aside.
std::vector<std::string> send(Store& bench, Store& server, const std::string& server_id,
                              const std::vector<runrecord::Run>& runs, SyncResult& result) {
    std::vector<std::string> taken;
    try {
        result.sent += server.import_runs(runs);
        for (const runrecord::Run& run : runs) taken.push_back(run.id);
        return taken;
    } catch (const Error& error) {
        if (error.kind() != ErrorKind::RunRefused) throw;
    }
    for (const runrecord::Run& run : runs) {
        try {
            result.sent += server.import_run(run) ? 1 : 0;
            taken.push_back(run.id);
        } catch (const Error& error) {
            if (error.kind() != ErrorKind::RunRefused) throw;
            // The server's own words, without its name again or its context.
            std::string why = error.what();
            if (why.rfind(result.server + ": ", 0) == 0) why.erase(0, result.server.size() + 2);
            why = why.substr(0, why.find('\n'));
            set_aside(bench, server_id, run, "the server refused it: " + why, result);
        }
    }
    return taken;
}

}  // namespace

SyncResult sync(Store& bench, Store& server, const SyncOptions& options) {
    SyncResult result;
    result.server = server.database().where();
    std::string id;
    try {
        id = server.log_id();
        if (id.empty())
            throw Error(result.server + " holds a log with no id of its own",
                        ErrorKind::ServerRefused);
        bench.note_server(result.server, id);
        if (options.retry_set_aside) result.retried = bench.retry_set_aside(id);
        for (;;) {
            std::vector<std::string> ids = bench.unsent(id, kBatch, options.include_simulated);
            if (ids.empty()) break;
            // What the server has already is only marked.
            std::vector<std::string> there = server.having(ids);
            bench.mark_sent(there, id);
            result.already += static_cast<int>(there.size());
            std::set<std::string> had(there.begin(), there.end());
            std::vector<runrecord::Run> runs;
            for (const std::string& run_id : ids) {
                if (had.count(run_id)) continue;
                std::optional<runrecord::Run> run = bench.run(run_id);
                if (!run) continue;
                // A record the bench cannot read whole is not sent as if it
                // were.
                if (std::string damage = bench.problem_in(run_id); !damage.empty()) {
                    set_aside(bench, id, *run,
                              "its record in the bench's file is damaged: " + damage, result);
                    continue;
                }
                runs.push_back(std::move(*run));
            }
            bench.mark_sent(send(bench, server, id, runs, result), id);
        }
    } catch (const Error& error) {
        result.kind = error.kind();
        result.error = error.what();
    }
    try {
        if (id.empty()) id = bench.known_server(result.server);
        result.waiting = bench.unsent_count(id, options.include_simulated);
        result.set_aside = id.empty() ? 0 : static_cast<int>(bench.set_aside_runs(id).size());
    } catch (const Error& error) {
        if (result.error.empty()) {
            result.kind = error.kind();
            result.error = error.what();
        }
    }
    return result;
}

SyncResult sync(const std::string& bench_path, const std::string& conninfo,
                const SyncOptions& options, const ServerTimes& times) {
    std::unique_ptr<Store> bench = open_bench_log(bench_path, true);
    int interrupted = bench->close_interrupted();
    std::unique_ptr<Store> server;
    try {
        server = open_server_log(conninfo, true, times);
    } catch (const Error& error) {
        SyncResult result;
        result.interrupted = interrupted;
        result.kind = error.kind();
        result.error = error.what();
        if (error.kind() == ErrorKind::BadServerName || error.kind() == ErrorKind::NoClientLibrary)
            return result;
        result.server = describe_server(conninfo);
        std::string id = bench->known_server(result.server);
        result.waiting = bench->unsent_count(id, options.include_simulated);
        result.set_aside = id.empty() ? 0 : static_cast<int>(bench->set_aside_runs(id).size());
        return result;
    }
    SyncResult result = sync(*bench, *server, options);
    result.interrupted = interrupted;
    return result;
}

// --- the background sender ---------------------------------------------------

// What the sender's thread and its owner share; the thread keeps it alive
// when it outlives the owner (a call libpq does not bound, the host name's
// lookup).
struct Sender::Shared {
    std::string bench_path, conninfo, server_name;
    ServerTimes times;
    int interrupt[2] = {-1, -1};  // a pipe: written when the end's time is up
    std::mutex mutex;
    std::condition_variable changed;
    unsigned long wakes = 0;  // wake() calls so far
    unsigned long done = 0;   // wakes as the last finished attempt began
    bool stopping = false;
    bool finished = false;  // the thread has ended
    SendState state;
    std::function<void()> on_change;

    ~Shared() {
        for (int fd : interrupt)
            if (fd >= 0) ::close(fd);
    }

    SendState attempt(std::unique_ptr<Store>& bench, std::unique_ptr<Store>& server) {
        SendState state;
        try {
            if (!bench) bench = open_bench_log(bench_path, true);
            if (!server) {
                try {
                    server = open_server_log(conninfo, true, times, interrupt[0]);
                } catch (const Error& error) {
                    state.error = error.kind();
                    state.message = error.what();
                    std::string id = bench->known_server(server_name);
                    state.waiting = bench->unsent_count(id);
                    state.set_aside =
                        id.empty() ? 0 : static_cast<int>(bench->set_aside_runs(id).size());
                    return state;
                }
            }
            SyncResult result = sync(*bench, *server);
            // The connection is made again after an error.
            if (!result.error.empty()) server.reset();
            state.error = result.kind;
            state.message = result.error;
            state.waiting = result.waiting;
            state.set_aside = result.set_aside;
        } catch (const Error& error) {
            state.error = error.kind();
            state.message = error.what();
            bench.reset();
            server.reset();
        }
        return state;
    }

    void loop() {
        // Connections of its own, kept between attempts.
        std::unique_ptr<Store> bench, server;
        std::unique_lock lock(mutex);
        unsigned long seen = 0;
        bool waiting = false;  // runs left over from the last attempt
        for (;;) {
            auto woken = [&] { return stopping || wakes != seen; };
            if (waiting)
                changed.wait_for(lock, times.retry, woken);
            else
                changed.wait(lock, woken);
            // At the end only what a wake() asked for is tried.
            if (stopping && wakes == seen) break;
            seen = wakes;
            lock.unlock();
            SendState result = attempt(bench, server);
            lock.lock();
            waiting = result.waiting > 0;
            result.attempts = state.attempts + 1;
            state = result;
            done = seen;
            std::function<void()> call = stopping ? nullptr : on_change;
            changed.notify_all();
            if (call) {
                lock.unlock();
                call();
                lock.lock();
            }
        }
        server.reset();
        bench.reset();
        finished = true;
        changed.notify_all();
    }
};

Sender::Sender(std::string bench_path, std::string conninfo, const ServerTimes& times)
    : shared_(std::make_shared<Shared>()) {
    shared_->bench_path = std::move(bench_path);
    shared_->conninfo = std::move(conninfo);
    shared_->server_name = describe_server(shared_->conninfo);
    shared_->times = times;
    if (::pipe2(shared_->interrupt, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Error("cannot start the log's sender: no pipe");
    thread_ = std::thread([shared = shared_] { shared->loop(); });
}

Sender::~Sender() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->on_change = nullptr;
    shared_->changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + shared_->times.end;
    if (!shared_->changed.wait_until(lock, deadline, [&] { return shared_->finished; })) {
        // Time is up: the exchange under way is given up, its runs wait.
        char one = 1;
        (void)!::write(shared_->interrupt[1], &one, 1);
        // A moment for it to see so; a thread held where nothing can reach
        // it (a name lookup) is left to end with the process.
        shared_->changed.wait_for(lock, std::chrono::milliseconds(200),
                                  [&] { return shared_->finished; });
    }
    bool finished = shared_->finished;
    lock.unlock();
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

void Sender::wake() {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->wakes;
    }
    shared_->changed.notify_all();
}

SendState Sender::settle() {
    std::unique_lock lock(shared_->mutex);
    unsigned long wanted = shared_->wakes;
    shared_->changed.wait(lock, [&] { return shared_->done >= wanted || shared_->finished; });
    return shared_->state;
}

SendState Sender::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void Sender::on_change(std::function<void()> call) {
    std::lock_guard lock(shared_->mutex);
    shared_->on_change = std::move(call);
}

}  // namespace runlog
