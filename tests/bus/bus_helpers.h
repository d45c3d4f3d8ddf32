// Driving the simulated monitor through the system's own bus master.
#pragma once

#include <vector>

#include "bus/messages.h"
#include "link/ddcout.h"
#include "link/frame.h"
#include "link/iic.h"
#include "support/harness.h"

namespace bustest {

using Bytes = std::vector<std::uint8_t>;

// `body` from the address on, its XOR checksum appended: any frame, well
// formed or not.
inline Bytes frame(Bytes body) {
    body.push_back(frame_checksum(body.data(), static_cast<int>(body.size())));
    return body;
}

// One write transfer; the acknowledge result of each byte.
inline std::vector<int> send(const Bytes& bytes) {
    std::vector<int> acks{IIC_START(bytes[0])};
    for (std::size_t i = 1; i < bytes.size(); ++i) acks.push_back(IIC_SEND(bytes[i]));
    IIC_STOP();
    return acks;
}

// One read transfer of `n` bytes at 0x6F.
inline Bytes read_block(int n) {
    Bytes out;
    IIC_START(0x6F);
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(IIC_READ(i == n - 1)));
    IIC_STOP();
    return out;
}

// The system's own frames (link/frame.h), as byte vectors.
inline Bytes bytes_of(const Frame& f) { return Bytes(f.bytes, f.bytes + f.count); }

inline Bytes eeprom_write(std::uint8_t device, std::uint8_t offset, const Bytes& data) {
    return bytes_of(eeprom_block_frame(device, offset, data.data()));
}

inline Bytes read_request(std::uint8_t device, std::uint8_t offset) {
    return bytes_of(eeprom_request_frame(device, offset));
}

inline Bytes sixteen(std::uint8_t first) {
    Bytes out;
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(first + i * 7));
    return out;
}

}  // namespace bustest
