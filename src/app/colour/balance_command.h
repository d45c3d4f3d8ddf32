// `iicadj balance COLOUR --target X,Y[,CD]`: the restorer's bench, a colour
// setting's white balance (colour/white_balance.h) on its screen
// (colour/balance_screen.h) in the terminal, on the bus and with the
// colorimeter the command line chooses, in the work folder's model. The
// screen goes to the controlling terminal (/dev/tty); once it is gone every
// reading and the outcome are written to standard output, a line each.
// Exit status: 0 balanced and stored; 1 the target cannot be reached (the
// reason on standard error); 2 a bad command line or a model that cannot
// balance that setting; 3 a bench fault: no port or bus, no monitor, no
// colorimeter or pattern, no terminal; 4 stopped with Esc.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/options.h"
#include "colour/white_balance.h"
#include "platform/outward.h"

namespace app {

int run_balance(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err);

// The balance's lines as they go to standard output: a reading each, then
// the outcome.
std::vector<std::string> balance_lines(const colour::Balance& balance, int colour_setting);

// The exit status of a balance.
int balance_status(const colour::Balance& balance);

}  // namespace app
