// iicadj --check: the bench checked step by step, on the simulated adapter
// and monitor with their faults, over the parallel port and over an I2C bus.
#include "app/check/check.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bus/monitor.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "check_kit.h"
#include "model/fileio.h"
#include "support/doubles.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

using namespace check_kit;
using bus::Nanos;
using std::chrono::microseconds;

// --- The whole check on the simulated bench ---------------------------------------

// Each fault of the bench gives its own finding at its own step, with a fix,
// and the steps after it are not run; nothing the check sends writes to the
// monitor.
TEST(Check, EachFaultOfTheBenchIsFoundAtItsStep) {
    struct Case {
        const char* name;
        bus::Faults faults;
        int step;          // the step that fails
        const char* says;  // in its finding
    };
    using test::faults;
    for (const Case& c : std::vector<Case>{
             {"no LPT1", faults([](bus::Faults& f) { f.no_lpt = true; }), 1, "no LPT1"},
             {"no adapter", faults([](bus::Faults& f) { f.no_adapter = true; }), 2,
              "reads 1: no adapter on the port (both lines read low too"},
             {"SCL stuck low", faults([](bus::Faults& f) { f.scl_low = true; }), 3,
              "SCL reads low while released"},
             {"SDA stuck low", faults([](bus::Faults& f) { f.sda_low = true; }), 3,
              "SDA reads low while released"},
             {"both stuck low", faults([](bus::Faults& f) { f.scl_low = f.sda_low = true; }), 3,
              "SCL and SDA both read low while released"},
             {"a clock held too long", faults([](bus::Faults& f) { f.stretch = 5000; }), 4,
              "held SCL low for"},
             {"no monitor", faults([](bus::Faults& f) { f.absent = true; }), 5,
              "nothing answers at 6E, nor at the EDID address A0"},
             {"a microcontroller that never answers",
              faults([](bus::Faults& f) { f.nack_byte = 0; }), 5,
              "though the EDID EEPROM answers at A0"},
         }) {
        SCOPED_TRACE(c.name);
        SimRun r = check_sim(c.faults);
        EXPECT_EQ(r.status, 1);
        std::vector<Finding> fails;
        std::copy_if(r.findings.begin(), r.findings.end(), std::back_inserter(fails),
                     [](const Finding& f) { return f.mark == Mark::Fail; });
        ASSERT_EQ(fails.size(), 1u) << r.out;
        EXPECT_EQ(fails[0].step, c.step) << r.out;
        EXPECT_TRUE(has(fails[0].text, c.says)) << r.out;
        EXPECT_FALSE(fails[0].fix.empty());
        for (const Finding& f : r.findings) EXPECT_LE(f.step, c.step) << r.out;
        EXPECT_TRUE(has(r.out, c.step == 5 ? "step 6 was not run" : "not run")) << r.out;
        EXPECT_TRUE(has(r.out, "\nnot ready: 1 thing to mend, marked FAIL above\n")) << r.out;
        if (!c.faults.no_lpt) {
            EXPECT_TRUE(r.wrote_nothing);
        }
    }
}

