// A line's server that stops answering never holds a bench: a server that
// accepts connections and never answers, one that stops in the middle of a
// transfer (a stalled proxy), each met with time-outs set small here. The
// tests bound nothing by the clock: on a wait with no bound they would not
// end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/sync.h"
#include "log_kit.h"

namespace {

using runrecord::Outcome;
using namespace std::chrono_literals;

// Small bounds, so that each give-up comes soon.
runlog::ServerTimes small_times() {
    runlog::ServerTimes times;
    times.connect = 300ms;
    times.exchange = 300ms;
    times.end = 300ms;
    times.retry = 60s;
    return times;
}

// A TCP listener on 127.0.0.1 whose connections a thread serves, until the
// end.
class Listener {
public:
    Listener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(listener_, 16) ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) ||
            ::pipe(stop_))
            throw std::runtime_error("no listener");
        port_ = ntohs(address.sin_port);
    }
    virtual ~Listener() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : open_) ::close(fd);
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // A connection string to it, for the database `dbname`, that asks for
    // no bound of its own on the connection.
    std::string conninfo(const std::string& dbname) const {
        return "host=127.0.0.1 port=" + std::to_string(port_) +
               " user=iicadj connect_timeout=3600 dbname=" + dbname;
    }
    int connections() const { return connections_; }

protected:
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    // A new connection; its descriptors are closed at the end.
    virtual void accepted(int client) = 0;
    // Called when a descriptor the listener watches (watch()) is readable.
    virtual void readable(int) {}
    void watch(int fd) { watched_.push_back(fd); }
    void unwatch(int fd) {
        watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end());
    }
    void keep(int fd) { open_.push_back(fd); }

private:
    void serve() {
        for (;;) {
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int fd : watched_) fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    ++connections_;
                    keep(client);
                    accepted(client);
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents) readable(fds[i].fd);
        }
    }
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::vector<int> open_, watched_;
    std::thread thread_;
};

// Takes every connection and never says a word.
class SilentServer : public Listener {
public:
    SilentServer() { start(); }

private:
    void accepted(int) override {}
};

