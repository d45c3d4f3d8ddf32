// The monitor's command frames, built in one place for every message the
// system sends: the monitor's address byte, the source byte, the length
// byte (0x80 + the count of body bytes), the body (the opcode 03, a command
// code and its operands), then the checksum, the XOR of every byte before
// it:
//
//   set control    6E 50 84 03 vcp 00 value            checksum
//   EEPROM block   6E 50 94 03 E8 device offset data16  checksum
//   read request   6E 50 84 03 E7 device offset         checksum
#pragma once

#include "link/ddcout.h"

inline constexpr int kFrameBytes = 24;        // the longest: an EEPROM block
inline constexpr int kEepromBlockBytes = 16;  // data bytes of an EEPROM block
inline constexpr int kEepromDataAt = 7;       // the first data byte's place

struct Frame {
    unsigned char bytes[kFrameBytes] = {};
    int count = 0;
};

// The XOR of `count` bytes.
constexpr unsigned char frame_checksum(const unsigned char* bytes, int count) {
    unsigned char checksum = 0;
    for (int i = 0; i < count; ++i) checksum = static_cast<unsigned char>(checksum ^ bytes[i]);
    return checksum;
}

// The frame of a body of `count` bytes (at most kFrameBytes - 4).
constexpr Frame command_frame(const unsigned char* body, int count) {
    Frame f;
    f.bytes[f.count++] = kMonitorAddress;
    f.bytes[f.count++] = kSourceByte;
    f.bytes[f.count++] = static_cast<unsigned char>(0x80 | count);
    for (int i = 0; i < count; ++i) f.bytes[f.count++] = body[i];
    f.bytes[f.count] = frame_checksum(f.bytes, f.count);
    ++f.count;
    return f;
}

// Set control `vcp` to `value`.
constexpr Frame vcp_frame(unsigned char vcp, unsigned char value) {
    const unsigned char body[] = {0x03, vcp, 0x00, value};
    return command_frame(body, 4);
}

// Write kEepromBlockBytes of `data` to the EEPROM at device byte `device`,
// from `offset` on.
constexpr Frame eeprom_block_frame(unsigned char device, unsigned char offset,
                                   const unsigned char* data) {
    unsigned char body[4 + kEepromBlockBytes] = {0x03, 0xE8, device, offset};
    for (int i = 0; i < kEepromBlockBytes; ++i) body[4 + i] = data[i];
    return command_frame(body, 4 + kEepromBlockBytes);
}

// Ask for the EEPROM's bytes at device byte `device` from `offset` on, for
// the read at 0x6F that follows.
constexpr Frame eeprom_request_frame(unsigned char device, unsigned char offset) {
    const unsigned char body[] = {0x03, 0xE7, device, offset};
    return command_frame(body, 4);
}