// A clean bench whose monitor holds the model's EDID: every step passes,
// the EDID is decoded and recognised, and the check ends ready.
TEST(Check, ACleanBenchIsReady) {
    test::WorkDir dir;
    work_folder(dir, sample_edid());
    SimRun r = check_sim({}, load_edid);
    EXPECT_EQ(r.status, 0) << r.out;
    for (int step = 1; step <= 6; ++step) {
        EXPECT_FALSE(of(r.findings, step, Mark::Ok).empty()) << step << "\n" << r.out;
        EXPECT_TRUE(of(r.findings, step, Mark::Fail).empty()) << step << "\n" << r.out;
    }
    EXPECT_TRUE(of(r.findings, 5, Mark::Note).empty()) << r.out;
    EXPECT_TRUE(says(r.findings, "header right, checksum right")) << r.out;
    EXPECT_TRUE(
        says(r.findings, "vendor ABC, product code 1234, serial 16909060, made week 12 of 2001"))
        << r.out;
    EXPECT_TRUE(says(r.findings, "the EDID is the one of model MODEL.DAT (MODEL.SFD)")) << r.out;
    EXPECT_TRUE(says(r.findings, "10 presence checks in a row acknowledged")) << r.out;
    EXPECT_TRUE(says(r.findings, "the monitor never held the clock")) << r.out;
    // The bus as the line driver makes it here: 10 us pauses and 1 us port
    // accesses on the simulated timeline.
    EXPECT_TRUE(says(r.findings, "a port access takes 1.0 us; the line driver waits up to 2.20 ms"))
        << r.out;
    EXPECT_TRUE(says(r.findings, "SCL low at least 14.0 us, high at least 13.0 us")) << r.out;
    EXPECT_TRUE(r.wrote_nothing);
    EXPECT_TRUE(has(r.out, "\nready: the bench is ready for alignment\n")) << r.out;
    // The report, a line a finding: the step's number and topic where they
    // change, then the mark.
    EXPECT_EQ(r.out.rfind("iicadj --check: the simulated adapter and monitor\n"
                          "1 port     ok   the simulated adapter and monitor, LPT1 at 378\n"
                          "2 adapter  ok   ",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(has(r.out,
                    "\n5 monitor  ok   the monitor answers at 6E\n"
                    "  edid     ok   128 bytes read at A0/A1: header right, checksum right\n"
                    "           ok   vendor ABC"))
        << r.out;
}

// A monitor that is slow to answer, or that holds the clock within the line
// driver's wait, leaves the bench usable: said, and the bench is ready.
TEST(Check, ASlowMonitorIsNotedAndTheBenchIsReady) {
    {
        SimRun r = check_sim(test::faults([](bus::Faults& f) { f.late = 20; }));
        EXPECT_EQ(r.status, 0) << r.out;
        auto notes = of(r.findings, 5, Mark::Note);
        ASSERT_FALSE(notes.empty()) << r.out;
        // Three address bytes went to the timing, then a poll every 55 ms.
        EXPECT_TRUE(has(notes[0].text, "answers at 6E, but only after 18 tries (0.94 s)"))
            << notes[0].text;
        EXPECT_TRUE(says(r.findings, "10 presence checks in a row acknowledged"));
        EXPECT_TRUE(r.wrote_nothing);
    }
    {
        SimRun r = check_sim(test::faults([](bus::Faults& f) { f.stretch = 500; }));
        EXPECT_EQ(r.status, 0) << r.out;
        // Held from the falling edge; the master lets go a pause and three
        // port accesses later.
        EXPECT_TRUE(says(of(r.findings, 6, Mark::Ok),
                         "the monitor held the clock for up to 487.0 us (the line driver waits "
                         "up to 2.20 ms)"))
            << r.out;
        // The shortest clock low is the master's; the longest, the held one.
        EXPECT_TRUE(says(of(r.findings, 4, Mark::Ok), "SCL low at least 14.0 us")) << r.out;
        EXPECT_TRUE(says(of(r.findings, 4, Mark::Ok), "the longest seen: tLOW 500.0 us, tHIGH"))
            << r.out;
    }
}

// A monitor left in the middle of a read holds SDA low: the check clocks it
// free before it blames the cable, and says so; the bench is then ready.
TEST(Check, AMonitorLeftMidReadIsFreedNotBlamedOnTheCable) {
    SimRun r = check_sim(test::faults([](bus::Faults& f) { f.mid_read = true; }), load_edid);
    EXPECT_EQ(r.status, 0) << r.out;
    auto notes = of(r.findings, 3, Mark::Note);
    ASSERT_EQ(notes.size(), 1u) << r.out;
    EXPECT_TRUE(has(notes[0].text, "SDA read low while released, and was let go after clocks"))
        << r.out;
    EXPECT_FALSE(of(r.findings, 3, Mark::Ok).empty()) << r.out;
    EXPECT_TRUE(r.wrote_nothing);
}

// --- A Linux I2C bus --------------------------------------------------------------

// The lines are out of sight there: what the monitor's faults do to its
// transfers is all there is to go by. A data line held low makes everything
// look answered; only the EDID, all 00, gives it away.
TEST(CheckI2c, EachFaultOfTheBenchIsFoundFromTheTransfers) {
    struct Case {
        const char* name;
        bus::Faults faults;
        const char* says;  // in the one finding that fails
        bool goes_on;      // step 6 is run
    };
    using test::faults;
    for (const Case& c : std::vector<Case>{
             {"no monitor", faults([](bus::Faults& f) { f.absent = true; }),
              "nothing answers at 37, nor at the EDID address 50", false},
             {"a microcontroller that never answers",
              faults([](bus::Faults& f) { f.nack_byte = 0; }),
              "though the EDID EEPROM answers at 50", false},
             {"a clock held too long", faults([](bus::Faults& f) { f.stretch = 5000; }),
              "the presence checks at 37 timed out", false},
             {"SCL stuck low", faults([](bus::Faults& f) { f.scl_low = true; }),
              "the presence checks at 37 timed out", false},
             {"SDA stuck low", faults([](bus::Faults& f) { f.sda_low = true; }),
              "all 00: SDA is most likely held low", true},
         }) {
        SCOPED_TRACE(c.name);
        SimRun r = check_sim(c.faults, {}, true);
        EXPECT_EQ(r.status, 1) << r.out;
        std::vector<Finding> fails;
        std::copy_if(r.findings.begin(), r.findings.end(), std::back_inserter(fails),
                     [](const Finding& f) { return f.mark == Mark::Fail; });
        ASSERT_EQ(fails.size(), 1u) << r.out;
        EXPECT_EQ(fails[0].step, 5) << r.out;
        EXPECT_TRUE(has(fails[0].text, c.says)) << r.out;
        EXPECT_FALSE(fails[0].fix.empty());
        EXPECT_EQ(has(r.out, "step 6 was not run"), !c.goes_on) << r.out;
        EXPECT_TRUE(r.wrote_nothing);
    }
}

TEST(CheckI2c, ACleanBusIsReadyAndASlowMonitorNoted) {
    test::WorkDir dir;
    work_folder(dir, sample_edid());
    SimRun r = check_sim({}, load_edid, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out,
                    "iicadj --check: the simulated monitor behind a test I2C adapter\n"
                    "1 bus      ok   the test adapter opened: it makes plain I2C transfers\n"
                    "  steps 2 to 4 do not apply: the kernel's adapter drives the lines"))
        << r.out;
    EXPECT_TRUE(says(r.findings, "the monitor answers at 37 (6E on the wire)")) << r.out;
    EXPECT_TRUE(says(r.findings, "128 bytes read at 50: header right, checksum right")) << r.out;
    EXPECT_TRUE(says(r.findings, "the EDID is the one of model MODEL.DAT")) << r.out;
    EXPECT_TRUE(says(r.findings, "10 presence checks in a row acknowledged; none timed out"))
        << r.out;
    EXPECT_TRUE(r.wrote_nothing);

    // Silent for 20 presence checks, each address tried 1 + 3 times.
    SimRun late = check_sim(test::faults([](bus::Faults& f) { f.late = 80; }), {}, true);
    EXPECT_EQ(late.status, 0) << late.out;
    EXPECT_TRUE(says(of(late.findings, 5, Mark::Note), "but only after 21 tries")) << late.out;
}

// Step 6 sends one real message as the screens do, the read request for the
// manufacturer ID and its read, which write nothing: a monitor that refuses
// a byte of it, or answers no read, fails the check, on either bus; the
// bytes read are shown beside the model's.
TEST(CheckMessage, TheOneRealMessageFailsWhereTheScreensWould) {
    using test::faults;
    struct Case {
        const char* name;
        bus::Faults faults;
        bool i2c;
        const char* says;
    };
    auto nack3 = faults([](bus::Faults& f) { f.nack_byte = 3; });
    auto mute = faults([](bus::Faults& f) { f.mute_reads = true; });
    for (const Case& c : std::vector<Case>{
             {"a byte refused", nack3, false,
              "the read request 6E 50 84 03 E7 AC F0 02: byte 3 (03) was not acknowledged"},
             {"no read answered", mute, false,
              "was taken, but the 16-byte read at 6F was not acknowledged"},
             {"a byte refused, I2C", nack3, true,
              "the read request 6E 50 84 03 E7 AC F0 02 was not acknowledged (the adapter does "
              "not say at which byte)"},
             {"no read answered, I2C", mute, true,
              "was taken, but the 16-byte read at 37 was not acknowledged"},
         }) {
        SCOPED_TRACE(c.name);
        SimRun r = check_sim(c.faults, {}, c.i2c);
        EXPECT_EQ(r.status, 1) << r.out;
        std::vector<Finding> fails;
        std::copy_if(r.findings.begin(), r.findings.end(), std::back_inserter(fails),
                     [](const Finding& f) { return f.mark == Mark::Fail; });
        ASSERT_EQ(fails.size(), 1u) << r.out;
        EXPECT_EQ(fails[0].step, 6);
        EXPECT_TRUE(has(fails[0].text, c.says)) << r.out;
        EXPECT_FALSE(fails[0].fix.empty());
        EXPECT_TRUE(r.wrote_nothing);
    }
    for (bool i2c : {false, true}) {
        SimRun same = check_sim({}, load_edid, i2c);
        EXPECT_EQ(same.status, 0) << same.out;
        EXPECT_TRUE(says(of(same.findings, 6, Mark::Ok),
                         std::string("the manufacturer ID block (AC F0) read at ") +
                             (i2c ? "37" : "6F") +
                             ": 41 42 43 44 45 46 47 48 31 32 33 34 35 36 37 38 (\"ABCDEFGH\" "
                             "\"12345678\"), the same as the model's"))
            << same.out;
        SimRun blank = check_sim({}, {}, i2c);
        auto notes = of(blank.findings, 6, Mark::Note);
        ASSERT_EQ(notes.size(), 1u) << blank.out;
        EXPECT_TRUE(has(notes[0].text, ": FF FF FF FF")) << blank.out;
        EXPECT_TRUE(has(notes[0].text, "16 of 16 bytes differ")) << blank.out;
        EXPECT_TRUE(has(notes[0].fix, "KX4 7QF")) << blank.out;
    }
}

// The check on the simulated monitor behind the test adapter acting
// `driver`, at <dev>/i2c-3 of `roots` (a sysfs of the test's own, or none).
SimRun check_driver(bus::KernelDriver driver, const bus::Faults& faults,
                    const bus::I2cRoots& roots = {"/nowhere/dev", "/nowhere/sys"}) {
    std::optional<test::WorkDir> dir;
    if (!std::filesystem::exists("MNT.WRK")) {
        dir.emplace();
        work_folder(*dir, sample_edid());
    }
    test::VirtualClock clock;
    bus::SimulatedI2cAdapter adapter(faults, &clock, roots.dev + "/i2c-3", driver);
    app::Options options;
    options.action = app::Action::Check;
    options.i2c = adapter.device();
    options.roots = roots;
    std::FILE* out = std::tmpfile();
    SimRun r;
    {
        app::BenchCheck check(options, clock, out, nullptr, &adapter);
        check.open();
        check.run();
        r.status = check.status();
        r.findings = check.report().findings();
    }
    r.out = captured(out);
    return r;
}

// A driver that refuses I2C_RDWR altogether: the check goes through by
// write() and read(), and says so.
TEST(CheckI2c, ADriverThatRefusesTheCombinedRequestIsTalkedToByReadAndWrite) {
    SimRun r = check_driver(bus::KernelDriver::Nvidia, {});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(says(of(r.findings, 5, Mark::Note), "each message went by write() or read()"))
        << r.out;
    EXPECT_TRUE(says(of(r.findings, 6, Mark::Ok), "10 presence checks in a row acknowledged"))
        << r.out;
    // The driver that takes I2C_RDWR has no such note.
    SimRun plain = check_driver(bus::KernelDriver::Gmbus, {});
    EXPECT_FALSE(says(plain.findings, "write() or read()")) << plain.out;
}

// The same bench faults through each kernel driver: what each lets the
// check see. The AMD display core reports a held clock as a byte not
// acknowledged, and makes a zero-length message up. A monitor deaf to reads
// is found at its address, and fails the read of the check's one message.
TEST(CheckI2c, EachKernelDriverShowsTheBenchItsOwnWay) {
    using bus::KernelDriver;
    using test::faults;
    const auto absent = faults([](bus::Faults& f) { f.absent = true; });
    const auto held = faults([](bus::Faults& f) { f.stretch = 5000; });
    const auto deaf = faults([](bus::Faults& f) { f.mute_reads = true; });
    struct Case {
        KernelDriver driver;
        bus::Faults faults;
        int status;
        const char* says;  // in some finding
    } cases[] = {
        {KernelDriver::AlgoBit, {}, 0, "10 presence checks in a row acknowledged"},
        {KernelDriver::Gmbus, {}, 0, "10 presence checks in a row acknowledged"},
        {KernelDriver::Amdgpu, {}, 0, "10 presence checks in a row acknowledged"},
        {KernelDriver::AlgoBit, absent, 1, "nothing answers at 37, nor at the EDID address 50"},
        {KernelDriver::Gmbus, absent, 1, "nothing answers at 37, nor at the EDID address 50"},
        {KernelDriver::Amdgpu, absent, 1,
         "a zero-length message at 37 is acknowledged, a read there is not: the adapter makes "
         "the zero-length message up"},
        {KernelDriver::AlgoBit, held, 1, "the presence checks at 37 timed out"},
        {KernelDriver::Gmbus, held, 1, "the presence checks at 37 timed out"},
        {KernelDriver::Amdgpu, held, 1, "though the EDID EEPROM answers at 50"},
        {KernelDriver::AlgoBit, deaf, 1, "the monitor answers at 37"},
        {KernelDriver::Gmbus, deaf, 1, "the monitor answers at 37"},
        {KernelDriver::Amdgpu, deaf, 1, "the monitor answers at 37"},
    };
    for (const Case& c : cases) {
        SimRun r = check_driver(c.driver, c.faults);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(says(r.findings, c.says)) << c.says << "\n" << r.out;
    }
}

TEST(CheckI2c, TheTwoWaysOfProbingDisagreeingIsNoted) {
    using pc::TransferStatus;
    struct Case {
        app::ProbeWays ways;
        const char* says;  // empty: no finding
    } cases[] = {
        {{TransferStatus::Ok, TransferStatus::Ok, false}, ""},
        {{TransferStatus::Nack, TransferStatus::Nack, true}, ""},
        {{TransferStatus::Unsupported, TransferStatus::Ok, false}, ""},
        {{TransferStatus::Ok, TransferStatus::Nack, false}, "the adapter makes the zero-length"},
        {{TransferStatus::Ok, TransferStatus::Nack, true}, "this monitor does not answer reads"},
        {{TransferStatus::Nack, TransferStatus::Ok, true}, "a read at 37 is answered"},
    };
    for (const Case& c : cases) {
        std::vector<Finding> found = app::judge_probe_ways(c.ways);
        if (*c.says == 0) {
            EXPECT_TRUE(found.empty()) << found[0].text;
        } else {
            ASSERT_EQ(found.size(), 1u) << c.says;
            EXPECT_EQ(found[0].mark, Mark::Note);
            EXPECT_TRUE(has(found[0].text, c.says)) << found[0].text;
        }
    }
}

// What sysfs tells of the bus named: its adapter and connector, a driver
// bound at the monitor's address (to mend) or the EDID's, the proprietary
// NVIDIA driver's limit.
TEST(CheckI2c, TheBusAsSysfsShowsIt) {
    test::WorkDir dir;
    namespace fs = std::filesystem;
    const fs::path sys = dir.path() / "sys";
    const fs::path card = sys / "devices/pci0000:00/0000:01:00.0";
    fs::create_directories(card / "i2c-3");
    fs::create_directories(sys / "class/drm/card0-VGA-1");
    fs::create_directories(sys / "class/i2c-dev");
    std::ofstream(card / "class") << "0x030000\n";
    std::ofstream(card / "i2c-3/name") << "NVIDIA i2c adapter 3 at 1:00.0\n";
    fs::create_directories(sys / "bus/i2c/devices/3-0037");
    fs::create_directories(sys / "bus/i2c/devices/3-0050");
    fs::create_symlink(sys / "bus/pci", card / "subsystem");
    fs::create_symlink(sys / "bus/pci/drivers/nvidia", card / "driver");
    fs::create_symlink(card / "i2c-3", sys / "bus/i2c/devices/i2c-3");
    fs::create_symlink(card / "i2c-3", sys / "class/drm/card0-VGA-1/ddc");
    fs::create_symlink(sys / "bus/i2c/drivers/ddcci", sys / "bus/i2c/devices/3-0037/driver");
    fs::create_symlink(sys / "bus/i2c/drivers/at24", sys / "bus/i2c/devices/3-0050/driver");

    SimRun r =
        check_driver(bus::KernelDriver::AlgoBit, {}, {(dir.path() / "dev").string(), sys.string()});
    EXPECT_EQ(r.status, 1) << r.out;
    auto bus_ok = of(r.findings, 1, Mark::Ok);
    EXPECT_TRUE(says(bus_ok, "i2c-3 is NVIDIA i2c adapter 3 at 1:00.0, the DDC bus of VGA-1"))
        << r.out;
    auto fails = of(r.findings, 1, Mark::Fail);
    ASSERT_EQ(fails.size(), 1u) << r.out;
    EXPECT_TRUE(has(fails[0].text, "the kernel driver ddcci has bound the monitor's address 0x37"));
    EXPECT_EQ(fails[0].fix,
              "unbind it with 'echo 3-0037 | sudo tee /sys/bus/i2c/drivers/ddcci/unbind'");
    auto notes = of(r.findings, 1, Mark::Note);
    EXPECT_TRUE(says(notes, "the kernel driver at24 has bound the EDID's address 0x50")) << r.out;
    EXPECT_TRUE(says(notes,
                     "the proprietary NVIDIA driver's: some of its builds refuse the "
                     "combined I2C request"))
        << r.out;
    // VGA has no hot-plug line: the graphics driver polls it.
    EXPECT_TRUE(says(notes, "the graphics driver polls VGA-1 every 10 s")) << r.out;
}

// The connector a bus serves: an analog one is polled unless the polling
// is off; a laptop's panel is no bench's.
TEST(CheckI2c, ThePolledConnectorAndTheLaptopPanel) {
    test::WorkDir dir;
    namespace fs = std::filesystem;
    const fs::path sys = dir.path() / "sys";
    const fs::path card = sys / "devices/pci0000:00/0000:00:02.0";
    fs::create_directories(sys / "class/i2c-dev");
    fs::create_directories(sys / "module/drm_kms_helper/parameters");
    fs::create_directories(card);
    std::ofstream(card / "class") << "0x030000\n";
    fs::create_symlink(sys / "bus/pci", card / "subsystem");
    struct Case {
        const char* connector;
        const char* poll;  // drm_kms_helper's parameter, nullptr: unreadable
        bool polled, panel;
    } cases[] = {
        {"VGA-1", nullptr, true, false}, {"VGA-1", "Y", true, false},
        {"VGA-1", "N", false, false},    {"DVI-I-1", "Y", true, false},
        {"HDMI-A-1", "Y", false, false}, {"DP-1", nullptr, false, false},
        {"eDP-1", "Y", false, true},     {"LVDS-1", nullptr, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.connector) + (c.poll ? c.poll : "-"));
        ++n;
        const std::string bus = "i2c-" + std::to_string(n);
        fs::create_directories(card / bus);
        std::ofstream(card / bus / "name") << "i915 gmbus\n";
        fs::create_symlink(card / bus, sys / "class/i2c-dev" / bus);
        fs::remove_all(sys / "class/drm");
        fs::create_directories(sys / "class/drm" / (std::string("card0-") + c.connector));
        fs::create_symlink(card / bus,
                           sys / "class/drm" / (std::string("card0-") + c.connector) / "ddc");
        fs::remove(sys / "module/drm_kms_helper/parameters/poll");
        if (c.poll) std::ofstream(sys / "module/drm_kms_helper/parameters/poll") << c.poll << "\n";
        bus::BusInfo info = bus::bus_facts({(dir.path() / "dev").string(), sys.string()}, n);
        EXPECT_EQ(info.polled, c.polled);
        EXPECT_EQ(info.panel, c.panel);
        std::vector<Finding> found = app::judge_bus(info);
        EXPECT_EQ(says(of(found, 1, Mark::Note), "polls " + std::string(c.connector)), c.polled);
        auto fails = of(found, 1, Mark::Fail);
        EXPECT_EQ(says(fails, "a laptop's built-in panel"), c.panel);
        if (c.polled) {
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Finding& f) {
                return has(f.fix, "echo N | sudo tee /sys/module/drm_kms_helper/parameters/poll");
            }));
        }
    }
}

