// What the bench check's tests share: the whole check run on the simulated
// bench the options choose, on the virtual clock.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/check/check.h"
#include "bus/monitor.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "support/doubles.h"
#include "support/shell_kit.h"

namespace check_kit {

struct CheckedBench {
    bool opened = false;  // the bench's port or bus
    int status = -1;
    std::string out;  // the report
    std::vector<app::Finding> findings;
};

// The check on the simulated adapter and monitor (`options.i2c_sim`: the
// simulated monitor behind the test I2C adapter), in the current folder;
// `before` is shown the monitor before the check, `after` once it is done.
inline CheckedBench check_bench(const app::Options& options,
                                const std::function<void(bus::Monitor&)>& before = {},
                                const std::function<void(bus::Monitor&)>& after = {}) {
    test::VirtualClock clock;
    std::FILE* out = std::tmpfile();
    CheckedBench r;
    {
        app::BenchCheck check(options, clock, out);
        r.opened = check.open();
        bus::Monitor* monitor = nullptr;
        if (check.link())
            monitor = options.i2c_sim ? &check.link()->i2c_adapter()->monitor()
                                      : &check.link()->simulator()->monitor();
        if (monitor && before) before(*monitor);
        check.run();
        r.status = check.status();
        r.findings = check.report().findings();
        if (monitor && after) after(*monitor);
    }
    r.out = test::captured(out);
    return r;
}

}  // namespace check_kit
