// iicadj --check: the bench checked step by step, on the simulated adapter
// and monitor with their faults and on a real port through its system calls.
#include "app/check.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/ppdev.h>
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
#include "model/fileio.h"
#include "support/doubles.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

using app::Finding;
using app::Mark;
using bus::Nanos;
using std::chrono::microseconds;

std::string captured(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
    std::fclose(f);
    return out;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The findings of one step with `mark`.
std::vector<Finding> of(const std::vector<Finding>& all, int step, Mark mark) {
    std::vector<Finding> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const Finding& f) { return f.step == step && f.mark == mark; });
    return out;
}

bool says(const std::vector<Finding>& findings, const std::string& part) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& f) { return has(f.text, part); });
}

// A model EDID: its header, vendor ABC, product 1234, serial 01020304,
// week 12 of 2001, the checksum right.
app::EdidBytes sample_edid() {
    app::EdidBytes e{};
    const std::uint8_t head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x43,
                                 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 12,   11,   0x01, 0x03};
    std::copy(std::begin(head), std::end(head), e.begin());
    for (int i = 20; i < 127; ++i) e[i] = static_cast<std::uint8_t>(i * 3);
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    e[127] = static_cast<std::uint8_t>(-sum);
    return e;
}

// The model's manufacturer ID as it goes on the bus: vendor, then model.
const std::string kSampleId = "ABCDEFGH12345678";

// A work folder naming MODEL.DAT, its model file holding `edid` and the
// sample manufacturer ID (the record keeps its two strings interleaved).
void work_folder(const test::WorkDir& dir, const app::EdidBytes& edid) {
    dir.write("MNT.WRK", "MODEL.DAT\r\n");
    std::string record(kSfdBytes, '\0');
    std::copy(edid.begin(), edid.end(), record.begin() + offsetof(SFD, DDC_Data));
    for (int k = 0; k < 16; ++k)
        record[offsetof(SFD, MANUFAC_Data) + 2 * (k % 8) + k / 8] = kSampleId[k];
    dir.write("MODEL.SFD", record);
}

// The monitor's EEPROM holding the sample EDID and manufacturer ID.
void load_edid(bus::Monitor& m) {
    app::EdidBytes e = sample_edid();
    for (int i = 0; i < 128; ++i)
        m.set_eeprom(bus::kEdidDevice, static_cast<std::uint8_t>(bus::kEdidOffset + i), e[i]);
    for (int i = 0; i < 16; ++i)
        m.set_eeprom(0xAC, static_cast<std::uint8_t>(0xF0 + i),
                     static_cast<std::uint8_t>(kSampleId[i]));
}

// --- The whole check on the simulated bench ---------------------------------------

// A transfer that is the read request for the manufacturer ID, or a part of
// it from its start (a transfer cut short at a byte refused), or the one
// byte 00 that a presence probe on an I2C bus writes before it reads again:
// it writes nothing.
bool reads_only(const bus::Record& rec) {
    const auto& bytes = rec.transfer.bytes;
    if (bytes.size() == 2 && bytes[0].value == 0x6E && bytes[1].value == 0x00) return true;
    const std::uint8_t request[] = {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02};
    if (rec.transfer.bytes.size() > sizeof request) return false;
    for (std::size_t i = 0; i < rec.transfer.bytes.size(); ++i)
        if (rec.transfer.bytes[i].value != request[i]) return false;
    return true;
}

struct SimRun {
    int status = -1;
    std::string out;
    std::vector<Finding> findings;
    // The monitor acted on no message but read requests, its EEPROM and
    // controls unchanged.
    bool wrote_nothing = false;
};

