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
// program ends with kInputClosedStatus.
class Keyboard : public pc::KeySource {
public:
    Keyboard(Session& session, Display& display);

    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override;

private:
    // Waits up to `wait_ms` (-1: no limit) for input or news and feeds what
    // came to the decoder.
    void wait_for_input(int wait_ms);

    Session& session_;
    Display& display_;
    KeyDecoder decoder_;
};

}  // namespace terminal
