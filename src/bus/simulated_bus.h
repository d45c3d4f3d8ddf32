// The simulated adapter with its monitor: the default port backend.
//
// The adapter is wired as adapter_wiring.h says (the status register's other
// bits read 0). A line is low when the master, the monitor or a stuck-line
// fault pulls it. Unplugged (the no-adapter fault), the master's writes reach
// no line and the status register reads its wired bits as 1, as open inputs
// do: both lines look low and the adapter check bit is set.
//
// Time: the bus has a timeline of its own, the machine's clock (if one is
// given) plus a synthetic offset that grows by 1 us per port access and by
// the asked length per pause, so the bus shows standard-mode timing while
// costing no real time. Clock sleeps (the 5 ms and 50 ms waits) appear on it
// as they pass on the clock, and so does a clock stretch of the monitor: SCL
// rises when the stretch ends, seen at the next port access.
#pragma once

#include <cstdint>
#include <vector>

#include "bus/faults.h"
#include "bus/lines.h"
#include "bus/monitor.h"
#include "platform/outward.h"

namespace bus {

class SimulatedBus : public pc::PortBackend {
public:
    static constexpr std::uint16_t kBase = 0x378;

    explicit SimulatedBus(const Faults& faults = {}, const pc::Clock* clock = nullptr);

    std::uint16_t lpt1_base() override { return faults_.no_lpt ? 0 : kBase; }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    // Counts on the timeline only; never waits.
    void pause(std::chrono::microseconds us) override;
    std::optional<std::chrono::nanoseconds> timeline() override { return now(); }
    // Tells the observers, at the time now.
    void note(std::string_view text) override;
    // What one port access costs on the timeline (1 us: an ISA-bus access,
    // about what a real port's takes); 0 leaves the pauses alone to time
    // the bus, as on a port much faster than that.
    void set_access_time(Nanos time) { access_time_ = time; }
    // Every pause lasts at least `floor` on the timeline (a slowed bus).
    void set_pause_floor(std::chrono::microseconds floor) { pause_floor_ = floor; }

    // Observers are told every change of the lines (not owned).
    void attach(LineObserver* observer) { observers_.push_back(observer); }
    // The clock the timeline follows (not owned; nullptr: none).
    void set_clock(const pc::Clock* clock) { clock_ = clock; }
    // The run is over: open transfers are recorded, observers flushed.
    void finish();

    Monitor& monitor() { return monitor_; }
    bool scl() const { return scl_; }
    bool sda() const { return sda_; }
    std::uint8_t data_register() const { return data_; }
    Nanos now() const;

    // Port accesses and pauses since the start.
    struct Counts {
        std::uint64_t reads = 0;
        std::uint64_t writes = 0;
        std::uint64_t pauses = 0;
        // Data-register writes that moved the master's drive of both lines
        // at once: a race on real wires, where nothing says which edge
        // comes first.
        std::uint64_t both_lines = 0;
    };
    Counts counts;
    // Every value written to the data register, oldest first, when asked for.
    bool keep_writes = false;
    std::vector<std::uint8_t> writes;

private:
    bool level_scl() const { return !(master_scl_low_ || monitor_.pulls_scl() || faults_.scl_low); }
    bool level_sda() const { return !(master_sda_low_ || monitor_.pulls_sda() || faults_.sda_low); }
    void release_stretch();
    void settle(Nanos t);
    void tell(Nanos t, bool scl, bool sda);

    Faults faults_;
    const pc::Clock* clock_;
    Monitor monitor_;
    std::vector<LineObserver*> observers_;
    Nanos offset_{0};
    Nanos access_time_ = std::chrono::microseconds(1);
    std::chrono::microseconds pause_floor_{0};
    std::uint8_t data_ = 0;
    std::uint8_t control_ = 0;
    bool master_scl_low_ = false;
    bool master_sda_low_ = false;
    bool scl_ = true;
    bool sda_ = true;
};

}  // namespace bus
