// The monitor's bus a message at a time: the machine's MessageBus, if it has
// one.
#include <cstring>

#include "platform/display_id.h"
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

// The display data channel's EEPROM, 7-bit.
constexpr unsigned kEdidAddress = 0x50;

bool any_display_accepted() { return machine().any_display; }

BusHold::BusHold() : bus_(machine().devices().messages) {
    if (bus_) bus_->hold();
}

BusHold::~BusHold() {
    if (bus_) bus_->let_go();
}

DisplayRead bus_display(std::uint8_t* edid) {
    if (!message_bus()) return DisplayRead::Nothing;
    BusHold held;  // the offset and the block read with nobody between
    const std::uint8_t offset = 0;
    if (TransferStatus status = i2c_write(kEdidAddress, &offset, 1); status != TransferStatus::Ok)
        return status == TransferStatus::Nack ? DisplayRead::Nothing : DisplayRead::Unreadable;
    std::uint8_t block[kEdidBlockBytes];
    if (i2c_read(kEdidAddress, block, sizeof block) != TransferStatus::Ok)
        return DisplayRead::Unreadable;
    std::memcpy(edid, block, sizeof block);
    return DisplayRead::Read;
}

}  // namespace pc
