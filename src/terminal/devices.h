// The terminal as the machine's display, keyboard and speaker.
#pragma once

#include <array>
#include <cstdint>

#include "platform/devices.h"
#include "terminal/decoder.h"
#include "terminal/profile.h"
#include "terminal/renderer.h"
#include "terminal/session.h"

namespace terminal {

// Shows frames at the terminal's top-left corner. While the terminal is
// smaller than 80x25 it shows a one-line notice instead and keeps the latest
// frame, which it draws in full once the terminal is large enough again.
class Display : public pc::Presenter {
public:
    Display(Session& session, Profile profile);

    int video_mode() override;
    void begin() override;
    void present(const pc::Frame& frame) override;

    // Takes the session's news (a resize, a return from a stop) and redraws
    // what it makes necessary.
    void refresh();

private:
    void draw();

    Session& session_;
    Profile profile_;
    Renderer renderer_;
    std::array<std::uint8_t, pc::kVideoBytes> cells_{};
    pc::Frame frame_;
    bool have_frame_ = false;
    std::optional<Size> size_;
    bool notice_shown_ = false;
};

// The notice shown while the terminal is too small, cut to its width.
std::string small_terminal_notice(Size size);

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

// The PC speaker as the terminal's bell: one bell when a tone starts.
class Bell : public pc::Speaker {
public:
    explicit Bell(Session& session) : session_(session) {}
    void sound(unsigned hertz) override;
    void nosound() override { sounding_ = false; }

private:
    Session& session_;
    bool sounding_ = false;
};

}  // namespace terminal
