// The real parallel port, through a stand-in for the kernel's calls.
#include "bus/ppdev.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bus/trace.h"
#include "support/work_dir.h"

namespace {

// Records every call; fails the chosen one with the chosen errno.
struct FakeSystem : bus::PortSystem {
    int open(const char* path) override {
        calls.push_back(std::string("open ").append(path));
        ++opens;
        if (open_errno && opens > open_errno_after) {
            errno = open_errno;
            return -1;
        }
        if (opens > 1 && resume_on_open) wired = true;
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
        if (request == PPWDATA) {
            data = *static_cast<unsigned char*>(argument);
            name.append(" ").append(std::to_string(data));
        }
        // Wired, the adapter's status bits follow the data register: bit 3
        // while SCL is pulled, bit 6 while SDA is.
        if (wired)
            status = static_cast<unsigned char>((data & 1 ? 0x08 : 0) | (data & 2 ? 0x40 : 0));
        if (request == PPRSTATUS) *static_cast<unsigned char*>(argument) = status;
        calls.push_back(name);
        // Held by another: PPCLAIM sleeps until the timer interrupts it.
        if (request == PPCLAIM && claim_blocks != 0) {
            EXPECT_EQ(interrupting, std::chrono::milliseconds(100));
            if (claim_blocks > 0) --claim_blocks;
            time += std::chrono::milliseconds(100);
            errno = EINTR;
            return -1;
        }
        if (request == fail_request && fail_times != 0) {
            --fail_times;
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
    std::string sysfs_device(int) override { return sysfs; }
    void interrupt_every(std::chrono::milliseconds period) override { interrupting = period; }
    // The scheduling, as an account that may have real-time priority up to
    // `rtprio` would see it; nothing of the test's own changes.
    int realtime_allowed() override { return rtprio < 0 ? PortSystem::realtime_allowed() : rtprio; }
    int set_realtime(int priority) override {
        if (rtprio < 0) return PortSystem::set_realtime(priority);
        calls.push_back("realtime " + std::to_string(priority));
        return 0;
    }
    int lock_memory(bool lock) override {
        if (rtprio < 0) return PortSystem::lock_memory(lock);
        calls.push_back(lock ? "mlockall" : "munlockall");
        if (lock && memlock_errno) {
            errno = memlock_errno;
            return -1;
        }
        return 0;
    }
    std::string parport_file(const std::string& port, const std::string& file) override {
        auto it = parport.find(port + "/" + file);
        return it == parport.end() ? std::string() : it->second;
    }

    std::vector<std::string> calls;
    int open_errno = 0;
    int open_errno_after = 0;  // opens that succeed before it
    int opens = 0;
    unsigned long fail_request = 0;
    int fail_errno = 0;
    int fail_times = -1;                         // -1: every time
    std::string sysfs;                           // where sysfs puts the device
    std::map<std::string, std::string> parport;  // /proc/sys/dev/parport/PORT/FILE
    int claim_blocks = 0;                        // PPCLAIMs that wait (-1: all)
    int rtprio = -1;  // the highest real-time priority allowed; -1: the PortSystem's answers
    int memlock_errno = 0;
    std::chrono::milliseconds interrupting{0};  // interrupt_every's period
    bool wired = false;
    bool resume_on_open = false;  // wired again from the next open on
    unsigned char data = 0;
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
        sys.status = 0xC7;  // SDA low, as pulled
        EXPECT_EQ(port.read(1), 0xC7);
        EXPECT_EQ(port.read(0), 0x02);
        port.write(2, 0x55);  // the control register is left alone
        EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 2", "PPRSTATUS"}));
        sys.calls.clear();
    }
    // Its end lets both lines go and gives the port back.
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 0", "PPRELEASE", "close 7"}));
}

// A signal may come in the middle of a message (here with SDA pulled and
// SCL let go): the lines are let go of with a stop condition, SDA rising
// while SCL is high, each step held a while.
TEST(Ppdev, EmergencyReleaseEndsWithAStopHappensOnceAndLeavesAPortThatGoesNowhere) {
    FakeSystem sys;
    auto opened = bus::PpdevPort::open("/dev/parport0", sys);
    auto port = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(opened));
    port->write(0, 0x02);
    sys.calls.clear();
    sys.tick = bus::Nanos(1000);
    static_assert(noexcept(port->emergency_release()));
    bus::Nanos before = sys.time;
    port->emergency_release();
    port->emergency_release();
    EXPECT_GE(sys.time - before, 2 * std::chrono::microseconds(bus::PpdevPort::kStopStepMicros));
    EXPECT_FALSE(port->claimed());
    EXPECT_EQ(port->read(1), 0xFF);
    port->write(0, 0x03);
    port.reset();
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPWDATA 3", "PPWDATA 3", "PPWDATA 2",
                                                   "PPWDATA 0", "PPRELEASE", "close 7"}));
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
             // Refused exclusively and shared too.
             {0, PPCLAIM, ENXIO, "holds the port exclusively"},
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

