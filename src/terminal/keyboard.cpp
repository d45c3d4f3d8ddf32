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

Keyboard::Keyboard(Session& session, Display& display)
    : session_(session),
      display_(display),
      decoder_(session.escape_timeout()),
      notice_turns_(display.notice_turns()) {}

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
    if (timeout) deadline = monotonic_now() + *timeout;
    for (;;) {
        forget_unseen();
        if (auto key = decoder_.next()) return key;
        Time now = monotonic_now();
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
        forget_unseen();
        now = monotonic_now();
        decoder_.expire(now);
        if (decoder_.has_key()) continue;
        if (deadline && now >= *deadline) return std::nullopt;
    }
}

void Keyboard::wait_for_input(int wait_ms) {
    pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {session_.news_fd(), POLLIN, 0}};
    int n = ::poll(fds, session_.news_fd() >= 0 ? 2 : 1, wait_ms);
    if (n < 0) return;  // a signal: its news is taken below or next time
    if (fds[1].revents & POLLIN) {
        int turns = display_.notice_turns();
        display_.refresh();
        // The notice came or went: the input that was waiting is gone.
        if (display_.notice_turns() != turns) return;
    }
    if (fds[0].revents & POLLIN) {
        char buffer[256];
        ssize_t got = ::read(session_.input_fd(), buffer, sizeof buffer);
        if (got > 0) {
            // Typed while the notice hides the screen: dropped.
            if (!display_.showing_notice())
                decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)),
                              monotonic_now());
            return;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        throw pc::ProgramExit{kInputClosedStatus};  // end of input, or the terminal gone
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) throw pc::ProgramExit{kInputClosedStatus};
}

}  // namespace terminal
