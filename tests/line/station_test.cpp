// The station's loop on the simulated monitor and the virtual clock, with
// scripted keys: refusals with a tone, the wait for the unit to be
// unplugged, keys typed while a unit runs. Its screen in a real terminal is
// tested in tests/e2e/station_test.cpp.
#include "line/station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bus/simulated_bus.h"
#include "line/bus_recorder.h"
#include "line_kit.h"
#include "link/lptport.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "support/cable.h"
#include "support/doubles.h"
#include "support/harness.h"

namespace {

using namespace std::chrono_literals;

// A bench whose cable can be pulled, the operator's keys scripted.
struct Station {
    Station() {
        sim.attach(&recorder);
        port_find();
        FDATA = line_kit::sample();
        setup.model = "CM1795.DAT";
        setup.unit.week = 23;
        setup.unit.year = setup.unit.this_year = 2026;
        setup.unit.timeout = 2s;
        setup.operator_name = "Ann";  // signed in from the start
    }
    // `text` a key every `gap` (5 ms: a scanner's pace), from `after` after
    // the key before.
    void type(const std::string& text, std::chrono::milliseconds after = 0ms,
              std::chrono::milliseconds gap = 5ms) {
        bool first = true;
        for (char c : text) {
            operator_keys.type_after(first ? after : gap, static_cast<std::uint8_t>(c));
            first = false;
        }
    }
    // The units run until Esc; `after` is told of each.
    std::vector<runrecord::Run> run(const std::string& recipe_text,
                                    const std::function<void(const runrecord::Run&)>& after = {}) {
        auto parsed = line::parse_recipe(recipe_text);
        auto& recipe = std::get<line::Recipe>(parsed);
        EXPECT_EQ(line::check_recipe(recipe, FDATA, "CM1795.DAT", true,
                                     {.operator_present = true, .answers = true}),
                  std::nullopt);
        std::vector<runrecord::Run> units;
        try {
            line::station_loop(recipe, setup, clock, keys, recorder, [&](runrecord::Run& r) {
                units.push_back(r);
                if (after) after(r);
            });
        } catch (const pc::RunStopped& stop) {
            ADD_FAILURE() << "the station did not end: " << stop.reason;
        }
        return units;
    }

    // Row `row` (1-based) of the screen, in code page 437.
    std::string row(int row) {
        const std::uint8_t* cells = machine.screen() + (row - 1) * 160;
        std::string text;
        for (int column = 0; column < 80; ++column) text += static_cast<char>(cells[column * 2]);
        return text;
    }

    test::VirtualClock clock;
    test::ScriptedKeys operator_keys{clock};
    test::RecordingSpeaker speaker{clock};
    line::StepKeys keys{clock, &operator_keys, &speaker};
    pc::NoScreen screen;
    bus::SimulatedBus sim{{}, &clock};
    test::Cable cable{sim, clock};
    line::BusRecorder recorder;
    pc::Machine machine{pc::Devices{&screen, &keys, &clock, &speaker, &cable}};
    pc::MachineScope scope{machine};
    line::StationSetup setup;
};

const std::string kRecipe =
    "serial-pattern 7A1K[0-9]{5}\nwait 1\npreset-start\nedid-write\nid-write\npreset-exit\n";
constexpr std::uint16_t kEsc = 27;

// A serial off the pattern, one the EDID refuses and one scanned twice in a
// row are refused with a tone; the others each run.
TEST(OperatorStation, RefusedSerialsSoundATone) {
    Station s;
    s.setup.wait_unplug = false;
    // Each after the unit before has run: keys typed during a run are dropped.
    for (const char* serial : {"7A1K40001\r", "7A1K40001\r", "X1\r", "7A1K40002\r"})
        s.type(serial, 2000ms);
    s.operator_keys.type_after(2000ms, kEsc);
    const std::vector<runrecord::Run> units = s.run(kRecipe);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].serial, "7A1K40001");
    EXPECT_EQ(units[1].serial, "7A1K40002");
    for (const auto& u : units) EXPECT_EQ(u.exit_status, 0) << u.reason;
    EXPECT_EQ(s.speaker.tones.size(), 2u);  // the duplicate and X1
    // A serial the EDID cannot hold is refused before it runs.
    Station t;
    t.setup.wait_unplug = false;
    t.type("7A1K400011234567\r");
    t.operator_keys.type(kEsc);
    EXPECT_TRUE(t.run("edid-write\n").empty());
    EXPECT_EQ(t.speaker.tones.size(), 1u);
}