// A port closed to the account: the advice says what is true of the node's
// owner and mode and of the account's groups, in this login and the next.
// Account 1000 (ann), group lp 7, group dialout 20.
TEST(Ppdev, APortClosedToTheAccountIsAdvisedByWhatIsTrue) {
    struct Closed : FakeSystem {
        std::optional<bus::NodeStat> node;
        std::vector<unsigned> groups{1000};
        std::vector<std::string> lp_members;
        bool lp_exists = true;
        std::optional<bus::NodeStat> stat(const char* path) override {
            EXPECT_STREQ(path, "/dev/parport0");
            return node;
        }
        std::optional<bus::GroupEntry> group(const std::string& name) override {
            if (name == "lp" && lp_exists) return bus::GroupEntry{7, "lp", lp_members};
            if (name == "dialout") return bus::GroupEntry{20, "dialout", {}};
            return std::nullopt;
        }
        std::optional<bus::GroupEntry> group(unsigned gid) override {
            if (gid == 0) return bus::GroupEntry{0, "root", {}};
            if (gid == 7 && lp_exists) return bus::GroupEntry{7, "lp", lp_members};
            if (gid == 20) return bus::GroupEntry{20, "dialout", {}};
            return std::nullopt;
        }
        std::string user(unsigned uid) override { return uid == 0 ? "root" : "ann"; }
        bus::Account account() override { return {1000, "ann", groups}; }
    };
    const struct {
        const char* what;
        std::optional<bus::NodeStat> node;
        std::vector<unsigned> groups;  // the login's
        std::vector<std::string> lp_members;
        bool lp_exists;
        const char* said;
    } cases[] = {
        {"root:root 0600, already in lp",
         bus::NodeStat{0, 0, 0600},
         {1000, 7},
         {"ann"},
         true,
         "(root:root 0600); only root may use it; give it to the lp group, as the system's udev "
         "rules do ('sudo chown root:lp /dev/parport0 && sudo chmod 0660 /dev/parport0'): you "
         "are in the lp group already"},
        {"root:root 0600, lp from the next login",
         bus::NodeStat{0, 0, 0600},
         {1000},
         {"ann"},
         true,
         "('sudo chown root:lp /dev/parport0 && sudo chmod 0660 /dev/parport0'): you are "
         "in the lp group (log out and in again for it)"},
        {"root:root 0600, not in lp",
         bus::NodeStat{0, 0, 0600},
         {1000},
         {},
         true,
         "chmod 0660 /dev/parport0'), then add yourself with 'sudo usermod -aG lp $USER' and "
         "log in again"},
        {"root:root 0600, no lp group",
         bus::NodeStat{0, 0, 0600},
         {1000},
         {},
         false,
         "after making the group ('sudo groupadd lp'), then add yourself"},
        {"root:lp 0600: the group may not",
         bus::NodeStat{0, 7, 0600},
         {1000, 7},
         {"ann"},
         true,
         "(root:lp 0600); only root may use it, not its group lp; let the group use it, as the "
         "system's udev rules do ('sudo chmod 0660 /dev/parport0'): you are in the lp group "
         "already"},
        {"root:lp 0660, not in lp",
         bus::NodeStat{0, 7, 0660},
         {1000},
         {},
         true,
         "(root:lp 0660); the port belongs to the lp group: add yourself with 'sudo usermod "
         "-aG lp $USER' and log in again"},
        {"root:lp 0660, lp from the next login",
         bus::NodeStat{0, 7, 0660},
         {1000},
         {"ann"},
         true,
         "you are in the lp group, which may use it, but this login is not yet: log out and in "
         "again"},
        {"root:dialout 0660",
         bus::NodeStat{0, 20, 0660},
         {1000, 7},
         {"ann"},
         true,
         "(root:dialout 0660); the port belongs to the dialout group: add yourself with 'sudo "
         "usermod -aG dialout $USER'"},
        {"open to the account, refused all the same",
         bus::NodeStat{0, 7, 0660},
         {1000, 7},
         {"ann"},
         true,
         "its owner and mode would let you use it, so something else keeps it from you"},
        {"nothing known",
         std::nullopt,
         {1000},
         {},
         true,
         "permission denied; 'ls -l /dev/parport0' shows who may use it: the lp group, as a rule"},
    };
    for (const auto& c : cases) {
        Closed sys;
        sys.open_errno = EACCES;
        sys.node = c.node;
        sys.groups = c.groups;
        sys.lp_members = c.lp_members;
        sys.lp_exists = c.lp_exists;
        const std::string error = error_of(bus::PpdevPort::open("/dev/parport0", sys));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.what << "\n" << error;
        EXPECT_EQ(error.rfind("cannot open /dev/parport0: permission denied", 0), 0u) << error;
    }
}

