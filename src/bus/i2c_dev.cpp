/*
 * Opens an I2C adapter's device node and carries single messages over it, each as one read or one
 * write. A failed open is sorted into a problem kind with the facts needed to explain it, and the
 * text functions turn that into a full sentence or a few words for a table. On an open device,
 * reads, writes and probes go through transfer, which takes the node's lock for the message and
 * then sends it by I2C_RDWR, or by plain read() and write() once the driver has refused that
 * request. Results come back as a status made from errno, and observers are told of messages.
 * System calls go through I2cSystem, so another implementation can take the kernel's place.
 */
#include "bus/i2c_dev.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace bus {

// Close-on-exec keeps a program started from this one from inheriting the descriptor, and with it
// the lock, which belongs to the open file and not to the process.
int LinuxI2cSystem::open(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }
int LinuxI2cSystem::ioctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}
int LinuxI2cSystem::close(int fd) { return ::close(fd); }
long LinuxI2cSystem::read(int fd, std::uint8_t* bytes, std::size_t count) {
    return ::read(fd, bytes, count);
}
long LinuxI2cSystem::write(int fd, const std::uint8_t* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

int LinuxI2cSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
void LinuxI2cSystem::pause(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// /proc/locks names a lock's file by the device its file system is on
// (major:minor in hex) and its inode; the holder by pid.
std::string LinuxI2cSystem::lock_holder(const char* path) {
    struct ::stat st {};
    // Both names need the leading colons, since the class has a stat method of its own that would
    // hide them.
    if (::stat(path, &st) != 0) return "";
    // Major 0, minor 6 and inode 401 give "00:06:401", which is compared as text with the sixth
    // word of a line in /proc/locks.
    const std::string file =
        fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), st.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos) continue;  // one waiting, not holding
        std::istringstream words(line);
        std::string number, kind, advisory, mode, pid, id;
        // A line with fewer than six words is passed over like one for another file. The kind of
        // lock is read but not compared.
        if (!(words >> number >> kind >> advisory >> mode >> pid >> id) || id != file) continue;
        if (pid == "-1") return "";  // an open file description's lock: no pid
        // The holder may have ended since the line was read; its name is then empty and "a
        // program" stands in for it.
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return (name.empty() ? std::string("a program") : name) + " (pid " + pid + ")";
    }
    return "";
}

// The fallback for a system without plain reads: ENOTTY is not among the errors transfer_status
// sorts, so the message ends as Failed.
long I2cSystem::read(int, std::uint8_t*, std::size_t) {
    errno = ENOTTY;
    return -1;
}
long I2cSystem::write(int, const std::uint8_t*, std::size_t) {
    errno = ENOTTY;
    return -1;
}

std::optional<NodeStat> LinuxI2cSystem::stat(const char* path) { return system_stat(path); }
std::optional<GroupEntry> LinuxI2cSystem::group(const std::string& name) {
    return system_group(name);
}
std::optional<GroupEntry> LinuxI2cSystem::group(unsigned gid) { return system_group(gid); }
std::string LinuxI2cSystem::user(unsigned uid) { return system_user(uid); }
Account LinuxI2cSystem::account() { return system_account(); }

// Gathers what access_fix and node_words need. If the node cannot be looked up, owner and group
// stay empty, and the group and rule facts are still filled in.
AccessFacts access_facts(const std::string& device, I2cSystem& system) {
    AccessFacts f;
    f.node = system.stat(device.c_str());
    if (f.node) {
        f.owner = system.user(f.node->uid);
        // An account without a name is shown by its number, as is a group below.
        if (f.owner.empty()) f.owner = std::to_string(f.node->uid);
        auto g = system.group(f.node->gid);
        f.node_group = g ? g->name : std::to_string(f.node->gid);
    }
    const Membership in_i2c = membership(system, system.account(), kI2cGroup);
    f.group_exists = in_i2c.group_exists;
    f.in_group = in_i2c.in_login;
    f.listed_in_group = in_i2c.listed;
    // One folder holding the rule is enough; a later folder without it does not undo the find.
    for (const char* folder : kUdevRuleFolders)
        if (system.stat((std::string(folder) + "/" + kUdevRule).c_str())) f.rule_installed = true;
    return f;
}

