// Cables pulled out for a time, for the tests of screens under a bus that
// goes away.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/outward.h"

namespace test {

// A port between the machine and the simulated adapter in which, from
// `from` to `to` on `clock`, either the monitor's cable is out (the adapter
// is there and shows only what the master drives: no acknowledges, no
// answers) or the adapter itself is out (every register reads 0xFF: both
// lines low and the adapter's check bit set). When the cable goes back the
// monitor sees the lines as the master left them.
class Cable : public pc::PortBackend {
public:
    enum class Out { Monitor, Adapter };
    Cable(pc::PortBackend& port, const pc::Clock& clock) : port_(port), clock_(clock) {}

    void pull(Out what, std::chrono::microseconds from, std::chrono::microseconds to) {
        out_ = what;
        from_ = from;
        to_ = to;
    }
    bool pulled() const;

    std::uint16_t lpt1_base() override { return port_.lpt1_base(); }
    std::uint8_t read(unsigned offset) override;
    void write(unsigned offset, std::uint8_t value) override;
    void pause(std::chrono::microseconds us) override { port_.pause(us); }

    std::uint64_t writes = 0;  // every write the machine made, cable in or out

private:
    void follow();

    pc::PortBackend& port_;
    const pc::Clock& clock_;
    Out out_ = Out::Monitor;
    std::chrono::microseconds from_{-1}, to_{-1};
    std::uint8_t data_ = 0;
    bool in_ = true;  // what the port behind last saw
};

}  // namespace test
