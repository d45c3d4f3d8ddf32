// The interactive program's wait for a parallel port that another holds,
// before its screen is up: the wait said on standard error, and Esc on the
// terminal gives up at once. The terminal is put back as it was on every
// way out of the wait (its end, and the signals that end the program).
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

#include "bus/ppdev.h"

namespace app {

// The program's exit status when the port stayed held by another for the
// whole wait, or the wait was given up.
inline constexpr int kExitPortHeld = 3;

class PortWait {
public:
    // `device` is the port the wait is for; `tty` the terminal the keys come
    // from (not changed until the claim has to wait).
    PortWait(std::string device, std::FILE* err, int tty);
    ~PortWait();
    PortWait(const PortWait&) = delete;
    PortWait& operator=(const PortWait&) = delete;

    bus::ClaimWait& wait() { return wait_; }

private:
    bool keep_waiting();
    void restore();

    std::string device_;
    std::FILE* err_;
    int tty_;
    bool keys_ = false;  // the terminal is set to hand over each key
    termios saved_{};
    bus::ClaimWait wait_;
};

}  // namespace app
