// A Linux i2c-dev bus (/dev/i2c-N): the monitor's DDC bus where the kernel's
// adapter drives the lines, e.g. a graphics card's DDC channel or a USB I2C
// adapter. Each message is one I2C_RDWR request of one I2C message: start,
// address, bytes, stop. No address is claimed (I2C_SLAVE is refused where a
// kernel driver holds the address, as a DDC/CI driver may hold 0x37), and
// nothing needs letting go at the end: the kernel ends every transfer with a
// stop. Where the driver refuses I2C_RDWR itself with EINVAL (some builds of
// the proprietary NVIDIA driver do, for every request), each message goes by
// write() or read() after I2C_SLAVE instead, for the rest of the bus's life.
//
// The bus may be shared with the desktop: brightness applets built on
// libddcutil take flock(LOCK_EX) on the node for each of their exchanges.
// Each message takes the same lock, and so does a hold() for a whole
// exchange; the lock is waited for kLockWait at most, tried every
// kLockPoll, and a message that could not have it is not sent (BusError,
// EWOULDBLOCK), the holder named where the machine tells.
//
// Needs no root: access to the node is enough (the package's udev rule gives
// it to the user at the machine, i2c-tools' rule to the i2c group).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bus/lines.h"
#include "bus/node_access.h"
#include "platform/outward.h"

namespace bus {

// The system calls an i2c-dev bus needs: the seam the tests replace. Each
// returns what the call returns (-1 with errno set on failure). The
// requests: I2C_FUNCS (unsigned long*) and I2C_RDWR (i2c_rdwr_ioctl_data*).
// The node's owner and mode, the groups and the account tell why a node is
// closed to the program (NodeAccess).
class I2cSystem : public NodeAccess {
public:
    virtual ~I2cSystem() = default;
    virtual int open(const char* path) = 0;  // read and write
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
    // One message to the address I2C_SLAVE set (unsigned long, by value):
    // read()'s and write()'s way, for a driver that refuses I2C_RDWR. By
    // default, as a kernel without them: -1, ENOTTY.
    virtual long read(int fd, std::uint8_t* bytes, std::size_t count);
    virtual long write(int fd, const std::uint8_t* bytes, std::size_t count);
    // flock(2) on the open node (LOCK_EX | LOCK_NB, LOCK_UN). By default, as
    // a machine where nobody else locks: 0.
    virtual int flock(int, int) { return 0; }
    // A pause between two tries for the lock. By default none.
    virtual void pause(std::chrono::milliseconds) {}
    // Who holds the lock on the node `path`, as far as the machine tells
    // (/proc/locks and the holder's /proc/PID/comm): "ddcutil (pid 1234)",
    // or empty.
    virtual std::string lock_holder(const char*) { return ""; }
};

// The kernel's, and the system's account databases.
class LinuxI2cSystem : public I2cSystem {
public:
    int open(const char* path) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;
    long read(int fd, std::uint8_t* bytes, std::size_t count) override;
    long write(int fd, const std::uint8_t* bytes, std::size_t count) override;
    int flock(int fd, int operation) override;
    void pause(std::chrono::milliseconds duration) override;
    std::string lock_holder(const char* path) override;
    std::optional<NodeStat> stat(const char* path) override;
    std::optional<GroupEntry> group(const std::string& name) override;
    std::optional<GroupEntry> group(unsigned gid) override;
    std::string user(unsigned uid) override;
    Account account() override;
};

// The udev rule the package installs, which opens the device nodes of the
// buses on a graphics card or a USB adapter to the user at the machine's own
// seat (uaccess; the i2c group is i2c-tools' own rule's); the places udev
// reads it from, an override in /etc first.
inline constexpr const char* kUdevRule = "70-iicadj-i2c.rules";
inline constexpr const char* kUdevRuleFolders[] = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                   "/lib/udev/rules.d"};
inline constexpr const char* kI2cGroup = "i2c";

// Why a node is closed to the program, as far as the machine tells.
struct AccessFacts {
    std::optional<NodeStat> node;
    std::string owner, node_group;  // by name, where known
    bool group_exists = false;      // there is an i2c group
    bool in_group = false;          // the process has it
    bool listed_in_group = false;   // the group database lists the user in it
    bool rule_installed = false;    // the package's udev rule is in place
};

AccessFacts access_facts(const std::string& device, I2cSystem& system);

