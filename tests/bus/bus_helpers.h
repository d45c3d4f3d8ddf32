// Driving the simulated monitor through the system's own bus master.
#pragma once

#include <vector>

#include "bus/messages.h"
#include "link/ddcout.h"
#include "support/harness.h"

namespace bustest {

using Bytes = std::vector<std::uint8_t>;

// `body` from the address on, its XOR checksum appended.
inline Bytes frame(Bytes body) {
    body.push_back(bus::xor_of(body.data(), body.size()));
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

inline Bytes eeprom_write(std::uint8_t device, std::uint8_t offset, const Bytes& data) {
    Bytes body{0x6E, 0x50, 0x94, 0x03, 0xE8, device, offset};
    body.insert(body.end(), data.begin(), data.end());
    return frame(body);
}

inline Bytes read_request(std::uint8_t device, std::uint8_t offset) {
    return frame({0x6E, 0x50, 0x84, 0x03, 0xE7, device, offset});
}

inline Bytes sixteen(std::uint8_t first) {
    Bytes out;
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(first + i * 7));
    return out;
}

}  // namespace bustest
