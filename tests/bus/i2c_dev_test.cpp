// A Linux i2c-dev bus through a stand-in for the kernel's calls.
#include "bus/i2c_dev.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bus/trace.h"

namespace {

namespace fs = std::filesystem;

// One I2C message as the kernel was asked for it.
struct Asked {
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
        if (request != I2C_RDWR) {
            errno = ENOTTY;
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

    std::vector<std::string> opened;
    std::vector<int> closed;
    std::vector<Asked> asked;
    int open_errno = 0;
    int funcs_errno = 0;
    unsigned long functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
    std::vector<int> errors;  // the errno of each next transfer, 0 = success
};

using Opened = std::variant<std::unique_ptr<bus::I2cDev>, std::string>;

std::unique_ptr<bus::I2cDev> opened(Opened r) {
    if (auto* e = std::get_if<std::string>(&r)) {
        ADD_FAILURE() << *e;
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<bus::I2cDev>>(r));
}

std::string error_of(const Opened& r) {
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(opened)";
}

// A sysfs of our own, with or without the i2c-dev class.
struct FakeRoots {
    explicit FakeRoots(bool module_loaded) {
        base = fs::temp_directory_path() /
               ("iicadj-i2cdev-" + std::to_string(::getpid()) + (module_loaded ? "-m" : "-n"));
        fs::create_directories(base / "sys/class/drm");
        fs::create_directories(base / "dev");
        if (module_loaded) fs::create_directories(base / "sys/class/i2c-dev");
        roots.sys = (base / "sys").string();
        roots.dev = (base / "dev").string();
    }
    ~FakeRoots() { fs::remove_all(base); }
    fs::path base;
    bus::I2cRoots roots;
};

TEST(I2cDev, EachMessageIsOneTransferToTheSevenBitAddress) {
    FakeI2c sys;
    {
        auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
        ASSERT_TRUE(dev);
        EXPECT_EQ(sys.opened, std::vector<std::string>{"/dev/i2c-3"});
        const std::uint8_t body[] = {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59};
        EXPECT_EQ(dev->write(0x37, body, 7), pc::TransferStatus::Ok);
        std::uint8_t block[4] = {};
        EXPECT_EQ(dev->read(0x37, block, 4), pc::TransferStatus::Ok);
        EXPECT_EQ(block[0], 0xA0);
        EXPECT_EQ(block[3], 0xA3);
        EXPECT_EQ(sys.asked,
                  (std::vector<Asked>{{0x37, false, {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}},
                                      {0x37, true, {0, 0, 0, 0}}}));
        EXPECT_TRUE(sys.closed.empty());
    }
    EXPECT_EQ(sys.closed, std::vector<int>{9});  // closed at its end
}

// The address alone: a zero-length message where the adapter makes one,
// else a one-byte read; an adapter that refuses one after all is asked no
// more.
TEST(I2cDev, APresenceCheckIsAZeroLengthMessageOrAOneByteRead) {
    FakeI2c quick;
    auto a = opened(bus::I2cDev::open("/dev/i2c-1", quick));
    EXPECT_EQ(a->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(quick.asked, (std::vector<Asked>{{0x37, false, {}}}));

    FakeI2c slow;
    slow.functions = I2C_FUNC_I2C | (I2C_FUNC_SMBUS_EMUL & ~I2C_FUNC_SMBUS_QUICK);
    auto b = opened(bus::I2cDev::open("/dev/i2c-1", slow));
    EXPECT_EQ(b->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(slow.asked, (std::vector<Asked>{{0x37, true, {0}}}));

    FakeI2c refusing;
    refusing.errors = {EOPNOTSUPP};
    auto c = opened(bus::I2cDev::open("/dev/i2c-1", refusing));
    EXPECT_EQ(c->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(c->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(refusing.asked,
              (std::vector<Asked>{{0x37, false, {}}, {0x37, true, {0}}, {0x37, true, {0}}}));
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
    const unsigned long smbus_only = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA;
    for (const Case& c : std::vector<Case>{
             {ENOENT, 0, plain, false, "the i2c-dev module is not loaded"},
             {ENOENT, 0, plain, false, "sudo modprobe i2c-dev"},
             {ENOENT, 0, plain, true, "no such I2C bus; --list-buses shows"},
             {ENXIO, 0, plain, true, "no such I2C bus"},
             {EACCES, 0, plain, true, "permission denied"},
             {EPERM, 0, plain, true, "sudo usermod -aG i2c $USER"},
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
        EXPECT_NE(error.find("/dev/i2c-5"), std::string::npos) << error;
        // Nothing is left open.
        if (!c.open_errno) {
            EXPECT_EQ(sys.closed, std::vector<int>{9}) << c.says;
        }
    }
}

TEST(I2cDev, AFailedTransferSaysHowItEnded) {
    struct Case {
        int error;
        pc::TransferStatus status;
        const char* word;
    };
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
        sys.errors = {c.error, c.error};
        auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
        const std::uint8_t byte = 0x50;
        EXPECT_EQ(dev->write(0x37, &byte, 1), c.status) << c.word;
        std::uint8_t in[2];
        EXPECT_EQ(dev->read(0x37, in, 2), c.status) << c.word;
        EXPECT_EQ(dev->last_error(), c.error);
        EXPECT_STREQ(bus::transfer_word(c.status), c.word);
    }
}

TEST(I2cDev, TracesOneLineAMessage) {
    FakeI2c sys;
    sys.functions = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK;
    auto dev = opened(bus::I2cDev::open("/dev/i2c-3", sys));
    std::ostringstream out;
    bus::TraceWriter trace(out);
    dev->attach(&trace);
    const std::uint8_t body[] = {0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59};
    std::uint8_t block[3];
    sys.errors = {0, 0, 0, ENXIO, EIO, ETIMEDOUT};
    dev->write(0x37, nullptr, 0);
    dev->write(0x37, body, 7);
    dev->read(0x37, block, 3);
    dev->write(0x37, nullptr, 0);
    dev->write(0x37, body, 7);
    dev->read(0x37, block, 3);
    dev->finish();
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
