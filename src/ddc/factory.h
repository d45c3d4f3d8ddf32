// The factory's commands to the monitor, each with the pause the monitor
// needs after it, and its EEPROM blocks. A command is a set-control message
// (opcode 03, protocol.h) with a code of its own:
//
//   6E 50 84 03 code 00 value checksum
//
// and an EEPROM block goes in messages of their own:
//
//   EEPROM block   6E 50 94 03 E8 device offset data16  checksum
//   read request   6E 50 84 03 E7 device offset         checksum
//
// the request followed by the block's read at 0x6F.
#pragma once

#include <cstdint>

#include "ddc/protocol.h"

namespace ddc {

// The factory adjustment mode starts (value 0) and ends (value 0).
inline constexpr std::uint8_t kPresetStart = 0xE0;
inline constexpr std::uint8_t kPresetExit = 0xE2;
// An erase: of the user modes (value kUserModes), or of the whole EEPROM
// (kWholeEeprom).
inline constexpr std::uint8_t kClearModes = 0xE4;
inline constexpr std::uint8_t kUserModes = 1;
inline constexpr std::uint8_t kWholeEeprom = 0;
// The stores, value 0 but for the colour's: the monitor keeps what was set.
inline constexpr std::uint8_t kGeometryStore = 0xEA;  // the geometry of the mode
inline constexpr std::uint8_t kColourStore = 0xEB;    // value: the colour number
inline constexpr std::uint8_t kStore = 0xEC;          // tilt and luminance

// The pauses after them, in ms.
//
// After a control's value: the monitor's microcontroller applies it (its
// deflection or video stage settles) before the next one comes. With the
// message's own pause a pass of an adjustment screen takes 35 ms, and an
// arrow key two passes (its 0, then its scan code): about 14 arrows a second.
inline constexpr unsigned kValuePauseMs = 30;
// After a store command (geometry 0xEA, tilt and luminance 0xEC): the
// monitor writes the values into its EEPROM.
inline constexpr unsigned kStorePauseMs = 150;
// After the colour store 0xEB: the monitor writes a whole colour setting.
inline constexpr unsigned kColourStorePauseMs = 200;

// The EEPROM block messages' codes: a block of kEepromBlockBytes written at
// a device byte and offset, and the request for the bytes there.
inline constexpr std::uint8_t kEepromWrite = 0xE8;
inline constexpr std::uint8_t kEepromReadRequest = 0xE7;

// Where the monitor keeps the EDID that its display data channel's EEPROM
// serves (device byte 0xAE, offsets 0x80 to 0xFF: eight blocks), and the
// manufacturer ID (device byte 0xAC, offset 0xF0: one block, the vendor
// string then the model string, 8 characters each).
inline constexpr std::uint8_t kEdidDevice = 0xAE;
inline constexpr std::uint8_t kEdidOffset = 0x80;
inline constexpr std::uint8_t kManufacturerIdDevice = 0xAC;
inline constexpr std::uint8_t kManufacturerIdOffset = 0xF0;
inline constexpr int kManufacturerIdBytes = kEepromBlockBytes;

}  // namespace ddc
