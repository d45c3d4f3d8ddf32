/*
 * Drives the real Display, Keyboard and Bell through a pseudo-terminal: the test types bytes and
 * resizes at the master end, the code under test works on the slave end, and what it writes is
 * read back as raw escape sequences or fed to a model terminal. Size changes are announced by a
 * SIGWINCH the tests send themselves, and the display acts on them in begin() or while the
 * keyboard is read. Most tests run in real time, so their waits are real; one gives the keyboard a
 * virtual clock.
 */
#include "terminal/display.h"
#include "terminal/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "platform/machine.h"
#include "pty.h"
#include "support/doubles.h"
#include "vt_model.h"

namespace {

using namespace std::chrono_literals;
using terminal::Bell;
using terminal::Display;
using terminal::Keyboard;
using terminal::Session;
using test::Pty;

// A pseudo-terminal with the session, display and keyboard on it, and a blank screen image to draw
// from. The order of the members matters: each is built from those above it, and they are
// destroyed in reverse, so the session goes before the descriptors it uses.
struct Terminal {
    explicit Terminal(int columns = 80, int rows = 25, const char* term = "xterm-256color",
                      const char* no_color = nullptr)
        : pty(columns, rows),
          session({pty.slave, pty.slave}),
          display(session, terminal::profile_for(term, nullptr, no_color)),
          keyboard(session, display) {
        for (int i = 0; i < pc::kVideoBytes; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        image.cells = cells.data();
        image.cursor_visible = false;
    }
    // Column and row count from 0 here, unlike in the test machine's helpers.
    void put(int column, int row, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            cells[(row * 80 + column + static_cast<int>(i)) * 2] =
                static_cast<std::uint8_t>(text[i]);
    }
    Pty pty;
    Session session;
    Display display;
    Keyboard keyboard;
    std::array<std::uint8_t, pc::kVideoBytes> cells{};
    pc::ScreenImage image;
};

TEST(Display, VideoModeFollowsTheTerminal) {
    EXPECT_EQ(Terminal(80, 25).display.video_mode(), 3);
    EXPECT_EQ(Terminal(120, 40).display.video_mode(), 3);
    // With the no-colour setting given, the mode is 7, the monochrome one.
    EXPECT_EQ(Terminal(80, 25, "xterm-256color", "1").display.video_mode(), 7);
    EXPECT_EQ(Terminal(80, 24).display.video_mode(), 3) << "the notice until it grows";
    // Too few columns are refused outright, whereas 80x24 above still reports mode 3 and is left
    // to the notice.
    for (auto [columns, rows] : {std::pair{79, 25}, std::pair{40, 24}}) {
        Terminal t(columns, rows);
        int mode = t.display.video_mode();
        EXPECT_TRUE(mode != 2 && mode != 3 && mode != 7) << columns << "x" << rows;
        EXPECT_NE(t.display.refusal(), "");
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // The inner block ends the session and display before the pipe they use is closed.
        Session piped({fds[0], fds[1]});
        Display display(piped, terminal::profile_for("xterm", nullptr, nullptr));
        int mode = display.video_mode();
        EXPECT_TRUE(mode != 2 && mode != 3 && mode != 7) << "a pipe is not a terminal";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// A terminal of 80x24 (most terminals' size) at the start: the notice, and
// the program waits until the terminal grows; or Esc ends it.
TEST(Display, AtTheStartATooSmallTerminalWaitsForItToGrow) {
    {
        Terminal t(80, 24);
        // begin() blocks while the terminal is too small, so another thread has to enlarge it.
        // That thread signals the whole process with kill, since raise would signal only the
        // thread that calls it.
        std::thread grow([&t] {
            std::this_thread::sleep_for(200ms);
            t.pty.resize(80, 25);
            ::kill(::getpid(), SIGWINCH);
        });
        t.display.begin();
        // The thread uses `t`, so it must be finished before `t` goes out of scope.
        grow.join();
        EXPECT_NE(t.pty.output(500ms).find("this one is 80x24"), std::string::npos);
        EXPECT_FALSE(t.display.showing_notice());
        t.put(0, 0, "HELLO");
        t.display.present(t.image);
        EXPECT_NE(t.pty.output(500ms).find("HELLO"), std::string::npos);
    }
    Terminal t(100, 20);
    std::thread esc([&t] {
        std::this_thread::sleep_for(200ms);
        t.pty.type("\x1b");
    });
    try {
        t.display.begin();
        // Esc has to leave begin() by the exception; a plain return fails the test.
        ADD_FAILURE() << "begin returned";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    esc.join();
    EXPECT_NE(t.pty.output(500ms).find("Esc ends iicadj."), std::string::npos);
}

// The label down column 80 from row 5, over blanks only: a cell a screen
// fills there keeps what it drew.
TEST(Display, ALabelDownTheLastColumnWhereNothingIsDrawn) {
    Terminal t;
    t.display.set_label("SIM MON");
    t.display.begin();
    // Row 6 counted from 0, where the label, starting at row 4, would put its M.
    t.cells[(6 * 80 + 79) * 2] = 'X';
    t.display.present(t.image);
    std::string out = t.pty.output(500ms);
    test::VtModel vt;
    // Starts at the clearing of the screen, leaving out what the session sends before it.
    vt.feed(out.substr(out.find("\x1b[0m\x1b[2J")));
    ASSERT_TRUE(vt.errors.empty()) << vt.errors.front();
    std::string column;
    for (int row = 0; row < 25; ++row) column += static_cast<char>(vt.at(79, row).glyph);
    // Four blank rows, then the label with its third letter covered by the X, then 14 blanks: 4 +
    // 7 + 14 = 25 rows.
    EXPECT_EQ(column, "    SIX MON" + std::string(14, ' '));
    EXPECT_EQ(vt.at(79, 4).pen.foreground, "93") << "bright yellow";
    // The label goes to the terminal only and is not written into the caller's cells.
    EXPECT_EQ(t.cells[(4 * 80 + 79) * 2], ' ') << "the program's image is its own";
}

TEST(Display, AskingTheModeLeavesTheTerminalAlone) {
    Terminal t;
    t.display.video_mode();
    EXPECT_FALSE(t.session.active());
    EXPECT_EQ(t.pty.output(50ms), "");
}

TEST(Display, NoticeWhileTooSmallThenRedrawsInFull) {
    Terminal t;
    t.display.begin();
    t.put(0, 0, "HELLO");
    t.display.present(t.image);
    std::string first = t.pty.output(500ms);
    EXPECT_NE(first.find("HELLO"), std::string::npos);

    t.pty.resize(60, 20);
    ::raise(SIGWINCH);
    // The resize is acted on inside this read, which still times out without a key.
    EXPECT_FALSE(t.keyboard.next_key(100ms)) << "no key was typed";
    EXPECT_EQ(t.pty.output(500ms), terminal::small_terminal_notice({60, 20}));

    // The program goes on drawing meanwhile; nothing of it shows.
    t.put(0, 1, "WORLD");
    t.display.present(t.image);
    EXPECT_EQ(t.pty.output(50ms), "");

    t.pty.resize(80, 25);
    ::raise(SIGWINCH);
    EXPECT_FALSE(t.keyboard.next_key(100ms));
    std::string redrawn = t.pty.output(500ms);
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(redrawn.rfind("\x1b[0m\x1b[2J", 0), 0u) << "cleared first";
    EXPECT_NE(redrawn.find("HELLO"), std::string::npos);
    EXPECT_NE(redrawn.find("WORLD"), std::string::npos) << "the latest image is drawn";
}

// The rows a model terminal of `size` shows for the notice.
std::vector<std::string> notice_rows(terminal::Size size) {
    test::VtModel vt(size.columns, size.rows);
    vt.feed(terminal::small_terminal_notice(size));
    EXPECT_TRUE(vt.errors.empty()) << vt.errors.front();
    std::vector<std::string> rows;
    for (int row = 0; row < size.rows; ++row) {
        std::string text;
        for (int column = 0; column < size.columns; ++column)
            text += static_cast<char>(vt.at(column, row).glyph);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased and then skipped.
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) rows.push_back(text);
    }
    return rows;
}

TEST(Display, TheNoticeFitsTheTerminalAndSaysKeysAreIgnored) {
    using Rows = std::vector<std::string>;
    EXPECT_EQ(notice_rows({79, 25}),
              (Rows{"iicadj needs a terminal of at least 80x25; this one is 79x25.",
                    "Keys typed until it is larger are ignored."}));
    // The first line is 35 characters; adding " 80x25;" would make 42, so it breaks before the
    // size.
    EXPECT_EQ(notice_rows({40, 25}),
              (Rows{"iicadj needs a terminal of at least", "80x25; this one is 40x25.",
                    "Keys typed until it is larger are", "ignored."}));
    // "terminal of at least" fills all 20 columns exactly, and the text that does not fit in three
    // rows is left out.
    EXPECT_EQ(notice_rows({20, 3}),
              (Rows{"iicadj needs a", "terminal of at least", "80x25; this one is"}));
    EXPECT_EQ(notice_rows({4, 2}), (Rows{"iica", "need"})) << "a longer word is cut";
}

TEST(Keyboard, KeysTypedWhileTheNoticeIsShownAreDropped) {
    Terminal t;
    t.display.begin();
    t.display.present(t.image);
    t.pty.output(200ms);
    // Bytes typed reach the program's side before the test goes on.
    auto type = [&](const std::string& bytes) {
        t.pty.type(bytes);
        // Waiting for the slave end to become readable makes sure the key is there before the
        // resize or read that follows; otherwise it could arrive after the notice had changed and
        // pass the test by chance or fail it.
        pollfd p{t.pty.slave, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 1000), 1);
    };
    type("x");
    t.pty.resize(79, 25);
    ::raise(SIGWINCH);
    EXPECT_FALSE(t.keyboard.next_key(100ms)) << "typed ahead, unread when the notice came";
    EXPECT_TRUE(t.display.showing_notice());
    type("d");
    EXPECT_FALSE(t.keyboard.next_key(100ms)) << "typed while the notice is shown";
    // The start of an arrow key. If it were kept, the "A" typed at the end would complete it and
    // come out as Up.
    type("\x1b[");
    EXPECT_FALSE(t.keyboard.next_key(100ms)) << "a sequence begun while it is shown";
    type("y");
    t.pty.resize(80, 25);
    ::raise(SIGWINCH);
    EXPECT_FALSE(t.keyboard.next_key(100ms)) << "typed while it was shown, unread when it went";
    EXPECT_FALSE(t.display.showing_notice());
    type("A");
    // Scan code 0x1E in the high byte, the character 'A' (0x41) in the low one.
    EXPECT_EQ(t.keyboard.next_key(1000ms), 0x1E41) << "keys reach the program again, whole";
}

// Blank runs are erased in colour on xterm; to the terminal's edge only
// where that edge is column 80.
TEST(Display, FullDrawingErasesBlanks) {
    // At 80 columns erasing to the end of the line is right; at 100 it would reach past the
    // program's screen, so exactly 80 cells are erased.
    for (int columns : {80, 100}) {
        Terminal t(columns, 25);
        t.display.begin();
        t.display.present(t.image);
        std::string first = t.pty.output(500ms);
        EXPECT_NE(first.find(columns == 80 ? "\x1b[K" : "\x1b[80X"), std::string::npos) << columns;
        EXPECT_EQ(first.find(columns == 80 ? "\x1b[80X" : "\x1b[K"), std::string::npos) << columns;
        // From the clearing on: the session's own modes come before.
        std::string drawing = first.substr(first.find("\x1b[0m\x1b[2J"));
        EXPECT_LT(drawing.size(), 200u) << "a screen of blanks costs a few bytes a row";
    }
}

TEST(Keyboard, KeysFromTheTerminal) {
    Terminal t;
    // Three keys in one go: a plain letter, Up, and F6 with the modifier 2, which is Shift. Each
    // read must take just its own bytes and leave the rest for the next.
    t.pty.type("a\x1b[A\x1b[17;2~");
    EXPECT_EQ(t.keyboard.next_key(std::nullopt), 0x1E61);
    EXPECT_EQ(t.keyboard.next_key(std::nullopt), pc::key::kUp);
    EXPECT_EQ(t.keyboard.next_key(std::nullopt), 0x5900);
    EXPECT_TRUE(t.session.active()) << "reading keys puts the terminal in raw mode";
}

// A held key queues bytes in the terminal while the program is busy: a read
// ends inside a sequence, and the rest is read long after the first part.
// The rest was already waiting, so the key is whole; and a lone Esc is
// timed from when nothing more came, not from when it was read.
TEST(Keyboard, ASequenceCutByAReadIsWholeWhenItsRestWasWaiting) {
    // Virtual time lets the test put many seconds between two reads without waiting for them; only
    // the pseudo-terminal itself needs real time.
    test::VirtualClock clock;
    Pty pty;
    Session session({pty.slave, pty.slave});
    Display display(session, terminal::profile_for("xterm-256color", nullptr, nullptr));
    Keyboard keyboard(session, display, &clock);
    session.enter();
    std::string held;
    // 251 letters and one whole Right key make 254 bytes, so a read of 256 ends after the ESC [ of
    // the second, with its C still waiting in the terminal.
    for (int i = 0; i < 40; ++i) held += "\x1b[C";
    // The first read of 256 bytes ends inside the second Right key.
    pty.type(std::string(251, 'a') + held);
    pollfd p{pty.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    std::this_thread::sleep_for(50ms);  // the pseudo-terminal passes every byte on
    for (int i = 0; i < 251; ++i) {
        ASSERT_EQ(keyboard.next_key(std::nullopt), 0x1E61) << i;
        // Over the 251 letters this adds up to about 17.6 seconds, so the cut sequence is old by
        // the time its rest is needed.
        clock.advance_to(clock.now() + 70ms);  // the program busy with each key
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(keyboard.next_key(0ms), pc::key::kRight) << "Right key " << i;
        clock.advance_to(clock.now() + 70ms);
    }
    EXPECT_FALSE(keyboard.next_key(0ms)) << "no byte of the keys is left over as a key";

    // A lone Esc read late waits its time from then.
    pty.type("\x1b");
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    // Five seconds pass while the Esc lies unread. They must not count towards its timeout, which
    // starts at the read below.
    clock.advance_to(clock.now() + 5s);
    EXPECT_FALSE(keyboard.next_key(0ms)) << "the Esc was only just read";
    // No new byte comes; the time alone turns the waiting Esc into a key.
    clock.advance_to(clock.now() + session.escape_timeout());
    EXPECT_EQ(keyboard.next_key(0ms), pc::key::kEsc);
}

TEST(Keyboard, NothingTypedTimesOutOrPollsEmpty) {
    Terminal t;
    EXPECT_FALSE(t.keyboard.next_key(0ms));
    auto start = std::chrono::steady_clock::now();
    // Only a lower bound is checked, as a busy machine may take longer.
    EXPECT_FALSE(t.keyboard.next_key(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(Keyboard, LoneEscComesAfterTheTimeout) {
    Terminal t;
    // The time is taken before the Esc is typed, so the measured span covers the whole wait for a
    // possible rest of a sequence.
    auto start = std::chrono::steady_clock::now();
    t.pty.type("\x1b");
    EXPECT_EQ(t.keyboard.next_key(std::nullopt), pc::key::kEsc);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

TEST(Keyboard, InputClosingEndsTheProgram) {
    Terminal t;
    // Raw mode is entered while the terminal still exists; closing the master end then hangs up
    // the slave the keyboard reads from.
    t.session.enter();
    ::close(t.pty.master);
    // The closed number is dropped, as the system may give it to another file.
    t.pty.master = -1;
    try {
        t.keyboard.next_key(std::nullopt);
        ADD_FAILURE() << "next_key returned";
    } catch (const pc::ProgramExit& exit) {
        EXPECT_EQ(exit.status, terminal::kInputClosedStatus);
    }
}

TEST(Bell, RingsOnceATone) {
    Terminal t;
    Bell bell(t.session);
    bell.sound(440);
    bell.sound(880);  // the same tone goes on: no new bell
    EXPECT_EQ(t.pty.output(100ms), "\a");
    bell.nosound();
    // A second nosound with no tone on is harmless: neither call writes anything, as the empty
    // output below shows.
    bell.nosound();
    EXPECT_EQ(t.pty.output(50ms), "");
    // The same pitch as before rings again, because the silence between ended the tone.
    bell.sound(440);
    EXPECT_EQ(t.pty.output(100ms), "\a");
}

}  // namespace