std::string node_words(const AccessFacts& f) {
    return f.node ? node_words(f.owner, f.node_group, f.node->mode) : "";
}

// Picks one piece of advice, the easiest remedy first: joining a group that already owns the node,
// then applying a rule that is installed, then installing one. The order matters, as each later
// case relies on the earlier ones having been ruled out.
std::string access_fix(const AccessFacts& f) {
    const std::string join = "'sudo usermod -aG i2c $USER' and log in again";
    const std::string trigger = "'sudo udevadm trigger --subsystem-match=i2c-dev'";
    if (f.group_exists && f.node_group == kI2cGroup && !f.in_group)
        return f.listed_in_group
                   ? "you are in the i2c group, but this login is not yet: log out and in again"
                   : "the i2c group may use it: add yourself with " + join;
    const std::string seat =
        "the graphics cards' and USB adapters' I2C buses to whoever is logged in at the "
        "machine's own screen and keyboard";
    const std::string tools_group =
        "i2c-tools, whose udev rule gives every I2C bus to the i2c group, and add yourself with " +
        join;
    // Reached when the group is missing, does not own the node, or already has this login in it.
    // The advice for ssh depends on which: joining helps only where the i2c group owns the node.
    if (f.rule_installed)
        return std::string("the udev rule ") + kUdevRule + " opens " + seat +
               ": apply it to the buses there are with " + trigger +
               "; to use them from elsewhere (ssh), " +
               (f.group_exists && f.node_group == kI2cGroup
                    ? "add yourself to the i2c group with " + join
                    : "install " + tools_group);
    if (f.group_exists)
        return "no udev rule opens the I2C buses here: install iicadj's package, whose rule "
               "opens " +
               seat + ", and apply it with " + trigger + "; or install " + tools_group;
    return "this machine has no i2c group and no udev rule that opens the I2C buses to users: "
           "install iicadj's package, whose rule opens " +
           seat + ", and apply it with " + trigger;
}

namespace {

bool exists(const std::string& path) {
    // With the error code passed in, a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Why `device` could not be opened, from the errno of open.
OpenFailure open_failure(int error, const std::string& device, const I2cRoots& roots,
                         I2cSystem& system) {
    switch (error) {
        case EACCES:
        case EPERM:
            // Only a refusal for lack of rights collects the access facts; the other problems
            // leave them empty.
            return {OpenProblem::Permission, error, access_facts(device, system)};
        case ENOENT:
            // The module makes the nodes (and its class in sysfs): without
            // it no bus has one.
            if (exists(roots.sys + "/class") && !exists(roots.sys + "/class/i2c-dev")) {
                // Whether the module is already listed for loading at start decides which advice
                // open_problem_text adds in brackets.
                OpenFailure f{OpenProblem::NoModule, error, {}};
                f.load_at_start = system.stat(kModulesLoadFile).has_value();
                return f;
            }
            return {OpenProblem::NoBus, error, {}};
        case ENXIO:
        case ENODEV:
            return {OpenProblem::NoBus, error, {}};
        case EISDIR:
        case ENOTTY:
            return {OpenProblem::NotI2c, error, {}};
        default:
            return {OpenProblem::Other, error, {}};
    }
}

}  // namespace

// The full sentence for an error message; open_problem_words below gives the same problems in a
// few words.
std::string open_problem_text(const std::string& device, const OpenFailure& failure) {
    switch (failure.problem) {
        case OpenProblem::None:
            break;
        case OpenProblem::NoModule:
            return "cannot open " + device +
                   ": the i2c-dev module is not loaded, so no I2C bus has a device; load it "
                   "with 'sudo modprobe i2c-dev' " +
                   (failure.load_at_start
                        ? std::string("(") + kModulesLoadFile +
                              " loads it at every start from "
                              "the next on)"
                        : std::string("(list it in /etc/modules-load.d/ to load it at every "
                                      "start)"));
        case OpenProblem::NoBus:
            return "cannot open " + device +
                   ": no such I2C bus; --list-buses shows the buses of this machine";
        case OpenProblem::Permission: {
            std::string node = node_words(failure.access);
            // The node's owner and mode go in brackets only when they could be read, so no empty
            // pair is printed.
            return "cannot open " + device + ": permission denied" +
                   (node.empty() ? "" : " (" + node + ")") + "; " + access_fix(failure.access);
        }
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
        case OpenProblem::Permission: {
            std::string node = node_words(failure.access);
            return node.empty() ? "no permission" : "no permission: " + node;
        }
        case OpenProblem::NotI2c:
            return "not an I2C device";
        case OpenProblem::NoPlainI2c:
            return "SMBus only: no plain I2C transfers";
        case OpenProblem::Other:
            return std::strerror(failure.error);
    }
    return "";
}

// Sorts errno by what a caller can do about it. Nack matters most: it is the one result on which
// probe_by_reading goes on to try harder.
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
    // On every failure after this open the descriptor is closed here; on success the new I2cDev
    // owns it and closes it in its destructor.
    int fd = system.open(device.c_str());
    if (fd < 0) return open_failure(errno, device, roots, system);
    unsigned long functions = 0;
    if (system.ioctl(fd, I2C_FUNCS, &functions) < 0) {
        // Saved before close, which may overwrite errno.
        int error = errno;
        system.close(fd);
        return OpenFailure{OpenProblem::NotI2c, error, {}};
    }
    // Error 0, because no call failed: the adapter answered and merely lacks the ability.
    if (!(functions & I2C_FUNC_I2C)) {
        system.close(fd);
        return OpenFailure{OpenProblem::NoPlainI2c, 0, {}};
    }
    return std::unique_ptr<I2cDev>(new I2cDev(fd, system, clock, functions, device));
}

