// `--trace FILE`: one line a transfer, the bytes as on the wire with their
// acknowledges (+ acknowledged, - not), S and P for start and stop, and what
// the transfer means:
//   S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)
#pragma once

#include <ostream>

#include "bus/i2c_decoder.h"
#include "bus/messages.h"

namespace bus {

class TraceWriter : public LineObserver {
public:
    explicit TraceWriter(std::ostream& out)
        : out_(out), decoder_([this](const Transfer& t) { out_ << trace_line(t) << '\n'; }) {}

    void lines(Nanos time, bool scl, bool sda) override { decoder_.lines(time, scl, sda); }
    void finish(Nanos time) override {
        decoder_.finish(time);
        out_.flush();
    }

private:
    std::ostream& out_;
    I2cDecoder decoder_;
};

}  // namespace bus
