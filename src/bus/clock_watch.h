// A port backend that watches the line driver's accesses for a held clock:
// SCL let go of by the master but still read low (a device stretching the
// clock). It passes every access on to the port it wraps and times what it
// sees on the backend's timeline (the simulated bus's, or a real port's
// monotonic clock), as the interval meter does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "bus/lines.h"
#include "platform/outward.h"

namespace bus {

class ClockWatch : public pc::PortBackend {
public:
    ClockWatch(pc::PortBackend& port, std::function<Nanos()> timeline)
        : port_(port), timeline_(std::move(timeline)) {}

    std::uint16_t lpt1_base() override { return port_.lpt1_base(); }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    void pause(std::chrono::microseconds us) override { port_.pause(us); }
    std::optional<std::chrono::nanoseconds> timeline() override { return now(); }
    void note(std::string_view text) override { port_.note(text); }

    Nanos now() const { return timeline_(); }
    // Since the last forget(): the longest SCL read low after the master
    // let go of it, and how often the master moved on while it still read
    // low (the line driver gave up waiting).
    Nanos longest_hold() const { return longest_; }
    int holds() const { return holds_; }
    int gave_up() const { return gave_up_; }
    void forget();

private:
    pc::PortBackend& port_;
    std::function<Nanos()> timeline_;
    std::uint8_t data_ = 0;
    std::optional<Nanos> released_at_;  // SCL let go of, not yet read high
    int low_reads_ = 0;
    Nanos longest_{0};
    int holds_ = 0;
    int gave_up_ = 0;
};

}  // namespace bus