std::variant<std::unique_ptr<I2cDev>, std::string> I2cDev::open(const std::string& device,
                                                                I2cSystem& system,
                                                                const I2cRoots& roots,
                                                                const pc::Clock* clock) {
    auto opened = try_open(device, system, roots, clock);
    if (auto* failure = std::get_if<OpenFailure>(&opened))
        return open_problem_text(device, *failure);
    // The unique_ptr cannot be copied, so it is moved from one variant type into the other.
    return std::move(std::get<std::unique_ptr<I2cDev>>(opened));
}

// An adapter that cannot send a zero-length message says so by leaving the
// SMBus quick command out of its functions; one that bit-bangs its lines
// (i2c-algo-bit) offers NOSTART and protocol mangling too, which the
// graphics cards' I2C engines do not, and its zero-length message is real.
I2cDev::I2cDev(int fd, I2cSystem& system, const pc::Clock* clock, unsigned long functions,
               std::string device)
    : fd_(fd),
      device_(std::move(device)),
      system_(system),
      clock_(clock),
      quick_(functions & I2C_FUNC_SMBUS_QUICK),
      zero_length_(quick_ && (functions & I2C_FUNC_NOSTART) &&
                   (functions & I2C_FUNC_PROTOCOL_MANGLING)) {}

// Closing also drops a lock still held. The system is used here for the last time, so it must
// outlive the device.
I2cDev::~I2cDev() { system_.close(fd_); }

// The node's lock, tried every kLockPoll for kLockWait. A machine that
// cannot lock the node at all (no flock there) is nobody's to share.
bool I2cDev::lock() {
    if (locked_) return true;
    for (int tried = 0;; ++tried) {
        // Non-blocking, so that the wait stays bounded by the loop: with a wait of ten polls it
        // makes eleven tries and ten pauses.
        if (system_.flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return true;
        }
        // Success without locked_ being set, so let_go will not unlock what was never locked. A
        // held lock or an interrupted call goes round again.
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        if (tried >= kLockWait / kLockPoll) break;
        system_.pause(kLockPoll);
    }
    ++lock_refusals_;
    // Looked up only after giving up, so the name is of whoever holds it now, and may be empty.
    lock_holder_ = system_.lock_holder(device_.c_str());
    return false;
}

// Holds nest, and only the outermost takes the lock; inner ones repeat its answer without waiting
// again. A refused hold is counted too, so each call needs its let_go, whatever it returned.
bool I2cDev::hold() {
    if (holds_++ > 0) return !refused_;
    refused_ = !lock();
    return !refused_;
}