// A desktop with CUPS loads the printer driver lp at every boot, and the
// kernel refuses the exclusive claim while lp is registered on the port: the
// port is opened again and claimed shared (the exclusive flag stays with the
// descriptor that asked for it).
TEST(Ppdev, ClaimsSharedWhenTheExclusiveClaimIsRefused) {
    FakeSystem sys;
    sys.fail_request = PPCLAIM;
    sys.fail_errno = ENXIO;
    sys.fail_times = 1;
    auto opened = bus::PpdevPort::open("/dev/parport0", sys);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<bus::PpdevPort>>(opened))
        << error_of(opened);
    auto& port = *std::get<std::unique_ptr<bus::PpdevPort>>(opened);
    EXPECT_TRUE(port.shared());
    EXPECT_EQ(sys.calls,
              (std::vector<std::string>{"open /dev/parport0", "PPEXCL", "PPCLAIM", "close 7",
                                        "open /dev/parport0", "PPCLAIM", "PPWDATA 0"}));
    // Any other refusal is not retried.
    FakeSystem busy;
    busy.fail_request = PPCLAIM;
    busy.fail_errno = EBUSY;
    busy.fail_times = 1;
    EXPECT_NE(error_of(bus::PpdevPort::open("/dev/parport0", busy)), "(opened)");
    EXPECT_EQ(busy.opens, 1);
}

