// iicadj --check: the bench checked before the first monitor, without the
// full screen. A report on standard output, a line a finding, each fault
// with its fix; exit status 0 when the bench is ready, 1 when something is
// to mend. The steps, in order, each stopping the check when it leaves the
// next without meaning:
//
//   1 port     the port (or the simulated adapter) opened and claimed
//   2 adapter  the adapter there: status bit 4 reads 0
//   3 lines    both lines high when released, each low when pulled and
//              high again, neither following the other
//   4 timing   the bus clock the line driver reaches here: its half periods
//              and the other standard-mode intervals measured on the lines,
//              and the time of one port access, against the minima
//   5 monitor  an answer at 0x6E (polled for a while: a monitor may still be
//              starting up), the display data channel's EDID at 0xA0/0xA1
//              decoded and compared with the model of the work file
//   6 message  ten presence checks in a row acknowledged, the clock never
//              held longer than the line driver waits; how long it was held
//
// On a Linux I2C bus (--i2c) the kernel's adapter drives the lines, out of
// sight: step 1 opens the bus (the i2c-dev module, the i2c group, an I2C
// device that makes plain transfers), steps 2 to 4 do not apply, step 5
// asks at 0x37 and reads the EDID at 0x50 (7-bit addresses), step 6 sends
// its ten presence checks, a clock held too long showing as a transfer that
// timed out.
//
// On the parallel port and the simulator, steps 1 to 3 use the port backend
// directly; steps 4 to 6 run the system's own line driver and byte layer
// (presence_chk, IIC_START ...) on a machine of their own, and time them on
// the backend's timeline: the simulated bus's, or a real port's monotonic
// clock. On an I2C bus the steps ask the message-level bus directly, so that
// how a transfer ended (not acknowledged, timed out) shows. Nothing it sends
// writes to the monitor's EEPROM or changes a control: presence checks, and
// the EDID EEPROM's read offset followed by a read.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "bus/interval_meter.h"
#include "bus/lines.h"
#include "platform/outward.h"

namespace app {

// --- The report ------------------------------------------------------------

enum class Mark {
    Ok,    // as it should be
    Note,  // worth knowing; the bench can be used
    Fail,  // to mend before the bench can be used
};

struct Finding {
    int step;           // 1-6
    const char* topic;  // "port", "adapter", "lines", "timing", "monitor", "edid", "message"
    Mark mark;
    std::string text;  // what was found
    std::string fix;   // what to do about it; empty for none
};

// Writes each finding to `out` as it is made (wrapped to 79 columns) and
// keeps them for the verdict.
class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    void heading(const std::string& what);
    void add(const Finding& finding);
    void add(const std::vector<Finding>& findings);
    // The check ends here: `why` the later steps are not run.
    void stopped(int after_step, const std::string& why);
    // A line of its own, not a finding.
    void aside(const std::string& text);
    // The last line, "ready: ..." or "not ready: ...".
    void verdict();
    // 0 when nothing failed, else 1.
    int status() const;
    bool failed(int step) const;
    const std::vector<Finding>& findings() const { return findings_; }

private:
    std::FILE* out_;
    std::vector<Finding> findings_;
    int last_step_ = 0;
};

// --- Step 1: the port --------------------------------------------------------

// A port or bus that could not be had: the backend's message, split into
// what was found and the fix for it; `topic` "port" or "bus".
Finding port_finding(const std::string& error, const char* topic = "port");

// --- Step 3: the lines -------------------------------------------------------

struct LineLevels {
    bool scl = true;  // high
    bool sda = true;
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
    // The shortest of each interval, measured over presence checks.
    std::array<std::optional<bus::Nanos>, bus::IntervalMeter::kIntervals> shortest{};
    bus::Nanos access{0};  // one port access, as the line driver makes it
    // The line driver gave up waiting for SCL while measuring: the
    // intervals mean nothing.
    bool lost_clock = false;
    bus::Nanos longest_hold{0};  // the longest the clock was held meanwhile
};

// The longest the line driver waits for a held clock: kLineWaitReads status
// reads and one write fewer, at `access` each.
bus::Nanos clock_wait_bound(bus::Nanos access);

std::vector<Finding> judge_timing(const BusTiming& timing);

// --- Step 5: the monitor and its EDID ----------------------------------------

using EdidBytes = std::array<std::uint8_t, 128>;

