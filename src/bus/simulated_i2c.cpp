#include "bus/simulated_i2c.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/adapter_wiring.h"

namespace bus {

namespace {

// The lines through the simulated adapter's registers, wired as
// adapter_wiring.h says.
std::uint8_t drive(std::uint8_t data, pc::LineBit wire, bool high) {
    return static_cast<std::uint8_t>((data & ~wire.mask) | pc::bits(wire, high));
}
constexpr unsigned kStatus = static_cast<unsigned>(pc::Register::Status);
constexpr unsigned kData = static_cast<unsigned>(pc::Register::Data);

// What an i2c-algo-bit adapter offers, and a graphics card's I2C engine.
constexpr unsigned long kAlgoBitFunctions = I2C_FUNC_I2C | I2C_FUNC_NOSTART | I2C_FUNC_SMBUS_EMUL |
                                            I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING;
constexpr unsigned long kEngineFunctions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;

// i2c-algo-bit's tries again at an address, as the kernel sets them.
constexpr int kAlgoBitRetries = 3;

// i2c-dev's limit of messages in one I2C_RDWR request.
constexpr unsigned kMaxMessages = 42;

}  // namespace

SimulatedI2cAdapter::SimulatedI2cAdapter(const Faults& faults, const pc::Clock* clock,
                                         std::string device, KernelDriver kernel_driver)
    : driver(kernel_driver),
      retries(kernel_driver == KernelDriver::AlgoBit ? kAlgoBitRetries : 0),
      bus_(faults, clock),
      device_(std::move(device)) {}

int SimulatedI2cAdapter::open(const char* path) {
    if (device_ != path) {
        errno = ENOENT;
        return -1;
    }
    open_[next_fd_] = 0;
    return next_fd_++;
}

int SimulatedI2cAdapter::close(int fd) {
    if (open_.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int SimulatedI2cAdapter::ioctl(int fd, unsigned long request, void* argument) {
    if (!open_.count(fd)) {
        errno = EBADF;
        return -1;
    }
    switch (request) {
        case I2C_FUNCS:
            *static_cast<unsigned long*>(argument) =
                driver == KernelDriver::AlgoBit ? kAlgoBitFunctions : kEngineFunctions;
            return 0;
        case I2C_TIMEOUT:  // in units of 10 ms
            timeout = std::chrono::milliseconds(10 * reinterpret_cast<unsigned long>(argument));
            return 0;
        case I2C_RETRIES:
            retries = static_cast<int>(reinterpret_cast<unsigned long>(argument));
            return 0;
        case I2C_SLAVE: {
            auto address = reinterpret_cast<unsigned long>(argument);
            if (address > 0x7F) {
                errno = EINVAL;
                return -1;
            }
            open_[fd] = static_cast<unsigned>(address);
            return 0;
        }
        case I2C_RDWR: {
            auto* data = static_cast<i2c_rdwr_ioctl_data*>(argument);
            if (driver == KernelDriver::Nvidia || data->nmsgs == 0 || data->nmsgs > kMaxMessages) {
                errno = EINVAL;
                return -1;
            }
            ++transfers;
            int result = transfer(data->msgs, data->nmsgs);
            if (result < 0) {
                errno = -result;
                return -1;
            }
            return result;
        }
        default:
            errno = ENOTTY;
            return -1;
    }
}

long SimulatedI2cAdapter::read(int fd, std::uint8_t* bytes, std::size_t count) {
    return plain(fd, true, bytes, count);
}

long SimulatedI2cAdapter::write(int fd, const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> copy(bytes, bytes + count);
    return plain(fd, false, copy.data(), count);
}

long SimulatedI2cAdapter::plain(int fd, bool read, std::uint8_t* bytes, std::size_t count) {
    auto it = open_.find(fd);
    if (it == open_.end()) {
        errno = EBADF;
        return -1;
    }
    if (count > 8192) {
        errno = EINVAL;
        return -1;
    }
    i2c_msg message{};
    message.addr = static_cast<__u16>(it->second);
    message.flags = read ? I2C_M_RD : 0;
    message.len = static_cast<__u16>(count);
    message.buf = bytes;
    ++transfers;
    int result = transfer(&message, 1);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return static_cast<long>(count);
}

// --- The lines, through the simulated adapter's registers -------------------

void SimulatedI2cAdapter::setsda(bool high) {
    bus_.write(kData, drive(bus_.data_register(), pc::kAdapter.set_sda, high));
}

void SimulatedI2cAdapter::setscl(bool high) {
    bus_.write(kData, drive(bus_.data_register(), pc::kAdapter.set_scl, high));
}

bool SimulatedI2cAdapter::getsda() { return pc::level(pc::kAdapter.get_sda, bus_.read(kStatus)); }
bool SimulatedI2cAdapter::getscl() { return pc::level(pc::kAdapter.get_scl, bus_.read(kStatus)); }

// Releases SCL and waits for it to read high (a slave may hold it low):
// false when it stayed low past the timeout. Then a full half period.
bool SimulatedI2cAdapter::sclhi() {
    setscl(true);
    Nanos begin = bus_.now();
    while (!getscl()) {
        if (bus_.now() - begin > timeout) {
            if (getscl()) break;
            return false;
        }
        wait(std::chrono::microseconds(1));
    }
    wait(udelay);
    return true;
}

// Expects both lines high: SDA falls while SCL is high, then SCL falls.
void SimulatedI2cAdapter::start() {
    setsda(false);
    wait(udelay);
    setscl(false);
    wait(udelay / 2);
}

void SimulatedI2cAdapter::repeated_start() {
    setsda(true);
    wait((udelay + std::chrono::microseconds(1)) / 2);
    sclhi();
    start();
}

// SDA rises while SCL is high.
void SimulatedI2cAdapter::stop() {
    setsda(false);
    wait((udelay + std::chrono::microseconds(1)) / 2);
    sclhi();
    setsda(true);
    wait(udelay);
}

// Expects SCL low. Sends `byte` and clocks the acknowledge: 1 = acknowledged,
// 0 = not, -ETIMEDOUT. Leaves SCL low.
int SimulatedI2cAdapter::outb(std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        setsda((byte >> bit) & 1);
        wait((udelay + std::chrono::microseconds(1)) / 2);
        if (!sclhi()) return -ETIMEDOUT;
        setscl(false);
        wait(udelay / 2);
    }
    setsda(true);
    wait((udelay + std::chrono::microseconds(1)) / 2);
    if (!sclhi()) return -ETIMEDOUT;
    int ack = getsda() ? 0 : 1;  // the receiver holds SDA low to acknowledge
    setscl(false);
    wait(udelay / 2);
    return ack;
}

// Expects SCL low. Clocks in eight bits with SDA released: the byte, or
// -ETIMEDOUT. Leaves SCL low; the acknowledge is acknak's.
int SimulatedI2cAdapter::inb() {
    setsda(true);
    wait((udelay + std::chrono::microseconds(1)) / 2);
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (!sclhi()) return -ETIMEDOUT;
        value = value << 1 | (getsda() ? 1 : 0);
        setscl(false);
        wait(bit == 7 ? udelay / 2 : udelay);
    }
    return value;
}

// The master's answer to a byte it read: SDA low (acknowledged: more
// wanted) or left high (the read ends).
int SimulatedI2cAdapter::acknak(bool ack) {
    if (ack) setsda(false);
    wait((udelay + std::chrono::microseconds(1)) / 2);
    if (!sclhi()) return -ETIMEDOUT;
    setscl(false);
    wait(udelay / 2);
    return 0;
}

// The address byte, tried again `retries` times while not acknowledged.
int SimulatedI2cAdapter::address(const i2c_msg& message) {
    auto byte = static_cast<std::uint8_t>(message.addr << 1 | (message.flags & I2C_M_RD));
    int result = 0;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        result = outb(byte);
        if (result == 1 || attempt == retries) break;
        stop();
        wait(udelay);
        start();
    }
    if (result < 0) return result;
    return result == 1 ? 0 : -ENXIO;
}

