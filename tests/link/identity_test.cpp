// The question before the first factory write when the bus reaches another
// monitor: asked on an I2C bus only, once a run, naming the monitor found.
#include "link/identity.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <sys/file.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bus/i2c_dev.h"
#include "bus/simulated_i2c.h"
#include "link/eeprom.h"
#include "link/monitor_wait.h"
#include "model/fileio.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/edid_kit.h"
#include "support/harness.h"
#include "support/screen_kit.h"

namespace {

using test::End;
using test::MessagePath;
using test::TestMachine;

// Each test puts the model's EDID in FDATA, in most cases another one in the simulated monitor,
// and then starts a factory write. The outcome is checked at both ends: the return value and the
// screen on the program's side, the counters, EEPROM bytes and transfer record on the monitor's.
// The EDIDs must be in place before the write, since the decision to ask rests on comparing them.
// The first test makes three writes on one machine, so that the effect of an earlier answer on a
// later write shows.
const test::Edid kModel = test::edid_of("CMC", 0x0417, "CM1795", 1);
const test::Edid kDesktop = test::edid_of("DEL", 0xA0F3, "DELL U2412M", 12345);

// The model in FDATA, and `edid` in the monitor's EDID EEPROM.
void set_up(TestMachine& t, const std::optional<test::Edid>& edid) {
    video_seg = pc::video_memory(pc::kColourSegment);
    for (int i = 0; i < 128; ++i) FDATA.DDC_Data.DATA[i] = static_cast<char>(kModel[i]);
    // With no EDID given the monitor's EEPROM keeps the FF it starts with. Otherwise the 128 bytes
    // fill offsets 0x80 to 0xFF, the upper half of the 0xAE block.
    if (edid)
        for (int i = 0; i < 128; ++i)
            t.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + i), (*edid)[i]);
}

// Transfers that began with `address_byte`.
int transfers_at(TestMachine& t, std::uint8_t address_byte) {
    int n = 0;
    // The test for an empty transfer comes first because bytes[0] does not exist without one.
    for (const bus::Record& r : t.monitor().record())
        n += !r.transfer.bytes.empty() && r.transfer.bytes[0].value == address_byte;
    return n;
}

// The keys of `t`; the screen's rows 7 to 12 as they were when the first
// key was asked for.
struct AtTheQuestion : pc::KeySource {
    // Takes the place of the machine's key source, so it has to outlive every run that may ask for
    // a key.
    explicit AtTheQuestion(TestMachine& m) : t(m) { t.machine.devices().keys = this; }
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds> wait) override {
        // Only the first request fills the rows; later ones find them filled, and the picture of
        // the first question stays. Keys still come from the queue of `t`.
        if (rows.empty())
            for (int row = 7; row <= 12; ++row) rows.push_back(t.text(11, row, 60));
        return t.keys.next_key(wait);
    }
    TestMachine& t;
    std::vector<std::string> rows;
};

TEST(OtherMonitor, AskedOnceNamingItWhereNSendsNothingAndYGoesOnForTheRun) {
    TestMachine t(MessagePath{});
    set_up(t, kDesktop);
    gethelp(3);
    const test::Cells before = test::snapshot(t);

    // The question over the screen; N: nothing sent, the screen as it was.
    AtTheQuestion question(t);
    t.type({pc::key::from_ascii('n')});
    // Starts at a value other than the expected 0, so the check proves that the call returned it.
    int r = -1;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(question.rows, (std::vector<std::string>{
                                 "╔══════════════════<< ANOTHER MONITOR >>═══════════════════╗",
                                 "║ On the bus: DEL A0F3 \"DELL U2412M\"                       ║",
                                 "║ The model's monitor is CMC 0417 \"CM1795\".                ║",
                                 "║ Write to this one ?                                      ║",
                                 "║ 'Y' Key : write     'N' or Esc : leave, nothing sent     ║",
                                 "╚══════════════════════════════════════════════════════════╝"}));
    EXPECT_EQ(t.monitor().factory().preset_starts, 0);
    EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25));

    // Asked again at the next write; Y sends it.
    t.type({pc::key::from_ascii('Y')});
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().factory().preset_starts, 1);
    EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25));

    // Not asked again in this run, nor read again.
    const int reads = transfers_at(t, 0xA0);
    // The total over both writes so far, the refused one and the accepted one. It is kept as the
    // mark that the third write must not raise.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE2, 0); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().factory().preset_exits, 1);
    EXPECT_EQ(transfers_at(t, 0xA0), reads);
}

