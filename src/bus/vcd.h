// `--vcd FILE`: the SCL and SDA levels as a Value Change Dump, for waveform
// viewers and logic-analyser protocol decoders. Timescale 1 ns; one 1-bit
// wire per line, `scl` and `sda`; a value only when a level changes. Change
// times only ever grow, by at least 1 ns, so SDA never changes in the same
// instant as an SCL edge. What is written is flushed at every stop condition,
// so the file is at most the transfer under way behind the bus.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "bus/lines.h"
#include "bus/text_out.h"

namespace bus {

class VcdWriter : public LineObserver {
public:
    // Writes the header, with the levels at the start.
    VcdWriter(TextOut& out, bool scl, bool sda);
    VcdWriter(std::ostream& out, bool scl, bool sda);

    void lines(Nanos time, bool scl, bool sda) override;
    void finish(Nanos time) override;

private:
    void header();
    void stamp(Nanos time);
    void value(bool level, char id);

    std::unique_ptr<StreamOut> stream_;
    TextOut& out_;
    bool scl_;
    bool sda_;
    long long last_ = 0;
};

}  // namespace bus
