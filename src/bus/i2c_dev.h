// A Linux i2c-dev bus (/dev/i2c-N): the monitor's DDC bus where the kernel's
// adapter drives the lines, e.g. a graphics card's DDC channel or a USB I2C
// adapter. Each message is one I2C_RDWR request of one I2C message: start,
// address, bytes, stop. No address is claimed (I2C_SLAVE is refused where a
// kernel driver holds the address, as a DDC/CI driver may hold 0x37), and
// nothing needs letting go at the end: the kernel ends every transfer with a
// stop. Needs no root: membership of the device's group (i2c) is enough.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bus/lines.h"
#include "platform/outward.h"

namespace bus {

// The monitor (0x6E/0x6F on the wire) and its EDID EEPROM (0xA0/0xA1), as
// 7-bit addresses.
inline constexpr std::uint8_t kMonitorI2c = 0x37;
inline constexpr std::uint8_t kEdidI2c = 0x50;

// The system calls an i2c-dev bus needs: the seam the tests replace. Each
// returns what the call returns (-1 with errno set on failure). The
// requests: I2C_FUNCS (unsigned long*) and I2C_RDWR (i2c_rdwr_ioctl_data*).
class I2cSystem {
public:
    virtual ~I2cSystem() = default;
    virtual int open(const char* path) = 0;  // read and write
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
};

// The kernel's.
class LinuxI2cSystem : public I2cSystem {
public:
    int open(const char* path) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
};

// Where the kernel shows its devices and buses; tests point both at a tree
// of their own.
struct I2cRoots {
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// Why a bus cannot be used.
enum class OpenProblem {
    None,
    NoModule,    // no device node, and the i2c-dev module is not loaded
    NoBus,       // no such bus
    Permission,  // the device is not ours to open
    NotI2c,      // opened, but it does not take the I2C requests
    NoPlainI2c,  // an adapter for SMBus commands only
    Other,
};

struct OpenFailure {
    OpenProblem problem = OpenProblem::None;
    int error = 0;  // the errno, where there was one
};

// The problem in one sentence for the technician (no program name, no line
// end), naming `device` and what to do about it.
std::string open_problem_text(const std::string& device, const OpenFailure& failure);
// The same in a few words, for a column of --list-buses.
std::string open_problem_words(const OpenFailure& failure);

// What an errno of a failed transfer means. The kernel's adapters answer a
// missing acknowledge with ENXIO (at the address) or EIO/EREMOTEIO (at a
// byte), a line held low with ETIMEDOUT.
pc::TransferStatus transfer_status(int error);

class I2cDev : public pc::MessageBus {
public:
    // Opens `device` and checks that its adapter makes plain I2C transfers,
    // or says why not (the text of open_problem_text). `system` and `clock`
    // outlive the bus; `roots` tell a module not loaded from a missing bus.
    static std::variant<std::unique_ptr<I2cDev>, std::string> open(
        const std::string& device, I2cSystem& system, const I2cRoots& roots = {},
        const pc::Clock* clock = nullptr);
    // The same, with the problem as data (for --list-buses).
    static std::variant<std::unique_ptr<I2cDev>, OpenFailure> try_open(
        const std::string& device, I2cSystem& system, const I2cRoots& roots = {},
        const pc::Clock* clock = nullptr);

    ~I2cDev() override;
    I2cDev(const I2cDev&) = delete;
    I2cDev& operator=(const I2cDev&) = delete;

    // A write with `count` 0 (a presence check) is a zero-length message
    // where the adapter makes one (it offers SMBus quick commands), else a
    // read of one byte: either tells whether the address is acknowledged.
    pc::TransferStatus write(std::uint8_t address, const std::uint8_t* bytes,
                             std::size_t count) override;
    pc::TransferStatus read(std::uint8_t address, std::uint8_t* bytes, std::size_t count) override;

    // The errno of the last transfer that failed.
    int last_error() const { return last_error_; }

    // Observers are told every transfer (not owned).
    void attach(MessageObserver* observer) { observers_.push_back(observer); }
    // The run is over: observers flushed and let go of.
    void finish();

private:
    I2cDev(int fd, I2cSystem& system, const pc::Clock* clock, unsigned long functions);
    pc::TransferStatus transfer(std::uint8_t address, bool read, std::uint8_t* bytes,
                                std::size_t count);
    void tell(const BusMessage& message);

    int fd_;
    I2cSystem& system_;
    const pc::Clock* clock_;
    bool zero_length_;
    int last_error_ = 0;
    std::vector<MessageObserver*> observers_;
};

}  // namespace bus