// What to do about a node that is closed: one sentence by the facts (no
// line end).
std::string access_fix(const AccessFacts& facts);
// "root:root 0600", or empty when the node tells nothing.
std::string node_words(const AccessFacts& facts);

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
    int error = 0;               // the errno, where there was one
    AccessFacts access;          // for Permission
    bool load_at_start = false;  // for NoModule: the package's modules-load file is there
};

// The file that has i2c-dev loaded at every start.
inline constexpr const char* kModulesLoadFile = "/usr/lib/modules-load.d/iicadj.conf";

// The problem in one sentence for the technician (no program name, no line
// end), naming `device` and what to do about it.
std::string open_problem_text(const std::string& device, const OpenFailure& failure);
// The same in a few words, for a column of --list-buses.
std::string open_problem_words(const OpenFailure& failure);

// What an errno of a failed transfer means. The kernel's adapters answer a
// missing acknowledge with ENXIO (at the address) or EIO/EREMOTEIO (at a
// byte), a line held low with ETIMEDOUT.
pc::TransferStatus transfer_status(int error);

// How long a message or an exchange waits for another program's lock on the
// node, and how often it looks again (as ddcutil waits for its own).
inline constexpr std::chrono::milliseconds kLockWait{3000};
inline constexpr std::chrono::milliseconds kLockPoll{100};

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

    // A write with `count` 0 is a presence check (probe()).
    pc::TransferStatus write(std::uint8_t address, const std::uint8_t* bytes,
                             std::size_t count) override;

    // The presence check: a zero-length message where one is known to mean
    // what it says (zero_length()), else probe_by_reading(). Several
    // graphics drivers make a zero-length message up, so that every address
    // seems to answer; a bit-banging adapter (i2c-algo-bit, which alone
    // offers NOSTART and protocol mangling beside the quick command) really
    // sends the address alone.
    pc::TransferStatus probe(std::uint8_t address);
    bool zero_length() const { return zero_length_; }
    // A read of one byte; where that is not acknowledged, a write of one
    // byte (0x00) and then a read of four, for monitors that do not answer
    // a single-byte read. Ok when any of them went through.
    pc::TransferStatus probe_by_reading(std::uint8_t address);
    // The zero-length message itself, where the adapter offers the quick
    // command at all (else Unsupported, nothing sent).
    pc::TransferStatus probe_zero_length(std::uint8_t address);
    pc::TransferStatus read(std::uint8_t address, std::uint8_t* bytes, std::size_t count) override;

    // The lock held from here to the matching let_go() (calls nest): false
    // when another program held it for all of kLockWait; the messages until
    // then fail at once.
    bool hold() override;
    void let_go() override;
    // How often the lock could not be had, and who held it the last time
    // (empty where the machine does not tell).
    int lock_refusals() const { return lock_refusals_; }
    const std::string& lock_holder() const { return lock_holder_; }

    // The errno of the last transfer that failed.
    int last_error() const { return last_error_; }
    // The driver refused I2C_RDWR with EINVAL, so messages go by write()
    // and read() after I2C_SLAVE.
    bool plain_io() const { return plain_io_; }

    // Observers are told every transfer (not owned), and the system's notes.
    void attach(MessageObserver* observer) { observers_.push_back(observer); }
    void note(std::string_view text) override;
    // The run is over: observers flushed and let go of.
    void finish();

private:
    I2cDev(int fd, I2cSystem& system, const pc::Clock* clock, unsigned long functions,
           std::string device);
    bool lock();
    pc::TransferStatus send(std::uint8_t address, bool read, std::uint8_t* bytes,
                            std::size_t count);
    pc::TransferStatus transfer(std::uint8_t address, bool read, std::uint8_t* bytes,
                                std::size_t count);
    void tell(const BusMessage& message);
    int by_read_write(std::uint8_t address, bool read, std::uint8_t* bytes, std::size_t count);

    int fd_;
    std::string device_;
    I2cSystem& system_;
    const pc::Clock* clock_;
    bool quick_;        // the adapter offers the quick command
    bool zero_length_;  // ... and it is known to be real
    int last_error_ = 0;
    bool plain_io_ = false;
    int slave_ = -1;        // the address I2C_SLAVE last set
    int holds_ = 0;         // hold() calls not yet let go of
    bool locked_ = false;   // the lock is ours
    bool refused_ = false;  // the hold under way could not have it
    int lock_refusals_ = 0;
    std::string lock_holder_;
    std::vector<MessageObserver*> observers_;
};

}  // namespace bus
