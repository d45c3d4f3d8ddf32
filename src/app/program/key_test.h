// The key test screen (--keytest), instead of the system: a row of sample
// cells (box lines, shades, control characters, blinking text), then the
// value of every key typed, in hex: a count and the last key, and the last
// 15 in a row, newest first. For checking a terminal: what it shows of code
// page 437 and the attributes, and which key values its sequences give. Runs
// on the installed machine, with a terminal; Ctrl+C ends it.
#pragma once

namespace app {

[[noreturn]] void key_test();

}  // namespace app