// The line's server's news shows on the last row while it lasts, kept up
// to date while the station waits for a serial: the runs waiting, a login
// refused; nothing once all is sent.
TEST(OperatorStation, TheServersNewsShowsOnTheLastRow) {
    Station s;
    s.setup.wait_unplug = false;
    line::ServerNews news{"", 2};
    const auto refused_at = s.clock.now() + 3s;
    s.setup.server = [&] {
        if (s.clock.now() >= refused_at) news.refused = "cannot log in to the log server";
        return news;
    };
    std::vector<std::string> shown;  // the last row as each unit ended
    s.type("7A1K40001\r", 100ms);
    s.type("7A1K40002\r", 5000ms);  // after the refusal came
    s.operator_keys.type_after(2000ms, kEsc);
    const std::vector<runrecord::Run> units =
        s.run(kRecipe, [&](const runrecord::Run&) { shown.push_back(s.row(25)); });
    ASSERT_EQ(units.size(), 2u);
    EXPECT_NE(shown[0].find("Log server: 2 run(s) waiting to be sent"), std::string::npos)
        << shown[0];
    // Shown while the station waited for the second serial.
    EXPECT_NE(shown[1].find("The log server refused the login: the runs wait on this bench (2 "
                            "waiting)"),
              std::string::npos)
        << shown[1];
    news = {};
    Station t;
    t.setup.wait_unplug = false;
    t.setup.server = [&] { return news; };
    t.type("7A1K40001\r");
    t.operator_keys.type_after(2000ms, kEsc);
    ASSERT_EQ(t.run(kRecipe).size(), 1u);
    EXPECT_EQ(t.row(25).find_first_not_of(' '), std::string::npos) << t.row(25);
}

// A unit that failed is retested under its serial: scanned again it runs
// again, a run of the same unit; once it has passed, its serial again is
// refused with a tone.
TEST(OperatorStation, AFailedUnitIsRetestedUnderItsSerial) {
    Station s;
    s.setup.wait_unplug = false;
    for (int i = 0; i < 3; ++i) s.type("7A1K40001\r", 2000ms);
    s.operator_keys.type_after(2000ms, kEsc);
    line::Unit unit = s.setup.unit;
    unit.serial = "7A1K40001";
    const ddc::Edid edid = std::get<ddc::Edid>(line::unit_edid(FDATA, line::Recipe{}, unit));
    // The EEPROM holds the model's EDID, not the unit's: the first run
    // fails; then the unit's EDID is put there, as a repair would.
    const std::vector<runrecord::Run> units = s.run("edid-read\n", [&](const runrecord::Run&) {
        for (int n = 0; n < 128; ++n)
            s.sim.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + n), edid[n]);
    });
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].outcome, runrecord::Outcome::Fail);
    EXPECT_EQ(units[1].outcome, runrecord::Outcome::Pass) << units[1].reason;
    EXPECT_EQ(units[1].serial, "7A1K40001");
    EXPECT_EQ(s.speaker.tones.size(), 1u);  // the third scan, after the pass
    EXPECT_NE(s.row(4).find(line::kTwiceRefused), std::string::npos) << s.row(4);
}