TEST(OtherMonitor, OnlyAMonitorNamedNeitherBlankNorTheModelsIsAskedAbout) {
    test::Edid no_header = kDesktop;
    // An EDID begins with a 00 byte. With 12 there the block no longer counts as an EDID, though
    // its maker and product still differ from the model's.
    no_header[0] = 0x12;
    test::Edid zeros{};
    struct Case {
        const char* name;
        std::optional<test::Edid> edid;  // nullopt: the EEPROM as it came, all FF
        bool asked;
    } cases[] = {
        {"blank EEPROM", std::nullopt, false},
        {"all 00", zeros, false},
        {"the model's, another serial and name", test::edid_of("CMC", 0x0417, "OTHER", 99), false},
        {"no EDID header", no_header, false},
        {"the model's maker, another product", test::edid_of("CMC", 0x0418, "CM1800"), true},
        {"another maker", kDesktop, true},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so that no case starts with the transfers or counts of the
        // one before.
        TestMachine t(MessagePath{});
        set_up(t, c.edid);
        test::RunResult run = t.run([] { repeat_vcp(0xE0, 0); });
        // No key is queued, so a run that asks stops waiting for one, while a run that doesn't ask
        // goes through to the end. The preset count below confirms it: 0 when stopped at the
        // question, 1 when the command went out.
        EXPECT_EQ(run.end, c.asked ? End::Stopped : End::Returned) << c.name;
        EXPECT_EQ(t.monitor().factory().preset_starts, c.asked ? 0 : 1) << c.name;
    }
}

// An EDID that cannot be read is no sign that nothing is there: the display
// is unknown, and asked about as another monitor. Nothing at all at 0x50
// (the offset not acknowledged) is a bus with no display's EDID on it.
TEST(OtherMonitor, ADisplayWhoseEdidCannotBeReadIsAskedAbout) {
    bus::Faults stuck;
    stuck.edid_stuck = true;
    TestMachine t(MessagePath{stuck});
    set_up(t, kModel);
    AtTheQuestion question(t);
    t.type({pc::key::from_ascii('n')});
    int r = -1;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(question.rows.size(), 6u);
    EXPECT_EQ(question.rows[1], "║ On the bus: a display whose EDID cannot be read          ║");
    EXPECT_EQ(question.rows[2], "║ The model's monitor is CMC 0417 \"CM1795\".                ║");
    EXPECT_EQ(t.monitor().factory().preset_starts, 0);
    t.type({pc::key::from_ascii('y')});
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().factory().preset_starts, 1);

    // No EDID EEPROM answering at all: nothing to ask about.
    bus::Faults deaf;
    deaf.absent = true;  // the monitor and its EEPROM both silent
    TestMachine none(MessagePath{deaf});
    set_up(none, std::nullopt);
    pc::DisplayRead read = pc::DisplayRead::Read;
    ddc::Edid edid;
    EXPECT_EQ(none.run([&] { read = pc::bus_display(edid); }).end, End::Returned);
    EXPECT_EQ(read, pc::DisplayRead::Nothing);
}

TEST(OtherMonitor, TheParallelPortAdapterNeitherReadsNorAsks) {
    // Built without MessagePath, the machine drives the bus through the parallel port. The same
    // foreign EDID that raises the question elsewhere is in place, yet the command goes out and no
    // transfer begins with 0xA0.
    TestMachine t;
    set_up(t, kDesktop);
    int r = 0;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().factory().preset_starts, 1);
    EXPECT_EQ(transfers_at(t, 0xA0), 0);
}

TEST(OtherMonitor, AnEepromWriteRefusedDrawsAndWritesNothing) {
    TestMachine t(MessagePath{});
    set_up(t, kDesktop);
    for (int i = 0; i < 8; ++i) FDATA.MANUFAC_Data[i][0] = FDATA.MANUFAC_Data[i][1] = 'A';
    const test::Cells before = test::snapshot(t);
    // Esc refuses just as N does; the block write reports this as -1, where repeat_vcp gives 0.
    t.type({pc::key::kEsc});
    int r = 0;
    EXPECT_EQ(t.run([&] { r = kx4_7qf(); }).end, End::Returned);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(test::same_cells(t, before, 1, 1, 80, 25));
    EXPECT_EQ(t.monitor().eeprom(0xAC, 0xF0), 0xFF);
    // The record need not be empty, since reading the monitor's EDID leaves transfers of its own;
    // what may not appear is a record that carries a message.
    for (const bus::Record& r : t.monitor().record()) EXPECT_FALSE(r.message);
}

