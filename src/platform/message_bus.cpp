// The monitor's bus a message at a time: the machine's MessageBus, if it has
// one.
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

bool message_bus() { return machine().devices().messages != nullptr; }

TransferStatus i2c_write(unsigned address, const std::uint8_t* bytes, std::size_t count) {
    Machine& m = machine();
    m.activity();
    MessageBus* bus = m.devices().messages;
    if (!bus || address > 0x7F) return TransferStatus::Failed;
    return bus->write(static_cast<std::uint8_t>(address), bytes, count);
}

TransferStatus i2c_read(unsigned address, std::uint8_t* bytes, std::size_t count) {
    Machine& m = machine();
    m.activity();
    MessageBus* bus = m.devices().messages;
    if (!bus || address > 0x7F) return TransferStatus::Failed;
    return bus->read(static_cast<std::uint8_t>(address), bytes, count);
}

}  // namespace pc
