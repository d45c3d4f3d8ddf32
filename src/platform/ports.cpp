// I/O ports and the BIOS data area. Only the registers of the configured
// parallel port reach its backend; any other address reads as a floating bus
// (0xFF) and writes go nowhere, so a missing LPT1 (base 0) never touches
// hardware. A machine without a port backend (one that reaches the monitor a
// message at a time) has no LPT1.
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {

// The port's registers: data, status, control.
std::optional<unsigned> register_of(PortBackend* ports, unsigned port) {
    if (!ports) return std::nullopt;
    unsigned base = ports->lpt1_base();
    if (base == 0 || port < base || port > base + 2) return std::nullopt;
    return port - base;
}

}  // namespace

std::uint8_t inportb(unsigned port) {
    Machine& m = machine();
    m.activity();
    PortBackend* ports = m.devices().ports;
    auto reg = register_of(ports, port & 0xFFFF);
    return reg ? ports->read(*reg) : 0xFF;
}

void outportb(unsigned port, std::uint8_t value) {
    Machine& m = machine();
    m.activity();
    PortBackend* ports = m.devices().ports;
    if (auto reg = register_of(ports, port & 0xFFFF)) ports->write(*reg, value);
}

std::uint16_t peek(unsigned segment, unsigned offset) {
    Machine& m = machine();
    m.activity();
    // The BIOS data area at 0040:0000 (same as 0000:0400); only LPT1's base
    // word is kept. LPT2 and LPT3 are absent.
    unsigned linear = ((segment << 4) + offset) & 0xFFFFF;
    if (linear == 0x408 && m.devices().ports) return m.devices().ports->lpt1_base();
    return 0;
}

void io_pause(unsigned microseconds) {
    Machine& m = machine();
    m.activity();
    if (m.devices().ports) m.devices().ports->pause(std::chrono::microseconds(microseconds));
}

}  // namespace pc