// The next serial is taken once the unit has gone silent: with the cable
// pulled after the first unit, the second runs; with it never pulled, the
// station still waits for the unplug when Esc leaves it.
TEST(OperatorStation, TheNextUnitWaitsUntilThisOneIsUnplugged) {
    for (bool pulled : {true, false}) {
        SCOPED_TRACE(pulled ? "unplugged" : "never unplugged");
        Station s;
        if (pulled) s.cable.pull(test::Cable::Out::Monitor, 1s, 3s);
        s.type("7A1K40001\r");
        s.type("7A1K40002\r", 4000ms);
        s.operator_keys.type_after(3000ms, kEsc);
        const std::vector<runrecord::Run> units = s.run(kRecipe);
        ASSERT_EQ(units.size(), pulled ? 2u : 1u);
        for (const auto& u : units) EXPECT_EQ(u.exit_status, 0) << u.reason;
        // Never unplugged, the second serial came during the wait: dropped,
        // with the tone.
        EXPECT_EQ(s.speaker.tones.empty(), pulled);
    }
}

// The result names a monitor that is no unit above the large PASS or FAIL,
// and nothing there for a real one.
TEST(OperatorStation, TheResultNamesTheSimulatedMonitor) {
    for (const std::string label : {"SIMULATED MONITOR", ""}) {
        Station s;
        s.setup.wait_unplug = false;
        s.setup.not_a_unit = label;
        s.type("7A1K40001\r");
        s.operator_keys.type_after(2000ms, kEsc);
        ASSERT_EQ(s.run(kRecipe).size(), 1u);
        const std::string row = s.row(8);
        EXPECT_EQ(row.find("SIMULATED MONITOR") != std::string::npos, !label.empty()) << row;
        EXPECT_NE(s.row(9).find("\xDB\xDB\xDB\xDB"), std::string::npos);  // the large PASS
    }
}

// Keys typed while a unit runs, Esc and a whole scan among them, are
// dropped, with a tone for the burst: the unit runs to its end (its EEPROM
// write to its verify), the scan made ahead is not the next unit's, and the
// screen says what was dropped. The next serial typed once the station asks
// for it runs.
TEST(OperatorStation, KeysTypedWhileAUnitRunsAreDroppedWithATone) {
    for (const bool next : {true, false}) {
        SCOPED_TRACE(next ? "a next unit" : "Esc after the unit");
        Station s;
        s.setup.wait_unplug = false;
        s.type("7A1K40001\r");
        s.operator_keys.type_after(100ms, kEsc);  // during the EDID write
        s.type("7A1K40009\r", 100ms);             // the next unit's, scanned ahead
        if (next) s.type("7A1K40002\r", 2000ms);
        s.operator_keys.type_after(2000ms, kEsc);
        const std::vector<runrecord::Run> units = s.run(kRecipe);
        ASSERT_EQ(units.size(), next ? 2u : 1u);
        EXPECT_EQ(units[0].exit_status, 0) << units[0].reason;
        EXPECT_EQ(units[0].steps.size(), 5u);
        if (next) {
            EXPECT_EQ(units[1].serial, "7A1K40002");
        }
        ASSERT_EQ(s.speaker.tones.size(), 1u);
        EXPECT_GT(s.speaker.tones[0].start, 100ms);  // as it was typed, during the unit
        EXPECT_LT(s.speaker.tones[0].start, 400ms);
        // Said after the unit, until the next serial is typed.
        EXPECT_EQ(s.row(4).find(line::kKeysDropped) != std::string::npos, !next) << s.row(4);
    }
}

