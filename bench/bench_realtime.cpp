// The bus clock the line driver reaches on a loaded PC, with and without
// real-time scheduling: the shortest and longest SCL low and high times of
// the system's own presence checks, while a busy loop runs on every core.
//
// The port is a PpdevPort whose system calls stand in for a real port: each
// port access is one real system call (an ioctl on /dev/null), its status
// follows the data register as a wired adapter's does, and the clock is the
// real monotonic clock; the bus's pauses busy-wait on it as on a real port.
// Real-time: the port's own scheduling (SCHED_FIFO with locked memory, as
// PpdevPort::open takes it where the account may; this benchmark is then
// run as root or with an RLIMIT_RTPRIO); without: an account that may not.
// The load: one thread per core spinning at the normal priority.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bench_machine.h"
#include "bus/interval_meter.h"
#include "bus/ppdev.h"
#include "link/ddcout.h"
#include "link/lptport.h"
#include "platform/adapter_wiring.h"

namespace {

class StandInPort : public bus::LinuxPortSystem {
public:
    explicit StandInPort(bool may_realtime) : may_realtime_(may_realtime) {}
    int open(const char*) override { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int bytes = 0;
        [[maybe_unused]] int r = ::ioctl(fd, FIONREAD, &bytes);  // the system call's cost
        if (request == PPWDATA) data_ = *static_cast<unsigned char*>(argument);
        if (request == PPRSTATUS)
            *static_cast<unsigned char*>(argument) = static_cast<unsigned char>(
                pc::bits(pc::kAdapter.get_scl, pc::level(pc::kAdapter.set_scl, data_)) |
                pc::bits(pc::kAdapter.get_sda, pc::level(pc::kAdapter.set_sda, data_)) |
                pc::bits(pc::kAdapter.present, true));
        return 0;
    }
    std::string sysfs_device(int) override { return {}; }
    std::string parport_file(const std::string&, const std::string&) override { return {}; }
    int realtime_allowed() override {
        return may_realtime_ ? LinuxPortSystem::realtime_allowed() : 0;
    }
    int lock_memory(bool lock) override {
        if (!may_realtime_) {
            errno = EPERM;
            return -1;
        }
        return LinuxPortSystem::lock_memory(lock);
    }

private:
    bool may_realtime_;
    unsigned char data_ = 0;
};

// A busy loop on every core while it lives.
class Load {
public:
    explicit Load(bool on) {
        if (!on) return;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~Load() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void run(benchmark::State& state, bool realtime, bool loaded) {
    StandInPort system(realtime);
    auto opened = bus::PpdevPort::open("/dev/parport0", system);
    auto port = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(opened));
    if (realtime && port->realtime().priority == 0) {
        state.SkipWithError(("no real-time priority here: " + port->realtime().why_not).c_str());
        return;
    }
    bus::IntervalMeter meter;
    port->attach(&meter);
    bench::PauseClock clock;
    pc::HeadlessMachine machine(clock, port.get());
    port_find();
    Load load(loaded);
    meter.start();
    for (auto _ : state) benchmark::DoNotOptimize(presence_chk());
    meter.stop();
    port->finish();
    auto us = [](std::optional<bus::Nanos> t) {
        return t ? std::chrono::duration<double, std::micro>(*t).count() : 0.0;
    };
    using I = bus::IntervalMeter::Interval;
    state.counters["tLOW_min_us"] = us(meter.shortest(I::Low));
    state.counters["tHIGH_min_us"] = us(meter.shortest(I::High));
    state.counters["tLOW_max_us"] = us(meter.longest(I::Low));
    state.counters["tHIGH_max_us"] = us(meter.longest(I::High));
    state.counters["priority"] = port->realtime().priority;
    state.counters["locked"] = port->realtime().memory_locked;
}

void BM_PresenceIdle(benchmark::State& state) { run(state, false, false); }
void BM_PresenceLoaded(benchmark::State& state) { run(state, false, true); }
void BM_PresenceLoadedRealtime(benchmark::State& state) { run(state, true, true); }
BENCHMARK(BM_PresenceIdle)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresenceLoaded)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresenceLoadedRealtime)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
