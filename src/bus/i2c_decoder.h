// A passive I2C decoder: line levels in, transfers out. It takes no part in
// the bus; bits are sampled on the rising clock edge, the ninth clock of a
// byte is its acknowledge, a partial byte before a stop is dropped.
#pragma once

#include <functional>

#include "bus/lines.h"

namespace bus {

class I2cDecoder : public LineObserver {
public:
    explicit I2cDecoder(std::function<void(const Transfer&)> done) : done_(std::move(done)) {}

    // Levels may move both lines at once (a real port seen only when it is
    // read): the change is taken in the order of LineObserver.
    void lines(Nanos time, bool scl, bool sda) override;
    // Hands over a transfer still open (it has no stop).
    void finish(Nanos time) override;

    bool in_transfer() const { return active_; }

private:
    void step(Nanos time, bool scl, bool sda);
    void close(Nanos time, bool stopped);

    std::function<void(const Transfer&)> done_;
    bool scl_ = true;
    bool sda_ = true;
    bool active_ = false;
    int bits_ = 0;
    unsigned shift_ = 0;
    Transfer current_;
};

}  // namespace bus
