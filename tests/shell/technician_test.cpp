// A technician's run at the bench, the whole program driven by keys alone on
// the sample model and the simulated monitor: preset start, the geometry of
// mode 1 adjusted and saved, the colour drive adjusted, the EDID and the
// manufacturer ID written and verified, preset exit, exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "align/dataout.h"
#include "bus/monitor.h"
#include "model/fileio.h"
#include "model/record.h"
#include "platform/keys.h"
#include "scenario.h"
#include "shell/adjust.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pc::key;
using test::k;
using Bytes = std::vector<std::uint8_t>;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The demo work folder's model and work file, in a folder of the test's own.
struct Bench {
    Bench() {
        dir.write("MNT.WRK", read_file(fs::path(IICADJ_DEMO_DIR) / "MNT.WRK"));
        dir.write("CM1795.SFD", read_file(fs::path(IICADJ_DEMO_DIR) / "CM1795.SFD"));
        model_bytes = read_file(dir.path() / "CM1795.SFD");
        model_time = fs::last_write_time(dir.path() / "CM1795.SFD");
        SfdBytes bytes{};
        std::copy(model_bytes.begin(), model_bytes.end(), bytes.begin());
        model = decode_sfd(bytes);
    }
    test::WorkDir dir;
    std::string model_bytes;
    fs::file_time_type model_time;
    SFD model{};
};

// The keys, a step each. A hot key on the bar would open a pull-down without
// making its item current (Left and Right there would count from the old
// one), so the bar is walked with the arrows.
//
// From the bar as start-up leaves it (DIST. ADJ current): COMMAND, PRESET
// START (its hot key), Y.
const std::vector<std::uint16_t> kPresetStart = {kRight, kRight, kEnter, k('s'), k('y')};
// From COMMAND Left twice to DIST. ADJ, FOS. ADJ (hot key), mode 1 (the
// number offered), H-POSI up three, Down to H-SIZE, PgUp (ten up), Enter:
// kept and stored.
const std::vector<std::uint16_t> kGeometry = {kLeft,  kLeft,  k('f'), kEnter, kRight,
                                              kRight, kRight, kDown,  kPgUp,  kEnter};
// Right to COLOR ADJ, DRIVE ADJ (hot key), colour 1 (offered), R-DRIVE up
// two, Down to G-DRIVE, End (its maximum), Enter: stored as colour 1.
const std::vector<std::uint16_t> kDrive = {kRight, k('d'), kEnter, kRight,
                                           kRight, kDown,  kEnd,   kEnter};
// Right three times to EEPROM; KX4 W_EDID and a key after its report;
// KX4 7QF and a key after its report.
const std::vector<std::uint16_t> kEeprom = {kRight, kRight, kRight, k('6'), kEnter, k('2'), kEnter};
// Left twice back to COMMAND, PRESET EXIT, Y.
const std::vector<std::uint16_t> kPresetExit = {kLeft, kLeft, k('e'), k('y')};
// From COMMAND Left three times to EXIT (wrapping), its item, Y.
const std::vector<std::uint16_t> kExit = {kLeft, kLeft, kLeft, kEnter, k('y')};