// A port that another holds (lp in the middle of a job, a second iicadj
// holding it shared): PPCLAIM sleeps until it is let go. The holder is named
// before the claim; the claim waits its bound at most, or until whoever
// waits gives up; the timer that interrupts it is stopped after.
TEST(Ppdev, AClaimThatWaitsForAnotherHolderIsBounded) {
    struct Case {
        const char* active;  // devices/active
        int blocks;          // PPCLAIMs that wait, -1: for ever
        int give_up_after;   // keep_waiting calls answered yes, -1: always yes
        const char* says;    // nullptr: claimed
    } cases[] = {
        {"lp", 3, -1, nullptr},
        {"lp", -1, -1,
         "cannot claim /dev/parport0: the printer driver lp (printing, most likely) holds the "
         "port and did not let go of it within 5 s"},
        {"ppdev0", -1, 2,
         "gave up waiting for /dev/parport0, which another program through "
         "/dev/parport0 (another iicadj?) holds"},
        {"none", -1, -1, "another driver or program holds the port and did not let go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        FakeSystem sys;
        sys.parport["parport0/devices/active"] = c.active;
        sys.claim_blocks = c.blocks;
        std::vector<std::string> told;
        int asked = 0;
        bus::ClaimWait wait;
        wait.held = [&](const std::string& holder) { told.push_back(holder); };
        wait.keep_waiting = [&] { return c.give_up_after < 0 || asked++ < c.give_up_after; };
        const bus::Nanos start = sys.time;
        Opened opened = bus::PpdevPort::open("/dev/parport0", sys, &wait);
        EXPECT_EQ(sys.interrupting, std::chrono::milliseconds(0));  // stopped again
        if (std::string(c.active) == "none")
            EXPECT_TRUE(told.empty());
        else
            EXPECT_EQ(told.size(), 1u);
        if (!c.says) {
            EXPECT_EQ(error_of(opened), "(opened)");
            EXPECT_FALSE(wait.timed_out || wait.given_up);
            continue;
        }
        EXPECT_NE(error_of(opened).find(c.says), std::string::npos) << error_of(opened);
        EXPECT_EQ(wait.timed_out, c.give_up_after < 0);
        EXPECT_EQ(wait.given_up, c.give_up_after >= 0);
        if (wait.timed_out) {
            EXPECT_GE(sys.time - start, std::chrono::seconds(5));
            EXPECT_LT(sys.time - start, std::chrono::milliseconds(5200));
        }
        EXPECT_EQ(sys.calls.back(), "close 7");  // nothing left open
    }
    // Without a ClaimWait the bound is the same 5 s.
    FakeSystem held;
    held.claim_blocks = -1;
    EXPECT_NE(error_of(bus::PpdevPort::open("/dev/parport0", held)).find("within 5 s"),
              std::string::npos);
}

// The bit-banging at a real-time priority with its memory locked, where the
// account may (CAP_SYS_NICE, RLIMIT_RTPRIO); put back as it was at the
// release; said why not where it may not.
TEST(Ppdev, TheBusRunsAtRealTimePriorityWhereTheAccountMay) {
    struct Case {
        int rtprio;  // what the account may
        int memlock_errno;
        int priority;  // what the port runs at
        const char* why_not;
        bool locked;
    } cases[] = {
        {99, 0, bus::kBusPriority, "", true},  // CAP_SYS_NICE
        {5, 0, 5, "", true},                   // RLIMIT_RTPRIO 5
        {0, 0, 0, "neither CAP_SYS_NICE nor an RLIMIT_RTPRIO above 0", true},
        {99, ENOMEM, bus::kBusPriority, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtprio);
        FakeSystem sys;
        sys.rtprio = c.rtprio;
        sys.memlock_errno = c.memlock_errno;
        {
            auto port = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(
                bus::PpdevPort::open("/dev/parport0", sys)));
            EXPECT_EQ(port->realtime().priority, c.priority);
            EXPECT_EQ(port->realtime().why_not, c.why_not);
            EXPECT_EQ(port->realtime().memory_locked, c.locked);
            if (!c.locked) {
                EXPECT_EQ(port->realtime().memory_why_not,
                          "RLIMIT_MEMLOCK is below the program's size");
            }
            sys.calls.clear();
        }
        // Released: the lines first, then the scheduling as it was.
        std::vector<std::string> after{"PPWDATA 0", "PPRELEASE", "close 7"};
        if (c.priority) after.push_back("realtime 0");
        if (c.locked) after.push_back("munlockall");
        EXPECT_EQ(sys.calls, after);
    }
}

// The kernel's own calls, in a child process so that the tests' scheduling
// is never touched: real-time and back, where this account may.
TEST(Ppdev, TheKernelsSchedulingIsPutBackAsItWas) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bus::LinuxPortSystem sys;
        int allowed = sys.realtime_allowed();
        if (allowed <= 0) ::_exit(77);
        if (sys.set_realtime(std::min(allowed, bus::kBusPriority)) != 0) ::_exit(2);
        if ((::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_FIFO) ::_exit(3);
        if (sys.set_realtime(0) != 0) ::_exit(4);
        if (::sched_getscheduler(0) != SCHED_OTHER) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this account may not have real-time priority";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);  // the test's own, untouched
}

// A sysfs tree as the kernel lays it out: a port on the main board, and on a
// USB hub a USB-to-parallel bridge's port and a USB printer cable.
class SysfsTree {
public:
    SysfsTree() {
        namespace fs = std::filesystem;
        fs::path root = dir_.path() / "sys";
        fs::create_directories(root / "bus/usb");
        fs::create_directories(root / "bus/pnp");
        fs::path pnp = root / "devices/pnp0/00:05";
        fs::create_directories(pnp / "ppdev/parport0");
        fs::create_directory_symlink(root / "bus/pnp", pnp / "subsystem");
        fs::path hub = root / "devices/pci0000:00/0000:00:14.0/usb1";
        fs::path cable = hub / "1-2";
        fs::create_directories(cable / "ppdev/parport1");
        fs::create_directories(cable / "1-2:1.0/usbmisc/lp0");
        // An older kernel puts every ppdev device here, a bridge's too.
        fs::create_directories(root / "devices/virtual/ppdev/parport1");
        fs::create_directory_symlink(root / "bus/usb", hub / "subsystem");
        fs::create_directory_symlink(root / "bus/usb", cable / "subsystem");
        board = (pnp / "ppdev/parport0").string();
        bridge = (cable / "ppdev/parport1").string();
        printer = (cable / "1-2:1.0/usbmisc/lp0").string();
        virtual_port = (root / "devices/virtual/ppdev/parport1").string();
    }
    std::string board, bridge, printer, virtual_port;

private:
    test::WorkDir dir_;
};

