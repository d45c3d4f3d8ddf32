// Faults of the simulated adapter and monitor, for tests and for trying the
// tool with `--sim`. Like the monitor, they take no figure from ddc/: the
// other end of the bus writes its facts itself, a check on the program's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bus {

struct Faults {
    bool absent = false;         // the monitor never answers its address
    int late = 0;                // ... nor for its first `late` address bytes
    int nack_byte = -1;          // byte k of a transfer (0 = address) is not acknowledged
    int nack_count = -1;         // ... in the first so many transfers (-1: in all)
    int stretch = 0;             // SCL held low for so many us before an acknowledge it
                                 // gives and after a byte (see monitor.h)
    bool scl_low = false;        // SCL stuck low
    bool sda_low = false;        // SDA stuck low
    bool no_adapter = false;     // unplugged: writes reach no line, the wired status
                                 // bits (3, 4, 6) read 1 and the adapter check fails
    bool no_lpt = false;         // no LPT1: the BIOS word is 0
    bool ignore_writes = false;  // messages are acknowledged but change nothing
                                 // (a read request, Get VCP and capabilities are
                                 // still answered)
    bool mute_reads = false;     // messages are taken, but reads at 0x6F go unanswered
    bool mid_read = false;       // the monitor starts in the middle of a read, holding
                                 // SDA low for its next bit (a read abandoned)
    int busy = 0;                // for so many ms after each EEPROM block write the
                                 // monitor answers nothing (storing byte by byte)
    bool other_monitor = false;  // the EDID EEPROM holds another monitor's EDID (a
                                 // desktop monitor's: DEL A0F3 "DESKTOP 24")
    bool edid_stuck = false;     // the EDID EEPROM holds SCL low for 1 s once it is
                                 // addressed for a read: the read times out
    // EEPROM bytes (device, offset) that read back altered (inverted).
    std::vector<std::pair<std::uint8_t, std::uint8_t>> altered;

    // The standard DDC/CI replies (see monitor.h).
    std::vector<std::uint8_t> unsupported;  // codes answered as unsupported
    bool null_reply = false;                // every request answered with the null message
    bool reply_checksum = false;            // every reply's checksum wrong
    bool reply_twice = false;               // each reply read twice: the next read gets it again
    enum class Shape { Normal, Short, Long, Source, Opcode };
    Shape reply_shape = Shape::Normal;  // the VCP replies' framing, out of the standard
    // The capabilities string (the contents of the caps=FILE), instead of
    // the monitor's own.
    std::optional<std::string> capabilities;
    // Habits of real monitors (see monitor.h).
    int reply_late = 0;             // ms after the request before its reply is ready
    int busy_nulls = 0;             // reads answered null at power-on and after each set
    bool reply_behind = false;      // each read gets the reply to the request before
    bool garbage_unlisted = false;  // Get VCP of a code it lacks answered with garbage
    bool double_address = false;    // every reply begins 6E 6E
    int zero_reads = 0;             // the first so many reads of replies get all zeros
    bool ignore_settings = false;   // VCP B0 acknowledged and ignored
    // The capabilities string (its own, or the caps=FILE's) out of the form
    // in one way real monitors have.
    enum class CapsShape { Normal, Packed, Bare, Unclosed, Capitals, Repeated, Garbage };
    CapsShape caps_shape = CapsShape::Normal;

    // The light and the colorimeter of the simulated bench (crt_light.h).
    int weak_gun = -1;         // gun 0, 1 or 2 (red, green, blue) gives half its light
    bool noisy_meter = false;  // the simulated colorimeter's readings scatter ten times as much
    bool no_meter = false;     // no simulated colorimeter is connected

    bool alters(std::uint8_t device, std::uint8_t offset) const;
    bool unsupports(std::uint8_t code) const;
};

// Parses "FAULT[,FAULT...]"; an error text names the item it could not read.
// caps=FILE reads the file (at most 65535 bytes) there and then.
std::variant<Faults, std::string> parse_faults(std::string_view list);

// The faults for --help, one a line, indented.
const char* fault_help();

}  // namespace bus
