/*
 * Measures time since the clock was made on the steady clock, which changes to the time of day
 * cannot move; zero or negative sleeps return at once.
 */
#include "platform/clock.h"

#include <thread>

namespace pc {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

std::chrono::microseconds RealClock::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
}

void RealClock::sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace pc