// The check on the simulated adapter and monitor, or (`i2c`) on the
// simulated monitor behind the test I2C adapter; in a work folder of the
// sample model unless the test is in a folder of its own.
SimRun check_sim(const bus::Faults& faults, const std::function<void(bus::Monitor&)>& prepare = {},
                 bool i2c = false, bool sample_folder = true) {
    std::optional<test::WorkDir> dir;
    if (sample_folder && !std::filesystem::exists("MNT.WRK")) {
        dir.emplace();
        work_folder(*dir, sample_edid());
    }
    app::Options options;
    options.action = app::Action::Check;
    options.faults = faults;
    options.i2c_sim = i2c;
    test::VirtualClock clock;
    std::FILE* out = std::tmpfile();
    SimRun r;
    {
        app::BenchCheck check(options, clock, out);
        bool opened = check.open();
        bus::Monitor* monitor = nullptr;
        std::vector<std::uint8_t> before;
        if (check.link()) {
            monitor = i2c ? &check.link()->i2c_adapter()->monitor()
                          : &check.link()->simulator()->monitor();
            monitor->record_limit = 100000;
            if (prepare) prepare(*monitor);
            for (int d = 0; d < 256; ++d)
                for (int o = 0; o < 256; ++o)
                    before.push_back(monitor->eeprom(static_cast<std::uint8_t>(d),
                                                     static_cast<std::uint8_t>(o)));
        }
        EXPECT_EQ(opened, !faults.no_lpt);
        check.run();
        r.status = check.status();
        r.findings = check.report().findings();
        if (monitor) {
            std::vector<std::uint8_t> after;
            for (int d = 0; d < 256; ++d)
                for (int o = 0; o < 256; ++o)
                    after.push_back(monitor->eeprom(static_cast<std::uint8_t>(d),
                                                    static_cast<std::uint8_t>(o)));
            // A message the monitor took whole and that writes something
            // (not the read request the check sends, nor the address byte a
            // kernel adapter sends again after a clock held too long, which
            // the monitor still holding the clock sees as a byte of the
            // transfer before).
            bool acted = std::any_of(
                monitor->record().begin(), monitor->record().end(), [](const bus::Record& rec) {
                    return (rec.acted || (rec.message && rec.transfer.stopped)) && !reads_only(rec);
                });
            bool controls = false;
            for (int c = 0; c < 256; ++c)
                controls |= monitor->control(static_cast<std::uint8_t>(c)).has_value();
            r.wrote_nothing = before == after && !acted && !controls;
        }
    }
    r.out = captured(out);
    return r;
}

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
              "fix: the port belongs to the lp group: add yourself with 'sudo usermod -aG lp"},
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

// --- The judgements ---------------------------------------------------------------

