// The terminal as the machine's keyboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/outward.h"
#include "terminal/display.h"
#include "terminal/key_decoder.h"
#include "terminal/session.h"

namespace terminal {
// Keys from the terminal's input. Waiting blocks in poll(2); a lone Esc comes
// the session's escape timeout after it was typed. When input ends the
// program ends with kInputClosedStatus. While the display shows its notice
// of a terminal too small, keys are dropped: none is delivered that was
// typed, or decoded, before the screen could be seen again.
class Keyboard : public pc::KeySource {
public:
    Keyboard(Session& session, Display& display);

    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override;

private:
    // Waits up to `wait_ms` (-1: no limit) for input or news and feeds what
    // came to the decoder.
    void wait_for_input(int wait_ms);
    // Drops the keys held when the notice has come or gone since.
    void forget_unseen();

    Session& session_;
    Display& display_;
    KeyDecoder decoder_;
    int notice_turns_;
};

}  // namespace terminal
