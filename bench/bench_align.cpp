// What one step of an adjustment costs: the time from a Right key to the
// first bit of its message on the bus, and the terminal bytes the step
// writes. The screens run whole on the simulated monitor with a clock whose
// pauses pass at once, so the time is the program's own work: none of the
// pauses the screens and the bus driver prescribe is in it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "align/dataout.h"
#include "bench_machine.h"
#include "bus/simulated_bus.h"
#include "model/fileio.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "terminal/renderer.h"

namespace {

using Steady = std::chrono::steady_clock;

// The keys of one visit, handed over one at a time; each hand-over is told.
class VisitKeys : public pc::KeySource {
public:
    // Typed as the program reads: none comes while it is busy.
    std::optional<std::uint16_t> typed_meanwhile() override { return std::nullopt; }
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
        if (next_ == script.size()) throw pc::RunStopped{"the visit's keys ran out"};
        std::uint16_t key = script[next_++];
        if (on_key) on_key(key);
        return key;
    }
    std::vector<std::uint16_t> script;
    std::function<void(std::uint16_t)> on_key;

private:
    std::size_t next_ = 0;
};

// The port, watched for the start condition of a message: SDA pulled low
// while SCL is released (data register bit 1 set, bit 0 clear).
class StartWatch : public pc::PortBackend {
public:
    explicit StartWatch(bus::SimulatedBus& sim) : sim_(sim) {}
    std::uint16_t lpt1_base() override { return sim_.lpt1_base(); }
    std::uint8_t read(unsigned offset) override { return sim_.read(offset); }
    void pause(std::chrono::microseconds us) override { sim_.pause(us); }
    void write(unsigned offset, std::uint8_t value) override {
        if (offset == 0) {
            bool sda_low = value & 0x02;
            if (sda_low && !sda_low_ && !(value & 0x01) && starts_wanted > 0 &&
                --starts_wanted == 0)
                seen = Steady::now();
            sda_low_ = sda_low;
        }
        sim_.write(offset, value);
    }
    // The start to note: 1 the next one, 2 the one after, 0 none.
    int starts_wanted = 0;
    Steady::time_point seen;

private:
    bus::SimulatedBus& sim_;
    bool sda_low_ = false;
};

// Every image rendered for a 16-colour terminal; counts the bytes.
class RenderingDisplay : public pc::Presenter {
public:
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage& image) override { bytes += renderer_.render(image).size(); }
    std::size_t bytes = 0;

private:
    terminal::Renderer renderer_{terminal::Colours::kSixteen};
};

// One visit of a screen on its own machine: model, devices, keys.
struct Visit {
    explicit Visit(std::vector<std::uint16_t> keys) : sim({}, &clock), watch(sim) {
        this->keys.script = std::move(keys);
        port_find();
        sim.monitor().record_limit = 16;
        for (int k = 0; k < 30; ++k) {
            FDATA.ADJ_Data[0][k] = static_cast<std::uint8_t>(0x40 + k);
            FDATA.ADJ_Data[2][k] = 255;
        }
        FDATA.ADJ_Data[2][24] = 3;  // colour numbers 1-3
        video_seg = pc::video_memory(pc::kColourSegment);
    }
    void run(void (*screen)()) {
        try {
            screen();
        } catch (const pc::RunStopped&) {
        }
    }

    bench::PauseClock clock;
    VisitKeys keys;
    RenderingDisplay display;
    pc::SilentSpeaker speaker;
    bus::SimulatedBus sim;
    StartWatch watch;
    pc::Machine machine{pc::Devices{&display, &keys, &clock, &speaker, &watch}};
    pc::MachineScope scope{machine};
};