TEST(CheckLines, NameTheLineAndHowItIsWrong) {
    using app::LineLevels;
    const LineLevels hh{true, true}, lh{false, true}, hl{true, false}, ll{false, false};
    struct Case {
        const char* name;
        app::LineProbe probe;
        std::vector<const char*> fails;  // empty: the lines are fine
    };
    for (const Case& c : std::vector<Case>{
             {"sound", {hh, lh, ll, hl, hh}, {}},
             {"SCL never goes low", {hh, hh, hl, hl, hh}, {"SCL reads high while pulled low"}},
             {"SDA never goes low", {hh, lh, lh, hh, hh}, {"SDA reads high while pulled low"}},
             {"shorted",
              {hh, ll, ll, ll, hh},
              {"SDA goes low with SCL: the two lines are shorted"}},
             {"SDA stays down", {hh, lh, ll, hl, hl}, {"SDA stays low after it was pulled"}},
             // A line low while released says it all: nothing else is judged.
             {"SCL stuck low", {lh, lh, ll, ll, lh}, {"SCL reads low while released"}},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<Finding> found = app::judge_lines(c.probe);
        std::vector<Finding> fails;
        std::copy_if(found.begin(), found.end(), std::back_inserter(fails),
                     [](const Finding& f) { return f.mark == Mark::Fail; });
        ASSERT_EQ(fails.size(), c.fails.size());
        for (std::size_t i = 0; i < fails.size(); ++i) {
            EXPECT_TRUE(has(fails[i].text, c.fails[i])) << fails[i].text;
            EXPECT_FALSE(fails[i].fix.empty());
        }
        if (c.fails.empty()) {
            EXPECT_EQ(found.size(), 1u);
        }
    }
}

app::BusTiming timing_of(int low_ns, int high_ns, int data_ns = 10000) {
    app::BusTiming t;
    t.access = Nanos(1000);
    for (auto& s : t.shortest) s = Nanos(20000);
    t.shortest[bus::IntervalMeter::Low] = Nanos(low_ns);
    t.shortest[bus::IntervalMeter::High] = Nanos(high_ns);
    t.shortest[bus::IntervalMeter::SetupData] = Nanos(data_ns);
    return t;
}

TEST(CheckTiming, CompareTheBusWithTheStandardModeMinima) {
    auto fails = [](const std::vector<Finding>& f) {
        return std::count_if(f.begin(), f.end(),
                             [](const Finding& x) { return x.mark == Mark::Fail; });
    };
    auto notes = [](const std::vector<Finding>& f) {
        return std::count_if(f.begin(), f.end(),
                             [](const Finding& x) { return x.mark == Mark::Note; });
    };
    std::vector<Finding> comfortable = app::judge_timing(timing_of(14000, 13000));
    EXPECT_EQ(fails(comfortable), 0);
    EXPECT_EQ(notes(comfortable), 0);
    EXPECT_TRUE(says(comfortable, "a clock of 37.0 kHz at most"));
    EXPECT_TRUE(says(comfortable, "tLOW +9.3 us, tHIGH +9.0 us"));
    EXPECT_TRUE(says(comfortable, "tSU;DAT +9.8 us"));

    std::vector<Finding> thin = app::judge_timing(timing_of(9000, 13000, 400));
    EXPECT_EQ(fails(thin), 0);
    ASSERT_EQ(notes(thin), 1);
    EXPECT_TRUE(says(thin,
                     "thin margin for slow edges on a long cable: tLOW 9.0 us (at least "
                     "4.7 us), tSU;DAT 0.4 us (at least 0.2 us)"));

    std::vector<Finding> fast = app::judge_timing(timing_of(4000, 13000));
    ASSERT_EQ(fails(fast), 1);
    EXPECT_TRUE(says(fast, "too short for standard mode: tLOW 4.0 us (at least 4.7 us)"));
    EXPECT_TRUE(says(fast, "tLOW -0.7 us"));
    EXPECT_EQ(fast[0].fix, "slow the bus: add --bus-delay 20 (or more)");

    app::BusTiming lost = timing_of(14000, 13000);
    lost.lost_clock = true;
    lost.longest_hold = Nanos(2'500'000);
    std::vector<Finding> held = app::judge_timing(lost);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(has(held[0].text,
                    "held SCL low for 2.50 ms at least, longer than the line driver "
                    "waits for it (2.20 ms)"))
        << held[0].text;
}

// Steps 5 and 6 judge both buses alike; what the line level's clock watch
// saw, or how an I2C transfer ended, picks the finding.
TEST(CheckMonitor, OneJudgementForBothBuses) {
    const app::ClockHolds held{2, 1, Nanos(2500000), Nanos(2000000)};
    const app::ClockHolds calm{0, 0, Nanos(0), Nanos(2000000)};
    struct Case {
        app::MonitorSearch search;
        const app::BusWords* words;
        Mark mark;
        const char* text;
    } cases[] = {
        {{1, Nanos(0), pc::TransferStatus::Ok, true, calm},
         &app::kLineWords,
         Mark::Ok,
         "the monitor answers at 6E"},
        {{1, Nanos(0), pc::TransferStatus::Ok, true, {}},
         &app::kMessageWords,
         Mark::Ok,
         "answers at 37 (6E on the wire)"},
        {{4, Nanos(165000000), pc::TransferStatus::Ok, true, {}},
         &app::kMessageWords,
         Mark::Note,
         "answers at 37, but only after 4 tries (0.17 s)"},
        {{90, Nanos(0), pc::TransferStatus::Nack, true, held},
         &app::kLineWords,
         Mark::Fail,
         "held SCL low for 2.50 ms at least"},
        {{90, Nanos(0), pc::TransferStatus::BusError, false, {}},
         &app::kMessageWords,
         Mark::Fail,
         "the presence checks at 37"},
        {{90, Nanos(0), pc::TransferStatus::Nack, true, calm},
         &app::kLineWords,
         Mark::Fail,
         "the EDID EEPROM answers at A0"},
        {{90, Nanos(0), pc::TransferStatus::Nack, false, {}},
         &app::kMessageWords,
         Mark::Fail,
         "nor at the EDID address 50, within 5.00 s: no monitor on this bus"},
    };
    for (const Case& c : cases) {
        std::vector<Finding> found = app::judge_monitor(c.search, *c.words);
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].mark, c.mark) << found[0].text;
        EXPECT_TRUE(has(found[0].text, c.text)) << found[0].text;
    }

    app::PresenceRun flaky{7, 0, pc::TransferStatus::Ok, calm};
    std::vector<Finding> lines = app::judge_message(flaky);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[0].text, "only 7 of 10") && has(lines[0].text, "now and then"));
    EXPECT_TRUE(has(lines[0].fix, "--bus-delay 20"));
    EXPECT_TRUE(has(lines[1].text, "never held the clock"));

    app::PresenceRun failing{6, 3, pc::TransferStatus::Failed, {}};
    std::vector<Finding> messages = app::judge_message(failing);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(has(messages[0].text, "3 of 10 presence checks in a row timed out"));
    EXPECT_TRUE(has(messages[1].text, "presence checks failed"));
    EXPECT_TRUE(has(messages[2].text, "only 6 of 10") && !has(messages[2].fix, "--bus-delay"));
}

