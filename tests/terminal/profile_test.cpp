#include "terminal/profile.h"

#include <gtest/gtest.h>

namespace {

using terminal::Colours;
using terminal::DisplayFacts;
using terminal::Profile;
using terminal::profile_for;
using terminal::video_mode_for;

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
        std::string label = std::string(c.term) + " " + (c.colorterm ? c.colorterm : "-") + " " +
                            (c.no_color ? c.no_color : "-");
        EXPECT_EQ(profile.colours, c.colours) << label;
        EXPECT_EQ(profile.monochrome, c.monochrome) << label;
        EXPECT_FALSE(profile.dumb) << label;
    }
    EXPECT_TRUE(profile_for("dumb", nullptr, nullptr).dumb);
    EXPECT_TRUE(profile_for(nullptr, nullptr, nullptr).dumb);
}

TEST(Profile, ErasesInColourWhereTheTerminalDoes) {
    struct Case {
        const char* term;
        const char* tmux;
        bool colour_erase;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true},
        {"xterm", nullptr, true},
        {"xterm-mono", nullptr, true},
        {"linux", nullptr, true},
        {"rxvt-unicode-256color", nullptr, true},
        {"tmux-256color", nullptr, true},
        {"screen", "/tmp/tmux-0/default,123,0", true},  // tmux calling itself screen
        {"screen-256color", "/tmp/tmux-0/default,123,0", true},
        {"screen", nullptr, false},  // GNU screen erases in its default colours
        {"screen", "", false},
        {"vt100", nullptr, false},  // no erase-characters at all
        {"vt220", nullptr, false},
        {"ansi", nullptr, false},
        {"dumb", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile_for(c.term, nullptr, nullptr, c.tmux).colour_erase, c.colour_erase)
            << c.term << " " << (c.tmux ? c.tmux : "-");
}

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
        {true, true, terminal::Size{80, 24}, colour, 0},
        {true, true, terminal::Size{40, 25}, mono, 0},
        {false, true, terminal::Size{80, 25}, colour, 0},
        {true, false, terminal::Size{80, 25}, colour, 0},
        {true, true, terminal::Size{80, 25}, dumb, 0},
    };
    for (const Case& c : cases) {
        DisplayFacts facts{c.in_tty, c.out_tty, c.size, c.profile};
        int mode = video_mode_for(facts);
        std::string label =
            std::to_string(c.in_tty) + std::to_string(c.out_tty) + " " +
            (c.size ? std::to_string(c.size->columns) + "x" + std::to_string(c.size->rows) : "?");
        if (c.mode)
            EXPECT_EQ(mode, c.mode) << label;
        else
            EXPECT_TRUE(mode != 2 && mode != 3 && mode != 7) << label << " gave mode " << mode;
    }
}

}  // namespace