// The keys: Enter for the screen's number prompt, `steps` times Right (and
// Left after each, if `back`), Esc.
std::vector<std::uint16_t> step_keys(bool prompt, int steps, bool back) {
    std::vector<std::uint16_t> keys;
    if (prompt) keys.push_back(pc::key::kEnter);
    for (int i = 0; i < steps; ++i) {
        keys.push_back(pc::key::kRight);
        if (back) keys.push_back(pc::key::kLeft);
    }
    keys.push_back(pc::key::kEsc);
    return keys;
}

// A figure for each Right key: taken when the key is handed over, read when
// the next key is (the step is over once the screen waits again).
struct PerRight {
    template <typename Mark, typename Read>
    void on_key(std::uint16_t key, Mark mark, Read read) {
        if (open) values.push_back(read());
        open = key == pc::key::kRight;
        if (open) mark();
    }
    bool open = false;
    std::vector<double> values;
};

void report(benchmark::State& state, const std::vector<double>& all, double scale,
            const char* unit) {
    double sum = 0, worst = 0;
    for (double v : all) {
        sum += v;
        worst = std::max(worst, v);
    }
    double mean = all.empty() ? 0 : sum / static_cast<double>(all.size());
    state.counters[std::string("mean_") + unit] = mean * scale;
    state.counters[std::string("worst_") + unit] = worst * scale;
    state.counters["steps"] = static_cast<double>(all.size());
}

// From the Right key to the start condition of the message with the new
// value. The geometry screen sends on every pass, so the 0 that begins the
// key makes a pass and a message of its own first (`starts` 2); the colour
// screens send for the key alone (`starts` 1).
void right_to_bus(benchmark::State& state, void (*screen)(), bool prompt, int starts) {
    constexpr int kSteps = 100;
    std::vector<double> all;
    for (auto _ : state) {
        Visit visit(step_keys(prompt, kSteps, true));
        PerRight per;
        Steady::time_point key_at;
        visit.keys.on_key = [&](std::uint16_t key) {
            per.on_key(
                key,
                [&] {
                    key_at = Steady::now();
                    visit.watch.starts_wanted = starts;
                },
                [&] {
                    if (visit.watch.starts_wanted != 0) {
                        state.SkipWithError("a Right key sent no message");
                        return 0.0;
                    }
                    return std::chrono::duration<double>(visit.watch.seen - key_at).count();
                });
        };
        visit.run(screen);
        double sum = 0;
        for (double v : per.values) sum += v;
        state.SetIterationTime(per.values.empty() ? 0
                                                  : sum / static_cast<double>(per.values.size()));
        all.insert(all.end(), per.values.begin(), per.values.end());
    }
    report(state, all, 1e6, "us");
}
BENCHMARK_CAPTURE(right_to_bus, geometry, fos_adj, true, 2)->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(right_to_bus, tilt, tilt_adj, false, 2)->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(right_to_bus, drive, drive_adj, true, 1)->UseManualTime()->Iterations(20);
BENCHMARK_CAPTURE(right_to_bus, luminance, luminance_adj, false, 1)
    ->UseManualTime()
    ->Iterations(20);

// The terminal bytes of one Right step, over a sweep of the bar from 0 to
// its maximum of 255 (every kind of cell change, the value's width
// growing), everything the step shows until the screen waits again.
void right_step_bytes(benchmark::State& state, void (*screen)(), bool prompt) {
    std::vector<double> all;
    for (auto _ : state) {
        Visit visit(step_keys(prompt, 255, false));
        PerRight per;
        std::size_t bytes_at = 0;
        visit.keys.on_key = [&](std::uint16_t key) {
            per.on_key(
                key, [&] { bytes_at = visit.display.bytes; },
                [&] { return static_cast<double>(visit.display.bytes - bytes_at); });
        };
        visit.run(screen);
        all = per.values;
    }
    report(state, all, 1, "bytes");
}
BENCHMARK_CAPTURE(right_step_bytes, geometry, fos_adj, true)->Iterations(3);
BENCHMARK_CAPTURE(right_step_bytes, tilt, tilt_adj, false)->Iterations(3);
BENCHMARK_CAPTURE(right_step_bytes, drive, drive_adj, true)->Iterations(3);