// A scan is read whole, as a scanner types it: 15, 16 and 64 characters
// and Enter in one burst each, every one the unit's serial in full; one
// longer than any serial is refused whole, with a tone.
TEST(OperatorStation, AScanIsReadWholeHoweverLong) {
    Station s;
    s.setup.wait_unplug = false;
    const std::vector<std::string> serials = {"ONEWRITE0000015", "ONEWRITE00000016",
                                              std::string(60, 'S') + "0064"};
    for (const std::string& serial : serials) s.type(serial + "\r", 2000ms, 0ms);
    s.type(std::string(line::kLongestSerial + 1, 'L') + "\r", 2000ms, 0ms);
    s.type("AFTER1\r", 1000ms, 0ms);
    s.operator_keys.type_after(2000ms, kEsc);
    const std::vector<runrecord::Run> units = s.run("wait 1\npreset-start\npreset-exit\n");
    ASSERT_EQ(units.size(), serials.size() + 1);
    for (std::size_t i = 0; i < serials.size(); ++i) {
        EXPECT_EQ(units[i].serial, serials[i]);
        EXPECT_EQ(units[i].exit_status, 0) << units[i].reason;
    }
    EXPECT_EQ(units.back().serial, "AFTER1");
    EXPECT_EQ(s.speaker.tones.size(), 1u);  // the one too long
}

// Each unit's light is asked for its own serial before its run (on the
// simulator each serial is a tube of its own); a recipe without steps of
// light asks for none, and a unit whose light has a fault is a bench fault
// with nothing sent, the next unit run as usual.
TEST(OperatorStation, EachUnitHasTheLightOfItsSerial) {
    Station s;
    s.setup.wait_unplug = false;
    std::vector<std::string> asked;
    s.setup.light = [&](const std::string& serial) {
        asked.push_back(serial);
        return line::Light{nullptr, nullptr, serial == "7A1K40001" ? "no colorimeter here" : ""};
    };
    for (const char* serial : {"7A1K40001\r", "7A1K40002\r"}) s.type(serial, 2000ms);
    s.operator_keys.type_after(2000ms, kEsc);
    const std::vector<runrecord::Run> units = s.run("wait 1\npattern white\n");
    EXPECT_EQ(asked, (std::vector<std::string>{"7A1K40001", "7A1K40002"}));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].outcome, runrecord::Outcome::BenchFault);
    EXPECT_EQ(units[0].reason, "no colorimeter here");
    EXPECT_TRUE(units[0].steps.empty());
    // No light given for it: nothing puts a field up.
    EXPECT_EQ(units[1].outcome, runrecord::Outcome::BenchFault);
    EXPECT_EQ(units[1].reason,
              "the recipe shows fields, and nothing on the bench puts one on the monitor");
    asked.clear();
    Station t;
    t.setup.wait_unplug = false;
    t.setup.light = s.setup.light;
    t.type("7A1K40003\r");
    t.operator_keys.type_after(2000ms, kEsc);
    EXPECT_EQ(t.run("wait 1\n").at(0).outcome, runrecord::Outcome::Pass);
    EXPECT_TRUE(asked.empty());
}

// The frames the monitor took, in order: the factory command (or the
// control's code) and its value, of each Set VCP frame.
// of records `from` to `to`.
std::vector<std::pair<int, int>> set_frames(const bus::Monitor& monitor, std::size_t from,
                                            std::size_t to) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = from; i < to; ++i) {
        const std::vector<std::uint8_t> b = test::values(monitor.record()[i].transfer);
        if (b.size() >= 7 && b[0] == 0x6E && b[2] == 0x84 && b[3] == 0x03)
            out.push_back({b[4], b[5] << 8 | b[6]});
    }
    return out;
}

