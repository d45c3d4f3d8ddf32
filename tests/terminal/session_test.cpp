#include "terminal/session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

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
        EXPECT_EQ(pty.output(std::chrono::milliseconds(500)), "\x1b[?1049h\x1b[?7l\x1b[?25l");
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
        ::close(marker[0]);
        marker_fd = marker[1];
        Session session({pty.slave, pty.slave});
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

TEST(SessionEnd, TerminatingSignalsRestoreAndExitWith128PlusSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        Ending e = run_child([sig](Pty&) { ::raise(sig); });
        EXPECT_EQ(e.status, 128 + sig) << strsignal(sig);
        EXPECT_TRUE(e.modes_restored) << strsignal(sig);
        EXPECT_TRUE(ends_with(e.output, kLeave)) << strsignal(sig);
        EXPECT_EQ(e.marker, "PORT") << strsignal(sig) << ": the registered cleanup ran";
    }
}

TEST(SessionEnd, CtrlCTypedWhileBusyEndsWith130) {
    Ending e = run_child([](Pty& pty) {
        pty.type("\x03");
        for (;;) ::pause();  // busy or waiting alike: the signal ends it
    });
    EXPECT_EQ(e.status, 130);
    EXPECT_TRUE(e.modes_restored);
    EXPECT_EQ(e.marker, "PORT");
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
    EXPECT_EQ(e.status, 128 + SIGTERM);
    EXPECT_EQ(e.marker, "");
}

}  // namespace
