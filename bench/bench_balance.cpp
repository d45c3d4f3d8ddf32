// White balance over 1,000 simulated tubes, each aged by up to 30 % a gun
// (bus::Tube::of with its serial), read by the simulated colorimeter with its
// scatter, to 9300 K (x 0.2831, y 0.2971) at 70 cd/m2 on the sample's colour
// controls, from drives at the middle of their range. Two ways, in the same
// run:
//
//   BM_Solver      colour::white_balance: the guns split from each reading,
//                  a secant step per gun
//   BM_Technician  the technician's way on the colour drive screen: after
//                  each reading one key on the gun furthest off, PgUp or PgDn
//                  (10 steps) while it is more than 10 % off, else Right or
//                  Left (1 step)
//
// Counters, over the tubes (the balance time on the virtual clock: the
// readings' integration, the pauses after each value and the settling):
//   within_%        ended with the light itself (not the last reading)
//                   within |dx|, |dy| <= 0.002 and |dY| <= 3 %
//   readings_p50, readings_p95   the readings a tube took
//   seconds_p50, seconds_p95     the unit's balance time
// The goal for the solver: within_% >= 99, readings_p50 <= 6, _p95 <= 10.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bench/light_bench.h"
#include "bench_machine.h"
#include "colour/white_balance.h"
#include "ddc/factory.h"
#include "instrument/simulated_colorimeter.h"
#include "link/ddcout.h"

namespace {

constexpr int kTubes = 1000;
constexpr double kX = 0.2831, kY = 0.2971, kLuminance = 70;
constexpr int kTechnicianLimit = 400;  // readings before a technician gives up

// The sample model's colour controls (data/CM1795.txt).
SFD colour_record() {
    SFD r{};
    const int codes[][3] = {{10, 0x12, 255}, {11, 0x10, 255}, {13, 0x16, 255}, {14, 0x18, 255},
                            {15, 0x1A, 255}, {16, 0xF2, 127}, {17, 0x6C, 255}, {18, 0x6E, 255},
                            {19, 0x70, 255}, {24, 0x14, 3}};
    for (const auto& c : codes) {
        r.ADJ_Data[0][c[0]] = static_cast<std::uint8_t>(c[1]);
        r.ADJ_Data[2][c[0]] = static_cast<std::uint8_t>(c[2]);
    }
    return r;
}

struct Outcome {
    bool within = false;
    int readings = 0;
    double seconds = 0;
};

struct Tube {
    explicit Tube(int n) : serial("BENCH-" + std::to_string(n)) {
        FDATA = colour_record();
        light = std::make_unique<instrument::SimulatedBench>(
            machine.sim.monitor(), app::model_light_controls(), bus::Tube::of(serial, 0.3), serial,
            bus::Faults{}, machine.clock);
    }
    // The light itself at the end, against the target.
    bool within() const {
        const bus::Tristimulus t = light->light().light();
        const instrument::Yxy l = instrument::yxy_of({t.X, t.Y, t.Z});
        return std::fabs(l.x - kX) <= 0.002 && std::fabs(l.y - kY) <= 0.002 &&
               std::fabs(l.Y / kLuminance - 1) <= 0.03;
    }
    std::string serial;
    bench::Machine machine;
    std::unique_ptr<instrument::SimulatedBench> light;
};

Outcome by_solver(int n) {
    Tube tube(n);
    colour::BalanceRequest request;
    request.colour = 1;
    request.target.x = kX;
    request.target.y = kY;
    request.target.luminance = kLuminance;
    request.meter = &tube.light->colorimeter();
    request.pattern = &tube.light->pattern();
    const colour::Balance b = colour::white_balance(request, tube.machine.clock);
    return {tube.within(), static_cast<int>(b.readings.size()),
            static_cast<double>(b.took.count()) / 1e6};
}

Outcome by_technician(int n) {
    Tube tube(n);
    const std::uint8_t codes[3] = {0x16, 0x18, 0x1A};
    std::array<int, 3> drive{127, 127, 127};
    const auto start = tube.machine.clock.now();
    for (int i = 0; i < 3; ++i) {
        set_vcp(codes[i], static_cast<unsigned char>(drive[i]));
        pc::delay(ddc::kValuePauseMs);
    }
    const std::array<double, 3> aim = colour::guns_of(instrument::xyz_of({kLuminance, kX, kY}));
    Outcome o;
    for (o.readings = 1; o.readings <= kTechnicianLimit; ++o.readings) {
        pc::delay(colour::kSettleMs);
        const auto r = std::get<instrument::Reading>(tube.light->colorimeter().read());
        if (std::fabs(r.yxy.x - kX) <= 0.002 && std::fabs(r.yxy.y - kY) <= 0.002 &&
            std::fabs(r.yxy.Y / kLuminance - 1) <= 0.03)
            break;
        // The colour of the white as a technician reads it (too red, too
        // blue ...): each gun's light.
        const std::array<double, 3> g = colour::guns_of(r.xyz);
        int worst = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(std::log(g[i] / aim[i])) > std::fabs(std::log(g[worst] / aim[worst])))
                worst = i;
        const double off = g[worst] / aim[worst];
        const int step = std::fabs(off - 1) > 0.10 ? 10 : 1;
        drive[worst] = std::clamp(drive[worst] + (off < 1 ? step : -step), 0, 255);
        set_vcp(codes[worst], static_cast<unsigned char>(drive[worst]));
        pc::delay(ddc::kValuePauseMs);
    }
    o.readings = std::min(o.readings, kTechnicianLimit);
    o.seconds = static_cast<double>((tube.machine.clock.now() - start).count()) / 1e6;
    o.within = tube.within();
    return o;
}

template <typename T>
T percentile(std::vector<T> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::ceil(p * v.size())) - 1];
}

void report(benchmark::State& state, const std::vector<Outcome>& outcomes) {
    std::vector<int> readings;
    std::vector<double> seconds;
    int within = 0;
    for (const Outcome& o : outcomes) {
        readings.push_back(o.readings);
        seconds.push_back(o.seconds);
        within += o.within;
    }
    state.counters["within_%"] = 100.0 * within / static_cast<double>(outcomes.size());
    state.counters["readings_p50"] = percentile(readings, 0.50);
    state.counters["readings_p95"] = percentile(readings, 0.95);
    state.counters["seconds_p50"] = percentile(seconds, 0.50);
    state.counters["seconds_p95"] = percentile(seconds, 0.95);
}

void BM_Solver(benchmark::State& state) {
    std::vector<Outcome> outcomes;
    for (auto _ : state) {
        outcomes.clear();
        for (int n = 0; n < kTubes; ++n) outcomes.push_back(by_solver(n));
    }
    report(state, outcomes);
}
BENCHMARK(BM_Solver)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Technician(benchmark::State& state) {
    std::vector<Outcome> outcomes;
    for (auto _ : state) {
        outcomes.clear();
        for (int n = 0; n < kTubes; ++n) outcomes.push_back(by_technician(n));
    }
    report(state, outcomes);
}
BENCHMARK(BM_Technician)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
