// The transfers of a run's bus, as a run's steps record them: watches the
// lines of a port backend (decoded as the traces decode them) or the
// messages of a message-level bus.
#pragma once

#include <vector>

#include "bus/i2c_decoder.h"
#include "bus/lines.h"
#include "line/run.h"

namespace line {

class BusRecorder : public BusWatch, public bus::LineObserver, public bus::MessageObserver {
public:
    BusRecorder() : decoder_([this](const bus::Transfer& t) { add(t); }) {}

    std::vector<BusTransfer> take() override { return std::move(seen_); }

    void lines(bus::Nanos time, bool scl, bool sda) override { decoder_.lines(time, scl, sda); }
    void message(bus::Nanos, const bus::BusMessage& message) override;
    void finish(bus::Nanos time) override { decoder_.finish(time); }

private:
    void add(const bus::Transfer& transfer);

    bus::I2cDecoder decoder_;
    std::vector<BusTransfer> seen_;
};

}  // namespace line
