#include "bus/ppdev.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/adapter_wiring.h"

namespace bus {

std::string holder_words(const std::string& active) {
    std::string name = active.substr(0, active.find_first_of(" \t\r\n"));
    if (name.empty() || name == "none") return {};
    if (name == "lp") return "the printer driver lp (printing, most likely)";
    if (name.rfind("ppdev", 0) == 0)
        return "another program through /dev/parport" + name.substr(5) + " (another iicadj?)";
    return "the driver " + name;
}

namespace {

// What sysfs says of a device: the class it was registered in (the folder
// above its own: "ppdev" for a parallel port, "usbmisc" for a USB printer
// cable), its name, and whether a USB device is among its parents.
struct Placing {
    std::string device_class;
    std::string name;
    bool on_usb = false;
    bool base_zero = false;  // the kernel gives the port base address 0
};

Placing placing(const std::string& sysfs_path) {
    namespace fs = std::filesystem;
    Placing p;
    if (sysfs_path.empty()) return p;
    fs::path path(sysfs_path);
    p.name = path.filename().string();
    p.device_class = path.parent_path().filename().string();
    for (fs::path up = path.parent_path(); up.has_relative_path(); up = up.parent_path()) {
        std::error_code error;
        fs::path subsystem = fs::read_symlink(up / "subsystem", error);
        if (!error && subsystem.filename() == "usb") {
            p.on_usb = true;
            break;
        }
    }
    return p;
}

// The kernel's name for the port behind `device`: /dev/parportN is ppdev's
// minor N, the port parportN; else the name sysfs gives it.
std::string port_name(const std::string& device, const Placing& p) {
    std::string base = std::filesystem::path(device).filename().string();
    if (base.rfind("parport", 0) == 0 && base.size() > 7 &&
        base.find_first_not_of("0123456789", 7) == std::string::npos)
        return base;
    return p.device_class == "ppdev" ? p.name : std::string();
}

bool usb_printer(const Placing& p) {
    return p.on_usb && p.device_class == "usbmisc" && p.name.rfind("lp", 0) == 0;
}

// A device that cannot drive the adapter's lines whatever it answers, said
// before anything is asked of it; empty for none known.
std::string unusable(const std::string& device, const Placing& p) {
    if (usb_printer(p))
        return "cannot use " + device +
               ": it is not a parallel port but a USB printer cable, which speaks only to "
               "printers and cannot drive the adapter's lines (give a ppdev device such as "
               "/dev/parport0 on the main board or a PCI card)";
    if ((p.on_usb && p.device_class == "ppdev") || p.base_zero)
        return "cannot use " + device +
               ": it is a parallel port on USB (a USB-to-parallel bridge such as a uss720 "
               "cable), which queues its writes and reads 0 when a read fails, so it cannot "
               "drive the lines bit by bit; use a port on the main board or a PCI card, or "
               "a USB I2C adapter with --i2c";
    return {};
}

// The group a parallel port is given to on Debian (udev's rule for ppdev).
constexpr const char* kPortGroup = "lp";

// What to do about a port the account may not open, by what is true of it:
// who may use the node by its owner and mode, and which of those groups the
// account is in, in this login or from the next.
std::string permission_fix(const std::string& device, const std::optional<NodeStat>& node,
                           NodeAccess& access) {
    const std::string join = "'sudo usermod -aG lp $USER' and log in again";
    const Account me = access.account();
    const Membership lp = membership(access, me, kPortGroup);
    if (!node)
        return "'ls -l " + device +
               "' shows who may use it: the lp group, as a rule, and "
               "membership of it is enough (" +
               join + "), not root";
    std::string owner = access.user(node->uid);
    if (owner.empty()) owner = std::to_string(node->uid);
    const auto group_entry = access.group(node->gid);
    const std::string group = group_entry ? group_entry->name : std::to_string(node->gid);
    const bool owner_rw = (node->mode & 0600) == 0600;
    const bool group_rw = (node->mode & 0060) == 0060;
    const bool others_rw = (node->mode & 0006) == 0006;
    const bool in_group =
        std::find(me.groups.begin(), me.groups.end(), node->gid) != me.groups.end();
    if (others_rw || (owner_rw && me.uid == node->uid) || (group_rw && in_group))
        return "its owner and mode would let you use it, so something else keeps it from you "
               "(a security module such as AppArmor, or a container without the device)";
    if (group_rw && node->gid != 0) {
        const Membership m = membership(access, me, group);
        if (m.listed)
            return "you are in the " + group +
                   " group, which may use it, but this login is "
                   "not yet: log out and in again";
        return "the port belongs to the " + group +
               " group: add yourself with 'sudo usermod "
               "-aG " +
               group + " $USER' and log in again";
    }
    // No group of users may use it: only its owner (root, as a rule). The
    // system's udev rules make a port root:lp 0660.
    std::string fix = group == kPortGroup
                          ? "only " + owner +
                                " may use it, not its group lp; let the group use it, as the "
                                "system's udev rules do ('sudo chmod 0660 " +
                                device + "')"
                          : "only " + owner +
                                " may use it; give it to the lp group, as the system's udev "
                                "rules do ('sudo chown root:lp " +
                                device + " && sudo chmod 0660 " + device + "')";
    if (lp.in_login) return fix + ": you are in the lp group already";
    if (lp.listed) return fix + ": you are in the lp group (log out and in again for it)";
    if (!lp.group_exists)
        return fix + " after making the group ('sudo groupadd lp'), then add yourself with " + join;
    return fix + ", then add yourself with " + join;
}

std::string open_error(const std::string& device, int error, NodeAccess& access) {
    switch (error) {
        case EACCES:
        case EPERM: {
            const std::optional<NodeStat> node = access.stat(device.c_str());
            std::string found = "cannot open " + device + ": permission denied";
            if (node) {
                std::string owner = access.user(node->uid);
                const auto group = access.group(node->gid);
                found += " (" +
                         node_words(owner.empty() ? std::to_string(node->uid) : owner,
                                    group ? group->name : std::to_string(node->gid), node->mode) +
                         ")";
            }
            return found + "; " + permission_fix(device, node, access);
        }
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

std::string claim_error(const std::string& device, int error, const std::string& holder,
                        std::chrono::milliseconds bound, NodeAccess& access) {
    const std::string who = holder.empty() ? "another driver or program" : holder;
    switch (error) {
        case ETIMEDOUT: {
            const std::string seconds = fmt::format("{:.0f} s", bound.count() / 1000.0);
            return "cannot claim " + device + ": " + who +
                   " holds the port and did not let go of it within " + seconds +
                   "; try again once it is done";
        }
        case ECANCELED:
            return "gave up waiting for " + device + ", which " + who + " holds";
        case EACCES:
        case EPERM:
            return open_error(device, error, access);
        case ENOTTY:  // the port's requests mean nothing to the device
            return "cannot use " + device +
                   ": it is not a parallel port (give a ppdev device such as /dev/parport0)";
        case ENXIO:
            // Refused even shared: a driver or program holds the port
            // exclusively.
            return "cannot claim " + device +
                   ": another program or driver holds the port exclusively (another iicadj?)";
        default:
            return "cannot claim " + device + ": another program or driver holds the port (" +
                   std::strerror(error) + ")";
    }
}

// How often a claim that waits looks at the clock and at the keyboard.
constexpr std::chrono::milliseconds kClaimTick{100};

// PPCLAIM, for no longer than `wait` allows: true once claimed; else false
// with errno set.
bool bounded_claim(PortSystem& system, int fd, ClaimWait& wait) {
    const Nanos start = system.now();
    system.interrupt_every(kClaimTick);
    bool claimed = false;
    for (;;) {
        if (system.ioctl(fd, PPCLAIM, nullptr) == 0) {
            claimed = true;
            break;
        }
        if (errno != EINTR) break;
        if (system.now() - start >= wait.bound) {
            wait.timed_out = true;
            errno = ETIMEDOUT;
            break;
        }
        if (wait.keep_waiting && !wait.keep_waiting()) {
            wait.given_up = true;
            errno = ECANCELED;
            break;
        }
    }
    int error = errno;
    system.interrupt_every(std::chrono::milliseconds(0));
    errno = error;
    return claimed;
}

// A port opened and claimed: its descriptor, or -1 and why not.
struct Claim {
    int fd = -1;
    bool shared = false;
    int error = 0;
    bool at_open = false;  // the open failed, not the claim
};

// Claims the port open at `fd`, exclusively unless `shared`, or closes it.
// The exclusive claim is what a bit-banged bus wants; the kernel refuses it
// (ENXIO) while any other driver is registered on the port, and the printer
// driver lp registers on every port once it is loaded. The exclusive flag
// cannot be taken back on the same descriptor, so the port is then opened
// again and claimed shared: ppdev registers no preemption callback, so no
// other driver can take the port from us while we hold the claim.
//
// PPCLAIM itself sleeps while another holds the port: it is interrupted
// every kClaimTick, and given up when `wait` says so (ETIMEDOUT at its
// bound, ECANCELED when it is no longer wanted).
Claim claim(PortSystem& system, const std::string& device, int fd, bool shared, ClaimWait& wait) {
    Claim c;
    c.shared = shared;
    c.fd = fd;
    if (c.fd < 0) c.fd = system.open(device.c_str());
    if (c.fd < 0) {
        c.error = errno;
        c.at_open = true;
        return c;
    }
    if ((shared || system.ioctl(c.fd, PPEXCL, nullptr) == 0) && bounded_claim(system, c.fd, wait))
        return c;
    c.error = errno;
    system.close(c.fd);
    c.fd = -1;
    if (!shared && c.error == ENXIO) return claim(system, device, -1, true, wait);
    return c;
}

}  // namespace

std::variant<std::unique_ptr<PpdevPort>, std::string> PpdevPort::open(const std::string& device,
                                                                      PortSystem& system,
                                                                      ClaimWait* wait) {
    int fd = system.open(device.c_str());
    if (fd < 0) return open_error(device, errno, system);
    // A device that cannot be a parallel port is not asked to be one.
    Placing where = placing(system.sysfs_device(fd));
    // A USB-to-parallel bridge on a kernel that did not yet link its port to
    // the USB device sits under /sys/devices/virtual/ppdev: uss720 registers
    // its port with base address 0, which no port on a board or card has.
    const std::string kernel_name = port_name(device, where);
    if (std::string base = system.parport_file(kernel_name, "base-addr"); !base.empty())
        where.base_zero = std::strtoul(base.c_str(), nullptr, 10) == 0;
    if (std::string refusal = unusable(device, where); !refusal.empty()) {
        system.close(fd);
        return refusal;
    }
    ClaimWait by_default;
    if (!wait) wait = &by_default;
    // Whoever holds the port now (lp printing, another program): the claim
    // would wait for it.
    std::string holder = holder_words(system.parport_file(kernel_name, "devices/active"));
    if (!holder.empty() && wait->held) wait->held(holder);
    Claim c = claim(system, device, fd, false, *wait);
    if (c.at_open) return open_error(device, c.error, system);
    if (c.fd < 0) {
        if (std::string now = holder_words(system.parport_file(kernel_name, "devices/active"));
            !now.empty())
            holder = now;
        return claim_error(device, c.error, holder, wait->bound, system);
    }
    std::unique_ptr<PpdevPort> port(new PpdevPort(c.fd, system, device, c.shared));
    port->write(0, 0);  // both lines released: an idle bus
    port->go_realtime();
    return port;
}

PpdevPort::PpdevPort(int fd, PortSystem& system, std::string device, bool shared)
    : fd_(fd),
      system_(system),
      device_(std::move(device)),
      shared_(shared),
      origin_(system.now()) {}

// Observers are not told: they may be gone by now (finish() tells them).
PpdevPort::~PpdevPort() { release(); }

void PpdevPort::go_realtime() {
    const int allowed = system_.realtime_allowed();
    if (allowed <= 0) {
        realtime_.why_not = "neither CAP_SYS_NICE nor an RLIMIT_RTPRIO above 0";
    } else if (int priority = std::min(kBusPriority, allowed);
               system_.set_realtime(priority) == 0) {
        realtime_.priority = priority;
    } else {
        realtime_.why_not = std::string("sched_setscheduler: ") + std::strerror(errno);
    }
    if (system_.lock_memory(true) == 0)
        realtime_.memory_locked = true;
    else
        realtime_.memory_why_not = errno == ENOMEM || errno == EPERM
                                       ? "RLIMIT_MEMLOCK is below the program's size"
                                       : std::string("mlockall: ") + std::strerror(errno);
}

void PpdevPort::back_to_normal() noexcept {
    int saved = errno;
    if (realtime_.priority > 0) system_.set_realtime(0);
    if (realtime_.memory_locked) system_.lock_memory(false);
    realtime_.priority = 0;
    realtime_.memory_locked = false;
    errno = saved;
}

Nanos PpdevPort::now() const { return system_.now() - origin_; }

// The lines follow the data register and the adapter is there: no line the
// master pulls reads high (an open-drain line pulled low cannot), and the
// check bit reads 0.
bool PpdevPort::follows(std::uint8_t status) const {
    auto contradicts = [&](pc::LineBit set, pc::LineBit get) {
        return !pc::level(set, data_) && pc::level(get, status);
    };
    return pc::level(pc::kAdapter.present, status) &&
           !contradicts(pc::kAdapter.set_scl, pc::kAdapter.get_scl) &&
           !contradicts(pc::kAdapter.set_sda, pc::kAdapter.get_sda);
}

std::uint8_t PpdevPort::read(unsigned offset) {
    int fd = fd_.load();
    if (fd < 0) return 0xFF;
    if (offset == static_cast<unsigned>(pc::Register::Data)) return data_;
    if (offset != static_cast<unsigned>(pc::Register::Status)) return 0xFF;  // control: not used
    unsigned char status = 0xFF;
    if (system_.ioctl(fd, PPRSTATUS, &status) < 0) return 0xFF;
    if (follows(status)) {
        reopened_ = false;
    } else if (!reopened_) {
        if (!reopen() || system_.ioctl(fd_.load(), PPRSTATUS, &status) < 0) return 0xFF;
    }
    if (!observers_.empty()) seen(now(), status);
    return status;
}

// Opens and claims the port anew, as it was claimed, and writes the idle
// byte and then the master's byte. False when the port cannot be had again:
// it is then released, and reads give 0xFF (no adapter).
bool PpdevPort::reopen() {
    reopened_ = true;
    int old = fd_.exchange(-1);
    system_.ioctl(old, PPRELEASE, nullptr);
    system_.close(old);
    ClaimWait wait;
    Claim c = claim(system_, device_, -1, shared_, wait);
    if (c.fd < 0) return false;
    fd_.store(c.fd);
    shared_ = c.shared;
    ++reopens_;
    std::uint8_t wanted = data_;
    put(0);
    if (wanted != 0) put(wanted);
    return true;
}

void PpdevPort::write(unsigned offset, std::uint8_t value) {
    if (offset == static_cast<unsigned>(pc::Register::Data)) put(value);
}

void PpdevPort::put(std::uint8_t value) {
    int fd = fd_.load();
    if (fd < 0) return;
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

void PpdevPort::let_go(bool with_stop) noexcept {
    int fd = fd_.exchange(-1);
    if (fd < 0) return;
    int saved = errno;
    auto put_now = [&](std::uint8_t value) {
        unsigned char byte = value;
        system_.ioctl(fd, PPWDATA, &byte);
    };
    if (with_stop) {
        // The stop condition, each step held for a standard-mode half period
        // or more: SDA rises while SCL is high.
        const std::uint8_t scl_low = pc::bits(pc::kAdapter.set_scl, false);
        const std::uint8_t sda_low = pc::bits(pc::kAdapter.set_sda, false);
        auto hold = [this] {
            Nanos until = system_.now() + std::chrono::microseconds(kStopStepMicros);
            while (system_.now() < until) {
            }
        };
        put_now(static_cast<std::uint8_t>(data_ | scl_low));
        put_now(static_cast<std::uint8_t>(scl_low | sda_low));
        hold();
        put_now(sda_low);
        hold();
    }
    put_now(0);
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

void PpdevPort::note(std::string_view text) {
    if (observers_.empty()) return;
    read(static_cast<unsigned>(pc::Register::Status));
    tell_pending();
    const Nanos t = now();
    for (LineObserver* o : observers_) o->note(t, text);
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
