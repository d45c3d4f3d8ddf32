#include "bus/ppdev.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/adapter_wiring.h"

namespace bus {

static_assert(std::atomic<int>::is_always_lock_free, "the signal path needs a lock-free fd");

int LinuxPortSystem::open(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
int LinuxPortSystem::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int LinuxPortSystem::close(int fd) { return ::close(fd); }
Nanos LinuxPortSystem::now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + Nanos(t.tv_nsec);
}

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

std::string claim_error(const std::string& device, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return open_error(device, error);
        case ENOTTY:  // the port's requests mean nothing to the device
            return "cannot use " + device +
                   ": it is not a parallel port (give a ppdev device such as /dev/parport0)";
        case ENXIO:
            // The claim is exclusive: the kernel refuses it while any other
            // driver is registered on the port. The printer driver lp
            // registers on every port when it is loaded.
            return "cannot claim " + device +
                   ": another driver holds the port, most likely the printer driver lp; "
                   "free it with 'sudo modprobe -r lp' and start again";
        default:
            return "cannot claim " + device + ": another program or driver holds the port (" +
                   std::strerror(error) + ")";
    }
}

}  // namespace

std::variant<std::unique_ptr<PpdevPort>, std::string> PpdevPort::open(const std::string& device,
                                                                      PortSystem& system) {
    int fd = system.open(device.c_str());
    if (fd < 0) return open_error(device, errno);
    // The bus is bit-banged: no other driver may share the port while the
    // tool owns it.
    if (system.ioctl(fd, PPEXCL, nullptr) < 0 || system.ioctl(fd, PPCLAIM, nullptr) < 0) {
        int error = errno;
        system.close(fd);
        return claim_error(device, error);
    }
    std::unique_ptr<PpdevPort> port(new PpdevPort(fd, system));
    port->write(0, 0);  // both lines released: an idle bus
    return port;
}

PpdevPort::PpdevPort(int fd, PortSystem& system)
    : fd_(fd), system_(system), origin_(system.now()) {}

// Observers are not told: they may be gone by now (finish() tells them).
PpdevPort::~PpdevPort() { release(); }

Nanos PpdevPort::now() const { return system_.now() - origin_; }

std::uint8_t PpdevPort::read(unsigned offset) {
    int fd = fd_.load();
    if (fd < 0) return 0xFF;
    if (offset == static_cast<unsigned>(pc::Register::Data)) return data_;
    if (offset != static_cast<unsigned>(pc::Register::Status)) return 0xFF;  // control: not used
    unsigned char status = 0xFF;
    if (system_.ioctl(fd, PPRSTATUS, &status) < 0) return 0xFF;
    if (!observers_.empty()) seen(now(), status);
    return status;
}

void PpdevPort::write(unsigned offset, std::uint8_t value) {
    int fd = fd_.load();
    if (fd < 0 || offset != static_cast<unsigned>(pc::Register::Data)) return;
    unsigned char byte = value;
    if (system_.ioctl(fd, PPWDATA, &byte) < 0) return;
    std::uint8_t before = data_;
    data_ = value;
    if (!observers_.empty()) driven(now(), before, value);
}

void PpdevPort::pause(std::chrono::microseconds us) {
    Nanos until = system_.now() + std::max(us, pause_floor_);
    while (system_.now() < until) {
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

// A line the master pulls is low for certain, at the write. One it lets go
// of rises (unless a device holds it), but that is known only at the next
// read: until then the changes wait, so that observers get them in time
// order.
void PpdevPort::driven(Nanos t, std::uint8_t before, std::uint8_t after) {
    auto drive = [&](Line& line, pc::LineBit wire) {
        bool pulled = !pc::level(wire, after);
        if (pulled == !pc::level(wire, before)) return;
        if (pulled) {
            if (line.released_at) {
                line.released_at.reset();  // let go and pulled again unseen
            } else if (line.high) {
                line.high = false;
                pending_.push_back({t, &line == &scl_, false});
            }
        } else if (!line.high) {
            line.released_at = t;
        }
    };
    drive(scl_, pc::kAdapter.set_scl);
    drive(sda_, pc::kAdapter.set_sda);
    if (!scl_.released_at && !sda_.released_at) tell_pending();
}

// The levels read: a line let go of and read high rose at the write that let
// it go; any other change happened at this read, as far as anyone can know.
void PpdevPort::seen(Nanos t, std::uint8_t status) {
    auto look = [&](Line& line, pc::LineBit wire) {
        bool high = pc::level(wire, status);
        Nanos at = high && line.released_at ? *line.released_at : t;
        line.released_at.reset();
        if (high == line.high) return;
        line.high = high;
        pending_.push_back({at, &line == &scl_, high});
    };
    // Both seen moved at once: taken in the order the bus reads them, the
    // data before a rising clock, a falling clock before the data.
    if (pc::level(pc::kAdapter.get_scl, status) && !scl_.high) {
        look(sda_, pc::kAdapter.get_sda);
        look(scl_, pc::kAdapter.get_scl);
    } else {
        look(scl_, pc::kAdapter.get_scl);
        look(sda_, pc::kAdapter.get_sda);
    }
    tell_pending();
}

void PpdevPort::tell_pending() {
    if (pending_.empty()) return;
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Change& a, const Change& b) { return a.time < b.time; });
    for (const Change& c : pending_) {
        bool& level = c.scl ? told_scl_ : told_sda_;
        if (level == c.high) continue;
        level = c.high;
        for (LineObserver* o : observers_) o->lines(c.time, told_scl_, told_sda_);
    }
    pending_.clear();
}

void PpdevPort::finish() {
    // A line released by the last write shows only when read (the stop's
    // SDA_HI is such a write): look once more, so the last transfer ends.
    if (!observers_.empty()) read(static_cast<unsigned>(pc::Register::Status));
    tell_pending();
    Nanos t = now();
    for (LineObserver* o : observers_) o->finish(t);
    observers_.clear();
}

}  // namespace bus
