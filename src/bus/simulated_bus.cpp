#include "bus/simulated_bus.h"

namespace bus {

SimulatedBus::SimulatedBus(const Faults& faults, const pc::Clock* clock)
    : faults_(faults), clock_(clock), monitor_(faults) {
    scl_ = level_scl();
    sda_ = level_sda();
}

Nanos SimulatedBus::now() const {
    Nanos clock = clock_ ? Nanos(clock_->now()) : Nanos(0);
    return clock + offset_;
}

std::uint8_t SimulatedBus::read(unsigned offset) {
    ++counts.reads;
    offset_ += std::chrono::microseconds(1);
    switch (offset) {
        case 0:
            return data_;
        case 1: {
            std::uint8_t status =
                (scl_ ? 0 : 0x08) | (sda_ ? 0 : 0x40) | (faults_.no_adapter ? 0x10 : 0);
            if (monitor_.status_read()) settle();
            return status;
        }
        default:
            return control_;
    }
}

void SimulatedBus::write(unsigned offset, std::uint8_t value) {
    ++counts.writes;
    offset_ += std::chrono::microseconds(1);
    if (offset == 2) {
        control_ = value;
        return;
    }
    if (offset != 0) return;
    data_ = value;
    if (keep_writes) writes.push_back(value);
    bool scl_low = value & 0x01;
    bool sda_low = value & 0x02;
    // A write that moves both lines: the clock falls first, or the data
    // settles before the clock rises.
    if (scl_low) {
        master_scl_low_ = true;
        settle();
        master_sda_low_ = sda_low;
    } else {
        master_sda_low_ = sda_low;
        settle();
        master_scl_low_ = false;
    }
    settle();
}

void SimulatedBus::pause(std::chrono::microseconds us) {
    ++counts.pauses;
    offset_ += us;
}

void SimulatedBus::settle() {
    // The monitor answers edges by moving its own lines; go on until the
    // levels hold still.
    for (int round = 0; round < 8; ++round) {
        bool scl = level_scl();
        bool sda = level_sda();
        if (scl == scl_ && sda == sda_) return;
        if (scl != scl_ && sda != sda_) {
            if (scl)
                tell(scl_, sda);
            else
                tell(scl, sda_);
        }
        tell(scl, sda);
    }
}

void SimulatedBus::tell(bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    scl_ = scl;
    sda_ = sda;
    Nanos t = now();
    monitor_.lines(t, scl, sda);
    for (LineObserver* o : observers_) o->lines(t, scl, sda);
}

void SimulatedBus::finish() {
    Nanos t = now();
    monitor_.finish(t);
    for (LineObserver* o : observers_) o->finish(t);
}

}  // namespace bus
