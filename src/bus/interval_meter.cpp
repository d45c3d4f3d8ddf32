#include "bus/interval_meter.h"

namespace bus {

void IntervalMeter::start() {
    measuring_ = true;
    rose_.reset();
    fell_.reset();
    started_.reset();
    stopped_.reset();
    data_moved_.reset();
}

void IntervalMeter::seen(Interval interval, Nanos length) {
    if (!measuring_) return;
    ++count_[interval];
    if (!shortest_[interval] || length < *shortest_[interval]) shortest_[interval] = length;
    if (!longest_[interval] || length > *longest_[interval]) longest_[interval] = length;
}

void IntervalMeter::lines(Nanos t, bool scl, bool sda) {
    if (scl != scl_) {
        if (scl) {
            if (fell_) seen(Low, t - *fell_);
            if (data_moved_) seen(SetupData, t - *data_moved_);
            data_moved_.reset();
            rose_ = t;
        } else {
            if (rose_) seen(High, t - *rose_);
            if (started_) seen(HoldStart, t - *started_);
            started_.reset();
            fell_ = t;
        }
    } else if (sda != sda_) {
        if (!scl) {
            data_moved_ = t;  // set up until the clock rises
        } else if (!sda) {    // start: after a stop, or a repeated start
            if (stopped_)
                seen(BusFree, t - *stopped_);
            else if (rose_)
                seen(SetupStart, t - *rose_);
            stopped_.reset();
            started_ = t;
        } else {  // stop
            if (rose_) seen(SetupStop, t - *rose_);
            // The clock stays high on the idle bus: no tHIGH until the next
            // rising edge.
            rose_.reset();
            stopped_ = t;
        }
    }
    scl_ = scl;
    sda_ = sda;
}

}  // namespace bus
