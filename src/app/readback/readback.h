// The read-back commands, run without a terminal on the bus the options
// choose (on a headless bench, app/bench/bench.h):
//
//   iicadj get CODE...      a line a code: code, type, current value, maximum
//   iicadj caps             the capabilities string, raw and taken apart
//   iicadj save FILE        every readable control and the EDID to FILE,
//                           written whole (platform/whole_file.h); - is
//                           standard output
//   iicadj restore FILE     ... back, each value read again and compared,
//                           then stored; a file of another monitor (its EDID
//                           differs) refused unless --force
//
// Exit status: 0 done; 1 a reply that could not be trusted (checksum,
// framing, another code's), a malformed capabilities string, a value that
// did not read back; 2 a bad command line, a bus or a file that cannot be
// had; 3 no monitor answered; 4 a code the monitor does not have (get);
// 5 a null reply; 6 restore refused: the file is another monitor's. Where a
// get meets several, the first of 3, 1, 5, 4 is the status.
#pragma once

#include <cstdio>
#include <string>

#include "app/cli/options.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "platform/outward.h"

namespace app {

// Runs the command of `options` (Action::Read), timed by `clock`; the
// results on `out`, what went wrong on `err`. `system` and `i2c_system`
// replace the kernel's calls (tests). The exit status.
int run_read_command(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
                     bus::PortSystem* system = nullptr, bus::I2cSystem* i2c_system = nullptr);

// How long a command waits for the monitor to answer before it gives up.
inline constexpr unsigned kReadWaitMs = 2000;

}  // namespace app