// At the station the operator aligns a unit by hand on the program's own
// geometry screen and answers its question: a value left outside its
// limits fails the unit, and so does an N; either way the clean-up after
// finally takes it out of factory mode.
TEST(OperatorStation, TheOperatorAlignsByHandAndAnswersAndTheCleanUpRunsAfterAFailure) {
    Station s;
    s.setup.wait_unplug = false;
    const std::uint16_t kHsizeTooLarge[] = {pc::key::kDown, pc::key::kEnd, pc::key::kEsc};
    // The screen keeps its selection from one unit to the next, as from
    // the menus: H-SIZE is selected already.
    std::vector<std::uint16_t> within = {pc::key::kHome};
    for (int i = 0; i < 15; ++i) within.push_back(pc::key::kPgUp);  // 150
    within.push_back(pc::key::kEnter);
    s.type("7A1K40001\r", 100ms);
    bool first = true;
    for (std::uint16_t key : kHsizeTooLarge) {
        s.operator_keys.type_after(first ? 500ms : 20ms, key);
        first = false;
    }
    s.type("7A1K40002\r", 2000ms);
    first = true;
    for (std::uint16_t key : within) {
        s.operator_keys.type_after(first ? 500ms : 20ms, key);
        first = false;
    }
    s.operator_keys.type_after(500ms, 'n');
    s.operator_keys.type_after(2000ms, kEsc);
    std::vector<std::vector<std::pair<int, int>>> frames;
    std::size_t from = 0;
    std::vector<std::string> help_rows;
    const std::vector<runrecord::Run> units = s.run(
        "wait 1\npreset-start\nalign geometry 1 H-SIZE 140..160\nask \"Raster centred and free "
        "of moiré?\"\nfinally\npreset-exit\n",
        [&](const runrecord::Run&) {
            const std::size_t to = s.sim.monitor().record().size();
            frames.push_back(set_frames(s.sim.monitor(), from, to));
            from = to;
            help_rows.push_back(s.row(23));
        });
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(s.operator_keys.remaining(), 0u);
    const std::uint8_t h_size = FDATA.ADJ_Data[0][1];
    {
        SCOPED_TRACE("H-SIZE left at 255");
        const runrecord::Run& u = units[0];
        EXPECT_EQ(u.outcome, runrecord::Outcome::Fail);
        EXPECT_EQ(u.reason,
                  "align geometry 1 H-SIZE 140..160: mode 1 H-SIZE 255 above its limit "
                  "160 (limits 140 to 160)");
        ASSERT_EQ(u.steps.size(), 4u);  // the question never asked
        EXPECT_EQ(u.steps[3].step, "preset-exit");
        EXPECT_TRUE(u.steps[3].ok);
        // The screen sent H-SIZE as the operator moved it, stored nothing
        // (Esc), and the clean-up sent preset-exit after it.
        const auto& f = frames[0];
        const auto last_size = std::find(f.rbegin(), f.rend(), std::pair<int, int>{h_size, 255});
        const auto exit = std::find(f.rbegin(), f.rend(), std::pair<int, int>{0xE2, 0});
        ASSERT_NE(last_size, f.rend());
        ASSERT_NE(exit, f.rend());
        EXPECT_LT(exit, last_size);  // later, reading from the end
        EXPECT_EQ(std::count(f.begin(), f.end(), std::pair<int, int>{0xEA, 0}), 0);
    }
    {
        SCOPED_TRACE("H-SIZE at 150, stored; the question answered N");
        const runrecord::Run& u = units[1];
        EXPECT_EQ(u.outcome, runrecord::Outcome::Fail);
        EXPECT_EQ(u.reason, "ask \"Raster centred and free of moiré?\": answered N");
        ASSERT_EQ(u.steps.size(), 5u);
        EXPECT_TRUE(u.steps[2].ok) << u.steps[2].reason;
        EXPECT_EQ(u.steps[2].measurements[1].name, "mode 1 H-SIZE");
        EXPECT_EQ(u.steps[2].measurements[1].value, 150);
        EXPECT_EQ(u.steps[3].measurements.at(0).value, 0);
        EXPECT_EQ(u.steps[4].step, "preset-exit");
        const auto& f = frames[1];
        EXPECT_EQ(std::count(f.begin(), f.end(), std::pair<int, int>{0xEA, 0}), 1);
        EXPECT_EQ(f.back(), (std::pair<int, int>{0xE2, 0}));
    }
    // The station's own keys' row again once the screen and the question
    // are done.
    for (const std::string& row : help_rows)
        EXPECT_NE(row.find(line::kRunKeys), std::string::npos) << row;
}

