#include "bus/simulated_bus.h"

#include "platform/adapter_wiring.h"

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

void SimulatedBus::release_stretch() {
    if (monitor_.release_clock(now())) settle(monitor_.stretch_end());
}

std::uint8_t SimulatedBus::read(unsigned offset) {
    ++counts.reads;
    offset_ += access_time_;
    if (monitor_.pulls_scl()) release_stretch();
    switch (offset) {
        case static_cast<unsigned>(pc::Register::Data):
            return data_;
        case static_cast<unsigned>(pc::Register::Status):
            // Unplugged, the adapter's inputs are open and read 1.
            if (faults_.no_adapter) return pc::kWiredStatusBits;
            return pc::bits(pc::kAdapter.get_scl, scl_) | pc::bits(pc::kAdapter.get_sda, sda_) |
                   pc::bits(pc::kAdapter.present, true);
        default:
            return control_;
    }
}

void SimulatedBus::write(unsigned offset, std::uint8_t value) {
    ++counts.writes;
    offset_ += access_time_;
    if (monitor_.pulls_scl()) release_stretch();
    if (offset == 2) {
        control_ = value;
        return;
    }
    if (offset != static_cast<unsigned>(pc::Register::Data)) return;
    data_ = value;
    if (keep_writes) writes.push_back(value);
    if (faults_.no_adapter) return;  // nothing reaches the bus
    bool scl_low = !pc::level(pc::kAdapter.set_scl, value);
    bool sda_low = !pc::level(pc::kAdapter.set_sda, value);
    bool scl_moves = scl_low != master_scl_low_;
    bool sda_moves = sda_low != master_sda_low_;
    // The monitor moves its lines only in answer to theirs: a write that
    // changes neither drive changes nothing on the bus.
    if (!scl_moves && !sda_moves) return;
    Nanos t = now();
    if (scl_moves && sda_moves) {
        // On real wires the two edges of one write come in either order.
        // Taken here as the clock falling first, or the data settling
        // before the clock rises.
        ++counts.both_lines;
        if (scl_low) {
            master_scl_low_ = true;
            settle(t);
        } else {
            master_sda_low_ = sda_low;
            settle(t);
        }
    }
    master_scl_low_ = scl_low;
    master_sda_low_ = sda_low;
    settle(t);
}

void SimulatedBus::pause(std::chrono::microseconds us) {
    ++counts.pauses;
    offset_ += us < pause_floor_ ? pause_floor_ : us;
}

void SimulatedBus::settle(Nanos t) {
    // The monitor answers edges by moving its own lines; go on until the
    // levels hold still.
    for (int round = 0; round < 8; ++round) {
        bool scl = level_scl();
        bool sda = level_sda();
        if (scl == scl_ && sda == sda_) return;
        if (scl != scl_ && sda != sda_) {
            if (scl)
                tell(t, scl_, sda);
            else
                tell(t, scl, sda_);
        }
        tell(t, scl, sda);
    }
}

void SimulatedBus::tell(Nanos t, bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    scl_ = scl;
    sda_ = sda;
    monitor_.lines(t, scl, sda);
    for (LineObserver* o : observers_) o->lines(t, scl, sda);
}

void SimulatedBus::note(std::string_view text) {
    const Nanos t = now();
    for (LineObserver* o : observers_) o->note(t, text);
}

void SimulatedBus::finish() {
    if (monitor_.pulls_scl()) release_stretch();
    Nanos t = now();
    monitor_.finish(t);
    for (LineObserver* o : observers_) o->finish(t);
}

}  // namespace bus
