/*
 * Checks, from tables of plain values, how a terminal's environment becomes a drawing profile,
 * which multiplexer counts as the nearest, and which video mode follows or why none does. The
 * results feed each other: the multiplexer shapes what profile_for returns, and that profile goes
 * into DisplayFacts with the terminal flags, the size and the locale for video_mode_for and
 * refusal_for to judge. Variables are passed as arguments, with null for an unset one, so the
 * tables do not depend on the terminal running the tests. The one look at the live system is
 * process_from_proc on the test's own process.
 */
#include "terminal/profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace {

using terminal::Colours;
using terminal::DisplayFacts;
using terminal::Multiplexer;
using terminal::Profile;
using terminal::profile_for;
using terminal::video_mode_for;

// Colour depth and monochrome are separate answers: a monochrome profile still reports kSixteen,
// as vt100 does, so callers have to look at both fields. Setting NO_COLOR to "1" changes only the
// monochrome flag of xterm-256color. COLORTERM raises the depth for "truecolor" and "24bit", while
// "yes" leaves it at sixteen.
TEST(Profile, FollowsTermColortermAndNoColor) {
    struct Case {
        const char* term;
        const char* colorterm;
        const char* no_color;
        Colours colours;
        bool monochrome;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, Colours::kSixteen, false},
        {"screen", nullptr, nullptr, Colours::kSixteen, false},
        {"xterm-256color", "truecolor", nullptr, Colours::kTrueColour, false},
        {"tmux-256color", "24bit", nullptr, Colours::kTrueColour, false},
        {"xterm", "yes", nullptr, Colours::kSixteen, false},
        {"linux", nullptr, nullptr, Colours::kEight, false},
        {"xterm-8color", nullptr, nullptr, Colours::kEight, false},
        {"vt100", nullptr, nullptr, Colours::kSixteen, true},
        {"vt220", nullptr, nullptr, Colours::kSixteen, true},
        {"xterm-mono", nullptr, nullptr, Colours::kSixteen, true},
        {"linux-m", nullptr, nullptr, Colours::kSixteen, true},
        {"xterm-256color", nullptr, "1", Colours::kSixteen, true},
        {"xterm-256color", nullptr, "", Colours::kSixteen, false},  // empty NO_COLOR: not set
    };
    for (const Case& c : cases) {
        Profile profile = profile_for(c.term, c.colorterm, c.no_color);
        // A std::string must not be built from a null pointer, so "-" is printed for an unset
        // variable. An empty NO_COLOR prints as nothing, which keeps its row distinguishable from
        // the unset one.
        std::string label = std::string(c.term) + " " + (c.colorterm ? c.colorterm : "-") + " " +
                            (c.no_color ? c.no_color : "-");
        EXPECT_EQ(profile.colours, c.colours) << label;
        EXPECT_EQ(profile.monochrome, c.monochrome) << label;
        EXPECT_FALSE(profile.dumb) << label;
    }
    // An unset TERM counts as dumb. These two stay out of the table because its rows expect dumb
    // to be false and its label needs a non-null term.
    EXPECT_TRUE(profile_for("dumb", nullptr, nullptr).dumb);
    EXPECT_TRUE(profile_for(nullptr, nullptr, nullptr).dumb);
}

// The two abilities vary independently: plain "screen" moves to a column but does not erase in
// colour. The multiplexer matters where TERM is ambiguous: "screen" erases in colour under kTmux
// and not under kGnuScreen, while vt220 keeps both off even under kTmux.
TEST(Profile, ErasesInColourAndMovesToAColumnWhereTheTerminalDoes) {
    struct Case {
        const char* term;
        Multiplexer multiplexer;
        bool colour_erase;
        bool column_moves;
    };
    const Case cases[] = {
        {"xterm-256color", Multiplexer::kNone, true, true},
        {"xterm", Multiplexer::kNone, true, true},
        {"xterm-mono", Multiplexer::kNone, false, false},  // neither ECH nor HPA
        {"xterm-r6", Multiplexer::kNone, false, false},
        {"linux", Multiplexer::kNone, true, true},
        {"rxvt-unicode-256color", Multiplexer::kNone, true, true},
        {"tmux-256color", Multiplexer::kNone, true, true},
        {"screen", Multiplexer::kTmux, true, true},  // tmux calling itself screen
        {"screen-256color", Multiplexer::kTmux, true, true},
        {"screen", Multiplexer::kGnuScreen, false, true},  // erases in its default colours
        {"screen", Multiplexer::kNone, false, true},
        {"vt100", Multiplexer::kNone, false, false},  // no erase-characters, no HPA
        {"vt220", Multiplexer::kNone, false, false},
        {"vt220", Multiplexer::kTmux, false, false},  // as TERM says, even inside tmux
        {"ansi", Multiplexer::kNone, false, true},
        {"dumb", Multiplexer::kNone, false, true},
    };
    for (const Case& c : cases) {
        Profile profile = profile_for(c.term, nullptr, nullptr, c.multiplexer);
        EXPECT_EQ(profile.colour_erase, c.colour_erase)
            << c.term << " " << static_cast<int>(c.multiplexer);
        EXPECT_EQ(profile.column_moves, c.column_moves) << c.term;
    }
}

