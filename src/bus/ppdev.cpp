#include "bus/ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bus {

static_assert(std::atomic<int>::is_always_lock_free, "the signal path needs a lock-free fd");

int LinuxPortSystem::open(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
int LinuxPortSystem::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int LinuxPortSystem::close(int fd) { return ::close(fd); }

namespace {

std::string open_error(const std::string& device, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "cannot open " + device +
                   ": permission denied; the port belongs to the lp group: add yourself "
                   "with 'sudo usermod -aG lp $USER' and log in again";
        case EBUSY:
            return "cannot open " + device + ": the port is busy; another program holds it";
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return "cannot open " + device +
                   ": no such parallel port (is the ppdev module loaded?)";
        default:
            return "cannot open " + device + ": " + std::strerror(error);
    }
}

}  // namespace

std::variant<std::unique_ptr<PpdevPort>, std::string> PpdevPort::open(const std::string& device,
                                                                      PortSystem& system,
                                                                      const pc::Clock* clock) {
    int fd = system.open(device.c_str());
    if (fd < 0) return open_error(device, errno);
    // The bus is bit-banged: no other driver may share the port while the
    // tool owns it.
    if (system.ioctl(fd, PPEXCL, nullptr) < 0 || system.ioctl(fd, PPCLAIM, nullptr) < 0) {
        int error = errno;
        system.close(fd);
        if (error == EACCES || error == EPERM) return open_error(device, error);
        return "cannot claim " + device + ": another program or driver holds the port (" +
               std::strerror(error) + ")";
    }
    std::unique_ptr<PpdevPort> port(new PpdevPort(fd, system, clock));
    port->write(0, 0);  // both lines released: an idle bus
    return port;
}

PpdevPort::PpdevPort(int fd, PortSystem& system, const pc::Clock* clock)
    : fd_(fd), system_(system), clock_(clock) {}

// Observers are not told: they may be gone by now (finish() tells them).
PpdevPort::~PpdevPort() { release(); }

Nanos PpdevPort::now() const {
    if (clock_) return Nanos(clock_->now());
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

std::uint8_t PpdevPort::read(unsigned offset) {
    int fd = fd_.load();
    if (fd < 0) return 0xFF;
    if (offset == 0) return data_;
    if (offset != 1) return 0xFF;  // the control register is not used
    unsigned char status = 0xFF;
    if (system_.ioctl(fd, PPRSTATUS, &status) < 0) return 0xFF;
    tell(!(status & 0x08), !(status & 0x40));
    return status;
}

void PpdevPort::write(unsigned offset, std::uint8_t value) {
    int fd = fd_.load();
    if (fd < 0 || offset != 0) return;
    unsigned char byte = value;
    if (system_.ioctl(fd, PPWDATA, &byte) < 0) return;
    data_ = value;
    // A line the master pulls is low for certain; a released one shows its
    // level at the next read.
    tell((value & 0x01) ? false : scl_, (value & 0x02) ? false : sda_);
}

void PpdevPort::pause(std::chrono::microseconds us) {
    auto until = std::chrono::steady_clock::now() + us;
    while (std::chrono::steady_clock::now() < until) {
    }
}

void PpdevPort::emergency_release() noexcept {
    int fd = fd_.exchange(-1);
    if (fd < 0) return;
    int saved = errno;
    unsigned char zero = 0;
    system_.ioctl(fd, PPWDATA, &zero);
    system_.ioctl(fd, PPRELEASE, nullptr);
    system_.close(fd);
    errno = saved;
}

void PpdevPort::tell(bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    scl_ = scl;
    sda_ = sda;
    Nanos t = now();
    for (LineObserver* o : observers_) o->lines(t, scl, sda);
}

void PpdevPort::finish() {
    // A line released by the last write shows only when read (the stop's
    // SDA_HI is such a write): look once more, so the last transfer ends.
    if (!observers_.empty()) read(1);
    Nanos t = now();
    for (LineObserver* o : observers_) o->finish(t);
    observers_.clear();
}

}  // namespace bus
