// The monitor's bus as the protocol has it: the addresses (as on the wire,
// and as the 7-bit addresses a kernel's I2C adapter takes), the source
// bytes, the opcodes and the sizes of the messages.
//
// A message is the monitor's address byte, the source byte, the length byte
// (kLengthFlag + the count of body bytes), the body (an opcode and its
// operands), then the checksum, the XOR of every byte before it. A reply
// comes from the display's address and its checksum takes kHostAddress in
// place of the address it was read at.
#pragma once

#include <cstdint>

namespace ddc {

// The monitor's microcontroller: 0x6E writes to it, 0x6F reads from it;
// 0x37 as a 7-bit address. Its replies begin with 0x6E too.
inline constexpr std::uint8_t kMonitorAddress = 0x6E;
inline constexpr std::uint8_t kMonitorRead = kMonitorAddress | 1;
inline constexpr std::uint8_t kMonitorI2c = kMonitorAddress >> 1;

// The display data channel's EEPROM, where a PC reads the EDID: 0xA0 to set
// the offset, 0xA1 to read from it; 0x50 as a 7-bit address.
inline constexpr std::uint8_t kEdidAddress = 0xA0;
inline constexpr std::uint8_t kEdidRead = kEdidAddress | 1;
inline constexpr std::uint8_t kEdidI2c = kEdidAddress >> 1;

// The source byte of the factory's messages (the monitors aligned with this
// tool expect 0x50), and of a standard DDC/CI request (the host, 0x51).
inline constexpr std::uint8_t kSourceByte = 0x50;
inline constexpr std::uint8_t kStandardSource = 0x51;
// The host's address as the display sees it: it enters every reply's
// checksum.
inline constexpr std::uint8_t kHostAddress = 0x50;
// The length byte is this plus the count of body bytes; a null message
// (nothing to say) has a length of 0.
inline constexpr std::uint8_t kLengthFlag = 0x80;

// The opcodes: the factory's messages and the standard Set VCP Feature share
// 0x03; Get VCP Feature and its reply; the capabilities request and its
// fragment; Save Current Settings (no operand: the display keeps what was
// set), which a display that has it lists among its commands.
inline constexpr std::uint8_t kSetVcp = 0x03;
inline constexpr std::uint8_t kGetVcp = 0x01;
inline constexpr std::uint8_t kVcpReply = 0x02;
inline constexpr std::uint8_t kCapabilitiesRequest = 0xF3;
inline constexpr std::uint8_t kCapabilitiesReply = 0xE3;
inline constexpr std::uint8_t kSaveSettings = 0x0C;

// A VCP reply: 6E 88 02 result vcp type max-hi max-lo cur-hi cur-lo checksum.
inline constexpr int kVcpReplyBytes = 11;
// The most a capabilities fragment carries.
inline constexpr int kFragmentBytes = 32;
// Some displays begin every reply with their address twice (6E 6E 88 ...):
// a host reads this many bytes more than a reply has, to take the reply
// whole either way.
inline constexpr int kReplySlack = 1;
// The data bytes of one EEPROM block message (factory.h).
inline constexpr int kEepromBlockBytes = 16;

}  // namespace ddc
