#include "terminal/profile.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <fstream>
#include <sstream>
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

// terminfo's xterm types for the plainer xterms of old: no HPA and no ECH.
bool plain_xterm(std::string_view term) {
    return term == "xterm-mono" || term == "xterm-r5" || term == "xterm-r6" || term == "xterm-old";
}

// Terminal types that erase in the current background colour (terminfo's
// "bce" with "ech"), their monochrome and 8-colour variants included.
bool colour_erase_term(std::string_view term, bool in_tmux) {
    if (plain_xterm(term)) return false;
    for (std::string_view family : {"xterm", "tmux", "rxvt", "linux", "putty", "vte", "gnome",
                                    "konsole", "alacritty", "foot", "st-"})
        if (starts_with(term, family)) return true;
    // tmux erases in colour whatever it calls itself; GNU screen does not.
    return term == "st" || (in_tmux && starts_with(term, "screen"));
}

// The DEC video terminals (vt100, vt220, ...) and the plain xterms have no
// move to an absolute column.
bool column_moves_term(std::string_view term) {
    bool dec = term.size() >= 3 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
    return !dec && !plain_xterm(term);
}

}  // namespace

Profile profile_for(const char* term_env, const char* colorterm_env, const char* no_color_env,
                    Multiplexer multiplexer) {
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
    profile.colour_erase = colour_erase_term(term, multiplexer == Multiplexer::kTmux);
    profile.column_moves = column_moves_term(term);
    return profile;
}

Profile profile_from_environment() {
    Multiplexer nearest = nearest_multiplexer(static_cast<int>(::getpid()), process_from_proc);
    return profile_for(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
                       multiplexer_for(std::getenv("TMUX"), std::getenv("STY"), nearest));
}

std::optional<Process> process_from_proc(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // "pid (name) state parent ...": the name may hold blanks and brackets.
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    Process process;
    process.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    if (!(rest >> state >> process.parent)) return std::nullopt;
    return process;
}

Multiplexer nearest_multiplexer(int pid, const ProcessLookup& lookup) {
    // Bounded, in case of a loop in what the lookup tells.
    for (int step = 0; step < 256 && pid > 1; ++step) {
        auto process = lookup(pid);
        if (!process) return Multiplexer::kUnknown;
        // tmux names its server "tmux: server"; GNU screen's is "screen"
        // (or "SCREEN").
        if (starts_with(process->name, "tmux")) return Multiplexer::kTmux;
        if (process->name == "screen" || process->name == "SCREEN") return Multiplexer::kGnuScreen;
        pid = process->parent;
    }
    return Multiplexer::kNone;
}

Multiplexer multiplexer_for(const char* tmux, const char* sty, Multiplexer nearest) {
    if (nearest == Multiplexer::kTmux || nearest == Multiplexer::kGnuScreen) return nearest;
    bool in_tmux = tmux && *tmux, in_screen = sty && *sty;
    if (in_screen) return Multiplexer::kGnuScreen;
    return in_tmux ? Multiplexer::kTmux : Multiplexer::kNone;
}

Locale locale_for(const char* lc_all, const char* lc_ctype, const char* lang,
                  const char* installed_codeset) {
    Locale locale;
    std::string name;
    for (auto [variable, value] :
         {std::pair{"LC_ALL", lc_all}, std::pair{"LC_CTYPE", lc_ctype}, std::pair{"LANG", lang}}) {
        if (value && *value) {
            name = value;
            locale.setting = std::string(variable) + "=" + value;
            break;
        }
    }
    if (name.empty() || name == "C" || name == "POSIX") return locale;
    if (installed_codeset && *installed_codeset) {
        locale.codeset = installed_codeset;
    } else if (std::size_t dot = name.find('.'); dot != std::string::npos) {
        locale.codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    }
    std::string plain;
    for (char c : locale.codeset)
        if (c != '-' && c != '_')
            plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    locale.utf8 = plain.empty() || plain == "utf8";
    return locale;
}

Locale locale_from_environment() {
    // Asked of a locale object of its own: the program's own locale stays
    // "C", so nothing else of it changes (upper-casing, number formats).
    std::string codeset;
    if (locale_t own = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        codeset = ::nl_langinfo_l(CODESET, own);
        ::freelocale(own);
    }
    return locale_for(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"),
                      codeset.c_str());
}

int video_mode_for(const DisplayFacts& facts) {
    if (!facts.input_is_terminal || !facts.output_is_terminal || facts.profile.dumb ||
        !facts.locale.utf8)
        return kNoTextMode;
    if (facts.size && facts.size->columns > 0 && facts.size->columns < 80) return kNarrowMode;
    return facts.profile.monochrome ? kMonoTextMode : kColourTextMode;
}

std::string refusal_for(const DisplayFacts& facts) {
    if (!facts.input_is_terminal) return "standard input is not a terminal";
    if (!facts.output_is_terminal)
        return "standard output is not a terminal; iicadj draws its screen there";
    if (facts.profile.dumb)
        return "the terminal cannot place the cursor (TERM is dumb or not set); iicadj needs "
               "one that can, at least 80x25";
    if (!facts.locale.utf8)
        return "the locale's character set " + facts.locale.codeset + " (" + facts.locale.setting +
               ") cannot show the screen's frames and bars; run iicadj in a UTF-8 terminal "
               "with a UTF-8 locale, e.g. LANG=C.UTF-8";
    if (video_mode_for(facts) == kNarrowMode)
        return "the terminal is " + std::to_string(facts.size->columns) +
               " columns wide; iicadj needs at least 80 (80x25)";
    return {};
}

}  // namespace terminal
