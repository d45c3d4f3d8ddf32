#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace terminal {

namespace {

// Alternate screen on, autowrap off, cursor hidden, and every mouse mode a
// program before may have left on turned off (X10, normal, highlight,
// button-event and any-event tracking, and the UTF-8, SGR and urxvt
// codings), so that a click is not typed as keys; and back (the mouse stays
// off).
constexpr char kEnter[] =
    "\x1b[?1049h\x1b[?7l\x1b[?25l"
    "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Every signal whose default action ends the process, the crash signals
// aside, and the real-time signals SIGRTMIN to SIGRTMAX (see
// for_each_terminating). Those the kernel sends for a write (SIGPIPE for a
// pipe with no reader, SIGXFSZ for a file over its size limit) included:
// they end the program as they would have, only with the terminal given
// back first.
constexpr int kTerminating[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGPIPE,
    SIGALRM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrashing[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

template <typename Each>
void for_each_terminating(Each each) {
    for (int s : kTerminating) each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

// What the signal handlers need, set up before they are installed. Signal
// handlers can reach nothing else, hence a file-scope record.
struct SignalShared {
    int input = -1;
    int output = -1;
    termios saved{};
    termios raw{};
    volatile std::sig_atomic_t active = 0;  // the terminal is in raw mode
    int news_read = -1;
    int news_write = -1;
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t holding = 0;  // SIGINT, SIGTERM, SIGHUP held
    volatile std::sig_atomic_t held = 0;     // the first of them, while held
    sigset_t terminating{};                  // blocked while the terminal changes hands
    struct sigaction previous[NSIG] {};
    bool installed[NSIG]{};
    // A stack for the crash handlers, so that they run after a stack
    // overflow too; used only when nobody (a sanitizer) set one up before.
    alignas(16) char crash_stack[64 * 1024];
    bool own_crash_stack = false;
};

SignalShared shared;
bool session_exists = false;

static_assert(std::atomic<SignalCleanup>::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);
std::atomic<SignalCleanup> cleanup_functions[kMaxSignalCleanups];
std::atomic<void*> cleanup_contexts[kMaxSignalCleanups];

void write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;  // the terminal is gone: nothing more to show
        }
    }
}

// Async-signal-safe from here to the handlers.
void leave_now() {
    if (!shared.active) return;
    shared.active = 0;
    write_all(shared.output, kLeave, sizeof kLeave - 1);
    ::tcsetattr(shared.input, TCSANOW, &shared.saved);
}

void enter_now() {
    ::tcsetattr(shared.input, TCSANOW, &shared.raw);
    write_all(shared.output, kEnter, sizeof kEnter - 1);
    shared.active = 1;
}

void run_cleanups() {
    for (int i = 0; i < kMaxSignalCleanups; ++i) {
        SignalCleanup cleanup = cleanup_functions[i].load();
        if (cleanup) cleanup(cleanup_contexts[i].load());
    }
}

void wake() {
    if (shared.news_write < 0) return;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(shared.news_write, &byte, 1);
}

void on_terminating(int signal) {
    if (shared.holding && (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)) {
        int saved_errno = errno;
        if (!shared.held) shared.held = signal;
        wake();
        errno = saved_errno;
        return;
    }
    leave_now();
    run_cleanups();
    // End by the signal itself, as its default action would have (with a
    // core dump where it makes one), so that whoever waits for the process
    // sees what ended it. The signal is blocked while its handler runs: it
    // comes once it is unblocked.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + signal);  // not reached
}

void on_crashing(int signal, siginfo_t* info, void*) {
    int saved_errno = errno;
    leave_now();
    run_cleanups();
    // Hand the signal on to what handled it before (the default: a core dump
    // or a sanitizer's report). A fault of the processor happens again when
    // the handler returns, with its own details; anything else (a signal that
    // was sent, a breakpoint trap, a refused system call) would not, so it is
    // raised again.
    ::sigaction(signal, &shared.previous[signal], nullptr);
    bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (!fault || info == nullptr || info->si_code <= 0) ::raise(signal);
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    shared.resized = 1;
    wake();
    errno = saved_errno;
}

void install(int signal, void (*handler)(int), void (*action)(int, siginfo_t*, void*));

void on_stop(int) {
    int saved_errno = errno;
    bool was_active = shared.active;
    leave_now();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    ::sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTSTP, &stop, nullptr);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until SIGCONT
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    struct sigaction again {};
    again.sa_handler = on_stop;
    ::sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &again, nullptr);
    if (was_active) enter_now();
    shared.continued = 1;
    wake();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    // Whoever stopped the process may have changed the terminal meanwhile.
    if (shared.active) enter_now();
    shared.continued = 1;
    wake();
    errno = saved_errno;
}

// std::exit runs no destructor of the program's objects: the cleanups stand
// in for them, as on a signal.
void at_exit() {
    leave_now();
    run_cleanups();
}

void install(int signal, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    // A signal the process was started with ignored stays ignored.
    if (previous.sa_handler == SIG_IGN && !(previous.sa_flags & SA_SIGINFO)) return;
    struct sigaction next {};
    ::sigemptyset(&next.sa_mask);
    next.sa_flags = SA_RESTART;
    if (action) {
        next.sa_sigaction = action;
        next.sa_flags |= SA_SIGINFO | SA_ONSTACK;
    } else {
        next.sa_handler = handler;
    }
    // While one of ours runs the others wait, so the terminal is restored
    // once and cleanly, and a cleanup's write to a closed pipe or past the
    // file size limit fails instead of signalling again.
    next.sa_mask = shared.terminating;
    ::sigaction(signal, &next, &shared.previous[signal]);
    shared.installed[signal] = true;
}