TEST(CheckEdid, DecodeTheFieldsThatNameTheMonitor) {
    app::EdidFacts f = app::decode_edid(sample_edid());
    EXPECT_TRUE(f.header_ok);
    EXPECT_FALSE(f.blank);
    EXPECT_EQ(f.sum, 0);
    EXPECT_EQ(f.vendor, "ABC");
    EXPECT_EQ(f.product, 0x1234u);
    EXPECT_EQ(f.serial, 0x01020304u);
    EXPECT_EQ(f.week, 12);
    EXPECT_EQ(f.year, 2001);

    app::EdidBytes blank;
    blank.fill(0xFF);
    EXPECT_TRUE(app::decode_edid(blank).blank);
    EXPECT_FALSE(app::decode_edid(blank).header_ok);
}

// The model's EDID found as start-up finds the model: the work file's first
// token, its last four characters replaced by ".SFD".
TEST(CheckEdid, TheModelOfTheWorkFile) {
    using Found = app::ModelEdid::Found;
    test::WorkDir dir;
    EXPECT_EQ(app::model_edid().found, Found::NoWorkFile);
    dir.write("MNT.WRK", "  \n");
    EXPECT_EQ(app::model_edid().found, Found::NoName);
    dir.write("MNT.WRK", "ABCDEFGHIJKLMNOPQRSTUVW.DAT");
    EXPECT_EQ(app::model_edid().found, Found::NameTooLong);
    dir.write("MNT.WRK", "MODEL.DAT OTHER.DAT");
    app::ModelEdid missing = app::model_edid();
    EXPECT_EQ(missing.found, Found::NoModelFile);
    EXPECT_EQ(missing.file, "MODEL.SFD");
    // Start-up loads a short file with the rest of the record empty.
    dir.write("MODEL.SFD", std::string(kSfdBytes - 1, '\0'));
    app::ModelEdid short_file = app::model_edid();
    EXPECT_EQ(short_file.found, Found::TooShort);
    EXPECT_EQ(short_file.bytes, kSfdBytes - 1);
    work_folder(dir, sample_edid());
    app::ModelEdid loaded = app::model_edid();
    EXPECT_EQ(loaded.found, Found::Loaded);
    EXPECT_EQ(loaded.name, "MODEL.DAT");
    EXPECT_EQ(loaded.edid, sample_edid());
    EXPECT_EQ(std::string(loaded.id.begin(), loaded.id.end()), kSampleId);
    // As on DOS: a folder copied from a DOS disk holds its names in lower
    // case.
    std::filesystem::rename(dir.path() / "MNT.WRK", dir.path() / "mnt.wrk");
    std::filesystem::rename(dir.path() / "MODEL.SFD", dir.path() / "model.sfd");
    EXPECT_EQ(app::model_edid().found, Found::Loaded);
}

