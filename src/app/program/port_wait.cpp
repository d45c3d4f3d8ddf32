/*
 * Supplies the two callbacks of a bus::ClaimWait: one says who holds the port, the other is polled
 * to learn whether to go on waiting. The first poll switches the terminal to single keys and
 * installs signal handlers; restore undoes both. What the handlers need is kept in one set of
 * file-level variables, so only one PortWait may wait at a time.
 */
#include "app/program/port_wait.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace app {

namespace {

// What a signal that ends the program during the wait puts back.
int held_tty = -1;
termios held_modes{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction before[sizeof kEndingSignals / sizeof kEndingSignals[0]];

// The modes go back before the signal is raised again with its default action, which ends the
// program with the status a shell expects.
extern "C" void give_back(int signal) {
    if (held_tty >= 0) ::tcsetattr(held_tty, TCSANOW, &held_modes);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

PortWait::PortWait(std::string device, std::FILE* err, int tty)
    : device_(std::move(device)), err_(err), tty_(tty) {
    // Both callbacks hold this, which is why the object may not be copied.
    wait_.held = [this](const std::string& holder) {
        std::fprintf(err_, "iicadj: %s holds %s: waiting up to %lld s for it (Esc gives up)\n",
                     holder.c_str(), device_.c_str(),
                     static_cast<long long>(wait_.bound.count() / 1000));
        std::fflush(err_);
    };
    wait_.keep_waiting = [this] { return keep_waiting(); };
}

PortWait::~PortWait() { restore(); }

// The first time: the terminal hands over each key as it comes, unechoed
// (the signal keys stay). Then whatever came: Esc ends the wait.
bool PortWait::keep_waiting() {
    if (!keys_ && ::isatty(tty_) && ::tcgetattr(tty_, &saved_) == 0) {
        termios keys = saved_;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 0;
        keys.c_cc[VTIME] = 0;
        // Filled in before the handlers are installed, and those before the terminal changes, so a
        // signal in between finds modes to put back.
        held_modes = saved_;
        held_tty = tty_;
        struct sigaction action {};
        action.sa_handler = give_back;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &before[i]);
        keys_ = ::tcsetattr(tty_, TCSANOW, &keys) == 0;
    }
    // Without a terminal there are no keys to read, and the wait simply goes on.
    if (!keys_) return true;
    pollfd fd{tty_, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        char byte = 0;
        if (::read(tty_, &byte, 1) != 1) break;
        if (byte == 0x1B) return false;
    }
    return true;
}

void PortWait::restore() {
    if (!keys_) return;
    ::tcsetattr(tty_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        ::sigaction(kEndingSignals[i], &before[i], nullptr);
    held_tty = -1;
    keys_ = false;
}

}  // namespace app
