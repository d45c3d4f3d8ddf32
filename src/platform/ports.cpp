// I/O ports and the BIOS data area. Only the registers of the configured
// parallel port reach its backend; any other address reads as a floating bus
// (0xFF) and writes go nowhere, so a missing LPT1 (base 0) never touches
// hardware. A machine without a port backend (one that reaches the monitor a
// message at a time) has no LPT1.
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

// The port's registers are data, status and control: offsets 0 to 2 from its
// base. Any other address, and every address when there is no LPT1 (base 0),
// is none of them.
constexpr unsigned kNoRegister = ~0u;
unsigned register_of(const Machine::PortWindow& window, unsigned port) {
    unsigned offset = (port & 0xFFFF) - window.base;  // wraps below the base
    if (window.base == 0 || offset > 2) return kNoRegister;
    return offset;
}

}  // namespace

std::uint8_t inportb(unsigned port) {
    Machine& m = machine();
    m.activity();
    const Machine::PortWindow& window = m.port_window();
    unsigned reg = register_of(window, port);
    return reg == kNoRegister ? 0xFF : window.backend->read(reg);
}

void outportb(unsigned port, std::uint8_t value) {
    Machine& m = machine();
    m.activity();
    const Machine::PortWindow& window = m.port_window();
    unsigned reg = register_of(window, port);
    if (reg != kNoRegister) window.backend->write(reg, value);
}

std::uint16_t peek(unsigned segment, unsigned offset) {
    Machine& m = machine();
    m.activity();
    // The BIOS data area at 0040:0000 (same as 0000:0400); only LPT1's base
    // word is kept. LPT2 and LPT3 are absent.
    unsigned linear = ((segment << 4) + offset) & 0xFFFFF;
    if (linear == 0x408) return static_cast<std::uint16_t>(m.port_window().base);
    return 0;
}

void io_pause(unsigned microseconds) {
    Machine& m = machine();
    m.activity();
    if (m.devices().ports) m.devices().ports->pause(std::chrono::microseconds(microseconds));
    m.gather_keys_in_pause();
}

std::int64_t io_nanoseconds() {
    Machine& m = machine();
    if (!m.devices().ports) return -1;
    std::optional<std::chrono::nanoseconds> t = m.devices().ports->timeline();
    return t ? t->count() : -1;
}

}  // namespace pc
