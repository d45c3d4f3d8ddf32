// The bench check's judgements: plain functions from what a step measured
// (line levels, bus intervals, how presence checks ended, EDID bytes, the
// work file's model) to its findings. Nothing here touches a bus.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/check_report.h"
#include "bus/i2c_buses.h"
#include "bus/interval_meter.h"
#include "bus/lines.h"
#include "bus/ppdev.h"
#include "link/timing.h"
#include "platform/transfer_status.h"

namespace app {

// How long step 5 waits for the monitor's first answer: a monitor switched
// on a moment ago takes a few seconds before its microcontroller listens.
inline constexpr std::chrono::milliseconds kAnswerWait{5000};
// Step 6: presence checks in a row, every one to be acknowledged.
inline constexpr int kPresenceRun = 10;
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

// Step 1 on an I2C bus: what sysfs tells of it (its adapter, connector,
// drivers bound at the monitor's and the EDID's addresses, the proprietary
// NVIDIA driver, a bus the bus list skips).
std::vector<Finding> judge_bus(const bus::BusInfo& bus);

// --- Step 5: the EDID ----------------------------------------------------------

using EdidBytes = std::array<std::uint8_t, 128>;
using IdBytes = std::array<std::uint8_t, 16>;

struct EdidFacts {
    bool blank = false;        // every byte FF (an EEPROM never written)
    bool header_ok = false;    // 00 FF FF FF FF FF FF 00
    std::uint8_t sum = 0;      // of all 128 bytes: 0 when the checksum is right
    std::string vendor;        // three letters of the PNP ID
    unsigned product = 0;      // bytes 10-11, little-endian
    std::uint32_t serial = 0;  // bytes 12-15, little-endian
    std::string name;          // the display name descriptor, if there is one
    int week = 0;              // byte 16 (0: none given)
    int year = 0;              // 1990 + byte 17
};

EdidFacts decode_edid(const EdidBytes& edid);

// The model the work file names, as start-up finds it: the first token of
// MNT.WRK in the current directory, its last four characters replaced by
// ".SFD", either name found without regard to case. Its EDID and
// manufacturer ID when it is there whole.
struct ModelEdid {
    enum class Found { NoWorkFile, NoName, NameTooLong, NoModelFile, TooShort, Loaded, Standard };
    Found found = Found::NoWorkFile;
    std::string name;      // as the work file gives it
    std::string file;      // the model file
    std::size_t bytes{0};  // read from it (TooShort: fewer than a record)
    EdidBytes edid{};
    IdBytes id{};  // as it goes on the bus: the vendor string, then the model string
};

// Step 5 (topic "model"): the model the program would load here; a FAIL
// when it would load none, or only part of one (it would then start with
// empty tables, and write them into a monitor's EEPROM).
Finding judge_model(const ModelEdid& model);

// Step 6's one harmless message: the EEPROM read request for the
// manufacturer ID block (device AC, offset F0), then the 16 bytes read at the
// monitor's read address. Neither writes anything.
struct IdRead {
    std::array<std::uint8_t, 8> request{};  // as sent, from its address byte
    // The line level: the request's bytes not acknowledged, by their place
    // (0: the address byte).
    std::vector<int> refused;
    // An I2C bus: how the request's transfer ended (it does not say at which
    // byte), and the read's.
    pc::TransferStatus request_status = pc::TransferStatus::Ok;
    pc::TransferStatus read_status = pc::TransferStatus::Ok;
    bool read_answered = false;  // the read address acknowledged, the transfer through
    IdBytes bytes{};
};

std::vector<Finding> judge_id_read(const IdRead& read, const ModelEdid& model,
                                   const BusWords& words);

// The findings on the EDID read from the monitor (nullopt: nothing answered
// at the EDID address), the model's beside it. `where` names the address as
// the bus knows it ("A0/A1" on the lines, "50" on an I2C bus);
// `lines_tested` says whether step 3 has shown the lines free (else bytes
// that all read 00 most likely come from SDA held low).
std::vector<Finding> judge_edid(const std::optional<EdidBytes>& read, const ModelEdid& model,
                                const char* where = "A0/A1", bool lines_tested = true);

}  // namespace app
