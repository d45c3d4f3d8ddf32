// The two bus lines as seen by whoever watches them: the trace and VCD
// writers, and the simulated monitor's own record; and the messages of a
// message-level bus, where the lines cannot be seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/transfer_status.h"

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
    // The system's word on what the bus just carried (pc::bus_note).
    virtual void note(Nanos /*time*/, std::string_view /*text*/) {}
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

// One transfer of a message-level bus (i2c-dev), where only the messages can
// be seen, not the lines.
struct BusMessage {
    std::uint8_t address = 0;         // as on the wire: 0x6E write, 0x6F read
    std::vector<std::uint8_t> bytes;  // written; or read (none when the read failed)
    std::size_t length = 0;           // bytes the transfer was to carry after the address
    pc::TransferStatus status = pc::TransferStatus::Ok;
    bool read() const { return address & 1; }
};

// Told every transfer of a message-level bus, with its time.
class MessageObserver {
public:
    virtual ~MessageObserver() = default;
    virtual void message(Nanos time, const BusMessage& message) = 0;
    // The system's word on what the bus just carried (pc::bus_note).
    virtual void note(Nanos /*time*/, std::string_view /*text*/) {}
    // The run is over (flush what is pending).
    virtual void finish(Nanos /*time*/) {}
};

}  // namespace bus
