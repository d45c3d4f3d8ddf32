/*
 * Simulates a colorimeter and a pattern source around one shared light_. Showing a field sets the
 * light's level; a reading takes the light as it then stands, spends the integration time on the
 * clock and adds seeded scatter. A field must therefore be shown before the reading meant for it.
 */
#include "instrument/simulated_colorimeter.h"

#include <algorithm>
#include <cstdint>

namespace instrument {

namespace {

// The unsigned cast gives a serial the same seed whether char is signed or not.
std::uint64_t seed_of(std::string_view serial) {
    std::uint64_t h = 0x84222325CBF29CE4ull;
    for (char c : serial) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

class Meter : public Colorimeter {
public:
    Meter(const bus::CrtLight& light, double scatter, std::uint64_t seed, pc::Clock& clock)
        : light_(light), scatter_(scatter), random_(seed), clock_(clock) {}
    std::string name() const override { return "the simulated colorimeter"; }
    Result read() override {
        const bus::Tristimulus t = light_.light();
        const Yxy truth = yxy_of({t.X, t.Y, t.Z});
        // At 10 cd/m2 this is 0.3 + 1 = 1.3 s; at 1 cd/m2, 10.3 s is cut to 6. The floor of 1e-3
        // keeps black from dividing by zero.
        const double seconds = std::min(0.3 + 10.0 / std::max(truth.Y, 1e-3), 6.0);
        const std::chrono::milliseconds integration(static_cast<long>(seconds * 1000));
        clock_.sleep(integration);
        // random_ runs on between readings, so they differ while the sequence repeats for a
        // serial. The draws go x, y, Y; another order would change every simulated run.
        std::normal_distribution<double> normal(0.0, 1.0);
        Yxy seen = truth;
        seen.x += scatter_ * SimulatedBench::kXyRepeatability * normal(random_);
        seen.y += scatter_ * SimulatedBench::kXyRepeatability * normal(random_);
        seen.Y *= 1.0 + scatter_ * SimulatedBench::kLuminanceRepeatability * normal(random_);
        Reading r;
        r.yxy = seen;
        // Worked out from the scattered values, so both forms in the reading describe the same
        // light.
        r.xyz = xyz_of(seen);
        r.integration = integration;
        return r;
    }

private:
    const bus::CrtLight& light_;
    double scatter_;
    std::mt19937_64 random_;
    pc::Clock& clock_;
};

class FieldOnTube : public Pattern {
public:
    explicit FieldOnTube(bus::CrtLight& light) : light_(light) {}
    std::string show(const Field& field) override {
        light_.show(field.level());
        return {};
    }

private:
    bus::CrtLight& light_;
};

}  // namespace

SimulatedBench::SimulatedBench(const bus::Monitor& monitor, const bus::LightControls& controls,
                               std::string_view serial, const bus::Faults& faults, pc::Clock& clock)
    : SimulatedBench(monitor, controls, bus::Tube::of(serial), serial, faults, clock) {}

SimulatedBench::SimulatedBench(const bus::Monitor& monitor, const bus::LightControls& controls,
                               const bus::Tube& tube, std::string_view serial,
                               const bus::Faults& faults, pc::Clock& clock)
    : light_(monitor, controls, tube) {
    light_.weaken(faults.weak_gun);
    // Meter and FieldOnTube hold references to light_, which is declared before them and so is
    // destroyed after them.
    meter_ =
        std::make_unique<Meter>(light_, faults.noisy_meter ? 10.0 : 1.0, seed_of(serial), clock);
    pattern_ = std::make_unique<FieldOnTube>(light_);
}

}  // namespace instrument
