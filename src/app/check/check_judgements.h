// The bench check's judgements of the monitor: plain functions from what a
// step measured (how presence checks ended, the address probed both ways)
// to its findings. Nothing here touches a bus. Those of the bench's own
// parts (the port or bus, the lines, the clock) are check_bus_judgements.h's;
// those of what the monitor holds (its EDID, the model, the manufacturer ID)
// are check_edid.h's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/check/check_bus_judgements.h"
#include "app/check/check_report.h"
#include "bus/interval_meter.h"
#include "platform/transfer_status.h"

namespace app {

// How long step 5 waits for the monitor's first answer: a monitor switched
// on a moment ago takes a few seconds before its microcontroller listens.
inline constexpr std::chrono::milliseconds kAnswerWait{5000};
// Step 6: presence checks in a row, every one to be acknowledged.
inline constexpr int kPresenceRun = 10;

// --- Steps 5 and 6: the monitor --------------------------------------------

// How the report names a bus's addresses, and the rest that differs between
// the lines (the line driver's 8-bit addresses) and an I2C bus (7-bit).
struct BusWords {
    const char* monitor;     // the monitor's address: "6E", "37"
    const char* answers;     // the finding of a monitor that answers at once
    const char* edid;        // the EDID EEPROM's address: "A0", "50"
    const char* edid_where;  // where its bytes are read: "A0/A1", "50"
    const char* reads;       // where the monitor is read: "6F", "37"
    // Step 3 has shown the lines free (else bytes that all read 00 most
    // likely come from SDA held low).
    bool lines_tested;
    const char* nobody;   // what no answer at all means
    const char* connect;  // and what to do about it
};
extern const BusWords kLineWords;     // the parallel port and the simulator
extern const BusWords kMessageWords;  // a Linux I2C bus

// What a watch on the line driver's port saw of a held clock; only where the
// lines are in sight.
struct ClockHolds {
    int holds = 0;          // how often the monitor held SCL low
    int gave_up = 0;        // how often the line driver moved on meanwhile
    bus::Nanos longest{0};  // the longest hold
    bus::Nanos bound{0};    // the longest the line driver waits (clock_wait_bound)
};

// Step 5's presence checks until the monitor answered or kAnswerWait ran out.
struct MonitorSearch {
    int tries = 0;
    bus::Nanos waited{0};                                // from the first try to the last
    pc::TransferStatus last = pc::TransferStatus::Nack;  // how the last try ended
    bool edid_answered = false;                          // something answered at the EDID address
    std::optional<ClockHolds> clock;
};

// The monitor's findings (topic "monitor"); the EDID's are judge_edid's.
std::vector<Finding> judge_monitor(const MonitorSearch& search, const BusWords& words);

// Step 6: kPresenceRun presence checks in a row.
struct PresenceRun {
    int acknowledged = 0;
    int timed_out = 0;
    // The last ending other than acknowledged, not acknowledged and timed
    // out; Ok for none.
    pc::TransferStatus other = pc::TransferStatus::Ok;
    std::optional<ClockHolds> clock;
};

std::vector<Finding> judge_message(const PresenceRun& run);

// Step 5 on an I2C bus: the monitor's address probed both ways, a
// zero-length message (where the adapter offers one) and a read.
struct ProbeWays {
    pc::TransferStatus zero_length = pc::TransferStatus::Unsupported;
    pc::TransferStatus read = pc::TransferStatus::Nack;
    bool zero_length_real = false;  // a bit-banging adapter: the presence check takes it
};

// A note where the two ways disagree; none where they agree, or where there
// is no zero-length message to compare.
std::vector<Finding> judge_probe_ways(const ProbeWays& ways);

// What a failed transfer on a message-level bus (`what`, e.g. "the
// request") says about the bench, as a FAIL of `step` and `topic`.
Finding transfer_trouble(int step, const char* topic, pc::TransferStatus status,
                         const std::string& what);

}  // namespace app
