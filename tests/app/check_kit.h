// The bench check's tests' own kit: the sample model's EDID and manufacturer
// ID in a work folder, the check run whole on the simulated bench, and the
// findings looked through.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/check/check.h"
#include "bus/faults.h"
#include "bus/monitor.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "ddc/edid.h"
#include "support/doubles.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace check_kit {

using app::Finding;
using app::Mark;

using test::captured;

bool has(const std::string& text, const std::string& part);

// The findings of one step with `mark`.
std::vector<Finding> of(const std::vector<Finding>& all, int step, Mark mark);

bool says(const std::vector<Finding>& findings, const std::string& part);

// A model EDID: its header, vendor ABC, product 1234, serial 01020304,
// week 12 of 2001, the checksum right.
ddc::Edid sample_edid();

// The model's manufacturer ID as it goes on the bus: vendor, then model.
inline const std::string kSampleId = "ABCDEFGH12345678";

// A work folder naming MODEL.DAT, its model file holding `edid` and the
// sample manufacturer ID (the record keeps its two strings interleaved).
void work_folder(const test::WorkDir& dir, const ddc::Edid& edid);

// The monitor's EEPROM holding the sample EDID and manufacturer ID.
void load_edid(bus::Monitor& m);

struct SimRun {
    int status = -1;
    std::string out;
    std::vector<Finding> findings;
    // The monitor acted on no message but read requests, its EEPROM and
    // controls unchanged.
    bool wrote_nothing = false;
};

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

// The check on the simulated adapter and monitor, or (`i2c`) on the
// simulated monitor behind the test I2C adapter; in a work folder of the
// sample model unless the test is in a folder of its own.
SimRun check_sim(const bus::Faults& faults, const std::function<void(bus::Monitor&)>& prepare = {},
                 bool i2c = false, bool sample_folder = true);

}  // namespace check_kit