void I2cDev::let_go() {
    // A let_go without a hold does nothing. With a caller's hold around a transfer the count goes
    // 1, 2, 1, 0, and the unlock comes only at 0, so other programs cannot get in between the
    // caller's messages.
    if (holds_ == 0 || --holds_ > 0) return;
    if (locked_) system_.flock(fd_, LOCK_UN);
    // Forgetting the refusal lets the next outermost hold try the lock afresh.
    locked_ = refused_ = false;
}

// Each message holds the bus for itself, within a hold under way or alone;
// one that cannot have it is not sent.
pc::TransferStatus I2cDev::transfer(std::uint8_t address, bool read, std::uint8_t* bytes,
                                    std::size_t count) {
    // Checked before the lock is taken; it also keeps the count within the 16 bits of the
    // message's length field.
    if (count > 8192) {  // i2c-dev's limit for one message
        last_error_ = EINVAL;
        return pc::TransferStatus::Unsupported;
    }
    // Stands when the bus could not be held, so a busy lock is reported as a bus error and not as
    // a silent device.
    pc::TransferStatus status = pc::TransferStatus::BusError;
    if (hold())
        status = send(address, read, bytes, count);
    else
        last_error_ = EWOULDBLOCK;
    // Needed after a refusal as well, since hold has counted it.
    let_go();
    return status;
}

pc::TransferStatus I2cDev::send(std::uint8_t address, bool read, std::uint8_t* bytes,
                                std::size_t count) {
    if (!plain_io_) {
        std::uint8_t none = 0;
        i2c_msg message{};
        message.addr = address;
        message.flags = read ? I2C_M_RD : 0;
        message.len = static_cast<__u16>(count);
        // A zero-length message may come with a null pointer, as from probe_zero_length; the
        // kernel is given a valid address all the same.
        message.buf = count ? bytes : &none;
        i2c_rdwr_ioctl_data request{&message, 1};
        if (system_.ioctl(fd_, I2C_RDWR, &request) >= 0) return pc::TransferStatus::Ok;
        last_error_ = errno;
        // A well-formed request of one message with bytes refused as
        // invalid: the driver does not take I2C_RDWR at all (ddcutil meets
        // it on NVIDIA's). A zero-length message refused so is only that.
        if (last_error_ != EINVAL || count == 0) return transfer_status(last_error_);
        // Remembered, so later messages go straight to read() and write(). This one is sent again
        // that way at once, and the caller sees only the second result.
        plain_io_ = true;
    }
    if (by_read_write(address, read, bytes, count) == 0) return pc::TransferStatus::Ok;
    return transfer_status(last_error_);
}

// i2c-dev's own way: the address set once with I2C_SLAVE (refused with
// EBUSY where a kernel driver holds it), then one message a read() or
// write(). 0, or -1 with last_error_ set.
int I2cDev::by_read_write(std::uint8_t address, bool read, std::uint8_t* bytes, std::size_t count) {
    // The address stays set on the descriptor, so the request is repeated only when it changes. It
    // is recorded after success alone: a refused address is asked for again next time.
    if (slave_ != address) {
        if (system_.ioctl(fd_, I2C_SLAVE,
                          reinterpret_cast<void*>(static_cast<unsigned long>(address))) < 0) {
            last_error_ = errno;
            return -1;
        }
        slave_ = address;
    }
    std::uint8_t none = 0;
    long done = read ? system_.read(fd_, count ? bytes : &none, count)
                     : system_.write(fd_, count ? bytes : &none, count);
    if (done == static_cast<long>(count)) return 0;
    // A short count sets no errno. If 3 of 4 bytes went through, EIO is put in its place, which
    // transfer_status turns into Nack.
    last_error_ = done < 0 ? errno : EIO;
    return -1;
}

