/*
 * Turns port accesses into clock-hold times: a Data write that raises SCL starts a measurement,
 * and a Status read that finds SCL high, or a Data write of another value, ends it.
 */
#include "bus/clock_watch.h"

#include <algorithm>

#include "platform/adapter_wiring.h"

namespace bus {

std::uint8_t ClockWatch::read(unsigned offset) {
    std::uint8_t value = port_.read(offset);
    if (offset != static_cast<unsigned>(pc::Register::Status) || !released_at_) return value;
    if (!pc::level(pc::kAdapter.get_scl, value)) {
        ++low_reads_;
    } else {
        // SCL high at the first read is no hold: low_reads_ is still 0 and nothing is recorded.
        if (low_reads_ > 0) {
            ++holds_;
            longest_ = std::max(longest_, now() - *released_at_);
        }
        released_at_.reset();
    }
    return value;
}

void ClockWatch::write(unsigned offset, std::uint8_t value) {
    port_.write(offset, value);
    if (offset != static_cast<unsigned>(pc::Register::Data)) return;
    bool was_released = pc::level(pc::kAdapter.set_scl, data_);
    bool released = pc::level(pc::kAdapter.set_scl, value);
    if (released_at_ && value != data_) {
        // The master moved on while SCL still read low.
        ++gave_up_;
        longest_ = std::max(longest_, now() - *released_at_);
        released_at_.reset();
    }
    if (released && !was_released) {
        released_at_ = now();
        low_reads_ = 0;
    }
    data_ = value;
}

// Leaves released_at_ and low_reads_ alone, so a hold in progress still counts from its release.
void ClockWatch::forget() {
    longest_ = Nanos(0);
    holds_ = 0;
    gave_up_ = 0;
}

}  // namespace bus