// The station's rows are code page 437: a step's UTF-8 (a question's é) is
// shown as its character, a long step is cut at a character with a blank
// left before its result, and the result's reason likewise.
TEST(OperatorStation, StepsAndReasonsShowInTheScreensCodePage) {
    Station s;
    s.setup.wait_unplug = false;
    s.type("7A1K40001\r", 100ms);
    s.operator_keys.type_after(500ms, 'y');
    s.operator_keys.type_after(500ms, 'n');
    s.operator_keys.type_after(2000ms, kEsc);
    const std::string x27(27, 'x');
    std::vector<std::string> rows;
    const std::vector<runrecord::Run> units =
        s.run("wait 1\nask \"" + x27 + "é\"\nask \"Moiré?\"\n", [&](const runrecord::Run&) {
            for (int row = 1; row <= 25; ++row) rows.push_back(s.row(row));
        });
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(rows.size(), 25u);
    const std::string result = s.row(17);
    rows.push_back(result);
    for (const std::string& row : rows)
        EXPECT_EQ(row.find('\xC3'), std::string::npos) << row;  // no UTF-8 lead byte
    EXPECT_NE(rows[7].find(x27 + "\x82 ok"), std::string::npos) << rows[7];
    EXPECT_NE(rows[8].find("ask \"Moir\x82?\""), std::string::npos) << rows[8];
    EXPECT_NE(result.find("ask \"Moir\x82?\": answered N"), std::string::npos) << result;
}

}  // namespace

// The operator signs in before the first serial (a name may hold the PC's
// letters: recorded in UTF-8); F2 signs the next one in, Esc there keeping
// the one signed in. The header counts the shift's units, a retest too, and
// its first-pass yield from each unit's first judged run; a sign-in begins
// them again, and each record names the operator signed in.
TEST(OperatorStation, OperatorsSignInAndChangeAtAShiftsEnd) {
    Station s;
    s.setup.wait_unplug = false;
    s.setup.operator_name.clear();
    line::Unit unit = s.setup.unit;
    auto put_edid = [&](const std::string& serial) {
        unit.serial = serial;
        const ddc::Edid edid = std::get<ddc::Edid>(line::unit_edid(FDATA, line::Recipe{}, unit));
        for (int n = 0; n < 128; ++n)
            s.sim.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + n), edid[n]);
    };
    put_edid("7A1K40002");  // B passes, A fails, A's retest passes, D and C fail
    s.type("Ann\r", 100ms);
    for (const char* serial : {"7A1K40002\r", "7A1K40001\r", "7A1K40001\r", "7A1K40004\r"})
        s.type(serial, 2000ms);
    s.operator_keys.type_after(2000ms, pc::key::f(2));
    s.operator_keys.type_after(200ms, kEsc);  // back: still Ann's shift
    s.operator_keys.type_after(200ms, pc::key::f(2));
    s.type("  Zo\x89\r", 200ms);  // blanks around a badge are no part of it
    s.type("7A1K40003\r", 2000ms);
    s.operator_keys.type_after(2000ms, kEsc);
    std::vector<std::string> header;  // row 2 as each unit ended, before it counted
    const std::vector<runrecord::Run> units = s.run("edid-read\n", [&](const runrecord::Run& r) {
        header.push_back(s.row(2));
        if (r.outcome == runrecord::Outcome::Fail && r.serial == "7A1K40001") put_edid(r.serial);
    });
    header.push_back(s.row(2));
    ASSERT_EQ(units.size(), 5u);
    const std::vector<runrecord::Outcome> outcomes = {
        runrecord::Outcome::Pass, runrecord::Outcome::Fail, runrecord::Outcome::Pass,
        runrecord::Outcome::Fail, runrecord::Outcome::Fail};
    const std::vector<std::string> operators = {"Ann", "Ann", "Ann", "Ann", "Zo\xC3\xAB"};
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].outcome, outcomes[i]) << i << " " << units[i].reason;
        EXPECT_EQ(units[i].operator_name, operators[i]) << i;
    }
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"OPERATOR : Ann", "UNITS : 0    FIRST PASS YIELD : -"},
        {"OPERATOR : Ann", "UNITS : 1    FIRST PASS YIELD : 100.0 %"},
        {"OPERATOR : Ann", "UNITS : 2    FIRST PASS YIELD : 50.0 %"},
        // The retest counts as a unit, not in the yield; a sign-in begins anew.
        {"OPERATOR : Ann", "UNITS : 3    FIRST PASS YIELD : 50.0 %"},
        {"OPERATOR : Zo\x89", "UNITS : 0    FIRST PASS YIELD : -"},
        {"OPERATOR : Zo\x89", "UNITS : 1    FIRST PASS YIELD : 0.0 %"},
    };
    ASSERT_EQ(header.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(header[i].find(" " + shown[i].first + " "), 0u) << header[i];
        EXPECT_NE(header[i].find(shown[i].second), std::string::npos) << header[i];
    }
    EXPECT_TRUE(s.speaker.tones.empty());

    // Esc at the sign-in ends the station before any unit.
    Station t;
    t.setup.operator_name.clear();
    t.type("7A1K40001");
    t.operator_keys.type_after(100ms, kEsc);
    EXPECT_TRUE(t.run(kRecipe).empty());
    EXPECT_NE(t.row(4).find(line::kOperatorPrompt), std::string::npos) << t.row(4);
}

