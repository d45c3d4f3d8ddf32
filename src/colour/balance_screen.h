// The restorer's bench: a white balance (white_balance.h) on an 80x25 screen
// in the program's own frames and colours, on the installed machine (with
// the terminal):
//
//  row 1      title: << IIC ADJUSTMENT  BALANCE :  <model>  >>
//  rows 3-5   the colour setting, the target and its tolerance, the meter
//  rows 6-21  the readings (field, x, y, Y, the distance to the target, the
//             values they were taken at; the last kReadingRows), the
//             controls and the progress
//  rows 22-24 the keys that act, then the outcome
//
// Esc stops the balance after the reading or value under way: the values
// stay as they were sent, nothing is stored, and the screen says so. With no
// pattern of its own the screen asks the technician to put each field up.
// When the balance has ended, a key leaves.
#pragma once

#include <string>

#include "colour/white_balance.h"

namespace colour {

struct BalanceScreen {
    std::string model;  // the work file's name, for the title
    std::string unit;   // the unit's serial, or empty
    std::string meter;  // the colorimeter's name
    // Where given, the balance as it stands after each reading (Stopped,
    // its values left as sent) and then as it ended: what a caller still has
    // when the program is ended in the middle (pc::ProgramExit: the terminal
    // hung up).
    Balance* so_far = nullptr;
};

// Waits for the monitor (Esc gives up: Stopped), then balances as `request`
// says (its progress is the screen's), shows the outcome and waits for a
// key. The request's pattern, when null, is the technician, asked on the
// screen.
Balance balance_screen(BalanceRequest request, const BalanceScreen& screen, const pc::Clock& clock);

// The texts of the screen.
inline constexpr const char* kBalanceTitle = "<< IIC ADJUSTMENT  BALANCE :  {}  >>";
inline constexpr const char* kBalanceHeading =
    " No  FIELD       x       y    Y cd/m2     dxy      dY     R     G     B";
inline constexpr const char* kBalanceKeys =
    "   Balancing: a reading at a time                         Stop : Esc   ";
inline constexpr const char* kLeaveKeys =
    "   The balance has ended                            Leave : any key   ";
inline constexpr const char* kShowFieldKeys =
    "   Put the field up on the monitor, then Enter             Stop : Esc   ";
inline constexpr int kReadingRows = 10;

}  // namespace colour
