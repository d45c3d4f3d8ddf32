// The real clocks of the program.
#pragma once

#include <chrono>

#include "platform/outward.h"

namespace pc {

// Monotonic time since the clock was made; sleep blocks the thread. Making
// one sets the process's timer slack to the least (PR_SET_TIMERSLACK), so
// that a pause of the bus ends when it is due.
class RealClock : public Clock {
public:
    RealClock();
    std::chrono::microseconds now() const override;
    void sleep(std::chrono::milliseconds duration) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// A day of the calendar.
struct CalendarDay {
    int year = 0, month = 0, day = 0;  // month and day from 1
};

// The day it is at `when` where the bench stands: in the local time zone
// (TZ, else /etc/localtime), the day a unit is made on. The production log
// keeps its times in UTC.
CalendarDay local_day(std::chrono::system_clock::time_point when);

// A speaker that stays silent.
class SilentSpeaker : public Speaker {
public:
    void sound(unsigned) override {}
    void nosound() override {}
};

}  // namespace pc
