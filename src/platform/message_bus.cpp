// The monitor's bus a message at a time: the machine's MessageBus, if it has
// one.
#include "ddc/protocol.h"
#include "platform/machine.h"
#include "platform/outward.h"
#include "platform/pc.h"

namespace pc {

bool message_bus() { return machine().devices().messages != nullptr; }

TransferStatus i2c_write(unsigned address, const std::uint8_t* bytes, std::size_t count) {
    Machine& m = machine();
    m.activity();
    MessageBus* bus = m.devices().messages;
    // The range is checked before the cast below, which would cut 0x137 down to 0x37 and reach the
    // wrong device.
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

TransferStatus read_edid(MessageBus& bus, ddc::Edid& edid, bool* offset_taken) {
    // The offset and the block read with nobody between.
    struct Held {
        MessageBus& bus;
        // The result can be ignored: when the bus could not be had, the write below fails and its
        // status is returned.
        explicit Held(MessageBus& b) : bus(b) { bus.hold(); }
        ~Held() { bus.let_go(); }
    } held(bus);
    if (offset_taken) *offset_taken = false;
    const std::uint8_t offset = 0;
    if (TransferStatus s = bus.write(ddc::kEdidI2c, &offset, 1); s != TransferStatus::Ok) return s;
    if (offset_taken) *offset_taken = true;
    // Read into a local block because a failed read may leave rubbish in the buffer; `edid`
    // changes only once the block has come.
    ddc::Edid block;
    if (TransferStatus s = bus.read(ddc::kEdidI2c, block.data(), block.size());
        s != TransferStatus::Ok)
        return s;
    edid = block;
    return TransferStatus::Ok;
}

TransferStatus i2c_read_edid(ddc::Edid& edid, bool* offset_taken) {
    Machine& m = machine();
    m.activity();
    MessageBus* bus = m.devices().messages;
    if (!bus) return TransferStatus::Failed;
    return read_edid(*bus, edid, offset_taken);
}

void bus_note(std::string_view text) {
    Devices& devices = machine().devices();
    if (devices.messages)
        devices.messages->note(text);
    else if (devices.ports)
        devices.ports->note(text);
}

bool any_display_accepted() { return machine().any_display; }

// The pointer is kept so that the destructor lets go of the very bus held here; without a message
// bus it is null and both do nothing.
BusHold::BusHold() : bus_(machine().devices().messages) {
    if (bus_) bus_->hold();
}

BusHold::~BusHold() {
    if (bus_) bus_->let_go();
}

DisplayRead bus_display(ddc::Edid& edid) {
    // Checked first, since i2c_read_edid answers Failed without a bus, which would come out below
    // as Unreadable.
    if (!message_bus()) return DisplayRead::Nothing;
    bool offset_taken = false;
    const TransferStatus status = i2c_read_edid(edid, &offset_taken);
    if (status == TransferStatus::Ok) return DisplayRead::Read;
    // A Nack means nothing is there only at the offset. A Nack during the block comes with
    // `offset_taken` true, and a Timeout at the offset proves no absence, so both give Unreadable.
    return !offset_taken && status == TransferStatus::Nack ? DisplayRead::Nothing
                                                           : DisplayRead::Unreadable;
}

}  // namespace pc
