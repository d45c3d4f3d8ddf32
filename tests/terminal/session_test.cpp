#include "terminal/session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pty.h"

namespace {

using terminal::Session;
using test::Pty;

constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Session, EntersRawModeAndGivesTheTerminalBack) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ::tcgetattr(pty.slave, &before);
    {
        Session session({pty.slave, pty.slave});
        EXPECT_TRUE(session.input_is_terminal());
        ASSERT_TRUE(session.size());
        EXPECT_EQ(session.size()->columns, 80);
        EXPECT_EQ(session.size()->rows, 25);
        session.enter();
        session.enter();
        EXPECT_TRUE(session.active());
        termios raw{};
        ::tcgetattr(pty.slave, &raw);
        EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
        EXPECT_TRUE(raw.c_lflag & ISIG) << "Ctrl+C must still interrupt";
        EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
        EXPECT_FALSE(raw.c_oflag & OPOST);
        EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
        // The mouse modes off: a click left on by a program before would be
        // typed as keys.
        EXPECT_EQ(pty.output(std::chrono::milliseconds(500)),
                  "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l"
                  "\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l");
    }  // destruction restores
    termios after{};
    ::tcgetattr(pty.slave, &after);
    EXPECT_TRUE(same_modes(before, after));
    EXPECT_EQ(pty.output(std::chrono::milliseconds(500)), kLeave);
}

TEST(Session, OneAtATime) {
    Pty pty;
    Session session({pty.slave, pty.slave});
    EXPECT_THROW(Session({pty.slave, pty.slave}), std::logic_error);
}

