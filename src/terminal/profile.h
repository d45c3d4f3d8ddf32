// What the terminal can show, and the BIOS video mode it amounts to. Pure
// functions of the environment, so the choices are tested as tables.
#pragma once

#include <optional>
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
};

// From TERM, COLORTERM and NO_COLOR, and TMUX, which tmux sets for the
// programs it runs (null when unset): tmux often calls itself "screen".
Profile profile_for(const char* term, const char* colorterm, const char* no_color,
                    const char* tmux = nullptr);
Profile profile_from_environment();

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
