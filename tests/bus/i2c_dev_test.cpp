// A Linux i2c-dev bus through a stand-in for the kernel's calls.
#include "bus/i2c_dev.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bus/trace.h"

namespace {

namespace fs = std::filesystem;

// One I2C message as the kernel was asked for it.
struct Asked {
    // The seven-bit address, 0x37 for the monitor, without the read bit; the trace test shows the
    // same address shifted, as 6E and 6F.
    unsigned addr;
    bool read;
    std::vector<std::uint8_t> bytes;  // written (for a read: its length in zeros)
    bool operator==(const Asked&) const = default;
};

// Records every transfer; fails the chosen calls with the chosen errno.
struct FakeI2c : bus::I2cSystem {
    int open(const char* path) override {
        opened.push_back(path);
        if (open_errno) {
            errno = open_errno;
            return -1;
        }
        return 9;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        EXPECT_EQ(fd, 9);
        if (request == I2C_FUNCS) {
            if (funcs_errno) {
                errno = funcs_errno;
                return -1;
            }
            *static_cast<unsigned long*>(argument) = functions;
            return 0;
        }
        if (request == I2C_SLAVE) {
            slave = static_cast<unsigned>(reinterpret_cast<unsigned long>(argument));
            slaves.push_back(slave);
            return 0;
        }
        if (request != I2C_RDWR) {
            errno = ENOTTY;
            return -1;
        }
        ++rdwr;
        if (refuse_rdwr) {  // as some builds of NVIDIA's driver
            errno = EINVAL;
            return -1;
        }
        auto* data = static_cast<i2c_rdwr_ioctl_data*>(argument);
        EXPECT_EQ(data->nmsgs, 1u);  // one message, start to stop
        const i2c_msg& m = data->msgs[0];
        Asked a{m.addr, (m.flags & I2C_M_RD) != 0, {}};
        if (a.read)
            a.bytes.assign(m.len, 0);
        else
            a.bytes.assign(m.buf, m.buf + m.len);
        asked.push_back(a);
        int error = errors.empty() ? 0 : errors.front();
        if (!errors.empty()) errors.erase(errors.begin());
        if (error) {
            errno = error;
            return -1;
        }
        if (a.read)
            for (unsigned i = 0; i < m.len; ++i) m.buf[i] = static_cast<std::uint8_t>(0xA0 + i);
        return 1;
    }
    int close(int fd) override {
        closed.push_back(fd);
        return 0;
    }
    // read() and write(): one message to the I2C_SLAVE address.
    long read(int, std::uint8_t* bytes, std::size_t count) override {
        asked.push_back({slave, true, std::vector<std::uint8_t>(count, 0)});
        if (int error = next_error()) {
            errno = error;
            return -1;
        }
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        return static_cast<long>(count);
    }
    long write(int, const std::uint8_t* bytes, std::size_t count) override {
        asked.push_back({slave, false, {bytes, bytes + count}});
        if (int error = next_error()) {
            errno = error;
            return -1;
        }
        return static_cast<long>(count);
    }
    // The node's lock: taken and let go of, refused while another holds it.
    int flock(int, int operation) override {
        locks.push_back(operation == (LOCK_EX | LOCK_NB) ? "lock" : "unlock");
        if (operation != LOCK_UN && lock_busy != 0) {
            if (lock_busy > 0) --lock_busy;
            errno = EWOULDBLOCK;
            return -1;
        }
        return 0;
    }
    void pause(std::chrono::milliseconds d) override { paused += d; }
    std::string lock_holder(const char* path) override {
        EXPECT_STREQ(path, "/dev/i2c-3");
        return "ddcutil (pid 4242)";
    }
    int next_error() {
        int error = errors.empty() ? 0 : errors.front();
        if (!errors.empty()) errors.erase(errors.begin());
        return error;
    }

