// The steps of light: a field shown, the colorimeter's reading, a colour
// setting's white balance.
#include <cmath>
#include <variant>

#include "colour/white_balance.h"
#include "line/run_steps.h"
#include "link/monitor_wait.h"
#include "platform/pc.h"

namespace line::steps {

namespace {

// A limit of a target, to the millionth: 0.2831 + 0.002 is 0.2851.
double rounded(double value) { return std::round(value * 1e6) / 1e6; }

runrecord::Limits about(double centre, double by) {
    runrecord::Limits l;
    l.low = rounded(centre - by);
    l.high = rounded(centre + by);
    return l;
}

// A white balance's readings and values sent as the step's intermediate
// measurements, in the order they came (the balance tells of each as it
// comes), then its results, each named after the colour setting.
class BalanceMeasurements {
public:
    BalanceMeasurements(runrecord::Step& step, const Step& s)
        : step_(step), s_(s), prefix_("colour " + std::to_string(s.colour) + " ") {}

    // The readings and values new in `b` since the last call.
    void take(const colour::Balance& b) {
        for (; sent_ < b.sent.size(); ++sent_) {
            const colour::SentValue& v = b.sent[sent_];
            add(step_, runrecord::measured(
                           prefix_ + "sent " + std::to_string(sent_ + 1) + " " +
                               (v.index < 0 ? std::string("store") : colour::control_name(v.index)),
                           v.value, "", {}, true));
        }
        for (; read_ < b.readings.size(); ++read_) {
            const colour::BalanceReading& r = b.readings[read_];
            const std::string name =
                prefix_ + "reading " + std::to_string(read_ + 1) + " " +
                (r.field.kind == instrument::Field::Kind::White ? std::string()
                                                                : r.field.words() + " ");
            add(step_, runrecord::measured(name + "x", r.reading.yxy.x, "", {}, true));
            add(step_, runrecord::measured(name + "y", r.reading.yxy.y, "", {}, true));
            add(step_, runrecord::measured(name + "Y", r.reading.yxy.Y, "cd/m2", {}, true));
        }
    }

    // The results: the last reading at white against the target, the
    // controls the balance left, the readings it took.
    void results(const colour::Balance& b) {
        take(b);
        const colour::BalanceReading* last = nullptr;
        for (const colour::BalanceReading& r : b.readings)
            if (r.stage == colour::Stage::Drives) last = &r;
        if (last == nullptr) return;
        const colour::Target& t = s_.target;
        add(step_,
            runrecord::measured(prefix_ + "x", last->reading.yxy.x, "", about(t.x, t.tolerance)));
        add(step_,
            runrecord::measured(prefix_ + "y", last->reading.yxy.y, "", about(t.y, t.tolerance)));
        add(step_, runrecord::measured(
                       prefix_ + "Y", last->reading.yxy.Y, "cd/m2",
                       t.luminance ? about(*t.luminance, *t.luminance * t.luminance_tolerance)
                                   : runrecord::Limits{}));
        for (int g = 0; g < 3; ++g)
            if (b.drives[g] >= 0)
                add(step_,
                    runrecord::measured(prefix_ + colour::control_name(colour::kDriveIndices[g]),
                                        b.drives[g], ""));
        if (b.two_point)
            for (int g = 0; g < 3; ++g)
                if (b.black_levels[g] >= 0)
                    add(step_,
                        runrecord::measured(prefix_ + colour::control_name(colour::kBiasIndices[g]),
                                            b.black_levels[g], ""));
        add(step_,
            runrecord::measured(prefix_ + "readings", static_cast<double>(b.readings.size()), ""));
    }

private:
    runrecord::Step& step_;
    const Step& s_;
    std::string prefix_;
    std::size_t sent_ = 0, read_ = 0;
};

}  // namespace

void StepTry::run_pattern() {
    if (std::string why = light.pattern->show(s.field); !why.empty()) {
        ok = false;
        ends = runrecord::Outcome::BenchFault;
        step.reason = why;
    } else {
        field = s.field.words();
    }
}

void StepTry::run_measure_light() {
    pc::delay(colour::kSettleMs);  // the last value sent settles
    const instrument::Result got = light.meter->read();
    if (const auto* fault = std::get_if<instrument::Fault>(&got)) {
        ok = false;
        ends = runrecord::Outcome::BenchFault;
        step.reason = fault->reason;
        return;
    }
    const instrument::Yxy& read = std::get<instrument::Reading>(got).yxy;
    const double figures[3] = {read.x, read.y, read.Y};
    static constexpr const char* kNames[3] = {" x", " y", " Y"};
    for (int f = 0; f < 3; ++f)
        add(step, runrecord::measured(field + kNames[f], figures[f], f == 2 ? "cd/m2" : "",
                                      s.light_limits[f].value_or(runrecord::Limits{})));
    step.reason = failed_measurements(step);
    ok = step.reason.empty();
}

void StepTry::run_white_balance() {
    ok = wait_monitor() == 1;
    if (!ok) return;
    // The balance is bounded by its readings, not the time-out of
    // a wait for the monitor.
    keys.set_deadline(clock.now() + std::chrono::hours(1));
    BalanceMeasurements record(step, s);
    colour::BalanceRequest request;
    request.colour = s.colour;
    request.target = s.target;
    request.meter = light.meter;
    request.pattern = light.pattern;
    request.progress = [&](const colour::Balance& so_far) {
        record.take(so_far);
        return !keys.stop();
    };
    const colour::Balance b = colour::white_balance(request, clock);
    record.results(b);
    using Outcome = colour::Balance::Outcome;
    switch (b.outcome) {
        case Outcome::Balanced:
            step.reason = failed_measurements(step);
            ok = step.reason.empty();
            break;
        case Outcome::NotReached:
            ok = false;
            step.reason = b.reason;
            break;
        case Outcome::Stopped:
            ok = false;
            ends = runrecord::Outcome::Interrupted;
            break;
        case Outcome::InstrumentFault:
        case Outcome::PatternFault:
        case Outcome::MonitorFault:
            ok = false;
            ends = runrecord::Outcome::BenchFault;
            step.reason = b.reason;
            break;
    }
    // The drives the monitor holds now, with their colour
    // setting, whatever the balance came to.
    colour = "colour " + std::to_string(s.colour);
    for (int g = 0; g < 3; ++g) {
        if (b.drives[g] >= 0) keep_control(run, colour, colour::kDriveIndices[g], b.drives[g]);
        if (b.two_point && b.black_levels[g] >= 0)
            keep_control(run, colour, colour::kBiasIndices[g], b.black_levels[g]);
    }
}

}  // namespace line::steps
