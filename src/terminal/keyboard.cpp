#include "terminal/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/machine.h"

namespace terminal {

namespace {

Time monotonic_now() {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

Keyboard::Keyboard(Session& session, Display& display, const pc::Clock* clock)
    : session_(session),
      display_(display),
      clock_(clock),
      decoder_(session.escape_timeout()),
      notice_turns_(display.notice_turns()) {}

Time Keyboard::now() const { return clock_ ? clock_->now() : monotonic_now(); }

void Keyboard::forget_unseen() {
    if (display_.notice_turns() == notice_turns_) return;
    // Keys decoded or begun before the notice came (or went) would act
    // unseen.
    notice_turns_ = display_.notice_turns();
    decoder_ = KeyDecoder(session_.escape_timeout());
}

std::optional<std::uint16_t> Keyboard::next_key(std::optional<std::chrono::milliseconds> timeout) {
    // Keys are read one at a time, without echo.
    session_.enter();
    std::optional<Time> deadline;
    if (timeout) deadline = now() + *timeout;
    for (;;) {
        take_news();
        // A signal the session holds ends the wait: the program ends by it
        // once it has put away what it holds.
        if (int signal = session_.held_signal()) throw pc::ProgramExit{128 + signal};
        forget_unseen();
        if (auto key = decoder_.next()) return key;
        // Everything already typed goes to the decoder before it may decide
        // that a sequence has ended: bytes of a key that wait in the
        // terminal, however long ago they came, belong to it.
        if (read_waiting()) continue;
        Time at = now();
        decoder_.expire(at);
        if (decoder_.has_key()) continue;
        if (deadline && at >= *deadline) return std::nullopt;
        std::optional<Time> until = deadline;
        if (auto pending = decoder_.deadline())
            until = until ? std::min(*until, *pending) : *pending;
        int wait_ms = -1;
        if (until) {
            auto left = *until - at;
            // Rounded up, so a wait never ends just before its time and spins.
            wait_ms = left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
        }
        wait_for_input(wait_ms);
    }
}

void Keyboard::take_news() {
    pollfd news{session_.news_fd(), POLLIN, 0};
    if (news.fd >= 0 && ::poll(&news, 1, 0) > 0 && (news.revents & POLLIN)) display_.refresh();
}

bool Keyboard::read_waiting() {
    pollfd input{session_.input_fd(), POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return false;
    if (input.revents & POLLIN) {
        char buffer[256];
        ssize_t got = ::read(session_.input_fd(), buffer, sizeof buffer);
        if (got > 0) {
            // Typed while the notice hides the screen: dropped.
            if (!display_.showing_notice())
                decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), now());
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        throw pc::ProgramExit{kInputClosedStatus};  // end of input, or the terminal gone
    }
    if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) throw pc::ProgramExit{kInputClosedStatus};
    return false;
}

void Keyboard::wait_for_input(int wait_ms) {
    pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {session_.news_fd(), POLLIN, 0}};
    // Whatever came, news or input, is taken on the next turn: the news
    // first, since input waiting when the notice comes or goes is dropped.
    ::poll(fds, session_.news_fd() >= 0 ? 2 : 1, wait_ms);
}

}  // namespace terminal
