#include "support/cable.h"

#include "platform/adapter_wiring.h"

namespace test {

bool Cable::pulled() const {
    auto now = clock_.now();
    return now >= from_ && now < to_;
}

// On every access: a cable that went back gives the port behind the lines
// as the master has them now.
void Cable::follow() {
    const bool in = !pulled();
    if (in && !in_) port_.write(0, data_);
    in_ = in;
}

std::uint8_t Cable::read(unsigned offset) {
    follow();
    if (in_) return port_.read(offset);
    if (out_ == Out::Adapter) return 0xFF;
    // The adapter alone: the lines are where the master puts them.
    if (offset == 0) return data_;
    if (offset == 1)
        return static_cast<std::uint8_t>(
            pc::bits(pc::kAdapter.get_scl, pc::level(pc::kAdapter.set_scl, data_)) |
            pc::bits(pc::kAdapter.get_sda, pc::level(pc::kAdapter.set_sda, data_)));
    return 0;
}

void Cable::write(unsigned offset, std::uint8_t value) {
    follow();
    ++writes;
    if (offset == 0) data_ = value;
    if (in_) port_.write(offset, value);
}

}  // namespace test
