// A pseudo-terminal pair for tests of the real terminal: the program side
// (`slave`) is what the session owns, the test reads and types on `master`.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test {

struct Pty {
    int master = -1;
    int slave = -1;

    explicit Pty(int columns = 80, int rows = 25) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
        if (master >= 0) ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    bool ok() const { return master >= 0; }

    void resize(int columns, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(columns);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master, TIOCSWINSZ, &ws);
    }
    void type(const std::string& bytes) {
        [[maybe_unused]] ssize_t n = ::write(master, bytes.data(), bytes.size());
    }
    // What the program side wrote: waits up to `wait` for a first byte, then
    // reads until the line has been quiet for a moment (a pseudo-terminal
    // passes bytes on asynchronously).
    std::string output(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        std::string out;
        int timeout = static_cast<int>(wait.count());
        char buffer[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, timeout) <= 0) break;
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
            timeout = 20;
        }
        return out;
    }
};

}  // namespace test
