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

struct DisplayFacts {
    bool input_is_terminal = false;
    bool output_is_terminal = false;
    std::optional<Size> size;  // nothing when the terminal does not tell
    Profile profile;
};

// 3 for a colour terminal of at least 80x25, 7 for a monochrome one, a mode
// the program refuses for anything smaller or for input or output that is not
// a terminal. A terminal that does not report its size is taken as 80x25.
int video_mode_for(const DisplayFacts& facts);

}  // namespace terminal
