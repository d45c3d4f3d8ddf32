#include "bus/i2c_dev.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace bus {

int LinuxI2cSystem::open(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
int LinuxI2cSystem::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int LinuxI2cSystem::close(int fd) { return ::close(fd); }

namespace {

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Why `device` could not be opened, from the errno of open.
OpenFailure open_failure(int error, const I2cRoots& roots) {
    switch (error) {
        case EACCES:
        case EPERM:
            return {OpenProblem::Permission, error};
        case ENOENT:
            // The module makes the nodes (and its class in sysfs): without
            // it no bus has one.
            if (exists(roots.sys + "/class") && !exists(roots.sys + "/class/i2c-dev"))
                return {OpenProblem::NoModule, error};
            return {OpenProblem::NoBus, error};
        case ENXIO:
        case ENODEV:
            return {OpenProblem::NoBus, error};
        case EISDIR:
        case ENOTTY:
            return {OpenProblem::NotI2c, error};
        default:
            return {OpenProblem::Other, error};
    }
}

}  // namespace

std::string open_problem_text(const std::string& device, const OpenFailure& failure) {
    switch (failure.problem) {
        case OpenProblem::None:
            break;
        case OpenProblem::NoModule:
            return "cannot open " + device +
                   ": the i2c-dev module is not loaded, so no I2C bus has a device; load it "
                   "with 'sudo modprobe i2c-dev' (list it in /etc/modules-load.d/ to load it "
                   "at every start)";
        case OpenProblem::NoBus:
            return "cannot open " + device +
                   ": no such I2C bus; --list-buses shows the buses of this machine";
        case OpenProblem::Permission:
            return "cannot open " + device +
                   ": permission denied; the I2C buses belong to the i2c group: add yourself "
                   "with 'sudo usermod -aG i2c $USER' and log in again";
        case OpenProblem::NotI2c:
            return device +
                   " is not an I2C device (it does not take the I2C requests); the buses are "
                   "/dev/i2c-N, --list-buses shows them";
        case OpenProblem::NoPlainI2c:
            return "the adapter of " + device +
                   " cannot make plain I2C transfers (it offers only SMBus commands), which the "
                   "monitor's messages need; choose another bus";
        case OpenProblem::Other:
            return "cannot open " + device + ": " + std::strerror(failure.error);
    }
    return "cannot open " + device;
}

std::string open_problem_words(const OpenFailure& failure) {
    switch (failure.problem) {
        case OpenProblem::None:
            break;
        case OpenProblem::NoModule:
            return "no device: i2c-dev not loaded";
        case OpenProblem::NoBus:
            return "no device";
        case OpenProblem::Permission:
            return "no permission: join the i2c group";
        case OpenProblem::NotI2c:
            return "not an I2C device";
        case OpenProblem::NoPlainI2c:
            return "SMBus only: no plain I2C transfers";
        case OpenProblem::Other:
            return std::strerror(failure.error);
    }
    return "";
}

pc::TransferStatus transfer_status(int error) {
    switch (error) {
        case 0:
            return pc::TransferStatus::Ok;
        case ENXIO:
        case EREMOTEIO:
        case EIO:
            return pc::TransferStatus::Nack;
        case ETIMEDOUT:
            return pc::TransferStatus::Timeout;
        case EAGAIN:
        case EBUSY:
        case EPROTO:
        case EBADMSG:
            return pc::TransferStatus::BusError;
        case EOPNOTSUPP:
        case EINVAL:
            return pc::TransferStatus::Unsupported;
        default:
            return pc::TransferStatus::Failed;
    }
}

std::variant<std::unique_ptr<I2cDev>, OpenFailure> I2cDev::try_open(const std::string& device,
                                                                    I2cSystem& system,
                                                                    const I2cRoots& roots,
                                                                    const pc::Clock* clock) {
    int fd = system.open(device.c_str());
    if (fd < 0) return open_failure(errno, roots);
    unsigned long functions = 0;
    if (system.ioctl(fd, I2C_FUNCS, &functions) < 0) {
        int error = errno;
        system.close(fd);
        return OpenFailure{OpenProblem::NotI2c, error};
    }
    if (!(functions & I2C_FUNC_I2C)) {
        system.close(fd);
        return OpenFailure{OpenProblem::NoPlainI2c, 0};
    }
    return std::unique_ptr<I2cDev>(new I2cDev(fd, system, clock, functions));
}

std::variant<std::unique_ptr<I2cDev>, std::string> I2cDev::open(const std::string& device,
                                                                I2cSystem& system,
                                                                const I2cRoots& roots,
                                                                const pc::Clock* clock) {
    auto opened = try_open(device, system, roots, clock);
    if (auto* failure = std::get_if<OpenFailure>(&opened))
        return open_problem_text(device, *failure);
    return std::move(std::get<std::unique_ptr<I2cDev>>(opened));
}

// An adapter that cannot send a zero-length message says so by leaving the
// SMBus quick command out of its functions.
I2cDev::I2cDev(int fd, I2cSystem& system, const pc::Clock* clock, unsigned long functions)
    : fd_(fd), system_(system), clock_(clock), zero_length_(functions & I2C_FUNC_SMBUS_QUICK) {}

I2cDev::~I2cDev() { system_.close(fd_); }

pc::TransferStatus I2cDev::transfer(std::uint8_t address, bool read, std::uint8_t* bytes,
                                    std::size_t count) {
    if (count > 8192) {  // i2c-dev's limit for one message
        last_error_ = EINVAL;
        return pc::TransferStatus::Unsupported;
    }
    std::uint8_t none = 0;
    i2c_msg message{};
    message.addr = address;
    message.flags = read ? I2C_M_RD : 0;
    message.len = static_cast<__u16>(count);
    message.buf = count ? bytes : &none;
    i2c_rdwr_ioctl_data request{&message, 1};
    if (system_.ioctl(fd_, I2C_RDWR, &request) >= 0) return pc::TransferStatus::Ok;
    last_error_ = errno;
    return transfer_status(last_error_);
}

pc::TransferStatus I2cDev::write(std::uint8_t address, const std::uint8_t* bytes,
                                 std::size_t count) {
    if (count == 0 && zero_length_) {
        pc::TransferStatus status = transfer(address, false, nullptr, 0);
        if (status != pc::TransferStatus::Unsupported) {
            tell({static_cast<std::uint8_t>(address << 1), {}, 0, status});
            return status;
        }
        zero_length_ = false;  // the adapter refuses them after all
    }
    if (count == 0) {
        std::uint8_t byte = 0;
        return read(address, &byte, 1);
    }
    // The kernel takes a buffer it may write to; a write leaves it alone.
    std::vector<std::uint8_t> copy(bytes, bytes + count);
    pc::TransferStatus status = transfer(address, false, copy.data(), count);
    tell({static_cast<std::uint8_t>(address << 1), std::move(copy), count, status});
    return status;
}

pc::TransferStatus I2cDev::read(std::uint8_t address, std::uint8_t* bytes, std::size_t count) {
    pc::TransferStatus status = transfer(address, true, bytes, count);
    BusMessage message{static_cast<std::uint8_t>(address << 1 | 1), {}, count, status};
    if (status == pc::TransferStatus::Ok) message.bytes.assign(bytes, bytes + count);
    tell(message);
    return status;
}

void I2cDev::tell(const BusMessage& message) {
    if (observers_.empty()) return;
    Nanos t = clock_ ? Nanos(clock_->now())
                     : std::chrono::duration_cast<Nanos>(
                           std::chrono::steady_clock::now().time_since_epoch());
    for (MessageObserver* o : observers_) o->message(t, message);
}

void I2cDev::finish() {
    Nanos t = clock_ ? Nanos(clock_->now()) : Nanos(0);
    for (MessageObserver* o : observers_) o->finish(t);
    observers_.clear();
}

}  // namespace bus
