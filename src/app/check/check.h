// iicadj --check: the bench checked before the first monitor, without the
// full screen. A report on standard output, a line a finding, each fault
// with its fix; exit status 0 when the bench is ready, 1 when something is
// to mend. The steps, in order, each stopping the check when it leaves the
// next without meaning:
//
//   1 port     the port (or the simulated adapter) opened and claimed
//   2 adapter  the adapter there: status bit 4 reads 0
//   3 lines    both lines high when released, each low when pulled and
//              high again, neither following the other (SDA held low by a
//              monitor left mid-read clocked free first)
//   4 timing   the bus clock the line driver reaches here: its half periods
//              and the other standard-mode intervals measured on the lines,
//              and the time of one port access, against the minima; the
//              longest of each beside them
//   5 monitor  an answer at 0x6E (polled for a while: a monitor may still be
//              starting up), the display data channel's EDID at 0xA0/0xA1
//              decoded and compared with the model of the work file; the
//              model the program would load here (none: a FAIL)
//   6 message  ten presence checks in a row acknowledged, the clock never
//              held longer than the line driver waits; how long it was held;
//              then one real message: the read request for the manufacturer
//              ID (device 0xAC, offset 0xF0) and its 16 bytes read at 0x6F,
//              beside the model's (a byte not acknowledged: a FAIL)
//   7 ddc/ci   on a standard DDC/CI model only: the standard requests'
//              replies (app/check/check_ddcci.h)
//   8 colorimeter  with --colorimeter only: the instrument it names
//              (app/bench/light_bench.h) and one reading of white, shown by
//              the pattern the bench has
//
// On a Linux I2C bus (--i2c) the kernel's adapter drives the lines, out of
// sight: step 1 opens the bus (the i2c-dev module, access to the node, an I2C
// device that makes plain transfers) and says what sysfs tells of it (its
// adapter and connector, kernel drivers bound at 0x37 or 0x50, the
// proprietary NVIDIA driver), steps 2 to 4 do not apply, step 5 asks at 0x37
// (and probes it both with a zero-length message and with a read, noting a
// disagreement) and reads the EDID at 0x50 (7-bit addresses), step 6 sends
// its ten presence checks, a clock held too long showing as a transfer that
// timed out.
//
// On the parallel port and the simulator, steps 1 to 3 use the port backend
// directly; steps 4 to 6 run the system's own line driver and byte layer
// (presence_chk, IIC_START ...) on a machine of their own, and time them on
// the backend's timeline: the simulated bus's, or a real port's monotonic
// clock. On an I2C bus the steps ask the message-level bus directly, so that
// how a transfer ended (not acknowledged, timed out) shows. Nothing it sends
// writes to the monitor's EEPROM or changes a control: presence checks, the
// EDID EEPROM's read offset followed by a read, and the read request with
// its read.
//
// The steps are here; the report is check_report.h's, the judgements
// check_judgements.h's, the watch on a held clock bus/clock_watch.h's.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/bench/link.h"
#include "app/check/check_edid.h"
#include "app/check/check_judgements.h"
#include "app/check/check_report.h"
#include "app/cli/options.h"
#include "bus/clock_watch.h"
#include "bus/interval_meter.h"
#include "platform/outward.h"

namespace app {

// The EDID of the work file's model, as start-up loads it (model_load).
ModelEdid model_edid();

// What steps 5 and 6 ask of the bus, the same on both levels: the system's
// line driver and byte layer on the lines, or a transfer at a time on an I2C
// bus (where how a transfer ended shows).
class BusProbe {
public:
    virtual ~BusProbe() = default;
    virtual const BusWords& words() const = 0;
    // One presence check at the monitor's address, and the pause after it
    // that presence_chk makes: how it ended.
    virtual pc::TransferStatus presence() = 0;
    // The pause between two presence checks while the monitor is silent.
    virtual void poll_pause() = 0;
    // The EDID as a PC reads it (read_edid of link/ddcci.h on the lines,
    // pc::read_edid on an I2C bus): its read offset set to 0, then 128
    // bytes read, the last not acknowledged; nullopt when the EEPROM does
    // not answer.
    virtual std::optional<ddc::Edid> read_edid() = 0;
    // The read request for the manufacturer ID block, 50 ms, and the block
    // read (not when the request was refused): step 6's one real message.
    virtual IdRead read_id() = 0;
    // Starts the watch on the clock afresh.
    virtual void forget() {}
    // What the watch saw since forget(); nullopt where the lines are out of
    // sight.
    virtual std::optional<ClockHolds> clock() const { return std::nullopt; }
    // The monitor's address probed both ways, where a bus can tell them
    // apart (an I2C bus); nullopt on the lines.
    virtual std::optional<ProbeWays> both_ways() { return std::nullopt; }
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
    bool check_monitor(BusProbe& probe);
    void check_message(BusProbe& probe);
    void check_standard();
    void check_colorimeter();

    const Options& options_;
    pc::Clock& clock_;
    bus::PortSystem* system_;
    bus::I2cSystem* i2c_system_;
    Report report_;
    // Before the link: the backend tells it of the lines until it is gone.
    bus::IntervalMeter meter_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<bus::ClockWatch> watch_;
    bool opened_ = false;  // step 1 passed
    std::string trace_error_;
    bus::Nanos access_{0};  // one port access, from step 4
    ModelEdid model_;       // the work file's, from step 5
};

// iicadj --check: the whole check, the report on `out`; the exit status.
// A trace file that cannot be written is said on `err`, with status 2, as
// for the program; so is one that could not be written completely, at the
// end.
int run_check(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
              bus::PortSystem* system = nullptr);

}  // namespace app
