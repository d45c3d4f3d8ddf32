// Every wait and count of the monitor link, and the pauses the alignment
// screens make between their messages, in one place, each with its reason.
#pragma once

namespace link_timing {

// One pause of the bus driver, in microseconds. Standard mode asks for
// tLOW >= 4.7 us, tHIGH >= 4.0 us, tHD;STA >= 4.0 us, tSU;STA >= 4.7 us,
// tSU;STO >= 4.0 us and tBUF >= 4.7 us, and each of them is one pause or more
// of the byte layer, so a pause of one standard-mode half period (5 us) would
// just cover them. On real wires a long DDC cable's slow edges eat into that
// margin (standard mode allows each rise 1 us), so the pause is twice the
// half period, as the kernel's parallel-port I2C adapters have it: a clock of
// 50 kHz at most.
inline constexpr unsigned kHalfPeriodMicros = 10;

// The longest pause the technician may ask for, to slow the bus further for a
// monitor that needs it (the platform's command line, not the system, sets
// it). A clock low of 1 ms stays far below the 25 ms after which an SMBus
// style controller gives the bus up, and a set-control message still takes
// under 0.2 s.
inline constexpr unsigned kSlowestHalfPeriodMicros = 1000;

// SCL_HI and SCL_LO read the status register at most this many times (and
// write the data register one time fewer) before they give up on a line that
// does not follow. A device stretching the clock is waited for that long.
inline constexpr int kLineWaitReads = 1000;

// The pause after every command message and presence check, in ms: the
// monitor's microcontroller takes a message off the bus in that time.
inline constexpr unsigned kMessagePauseMs = 5;

// The pause between two presence checks while the monitor stays silent, ms.
inline constexpr unsigned kPresencePollMs = 50;

// The pause after each EEPROM block message, ms: the monitor stores a block
// of 16 bytes in that time.
inline constexpr unsigned kEepromMessagePauseMs = 50;

// A wait on the monitor that has lasted this long (ms) says so on the help
// line: long enough that a monitor answering at once never makes it flicker.
inline constexpr unsigned kWaitHintAfterMs = 1000;

// The alignment screens' pauses, in ms.
//
// After a control's value on an adjustment screen: the monitor's
// microcontroller applies it (its deflection or video stage settles) before
// the next one comes. With the message's own pause a pass takes 35 ms, and an
// arrow key two passes (its 0, then its scan code): about 14 arrows a second.
inline constexpr unsigned kValuePauseMs = 30;
// After a store command (geometry 0xEA, tilt and luminance 0xEC): the
// monitor writes the values into its EEPROM.
inline constexpr unsigned kStorePauseMs = 150;
// After the colour store 0xEB: the monitor writes a whole colour setting.
inline constexpr unsigned kColourStorePauseMs = 200;
// The erase report of the whole-EEPROM erase waits this long after the
// acknowledge before it shows, and shows for as long: long enough to be
// seen, short enough not to need a key.
inline constexpr unsigned kEraseReportMs = 100;

}  // namespace link_timing
