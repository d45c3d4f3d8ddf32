// The terminal as the machine's display and speaker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/outward.h"
#include "terminal/profile.h"
#include "terminal/renderer.h"
#include "terminal/session.h"

namespace terminal {

// Shows images at the terminal's top-left corner. While the terminal is
// smaller than 80x25 it shows a one-line notice instead and keeps the latest
// image, which it draws in full once the terminal is large enough again.
class Display : public pc::Presenter {
public:
    Display(Session& session, Profile profile);

    int video_mode() override;
    void begin() override;
    void present(const pc::ScreenImage& image) override;

    // Takes the session's news (a resize, a return from a stop) and redraws
    // what it makes necessary.
    void refresh();

private:
    void draw();

    Session& session_;
    Profile profile_;
    Renderer renderer_;
    std::array<std::uint8_t, pc::kVideoBytes> cells_{};
    pc::ScreenImage image_;
    bool have_image_ = false;
    std::optional<Size> size_;
    bool notice_shown_ = false;
};

// The notice shown while the terminal is too small, cut to its width.
std::string small_terminal_notice(Size size);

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
