// `--trace FILE`: one line a transfer, the bytes as on the wire with their
// acknowledges (+ acknowledged, - not), S and P for start and stop, and what
// the transfer means:
//   S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)
// It watches the lines of a port backend, or the messages of a message-level
// bus (see trace_line(const BusMessage&) for how a failed one reads).
// Each line is written out (flushed) as its transfer ends. The system's
// notes (pc::bus_note: a standard exchange tried again, which try answered)
// come on lines of their own after the transfer they follow, behind "# ":
//   # get VCP 10: try 3 answered, after null reply (1-2)
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bus/i2c_decoder.h"
#include "bus/messages.h"
#include "bus/text_out.h"

namespace bus {

class TraceWriter : public LineObserver, public MessageObserver {
public:
    explicit TraceWriter(TextOut& out)
        : out_(out), decoder_([this](const Transfer& t) { write(t); }) {}
    explicit TraceWriter(std::ostream& out)
        : stream_(std::make_unique<StreamOut>(out)),
          out_(*stream_),
          decoder_([this](const Transfer& t) { write(t); }) {}

    void lines(Nanos time, bool scl, bool sda) override { decoder_.lines(time, scl, sda); }
    void message(Nanos, const BusMessage& message) override {
        out_.write(trace_line(message));
        out_.write("\n");
        out_.flush();  // a run cut short keeps every message it sent
    }
    // A note while the lines show a transfer still open (its stop not seen
    // yet) waits for the transfer's line.
    void note(Nanos, std::string_view text) override {
        if (decoder_.in_transfer()) {
            waiting_.emplace_back(text);
            return;
        }
        write_note(text);
        out_.flush();
    }
    void finish(Nanos time) override {
        decoder_.finish(time);
        write_waiting();
        out_.flush();
    }

private:
    void write(const Transfer& t) {
        out_.write(trace_line(t));
        out_.write("\n");
        write_waiting();
        out_.flush();
    }
    void write_note(std::string_view text) {
        out_.write("# ");
        out_.write(text);
        out_.write("\n");
    }
    void write_waiting() {
        for (const std::string& text : waiting_) write_note(text);
        waiting_.clear();
    }

    std::unique_ptr<StreamOut> stream_;
    TextOut& out_;
    I2cDecoder decoder_;
    std::vector<std::string> waiting_;
};

}  // namespace bus