// A key held down: Right at the keyboard's repeat rate, 30 a second, for
// 5 s, then Esc long after. The keys come on the clock whatever the program
// does, into the keyboard buffer while it is busy.
class HeldRight : public pc::KeySource {
public:
    static constexpr int kRate = 30;
    static constexpr int kKeys = 5 * kRate;
    static constexpr std::chrono::milliseconds kEscAt{20000};

    explicit HeldRight(bench::PauseClock& clock) : clock_(clock) {}
    std::optional<std::uint16_t> typed_meanwhile() override {
        if (next_ > kKeys || clock_.now() < at(next_)) return std::nullopt;
        return key(next_++);
    }
    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override {
        if (next_ > kKeys) throw pc::RunStopped{"the keys ran out"};
        auto wait = at(next_) - clock_.now();
        if (wait > std::chrono::microseconds(0)) {
            if (timeout && *timeout < wait) {
                clock_.sleep(*timeout);
                return std::nullopt;
            }
            clock_.sleep(std::chrono::ceil<std::chrono::milliseconds>(wait));
        }
        return key(next_++);
    }
    // The moment the key is let go: just after the last repeat.
    static std::chrono::microseconds released() { return at(kKeys - 1); }

private:
    static std::chrono::microseconds at(int n) {
        if (n == kKeys) return kEscAt;
        return std::chrono::microseconds(std::int64_t{n} * 1000000 / kRate);
    }
    static std::uint16_t key(int n) { return n == kKeys ? pc::key::kEsc : pc::key::kRight; }

    bench::PauseClock& clock_;
    int next_ = 0;
};

// Notes when the tilt value last changed, at every image shown (the screen
// shows one before each of its pauses).
class ValueWatch : public pc::Presenter {
public:
    explicit ValueWatch(const pc::Clock& clock) : clock_(clock) {}
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage&) override {
        if (adjdat[21] != value_) {
            value_ = adjdat[21];
            changed_at = clock_.now();
        }
    }
    std::chrono::microseconds changed_at{0};

private:
    const pc::Clock& clock_;
    int value_ = -1;
};

struct CountingSpeaker : pc::Speaker {
    void sound(unsigned) override { ++tones; }
    void nosound() override {}
    int tones = 0;
};

// How long the tilt bar goes on moving after a held Right is released: the
// keys waiting in the keyboard buffer are what is left to do. The time is
// the screens' own pauses (5 ms a message, 30 ms after it; an arrow takes
// two passes), on a clock where they pass at once.
void held_key_overrun(benchmark::State& state) {
    double overrun_ms = 0, steps = 0, tones = 0;
    for (auto _ : state) {
        bench::PauseClock clock;
        HeldRight keys(clock);
        ValueWatch watch(clock);
        CountingSpeaker speaker;
        bus::SimulatedBus sim({}, &clock);
        pc::Machine machine(pc::Devices{&watch, &keys, &clock, &speaker, &sim});
        pc::MachineScope scope(machine);
        wport = static_cast<short>(pc::peek(0x40, 8));
        rport = static_cast<short>(wport + 1);
        video_seg = pc::video_memory(pc::kColourSegment);
        FDATA.ADJ_Data[0][21] = 0x55;
        FDATA.ADJ_Data[2][21] = 255;
        try {
            tilt_adj();
        } catch (const pc::RunStopped&) {
        }
        overrun_ms =
            std::chrono::duration<double, std::milli>(watch.changed_at - HeldRight::released())
                .count();
        steps = adjdat[21] - 255 / 2;
        tones = speaker.tones;
    }
    state.counters["overrun_ms"] = overrun_ms;
    state.counters["keys_held"] = HeldRight::kKeys;
    state.counters["steps"] = steps;
    state.counters["tones"] = tones;
}
BENCHMARK(held_key_overrun)->Iterations(1);

}  // namespace
