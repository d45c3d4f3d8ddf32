#include "platform/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <thread>

namespace pc {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {
    // The bus's pauses end when they are due: the kernel's default slack
    // (50 us) lets each of a unit's pauses oversleep by that and more.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::chrono::microseconds RealClock::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_);
}

void RealClock::sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

CalendarDay local_day(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    ::tzset();  // TZ as it is now: localtime_r alone may keep what it read first
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) ::gmtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace pc
