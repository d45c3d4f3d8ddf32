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
// Keys from the terminal's input. Waiting blocks in poll(2). What is waiting
// in the terminal is read before an unfinished sequence is judged, so a key
// is never cut by a read; a lone Esc comes the session's escape timeout
// after nothing more came. When input ends the
// program ends with kInputClosedStatus. While the display shows its notice
// of a terminal too small, keys are dropped: none is delivered that was
// typed, or decoded, before the screen could be seen again. A signal the
// session holds (Session::hold_signals) ends a wait with pc::ProgramExit,
// 128 + the signal.
class Keyboard : public pc::KeySource {
public:
    // Times come from `clock` (nullptr: the monotonic clock of the system).
    Keyboard(Session& session, Display& display, const pc::Clock* clock = nullptr);

    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override;

private:
    // Feeds what is waiting in the terminal to the decoder; false when
    // nothing was.
    bool read_waiting();
    // Takes the session's news (a resize, a return from a stop), if any.
    void take_news();
    // Waits up to `wait_ms` (-1: no limit) for input or news.
    void wait_for_input(int wait_ms);
    // Drops the keys held when the notice has come or gone since.
    void forget_unseen();

    Time now() const;

    Session& session_;
    Display& display_;
    const pc::Clock* clock_;
    KeyDecoder decoder_;
    int notice_turns_;
};

}  // namespace terminal
