// The monitor's command messages as bytes on the wire, and what a transfer
// means in words (for the bus trace).
//
//   6E 50 (80|n) 03 operands... checksum     n = bytes from 03 to the checksum
//   set control:          84 03 code 00 value
//   EEPROM block write:   94 03 E8 device offset 16 data bytes
//   EEPROM read request:  84 03 E7 device offset
// The checksum is the XOR of every byte before it, 6E included.
//
// The standard DDC/CI requests come from the source byte 51:
//   6E 51 82 01 code checksum                 Get VCP Feature
//   6E 51 84 03 code value-hi value-lo chk    Set VCP Feature
//   6E 51 83 F3 offset-hi offset-lo chk       capabilities request
//   6E 51 81 0C chk                           Save Current Settings
// and the display's replies, read at 6F, begin with 6E (the source) and end
// with the XOR of 50 and every byte before it:
//   6E 88 02 result code type max-hi max-lo cur-hi cur-lo checksum
//   6E (80+3+n) E3 offset-hi offset-lo n bytes checksum
//   6E 80 BE                                   the null message
//
// The other end of the bus keeps its own figures, not ddc/'s: written
// twice, each checks the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/lines.h"

namespace bus {

inline constexpr std::uint8_t kWriteAddress = 0x6E;
inline constexpr std::uint8_t kReadAddress = 0x6F;
inline constexpr std::uint8_t kSource = 0x50;
inline constexpr std::uint8_t kStandardSource = 0x51;
inline constexpr std::uint8_t kGetVcp = 0x01;
inline constexpr std::uint8_t kVcpReply = 0x02;
inline constexpr std::uint8_t kCapabilitiesRequest = 0xF3;
inline constexpr std::uint8_t kCapabilitiesReply = 0xE3;
inline constexpr std::uint8_t kSaveSettings = 0x0C;
inline constexpr int kFragmentBytes = 32;  // at most, in a capabilities reply
inline constexpr std::uint8_t kOpcode = 0x03;
inline constexpr std::uint8_t kEepromWrite = 0xE8;
inline constexpr std::uint8_t kEepromReadRequest = 0xE7;
inline constexpr int kEepromBlock = 16;
// The display data channel's EDID EEPROM, write direction; read at 0xA1.
inline constexpr std::uint8_t kEdidAddress = 0xA0;

enum class FrameStatus {
    Ok,
    BadChecksum,  // well framed, but the checksum does not match
    Malformed,    // not a message of this frame (length, source, opcode)
};

enum class Command {
    SetControl,
    EepromWrite,
    EepromReadRequest,
    GetVcp,               // source 51
    CapabilitiesRequest,  // source 51
    SaveSettings,         // source 51
    Unknown
};

struct Message {
    FrameStatus status = FrameStatus::Malformed;
    Command command = Command::Unknown;
    std::uint8_t code = 0;                          // set control: the control code
    std::uint8_t value = 0;                         // set control: the value (low byte)
    std::uint8_t value_high = 0;                    // ... its high byte (00 from source 50)
    bool standard = false;                          // from source 51
    std::uint16_t caps_offset = 0;                  // capabilities request
    std::uint8_t device = 0;                        // EEPROM: device byte
    std::uint8_t offset = 0;                        // EEPROM: first offset
    std::array<std::uint8_t, kEepromBlock> data{};  // EEPROM write
    std::uint8_t checksum = 0;                      // as sent
    std::uint8_t expected_checksum = 0;             // XOR of the bytes before it
    const char* problem = "";                       // Malformed: why
};

// The bytes of one write transfer, the address byte first.
Message decode_message(const std::uint8_t* bytes, std::size_t count);

// The reply of a display (the bytes read at 6F) with its checksum, the XOR
// of 50 and `body` (from 6E on): body then checksum.
std::vector<std::uint8_t> reply_frame(std::vector<std::uint8_t> body);

// The XOR of `count` bytes.
std::uint8_t xor_of(const std::uint8_t* bytes, std::size_t count);

// The name of a factory or store command ("preset start", "store colour",
// ...), or nullptr for a code (and value) that sets a control.
const char* command_name(std::uint8_t code, std::uint8_t value);

// What a transfer means, e.g. "set control E0 = 00 (preset start)".
std::string describe(const Transfer& transfer);

// One line of the bus trace (no line end):
//   S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)
std::string trace_line(const Transfer& transfer);

// The same for a message of a message-level bus. A transfer that went
// through reads as on the lines: every byte written acknowledged, every byte
// read acknowledged by the master but the last. One that failed shows the
// bytes it was to carry without acknowledges (which byte was refused is not
// known) and says how it ended:
//   S 6E 50 84 03 E0 00 00 59 P  set control E0 = 00 (preset start) (not acknowledged)
//   S 6F P  read 128 bytes (timed out)
// A presence check not answered is "S 6E- P  presence check (no answer)".
std::string trace_line(const BusMessage& message);

// How a transfer ended, in a few words: "not acknowledged", "timed out", ...
const char* transfer_word(pc::TransferStatus status);

}  // namespace bus
