// Every wait and count of the monitor link, in one place, each with its
// reason; the pauses the monitor needs after the factory's commands stand
// beside the commands in ddc/factory.h.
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

// SCL_HI and SCL_LO read the status register at least this many times (and
// write the data register one time fewer) before they give up on a line that
// does not follow; SCL_LO no more.
inline constexpr int kLineWaitReads = 1000;

// A device stretching the clock is waited for by SCL_HI for the count above
// and for at least this long (us) on the port's timeline, whichever lasts
// longer: a count alone shrinks on a fast port (1000 reads last 0.85 ms at
// 0.4 us a read), and monitors may hold the clock for as long as the
// kernel's bit-banging I2C adapters wait for it.
inline constexpr unsigned kClockStretchMicros = 2200;

// ... but never more reads than this, should the port's timeline stand still.
inline constexpr int kLineWaitMostReads = 100 * kLineWaitReads;

// A device holding SDA low on an idle bus is clocked at most this many times
// to free it: eight bits of the byte it is sending and the acknowledge, the
// most a slave can be short of (the kernel's I2C bus recovery does the same).
inline constexpr int kRecoveryClocks = 9;

// The pause after every command message and presence check, in ms: the
// monitor's microcontroller takes a message off the bus in that time.
inline constexpr unsigned kMessagePauseMs = 5;

// The standard DDC/CI host waits this long (ms) after a Get VCP Feature
// request before it reads the reply, and after a capabilities request
// before it reads the fragment: the display has that long to make its
// answer ready.
inline constexpr unsigned kReplyWaitMs = 40;
inline constexpr unsigned kCapabilitiesWaitMs = 50;

// The pause between two presence checks while the monitor stays silent, ms.
inline constexpr unsigned kPresencePollMs = 50;

// The pause after each EEPROM block message, ms: the monitor stores a block
// of 16 bytes in that time.
inline constexpr unsigned kEepromMessagePauseMs = 50;

// After those 50 ms a monitor that stores a block byte by byte may still be
// busy, and then does not acknowledge its address: the next message's
// address is tried again every so many ms, for at most the second figure
// (ms), before the message goes out all the same.
inline constexpr unsigned kEepromPollPauseMs = 5;
inline constexpr unsigned kEepromPollMs = 500;

// A wait on the monitor that has lasted this long (ms) says so on the help
// line: long enough that a monitor answering at once never makes it flicker.
inline constexpr unsigned kWaitHintAfterMs = 1000;

// The alignment screens' pauses after a control's value and after the
// factory's store commands are the monitor's: ddc/factory.h has them beside
// the commands' codes.

// The erase report of the whole-EEPROM erase waits this long after the
// acknowledge before it shows, and shows for as long: long enough to be
// seen, short enough not to need a key.
inline constexpr unsigned kEraseReportMs = 100;

}  // namespace link_timing
