// The real parallel port, through a stand-in for the kernel's calls.
#include "bus/ppdev.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sstream>

#include <cerrno>
#include <string>
#include <vector>

#include "bus/trace.h"

namespace {

// Records every call; fails the chosen one with the chosen errno.
struct FakeSystem : bus::PortSystem {
    int open(const char* path) override {
        calls.push_back(std::string("open ").append(path));
        if (open_errno) {
            errno = open_errno;
            return -1;
        }
        return 7;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        EXPECT_EQ(fd, 7);
        std::string name = request == PPEXCL      ? "PPEXCL"
                           : request == PPCLAIM   ? "PPCLAIM"
                           : request == PPRELEASE ? "PPRELEASE"
                           : request == PPWDATA   ? "PPWDATA"
                           : request == PPRSTATUS ? "PPRSTATUS"
                                                  : "other";
        if (request == PPWDATA)
            name.append(" ").append(std::to_string(*static_cast<unsigned char*>(argument)));
        if (request == PPRSTATUS) *static_cast<unsigned char*>(argument) = status;
        calls.push_back(name);
        if (request == fail_request) {
            errno = fail_errno;
            return -1;
        }
        return 0;
    }
    int close(int fd) override {
        calls.push_back(std::string("close ").append(std::to_string(fd)));
        return 0;
    }

    std::vector<std::string> calls;
    int open_errno = 0;
    unsigned long fail_request = 0;
    int fail_errno = 0;
    unsigned char status = 0x87;
};

using Opened = std::variant<std::unique_ptr<bus::PpdevPort>, std::string>;

std::string error_of(const Opened& r) {
    auto* e = std::get_if<std::string>(&r);
    return e ? *e : "(opened)";
}

TEST(Ppdev, ClaimsExclusivelyAndStartsWithAnIdleBus) {
    FakeSystem sys;
    {
        auto opened = bus::PpdevPort::open("/dev/parport0", sys);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<bus::PpdevPort>>(opened));
        auto& port = *std::get<std::unique_ptr<bus::PpdevPort>>(opened);
        EXPECT_EQ(sys.calls, (std::vector<std::string>{"open /dev/parport0", "PPEXCL", "PPCLAIM",
                                                       "PPWDATA 0"}));
        sys.calls.clear();
        port.write(0, 0x02);
        EXPECT_EQ(port.read(1), 0x87);
        EXPECT_EQ(port.read(0), 0x02);
        port.write(2, 0x55);  // the control register is left alone
        EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 2", "PPRSTATUS"}));
        sys.calls.clear();
    }
    // Its end lets both lines go and gives the port back.
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 0", "PPRELEASE", "close 7"}));
}

TEST(Ppdev, EmergencyReleaseHappensOnceAndLeavesAPortThatGoesNowhere) {
    FakeSystem sys;
    auto opened = bus::PpdevPort::open("/dev/parport0", sys);
    auto port = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(opened));
    sys.calls.clear();
    static_assert(noexcept(port->emergency_release()));
    port->emergency_release();
    port->emergency_release();
    EXPECT_FALSE(port->claimed());
    EXPECT_EQ(port->read(1), 0xFF);
    port->write(0, 0x03);
    port.reset();
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 0", "PPRELEASE", "close 7"}));
}

TEST(Ppdev, SaysWhyItCannotHaveThePort) {
    struct Case {
        int open_errno;
        unsigned long fail_request;
        int fail_errno;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {EACCES, 0, 0, "lp group"},
             {EPERM, 0, 0, "lp group"},
             {EBUSY, 0, 0, "another program holds it"},
             {ENOENT, 0, 0, "no such parallel port"},
             {0, PPEXCL, EBUSY, "another program or driver holds the port"},
             {0, PPCLAIM, ENXIO, "another program or driver holds the port"},
         }) {
        FakeSystem sys;
        sys.open_errno = c.open_errno;
        sys.fail_request = c.fail_request;
        sys.fail_errno = c.fail_errno;
        std::string error = error_of(bus::PpdevPort::open("/dev/parport1", sys));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("/dev/parport1"), std::string::npos) << error;
        // Nothing is left open.
        if (!c.open_errno) {
            EXPECT_EQ(sys.calls.back(), "close 7");
        }
    }
}

struct Levels : bus::LineObserver {
    void lines(bus::Nanos, bool scl, bool sda) override { seen.push_back({scl, sda}); }
    std::vector<std::pair<bool, bool>> seen;
};

TEST(Ppdev, TellsObserversTheLevelsItKnows) {
    FakeSystem sys;
    auto port = std::move(
        std::get<std::unique_ptr<bus::PpdevPort>>(bus::PpdevPort::open("/dev/parport0", sys)));
    Levels levels;
    port->attach(&levels);
    port->write(0, 0x02);  // SDA pulled: low for certain
    sys.status = 0x08;     // then read: SCL held low by someone, SDA released
    port->read(1);
    port->write(0, 0x00);  // released lines: known only at the next read
    EXPECT_EQ(levels.seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
}

// The stop's last step releases SDA with a write and no read after it; the
// end of the run looks at the lines once more, so the last transfer of a run
// is traced with its stop.
TEST(Ppdev, TheLastTransferOfARunKeepsItsStop) {
    FakeSystem sys;
    auto port = std::move(
        std::get<std::unique_ptr<bus::PpdevPort>>(bus::PpdevPort::open("/dev/parport0", sys)));
    std::ostringstream out;
    bus::TraceWriter trace(out);
    port->attach(&trace);
    sys.status = 0x00;
    port->write(0, 0x02);  // start: SDA pulled while SCL is high
    port->write(0, 0x03);  // SCL pulled
    port->write(0, 0x02);  // SCL released ...
    sys.status = 0x40;     // ... and read high, SDA still low
    port->read(1);
    sys.status = 0x00;
    port->write(0, 0x00);  // stop: SDA released, not read back
    port->finish();
    EXPECT_EQ(out.str(), "S P  start and stop, no byte\n");
}

}  // namespace