// The whole run on `t`, and everything it leaves, checked.
void technicians_run(test::TestMachine& t, const Bench& bench) {
    for (const auto* part : {&kPresetStart, &kGeometry, &kDrive, &kEeprom, &kPresetExit, &kExit})
        for (auto key : *part) t.type({key});
    auto result = t.run([] { system_main(); });
    ASSERT_EQ(result.end, test::End::Exited) << result << "\n" << t.dump();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(t.keys.remaining(), 0u);

    // The monitor: preset mode entered and left, the EEPROM holding the
    // model's EDID and manufacturer ID (vendor string, then model string).
    const bus::Monitor& monitor = t.monitor();
    EXPECT_EQ(monitor.factory().preset_starts, 1);
    EXPECT_EQ(monitor.factory().preset_exits, 1);
    EXPECT_FALSE(monitor.factory().preset_mode);
    EXPECT_EQ(monitor.bad_frames(), 0);
    // Geometry of mode 1: H-POSI and H-SIZE as adjusted, stored once; the
    // values kept in memory only.
    EXPECT_EQ(monitor.control(0x20), 128 + 3);
    EXPECT_EQ(monitor.control(0x22), 152 + 10);
    EXPECT_EQ(monitor.factory().geometry_stores, 1);
    EXPECT_EQ(FDATA.Cal_Mnt[0][0], 131);
    EXPECT_EQ(FDATA.Cal_Mnt[0][1], 162);
    EXPECT_EQ(FDATA.Cal_Mnt[0][2], bench.model.Cal_Mnt[0][2]);
    // Colour drive: R-DRIVE 2, G-DRIVE at its maximum, stored as colour 1.
    EXPECT_EQ(monitor.control(0x16), 2);
    EXPECT_EQ(monitor.control(0x18), bench.model.ADJ_Data[2][14]);
    EXPECT_EQ(monitor.factory().colour_stores, 1);
    EXPECT_EQ(monitor.factory().last_colour, 1);
    for (int a = 0; a < 128; ++a)
        ASSERT_EQ(monitor.eeprom(0xAE, 0x80 + a), bench.model.DDC_Data.DATA[a] & 0xFF) << a;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(monitor.eeprom(0xAC, 0xF0 + i), bench.model.MANUFAC_Data[i % 8][i / 8]) << i;

    // What went on the bus, in the order the technician chose it (the
    // presence checks and the values of the adjusted controls left out). On
    // an I2C bus the EDID is read once before the first factory command, to
    // make sure of the monitor: the bench's, blank, so nothing is asked.
    std::vector<std::string> expected;
    if (t.i2c) expected = {"EDID from offset 00", "EDID read 128 bytes"};
    for (const char* first :
         {"set control E0 = 00 (preset start)", "set control EA = 00 (store geometry)",
          "set control EB = 01 (store colour)"})
        expected.push_back(first);
    for (const char* offset : {"80", "90", "A0", "B0", "C0", "D0", "E0", "F0"})
        expected.push_back(std::string("EEPROM write AE:") + offset + ", 16 bytes");
    for (const char* more :
         {"EEPROM read request AE:80", "read 128 bytes", "EEPROM write AC:F0, 16 bytes",
          "EEPROM read request AC:F0", "read 16 bytes", "set control E2 = 00 (preset exit)"})
        expected.push_back(more);
    std::vector<std::string> seen;
    for (const bus::Record& r : monitor.record()) {
        std::string what = bus::describe(r.transfer);
        bool control_value =
            r.message && r.decoded.command == bus::Command::SetControl && r.decoded.code < 0xE0;
        if (what != "presence check" && !control_value) seen.push_back(what);
        EXPECT_TRUE(r.transfer.stopped) << what;
    }
    EXPECT_EQ(seen, expected);

    // The model file is as it was, bytes and time.
    EXPECT_EQ(read_file(bench.dir.path() / "CM1795.SFD"), bench.model_bytes);
    EXPECT_EQ(fs::last_write_time(bench.dir.path() / "CM1795.SFD"), bench.model_time);
    // A black screen, the cursor shape 8-9.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_TRUE(t.ch(column, row) == ' ' && (t.attr(column, row) & 0x70) == 0)
                << column << ", " << row << "\n"
                << t.dump();
    EXPECT_EQ(t.machine.cursor_start, 8);
    EXPECT_EQ(t.machine.cursor_end, 9);
}

TEST(Technician, ARunAtTheBenchEndsWithStatus1AndTheMonitorHoldingTheModel) {
    Bench bench;
    test::TestMachine t;
    technicians_run(t, bench);
}

// What the monitor holds at the end: every control, the factory state, the
// two EEPROM blocks.
struct MonitorState {
    std::vector<int> controls;  // -1: never set
    bus::FactoryState factory;
    Bytes eeprom;
};

MonitorState state_of(const bus::Monitor& monitor) {
    MonitorState s;
    for (int code = 0; code < 256; ++code) {
        auto value = monitor.control(static_cast<std::uint8_t>(code));
        s.controls.push_back(value ? *value : -1);
    }
    s.factory = monitor.factory();
    for (int offset = 0; offset < 256; ++offset) {
        s.eeprom.push_back(monitor.eeprom(0xAE, static_cast<std::uint8_t>(offset)));
        s.eeprom.push_back(monitor.eeprom(0xAC, static_cast<std::uint8_t>(offset)));
    }
    return s;
}

