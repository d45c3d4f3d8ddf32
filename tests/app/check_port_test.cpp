// iicadj --check on a real port, through its system calls: what the kernel
// refuses, a shared claim, the port's own clock.
#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/check/check.h"
#include "bus/simulated_bus.h"
#include "check_kit.h"
#include "support/doubles.h"
#include "support/work_dir.h"

namespace {

using namespace check_kit;
using bus::Nanos;
using std::chrono::microseconds;

// --- A real port, through its system calls --------------------------------------

// The kernel's ppdev calls, refusing as told, or answered by the simulated
// adapter and monitor; a monotonic clock that moves on at every look.
struct KernelPort : bus::PortSystem {
    int open(const char*) override {
        if (open_errno) errno = open_errno;
        return open_errno ? -1 : 5;
    }
    int ioctl(int, unsigned long request, void* argument) override {
        if (request == fail_request && fail_times != 0) {
            --fail_times;
            errno = fail_errno;
            return -1;
        }
        auto* byte = static_cast<unsigned char*>(argument);
        if (request == PPWDATA) sim.write(0, *byte);
        if (request == PPRSTATUS) *byte = sim.read(1);
        return 0;
    }
    int close(int) override { return 0; }
    Nanos now() override { return time += Nanos(100); }

    bus::SimulatedBus sim;
    Nanos time{0};
    int open_errno = 0;
    unsigned long fail_request = ~0UL;
    int fail_errno = 0;
    int fail_times = -1;  // -1: every time
};

// The check of /dev/parport0; its report, its findings, its status.
int check_port(KernelPort& kernel, std::string& out, std::vector<Finding>* findings = nullptr) {
    test::WorkDir dir;
    work_folder(dir, sample_edid());
    app::Options options;
    options.action = app::Action::Check;
    options.lpt = "/dev/parport0";
    test::VirtualClock clock;
    std::FILE* file = std::tmpfile();
    int status = -1;
    {
        app::BenchCheck check(options, clock, file, &kernel);
        check.open();
        check.run();
        status = check.status();
        if (findings) *findings = check.report().findings();
    }
    out = captured(file);
    return status;
}

// The port that cannot be had: what the kernel said, and what to do.
TEST(CheckPort, SaysWhyThePortCannotBeHadAndHowToMendIt) {
    struct Case {
        int open_errno;
        unsigned long fail_request;
        int fail_errno;
        const char* found;
        const char* fix;
    };
    for (const Case& c : std::vector<Case>{
             {EACCES, ~0UL, 0, "cannot open /dev/parport0: permission denied\n",
              "fix: 'ls -l /dev/parport0' shows who may use it: the lp group, as a rule"},
             {ENOENT, ~0UL, 0, "no such parallel port\n", "'sudo modprobe parport_pc ppdev'"},
             {EBUSY, ~0UL, 0, "the port is busy\n", "('fuser -v DEVICE' names it)"},
             {0, PPEXCL, ENOTTY, "it is not a parallel port\n",
              "fix: give a parallel port's ppdev device, e.g. --lpt /dev/parport0"},
             {0, PPCLAIM, ENXIO, "holds the port exclusively\n",
              "fix: end the program that holds it ('fuser -v DEVICE' names it)"},
         }) {
        SCOPED_TRACE(c.found);
        KernelPort kernel;
        kernel.open_errno = c.open_errno;
        kernel.fail_request = c.fail_request;
        kernel.fail_errno = c.fail_errno;
        std::string out;
        std::vector<Finding> findings;
        EXPECT_EQ(check_port(kernel, out, &findings), 1);
        EXPECT_TRUE(has(out, "iicadj --check: the parallel port /dev/parport0\n1 port     FAIL "))
            << out;
        ASSERT_EQ(findings.size(), 1u) << out;
        EXPECT_TRUE(has(findings[0].text + "\n", c.found)) << out;
        EXPECT_TRUE(has("fix: " + findings[0].fix, c.fix)) << out;
        EXPECT_TRUE(has(out, "steps 2 to 6 were not run: they need the port")) << out;
        EXPECT_TRUE(kernel.sim.monitor().record().empty());
    }
}

// The printer driver lp on the port (loaded at every boot where CUPS is):
// the claim is shared, a note and not a FAIL, and the fix names the file
// that loads lp, when one does.
TEST(CheckPort, ASharedClaimIsANoteNamingTheFileThatLoadsLp) {
    test::WorkDir etc;
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        std::filesystem::create_directories(etc.path() / "modules-load.d");
        etc.write("modules-load.d/cups-filters.conf",
                  listed ? "# Parallel printer driver modules loading for cups\nlp\nppdev\n"
                         : "ppdev # lp is not here\n");
        KernelPort kernel;
        kernel.fail_request = PPCLAIM;
        kernel.fail_errno = ENXIO;
        kernel.fail_times = 1;
        app::Options options;
        options.action = app::Action::Check;
        options.lpt = "/dev/parport0";
        options.etc = etc.path().string();
        test::VirtualClock clock;
        std::FILE* file = std::tmpfile();
        std::vector<Finding> findings;
        {
            app::BenchCheck check(options, clock, file, &kernel);
            ASSERT_TRUE(check.open());
            findings = check.report().findings();
        }
        std::string out = captured(file);
        ASSERT_EQ(findings.size(), 1u) << out;
        EXPECT_EQ(findings[0].mark, app::Mark::Note);
        EXPECT_TRUE(has(findings[0].text, "claimed shared")) << out;
        EXPECT_TRUE(has(findings[0].text, "printer driver lp")) << out;
        std::string loader = (etc.path() / "modules-load.d/cups-filters.conf").string();
        EXPECT_EQ(has(findings[0].fix, loader + " loads it at every boot"), listed) << out;
    }
}

