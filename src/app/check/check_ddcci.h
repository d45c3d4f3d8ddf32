// The bench check's step for a standard DDC/CI model (the work file names
// one, model/fileio.h): the monitor's answers to the standard requests,
// judged for a firmware engineer. Run on the installed machine once the
// monitor answered (step 5), on either level:
//
//   framing   Get VCP Feature of two harmless codes (10, 12): reply framed
//             and checked (length, checksum, source, opcode), and how long
//             each took from the request to the end of the reply
//   unsupported  a code the capabilities string does not list: answered
//             as unsupported (result code 01), not with a null reply
//   capabilities  the string read whole and well formed (each place where
//             it leaves the form a finding with its byte), and every code
//             it lists answering Get VCP Feature but the write-only ones
//             of the MCCS table (degauss 01, the factory resets 04-0A, the
//             store B0, ...), which a host may not read
//
//   set       only when asked (--check-write): control 10 set one step
//             from its value, read back, set back and read back again (a
//             value that reads back different read once more first)
//
// Nothing else is set: only requests and reads.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/check/check_report.h"
#include "link/capabilities.h"
#include "link/ddcci.h"
#include "platform/outward.h"

namespace app {

inline constexpr int kStandardStep = 7;
inline constexpr unsigned char kHarmlessCodes[2] = {0x10, 0x12};

// What the step saw.
struct StandardProbe {
    VcpReply harmless[2];
    bus::Nanos took[2]{};  // request to the end of the reply
    Capabilities caps;
    ParsedCapabilities parsed;
    unsigned char unlisted_code = 0;  // a code the string does not list
    VcpReply unlisted;
    std::vector<std::pair<unsigned char, ReplyStatus>> listed_failing;  // listed, no good reply
    std::vector<unsigned char> write_only;  // listed, write-only: not asked
    // --check-write: what was set, and what was read after each set.
    bool wrote = false;
    unsigned original = 0, stepped = 0;
    VcpReply after_step, after_restore;
};

// The requests, on the machine installed now, timed by `clock`; with
// `write`, the set of control 10 and its restore.
StandardProbe probe_standard(pc::Clock& clock, bool write = false);

// The findings, as a table of cases tests.
std::vector<Finding> judge_standard(const StandardProbe& probe);

}  // namespace app
