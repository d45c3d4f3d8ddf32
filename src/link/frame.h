// The monitor's command frames, built in one place for every message the
// system sends, from the protocol's facts of ddc/: the monitor's address
// byte, the source byte, the length byte (0x80 + the count of body bytes),
// the body (the opcode 03, a command code and its operands), then the
// checksum, the XOR of every byte before it:
//
//   set control    6E 50 84 03 vcp 00 value            checksum
//   EEPROM block   6E 50 94 03 E8 device offset data16  checksum
//   read request   6E 50 84 03 E7 device offset         checksum
//
// and the standard DDC/CI requests, from the source byte 0x51 (the host):
//
//   Get VCP Feature       6E 51 82 01 vcp                  checksum
//   Set VCP Feature       6E 51 84 03 vcp value-hi value-lo checksum
//   capabilities request  6E 51 83 F3 offset-hi offset-lo  checksum
//   Save Current Settings 6E 51 81 0C                      checksum
#pragma once

#include "ddc/factory.h"
#include "ddc/protocol.h"

inline constexpr int kFrameBytes = 24;   // the longest: an EEPROM block
inline constexpr int kEepromDataAt = 7;  // the first data byte's place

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

// The frame of a body of `count` bytes (at most kFrameBytes - 4), from the
// source byte `source`.
constexpr Frame command_frame(const unsigned char* body, int count,
                              unsigned char source = ddc::kSourceByte) {
    Frame f;
    f.bytes[f.count++] = ddc::kMonitorAddress;
    f.bytes[f.count++] = source;
    f.bytes[f.count++] = static_cast<unsigned char>(ddc::kLengthFlag | count);
    for (int i = 0; i < count; ++i) f.bytes[f.count++] = body[i];
    f.bytes[f.count] = frame_checksum(f.bytes, f.count);
    ++f.count;
    return f;
}

// Set control `vcp` to `value`.
constexpr Frame vcp_frame(unsigned char vcp, unsigned char value) {
    const unsigned char body[] = {ddc::kSetVcp, vcp, 0x00, value};
    return command_frame(body, 4);
}

// Write ddc::kEepromBlockBytes of `data` to the EEPROM at device byte
// `device`, from `offset` on.
constexpr Frame eeprom_block_frame(unsigned char device, unsigned char offset,
                                   const unsigned char* data) {
    unsigned char body[4 + ddc::kEepromBlockBytes] = {ddc::kSetVcp, ddc::kEepromWrite, device,
                                                      offset};
    for (int i = 0; i < ddc::kEepromBlockBytes; ++i) body[4 + i] = data[i];
    return command_frame(body, 4 + ddc::kEepromBlockBytes);
}

// Ask for the EEPROM's bytes at device byte `device` from `offset` on, for
// the read at 0x6F that follows.
constexpr Frame eeprom_request_frame(unsigned char device, unsigned char offset) {
    const unsigned char body[] = {ddc::kSetVcp, ddc::kEepromReadRequest, device, offset};
    return command_frame(body, 4);
}

// Get VCP Feature: ask for control `vcp`'s type, maximum and current value.
constexpr Frame get_vcp_frame(unsigned char vcp) {
    const unsigned char body[] = {ddc::kGetVcp, vcp};
    return command_frame(body, 2, ddc::kStandardSource);
}

// Set VCP Feature: control `vcp` to the 16-bit `value`.
constexpr Frame set_vcp_standard_frame(unsigned char vcp, unsigned value) {
    const unsigned char body[] = {ddc::kSetVcp, vcp, static_cast<unsigned char>(value >> 8 & 0xFF),
                                  static_cast<unsigned char>(value & 0xFF)};
    return command_frame(body, 4, ddc::kStandardSource);
}

// The capabilities string's fragment from byte `offset` on.
constexpr Frame capabilities_frame(unsigned offset) {
    const unsigned char body[] = {ddc::kCapabilitiesRequest,
                                  static_cast<unsigned char>(offset >> 8 & 0xFF),
                                  static_cast<unsigned char>(offset & 0xFF)};
    return command_frame(body, 3, ddc::kStandardSource);
}

// Save Current Settings: the display keeps what was set.
constexpr Frame save_settings_frame() {
    const unsigned char body[] = {ddc::kSaveSettings};
    return command_frame(body, 1, ddc::kStandardSource);
}
