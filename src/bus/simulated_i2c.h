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
//
// What the kernel's driver then makes of it is a choice (`KernelDriver`),
// each as the Linux 6.1 driver does it:
//   - AlgoBit, i2c-algo-bit: an address not acknowledged is tried again
//     `retries` times (3, as the kernel sets it); ENXIO at the address, EIO at
//     a byte; a real zero-length message.
//   - Gmbus, the Intel GMBUS engine: no retries of its own, but a transfer
//     whose first message is not acknowledged is made once more; every
//     missing acknowledge, at the address or at a byte, is ENXIO.
//   - Amdgpu, the AMD display core: every failure is EIO, and a zero-length
//     message succeeds without reaching the bus (every address seems to
//     answer it).
//   - Nvidia, the proprietary driver as some of its builds behave: I2C_RDWR
//     refused with EINVAL whatever it asks, while a message by write() or
//     read() to the address I2C_SLAVE set goes out (errors as i2c-algo-bit's,
//     no retries).
// The engines offer plain I2C and the emulated SMBus, not NOSTART nor
// protocol mangling, which only the bit-banging adapter does.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "bus/faults.h"
#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"

struct i2c_msg;

namespace bus {

enum class KernelDriver { AlgoBit, Gmbus, Amdgpu, Nvidia };

class SimulatedI2cAdapter : public I2cSystem {
public:
    // The device it answers to when asked for none in particular.
    static constexpr const char* kDevice = "/dev/i2c-sim";

    explicit SimulatedI2cAdapter(const Faults& faults = {}, const pc::Clock* clock = nullptr,
                                 std::string device = kDevice,
                                 KernelDriver driver = KernelDriver::AlgoBit);

    // Opens its one device; any other path: ENOENT.
    int open(const char* path) override;
    // I2C_FUNCS (the driver's mask), I2C_RDWR (1 to 42 messages),
    // I2C_SLAVE, I2C_TIMEOUT and I2C_RETRIES; any other request: ENOTTY.
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
    // One message to the address I2C_SLAVE set, as i2c-dev makes it.
    long read(int fd, std::uint8_t* bytes, std::size_t count) override;
    long write(int fd, const std::uint8_t* bytes, std::size_t count) override;

    SimulatedBus& bus() { return bus_; }
    Monitor& monitor() { return bus_.monitor(); }
    const std::string& device() const { return device_; }

    std::chrono::microseconds udelay{10};
    // The VESA DDC limit for a stretched clock, which graphics drivers set.
    std::chrono::microseconds timeout{2200};
    const KernelDriver driver;
    int retries;  // of an address not acknowledged: 3 for AlgoBit, else 0
    // Transfers it has made (I2C_RDWR requests).
    std::uint64_t transfers = 0;

private:
    int transfer(i2c_msg* messages, unsigned count);
    int clock_out(i2c_msg* messages, unsigned count);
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
    long plain(int fd, bool read, std::uint8_t* bytes, std::size_t count);

    std::map<int, unsigned> open_;  // each open descriptor's I2C_SLAVE address
    int failed_at_ = -1;            // the message the last clock_out stopped at
    int next_fd_ = 3;
};

}  // namespace bus