// A check before the unit that refuses it ends it before its first step:
// nothing goes to the bus, FAIL with its reason. A command told of the
// result that failed is said under the result, the unit's outcome as it
// was.
TEST(OperatorStation, ACheckBeforeTheUnitAndACommandAfterItAreSaid) {
    Station s;
    s.setup.wait_unplug = false;
    s.setup.before_unit = [](runrecord::Run& run) {
        if (run.serial != "7A1K40002") return true;
        run.outcome = runrecord::Outcome::Fail;
        run.exit_status = 1;
        run.reason = "before-unit refused the unit: exit status 1: not through burn-in";
        return false;
    };
    s.type("7A1K40001\r");
    s.type("7A1K40002\r", 2000ms);
    s.operator_keys.type_after(2000ms, kEsc);
    const std::vector<runrecord::Run> units = s.run(kRecipe);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].outcome, runrecord::Outcome::Pass);
    EXPECT_EQ(units[1].outcome, runrecord::Outcome::Fail);
    EXPECT_TRUE(units[1].steps.empty());
    EXPECT_EQ(s.sim.monitor().factory().preset_exits, 1);  // the first unit's: nothing sent
    EXPECT_NE(s.row(17).find("before-unit refused the unit: exit status 1: not through burn-in"),
              std::string::npos)
        << s.row(17);

    Station t;
    t.setup.wait_unplug = false;
    t.type("7A1K40001\r");
    t.operator_keys.type_after(2000ms, kEsc);
    std::vector<runrecord::Run> told;
    line::station_loop(std::get<line::Recipe>(line::parse_recipe(kRecipe)), t.setup, t.clock,
                       t.keys, t.recorder, [&](runrecord::Run& r) {
                           runrecord::Hook hook;
                           hook.hook = "on-result";
                           hook.ok = false;
                           hook.exit_status = 1;
                           hook.reason = "exit status 1: no paper";
                           r.hooks.push_back(hook);
                           told.push_back(r);
                       });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, runrecord::Outcome::Pass);
    EXPECT_NE(t.row(19).find(" on-result: exit status 1: no paper "), std::string::npos)
        << t.row(19);
    EXPECT_NE(t.row(9).find("\xDB\xDB\xDB\xDB"), std::string::npos);  // the large PASS
}
