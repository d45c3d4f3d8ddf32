// The simulated monitor behind a kernel bit-banging I2C adapter, offered
// through the i2c-dev system calls: a stand-in for /dev/i2c-N, for tests and
// for trying the message path without hardware.
//
// Each I2C_RDWR request is clocked out bit by bit on the simulated open-drain
// bus with its monitor (simulated_bus.h), the way Linux's i2c-algo-bit drives
// a graphics card's DDC lines: the master's line changes go through the
// simulated adapter's data register and its line reads through the status
// register, so the same monitor model and all its faults answer here as on
// the parallel-port path. As i2c-algo-bit does it:
//   - a start, then per message its address byte and bytes, a repeated start
//     between messages, and a stop at the end or at the first failure;
//   - an address not acknowledged: ENXIO (after `retries` more tries); a byte
//     written not acknowledged: EIO; the master acknowledges every byte it
//     reads but the last of a message;
//   - releasing SCL waits for it to read high, for at most `timeout`, then
//     gives up with ETIMEDOUT: a clock stretched too long or a line stuck
//     low;
//   - `udelay` is half a clock period (10 us, about 50 kHz, as graphics
//     drivers set it for DDC).
// Its time is the simulated bus's timeline: pauses cost no real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "bus/faults.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"

struct i2c_msg;

namespace bus {

class SimulatedI2cAdapter : public I2cSystem {
public:
    // The device it answers to when asked for none in particular.
    static constexpr const char* kDevice = "/dev/i2c-sim";

    explicit SimulatedI2cAdapter(const Faults& faults = {}, const pc::Clock* clock = nullptr,
                                 std::string device = kDevice);

    // Opens its one device; any other path: ENOENT.
    int open(const char* path) override;
    // I2C_FUNCS (an algo-bit adapter's mask), I2C_RDWR (1 to 42 messages),
    // I2C_TIMEOUT and I2C_RETRIES; any other request: ENOTTY.
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;

    SimulatedBus& bus() { return bus_; }
    Monitor& monitor() { return bus_.monitor(); }
    const std::string& device() const { return device_; }

    std::chrono::microseconds udelay{10};
    // The VESA DDC limit for a stretched clock, which graphics drivers set.
    std::chrono::microseconds timeout{2200};
    int retries = 0;
    // Transfers it has made (I2C_RDWR requests).
    std::uint64_t transfers = 0;

private:
    int transfer(i2c_msg* messages, unsigned count);
    void setsda(bool high);
    void setscl(bool high);
    bool getsda();
    bool getscl();
    void wait(std::chrono::microseconds us) { bus_.pause(us); }
    bool sclhi();
    void start();
    void repeated_start();
    void stop();
    int outb(std::uint8_t byte);
    int inb();
    int acknak(bool ack);
    int address(const i2c_msg& message);

    SimulatedBus bus_;
    std::string device_;
    std::set<int> open_;
    int next_fd_ = 3;
};

}  // namespace bus