// GNU screen run inside tmux inherits TMUX, and tmux inside GNU screen
// inherits STY: the nearest multiplexer among the program's ancestors
// decides; the variables only when the ancestors cannot be followed.
TEST(Profile, TheMultiplexerIsTheNearestAncestor) {
    // Builds a process lookup from a list of pid, name and parent. The returned lambda copies the
    // list, since the parameter is gone by the time the lookup is called. A pid not in the list
    // gives nullopt, like a process that cannot be read.
    auto chain = [](std::vector<std::pair<int, terminal::Process>> processes) {
        return [processes](int pid) -> std::optional<terminal::Process> {
            for (const auto& [id, process] : processes)
                if (id == pid) return process;
            return std::nullopt;
        };
    };
    // The walk starts at 40 and goes through 30 to 20, where "screen" answers before the tmux
    // server at 10 is reached. The next chain nests them the other way round, so tmux answers at
    // 20.
    auto screen_in_tmux = chain({{40, {"iicadj", 30}},
                                 {30, {"bash", 20}},
                                 {20, {"screen", 10}},
                                 {10, {"tmux: server", 1}}});
    auto tmux_in_screen = chain(
        {{40, {"iicadj", 30}}, {30, {"sh", 20}}, {20, {"tmux: server", 10}}, {10, {"SCREEN", 1}}});
    // Neither list has an entry for its last parent, yet the results differ: reaching pid 1 is a
    // complete walk and gives kNone, while losing the trail at 30 gives kUnknown.
    auto plain = chain({{40, {"iicadj", 30}}, {30, {"bash", 1}}});
    auto broken = chain({{40, {"iicadj", 30}}});
    EXPECT_EQ(terminal::nearest_multiplexer(40, screen_in_tmux), Multiplexer::kGnuScreen);
    EXPECT_EQ(terminal::nearest_multiplexer(40, tmux_in_screen), Multiplexer::kTmux);
    EXPECT_EQ(terminal::nearest_multiplexer(40, plain), Multiplexer::kNone);
    EXPECT_EQ(terminal::nearest_multiplexer(40, broken), Multiplexer::kUnknown);
    // Parents that point at each other must not keep the walk going for ever; it ends with kNone.
    auto loop = chain({{40, {"a", 41}}, {41, {"b", 40}}});
    EXPECT_EQ(terminal::nearest_multiplexer(40, loop), Multiplexer::kNone);

    const char* tmux = "/tmp/tmux-0/default,123,0";
    const char* sty = "1234.pts-0.bench";
    struct Case {
        const char *tmux, *sty;
        Multiplexer nearest, decided;
    };
    // A multiplexer found among the ancestors beats both variables. Otherwise STY is preferred to
    // TMUX, because GNU screen's profile does without colour erase and so is the cautious choice
    // when both are set. An empty TMUX counts as unset.
    const Case cases[] = {
        {tmux, sty, Multiplexer::kGnuScreen, Multiplexer::kGnuScreen},
        {tmux, sty, Multiplexer::kTmux, Multiplexer::kTmux},
        {tmux, nullptr, Multiplexer::kGnuScreen, Multiplexer::kGnuScreen},
        {tmux, nullptr, Multiplexer::kUnknown, Multiplexer::kTmux},
        {tmux, sty, Multiplexer::kUnknown, Multiplexer::kGnuScreen},  // erasing written out
        {nullptr, sty, Multiplexer::kNone, Multiplexer::kGnuScreen},
        {"", nullptr, Multiplexer::kUnknown, Multiplexer::kNone},
        {nullptr, nullptr, Multiplexer::kNone, Multiplexer::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal::multiplexer_for(c.tmux, c.sty, c.nearest), c.decided)
            << (c.tmux ? "TMUX " : "") << (c.sty ? "STY " : "") << static_cast<int>(c.nearest);

    // The assertion has to stop the test on failure, as the next line dereferences the optional.
    auto self = terminal::process_from_proc(static_cast<int>(::getpid()));
    ASSERT_TRUE(self) << "/proc tells this process";
    EXPECT_EQ(self->parent, static_cast<int>(::getppid()));
}

// Width decides and height does not: 79 columns are refused, while 120x10 still gets its mode.
// Mode 3 goes with a colour profile and 7 with a monochrome one.
TEST(VideoMode, ColourMonoOrRefused) {
    Profile colour = profile_for("xterm-256color", nullptr, nullptr);
    Profile mono = profile_for("xterm-256color", nullptr, "1");
    Profile dumb = profile_for("dumb", nullptr, nullptr);
    struct Case {
        bool in_tty, out_tty;
        std::optional<terminal::Size> size;
        Profile profile;
        int mode;  // 0: any mode the program refuses
    };
    const Case cases[] = {
        {true, true, terminal::Size{80, 25}, colour, 3},
        {true, true, terminal::Size{200, 60}, colour, 3},
        {true, true, terminal::Size{80, 25}, mono, 7},
        {true, true, std::nullopt, colour, 3},  // size unknown: taken as 80x25
        {true, true, terminal::Size{79, 25}, colour, 0},
        {true, true, terminal::Size{80, 24}, colour, 3},  // the notice until it grows
        {true, true, terminal::Size{120, 10}, mono, 7},
        {true, true, terminal::Size{40, 25}, mono, 0},
        {false, true, terminal::Size{80, 25}, colour, 0},
        {true, false, terminal::Size{80, 25}, colour, 0},
        {true, true, terminal::Size{80, 25}, dumb, 0},
    };
    for (const Case& c : cases) {
        DisplayFacts facts{c.in_tty, c.out_tty, c.size, c.profile, {}};
        int mode = video_mode_for(facts);
        // The refusal text must be empty exactly when a mode is granted, so the two functions
        // cannot disagree about the same facts.
        EXPECT_EQ(terminal::refusal_for(facts).empty(), c.mode != 0);
        std::string label =
            std::to_string(c.in_tty) + std::to_string(c.out_tty) + " " +
            (c.size ? std::to_string(c.size->columns) + "x" + std::to_string(c.size->rows) : "?");
        if (c.mode)
            EXPECT_EQ(mode, c.mode) << label;
        else
            EXPECT_TRUE(mode != 2 && mode != 3 && mode != 7) << label << " gave mode " << mode;
    }
}

// The screen is UTF-8: a locale of another character set is refused, with
// the locale and the fix named; the plain C locale says nothing of the
// terminal and gets the frames.
TEST(VideoMode, ALocaleThatCannotShowTheFramesIsRefused) {
    // `installed` is the character set the system reports for the locale, empty when it has none.
    // LC_ALL goes before LC_CTYPE, and LC_CTYPE before LANG.
    struct Case {
        const char *lc_all, *lc_ctype, *lang, *installed;
        bool utf8;
        const char* codeset;
    };
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "UTF-8", true, "UTF-8"},
        {nullptr, nullptr, "de_DE.utf8", "", true, "utf8"},  // not installed: the name tells
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968", true, ""},
        {nullptr, nullptr, "C", "ANSI_X3.4-1968", true, ""},
        {"POSIX", nullptr, "en_US.ISO-8859-1", "ANSI_X3.4-1968", true, ""},
        {nullptr, nullptr, "C.UTF-8", "UTF-8", true, "UTF-8"},
        {nullptr, nullptr, "en_US.ISO-8859-1", "", false, "ISO-8859-1"},
        {nullptr, nullptr, "en_US", "ISO-8859-1", false, "ISO-8859-1"},
        {nullptr, "ru_RU.KOI8-R@euro", "en_US.UTF-8", "", false, "KOI8-R"},
        {"en_US.UTF-8", "ru_RU.KOI8-R", nullptr, "UTF-8", true, "UTF-8"},
        {nullptr, nullptr, "en_US", "", true, ""},  // cannot tell: taken as UTF-8
    };
    for (const Case& c : cases) {
        // For "ru_RU.KOI8-R@euro" the codeset is the part between the dot and the "@", KOI8-R.
        // Plain "en_US" names none, so the installed ISO-8859-1 is used.
        terminal::Locale locale = terminal::locale_for(c.lc_all, c.lc_ctype, c.lang, c.installed);
        std::string label =
            std::string(c.lang ? c.lang : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-");
        EXPECT_EQ(locale.utf8, c.utf8) << label;
        EXPECT_EQ(locale.codeset, c.codeset) << label;
    }
    // Everything but the locale is acceptable here, so the refusal can only come from the
    // character set.
    DisplayFacts facts{true, true, terminal::Size{80, 25}, profile_for("xterm", nullptr, nullptr),
                       terminal::locale_for(nullptr, nullptr, "en_US.ISO-8859-1", "")};
    EXPECT_EQ(video_mode_for(facts), terminal::kNoTextMode);
    EXPECT_EQ(terminal::refusal_for(facts),
              "the locale's character set ISO-8859-1 (LANG=en_US.ISO-8859-1) cannot show the "
              "screen's frames and bars; run iicadj in a UTF-8 terminal with a UTF-8 locale, e.g. "
              "LANG=C.UTF-8");
    facts.locale = {};
    facts.size = terminal::Size{60, 25};
    EXPECT_EQ(terminal::refusal_for(facts),
              "the terminal is 60 columns wide; iicadj needs at least 80 (80x25)");
    // The width is still 60, so two grounds for refusal now hold; the missing terminal is reported
    // ahead of the width.
    facts.output_is_terminal = false;
    EXPECT_EQ(terminal::refusal_for(facts),
              "standard output is not a terminal; iicadj draws its screen there");
}

}  // namespace
