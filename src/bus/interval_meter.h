// The bus intervals that the I2C standard mode bounds from below, measured
// from the line levels as a backend reports them on its own timeline (the
// simulated bus's, or a real port's monotonic clock): how fast the line
// driver really drives the bus on this machine.
//
//   tLOW     SCL low: a falling clock edge to the next rising one
//   tHIGH    SCL high: a rising clock edge to the next falling one, with no
//            stop between (the idle bus is no clock high)
//   tHD;STA  start hold: SDA falling while SCL is high, to SCL falling
//   tSU;STA  start set-up: SCL rising, to SDA falling while SCL is high
//            (a repeated start; after a stop the bus free time counts)
//   tSU;STO  stop set-up: SCL rising, to SDA rising while SCL is high
//   tBUF     bus free: a stop, to the next start
//   tSU;DAT  data set-up: SDA moving while SCL is low, to SCL rising
#pragma once

#include <array>
#include <optional>

#include "bus/lines.h"

namespace bus {

class IntervalMeter : public LineObserver {
public:
    enum Interval { Low, High, HoldStart, SetupStart, SetupStop, BusFree, SetupData, kIntervals };

    struct Bound {
        const char* name;
        Nanos minimum;  // the standard mode's
    };
    static constexpr std::array<Bound, kIntervals> kStandardMode{{
        {"tLOW", Nanos(4700)},
        {"tHIGH", Nanos(4000)},
        {"tHD;STA", Nanos(4000)},
        {"tSU;STA", Nanos(4700)},
        {"tSU;STO", Nanos(4000)},
        {"tBUF", Nanos(4700)},
        {"tSU;DAT", Nanos(250)},
    }};

    // The lines as they are when the meter is attached (an idle bus: both
    // high).
    explicit IntervalMeter(bool scl = true, bool sda = true) : scl_(scl), sda_(sda) {}

    void lines(Nanos time, bool scl, bool sda) override;

    // Intervals are counted only between start() and stop(); start()
    // forgets the edges seen before it, so no interval reaches back past it.
    // The levels are followed all the time.
    void start();
    void stop() { measuring_ = false; }

    // The shortest and the longest of an interval measured, if any was.
    std::optional<Nanos> shortest(Interval interval) const { return shortest_[interval]; }
    std::optional<Nanos> longest(Interval interval) const { return longest_[interval]; }
    int count(Interval interval) const { return count_[interval]; }

private:
    void seen(Interval interval, Nanos length);

    bool scl_;
    bool sda_;
    bool measuring_ = false;
    std::optional<Nanos> rose_, fell_, started_, stopped_, data_moved_;
    std::array<std::optional<Nanos>, kIntervals> shortest_{};
    std::array<std::optional<Nanos>, kIntervals> longest_{};
    std::array<int, kIntervals> count_{};
};

}  // namespace bus