// Sends the address with no data and takes the acknowledge as the answer. An Unsupported result is
// not told to observers.
pc::TransferStatus I2cDev::probe_zero_length(std::uint8_t address) {
    if (!quick_) return pc::TransferStatus::Unsupported;
    pc::TransferStatus status = transfer(address, false, nullptr, 0);
    if (status == pc::TransferStatus::Unsupported) {
        // Clearing both flags sends later probes directly to reading, without repeating the
        // refused request.
        quick_ = zero_length_ = false;  // the adapter refuses them after all
        return status;
    }
    // Observers get the address as the byte on the wire, with the read bit lowest: 0x37 becomes
    // 0x6E here, and 0x6F in read.
    tell({static_cast<std::uint8_t>(address << 1), {}, 0, status});
    return status;
}

pc::TransferStatus I2cDev::probe_by_reading(std::uint8_t address) {
    // Room for the longer read at the end; the contents are dropped, as only the status counts.
    std::uint8_t bytes[4] = {};
    pc::TransferStatus status = read(address, bytes, 1);
    // Only a Nack leads on to the write. Success needs no second try, and a bus error or timeout
    // says nothing about the device.
    if (status != pc::TransferStatus::Nack) return status;
    const std::uint8_t zero = 0;
    // The length must not be 0 here: write would then call probe, which could lead back to this
    // method.
    if (write(address, &zero, 1) == pc::TransferStatus::Ok) return pc::TransferStatus::Ok;
    return read(address, bytes, 4);
}

pc::TransferStatus I2cDev::probe(std::uint8_t address) {
    // The stricter flag is asked, not quick_: an adapter may offer the quick command without its
    // zero-length message being trusted as an answer.
    if (zero_length_) {
        pc::TransferStatus status = probe_zero_length(address);
        if (status != pc::TransferStatus::Unsupported) return status;
    }
    return probe_by_reading(address);
}

pc::TransferStatus I2cDev::write(std::uint8_t address, const std::uint8_t* bytes,
                                 std::size_t count) {
    // An empty write is a question whether the device is there, so it may turn into reads and a
    // one-byte write. The pointer is not used and may be null.
    if (count == 0) return probe(address);
    // The kernel takes a buffer it may write to; a write leaves it alone.
    std::vector<std::uint8_t> copy(bytes, bytes + count);
    pc::TransferStatus status = transfer(address, false, copy.data(), count);
    // The copy is moved out only after the transfer has finished with it. Observers get the bytes
    // of a failed write too.
    tell({static_cast<std::uint8_t>(address << 1), std::move(copy), count, status});
    return status;
}

pc::TransferStatus I2cDev::read(std::uint8_t address, std::uint8_t* bytes, std::size_t count) {
    pc::TransferStatus status = transfer(address, true, bytes, count);
    BusMessage message{static_cast<std::uint8_t>(address << 1 | 1), {}, count, status};
    // After a failure the buffer may hold nothing from the device, so the message carries no
    // bytes, while count still tells how many were asked for.
    if (status == pc::TransferStatus::Ok) message.bytes.assign(bytes, bytes + count);
    tell(message);
    return status;
}

void I2cDev::tell(const BusMessage& message) {
    // Leaves before the clock is read, so a device nobody watches pays nothing for it.
    if (observers_.empty()) return;
    // The caller's clock, if given, stamps the messages; else the steady clock does, whose times
    // serve for intervals and not as a date.
    Nanos t = clock_ ? Nanos(clock_->now())
                     : std::chrono::duration_cast<Nanos>(
                           std::chrono::steady_clock::now().time_since_epoch());
    for (MessageObserver* o : observers_) o->message(t, message);
}

void I2cDev::note(std::string_view text) {
    if (observers_.empty()) return;
    Nanos t = clock_ ? Nanos(clock_->now())
                     : std::chrono::duration_cast<Nanos>(
                           std::chrono::steady_clock::now().time_since_epoch());
    // Notes are stamped in the same way as messages, so observers can place them in one sequence.
    for (MessageObserver* o : observers_) o->note(t, text);
}

void I2cDev::finish() {
    Nanos t = clock_ ? Nanos(clock_->now()) : Nanos(0);
    for (MessageObserver* o : observers_) o->finish(t);
    // The observers are let go but not deleted, as they belong to others. Later messages and notes
    // reach none of them, and a second finish does nothing.
    observers_.clear();
}

}  // namespace bus
