// `--vcd FILE`: the SCL and SDA levels as a Value Change Dump, for waveform
// viewers and logic-analyser protocol decoders. Timescale 1 ns; one 1-bit
// wire per line, `scl` and `sda`; a value only when a level changes. Change
// times only ever grow, by at least 1 ns, so SDA never changes in the same
// instant as an SCL edge.
#pragma once

#include <ostream>

#include "bus/lines.h"

namespace bus {

class VcdWriter : public LineObserver {
public:
    // Writes the header, with the levels at the start.
    VcdWriter(std::ostream& out, bool scl, bool sda);

    void lines(Nanos time, bool scl, bool sda) override;
    void finish(Nanos time) override;

private:
    void stamp(Nanos time);

    std::ostream& out_;
    bool scl_;
    bool sda_;
    long long last_ = 0;
};

}  // namespace bus
