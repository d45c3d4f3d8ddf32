// Runs the whole program on a test machine with a script of keys, then lets
// a test check which menu waits for a key and what the screen shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/screen_kit.h"

namespace test {

// The program from start-up until the script runs out, in a fresh work
// folder whose MNT.WRK holds `model_name` (no model file beside it: start-up
// shows its one-second box and goes on with an empty record).
RunResult run_program(TestMachine& t, const std::vector<std::uint16_t>& keys,
                      const std::string& model_name = "");

// A key typed as text: 'q' gives the US keyboard's key value for q.
std::uint16_t k(char ascii);

// The help line (row 24, columns 3-78): characters, and the attributes of
// the texts and the background of the blanks. help_line_of: as
// `gethelp(helpno)` writes it, drawn on the machine's screen and read back;
// the screen is left as it was.
struct HelpLine {
    std::string text;
    std::vector<std::uint8_t> attrs;
    bool operator==(const HelpLine&) const = default;
};
HelpLine help_line(const TestMachine& t);
HelpLine help_line_of(TestMachine& t, int helpno);

// The program waits in the bar (pulldown 0) or in pull-down `pulldown`, with
// the given bar item current and pull-down item highlighted: checks the
// menu state and the highlights and help line the screen shows.
::testing::AssertionResult waits_in(TestMachine& t, int pulldown, int bar_item, int item);

}  // namespace test
