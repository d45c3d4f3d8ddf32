// The adapter's wiring: which bit of which port register drives or reads each
// bus line, and whether the bit is the line's level or its inverse. The
// system's line driver (link/lptport.cpp, link/monitor_wait.cpp) and both
// backends (the simulated adapter and a real port) take the lines from this
// one table.
//
//   data register, written:  bit 0 set pulls SCL low, bit 1 set pulls SDA low
//   status register, read:   bit 3 set while SCL is low, bit 6 set while SDA
//                            is low; bit 4 reads 0 while the adapter is there
#pragma once

#include <cstdint>

namespace pc {

// The port's registers, as offsets from its base.
enum class Register : unsigned { Data = 0, Status = 1 };

// One wire: its bit, its register, and whether a set bit means a low line
// (inverted) or a high one.
struct LineBit {
    std::uint8_t mask;
    Register reg;
    bool inverted;
};

struct AdapterWiring {
    LineBit set_scl;  // the master's drive of SCL (released: high)
    LineBit set_sda;  // the master's drive of SDA
    LineBit get_scl;  // the SCL level
    LineBit get_sda;  // the SDA level
    LineBit present;  // "high" while the adapter is connected
};

inline constexpr AdapterWiring kAdapter{
    .set_scl = {0x01, Register::Data, true},
    .set_sda = {0x02, Register::Data, true},
    .get_scl = {0x08, Register::Status, true},
    .get_sda = {0x40, Register::Status, true},
    .present = {0x10, Register::Status, true},
};

// The level (true: high) a register value gives the wire.
constexpr bool level(LineBit wire, std::uint8_t value) {
    return ((value & wire.mask) != 0) != wire.inverted;
}

// The bit a level puts into the register (the wire's mask or 0).
constexpr std::uint8_t bits(LineBit wire, bool high) {
    return high != wire.inverted ? wire.mask : 0;
}

// Every status bit the adapter wires up: an unplugged adapter leaves their
// inputs open, and open inputs of a parallel port read 1.
inline constexpr std::uint8_t kWiredStatusBits =
    kAdapter.get_scl.mask | kAdapter.get_sda.mask | kAdapter.present.mask;

static_assert(kAdapter.set_scl.reg == Register::Data && kAdapter.set_sda.reg == Register::Data);
static_assert(kAdapter.get_scl.reg == Register::Status &&
              kAdapter.get_sda.reg == Register::Status && kAdapter.present.reg == Register::Status);

}  // namespace pc
