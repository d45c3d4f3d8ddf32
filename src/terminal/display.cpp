#include "terminal/display.h"

#include <algorithm>

namespace terminal {

std::string small_terminal_notice(Size size) {
    std::string text = "iicadj needs a terminal of at least 80x25; this one is " +
                       std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".";
    if (size.columns > 0 && static_cast<int>(text.size()) > size.columns)
        text.resize(static_cast<std::size_t>(size.columns));
    return "\x1b[0m\x1b[2J\x1b[H" + text + "\x1b[?25l";
}

Display::Display(Session& session, Profile profile)
    : session_(session), profile_(profile), renderer_(profile.colours) {}

int Display::video_mode() {
    DisplayFacts facts;
    facts.input_is_terminal = session_.input_is_terminal();
    facts.output_is_terminal = session_.output_is_terminal();
    facts.size = session_.size();
    facts.profile = profile_;
    return video_mode_for(facts);
}

void Display::begin() {
    session_.enter();
    session_.take_news();
    size_ = session_.size();
    renderer_.invalidate();
    notice_shown_ = false;
}

void Display::present(const pc::ScreenImage& image) {
    std::copy(image.cells, image.cells + pc::kVideoBytes, cells_.begin());
    image_ = image;
    image_.cells = cells_.data();
    have_image_ = true;
    refresh();
    draw();
}

void Display::refresh() {
    Session::News news = session_.take_news();
    if (!news.any()) return;
    size_ = session_.size();
    renderer_.invalidate();
    notice_shown_ = false;
    // Present draws by itself; news that comes while the program waits for
    // a key is drawn here.
    if (have_image_) draw();
}

void Display::draw() {
    if (!session_.active()) return;
    if (size_ && !large_enough(*size_)) {
        if (!notice_shown_) session_.write(small_terminal_notice(*size_));
        notice_shown_ = true;
        renderer_.invalidate();
        return;
    }
    notice_shown_ = false;
    std::string out = renderer_.render(image_);
    if (!out.empty()) session_.write(out);
}

void Bell::sound(unsigned hertz) {
    if (hertz > 0 && !sounding_) session_.write("\a");
    sounding_ = hertz > 0;
}

}  // namespace terminal