// As the driver makes the request of the lines, and reports how it went.
int SimulatedI2cAdapter::transfer(i2c_msg* messages, unsigned count) {
    switch (driver) {
        case KernelDriver::AlgoBit:
        case KernelDriver::Nvidia:
            return clock_out(messages, count);
        case KernelDriver::Gmbus: {
            int result = clock_out(messages, count);
            // A first message not acknowledged: the transfer is made once
            // more.
            if ((result == -ENXIO || result == -EIO) && failed_at_ == 0)
                result = clock_out(messages, count);
            return result == -EIO ? -ENXIO : result;
        }
        case KernelDriver::Amdgpu: {
            if (count == 1 && messages[0].len == 0 && !(messages[0].flags & I2C_M_RD))
                return 1;  // made up: nothing reaches the bus
            int result = clock_out(messages, count);
            return result < 0 ? -EIO : result;
        }
    }
    return -EINVAL;
}

// The number of messages made, or a negative errno; a stop at the end
// either way.
int SimulatedI2cAdapter::clock_out(i2c_msg* messages, unsigned count) {
    int result = static_cast<int>(count);
    start();
    for (unsigned i = 0; i < count; ++i) {
        failed_at_ = static_cast<int>(i);
        const i2c_msg& m = messages[i];
        if (m.flags & I2C_M_TEN) {
            result = -EOPNOTSUPP;  // the monitor's bus has 7-bit addresses only
            break;
        }
        if (i > 0) repeated_start();
        if (int r = address(m); r < 0) {
            result = r;
            break;
        }
        if (m.flags & I2C_M_RD) {
            for (unsigned n = 0; n < m.len; ++n) {
                int value = inb();
                if (value < 0) {
                    result = value;
                    break;
                }
                m.buf[n] = static_cast<std::uint8_t>(value);
                if (int r = acknak(n + 1 < m.len); r < 0) {
                    result = r;
                    break;
                }
            }
        } else {
            for (unsigned n = 0; n < m.len; ++n) {
                int ack = outb(m.buf[n]);
                if (ack <= 0) {
                    result = ack < 0 ? ack : -EIO;
                    break;
                }
            }
        }
        if (result < 0) break;
    }
    if (result >= 0) failed_at_ = -1;
    stop();
    return result;
}

}  // namespace bus