// Passes the bytes between a client and the test server's Unix socket, up
// to `stall_after` bytes from each client; then passes nothing more either
// way, and keeps both ends open: a proxy stalled in the middle of a
// transfer.
class StallingProxy : public Listener {
public:
    StallingProxy(std::string socket_path, std::size_t stall_after)
        : socket_path_(std::move(socket_path)), stall_after_(stall_after) {
        start();
    }
    ~StallingProxy() override = default;
    bool stalled() const { return stalled_; }

private:
    void accepted(int client) override {
        int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        keep(server);
        peer_[client] = server;
        peer_[server] = client;
        sent_[client] = 0;
        watch(client);
        watch(server);
    }
    void readable(int fd) override {
        char buffer[4096];
        auto found = sent_.find(fd);
        bool from_client = found != sent_.end();
        if (from_client && found->second >= stall_after_) {
            // Nothing more either way: the client's bytes pile up unread.
            stalled_ = true;
            unwatch(fd);
            unwatch(peer_[fd]);
            return;
        }
        std::size_t most = sizeof buffer;
        if (from_client) most = std::min(most, stall_after_ - found->second);
        ssize_t n = ::read(fd, buffer, most);
        if (n <= 0) {
            unwatch(fd);
            return;
        }
        if (from_client) found->second += static_cast<std::size_t>(n);
        (void)!::send(peer_[fd], buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    std::string socket_path_;
    std::size_t stall_after_;
    std::map<int, int> peer_;
    std::map<int, std::size_t> sent_;  // from each client so far
    std::atomic<bool> stalled_{false};
};

// The test server's Unix socket, from its connection string.
std::string server_socket() {
    std::string conninfo = test::test_server();
    std::size_t host = conninfo.find("host=") + 5;
    return conninfo.substr(host, conninfo.find(' ', host) - host) + "/.s.PGSQL.5432";
}

std::string database_of(const std::string& conninfo) {
    return conninfo.substr(conninfo.find("dbname=") + 7);
}

void bench_with_runs(const std::string& path, int runs) {
    auto bench = runlog::open_bench_log(path, true);
    std::vector<runrecord::Run> all;
    for (int i = 0; i < runs; ++i)
        all.push_back(test::sample_run("ST-" + std::to_string(i), Outcome::Pass,
                                       1798243200000 + i * 1000, "S1", 20));
    bench->import_runs(all);
}

TEST(Stall, AServerThatNeverAnswersIsGivenUpWithinTheTimes) {
    test::WorkDir dir;
    test::test_server();  // its password file
    SilentServer silent;
    const std::string conninfo = silent.conninfo("log");
    const runlog::ServerTimes times = small_times();
    try {
        runlog::open_server_log(conninfo, true, times);
        ADD_FAILURE() << "a silent server was taken for a log";
    } catch (const runlog::Error& error) {
        EXPECT_EQ(error.kind(), runlog::ErrorKind::Unreachable) << error.what();
        EXPECT_NE(std::string(error.what()).find("no answer from the log server 127.0.0.1"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("within 0.3 s"), std::string::npos)
            << error.what();
    }
    bench_with_runs("bench.db", 2);
    runlog::SyncResult result = runlog::sync("bench.db", conninfo, {}, times);
    EXPECT_EQ(result.kind, runlog::ErrorKind::Unreachable) << result.error;
    EXPECT_EQ(result.waiting, 2);
    {
        // A bench's unit, and its end: the sender gives up in time.
        runlog::BenchLog log("bench.db", conninfo, times);
        runrecord::Run run = test::sample_run("ST-END", Outcome::Pass, runrecord::utc_now_ms());
        log.start(run);
        log.finish(run);
    }
    EXPECT_EQ(runlog::open_bench_log("bench.db", false)->unsent_count(""), 3);
    EXPECT_GE(silent.connections(), 3);
}

TEST(Stall, AServerThatStopsMidTransferLeavesTheRunsWaitingAndGetsEachOnceLater) {
    test::WorkDir dir;
    test::ServerDatabase server;
    runlog::open_server_log(server.conninfo(), true);  // the tables
    bench_with_runs("bench.db", 120);
    const runlog::ServerTimes times = small_times();
    {
        StallingProxy proxy(server_socket(), 20000);
        const std::string through = proxy.conninfo(database_of(server.conninfo()));
        runlog::SyncResult result = runlog::sync("bench.db", through, {}, times);
        EXPECT_TRUE(proxy.stalled());
        EXPECT_EQ(result.kind, runlog::ErrorKind::Unreachable) << result.error;
        EXPECT_GT(result.waiting, 0);
        // A bench at its end, its sender in the middle of a stalled send.
        {
            runlog::BenchLog log("bench.db", through, times);
            runrecord::Run run = test::sample_run("ST-END", Outcome::Pass, runrecord::utc_now_ms());
            log.start(run);
            log.finish(run);
        }
    }  // the proxy goes: the server drops what it half had
    runlog::SyncResult result = runlog::sync("bench.db", server.conninfo());
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.waiting, 0);
    auto line = runlog::open_server_log(server.conninfo(), false);
    std::set<std::string> bench_ids, line_ids;
    for (const auto& run : runlog::open_bench_log("bench.db", false)->list({}))
        bench_ids.insert(run.id);
    for (const auto& run : line->list({})) line_ids.insert(run.id);
    EXPECT_EQ(line_ids, bench_ids);
    EXPECT_EQ(line->database().query("SELECT COUNT(*) FROM runs", {})[0][0], "121");
    EXPECT_EQ(line->database().query("SELECT COUNT(*) FROM steps", {})[0][0],
              std::to_string(120 * 20 + 3));
}

// A bench sends its own run as it ends (its end waits for that, within its
// bound), so the server is never a unit behind: the sender idle as a unit
// ends, the process ending at once after it.
TEST(Stall, ABenchSendsItsOwnRunAsItEnds) {
    test::WorkDir dir;
    test::ServerDatabase server;
    runlog::ServerTimes times;
    times.end = 10s;  // room on a loaded machine; it is not waited for when all is sent
    for (int i = 0; i < 10; ++i) {
        {
            runlog::BenchLog log("bench.db", server.conninfo(), times);
            log.sender()->settle();  // what an earlier run left, sent: the sender idle
            runrecord::Run run = test::sample_run("OWN-" + std::to_string(i), Outcome::Pass,
                                                  runrecord::utc_now_ms());
            log.start(run);
            log.finish(run);
        }
        EXPECT_EQ(runlog::open_server_log(server.conninfo(), false)->list({}).size(),
                  static_cast<std::size_t>(i + 1));
    }
}

}  // namespace