// Without a terminal nobody can answer: another monitor gets nothing.
TEST(OtherMonitor, WithoutATerminalAnotherMonitorGetsNothing) {
    test::VirtualClock clock;
    bus::SimulatedI2cAdapter adapter({}, &clock);
    auto opened = bus::I2cDev::open(adapter.device(), adapter, {}, &clock);
    // `opened` keeps ownership of the device, so it must stay in scope as long as the machine that
    // is given the pointer. If the open fails, std::get throws and the test ends here.
    auto& device = *std::get<std::unique_ptr<bus::I2cDev>>(opened);
    pc::HeadlessMachine machine(clock, nullptr, &device);
    video_seg = pc::video_memory(pc::kColourSegment);
    for (int i = 0; i < 128; ++i) {
        FDATA.DDC_Data.DATA[i] = static_cast<char>(kModel[i]);
        adapter.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + i), kDesktop[i]);
    }
    EXPECT_FALSE(edid_write().sent);
    // The refusal returns 0, as after an N, and the clear count further down shows that the
    // command never reached the monitor.
    EXPECT_EQ(repeat_vcp(0xE4, 0), 0);
    EXPECT_EQ(adapter.monitor().eeprom(0xAE, 0x80), kDesktop[0]);
    EXPECT_EQ(adapter.monitor().factory().eeprom_clears, 0);
}

// The test adapter, recording the node's lock around its transfers.
struct LockingAdapter : bus::SimulatedI2cAdapter {
    using SimulatedI2cAdapter::SimulatedI2cAdapter;
    int flock(int, int operation) override {
        seen += operation == LOCK_UN ? "U" : "L";
        return 0;
    }
    int ioctl(int fd, unsigned long request, void* argument) override {
        if (request == I2C_RDWR) seen += "t";
        return SimulatedI2cAdapter::ioctl(fd, request, argument);
    }
    std::string seen;  // L lock, t a transfer, U unlock
};

// An EEPROM block write holds the bus from its first block message to its
// read-back, so that a desktop's brightness applet cannot put its own
// messages between them.
TEST(OtherMonitor, AnEepromBlockWriteHoldsTheBusWhole) {
    test::VirtualClock clock;
    LockingAdapter adapter({}, &clock);
    auto opened = bus::I2cDev::open(adapter.device(), adapter, {}, &clock);
    auto& device = *std::get<std::unique_ptr<bus::I2cDev>>(opened);
    pc::HeadlessMachine machine(clock, nullptr, &device);
    video_seg = pc::video_memory(pc::kColourSegment);
    for (int i = 0; i < 128; ++i) FDATA.DDC_Data.DATA[i] = static_cast<char>(kModel[i]);
    ASSERT_TRUE(edid_write().sent);
    // Eight block messages, the read request and the read-back, in one hold
    // (after the presence check and the EDID read, each in its own).
    EXPECT_EQ(adapter.seen,
              "LtU"
              "LttU"
              "L" +
                  std::string(10, 't') + "U");
}

// Nor does one whose EDID cannot be read.
TEST(OtherMonitor, WithoutATerminalAnUnreadableEdidGetsNothing) {
    test::VirtualClock clock;
    bus::Faults stuck;
    stuck.edid_stuck = true;
    bus::SimulatedI2cAdapter adapter(stuck, &clock);
    auto opened = bus::I2cDev::open(adapter.device(), adapter, {}, &clock);
    auto& device = *std::get<std::unique_ptr<bus::I2cDev>>(opened);
    pc::HeadlessMachine machine(clock, nullptr, &device);
    video_seg = pc::video_memory(pc::kColourSegment);
    for (int i = 0; i < 128; ++i) {
        FDATA.DDC_Data.DATA[i] = static_cast<char>(kModel[i]);
        adapter.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + i), kModel[i]);
    }
    ddc::Edid edid;
    EXPECT_EQ(pc::bus_display(edid), pc::DisplayRead::Unreadable);
    EXPECT_EQ(repeat_vcp(0xE4, 0), 0);
    EXPECT_EQ(adapter.monitor().factory().eeprom_clears, 0);
    // Accepted beforehand (run --any-monitor), it goes ahead.
    machine.machine().any_display = true;
    EXPECT_EQ(repeat_vcp(0xE4, 0), 1);
}

}  // namespace