TEST(CheckEdid, SayWhatTheMonitorsEdidIsAgainstTheModels) {
    test::WorkDir dir;
    work_folder(dir, sample_edid());
    app::ModelEdid model = app::model_edid();
    auto notes_with = [](const std::vector<Finding>& f, const std::string& part) {
        return std::any_of(f.begin(), f.end(), [&](const Finding& x) {
            return x.mark == Mark::Note && has(x.text, part) && has(x.fix, "KX4 W_EDID");
        });
    };
    app::EdidBytes blank;
    blank.fill(0xFF);
    EXPECT_TRUE(notes_with(app::judge_edid(blank, model), "all FF: the EDID EEPROM holds no EDID"));

    app::EdidBytes other = sample_edid();
    other[9] ^= 0x01;   // another vendor
    other[40] ^= 0x10;  // and another byte; the checksum no longer adds up
    auto findings = app::judge_edid(other, model);
    EXPECT_TRUE(notes_with(findings, "checksum wrong (the bytes add up to"));
    EXPECT_TRUE(notes_with(findings,
                           "differs from the one of model MODEL.DAT (MODEL.SFD) in 2 of "
                           "128 bytes, the first at byte 9"));

    EXPECT_TRUE(says(app::judge_edid(std::nullopt, model), "nothing answers at the EDID address"));
    // No model loaded: nothing to compare with (judge_model says why).
    app::ModelEdid none;
    EXPECT_FALSE(says(app::judge_edid(sample_edid(), none), "model"));
}

// Which model the program would load here: a FAIL, saying why, when it
// would start with none (or a part of one) and write that into a monitor.
TEST(CheckModel, SaysWhichModelTheProgramWouldLoadAndFailsWhenNone) {
    using Found = app::ModelEdid::Found;
    struct Case {
        Found found;
        Mark mark;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {Found::Loaded, Mark::Ok, "the program would load the model MODEL.DAT from MODEL.SFD"},
             {Found::NoWorkFile, Mark::Fail,
              "no work file MNT.WRK here: the program would load no model"},
             {Found::NoName, Mark::Fail, "names no model: the program would load no model"},
             {Found::NameTooLong, Mark::Fail,
              "longer than 22 characters: the program would load no"},
             {Found::NoModelFile, Mark::Fail,
              "names the model MODEL.DAT, but its model file MODEL.SFD is missing"},
             {Found::TooShort, Mark::Fail, "MODEL.SFD of MODEL.DAT holds only 500 of 1127 bytes"},
         }) {
        app::ModelEdid m;
        m.found = c.found;
        m.name = "MODEL.DAT";
        m.file = "MODEL.SFD";
        m.bytes = 500;
        Finding f = app::judge_model(m);
        EXPECT_EQ(f.step, 5);
        EXPECT_EQ(f.mark, c.mark) << f.text;
        EXPECT_TRUE(has(f.text, c.says)) << f.text;
        EXPECT_EQ(f.fix.empty(), c.mark == Mark::Ok) << f.text;
    }
    // A whole check in a folder without the work file is not ready.
    SimRun r = check_sim({}, {}, false, false);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "  model    FAIL no work file MNT.WRK here")) << r.out;
    EXPECT_TRUE(has(r.out, "\nnot ready: 1 thing to mend")) << r.out;
}

}  // namespace
