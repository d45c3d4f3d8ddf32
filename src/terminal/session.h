// The terminal session: owns the controlling terminal (standard input and
// output) while the program runs. It sets raw mode (keeping the signal keys,
// so Ctrl+C works even while the program is busy), the alternate screen and
// the hidden cursor, and undoes all of it on every way out:
//   - destruction (a normal end, an exit through pc::ProgramExit);
//   - std::exit from anywhere (an atexit handler, which also runs the
//     signal cleanups below: no destructor runs);
//   - every signal whose default action ends the process: SIGINT, SIGTERM,
//     SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU, SIGXFSZ,
//     SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
//     signals: restored, cleanups run, then the process ends by the same
//     signal, as it would have without the session (a shell reports
//     128 + the signal, 130 for Ctrl+C);
//   - the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
//     SIGSYS), a stack overflow included: restored, cleanups run, then the
//     signal goes on to whatever handled it before (the default: the crash
//     is reported as usual);
//   - SIGTSTP sent from outside: restored while stopped, raw again on SIGCONT.
// Signals the process was started with ignored (nohup, a background job)
// stay ignored, and a terminating signal something else in the process
// already handles stays with it. Ctrl+Z does not suspend: it reaches the program as a key, as
// on the PC.
//
// Everything a signal handler does is async-signal-safe: precomputed bytes,
// write(2), tcsetattr(3), and the registered cleanups. One session exists at
// a time.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "terminal/profile.h"

namespace terminal {

// A cleanup other devices need when a signal ends the program, e.g. the port
// backend releasing the parallel port. It runs inside the signal handler, so
// it must be async-signal-safe (close(2), ioctl(2), write(2)...). Register it
// once the resource is held, remove it before the resource goes. At most
// kMaxSignalCleanups at a time; returns false when full. Cleanups run on the
// terminating and crash signals and on std::exit, not on a normal end (RAII
// covers that).
using SignalCleanup = void (*)(void* context);
inline constexpr int kMaxSignalCleanups = 4;
bool add_signal_cleanup(SignalCleanup cleanup, void* context);
void remove_signal_cleanup(SignalCleanup cleanup, void* context);

// Ends the program by `signal` as a session's handler does: the terminal
// given back, the cleanups run, then the signal's default action (a shell
// sees 128 + the signal). For a signal held (Session::hold_signals) once
// what it waited for is done.
[[noreturn]] void end_by_signal(int signal);

// Whether `fd` is the controlling terminal of the program's session: only
// then do Ctrl+C and the terminal's size changes reach the program as
// signals (a program started by setsid(1) has none).
bool is_controlling_terminal(int fd);

// The exit status when standard input ends (the terminal went away): the
// same as a hang-up.
inline constexpr int kInputClosedStatus = 128 + 1;

class Session {
public:
    struct Options {
        int input = 0;  // file descriptors of the terminal
        int output = 1;
        std::chrono::milliseconds escape_timeout{25};  // lone Esc -> Esc key
    };

    // Installs the signal handlers; touches nothing of the terminal.
    Session();
    explicit Session(Options options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool input_is_terminal() const;
    bool output_is_terminal() const;
    // The terminal's size, if it tells it.
    std::optional<Size> size() const;

    // Raw mode, alternate screen, autowrap off, hidden cursor. Idempotent.
    void enter();
    // Gives the terminal back as it was. Idempotent.
    void restore();
    bool active() const;

    // Drops what was typed and not yet read.
    void discard_input();

    // While held, SIGINT, SIGTERM and SIGHUP do not end the program: the
    // first of them is kept, for held_signal(), and wakes a wait on
    // news_fd(); a program that holds them ends by it once what must not be
    // cut (a unit on the bus) is done (end_by_signal). Every other signal
    // acts as before. Not holding again leaves a held signal kept.
    void hold_signals(bool hold);
    // The first of them that came while held, or 0.
    int held_signal() const;

    // Writes all of `bytes` with as few write(2) calls as the terminal takes.
    void write(std::string_view bytes);

    int input_fd() const { return options_.input; }
    // Readable when a signal left news (a resize, a return from a stop).
    int news_fd() const;
    struct News {
        bool resized = false;
        bool continued = false;
        bool any() const { return resized || continued; }
    };
    News take_news();

    std::chrono::milliseconds escape_timeout() const { return options_.escape_timeout; }

private:
    Options options_;
};

}  // namespace terminal
