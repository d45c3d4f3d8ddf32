// A technician's run at the bench, the whole program driven by keys alone on
// the sample model and the simulated monitor: preset start, the EDID and the
// manufacturer ID written and verified, preset exit, exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
// From the COMMAND pull-down: Right twice to EEPROM; KX4 W_EDID and a key
// after its report; KX4 7QF and a key after its report.
const std::vector<std::uint16_t> kEeprom = {kRight, kRight, k('6'), kEnter, k('2'), kEnter};
// Left twice back to COMMAND, PRESET EXIT, Y.
const std::vector<std::uint16_t> kPresetExit = {kLeft, kLeft, k('e'), k('y')};
// From COMMAND Left three times to EXIT (wrapping), its item, Y.
const std::vector<std::uint16_t> kExit = {kLeft, kLeft, kLeft, kEnter, k('y')};

TEST(Technician, ARunAtTheBenchEndsWithStatus1AndTheMonitorHoldingTheModel) {
    Bench bench;
    test::TestMachine t;
    for (const auto* part : {&kPresetStart, &kEeprom, &kPresetExit, &kExit})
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
    for (int a = 0; a < 128; ++a)
        ASSERT_EQ(monitor.eeprom(0xAE, 0x80 + a), bench.model.DDC_Data.DATA[a] & 0xFF) << a;
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(monitor.eeprom(0xAC, 0xF0 + i), bench.model.MANUFAC_Data[i % 8][i / 8]) << i;

    // What went on the bus, in the order the technician chose it (each
    // screen's presence checks left out).
    std::vector<std::string> expected{"set control E0 = 00 (preset start)"};
    for (const char* offset : {"80", "90", "A0", "B0", "C0", "D0", "E0", "F0"})
        expected.push_back(std::string("EEPROM write AE:") + offset + ", 16 bytes");
    for (const char* more :
         {"EEPROM read request AE:80", "read 128 bytes", "EEPROM write AC:F0, 16 bytes",
          "EEPROM read request AC:F0", "read 16 bytes", "set control E2 = 00 (preset exit)"})
        expected.push_back(more);
    std::vector<std::string> seen;
    for (const bus::Record& r : monitor.record()) {
        std::string what = bus::describe(r.transfer);
        if (what != "presence check") seen.push_back(what);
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

}  // namespace
