#include "terminal/profile.h"

#include <cstdlib>
#include <string>

namespace terminal {

namespace {

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Terminal types without colour: the DEC video terminals and the "-m" /
// "-mono" variants terminfo names for monochrome use of a colour terminal.
bool monochrome_term(std::string_view term) {
    if (has(term, "color") || has(term, "colour") || has(term, "256") || has(term, "direct"))
        return false;
    if (ends_with(term, "-m") || has(term, "-mono") || has(term, "-m-")) return true;
    return term.size() >= 3 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

// Terminal types whose colour set stops at eight: bright is shown as bold.
bool eight_colour_term(std::string_view term) {
    return term == "linux" || term == "ansi" || term == "cons25" || term == "sun" ||
           term == "pcansi" || has(term, "-8color");
}

bool starts_with(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// Terminal types that erase in the current background colour (terminfo's
// "bce" with "ech"), their monochrome and 8-colour variants included.
bool colour_erase_term(std::string_view term, bool in_tmux) {
    for (std::string_view family : {"xterm", "tmux", "rxvt", "linux", "putty", "vte", "gnome",
                                    "konsole", "alacritty", "foot", "st-"})
        if (starts_with(term, family)) return true;
    // tmux erases in colour whatever it calls itself; GNU screen does not.
    return term == "st" || (in_tmux && starts_with(term, "screen"));
}

}  // namespace

Profile profile_for(const char* term_env, const char* colorterm_env, const char* no_color_env,
                    const char* tmux_env) {
    std::string_view term = term_env ? term_env : "";
    std::string_view colorterm = colorterm_env ? colorterm_env : "";
    Profile profile;
    profile.dumb = term.empty() || term == "dumb";
    // NO_COLOR counts when it is set to anything but the empty string.
    profile.monochrome = (no_color_env && *no_color_env) || monochrome_term(term);
    if (colorterm == "truecolor" || colorterm == "24bit")
        profile.colours = Colours::kTrueColour;
    else if (eight_colour_term(term))
        profile.colours = Colours::kEight;
    profile.colour_erase = colour_erase_term(term, tmux_env && *tmux_env);
    return profile;
}

Profile profile_from_environment() {
    return profile_for(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
                       std::getenv("TMUX"));
}

int video_mode_for(const DisplayFacts& facts) {
    if (!facts.input_is_terminal || !facts.output_is_terminal || facts.profile.dumb)
        return kNoTextMode;
    if (facts.size && facts.size->columns > 0 && facts.size->rows > 0 && !large_enough(*facts.size))
        return kNarrowMode;
    return facts.profile.monochrome ? kMonoTextMode : kColourTextMode;
}

}  // namespace terminal
