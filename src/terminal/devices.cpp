/*
 * Connects the program's screen, keyboard and speaker to a terminal session. Display keeps its own
 * copy of the latest frame so that it can draw it again after a resize, with no help from the
 * program. Keyboard waits on the input and on the session's news together, which lets a resize
 * during a key wait reach Display::refresh. Bytes read go through the decoder, and next_key hands
 * out its keys one by one.
 */
#include "terminal/devices.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine.h"

namespace terminal {

namespace {

// The steady clock keeps deadlines right when the system's time of day is changed.
Time monotonic_now() {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

// The text is plain ASCII, so bytes equal columns and the cut keeps it from wrapping. A width of 0
// or less leaves it whole.
std::string small_terminal_notice(Size size) {
    std::string text = "iicadj needs a terminal of at least 80x25; this one is " +
                       std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".";
    if (size.columns > 0 && static_cast<int>(text.size()) > size.columns)
        text.resize(static_cast<std::size_t>(size.columns));
    return "\x1b[0m\x1b[2J\x1b[H" + text + "\x1b[?25l";
}

Display::Display(Session& session, Profile profile)
    : session_(session), profile_(profile), renderer_(profile.colours, profile.colour_erase) {}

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
    // Old news is dropped before the size is read, so a later resize still arrives as news of its
    // own.
    session_.take_news();
    size_ = session_.size();
    renderer_.set_terminal_columns(size_ ? size_->columns : 0);
    renderer_.invalidate();
    notice_shown_ = false;
}

void Display::present(const pc::Frame& frame) {
    std::copy(frame.cells, frame.cells + pc::kVideoBytes, cells_.begin());
    frame_ = frame;
    // The assignment above copied the caller's cell pointer; it must point at the own copy before
    // anything draws.
    frame_.cells = cells_.data();
    have_frame_ = true;
    refresh();
    draw();
}

void Display::refresh() {
    Session::News news = session_.take_news();
    if (!news.any()) return;
    size_ = session_.size();
    renderer_.set_terminal_columns(size_ ? size_->columns : 0);
    renderer_.invalidate();
    notice_shown_ = false;
    // Present draws by itself; news that comes while the program waits for
    // a key is drawn here.
    if (have_frame_) draw();
}

void Display::draw() {
    if (!session_.active()) return;
    // An unknown size counts as large enough.
    if (size_ && !large_enough(*size_)) {
        if (!notice_shown_) session_.write(small_terminal_notice(*size_));
        notice_shown_ = true;
        // The notice has overwritten the screen, so the next frame must be drawn whole.
        renderer_.invalidate();
        return;
    }
    notice_shown_ = false;
    std::string out = renderer_.render(frame_);
    if (!out.empty()) session_.write(out);
}

// The pitch is not used, only whether there is a tone. Calls with 440 and then 880 give one bell;
// a nosound() or sound(0) in between makes it two.
void Bell::sound(unsigned hertz) {
    if (hertz > 0 && !sounding_) session_.write("\a");
    sounding_ = hertz > 0;
}

Keyboard::Keyboard(Session& session, Display& display)
    : session_(session), display_(display), decoder_(session.escape_timeout()) {}

std::optional<std::uint16_t> Keyboard::next_key(std::optional<std::chrono::milliseconds> timeout) {
    // Keys are read one at a time, without echo.
    session_.enter();
    std::optional<Time> deadline;
    // The deadline is fixed once, so wake-ups for news or partial sequences do not lengthen the
    // wait. A timeout of zero still polls once.
    if (timeout) deadline = monotonic_now() + *timeout;
    for (;;) {
        if (auto key = decoder_.next()) return key;
        Time now = monotonic_now();
        // The wait ends at the caller's deadline or at the decoder's, whichever is earlier, since
        // an unfinished escape sequence has to be settled in time.
        std::optional<Time> until = deadline;
        if (auto pending = decoder_.deadline())
            until = until ? std::min(*until, *pending) : *pending;
        int wait_ms = -1;
        if (until) {
            auto left = *until - now;
            // Rounded up, so a wait never ends just before its time and spins.
            wait_ms = left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
        }
        wait_for_input(wait_ms);
        now = monotonic_now();
        decoder_.expire(now);
        // A key that has just arrived wins over a timeout that has just passed.
        if (decoder_.has_key()) continue;
        if (deadline && now >= *deadline) return std::nullopt;
    }
}

void Keyboard::wait_for_input(int wait_ms) {
    pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {session_.news_fd(), POLLIN, 0}};
    // Without a news descriptor only the first entry is polled, and the second keeps its revents
    // of 0.
    int n = ::poll(fds, session_.news_fd() >= 0 ? 2 : 1, wait_ms);
    if (n < 0) return;  // a signal: its news is taken below or next time
    if (fds[1].revents & POLLIN) display_.refresh();
    // Input is tested before a hang-up, so bytes still waiting are read before the program ends.
    if (fds[0].revents & POLLIN) {
        char buffer[256];
        ssize_t got = ::read(session_.input_fd(), buffer, sizeof buffer);
        if (got > 0) {
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), monotonic_now());
            return;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        throw pc::ProgramExit{kInputClosedStatus};  // end of input, or the terminal gone
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw pc::ProgramExit{kInputClosedStatus};
}

}  // namespace terminal
