// EDID blocks for tests: a display named by its vendor, product code, serial
// and name descriptor, with the header and checksum right.
#pragma once

#include <cstdint>
#include <string>

#include "ddc/edid.h"

namespace test {

using Edid = ddc::Edid;

// `vendor` three capital letters; `name` at most 13 characters (empty: no
// name descriptor).
inline Edid edid_of(const std::string& vendor, unsigned product, const std::string& name = "",
                    std::uint32_t serial = 0) {
    Edid e{};
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) e[i] = header[i];
    unsigned id = 0;
    for (char c : vendor) id = id << 5 | static_cast<unsigned>(c - 'A' + 1);
    e[8] = static_cast<std::uint8_t>(id >> 8);
    e[9] = static_cast<std::uint8_t>(id);
    e[10] = static_cast<std::uint8_t>(product);
    e[11] = static_cast<std::uint8_t>(product >> 8);
    for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    e[16] = 10;  // week 10 of 2010
    e[17] = 20;
    e[18] = 1;
    e[19] = 3;
    if (!name.empty()) {
        std::uint8_t* d = e.data() + 54;
        d[3] = 0xFC;
        std::size_t i = 0;
        for (; i < name.size() && i < 13; ++i) d[5 + i] = static_cast<std::uint8_t>(name[i]);
        if (i < 13) d[5 + i++] = 0x0A;
        for (; i < 13; ++i) d[5 + i] = ' ';
    }
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    e[127] = static_cast<std::uint8_t>(0x100 - sum);
    return e;
}

}  // namespace test
