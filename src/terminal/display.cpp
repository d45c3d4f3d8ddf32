/*
 * Shows the program's screen image on a terminal, or a notice while the terminal is too small, and
 * sounds the bell. take_size decides between the two and drops unread input at each change, while
 * draw acts on that decision. begin does not return while the terminal is known to be too small;
 * later changes are picked up by refresh, which present also calls. The image is kept as a copy
 * with the label added, so it can be redrawn at any time.
 */
#include "terminal/display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/machine.h"
#include "terminal/key_decoder.h"

namespace terminal {

// At 20 columns the first sentence breaks into "iicadj needs a", then "terminal of at least",
// which fills the width exactly, then "80x25; this one is" and the size.
std::string small_terminal_notice(Size size, bool starting) {
    std::vector<std::string> sentences = {
        "iicadj needs a terminal of at least 80x25; this one is " + std::to_string(size.columns) +
            "x" + std::to_string(size.rows) + ".",
        "Keys typed until it is larger are ignored.",
    };
    if (starting) sentences.push_back("Esc ends iicadj.");
    // Each sentence on lines of its own, broken between words to fit the
    // width (a word longer than a line is cut), as many lines as there are
    // rows.
    const std::size_t width = size.columns > 0 ? static_cast<std::size_t>(size.columns) : 80;
    std::vector<std::string> lines;
    for (const std::string& sentence : sentences) {
        std::string line;
        std::size_t start = 0;
        while (start < sentence.size()) {
            std::size_t end = sentence.find(' ', start);
            if (end == std::string::npos) end = sentence.size();
            // What is cut from an over-long word is dropped, because the search goes on after the
            // word's end.
            std::string word = sentence.substr(start, std::min(end - start, width));
            // The 1 is the space that would join the word to the line.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            start = end + 1;
        }
        lines.push_back(line);
    }
    if (size.rows > 0 && lines.size() > static_cast<std::size_t>(size.rows))
        lines.resize(static_cast<std::size_t>(size.rows));
    std::string out = "\x1b[0m\x1b[2J";
    // Each line gets its own cursor address, counted from 1, so no newline can scroll the notice.
    for (std::size_t row = 0; row < lines.size(); ++row)
        out += (row == 0 ? std::string("\x1b[H") : "\x1b[" + std::to_string(row + 1) + "H") +
               lines[row];
    return out + "\x1b[?25l";
}

Display::Display(Session& session, Profile profile, Locale locale)
    : session_(session),
      profile_(profile),
      locale_(std::move(locale)),
      renderer_(profile.colours, profile.colour_erase, profile.column_moves) {}

int Display::video_mode() {
    DisplayFacts facts;
    facts.input_is_terminal = session_.input_is_terminal();
    facts.output_is_terminal = session_.output_is_terminal();
    facts.size = session_.size();
    facts.profile = profile_;
    facts.locale = locale_;
    // The reason is stored along with the mode, so refusal() is empty until the mode has been
    // asked for.
    refusal_ = refusal_for(facts);
    return video_mode_for(facts);
}

// The size is taken after old news is dropped, so a resize from then on is noticed. This can throw
// ProgramExit when the user gives up or the input ends.
void Display::begin() {
    session_.enter();
    session_.take_news();
    take_size();
    renderer_.invalidate();
    notice_shown_ = false;
    if (too_small_) wait_until_large_enough();
}

void Display::wait_until_large_enough() {
    // A decoder is needed to tell a lone Esc from the Esc that begins an arrow key's sequence. It
    // is local, so no key typed here reaches the program.
    KeyDecoder decoder(session_.escape_timeout());
    auto now = [] {
        return std::chrono::duration_cast<Time>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
    bool shown = false;
    while (too_small_) {
        // size_ can be read here because too_small_ is set only when the size is known.
        if (!shown) session_.write(small_terminal_notice(*size_, true));
        shown = true;
        int wait_ms = -1;
        // An unfinished sequence limits the wait, rounded up to whole milliseconds: 1200
        // microseconds left give 2, and a deadline already past gives 0.
        if (auto deadline = decoder.deadline())
            wait_ms =
                static_cast<int>(std::max<long long>(0, (*deadline - now()).count() + 999) / 1000);
        pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {session_.news_fd(), POLLIN, 0}};
        ::poll(fds, session_.news_fd() >= 0 ? 2 : 1, wait_ms);
        // Input that arrived together with news stays unread for the next round, unless take_size
        // discards it.
        if (fds[1].revents & POLLIN) {
            if (session_.take_news().any()) {
                take_size();
                shown = false;
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[64];
            ssize_t got = ::read(session_.input_fd(), buffer, sizeof buffer);
            // A read of 0 bytes is the end of input; an interrupted or empty read just goes round
            // again.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                throw pc::ProgramExit{kInputClosedStatus};
            if (got > 0)
                decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)), now());
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw pc::ProgramExit{kInputClosedStatus};
        }
        decoder.expire(now());
        // Keys other than Esc are taken out and dropped.
        while (auto key = decoder.next())
            if (*key == pc::key::kEsc) throw pc::ProgramExit{1};
    }
    // What was typed while it waited is gone; the screen is drawn in full.
    session_.discard_input();
    renderer_.invalidate();
    notice_shown_ = false;
}

