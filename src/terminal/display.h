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
// smaller than 80x25 it shows a notice instead and keeps the latest image,
// which it draws in full once the terminal is large enough again. Keys typed
// while the notice is shown would act unseen: they are dropped (the keyboard
// asks showing_notice()), and so is what was typed and not yet read when the
// notice comes and when it goes.
//
// A terminal too small when the screen first comes into use: the notice is
// shown and begin() waits until the terminal grows; Esc ends the program
// there (with status 1, as a display the program refuses), and so does
// Ctrl+C.
class Display : public pc::Presenter {
public:
    Display(Session& session, Profile profile, Locale locale = {});

    int video_mode() override;
    void begin() override;
    // Why the display was refused when the video mode was asked (for
    // standard error), or empty.
    std::string refusal() const { return refusal_; }

    // A label shown at all times down column 80 from row 5, where no screen
    // of the program draws (a cell the program fills keeps what it drew):
    // what the technician must not forget, such as the simulated monitor.
    void set_label(std::string label) { label_ = std::move(label); }
    void present(const pc::ScreenImage& image) override;

    // Takes the session's news (a resize, a return from a stop) and redraws
    // what it makes necessary.
    void refresh();

    // The notice stands in for the screen.
    bool showing_notice() const { return too_small_; }
    // Counts the notice's comings and goings: keys held from before one are
    // dropped.
    int notice_turns() const { return notice_turns_; }

private:
    void draw();
    // Takes the terminal's size, and with it whether the notice is shown.
    void take_size();
    // At the start: the notice until the terminal is large enough.
    void wait_until_large_enough();

    Session& session_;
    Profile profile_;
    Locale locale_;
    std::string refusal_;
    std::string label_;
    Renderer renderer_;
    std::array<std::uint8_t, pc::kVideoBytes> cells_{};
    pc::ScreenImage image_;
    bool have_image_ = false;
    std::optional<Size> size_;
    bool too_small_ = false;
    int notice_turns_ = 0;
    bool notice_shown_ = false;  // written since the terminal last changed
};

// The notice shown while the terminal is too small, its lines broken to fit
// the terminal's width and cut to its height; at the start it also says
// that Esc ends the program.
std::string small_terminal_notice(Size size, bool starting = false);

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
