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
    bus::Nanos now() override { return time += tick; }

    std::vector<std::string> calls;
    int open_errno = 0;
    unsigned long fail_request = 0;
    int fail_errno = 0;
    unsigned char status = 0x87;
    bus::Nanos time{1'000'000'000};  // the monotonic clock
    bus::Nanos tick{0};              // how far it moves at each look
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
             // Not a ppdev device (/dev/null, a file, a terminal).
             {0, PPEXCL, ENOTTY, "it is not a parallel port"},
             // The exclusive claim refused: another driver is on the port,
             // and the printer driver lp is on every port once loaded.
             {0, PPCLAIM, ENXIO,
              "most likely the printer driver lp; free it with "
              "'sudo modprobe -r lp'"},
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
    void lines(bus::Nanos t, bool scl, bool sda) override { seen.push_back({t.count(), scl, sda}); }
    struct Seen {
        long long ns;
        bool scl, sda;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};

std::ostream& operator<<(std::ostream& out, const Levels::Seen& s) {
    return out << s.ns << " ns SCL " << s.scl << " SDA " << s.sda;
}

std::unique_ptr<bus::PpdevPort> opened(FakeSystem& sys) {
    return std::move(
        std::get<std::unique_ptr<bus::PpdevPort>>(bus::PpdevPort::open("/dev/parport0", sys)));
}

TEST(Ppdev, TellsObserversTheLevelsItKnows) {
    FakeSystem sys;
    auto port = opened(sys);
    Levels levels;
    port->attach(&levels);
    port->write(0, 0x02);  // SDA pulled: low for certain
    sys.status = 0x08;     // then read: SCL held low by someone, SDA released
    port->read(1);
    port->write(0, 0x00);  // nothing changes that is not known
    using S = Levels::Seen;
    EXPECT_EQ(levels.seen, (std::vector<S>{{0, true, false}, {0, false, false}, {0, false, true}}));
}

// Each access stamped in nanoseconds from the port's opening; a line let go
// of rises at the write that let it go, once a read shows it high, and not
// at that read (a stop is not drawn a 5 ms pause late).
TEST(Ppdev, ChangesAreTimedInNanosecondsAndAReleaseAtItsWrite) {
    FakeSystem sys;
    auto port = opened(sys);  // opened at 1 s on the monotonic clock
    Levels levels;
    port->attach(&levels);
    auto at = [&](long long ns) { sys.time = bus::Nanos(1'000'000'000 + ns); };
    sys.status = 0x00;
    at(1'500), port->write(0, 0x02);  // start: SDA pulled
    at(2'750), port->write(0, 0x03);  // SCL pulled
    at(5'001), port->write(0, 0x02);  // SCL let go ...
    sys.status = 0x40;
    at(5'900), port->read(1);         // ... read high, SDA still low
    at(9'000), port->write(0, 0x00);  // stop: SDA let go, not read back ...
    sys.status = 0x00;
    at(5'009'000), port->read(1);  // ... until the next transfer
    // Let go of SDA, then pulled SCL, before a read shows SDA high: told in
    // time order all the same.
    at(6'000'000), port->write(0, 0x02);
    sys.status = 0x40;
    at(6'000'100), port->read(1);
    at(6'000'200), port->write(0, 0x00);
    at(6'000'300), port->write(0, 0x01);
    sys.status = 0x08;
    at(6'000'400), port->read(1);
    // SCL let go while a device holds it: it rises when it is seen high.
    at(6'000'500), port->write(0, 0x00);
    at(6'000'600), port->read(1);
    sys.status = 0x00;
    at(6'070'000), port->read(1);
    using S = Levels::Seen;
    EXPECT_EQ(levels.seen, (std::vector<S>{
                               {1'500, true, false},
                               {2'750, false, false},
                               {5'001, true, false},
                               {9'000, true, true},
                               {6'000'000, true, false},
                               {6'000'200, true, true},
                               {6'000'300, false, true},
                               {6'070'000, true, true},
                           }));
}

TEST(Ppdev, APauseLastsAtLeastItsFloorOnTheMonotonicClock) {
    FakeSystem sys;
    auto port = opened(sys);
    sys.tick = bus::Nanos(100);
    auto waited = [&](std::chrono::microseconds us) {
        bus::Nanos before = sys.time;
        port->pause(us);
        return sys.time - before;
    };
    EXPECT_GE(waited(std::chrono::microseconds(10)), std::chrono::microseconds(10));
    EXPECT_LT(waited(std::chrono::microseconds(10)), std::chrono::microseconds(11));
    port->set_pause_floor(std::chrono::microseconds(40));
    EXPECT_GE(waited(std::chrono::microseconds(10)), std::chrono::microseconds(40));
    EXPECT_LT(waited(std::chrono::microseconds(10)), std::chrono::microseconds(41));
    EXPECT_GE(waited(std::chrono::microseconds(50)), std::chrono::microseconds(50));
}

// The stop's last step releases SDA with a write and no read after it; the
// end of the run looks at the lines once more, so the last transfer of a run
// is traced with its stop.
TEST(Ppdev, TheLastTransferOfARunKeepsItsStop) {
    FakeSystem sys;
    auto port = opened(sys);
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