TEST(Ppdev, RefusesAPortOnUsbAndSaysAPrinterCableCannotDriveTheLines) {
    SysfsTree tree;
    struct Case {
        std::string sysfs;
        const char* base;  // the port's base-addr in /proc, nullptr: unreadable
        const char* says;  // nullptr: opened
    };
    for (const Case& c : std::vector<Case>{
             {tree.board, "888\t1912", nullptr},
             {tree.board, nullptr, nullptr},
             {tree.bridge, nullptr, "a parallel port on USB"},
             {tree.printer, nullptr, "it is not a parallel port but a USB printer cable"},
             // uss720's port, the only one with base address 0, on a kernel
             // that does not link it to its USB device.
             {tree.virtual_port, "0\t0", "a parallel port on USB"},
             {tree.virtual_port, "888\t1912", nullptr},
         }) {
        FakeSystem sys;
        sys.sysfs = c.sysfs;
        if (c.base) sys.parport["parport1/base-addr"] = c.base;
        std::string error = error_of(bus::PpdevPort::open("/dev/parport1", sys));
        if (!c.says) {
            EXPECT_EQ(error, "(opened)");
            continue;
        }
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("cannot drive"), std::string::npos) << error;
        // Refused before anything is asked of the device.
        EXPECT_EQ(sys.calls, (std::vector<std::string>{"open /dev/parport1", "close 7"}));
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

// After a suspend the port's chip may come back in another mode, its data
// register no longer reaching the pins: a line the master pulls reads high.
// The port is opened and claimed again, the idle byte and the master's byte
// written, and the status read anew.
TEST(Ppdev, ReopensThePortWhenItsLinesStopFollowingTheDataRegister) {
    FakeSystem sys;
    sys.wired = true;
    sys.resume_on_open = true;
    auto port = opened(sys);
    port->write(0, 0x01);
    EXPECT_EQ(port->read(1), 0x08);  // SCL pulled, read low
    sys.wired = false;               // suspended and back
    sys.status = 0x00;
    sys.calls.clear();
    EXPECT_EQ(port->read(1), 0x08);
    EXPECT_EQ(sys.calls, (std::vector<std::string>{"PPRSTATUS", "PPRELEASE", "close 7",
                                                   "open /dev/parport0", "PPEXCL", "PPCLAIM",
                                                   "PPWDATA 0", "PPWDATA 1", "PPRSTATUS"}));
    EXPECT_EQ(port->reopens(), 1);
    EXPECT_TRUE(port->claimed());
}

// An adapter that is really gone (the check bit set) is reopened once, and
// then the reads say so; once it follows again, the next loss reopens again.
// A port that cannot be had again is let go of: it reads as no adapter.
TEST(Ppdev, ReopensOnceBeforeTheAdapterIsCalledUnplugged) {
    FakeSystem sys;
    auto port = opened(sys);
    sys.status = 0x58;  // unplugged: the wired inputs open
    EXPECT_EQ(port->read(1), 0x58);
    EXPECT_EQ(port->read(1), 0x58);
    EXPECT_EQ(port->reopens(), 1);
    sys.status = 0x00;
    port->read(1);
    sys.status = 0x58;
    port->read(1);
    EXPECT_EQ(port->reopens(), 2);
    EXPECT_EQ(sys.opens, 3);

    FakeSystem gone;
    gone.open_errno = ENOENT;
    gone.open_errno_after = 1;
    auto lost = opened(gone);
    gone.status = 0x58;
    EXPECT_EQ(lost->read(1), 0xFF);
    EXPECT_FALSE(lost->claimed());
    EXPECT_EQ(lost->reopens(), 0);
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