TEST(Session, ResizeIsNews) {
    Pty pty;
    Session session({pty.slave, pty.slave});
    EXPECT_FALSE(session.take_news().any());
    ::raise(SIGWINCH);
    pollfd p{session.news_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "a resize wakes a waiting reader";
    EXPECT_TRUE(session.take_news().resized);
    EXPECT_FALSE(session.take_news().any());
}

std::string marker_pipe_text(int fd) {
    std::string out;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

int marker_fd = -1;
char kPort[] = "PORT";
Session* child_session = nullptr;  // the session of run_child's child
void write_marker(void* context) {
    [[maybe_unused]] ssize_t n = ::write(marker_fd, static_cast<const char*>(context), 4);
}

struct Ending {
    int status = -1;  // exit status, or -1
    int signal = 0;   // terminating signal, or 0
    std::string output;
    std::string marker;
    bool modes_restored = false;
};

// The child's signals as an interactive shell would start it: none blocked,
// and none ignored that the caller (a script's background job ignores
// SIGINT and SIGQUIT, nohup SIGHUP) ignored. A handler already there (a
// sanitizer's) stays.
void default_dispositions() {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs `end` in a child that owns a session on a fresh pseudo-terminal, with
// a registered signal cleanup; reports how the child ended and what it left.
Ending run_child(const std::function<void(Pty&)>& end) {
    Pty pty;
    termios before{};
    ::tcgetattr(pty.slave, &before);
    int marker[2];
    if (::pipe2(marker, O_NONBLOCK) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);  // a child that hangs fails the test instead of holding it
        // The pseudo-terminal becomes the child's controlling terminal, so
        // that a typed Ctrl+C signals it.
        ::setsid();
        ::ioctl(pty.slave, TIOCSCTTY, 0);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        default_dispositions();
        ::close(marker[0]);
        marker_fd = marker[1];
        Session session({pty.slave, pty.slave});
        child_session = &session;
        terminal::add_signal_cleanup(write_marker, kPort);
        session.enter();
        end(pty);
        ::_exit(99);
    }
    ::close(marker[1]);
    Ending ending;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    ending.output = pty.output();
    ending.marker = marker_pipe_text(marker[0]);
    ::close(marker[0]);
    termios after{};
    ::tcgetattr(pty.slave, &after);
    ending.modes_restored = same_modes(before, after);
    return ending;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether `sig` at its default action ends a process: found out by a child
// for each signal, so that the table below misses none.
bool ends_a_process(int sig) {
    pid_t pid = ::fork();
    if (pid == 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::signal(sig, SIG_DFL);
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, sig);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(sig);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {  // SIGTSTP, SIGTTIN, SIGTTOU: stop, not end
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

std::vector<int> terminating_signals() {
    std::vector<int> signals;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;  // cannot be caught
        if (sig > 31 && sig < SIGRTMIN) continue;        // the C library's own
        if (ends_a_process(sig)) signals.push_back(sig);
    }
    return signals;
}

std::string name_of(int sig) { return std::to_string(sig) + " " + strsignal(sig); }

// Something in this process (a sanitizer) handles `sig` before any session:
// the session hands a crash on to it, and it reports and exits its own way.
// An ignored signal is not handled: the child starts with it at its default.
bool handled_before(int sig) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) ||
           (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
}

TEST(SessionEnd, EveryTerminatingSignalRestoresRunsTheCleanupsAndEndsByTheSignal) {
    const std::vector<int> signals = terminating_signals();
    // The standard ones, SIGUSR1 to SIGPWR, and the real-time ones.
    ASSERT_GE(signals.size(), 22u + (SIGRTMAX - SIGRTMIN + 1));
    for (int sig : signals) {
        Ending e = run_child([sig](Pty&) { ::raise(sig); });
        if (handled_before(sig))
            EXPECT_TRUE(e.signal == sig || (e.status > 0 && e.status != 99))
                << name_of(sig) << ": exit status " << e.status << ", signal " << e.signal;
        else
            EXPECT_EQ(e.signal, sig) << name_of(sig) << ": exit status " << e.status;
        EXPECT_TRUE(e.modes_restored) << name_of(sig);
        EXPECT_TRUE(ends_with(e.output, kLeave)) << name_of(sig);
        EXPECT_EQ(e.marker, "PORT") << name_of(sig) << ": the registered cleanup ran";
    }
}

// Held, SIGINT, SIGTERM and SIGHUP wait for the program: the first is kept
// and wakes a reader, the program goes on, and ends by it when it says so,
// the terminal restored and the cleanups run; Ctrl+C typed is one of them.
// Any other signal ends it at once, held or not.
TEST(SessionEnd, HeldSignalsWaitUntilTheProgramEndsByThem) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        Ending e = run_child([sig](Pty& pty) {
            Session& session = *child_session;
            session.take_news();
            session.hold_signals(true);
            if (sig == SIGINT)
                pty.type("\x03");
            else
                ::raise(sig);
            pollfd p{session.news_fd(), POLLIN, 0};
            int woken = -1;
            while ((woken = ::poll(&p, 1, 5000)) < 0 && errno == EINTR) {
            }
            if (woken != 1) ::_exit(10);  // no wake
            if (session.held_signal() != sig) ::_exit(11);
            ::raise(SIGTERM);  // a second: the first stays the one held
            if (session.held_signal() != sig) ::_exit(12);
            terminal::end_by_signal(session.held_signal());
        });
        EXPECT_EQ(e.signal, sig) << name_of(sig) << ": exit status " << e.status;
        EXPECT_TRUE(e.modes_restored) << name_of(sig);
        EXPECT_TRUE(ends_with(e.output, kLeave)) << name_of(sig);
        EXPECT_EQ(e.marker, "PORT") << name_of(sig);
    }
}

TEST(SessionEnd, CtrlCTypedWhileBusyEndsByIt) {
    Ending e = run_child([](Pty& pty) {
        pty.type("\x03");
        for (;;) ::pause();  // busy or waiting alike: the signal ends it
    });
    EXPECT_EQ(e.signal, SIGINT) << "a shell reports 130";
    EXPECT_TRUE(e.modes_restored);
    EXPECT_EQ(e.marker, "PORT");
}

// A cleanup that writes where the signal came from (a trace flushed to the
// pipe or the file that refused the write): the write fails with `error`,
// it does not signal again.
struct FailingWrite {
    int fd;
    int error;
    const char* tag;
};
void write_again(void* context) {
    auto* w = static_cast<FailingWrite*>(context);
    std::string block(8192, 'x');
    if (::write(w->fd, block.data(), block.size()) < 0 && errno == w->error) [[maybe_unused]]
        ssize_t n = ::write(marker_fd, w->tag, std::strlen(w->tag));
}

// SIGPIPE and SIGXFSZ as the kernel sends them for a write: to a pipe that
// nobody reads, and past the file size limit (a trace under `ulimit -f`).
TEST(SessionEnd, AWriteTheKernelAnswersWithASignalRestoresToo) {
    Ending pipe_end = run_child([](Pty&) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        ::close(fds[0]);
        static FailingWrite again{fds[1], EPIPE, "+EPIPE"};
        terminal::add_signal_cleanup(write_again, &again);
        [[maybe_unused]] ssize_t n = ::write(fds[1], "x", 1);
    });
    EXPECT_EQ(pipe_end.signal, SIGPIPE) << pipe_end.status;
    EXPECT_TRUE(pipe_end.modes_restored);
    EXPECT_TRUE(ends_with(pipe_end.output, kLeave));
    EXPECT_EQ(pipe_end.marker, "PORT+EPIPE");

    Ending file_end = run_child([](Pty&) {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        char path[] = "/tmp/iicadj-limit-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0) return;
        ::unlink(path);
        static FailingWrite again{fd, EFBIG, "+EFBIG"};
        terminal::add_signal_cleanup(write_again, &again);
        std::string block(8192, 'x');
        for (int i = 0; i < 2; ++i)  // the first write stops at the limit
            [[maybe_unused]] ssize_t n = ::write(fd, block.data(), block.size());
    });
    EXPECT_EQ(file_end.signal, SIGXFSZ) << file_end.status;
    EXPECT_TRUE(file_end.modes_restored);
    EXPECT_TRUE(ends_with(file_end.output, kLeave));
    EXPECT_EQ(file_end.marker, "PORT+EFBIG");
}