struct EdidFacts {
    bool blank = false;        // every byte FF (an EEPROM never written)
    bool header_ok = false;    // 00 FF FF FF FF FF FF 00
    std::uint8_t sum = 0;      // of all 128 bytes: 0 when the checksum is right
    std::string vendor;        // three letters of the PNP ID
    unsigned product = 0;      // bytes 10-11, little-endian
    std::uint32_t serial = 0;  // bytes 12-15, little-endian
    int week = 0;              // byte 16 (0: none given)
    int year = 0;              // 1990 + byte 17
};

EdidFacts decode_edid(const EdidBytes& edid);

// The EDID of the model the work file names, as start-up finds it: the
// first token of MNT.WRK in the current directory, its last four characters
// replaced by ".SFD", either name found without regard to case.
struct ModelEdid {
    enum class Found { NoWorkFile, NoName, NameTooLong, NoModelFile, TooShort, Loaded };
    Found found = Found::NoWorkFile;
    std::string name;  // as the work file gives it
    std::string file;  // the model file
    EdidBytes edid{};
};
ModelEdid model_edid();

// The findings on the EDID read from the monitor (nullopt: nothing answered
// at the EDID address), the model's beside it. `where` names the address as
// the bus knows it ("A0/A1" on the lines, "50" on an I2C bus);
// `lines_tested` says whether step 3 has shown the lines free (else bytes
// that all read 00 most likely come from SDA held low).
std::vector<Finding> judge_edid(const std::optional<EdidBytes>& read, const ModelEdid& model,
                                const char* where = "A0/A1", bool lines_tested = true);

// --- The whole check ---------------------------------------------------------

// Watches the line driver's port accesses for a held clock: SCL let go of by
// the master but still read low. Times on the backend's timeline.
class ClockWatch : public pc::PortBackend {
public:
    ClockWatch(pc::PortBackend& port, std::function<bus::Nanos()> timeline)
        : port_(port), timeline_(std::move(timeline)) {}

    std::uint16_t lpt1_base() override { return port_.lpt1_base(); }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    void pause(std::chrono::microseconds us) override { port_.pause(us); }

    bus::Nanos now() const { return timeline_(); }
    // Since the last forget(): the longest SCL read low after the master
    // let go of it, and how often the master moved on while it still read
    // low (the line driver gave up waiting).
    bus::Nanos longest_hold() const { return longest_; }
    int holds() const { return holds_; }
    int gave_up() const { return gave_up_; }
    void forget();

private:
    pc::PortBackend& port_;
    std::function<bus::Nanos()> timeline_;
    std::uint8_t data_ = 0;
    std::optional<bus::Nanos> released_at_;  // SCL let go of, not yet read high
    int low_reads_ = 0;
    bus::Nanos longest_{0};
    int holds_ = 0;
    int gave_up_ = 0;
};

// The check of one bench, the Link it opens kept until its end (tests look
// at the simulated monitor before and after).
class BenchCheck {
public:
    // `system` and `i2c_system` replace the kernel's port and i2c-dev calls
    // (tests); nullptr: the kernel. `clock` times the waits (5 ms, 50 ms)
    // and, on the simulator, the bus.
    BenchCheck(const Options& options, pc::Clock& clock, std::FILE* out,
               bus::PortSystem* system = nullptr, bus::I2cSystem* i2c_system = nullptr);
    ~BenchCheck();

    // Step 1: false when the port could not be had (reported), or when a
    // trace file cannot be written (trace_error(), not a finding: the
    // command line asks for what cannot be done).
    bool open();
    const std::string& trace_error() const { return trace_error_; }
    Link* link() { return link_.get(); }
    // Steps 2 to 6, then the verdict.
    void run();
    int status() const { return report_.status(); }
    const Report& report() const { return report_; }

private:
    bool check_adapter();
    bool check_lines();
    bool check_timing();
    bool check_monitor();
    void check_message();
    // On a message-level bus.
    bool check_monitor_messages();
    void check_message_messages();

    const Options& options_;
    pc::Clock& clock_;
    bus::PortSystem* system_;
    bus::I2cSystem* i2c_system_;
    Report report_;
    // Before the link: the backend tells it of the lines until it is gone.
    bus::IntervalMeter meter_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<ClockWatch> watch_;
    bool opened_ = false;  // step 1 passed
    std::string trace_error_;
    bus::Nanos access_{0};  // one port access, from step 4
};

// iicadj --check: the whole check, the report on `out`; the exit status.
// A trace file that cannot be written is said on `err`, with status 2, as
// for the program; so is one that could not be written completely, at the
// end.
int run_check(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
              bus::PortSystem* system = nullptr);

}  // namespace app