void uninstall_all() {
    for (int s = 1; s < NSIG; ++s) {
        if (!shared.installed[s]) continue;
        ::sigaction(s, &shared.previous[s], nullptr);
        shared.installed[s] = false;
    }
}

void set_up_crash_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t stack{};
    stack.ss_sp = shared.crash_stack;
    stack.ss_size = sizeof shared.crash_stack;
    shared.own_crash_stack = ::sigaltstack(&stack, nullptr) == 0;
}

void take_down_crash_stack() {
    if (!shared.own_crash_stack) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    shared.own_crash_stack = false;
}

}  // namespace

bool add_signal_cleanup(SignalCleanup cleanup, void* context) {
    for (int i = 0; i < kMaxSignalCleanups; ++i) {
        if (cleanup_functions[i].load() != nullptr) continue;
        cleanup_contexts[i].store(context);
        cleanup_functions[i].store(cleanup);
        return true;
    }
    return false;
}

void remove_signal_cleanup(SignalCleanup cleanup, void* context) {
    for (int i = 0; i < kMaxSignalCleanups; ++i)
        if (cleanup_functions[i].load() == cleanup && cleanup_contexts[i].load() == context)
            cleanup_functions[i].store(nullptr);
}

void end_by_signal(int signal) {
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &shared.terminating, &old);
    shared.holding = 0;
    on_terminating(signal);
    ::_exit(128 + signal);  // not reached
}

bool is_controlling_terminal(int fd) {
    pid_t session = ::tcgetsid(fd);
    return session >= 0 && session == ::getsid(0);
}

Session::Session() : Session(Options{}) {}

Session::Session(Options options) : options_(options) {
    if (session_exists) throw std::logic_error("one terminal session at a time");
    session_exists = true;
    static bool exit_hook = (std::atexit(at_exit), true);
    (void)exit_hook;
    shared.input = options_.input;
    shared.output = options_.output;
    shared.active = 0;
    shared.resized = 0;
    shared.continued = 0;
    shared.holding = 0;
    shared.held = 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        shared.news_read = fds[0];
        shared.news_write = fds[1];
    }
    ::sigemptyset(&shared.terminating);
    for_each_terminating([](int s) { ::sigaddset(&shared.terminating, s); });
    for_each_terminating([](int s) {
        // One started ignored stays ignored; one that something in the
        // process handles already (a profiler's SIGPROF) is left to it.
        struct sigaction current {};
        ::sigaction(s, nullptr, &current);
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
            install(s, on_terminating, nullptr);
    });
    set_up_crash_stack();
    for (int s : kCrashing) install(s, nullptr, on_crashing);
    install(SIGWINCH, on_resize, nullptr);
    install(SIGTSTP, on_stop, nullptr);
    install(SIGCONT, on_continue, nullptr);
}

Session::~Session() {
    shared.holding = 0;
    restore();
    uninstall_all();
    take_down_crash_stack();
    if (shared.news_read >= 0) ::close(shared.news_read);
    if (shared.news_write >= 0) ::close(shared.news_write);
    shared.news_read = shared.news_write = -1;
    session_exists = false;
}

bool Session::input_is_terminal() const { return ::isatty(options_.input) == 1; }
bool Session::output_is_terminal() const { return ::isatty(options_.output) == 1; }

std::optional<Size> Session::size() const {
    winsize ws{};
    if (::ioctl(options_.output, TIOCGWINSZ, &ws) != 0 &&
        ::ioctl(options_.input, TIOCGWINSZ, &ws) != 0)
        return std::nullopt;
    if (ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return Size{ws.ws_col, ws.ws_row};
}

void Session::enter() {
    if (shared.active) return;
    termios saved{};
    if (::tcgetattr(options_.input, &saved) != 0) return;  // not a terminal: nothing to set
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl+Z is a key
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &shared.terminating, &old);
    shared.saved = saved;
    shared.raw = raw;
    enter_now();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void Session::restore() {
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &shared.terminating, &old);
    if (shared.active) {
        shared.active = 0;
        write_all(shared.output, kLeave, sizeof kLeave - 1);
        ::tcsetattr(shared.input, TCSADRAIN, &shared.saved);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool Session::active() const { return shared.active; }

void Session::discard_input() { ::tcflush(options_.input, TCIFLUSH); }

void Session::hold_signals(bool hold) { shared.holding = hold ? 1 : 0; }

int Session::held_signal() const { return shared.held; }

void Session::write(std::string_view bytes) {
    write_all(options_.output, bytes.data(), bytes.size());
}

int Session::news_fd() const { return shared.news_read; }

Session::News Session::take_news() {
    char buffer[64];
    if (shared.news_read >= 0)
        while (::read(shared.news_read, buffer, sizeof buffer) > 0) {
        }
    News news;
    if (shared.resized) {
        shared.resized = 0;
        news.resized = true;
    }
    if (shared.continued) {
        shared.continued = 0;
        news.continued = true;
    }
    return news;
}

}  // namespace terminal
