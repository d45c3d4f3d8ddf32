// What the terminal can show, and the BIOS video mode it amounts to. Pure
// functions of the environment, so the choices are tested as tables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

enum class Colours {
    kEight,      // SGR 30-37/40-47 only: bright foregrounds become bold
    kSixteen,    // SGR 30-37/90-97 and 40-47
    kTrueColour  // 24-bit SGR with the exact VGA palette
};

struct Profile {
    Colours colours = Colours::kSixteen;
    bool monochrome = false;  // no colour at all: the display is mode 7
    bool dumb = false;        // cannot place the cursor: no text mode at all
    // Erases characters (ECH, EL) in the current background colour, as
    // xterm, the Linux console and tmux do. GNU screen erases in its own
    // default colours unless told otherwise, and an unknown terminal may not
    // erase characters at all: those get blanks written out.
    bool colour_erase = false;
    // Has the moves to an absolute column (HPA, CSI n G); the VT100 and
    // VT220 and terminfo's plainer xterm types do not: they get relative
    // moves only.
    bool column_moves = true;
};

// The terminal multiplexer the program's terminal is, if any. tmux and GNU
// screen both call themselves "screen"; only tmux erases in colour.
enum class Multiplexer { kNone, kTmux, kGnuScreen, kUnknown };

// From TERM, COLORTERM and NO_COLOR (null when unset), and the multiplexer.
Profile profile_for(const char* term, const char* colorterm, const char* no_color,
                    Multiplexer multiplexer = Multiplexer::kNone);
Profile profile_from_environment();

// A process as /proc tells it: its name and its parent's id.
struct Process {
    std::string name;
    int parent = 0;
};
using ProcessLookup = std::function<std::optional<Process>(int pid)>;
// /proc/<pid>/stat; nothing when it cannot be read.
std::optional<Process> process_from_proc(int pid);

// The nearest of `pid`'s ancestors that is a tmux server or a GNU screen:
// the program's terminal is the one it runs. kNone when the chain reaches
// the top without one, kUnknown when it cannot be followed.
Multiplexer nearest_multiplexer(int pid, const ProcessLookup& lookup);

// The multiplexer decided: the nearest ancestor's where it is known; else,
// from the variables each sets for the programs it runs, tmux only when TMUX
// is set and STY (GNU screen's) is not, since a multiplexer run inside the
// other inherits the outer one's variable.
Multiplexer multiplexer_for(const char* tmux, const char* sty, Multiplexer nearest);

struct Size {
    int columns = 0;
    int rows = 0;
};

inline bool large_enough(Size size) { return size.columns >= 80 && size.rows >= 25; }

// The video modes a terminal can amount to.
inline constexpr int kColourTextMode = 3;
inline constexpr int kMonoTextMode = 7;
inline constexpr int kNarrowMode = 1;     // 40-column text: too small for 80x25
inline constexpr int kNoTextMode = 0x13;  // graphics only: not a terminal at all

// The character set the locale gives the terminal's output. The screen is
// drawn in UTF-8: a UTF-8 locale shows it, and so does the plain C (POSIX)
// locale, which says nothing of the terminal (a UTF-8 terminal whose
// locale was never set). Any other character set (ISO-8859-1, KOI8-R, ...)
// cannot show the frames and bars.
struct Locale {
    std::string setting;  // "LANG=en_US.ISO-8859-1"; empty when none is set
    std::string codeset;  // as the C library or the name tells it
    bool utf8 = true;
};
// From LC_ALL, LC_CTYPE and LANG (the first set wins) and the codeset the
// C library gives that locale (empty when it is not installed: the name's
// ".codeset" part tells then, and a name without one is taken as UTF-8).
Locale locale_for(const char* lc_all, const char* lc_ctype, const char* lang,
                  const char* installed_codeset);
Locale locale_from_environment();

struct DisplayFacts {
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    std::optional<Size> size;  // nothing when the terminal does not tell
    Profile profile;
    Locale locale;
};

// 3 for a colour terminal of at least 80 columns, 7 for a monochrome one, a
// mode the program refuses for a narrower one, for input or output that is
// not a terminal, or a locale that cannot show the screen. A terminal that
// does not report its size is taken as 80x25; one of fewer than 25 rows is
// accepted: the display shows its notice until it grows.
int video_mode_for(const DisplayFacts& facts);

// Why video_mode_for refuses `facts`, for standard error (no program name,
// no line end); empty when it does not.
std::string refusal_for(const DisplayFacts& facts);

}  // namespace terminal