// Input is discarded only when the notice comes or goes. Growing from 60x20 to 70x20 updates the
// width and leaves the rest alone; shrinking below the limit and growing back adds 2 to
// notice_turns_.
void Display::take_size() {
    size_ = session_.size();
    renderer_.set_terminal_columns(size_ ? size_->columns : 0);
    bool small = size_ && !large_enough(*size_);
    if (small == too_small_) return;
    // What was typed and not yet read would act unseen: typed ahead of the
    // notice, or while it was shown.
    too_small_ = small;
    ++notice_turns_;
    session_.discard_input();
}

void Display::present(const pc::ScreenImage& image) {
    // The label goes into the copy, so the program's own video memory is not changed.
    std::copy(image.cells, image.cells + pc::kVideoBytes, cells_.begin());
    // The label over the blanks of the last column: bright yellow, or bright
    // on monochrome.
    constexpr int kLabelRow = 4;
    for (std::size_t i = 0; i < label_.size() && kLabelRow + static_cast<int>(i) < pc::kRows; ++i) {
        // A cell is two bytes, character then attribute. With 80 columns the label's first
        // character is at (4 * 80 + 79) * 2 = 798.
        std::size_t at = ((kLabelRow + i) * pc::kColumns + pc::kColumns - 1) * 2;
        std::uint8_t code = cells_[at];
        // Only a cell that looks blank takes the label: a space, code 0 or code 0xFF.
        if (code != ' ' && code != 0 && code != 0xFF) continue;
        cells_[at] = static_cast<std::uint8_t>(label_[i]);
        cells_[at + 1] = image.monochrome ? 0x0F : 0x0E;
    }
    image_ = image;
    // image_ still holds the caller's pointer at this point, and later redraws need the copy.
    image_.cells = cells_.data();
    have_image_ = true;
    refresh();
    draw();
}

void Display::refresh() {
    Session::News news = session_.take_news();
    if (!news.any()) return;
    take_size();
    // After a resize or a stop the terminal's contents are unknown, so nothing drawn before can be
    // relied on.
    renderer_.invalidate();
    notice_shown_ = false;
    // Present draws by itself; news that comes while the program waits for
    // a key is drawn here.
    if (have_image_) draw();
}

void Display::draw() {
    if (!session_.active()) return;
    if (too_small_) {
        // The notice is written once and stays until refresh clears the flag, so repeated present
        // calls do not make it flicker.
        if (!notice_shown_) session_.write(small_terminal_notice(*size_));
        notice_shown_ = true;
        renderer_.invalidate();
        return;
    }
    notice_shown_ = false;
    std::string out = renderer_.render(image_);
    if (!out.empty()) session_.write(out);
}

// Only the step from silence to a tone rings; a change of pitch while sounding does not.
void Bell::sound(unsigned hertz) {
    if (hertz > 0 && !sounding_) session_.write("\a");
    sounding_ = hertz > 0;
}

}  // namespace terminal
