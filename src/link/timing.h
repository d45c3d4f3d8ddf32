// Every wait and count of the monitor link in one place, each with its reason.
#pragma once

namespace link_timing {

// One pause of the bus driver, in microseconds: an I2C standard-mode half
// clock period. Standard mode asks for tLOW >= 4.7 us, tHIGH >= 4.0 us,
// tSU;STA >= 4.7 us, tSU;STO >= 4.0 us and tBUF >= 4.7 us; 5 us covers the
// largest of them with the port accesses around it as margin (100 kHz).
inline constexpr unsigned kHalfPeriodMicros = 5;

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

}  // namespace link_timing
