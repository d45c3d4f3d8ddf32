// `--trace FILE`: one line a transfer, the bytes as on the wire with their
// acknowledges (+ acknowledged, - not), S and P for start and stop, and what
// the transfer means:
//   S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)
// It watches the lines of a port backend, or the messages of a message-level
// bus (see trace_line(const BusMessage&) for how a failed one reads).
#pragma once

#include <ostream>

#include "bus/i2c_decoder.h"
#include "bus/messages.h"

namespace bus {

class TraceWriter : public LineObserver, public MessageObserver {
public:
    explicit TraceWriter(std::ostream& out)
        : out_(out), decoder_([this](const Transfer& t) { out_ << trace_line(t) << '\n'; }) {}

    void lines(Nanos time, bool scl, bool sda) override { decoder_.lines(time, scl, sda); }
    void message(Nanos, const BusMessage& message) override {
        out_ << trace_line(message) << '\n';
        out_.flush();  // a run cut short keeps every message it sent
    }
    void finish(Nanos time) override {
        decoder_.finish(time);
        out_.flush();
    }

private:
    std::ostream& out_;
    I2cDecoder decoder_;
};

}  // namespace bus
