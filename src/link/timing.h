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

// --- The standard DDC/CI path -----------------------------------------------
// Get VCP Feature, Set VCP Feature, the capabilities request and the save
// (get, caps, save, restore, a standard model's screens, a recipe's verify,
// the bench check's standard step). The factory's messages keep their own
// pauses: kMessagePauseMs above, the monitor's in ddc/factory.h. A wait
// "before the next message" is kept by the next standard message (it waits
// out what is left of it), so a host that is slow anyway loses nothing.

// After a Get VCP Feature request, before its reply is read: the standard
// gives the display at least 40 ms to decode the request and make its
// reply ready.
inline constexpr unsigned kReplyWaitMs = 40;

// After a capabilities request, before its fragment is read: the standard
// names no figure of its own there; it asks 50 ms around the capabilities
// and table messages, and a fragment of 32 bytes takes the display longer
// to make than a VCP reply, so 50 ms.
inline constexpr unsigned kCapabilitiesWaitMs = 50;

// After a Set VCP Feature, before the next message: the standard asks the
// host for at least 50 ms, so that the display receives the next one.
inline constexpr unsigned kAfterSetMs = 50;

// After a reply has been read, before the next message: 50 ms, the
// standard's wait between messages (it gives it after a set, after a
// capabilities fragment and after a table message), which ddcutil keeps
// after every read as well: a display still busy with the last exchange
// misses the next request.
inline constexpr unsigned kAfterReplyMs = 50;

// After Save Current Settings (or VCP B0 = 01), before the next message and
// before the program lets the bus go: the standard asks at least 200 ms
// while the display writes its settings into its memory.
inline constexpr unsigned kAfterSaveMs = 200;

// A write-read exchange (a request and the read of its reply) that did not
// come back well is tried again, up to this many exchanges in all: ddcutil's
// figure for a write-read exchange, enough for a display that answers the
// previous request, a bad checksum or a reply of zeros now and then.
inline constexpr int kExchangeTries = 10;

// ... but a null reply (the display has nothing to say yet) is tried again
// at most 3 times: a display that keeps answering null will not answer
// (ddcutil gives up after the same count).
inline constexpr int kNullRetries = 3;

// The waits grow with the tries: try n waits n times the wait before its
// read (40, 80, 120 ms ... for a VCP reply), a display that needs longer
// than the standard's 40 ms gets it by the second try; and after each null
// reply 50 ms more, ddcutil's step for a null reply (a display busy with
// the last set).
inline constexpr unsigned kNullStepMs = 50;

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