// The same run over a Linux I2C bus (the test adapter behind the i2c-dev
// seam): every message one transfer, the same end, and the monitor left in
// the same state as over the parallel port.
TEST(Technician, TheSameRunOverAnI2cBusLeavesTheMonitorInTheSameState) {
    MonitorState over_the_port;
    {
        Bench bench;
        test::TestMachine t;
        technicians_run(t, bench);
        over_the_port = state_of(t.monitor());
    }
    Bench bench;
    test::TestMachine t(test::MessagePath{});
    technicians_run(t, bench);
    MonitorState over_i2c = state_of(t.monitor());
    EXPECT_EQ(over_i2c.controls, over_the_port.controls);
    EXPECT_EQ(over_i2c.eeprom, over_the_port.eeprom);
    const bus::FactoryState& a = over_i2c.factory;
    const bus::FactoryState& b = over_the_port.factory;
    EXPECT_EQ(
        std::tie(a.preset_mode, a.preset_starts, a.preset_exits, a.user_mode_clears,
                 a.eeprom_clears, a.geometry_stores, a.colour_stores, a.last_colour, a.stores),
        std::tie(b.preset_mode, b.preset_starts, b.preset_exits, b.user_mode_clears,
                 b.eeprom_clears, b.geometry_stores, b.colour_stores, b.last_colour, b.stores));
    // One transfer a message: as many as the monitor saw.
    EXPECT_EQ(t.i2c_adapter->transfers, t.monitor().record().size());
}

}  // namespace

namespace {

// Keys typed while the geometry screen waits for a monitor that answers
// after about 1.6 s: kept in order for the screen, which reads them once it
// starts; with Esc among them the wait is left, the keys before the Esc go
// with it and those after it act in the menus.
TEST(Technician, KeysTypedWhileTheMonitorIsAwaitedActOnceTheScreenStarts) {
    struct Case {
        std::vector<std::uint16_t> typed;  // 200 ms apart, from 200 ms on
        int h_posi, h_size;                // the values the monitor ends with
        int selected;                      // the geometry bar selected
    };
    const Case cases[] = {
        {{kRight, kRight, kDown, kRight}, 128 + 2, 152 + 1, 1},
        {{kRight, kRight, kEsc, kDown, kRight}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        Bench bench;
        test::TestMachine t(test::faults([](bus::Faults& f) { f.late = 30; }));
        t.type({kEnter, k('f'), kEnter});  // DIST. ADJ, FOS. ADJ, mode 1
        for (auto key : c.typed) t.type_after(std::chrono::milliseconds(200), key);
        auto result = t.run([] { system_main(); });
        ASSERT_EQ(result.end, test::End::Stopped) << result;
        EXPECT_EQ(t.keys.remaining(), 0u);
        EXPECT_EQ(adjport[0], c.selected);
        if (c.h_posi < 0) {
            // Left at Esc: nothing sent; Down and Right went to the menus,
            // which show COLOR ADJ's pull-down.
            EXPECT_TRUE(test::waits_in(t, 2, 1, 0));
            for (const bus::Record& r : t.monitor().record()) EXPECT_FALSE(r.message);
        } else {
            EXPECT_EQ(t.monitor().control(0x20), c.h_posi);
            EXPECT_EQ(t.monitor().control(0x22), c.h_size);
        }
    }
}

// The exit dialog from the menus: N is no answer, Esc returns to the EXIT
// pull-down with the dialog's area cleared.
TEST(Technician, EscInTheExitDialogReturnsToTheExitPulldown) {
    test::TestMachine t;
    auto result = test::run_program(t, {kLeft, kEnter, kEnter, k('n'), k('N'), kEsc});
    ASSERT_EQ(result.end, test::End::Stopped) << result;
    EXPECT_TRUE(test::waits_in(t, 6, 5, 0));
    for (int row = 6; row <= 21; ++row)
        EXPECT_EQ(t.text(17, row, 48), std::string(48, ' ')) << row << "\n" << t.dump();
    EXPECT_TRUE(t.monitor().record().empty());
}

}  // namespace