// A message the table does not know still gives its own advice as the fix.
TEST(CheckPort, AnUnknownRefusalKeepsItsOwnAdvice) {
    Finding told = app::port_finding("cannot use X: it hums; unplug it", "bus");
    EXPECT_EQ(told.text, "cannot use X: it hums");
    EXPECT_EQ(told.fix, "unplug it");
    EXPECT_STREQ(told.topic, "bus");
    Finding bare = app::port_finding("cannot open X: Input/output error");
    EXPECT_EQ(bare.text, "cannot open X: Input/output error");
    EXPECT_FALSE(bare.fix.empty());
    EXPECT_EQ(bare.mark, Mark::Fail);
}

// The whole check through ppdev: the bus timed on the port's monotonic
// clock (here 0.1 us a look, one look a port access), the port given back
// at the end.
TEST(CheckPort, ARealPortIsCheckedOnItsMonotonicClock) {
    KernelPort kernel;
    std::string out;
    EXPECT_EQ(check_port(kernel, out), 0) << out;
    EXPECT_TRUE(
        has(out, "1 port     ok   /dev/parport0 opened and claimed, for this program alone"))
        << out;
    EXPECT_TRUE(has(out, "a port access takes 0.1 us")) << out;
    EXPECT_TRUE(has(out, "SCL low at least 10.")) << out;
    EXPECT_TRUE(has(out, "\n5 monitor  ok   the monitor answers at 6E\n")) << out;
    EXPECT_TRUE(has(out, "\nready: the bench is ready for alignment")) << out;
    EXPECT_EQ(kernel.sim.data_register(), 0);  // both lines let go
    // An account that may not have real-time priority: said, with the way.
    EXPECT_TRUE(has(out,
                    "note the bus runs at the normal priority (neither CAP_SYS_NICE nor\n"
                    "                an RLIMIT_RTPRIO above 0; its memory not locked)"))
        << out;
}

TEST(CheckPort, HowTheBusIsScheduledIsSaid) {
    struct Case {
        bus::Realtime realtime;
        Mark mark;
        const char* says;
    } cases[] = {
        {{20, true, "", ""},
         Mark::Ok,
         "real-time priority (SCHED_FIFO 20) with the program's memory locked"},
        {{5, false, "", "RLIMIT_MEMLOCK is below the program's size"},
         Mark::Note,
         "(SCHED_FIFO 5), but the program's memory is not locked (RLIMIT_MEMLOCK is below"},
        {{0, false, "neither CAP_SYS_NICE nor an RLIMIT_RTPRIO above 0", "x"},
         Mark::Note,
         "the normal priority (neither CAP_SYS_NICE"},
    };
    for (const Case& c : cases) {
        Finding f = app::judge_realtime(c.realtime);
        EXPECT_EQ(f.step, 4);
        EXPECT_EQ(f.mark, c.mark);
        EXPECT_TRUE(has(f.text, c.says)) << f.text;
        EXPECT_EQ(f.fix.empty(), c.mark == Mark::Ok) << f.fix;
        if (c.mark != Mark::Ok) {
            EXPECT_TRUE(has(f.fix, "'@lp - rtprio 20'")) << f.fix;
        }
    }
}

}  // namespace
