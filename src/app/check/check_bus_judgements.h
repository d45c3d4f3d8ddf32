// The bench check's judgements of the bench's own parts: the port or the
// I2C bus it opens (step 1, with what sysfs tells of an I2C bus), its two
// lines (step 3) and its clock (step 4); plain functions from what a step
// measured to its findings. Nothing here touches a bus. The monitor's are
// in check_judgements.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/check/check_report.h"
#include "bus/i2c_buses.h"
#include "bus/interval_meter.h"
#include "bus/ppdev.h"
#include "link/timing.h"

namespace app {

// What to suggest for a bus that is too fast here: twice the usual pause.
inline constexpr unsigned kSlowerPause = 2 * link_timing::kHalfPeriodMicros;

// --- Step 1: the port --------------------------------------------------------

// A port or bus that could not be had: the backend's message, split into
// what was found and the fix for it; `topic` "port" or "bus".
Finding port_finding(const std::string& error, const char* topic = "port");

// The port `device` claimed shared, since another driver is registered on it
// (the printer driver lp, most likely); `loader` is the file that has lp
// loaded at every boot, or empty when none is known.
Finding shared_claim_finding(const std::string& device, const std::string& loader);

// --- Step 3: the lines -------------------------------------------------------

struct LineLevels {
    bool scl = true;  // high
    bool sda = true;
    bool operator==(const LineLevels&) const = default;
};

// The levels read at each stage of the line probe. The master goes from
// both released through SCL pulled, both pulled, SDA pulled, both pulled,
// SCL pulled back to both released: SDA never moves while SCL is high, so
// no start or stop condition reaches a device on the bus.
struct LineProbe {
    LineLevels released;
    LineLevels scl_pulled;  // SCL alone
    LineLevels both_pulled;
    LineLevels sda_pulled;  // SDA alone
    LineLevels released_again;
};

std::vector<Finding> judge_lines(const LineProbe& probe);

// --- Step 4: the bus clock ---------------------------------------------------

struct BusTiming {
    // The shortest and the longest of each interval, measured over presence
    // checks.
    std::array<std::optional<bus::Nanos>, bus::IntervalMeter::kIntervals> shortest{};
    std::array<std::optional<bus::Nanos>, bus::IntervalMeter::kIntervals> longest{};
    bus::Nanos access{0};  // one port access, as the line driver makes it
    // The line driver gave up waiting for SCL while measuring: the
    // intervals mean nothing.
    bool lost_clock = false;
    bus::Nanos longest_hold{0};  // the longest the clock was held meanwhile
};

// The longest the line driver waits for a held clock: kLineWaitReads status
// reads and one write fewer, at `access` each, or kClockStretchMicros if
// that is longer.
bus::Nanos clock_wait_bound(bus::Nanos access);

std::vector<Finding> judge_timing(const BusTiming& timing);

// Step 4 on a real port: how the bit-banging is scheduled (real-time with
// its memory locked, or why not).
Finding judge_realtime(const bus::Realtime& realtime);

// The clock held beyond the line driver's wait (`bound`) wherever it shows:
// step 4's timing, step 5's search for the monitor, step 6's message.
Finding held_too_long(int step, const char* topic, bus::Nanos held, bus::Nanos bound);

// Step 1 on an I2C bus: what sysfs tells of it (its adapter, connector,
// drivers bound at the monitor's and the EDID's addresses, the proprietary
// NVIDIA driver, a bus the bus list skips).
std::vector<Finding> judge_bus(const bus::BusInfo& bus);

}  // namespace app
