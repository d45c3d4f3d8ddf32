// The two bus lines as seen by whoever watches them: the trace and VCD
// writers, and the simulated monitor's own record.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace bus {

using Nanos = std::chrono::nanoseconds;

// Told every change of the line levels (true = high), with its time on the
// backend's timeline. One call changes at most one line; when a single port
// write moves both, the backend reports them in the order the bus reads them
// (SCL first when it falls, SDA first when SCL rises).
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void lines(Nanos time, bool scl, bool sda) = 0;
    // The run is over (flush what is pending).
    virtual void finish(Nanos /*time*/) {}
};

// One byte of a transfer as it went over the wire, with the answer on the
// ninth clock (true: SDA was low, acknowledged).
struct WireByte {
    std::uint8_t value;
    bool ack;
};

// Everything between a start condition and the stop (or the next start).
struct Transfer {
    Nanos start{0};
    Nanos end{0};
    std::vector<WireByte> bytes;
    bool stopped = false;  // ended by a stop condition
};

}  // namespace bus
