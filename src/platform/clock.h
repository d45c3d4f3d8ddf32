// The real clocks of the program.
#pragma once

#include "platform/outward.h"

namespace pc {

// Monotonic time since the clock was made; sleep blocks the thread.
class RealClock : public Clock {
public:
    RealClock();
    std::chrono::microseconds now() const override;
    void sleep(std::chrono::milliseconds duration) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// A speaker that stays silent.
class SilentSpeaker : public Speaker {
public:
    void sound(unsigned) override {}
    void nosound() override {}
};

}  // namespace pc