    std::vector<std::string> locks;
    int lock_busy = 0;  // tries refused (-1: all)
    std::chrono::milliseconds paused{0};
    bool refuse_rdwr = false;
    int rdwr = 0;  // I2C_RDWR requests
    unsigned slave = 0;
    std::vector<unsigned> slaves;  // each I2C_SLAVE
    std::vector<std::string> opened;
    std::vector<int> closed;
    std::vector<Asked> asked;
    int open_errno = 0;
    int funcs_errno = 0;
    unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
    std::vector<int> errors;  // the errno of each next transfer, 0 = success
};

using Opened = std::variant<std::unique_ptr<bus::I2cDev>, std::string>;

// Taken by value so that the device can be moved out. ADD_FAILURE is used because a fatal
// assertion needs a function returning void; the null result lets the caller stop with
// ASSERT_TRUE.
std::unique_ptr<bus::I2cDev> opened(Opened r) {
    if (auto* e = std::get_if<std::string>(&r)) {
        ADD_FAILURE() << *e;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<bus::I2cDev>>(r));
}

// The placeholder matches none of the expected messages, so a bus that opens against expectation
// fails the search and shows up as "(opened)" in the output.
std::string error_of(const Opened& r) {
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(opened)";
}

// A sysfs of our own, with or without the i2c-dev class.
struct FakeRoots {
    explicit FakeRoots(bool module_loaded) {
        // The suffix keeps the trees with and without the module apart, so a class folder from one
        // cannot turn up in the other.
        base = fs::temp_directory_path() /
               ("iicadj-i2cdev-" + std::to_string(::getpid()) + (module_loaded ? "-m" : "-n"));
        fs::create_directories(base / "sys/class/drm");
        fs::create_directories(base / "dev");
        // This folder is the only difference between the two trees, so it must be what decides
        // whether ENOENT is blamed on the module or on the bus number.
        if (module_loaded) fs::create_directories(base / "sys/class/i2c-dev");
        roots.sys = (base / "sys").string();
        roots.dev = (base / "dev").string();
    }
    ~FakeRoots() { fs::remove_all(base); }
    fs::path base;
    bus::I2cRoots roots;
};

TEST(I2cDev, EachMessageIsOneTransferToTheSevenBitAddress) {
    // Declared outside the block because the device uses it until its destructor runs, and because
    // `closed` is read after that.
    FakeI2c sys;
    {
        auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
        ASSERT_TRUE(dev);
        EXPECT_EQ(sys.opened, std::vector<std::string>{"/dev/i2c-3"});
        // The last byte is the DDC/CI checksum, the XOR of the write address 6E with the six bytes
        // before it: 6E, 50, 84, 03 and E0 give 59, and the two zeros change nothing. The fake
        // does not check it.
        const std::uint8_t body[] = {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59};
        EXPECT_EQ(dev->write(0x37, body, 7), pc::TransferStatus::Ok);
        std::uint8_t block[4] = {};
        EXPECT_EQ(dev->read(0x37, block, 4), pc::TransferStatus::Ok);
        EXPECT_EQ(block[0], 0xA0);
        EXPECT_EQ(block[3], 0xA3);
        EXPECT_EQ(sys.asked,
                  (std::vector<Asked>{{0x37, false, {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}},
                                      {0x37, true, {0, 0, 0, 0}}}));
        // Still open after both transfers: the descriptor is kept for the device's lifetime, not
        // opened per message.
        EXPECT_TRUE(sys.closed.empty());
    }
    EXPECT_EQ(sys.closed, std::vector<int>{9});  // closed at its end
}

// A driver that refuses I2C_RDWR as invalid whatever it asks (some builds
// of NVIDIA's): the message goes by write() or read() after I2C_SLAVE, and
// from then on the bus asks I2C_RDWR no more; the address is set only when
// it changes.
TEST(I2cDev, ADriverThatRefusesTheCombinedRequestGetsReadAndWrite) {
    FakeI2c sys;
    sys.refuse_rdwr = true;
    auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
    ASSERT_TRUE(dev);
    EXPECT_FALSE(dev->plain_io());
    const std::uint8_t body[] = {0x51, 0x82, 0x01, 0x10, 0xAC};
    EXPECT_EQ(dev->write(0x37, body, 5), pc::TransferStatus::Ok);
    EXPECT_TRUE(dev->plain_io());
    std::uint8_t reply[4] = {};
    EXPECT_EQ(dev->read(0x37, reply, 4), pc::TransferStatus::Ok);
    EXPECT_EQ(reply[3], 0xA3);
    const std::uint8_t offset = 0;
    EXPECT_EQ(dev->write(0x50, &offset, 1), pc::TransferStatus::Ok);
    EXPECT_EQ(sys.rdwr, 1);
    EXPECT_EQ(sys.slaves, (std::vector<unsigned>{0x37, 0x50}));
    EXPECT_EQ(sys.asked, (std::vector<Asked>{{0x37, false, {0x51, 0x82, 0x01, 0x10, 0xAC}},
                                             {0x37, true, {0, 0, 0, 0}},
                                             {0x50, false, {0x00}}}));
    // A failure there says how it ended, as by I2C_RDWR.
    sys.errors = {ENXIO};
    EXPECT_EQ(dev->read(0x37, reply, 1), pc::TransferStatus::Nack);
    EXPECT_EQ(dev->last_error(), ENXIO);

    // A zero-length message refused as invalid is only the adapter's lack of
    // one: no reason to leave I2C_RDWR.
    FakeI2c quick;
    quick.functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK;
    auto other = opened(bus::I2cDev::open("/dev/i2c-4", quick));
    ASSERT_TRUE(other);
    quick.errors = {EINVAL};
    EXPECT_EQ(other->probe_zero_length(0x37), pc::TransferStatus::Unsupported);
    EXPECT_FALSE(other->plain_io());
    EXPECT_TRUE(quick.slaves.empty());
}

// The bus shared with the desktop: each message takes the node's lock, as
// libddcutil's programs do, and a hold keeps it for a whole exchange; a lock
// another holds is waited for 3 s at most, then the message is not sent and
// the holder is named.
TEST(I2cDev, TheNodesLockIsTakenForEachMessageAndForAWholeExchange) {
    FakeI2c sys;
    auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
    ASSERT_TRUE(dev);
    const std::uint8_t byte = 0;
    std::uint8_t reply[4];
    EXPECT_EQ(dev->write(0x37, &byte, 1), pc::TransferStatus::Ok);
    EXPECT_EQ(sys.locks, (std::vector<std::string>{"lock", "unlock"}));

    sys.locks.clear();
    EXPECT_TRUE(dev->hold());
    EXPECT_TRUE(dev->hold());  // nested
    EXPECT_EQ(dev->write(0x37, &byte, 1), pc::TransferStatus::Ok);
    dev->let_go();
    EXPECT_EQ(dev->read(0x37, reply, 4), pc::TransferStatus::Ok);
    EXPECT_EQ(sys.locks, std::vector<std::string>{"lock"});  // still held
    dev->let_go();
    EXPECT_EQ(sys.locks, (std::vector<std::string>{"lock", "unlock"}));

    // Held elsewhere for a while: waited for, then sent.
    sys.locks.clear();
    sys.lock_busy = 5;
    EXPECT_EQ(dev->write(0x37, &byte, 1), pc::TransferStatus::Ok);
    EXPECT_EQ(sys.paused, std::chrono::milliseconds(500));
    EXPECT_EQ(dev->lock_refusals(), 0);

    // Held for good: 3 s, then not sent, the holder named.
    sys.asked.clear();
    sys.paused = std::chrono::milliseconds(0);
    sys.lock_busy = -1;
    EXPECT_EQ(dev->write(0x37, &byte, 1), pc::TransferStatus::BusError);
    EXPECT_EQ(dev->last_error(), EWOULDBLOCK);
    EXPECT_EQ(sys.paused, bus::kLockWait);
    EXPECT_TRUE(sys.asked.empty());
    EXPECT_EQ(dev->lock_refusals(), 1);
    EXPECT_EQ(dev->lock_holder(), "ddcutil (pid 4242)");
    // A hold that cannot have it fails its messages at once, without more
    // waiting.
    sys.paused = std::chrono::milliseconds(0);
    EXPECT_FALSE(dev->hold());
    EXPECT_EQ(dev->read(0x37, reply, 4), pc::TransferStatus::BusError);
    EXPECT_EQ(sys.paused, bus::kLockWait);
    dev->let_go();
    EXPECT_TRUE(sys.asked.empty());
    // Let go of, the next message has it again.
    sys.lock_busy = 0;
    EXPECT_EQ(dev->read(0x37, reply, 4), pc::TransferStatus::Ok);
    EXPECT_EQ(sys.asked.size(), 1u);
}

// What a bit-banging adapter (i2c-algo-bit) offers, and a graphics card's
// I2C engine.
constexpr unsigned long kAlgoBit = I2C_FUNC_I2C | I2C_FUNC_NOSTART | I2C_FUNC_SMBUS_EMUL |
                                   I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING;
constexpr unsigned long kEngine = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;

// The presence check: a zero-length message only where it is real (a
// bit-banging adapter), else a one-byte read and, for monitors that ignore
// one, a one-byte write and a read of four; an adapter that refuses the
// zero-length message after all is asked no more.
TEST(I2cDev, APresenceCheckIsAZeroLengthMessageOnlyWhereItIsReal) {
    // The only four messages a presence check may send, in the order they are tried. The written
    // byte is a zero.
    const Asked zero{0x37, false, {}}, read1{0x37, true, {0}}, write1{0x37, false, {0x00}},
        read4{0x37, true, {0, 0, 0, 0}};
    struct Case {
        const char* name;
        unsigned long functions;
        // Used up one per message. With {ENXIO, EIO, 0} the one-byte read and the write fail and
        // the read of four succeeds, which makes the check Ok after three messages.
        std::vector<int> errors;
        pc::TransferStatus status;
        std::vector<Asked> asked;
    } cases[] = {
        {"bit-banging", kAlgoBit, {}, pc::TransferStatus::Ok, {zero}},
        {"bit-banging, nobody there", kAlgoBit, {ENXIO}, pc::TransferStatus::Nack, {zero}},
        {"an I2C engine's made-up quick command", kEngine, {}, pc::TransferStatus::Ok, {read1}},
        {"no quick command", I2C_FUNC_I2C, {}, pc::TransferStatus::Ok, {read1}},
        {"a monitor deaf to a single-byte read",
         kEngine,
         {ENXIO, 0},
         pc::TransferStatus::Ok,
         {read1, write1}},
        {"... that takes only the read of four",
         kEngine,
         {ENXIO, EIO, 0},
         pc::TransferStatus::Ok,
         {read1, write1, read4}},
        {"nobody there",
         kEngine,
         {ENXIO, ENXIO, ENXIO},
         pc::TransferStatus::Nack,
         {read1, write1, read4}},
        {"a bus that times out is asked no further",
         kEngine,
         {ETIMEDOUT},
         pc::TransferStatus::Timeout,
         {read1}},
    };
    for (const Case& c : cases) {
        FakeI2c sys;
        sys.functions = c.functions;
        sys.errors = c.errors;
        auto dev = opened(bus::I2cDev::open("/dev/i2c-1", sys));
        // A write of length zero is how a caller asks for the presence check; the null pointer is
        // fine because there are no bytes to take from it.
        EXPECT_EQ(dev->write(0x37, nullptr, 0), c.status) << c.name;
        EXPECT_EQ(sys.asked, c.asked) << c.name;
    }

    FakeI2c refusing;
    refusing.functions = kAlgoBit;
    // Only the first transfer is refused. The first check falls back to the read and succeeds, and
    // the second goes straight to the read: three messages for two checks.
    refusing.errors = {EOPNOTSUPP};
    auto dev = opened(bus::I2cDev::open("/dev/i2c-1", refusing));
    EXPECT_EQ(dev->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(dev->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(refusing.asked, (std::vector<Asked>{zero, read1, read1}));

    // Asked for, the zero-length message goes out wherever the adapter
    // offers the quick command.
    FakeI2c engine;
    auto e = opened(bus::I2cDev::open("/dev/i2c-1", engine));
    // The device does not choose the zero-length message by itself here, but the explicit probe in
    // the next line still sends it.
    EXPECT_FALSE(e->zero_length());
    EXPECT_EQ(e->probe_zero_length(0x37), pc::TransferStatus::Ok);
    EXPECT_EQ(engine.asked, (std::vector<Asked>{zero}));
    FakeI2c plain;
    plain.functions = I2C_FUNC_I2C;
    auto p = opened(bus::I2cDev::open("/dev/i2c-1", plain));
    // Without the quick command the answer comes from the function flags alone, and the bus sees
    // no message.
    EXPECT_EQ(p->probe_zero_length(0x37), pc::TransferStatus::Unsupported);
    EXPECT_TRUE(plain.asked.empty());
}

TEST(I2cDev, SaysWhyABusCannotBeUsed) {
    struct Case {
        int open_errno;
        int funcs_errno;
        unsigned long functions;
        bool module_loaded;
        const char* says;
    };
    const unsigned long plain = I2C_FUNC_I2C;
    // Single SMBus bytes only, without I2C_FUNC_I2C: the bus opens and reports its functions, and
    // is then turned down.
    const unsigned long smbus_only = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA;
    // The errors are met in order: a failed open hides the other two fields, and a failed
    // I2C_FUNCS hides the functions. ENOENT appears with and without the module, so the same errno
    // must lead to different advice.
    for (const Case& c : std::vector<Case>{
             {ENOENT, 0, plain, false, "the i2c-dev module is not loaded"},
             {ENOENT, 0, plain, false, "sudo modprobe i2c-dev"},
             {ENOENT, 0, plain, true, "no such I2C bus; --list-buses shows"},
             {ENXIO, 0, plain, true, "no such I2C bus"},
             {EACCES, 0, plain, true, "permission denied"},
             {EPERM, 0, plain, true, "permission denied"},
             {EISDIR, 0, plain, true, "is not an I2C device"},
             {0, ENOTTY, plain, true, "is not an I2C device"},
             {0, EINVAL, plain, true, "is not an I2C device"},
             {0, 0, smbus_only, true, "cannot make plain I2C transfers"},
             {EMFILE, 0, plain, true, "Too many open files"},
         }) {
        FakeRoots tree(c.module_loaded);
        FakeI2c sys;
        sys.open_errno = c.open_errno;
        sys.funcs_errno = c.funcs_errno;
        sys.functions = c.functions;
        std::string error = error_of(bus::I2cDev::open("/dev/i2c-5", sys, tree.roots));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The device is named in each message, whatever the reason.
        EXPECT_NE(error.find("/dev/i2c-5"), std::string::npos) << error;
        // Nothing is left open.
        if (!c.open_errno) {
            EXPECT_EQ(sys.closed, std::vector<int>{9}) << c.says;
        }
    }
}

// A machine that tells who owns what: nodes and files, groups, the account.
struct Machine : FakeI2c {
    // No value means that there is no such file, which is how a missing udev rule or module file
    // is told from one that is installed.
    std::optional<bus::NodeStat> stat(const char* path) override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<bus::GroupEntry> group(const std::string& name) override {
        for (const auto& g : groups)
            if (g.name == name) return g;
        return std::nullopt;
    }
    std::optional<bus::GroupEntry> group(unsigned gid) override {
        for (const auto& g : groups)
            if (g.gid == gid) return g;
        return std::nullopt;
    }
    std::string user(unsigned uid) override {
        // An empty name stands for an account that the machine does not know.
        return uid == 0 ? "root" : uid == 1000 ? "tech" : "";
    }
    bus::Account account() override { return me; }

    std::map<std::string, bus::NodeStat> files;
    std::vector<bus::GroupEntry> groups{{0, "root", {}}, {1000, "tech", {}}};
    // The groups this login holds now. They are separate from the members listed in `groups`,
    // which take effect only at the next login, so the two can disagree.
    bus::Account me{1000, "tech", {1000}};
};

// Permission denied, and what to do about it as this machine stands: the
// node's owner and mode, whether there is an i2c group and the user in it
// (now, or from the next login), whether the package's udev rule is there.
TEST(I2cDev, AClosedBusIsExplainedByWhatIsTrueOnTheMachine) {
    const bus::NodeStat root_only{0, 0, 0600}, group_i2c{0, 115, 0660};
    const std::string rule = "/usr/lib/udev/rules.d/70-iicadj-i2c.rules";
    struct Case {
        const char* name;
        bus::NodeStat node;
        bool group, listed, in_group, rule;
        std::vector<std::string> says, not_says;
    } cases[] = {
        {"a stock Debian",
         root_only,
         false,
         false,
         false,
         false,
         {"permission denied (root:root 0600)", "no i2c group and no udev rule",
          "install iicadj's package", "udevadm trigger"},
         {"usermod"}},
        {"i2c-tools' group, the user outside",
         group_i2c,
         true,
         false,
         false,
         false,
         {"(root:i2c 0660)", "the i2c group may use it", "sudo usermod -aG i2c $USER"},
         {"log out and in again;"}},
        {"joined, not yet logged in again",
         group_i2c,
         true,
         true,
         false,
         false,
         {"you are in the i2c group, but this login is not yet: log out and in again"},
         {"usermod"}},
        {"the rule, no group",
         root_only,
         false,
         false,
         false,
         true,
         {"70-iicadj-i2c.rules opens the graphics cards' and USB adapters' I2C buses to whoever "
          "is logged in at the machine's own",
          "udevadm trigger",
          "install i2c-tools, whose udev rule gives every I2C bus to the i2c "
          "group"},
         {"groupadd"}},
        {"the rule and the group, the user outside",
         root_only,
         true,
         false,
         false,
         true,
         {"(ssh), install i2c-tools", "add yourself with 'sudo usermod -aG i2c $USER'"},
         {"groupadd"}},
        {"a group but no rule for it",
         root_only,
         true,
         false,
         false,
         false,
         {"no udev rule opens the I2C buses here: install iicadj's package",
          "or install i2c-tools"},
         {"groupadd"}},
    };
    for (const Case& c : cases) {
        Machine m;
        m.open_errno = EACCES;
        m.files["/dev/i2c-4"] = c.node;
        if (c.group)
            m.groups.push_back(
                {115, "i2c",
                 c.listed ? std::vector<std::string>{"tech"} : std::vector<std::string>{}});
        if (c.in_group) m.me.groups.push_back(115);
        if (c.rule) m.files[rule] = {0, 0, 0644};
        std::string error = error_of(bus::I2cDev::open("/dev/i2c-4", m));
        for (const std::string& want : c.says)
            EXPECT_NE(error.find(want), std::string::npos) << c.name << ": " << error;
        for (const std::string& unwanted : c.not_says)
            EXPECT_EQ(error.find(unwanted), std::string::npos) << c.name << ": " << error;
    }

    // The module, where the package's file loads it at every start.
    FakeRoots tree(false);
    Machine m;
    m.open_errno = ENOENT;
    m.files[bus::kModulesLoadFile] = {0, 0, 0644};
    std::string error = error_of(bus::I2cDev::open("/dev/i2c-4", m, tree.roots));
    EXPECT_NE(error.find("/usr/lib/modules-load.d/iicadj.conf loads it at every start"),
              std::string::npos)
        << error;
}

TEST(I2cDev, AFailedTransferSaysHowItEnded) {
    struct Case {
        int error;
        pc::TransferStatus status;
        const char* word;
    };
    // The first three all mean a missing acknowledge, for which adapter drivers report different
    // numbers. The others must stay distinct, because a timeout or a bus error says nothing about
    // whether a monitor is there.
    for (const Case& c : std::vector<Case>{
             {ENXIO, pc::TransferStatus::Nack, "not acknowledged"},
             {EREMOTEIO, pc::TransferStatus::Nack, "not acknowledged"},
             {EIO, pc::TransferStatus::Nack, "not acknowledged"},
             {ETIMEDOUT, pc::TransferStatus::Timeout, "timed out"},
             {EAGAIN, pc::TransferStatus::BusError, "bus error"},
             {EOPNOTSUPP, pc::TransferStatus::Unsupported, "not supported by the adapter"},
             {ENODEV, pc::TransferStatus::Failed, "failed"},
         }) {
        FakeI2c sys;
        // One entry for the write and one for the read. Neither has length zero, so no presence
        // check comes in to send further messages and use up entries.
        sys.errors = {c.error, c.error};
        auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
        const std::uint8_t byte = 0x50;
        EXPECT_EQ(dev->write(0x37, &byte, 1), c.status) << c.word;
        std::uint8_t in[2];
        EXPECT_EQ(dev->read(0x37, in, 2), c.status) << c.word;
        // The raw errno is kept beside the status, so EIO and ENXIO can still be told apart
        // although both are Nack.
        EXPECT_EQ(dev->last_error(), c.error);
        EXPECT_STREQ(bus::transfer_word(c.status), c.word);
    }
}

TEST(I2cDev, TracesOneLineAMessage) {
    FakeI2c sys;
    // With these functions a presence check is a single zero-length message, so each call below
    // gives one transfer, one errno and one line.
    sys.functions = kAlgoBit;
    auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
    std::ostringstream out;
    bus::TraceWriter trace(out);
    dev->attach(&trace);
    const std::uint8_t body[] = {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59};
    std::uint8_t block[3];
    // One entry per call: the presence check, the write and the read first succeed, then fail in
    // three different ways.
    sys.errors = {0, 0, 0, ENXIO, EIO, ETIMEDOUT};
    dev->write(0x37, nullptr, 0);
    dev->write(0x37, body, 7);
    dev->read(0x37, block, 3);
    dev->write(0x37, nullptr, 0);
    dev->write(0x37, body, 7);
    dev->read(0x37, block, 3);
    dev->finish();
    // Addresses appear as on the wire, shifted left with the read bit: 0x37 gives 6E for writing
    // and 6F for reading. A plus is an acknowledged byte; the minus after A2 is the reader ending
    // its read. A failed write with a body has no marks, since the errno does not tell which byte
    // was refused, while a presence check has only the address to refuse.
    EXPECT_EQ(out.str(),
              "S 6E+ P  presence check\n"
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)\n"
              "S 6F+ A0+ A1+ A2- P  read 3 bytes\n"
              "S 6E- P  presence check (no answer)\n"
              "S 6E 50 84 03 E0 00 00 59 P  set control E0 = 00 (preset start) "
              "(not acknowledged)\n"
              "S 6F P  read 3 bytes (timed out)\n");
}

}  // namespace