TEST(SessionEnd, ExitFromAnywhereRestores) {
    Ending e = run_child([](Pty&) { std::exit(5); });
    EXPECT_EQ(e.status, 5);
    EXPECT_TRUE(e.modes_restored);
    EXPECT_TRUE(ends_with(e.output, kLeave));
    EXPECT_EQ(e.marker, "PORT") << "no destructor runs on std::exit: the cleanup must";
}

TEST(SessionEnd, CrashRestoresThenStillCrashes) {
    Ending abort_end = run_child([](Pty&) { std::abort(); });
    EXPECT_EQ(abort_end.signal, SIGABRT);
    EXPECT_TRUE(abort_end.modes_restored);
    EXPECT_TRUE(ends_with(abort_end.output, kLeave));
    EXPECT_EQ(abort_end.marker, "PORT");

    Ending segv = run_child([](Pty&) { ::raise(SIGSEGV); });
    // Killed by the signal, or a sanitizer's report and its exit status.
    EXPECT_TRUE(segv.signal == SIGSEGV || (segv.status > 0 && segv.status != 99))
        << segv.status << " " << segv.signal;
    EXPECT_TRUE(segv.modes_restored);
    EXPECT_EQ(segv.marker, "PORT");
}

// Unbounded recursion, without the compiler seeing that it never ends.
volatile int never = -1;
int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == never) return 0;
    return recurse(depth + 1) + frame[0];
}

TEST(SessionEnd, StackOverflowRestoresThenStillCrashes) {
    Ending e = run_child([](Pty&) { recurse(0); });
    EXPECT_TRUE(e.signal == SIGSEGV || (e.status > 0 && e.status != 99))
        << e.status << " " << e.signal;
    EXPECT_TRUE(e.modes_restored) << "the handler ran, on a stack of its own";
    EXPECT_TRUE(ends_with(e.output, kLeave));
    EXPECT_EQ(e.marker, "PORT");
}

// A signal as the kernel reports a breakpoint trap or a refused system call:
// unlike a memory fault, nothing repeats it once the handler returns.
void kernel_report(int sig, int code) {
    siginfo_t info{};
    info.si_signo = sig;
    info.si_code = code;
    ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), sig, &info);
}

TEST(SessionEnd, TrapsThatDoNotRepeatAreStillReported) {
    const std::pair<int, int> traps[] = {{SIGTRAP, TRAP_BRKPT}, {SIGSYS, 1 /* SYS_SECCOMP */}};
    for (const auto& trap : traps) {
        const int sig = trap.first;
        const int code = trap.second;
        Ending e = run_child([sig, code](Pty&) { kernel_report(sig, code); });
        EXPECT_EQ(e.signal, sig) << strsignal(sig) << ": exit status " << e.status;
        EXPECT_TRUE(e.modes_restored) << strsignal(sig);
        EXPECT_EQ(e.marker, "PORT") << strsignal(sig);
    }
}

TEST(SessionEnd, RemovedCleanupDoesNotRun) {
    Ending e = run_child([](Pty&) {
        terminal::remove_signal_cleanup(write_marker, kPort);
        ::raise(SIGTERM);
    });
    EXPECT_EQ(e.signal, SIGTERM);
    EXPECT_EQ(e.marker, "");
}

}  // namespace