// The kernel's i2c-dev calls, refusing as told.
struct KernelI2c : bus::I2cSystem {
    int open(const char*) override {
        if (open_errno) errno = open_errno;
        return open_errno ? -1 : 9;
    }
    int ioctl(int, unsigned long request, void* argument) override {
        if (request != I2C_FUNCS) return -1;
        if (funcs_errno) {
            errno = funcs_errno;
            return -1;
        }
        *static_cast<unsigned long*>(argument) = functions;
        return 0;
    }
    int close(int) override { return 0; }
    int open_errno = 0;
    int funcs_errno = 0;
    unsigned long functions = I2C_FUNC_I2C;
};

TEST(CheckI2c, SaysWhyTheBusCannotBeHadAndHowToMendIt) {
    test::WorkDir dir;  // holds the stand-in for sysfs
    struct Case {
        int open_errno;
        int funcs_errno;
        unsigned long functions;
        bool module;  // the i2c-dev module is loaded
        const char* found;
        const char* fix;
    };
    for (const Case& c : std::vector<Case>{
             // A machine that tells nothing of groups and rules: the fix as
             // the bus words it for that (i2c_dev_test has the others).
             {EACCES, 0, I2C_FUNC_I2C, true, "cannot open /dev/i2c-3: permission denied",
              "this machine has no i2c group and no udev rule that opens the I2C buses"},
             {ENOENT, 0, I2C_FUNC_I2C, false, "the i2c-dev module is not loaded",
              "load it with 'sudo modprobe i2c-dev'"},
             {ENOENT, 0, I2C_FUNC_I2C, true, "no such I2C bus",
              "--list-buses shows the buses of this machine"},
             {0, ENOTTY, I2C_FUNC_I2C, true, "/dev/i2c-3 is not an I2C device",
              "give an I2C bus, /dev/i2c-N"},
             {0, 0, I2C_FUNC_SMBUS_BYTE, true, "cannot make plain I2C transfers",
              "choose another bus"},
         }) {
        SCOPED_TRACE(c.found);
        std::filesystem::remove_all(dir.path() / "sys");
        std::filesystem::create_directories(dir.path() / "sys/class");
        if (c.module) std::filesystem::create_directories(dir.path() / "sys/class/i2c-dev");
        KernelI2c kernel;
        kernel.open_errno = c.open_errno;
        kernel.funcs_errno = c.funcs_errno;
        kernel.functions = c.functions;
        app::Options options;
        options.action = app::Action::Check;
        options.i2c = "/dev/i2c-3";
        options.roots.sys = (dir.path() / "sys").string();
        test::VirtualClock clock;
        std::FILE* file = std::tmpfile();
        std::vector<Finding> findings;
        {
            app::BenchCheck check(options, clock, file, nullptr, &kernel);
            EXPECT_FALSE(check.open());
            check.run();
            EXPECT_EQ(check.status(), 1);
            findings = check.report().findings();
        }
        std::string out = captured(file);
        ASSERT_EQ(findings.size(), 1u) << out;
        EXPECT_EQ(findings[0].step, 1);
        EXPECT_TRUE(has(findings[0].text, c.found)) << out;
        EXPECT_TRUE(has(findings[0].fix, c.fix)) << out;
        EXPECT_STREQ(findings[0].topic, "bus");
        EXPECT_TRUE(has(out, "iicadj --check: the I2C bus /dev/i2c-3\n")) << out;
        EXPECT_TRUE(has(out, "steps 2 to 6 were not run: they need the bus")) << out;
    }
}

}  // namespace
