// Millisecond delay, the monotonic clock and the speaker.
#include <chrono>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

void delay(unsigned ms) {
    Machine& m = machine();
    m.activity();
    // Shown before the sleep, so that what was drawn is on the display during the delay; keys are
    // gathered after it, to catch those typed while it ran.
    m.flush();
    m.devices().clock->sleep(std::chrono::milliseconds(ms));
    m.gather_keys();  // typed meanwhile
}

std::uint64_t milliseconds() {
    auto now = machine().devices().clock->now();
    // The cast drops the fraction: 1999 microseconds give 1.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sound(unsigned hertz) {
    Machine& m = machine();
    m.activity();
    m.devices().speaker->sound(hertz);
}

void nosound() {
    Machine& m = machine();
    m.activity();
    m.devices().speaker->nosound();
}

}  // namespace pc
