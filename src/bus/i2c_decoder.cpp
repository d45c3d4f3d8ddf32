/*
 * Turns successive line levels into transfers. lines() splits a change of both lines into two
 * single ones, step() compares each pair of levels with the last to find a start, a stop or a
 * rising clock, and close() hands the collected transfer to the callback.
 */
#include "bus/i2c_decoder.h"

namespace bus {

void I2cDecoder::lines(Nanos time, bool scl, bool sda) {
    if (scl != scl_ && sda != sda_) {
        if (scl)
            step(time, scl_, sda);  // data settles before the clock rises
        else
            step(time, scl, sda_);  // the clock falls before data moves
    }
    step(time, scl, sda);
}

void I2cDecoder::step(Nanos time, bool scl, bool sda) {
    bool was_scl = scl_;
    bool was_sda = sda_;
    scl_ = scl;
    sda_ = sda;
    if (scl && was_scl && sda != was_sda) {
        if (!sda) {  // start (or a repeated start)
            if (active_) close(time, false);
            active_ = true;
            bits_ = 0;
            shift_ = 0;
            current_ = Transfer{};
            current_.start = time;
        } else if (active_) {  // stop
            close(time, true);
        }
        return;
    }
    if (scl && !was_scl && active_) {  // rising clock edge: sample
        if (bits_ < 8) {
            shift_ = (shift_ << 1) | (sda ? 1u : 0u);
            ++bits_;
        } else {
            // The ninth rising edge brings no data bit: SDA low there is an acknowledge, so the
            // flag stored with the byte is !sda.
            current_.bytes.push_back({static_cast<std::uint8_t>(shift_ & 0xFF), !sda});
            bits_ = 0;
            shift_ = 0;
        }
    }
}

void I2cDecoder::close(Nanos time, bool stopped) {
    current_.end = time;
    current_.stopped = stopped;
    active_ = false;
    if (done_) done_(current_);
}

void I2cDecoder::finish(Nanos time) {
    if (active_) close(time, false);
}

}  // namespace bus
