#include "line/bus_recorder.h"

namespace line {

void BusRecorder::add(const bus::Transfer& transfer) {
    if (transfer.bytes.empty()) return;
    BusTransfer t;
    t.address = transfer.bytes[0].value;
    // A write is acknowledged when every byte was; a read when its address
    // was (the master answers the bytes it reads).
    t.acknowledged = transfer.bytes[0].ack;
    for (std::size_t i = 1; i < transfer.bytes.size(); ++i) {
        t.bytes.push_back(transfer.bytes[i].value);
        if (!t.read()) t.acknowledged = t.acknowledged && transfer.bytes[i].ack;
    }
    seen_.push_back(std::move(t));
}

void BusRecorder::message(bus::Nanos, const bus::BusMessage& message) {
    BusTransfer t;
    t.address = message.address;
    t.bytes = message.bytes;
    t.acknowledged = message.status == pc::TransferStatus::Ok;
    seen_.push_back(std::move(t));
}

}  // namespace line
