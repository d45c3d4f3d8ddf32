// The simulated monitor's frame decoder and line-level slave on arbitrary
// input: the first byte picks the path.
//   even: the rest is a series of transfers (a length byte, then bytes) sent
//         by the system's own bus master;
//   odd:  the rest is raw data-register writes and status reads at line level
//         (bits 0-1: the lines, bit 7: read the status instead).
// Every message is also decoded on its own and described, as the trace does.
// The other bits of the first byte give the monitor habits of real ones.
#include <cstddef>
#include <cstdint>

#include "bus/messages.h"
#include "bus/simulated_bus.h"
#include "link/iic.h"
#include "support/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    bus::Faults faults;
    faults.stretch = data[0] & 0x06;  // short stretches now and then
    // ... and the habits of real monitors, by the other bits.
    faults.reply_twice = data[0] & 0x08;
    faults.reply_behind = data[0] & 0x10;
    faults.double_address = data[0] & 0x20;
    faults.busy_nulls = data[0] >> 6 & 1;
    faults.zero_reads = data[0] >> 7;
    test::TestMachine t(faults);
    bus::SimulatedBus& sim = t.sim;
    const std::uint8_t* p = data + 1;
    std::size_t n = size - 1;
    if (data[0] & 1) {
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] & 0x80)
                sim.read(1);
            else
                sim.write(0, p[i] & 0x03);
        }
    } else {
        while (n > 0) {
            std::size_t len = p[0] % 32;
            ++p;
            --n;
            if (len > n) len = n;
            bus::decode_message(p, len);
            if (len > 0) {
                IIC_START(p[0]);
                for (std::size_t i = 1; i < len; ++i) IIC_SEND(p[i]);
                if (p[0] & 1) IIC_READ(1);
                IIC_STOP();
            }
            p += len;
            n -= len;
        }
    }
    sim.finish();
    for (const bus::Record& r : sim.monitor().record()) (void)bus::trace_line(r.transfer);
    return 0;
}
