// The headless bench: the system's own functions run on a
// headless machine over the bus the command line chooses.
#include "app/bench/bench.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bus/monitor.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "model/fileio.h"
#include "model/record.h"
#include "support/doubles.h"
#include "support/work_dir.h"

namespace {

// A work folder whose model has an EDID of its own.
SFD model_in(const test::WorkDir& dir) {
    SFD model{};
    for (int a = 0; a < 128; ++a) model.DDC_Data.DATA[a] = static_cast<std::int8_t>(a * 7 + 3);
    SfdBytes bytes = encode_sfd(model);
    dir.write("MNT.WRK", "M.DAT\n");
    dir.write("M.SFD", std::string(bytes.begin(), bytes.end()));
    return model;
}

std::string screen_text(pc::Machine& machine, int column, int row, int length) {
    std::string text;
    for (int c = column - 1; c < column - 1 + length; ++c)
        text += static_cast<char>(machine.screen()[(row - 1) * 160 + c * 2]);
    return text;
}

TEST(Bench, RunsThePresenceCheckSetVcpAndAnEdidWriteWithNoTerminal) {
    for (bool i2c : {false, true}) {
        SCOPED_TRACE(i2c ? "the test I2C adapter" : "the simulated adapter");
        test::WorkDir dir;
        const SFD model = model_in(dir);
        app::Options options;
        options.i2c_sim = i2c;
        options.trace = (dir.path() / "bus.txt").string();
        test::VirtualClock clock;
        auto opened = app::Bench::open(options, clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Bench>>(opened));
        app::Bench& bench = *std::get<std::unique_ptr<app::Bench>>(opened);
        bus::Monitor& monitor =
            i2c ? bench.link().i2c_adapter()->monitor() : bench.link().simulator()->monitor();

        EXPECT_EQ(bench.model().outcome, ModelLoad::Outcome::Loaded);
        EXPECT_STREQ(workname, "M.DAT");
        EXPECT_EQ(presence_chk(), 0);
        EXPECT_EQ(set_vcp(0x10, 0x40), 1);
        EXPECT_EQ(monitor.control(0x10), 0x40);

        const EepromResult r = edid_write();
        EXPECT_TRUE(r.sent);
        EXPECT_EQ(r.messages, 8);
        for (bool acknowledged : r.acknowledged) EXPECT_TRUE(acknowledged);
        EXPECT_TRUE(r.request_acknowledged);
        EXPECT_TRUE(r.read_acknowledged);
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(eeprom_result.messages, 8);
        for (int a = 0; a < 128; ++a)
            EXPECT_EQ(monitor.eeprom(0xAE, static_cast<std::uint8_t>(0x80 + a)),
                      static_cast<std::uint8_t>(model.DDC_Data.DATA[a]));
        // The dump and its report in the machine's video memory.
        EXPECT_EQ(screen_text(bench.machine(), 62, 20, 16), "EDID Write OK !!");

        EXPECT_TRUE(bench.close().empty());
        std::ifstream trace(options.trace);
        std::stringstream lines;
        lines << trace.rdbuf();
        EXPECT_NE(lines.str().find("set control 10 = 40"), std::string::npos) << lines.str();
    }
}

TEST(Bench, AWriteThatComesBackWrongIsCountedAndACleanOneIsNot) {
    test::WorkDir dir;
    model_in(dir);
    app::Options options;
    options.faults.altered = {{0xAE, 0x85}, {0xAE, 0xF0}};
    test::VirtualClock clock;
    auto opened = app::Bench::open(options, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Bench>>(opened));
    EXPECT_EQ(edid_write().errors, 2);
    EXPECT_EQ(eeprom_result.errors, 2);
    EXPECT_EQ(id_write().errors, 0);
    EXPECT_EQ(eeprom_result.messages, 1);
}

TEST(Bench, SaysWhyItCannotOpen) {
    test::WorkDir dir;
    test::VirtualClock clock;
    app::Options options;
    options.trace = (dir.path() / "no-such-folder" / "bus.txt").string();
    auto refused = app::Bench::open(options, clock);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_NE(std::get<std::string>(refused).find("cannot write the trace file"),
              std::string::npos);
    // Without a work file the bench opens all the same, and says so.
    options.trace.clear();
    auto opened = app::Bench::open(options, clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Bench>>(opened));
    EXPECT_EQ(std::get<std::unique_ptr<app::Bench>>(opened)->model().outcome,
              ModelLoad::Outcome::NoWorkFile);
    EXPECT_STREQ(workname, "NONAME.SFD");
}

}  // namespace
