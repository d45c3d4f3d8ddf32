// A recipe run on the simulated monitor, on a headless machine and the
// virtual clock: what each step sends and records, the same traffic as the
// unit done by hand through the dialogs, and each fault's exit status.
#include "line/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "align/bars.h"
#include "align/dataout.h"
#include "app/bench/light_bench.h"
#include "bus/simulated_bus.h"
#include "instrument/simulated_colorimeter.h"
#include "line/bus_recorder.h"
#include "line_kit.h"
#include "link/eeprom.h"
#include "link/lptport.h"
#include "platform/headless.h"
#include "support/cable.h"
#include "support/doubles.h"
#include "support/harness.h"

namespace {

using namespace std::chrono_literals;

using line_kit::sample;
using test::read_file;

line::Unit a_unit() {
    line::Unit unit;
    unit.serial = "7A1K40322";
    unit.week = 23;
    unit.year = 2026;
    unit.this_year = 2026;
    unit.timeout = 2s;
    return unit;
}

using Traffic = std::vector<std::pair<std::vector<std::uint8_t>, long>>;

// What a monitor saw: each transfer's bytes, and when it began (ms from the
// first).
Traffic traffic(const bus::Monitor& monitor) {
    Traffic out;
    const auto& record = monitor.record();
    for (const bus::Record& r : record)
        out.push_back(
            {test::values(r.transfer),
             static_cast<long>((r.transfer.start - record.front().transfer.start) / 1ms)});
    return out;
}

// A bench: the simulated monitor with `faults`, a headless machine on it
// whose keys bound each step, and the sample model.
struct Bench {
    explicit Bench(const bus::Faults& faults = {}) : sim(faults, &clock) {
        sim.attach(&recorder);
        port_find();
        FDATA = sample();
    }
    runrecord::Run run(const std::string& text, const line::Unit& unit = a_unit()) {
        auto parsed = line::parse_recipe(text);
        EXPECT_TRUE(std::holds_alternative<line::Recipe>(parsed));
        auto& recipe = std::get<line::Recipe>(parsed);
        EXPECT_EQ(line::check_recipe(recipe, FDATA, "CM1795.DAT", unit.serial.has_value(),
                                     {.operator_present = unit.station != nullptr,
                                      .answers = unit.answer.has_value()}),
                  std::nullopt);
        runrecord::Run run;
        line::run_recipe(recipe, unit, clock, keys, recorder, run);
        return run;
    }
    test::VirtualClock clock;
    bus::SimulatedBus sim;
    line::BusRecorder recorder;
    // The operator's keys, for the steps done by hand.
    test::ScriptedKeys operator_keys{clock};
    line::StepKeys keys{clock, &operator_keys};
    pc::HeadlessMachine machine{clock, &sim, nullptr, &keys};
};

// A bench whose monitor's cable is out from `from` to `to`.
struct CabledBench {
    CabledBench(std::chrono::microseconds from, std::chrono::microseconds to) {
        cable.pull(test::Cable::Out::Monitor, from, to);
        sim.attach(&recorder);
        port_find();
        FDATA = sample();
    }
    runrecord::Run run(const std::string& text) {
        auto parsed = line::parse_recipe(text);
        auto& recipe = std::get<line::Recipe>(parsed);
        EXPECT_EQ(line::check_recipe(recipe, FDATA, "CM1795.DAT", true), std::nullopt);
        runrecord::Run run;
        line::run_recipe(recipe, a_unit(), clock, keys, recorder, run);
        return run;
    }
    test::VirtualClock clock;
    bus::SimulatedBus sim{{}, &clock};
    test::Cable cable{sim, clock};
    line::BusRecorder recorder;
    line::StepKeys keys{clock};
    pc::HeadlessMachine machine{clock, &cable, nullptr, &keys};
};

const std::string kWholeUnit = "preset-start\nedid-write\nid-write\npreset-exit\n";

// The bench's light on a bench's simulated monitor: the unit's tube, the
// simulated colorimeter and the monitor's own fields, as the app builds it.
struct Lit {
    Lit(Bench& bench, const bus::Faults& faults = {}, const std::string& serial = "7A1K40322")
        : light(bench.sim.monitor(), app::model_light_controls(), serial, faults, bench.clock) {}
    line::Light of() { return {&light.colorimeter(), &light.pattern(), ""}; }
    instrument::SimulatedBench light;
};

line::Unit lit_unit(line::Light light) {
    line::Unit unit = a_unit();
    unit.light = light;
    return unit;
}

const runrecord::Measurement* find(const runrecord::Step& step, const std::string& name) {
    for (const runrecord::Measurement& m : step.measurements)
        if (m.name == name) return &m;
    return nullptr;
}

TEST(Run, TheSampleRecipeDoesAWholeUnit) {
    Bench bench;
    const runrecord::Run run = bench.run(read_file(IICADJ_SAMPLE_RECIPE));
    EXPECT_EQ(run.outcome, runrecord::Outcome::Pass) << run.reason;
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.failed_step, "");
    ASSERT_EQ(run.steps.size(), 5u);
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        EXPECT_TRUE(run.steps[i].ok) << run.steps[i].step << ": " << run.steps[i].reason;
        EXPECT_EQ(run.steps[i].seq, static_cast<int>(i) + 1);
    }

    const runrecord::Step& start = run.steps[1];
    EXPECT_EQ(start.step, "preset-start");
    EXPECT_EQ(start.sent,
              (std::vector<std::uint8_t>{0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59}));
    EXPECT_TRUE(start.acknowledged);
    EXPECT_EQ(start.retries, 0);

    // The monitor holds the unit's own EDID, as edid-write recorded it: the
    // block's bytes as written and read back, the step's last frame the read
    // request that asked for them back.
    EXPECT_EQ(run.steps[2].verify_count, 0);
    ASSERT_EQ(run.eeprom.size(), 2u);
    const runrecord::EepromBlock& edid = run.eeprom[0];
    EXPECT_EQ(edid.seq, 1);
    EXPECT_EQ(edid.block, "edid");
    EXPECT_EQ(edid.read_back, edid.sent);
    EXPECT_EQ(run.steps[2].read, edid.read_back);
    EXPECT_EQ(std::vector<std::uint8_t>(run.steps[2].sent.begin(), run.steps[2].sent.begin() + 7),
              (std::vector<std::uint8_t>{0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80}));
    ASSERT_EQ(edid.sent.size(), 128u);
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(bench.sim.monitor().eeprom(0xAE, static_cast<std::uint8_t>(0x80 + n)),
                  edid.sent[n])
            << n;
    auto stamped = line::unit_edid(sample(), line::Recipe{}, a_unit());
    EXPECT_EQ(edid.sent, std::vector<std::uint8_t>(std::get<ddc::Edid>(stamped).begin(),
                                                   std::get<ddc::Edid>(stamped).end()));
    EXPECT_EQ(ddc::descriptor_text(std::get<ddc::Edid>(stamped), ddc::kSerialTag), "7A1K40322");
    EXPECT_EQ(ddc::display_id(std::get<ddc::Edid>(stamped)).serial, 40322u);

    EXPECT_EQ(run.steps[3].verify_count, 0);
    const runrecord::EepromBlock& id = run.eeprom[1];
    EXPECT_EQ(id.seq, 2);
    EXPECT_EQ(std::string(id.sent.begin(), id.sent.end()), "NORVALE CM1795A ");
    EXPECT_FALSE(bench.sim.monitor().factory().preset_mode);
    EXPECT_EQ(bench.sim.monitor().factory().preset_exits, 1);
}

// The same unit by hand, through the dialogs and the EEPROM screens, puts the
// same transfers on the bus at the same times as the recipe.
TEST(Run, ARecipeSendsWhatTheScreensSend) {
    ddc::Edid stamped;
    Traffic by_recipe;
    {
        Bench bench;
        const runrecord::Run run = bench.run(kWholeUnit);
        ASSERT_EQ(run.exit_status, 0) << run.reason;
        stamped = std::get<ddc::Edid>(line::unit_edid(sample(), line::Recipe{}, a_unit()));
        by_recipe = traffic(bench.sim.monitor());
    }
    test::TestMachine hand;
    FDATA = sample();
    for (int n = 0; n < 128; ++n) FDATA.DDC_Data.DATA[n] = static_cast<std::int8_t>(stamped[n]);
    hand.type({'Y'});
    ASSERT_EQ(hand.run(adj_start).end, test::End::Returned);
    hand.type({pc::key::kEnter});
    ASSERT_EQ(hand.run(kx4_edid).end, test::End::Returned);
    hand.type({pc::key::kEnter});
    ASSERT_EQ(hand.run(kx4_7qf).end, test::End::Returned);
    hand.type({'Y'});
    ASSERT_EQ(hand.run(adj_exit).end, test::End::Returned);
    const Traffic by_hand = traffic(hand.sim.monitor());
    ASSERT_GT(by_hand.size(), 10u);
    EXPECT_EQ(by_recipe, by_hand);
}

TEST(Run, EachStepSendsItsScreensFrameAndPause) {
    Bench bench;
    const runrecord::Run run = bench.run(
        "wait\ngeometry 2 H-SIZE 150\ngeometry-store\ntilt 60\ntilt-store\n"
        "drive 3 B-DRIVE 0x80\ndrive-store 3\nluminance BRIGHTNESS 90\nluminance-store\n"
        "user-clear\neeprom-clear\n");
    ASSERT_EQ(run.exit_status, 0) << run.reason;
    const struct {
        std::vector<std::uint8_t> frame;  // without the checksum
        double ms;
    } expected[] = {
        {{0x6E}, 5},
        {{0x6E, 0x50, 0x84, 0x03, 0x22, 0x00, 150}, 30},
        {{0x6E, 0x50, 0x84, 0x03, 0xEA, 0x00, 0x00}, 150},
        {{0x6E, 0x50, 0x84, 0x03, 0x44, 0x00, 60}, 30},
        {{0x6E, 0x50, 0x84, 0x03, 0xEC, 0x00, 0x00}, 150},
        {{0x6E, 0x50, 0x84, 0x03, 0x1A, 0x00, 0x80}, 30},
        {{0x6E, 0x50, 0x84, 0x03, 0xEB, 0x00, 3}, 200},
        {{0x6E, 0x50, 0x84, 0x03, 0x10, 0x00, 90}, 30},
        {{0x6E, 0x50, 0x84, 0x03, 0xEC, 0x00, 0x00}, 150},
        {{0x6E, 0x50, 0x84, 0x03, 0xE4, 0x00, 0x01}, 0},
        {{0x6E, 0x50, 0x84, 0x03, 0xE4, 0x00, 0x00}, 200},
    };
    ASSERT_EQ(run.steps.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const runrecord::Step& step = run.steps[i];
        std::vector<std::uint8_t> frame = step.sent;
        if (frame.size() > 1) frame.pop_back();
        EXPECT_EQ(frame, expected[i].frame) << step.step;
        EXPECT_TRUE(step.acknowledged) << step.step;
        // The step's own pauses, and the messages and presence checks at
        // 5 ms each (the bus itself takes no virtual time).
        EXPECT_GE(step.milliseconds, expected[i].ms) << step.step;
        EXPECT_LE(step.milliseconds, expected[i].ms + 10) << step.step;
    }
    EXPECT_EQ(bench.sim.monitor().control(0x22), 150);
    EXPECT_EQ(bench.sim.monitor().factory().last_colour, 3);
    EXPECT_EQ(bench.sim.monitor().factory().eeprom_clears, 1);
}

// Every control a step set, as the bars name it, with its display mode or
// colour setting, at the last value the monitor took: a control set again
// keeps its place, a verify step's control is the mode's or setting's the
// run chose last, and a step the monitor did not take leaves none.
TEST(Run, EachControlSetIsRecordedAtItsLastValue) {
    Bench bench;
    const runrecord::Run run = bench.run(
        "geometry 1 H-POSI 130\ngeometry 2 H-POSI 120\ngeometry 1 H-POSI 131\ngeometry-store\n"
        "tilt 63\ndrive 3 0x1A 128\ndrive 3 SUB CONTRAST 90\nluminance ABL 40\n"
        "verify B-DRIVE 127\nverify H-POSI 131\nverify CONTRAST 200\n");
    ASSERT_EQ(run.exit_status, 0) << run.reason;
    const std::vector<runrecord::ControlValue> expected = {
        {1, "mode 1", "H-POSI", 131},    {2, "mode 2", "H-POSI", 120},        {3, "", "TILT", 63},
        {4, "colour 3", "B-DRIVE", 127}, {5, "colour 3", "SUB CONTRAST", 90}, {6, "", "ABL", 40},
        {7, "", "CONTRAST", 200},
    };
    ASSERT_EQ(run.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.controls[i].seq, expected[i].seq) << i;
        EXPECT_EQ(run.controls[i].mode, expected[i].mode) << i;
        EXPECT_EQ(run.controls[i].control, expected[i].control) << i;
        EXPECT_EQ(run.controls[i].value, expected[i].value) << i;
    }
    // A set the monitor did not acknowledge, or a verify read back
    // different, leaves the control out.
    for (const char* fault : {"nack", "ignore-writes"}) {
        Bench faulty(std::string(fault) == "nack"
                         ? test::faults([](bus::Faults& f) { f.nack_byte = 6; })
                         : test::faults([](bus::Faults& f) { f.ignore_writes = true; }));
        const runrecord::Run failed =
            faulty.run(std::string(fault) == "nack" ? "tilt 63\n" : "verify TILT 63\n");
        EXPECT_EQ(failed.exit_status, 1) << fault;
        EXPECT_TRUE(failed.controls.empty()) << fault;
    }
}

// Each fault of the bench or the unit, the exit status it comes to, the step
// it ends on, and why. After the step that fails nothing more is sent.
TEST(Run, FaultsEndTheRunWithTheirStatus) {
    const std::string recipe = "wait 1\n" + kWholeUnit;
    const struct {
        const char* name;
        bus::Faults faults;
        int status;
        int last_step;  // 1-based, the step the run ends on
        const char* reason;
    } cases[] = {
        {"none", {}, 0, 5, ""},
        {"absent", test::faults([](bus::Faults& f) { f.absent = true; }), 3, 1,
         "no monitor answered within 1.0 s"},
        {"late", test::faults([](bus::Faults& f) { f.late = 4; }), 0, 5, ""},
        // The bench's own fault named rather than the monitor blamed.
        {"scl stuck low", test::faults([](bus::Faults& f) { f.scl_low = true; }), 3, 1,
         "SCL held low: check the cable and the monitor's power"},
        {"sda stuck low", test::faults([](bus::Faults& f) { f.sda_low = true; }), 3, 1,
         "SDA held low: check the cable and the monitor's power"},
        {"both lines low", test::faults([](bus::Faults& f) { f.scl_low = f.sda_low = true; }), 3, 1,
         "SCL and SDA held low"},
        {"no adapter", test::faults([](bus::Faults& f) { f.no_adapter = true; }), 3, 1,
         "no adapter on LPT1: its check bit reads 1"},
        {"nack at the command byte", test::faults([](bus::Faults& f) { f.nack_byte = 4; }), 1, 2,
         "not acknowledged within 2.0 s"},
        {"nack a few times", test::faults([](bus::Faults& f) {
             f.nack_byte = 6;
             f.nack_count = 3;
         }),
         0, 5, ""},
        {"altered EDID byte", test::faults([](bus::Faults& f) {
             f.altered = {{0xAE, 0x80 + 12}};
         }),
         1, 3, "1 byte read back different"},
        {"altered ID byte", test::faults([](bus::Faults& f) {
             f.altered = {{0xAC, 0xF3}};
         }),
         1, 4, "1 byte read back different"},
        {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), 1, 3,
         "bytes read back different"},
        {"mute-reads", test::faults([](bus::Faults& f) { f.mute_reads = true; }), 1, 3,
         "bytes read back different"},
    };
    for (const auto& c : cases) {
        Bench bench(c.faults);
        const runrecord::Run run = bench.run(recipe);
        EXPECT_EQ(run.exit_status, c.status) << c.name << ": " << run.reason;
        EXPECT_EQ(static_cast<int>(run.steps.size()), c.last_step) << c.name;
        if (run.steps.empty()) continue;
        EXPECT_NE(run.steps.back().reason.find(c.reason), std::string::npos)
            << c.name << ": " << run.steps.back().reason;
        EXPECT_EQ(run.steps.back().ok, c.status == 0) << c.name;
        EXPECT_EQ(run.failed_step, c.status == 0 ? "" : run.steps.back().step) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(run.reason, run.steps.back().step + ": " + run.steps.back().reason) << c.name;
        }
        // Nothing went to the bus after the step that ended the run.
        EXPECT_TRUE(bench.recorder.take().empty()) << c.name;
    }
}

// A time-out below 0.1 s is said with its own figure, not as "0.0 s".
TEST(Run, AShortTimeOutIsSaidWithItsFigure) {
    for (const auto& [recipe, said] : std::vector<std::pair<const char*, const char*>>{
             {"wait 0.05\n", "no monitor answered within 0.05 s"},
             {"wait 0.001\n", "no monitor answered within 0.001 s"},
             {"wait 0.25\n", "no monitor answered within 0.25 s"},
             {"wait 12\n", "no monitor answered within 12.0 s"},
         }) {
        Bench bench(test::faults([](bus::Faults& f) { f.absent = true; }));
        const runrecord::Run run = bench.run(recipe);
        ASSERT_EQ(run.steps.size(), 1u) << recipe;
        EXPECT_EQ(run.steps[0].reason, said) << recipe;
    }
}

// A recipe says how the EDID's serial number is made: the serial text's
// trailing digits (the default), or none (0); a number given for the unit
// is its own either way.
TEST(Run, TheRecipeSaysHowTheSerialNumberIsMade) {
    auto number = [](const std::string& recipe, const line::Unit& unit) {
        const auto stamped =
            line::unit_edid(sample(), std::get<line::Recipe>(line::parse_recipe(recipe)), unit);
        const ddc::Edid& edid = std::get<ddc::Edid>(stamped);
        return ddc::display_id(edid).serial;
    };
    line::Unit unit = a_unit();  // 7A1K40322
    EXPECT_EQ(number("edid-write\n", unit), 40322u);
    EXPECT_EQ(number("serial-number digits\nedid-write\n", unit), 40322u);
    EXPECT_EQ(number("serial-number none\nedid-write\n", unit), 0u);
    unit.serial_number = 7;
    EXPECT_EQ(number("serial-number none\nedid-write\n", unit), 7u);
    // Without a serial the model's block is as it is.
    line::Unit no_serial;
    EXPECT_EQ(number("serial-number none\nwait\n", no_serial),
              ddc::display_id(model_edid(sample())).serial);
}

// A cable pulled during the EDID write: the monitor had answered, so the
// unit fails (status 1), at that step, and nothing is sent after it.
TEST(Run, AMonitorUnpluggedMidRunFailsTheUnitAtThatStep) {
    CabledBench bench(100ms, std::chrono::hours(1));
    test::Cable& cable = bench.cable;
    line::BusRecorder& recorder = bench.recorder;
    const runrecord::Run run = bench.run("wait\n" + kWholeUnit);
    EXPECT_EQ(run.exit_status, 1) << run.reason;
    ASSERT_EQ(run.steps.size(), 3u);
    EXPECT_EQ(run.steps[2].step, "edid-write");
    // Unanswered, every byte reads 0xFF: all but the EDID's own 0xFF bytes differ.
    const ddc::Edid unit = std::get<ddc::Edid>(line::unit_edid(sample(), line::Recipe{}, a_unit()));
    EXPECT_EQ(run.steps[2].verify_count, 128 - std::count(unit.begin(), unit.end(), 0xFF));
    const std::uint64_t writes = cable.writes;
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(cable.writes, writes);
}

// edid-read reads the EDID EEPROM at 0x50 and compares it with the unit's, on
// the lines and by messages.
TEST(Run, TheEdidReadBackComparesWhatAPcReads) {
    const ddc::Edid unit = std::get<ddc::Edid>(line::unit_edid(sample(), line::Recipe{}, a_unit()));
    for (int altered : {-1, 20}) {
        Bench bench;
        for (int n = 0; n < 128; ++n)
            bench.sim.monitor().set_eeprom(
                0xAE, static_cast<std::uint8_t>(0x80 + n),
                static_cast<std::uint8_t>(n == altered ? ~unit[n] : unit[n]));
        const runrecord::Run run = bench.run("edid-read\n");
        ASSERT_EQ(run.steps.size(), 1u);
        EXPECT_EQ(run.steps[0].verify_count, altered < 0 ? 0 : 1);
        EXPECT_EQ(run.exit_status, altered < 0 ? 0 : 1);
        EXPECT_TRUE(run.eeprom.empty());  // read, not written
        ASSERT_EQ(run.steps[0].read.size(), 128u);
        EXPECT_EQ(run.steps[0].sent, (std::vector<std::uint8_t>{0xA0, 0x00}));
    }
    test::MessagePath path;
    test::TestMachine messages(path);
    FDATA = sample();
    for (int n = 0; n < 128; ++n)
        messages.monitor().set_eeprom(0xAE, static_cast<std::uint8_t>(0x80 + n), unit[n]);
    line::BusRecorder recorder;
    messages.i2c->attach(&recorder);
    line::StepKeys keys(messages.clock);
    auto parsed = line::parse_recipe("edid-read\n");
    auto& recipe = std::get<line::Recipe>(parsed);
    ASSERT_EQ(line::check_recipe(recipe, FDATA, "CM1795.DAT", true), std::nullopt);
    runrecord::Run run;
    line::run_recipe(recipe, a_unit(), messages.clock, keys, recorder, run);
    EXPECT_EQ(run.exit_status, 0) << run.reason;
    EXPECT_EQ(run.steps[0].verify_count, 0);
}

// verify sets a control, reads it back by Get VCP and compares: the value
// arrived, a monitor that ignored the write (it answers with the value it
// had), and a code the monitor says it lacks.
TEST(Run, AVerifyStepSetsReadsBackAndCompares) {
    const int code = sample().ADJ_Data[0][13];  // R-DRIVE
    const struct {
        const char* name;
        bus::Faults faults;
        int status;
        std::string reason;
    } cases[] = {
        {"arrived", {}, 0, ""},
        {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), 1,
         "; read back "},
        {"unsupported",
         test::faults([&](bus::Faults& f) { f.unsupported = {static_cast<std::uint8_t>(code)}; }),
         1, "unsupported"},
    };
    for (const auto& c : cases) {
        Bench bench(c.faults);
        const runrecord::Run run = bench.run("verify R-DRIVE 201\n");
        ASSERT_EQ(run.steps.size(), 1u) << c.name;
        const runrecord::Step& step = run.steps[0];
        EXPECT_EQ(run.exit_status, c.status) << c.name << ": " << run.reason;
        if (c.status != 0) {
            char sent[40];
            std::snprintf(sent, sizeof sent, "set 0x%02X to 201", code);
            EXPECT_NE(step.reason.find(sent), std::string::npos) << c.name << ": " << step.reason;
            EXPECT_NE(step.reason.find(c.reason), std::string::npos)
                << c.name << ": " << step.reason;
        }
        // The set frame went out, then the Get VCP request (the step's last
        // frame) and its reply (what it read: 11 bytes and the one more a
        // doubled 6E would take), read once more when it differed.
        ASSERT_EQ(step.sent.size(), 6u) << c.name;
        EXPECT_EQ(step.sent[2], 0x82) << c.name;
        EXPECT_EQ(step.sent[3], 0x01) << c.name;
        EXPECT_EQ(step.sent[4], code) << c.name;
        EXPECT_EQ(step.read.size(), c.status == 0 || c.reason == "unsupported" ? 12u : 24u)
            << c.name;
        EXPECT_EQ(step.answered_try, 1) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(step.read[8], 0) << c.name;  // current, high byte
            EXPECT_EQ(step.read[9], 201) << c.name;
        }
    }
}

// On a standard DDC/CI model, against the habits of real monitors: each
// verify passes (a stale reply, the last verify's, read once more; a busy
// monitor's nulls waited out) and records which try of its last Get VCP
// answered.
TEST(Run, AVerifyOnAStandardModelPassesOnRealMonitors) {
    struct Case {
        const char* sim;
        int status;
        std::optional<int> answered_try;
    };
    for (const Case& c : std::vector<Case>{
             {"reply-twice", 0, 1},  // the second's first reply is the first's, read again
             {"reply-behind", 0, 1},
             {"busy-nulls=2", 0, 3},
             {"reply-late=60", 0, 2},
             {"zero-reads=1", 0, 1},
             {"double-6e", 0, 1},
             {"garbage-unlisted", 0, 1},
             {"null-reply", 1, std::nullopt},
         }) {
        Bench bench(std::get<bus::Faults>(bus::parse_faults(c.sim)));
        FDATA = standard_record();
        standard_model = true;
        const runrecord::Run run = bench.run("verify CONTRAST 61\nverify CONTRAST 62\n");
        ASSERT_EQ(run.steps.size(), c.status == 0 ? 2u : 1u) << c.sim;
        EXPECT_EQ(run.exit_status, c.status) << c.sim << ": " << run.reason;
        EXPECT_EQ(run.steps.back().answered_try, c.answered_try) << c.sim;
    }
}

// Steps that read something record it as a measurement against its
// limits: verify the value read back (the value set, or the recipe's
// window), measure a control read back, the EEPROM steps the bytes read back
// different; out of its limits a measurement fails the step and says so,
// with its unit; marginal passes.
TEST(Run, StepsRecordWhatTheyReadAgainstTheirLimits) {
    struct Case {
        const char* name;
        std::string recipe;
        bus::Faults faults;
        int status;
        const char* measurement;  // of the last step
        double value;
        const char* outcome;
        const char* reason;  // the last step's, "" none
    };
    const bus::Faults ignore = test::faults([](bus::Faults& f) { f.ignore_writes = true; });
    const bus::Faults altered = test::faults([](bus::Faults& f) {
        f.altered = {{0xAE, 0x80 + 12}};
    });
    const Case cases[] = {
        {"verify, its limit the value set",
         "verify R-DRIVE 201\n",
         {},
         0,
         "R-DRIVE",
         201,
         "pass",
         ""},
        {"verify after a drive step, named by its colour setting",
         "drive 2 R-DRIVE 190\nverify R-DRIVE 201\n",
         {},
         0,
         "colour 2 R-DRIVE",
         201,
         "pass",
         ""},
        // The monitor ignores the write and answers with its own 180.
        {"verify read back different", "verify R-DRIVE 201\n", ignore, 1, "R-DRIVE", 180, "fail",
         "; read back 180"},
        {"verify read back within its window", "verify R-DRIVE 201 within 175..205\n", ignore, 0,
         "R-DRIVE", 180, "pass", ""},
        {"verify read back in the margin", "verify R-DRIVE 201 within 175..205 inner 195..205\n",
         ignore, 0, "R-DRIVE", 180, "marginal", ""},
        {"verify read back outside its window", "verify R-DRIVE 201 within 195..205\n", ignore, 1,
         "R-DRIVE", 180, "fail", "; read back 180, below its limit 195 (limits 195 to 205)"},
        {"measure within",
         "geometry 1 H-SIZE 150\nmeasure H-SIZE 140..160\n",
         {},
         0,
         "mode 1 H-SIZE",
         150,
         "pass",
         ""},
        {"measure outside",
         "geometry 1 H-SIZE 150\nmeasure H-SIZE 155..\n",
         {},
         1,
         "mode 1 H-SIZE",
         150,
         "fail",
         "mode 1 H-SIZE 150 below its limit 155"},
        {"measure without limits", "tilt 40\nmeasure TILT\n", {}, 0, "TILT", 40, "pass", ""},
        {"edid-write, none differing",
         "edid-write\n",
         {},
         0,
         "edid-write differing",
         0,
         "pass",
         ""},
        {"edid-write, one differing", "edid-write\n", altered, 1, "edid-write differing", 1, "fail",
         "1 byte read back different, above its limit 0 bytes"},
        {"edid-write, one differing within", "edid-write within ..2\n", altered, 0,
         "edid-write differing", 1, "pass", ""},
        {"edid-read, one differing", "edid-write within ..1\nedid-read\n", altered, 1,
         "edid-read differing", 1, "fail", "1 byte read back different, above its limit 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench(c.faults);
        const runrecord::Run run = bench.run(c.recipe);
        EXPECT_EQ(run.exit_status, c.status) << run.reason;
        ASSERT_FALSE(run.steps.empty());
        const runrecord::Step& step = run.steps.back();
        ASSERT_EQ(step.measurements.size(), 1u);
        const runrecord::Measurement& m = step.measurements[0];
        EXPECT_EQ(m.seq, 1);
        EXPECT_EQ(m.name, c.measurement);
        EXPECT_EQ(m.value, c.value);
        EXPECT_EQ(runrecord::verdict_name(m.outcome), c.outcome);
        EXPECT_FALSE(m.intermediate);
        EXPECT_EQ(step.ok, c.status == 0);
        if (*c.reason == '\0')
            EXPECT_EQ(step.reason, "");
        else
            EXPECT_NE(step.reason.find(c.reason), std::string::npos) << step.reason;
    }
    // A step that read nothing measured nothing.
    Bench bench;
    for (const runrecord::Step& step : bench.run("wait\npreset-start\ntilt 5\n").steps)
        EXPECT_TRUE(step.measurements.empty()) << step.step;
}

// The light at the end of the line: a field shown, each colour setting
// balanced to its white by the colorimeter on the simulated tube, every
// reading and value sent recorded, the results against the target, the
// drives the monitor holds kept as the run's controls; the light read once.
TEST(Run, AWhiteBalanceBringsATubeToItsTarget) {
    Bench bench;
    Lit lit(bench);
    const runrecord::Run run = bench.run(
        "wait\npreset-start\npattern white\n"
        "white-balance 1 x=0.2831 y=0.2971 luminance=70\n"
        "white-balance 2 x=0.3127 y=0.3290 luminance=70 tolerance=0.003\n"
        "measure light x=0.3097..0.3157\npreset-exit\n",
        lit_unit(lit.of()));
    ASSERT_EQ(run.outcome, runrecord::Outcome::Pass) << run.reason;
    ASSERT_EQ(run.steps.size(), 7u);
    for (int colour : {1, 2}) {
        SCOPED_TRACE(colour);
        const runrecord::Step& step = run.steps[2 + colour];
        const std::string c = "colour " + std::to_string(colour) + " ";
        // The readings and the values sent, in order, recorded unjudged.
        int readings = 0, sent = 0;
        for (const runrecord::Measurement& m : step.measurements) {
            if (!m.intermediate) continue;
            EXPECT_FALSE(m.limits.any()) << m.name;
            EXPECT_EQ(m.outcome, runrecord::Verdict::Pass);
            if (m.name.find(" reading ") != std::string::npos && m.name.ends_with(" x")) ++readings;
            if (m.name.find(" sent ") != std::string::npos) ++sent;
        }
        ASSERT_NE(find(step, c + "reading 1 x"), nullptr);
        EXPECT_EQ(find(step, c + "reading 1 Y")->unit, "cd/m2");
        EXPECT_GE(readings, 2);
        EXPECT_LE(readings, 6);
        EXPECT_GE(sent, 4);  // the drives to begin with, a step, the store
        EXPECT_EQ(find(step, c + "sent " + std::to_string(sent) + " store")->value, colour);
        const runrecord::Measurement* readings_taken = find(step, c + "readings");
        ASSERT_NE(readings_taken, nullptr);
        EXPECT_EQ(readings_taken->value, readings);
        // The results, within the target's tolerance.
        const double target_x = colour == 1 ? 0.2831 : 0.3127;
        const double tolerance = colour == 1 ? 0.002 : 0.003;
        const runrecord::Measurement* x = find(step, c + "x");
        ASSERT_NE(x, nullptr);
        EXPECT_NEAR(*x->limits.low, target_x - tolerance, 1e-9);
        EXPECT_NEAR(*x->limits.high, target_x + tolerance, 1e-9);
        EXPECT_EQ(x->outcome, runrecord::Verdict::Pass);
        EXPECT_EQ(x->value, find(step, c + "reading " + std::to_string(readings) + " x")->value);
        const runrecord::Measurement* Y = find(step, c + "Y");
        EXPECT_NEAR(*Y->limits.low, 70 * 0.97, 1e-9);
        EXPECT_NEAR(*Y->limits.high, 70 * 1.03, 1e-9);
        // The drives it left, the run's controls of that colour setting.
        for (const char* drive : {"R-DRIVE", "G-DRIVE", "B-DRIVE"}) {
            const runrecord::Measurement* m = find(step, c + drive);
            ASSERT_NE(m, nullptr) << drive;
            bool kept = false;
            for (const runrecord::ControlValue& v : run.controls)
                kept = kept || (v.mode == "colour " + std::to_string(colour) &&
                                v.control == drive && v.value == m->value);
            EXPECT_TRUE(kept) << drive;
        }
        for (std::size_t i = 0; i < step.measurements.size(); ++i)
            EXPECT_EQ(step.measurements[i].seq, static_cast<int>(i) + 1);
    }
    // Each setting stored once with its number, as the colour drive screen
    // stores it.
    EXPECT_EQ(bench.sim.monitor().factory().colour_stores, 2);
    // The light read as the field the run showed, against its limits.
    const runrecord::Step& light = run.steps[5];
    ASSERT_EQ(light.measurements.size(), 3u);
    EXPECT_EQ(light.measurements[0].name, "white x");
    EXPECT_EQ(light.measurements[0].outcome, runrecord::Verdict::Pass);
    EXPECT_EQ(light.measurements[2].name, "white Y");
    EXPECT_EQ(light.measurements[2].unit, "cd/m2");
    EXPECT_NEAR(light.measurements[2].value, 70, 70 * 0.05);
}

// A gun too weak for the white asked fails the unit with the solver's
// reason; a colorimeter that gives no reading, no colorimeter, nothing to
// show a field are the bench's faults (status 3), the last two before
// anything is sent; a signal in the middle of a balance stops it, nothing
// stored.
TEST(Run, AWhiteBalanceFailsTheUnitOrTheBench) {
    const std::string recipe =
        "wait\npattern white\nwhite-balance 1 x=0.2831 y=0.2971 luminance=120\npreset-exit\n";
    {
        SCOPED_TRACE("a weak blue gun");
        const bus::Faults weak = std::get<bus::Faults>(bus::parse_faults("weak-gun=blue"));
        Bench bench(weak);
        Lit lit(bench, weak);
        const runrecord::Run run = bench.run(recipe, lit_unit(lit.of()));
        EXPECT_EQ(run.outcome, runrecord::Outcome::Fail);
        EXPECT_EQ(run.exit_status, 1);
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_TRUE(run.steps[2].reason.starts_with("B-DRIVE at its maximum 255: blue "))
            << run.steps[2].reason;
        EXPECT_TRUE(run.steps[2].reason.ends_with("the blue gun is weak")) << run.steps[2].reason;
        EXPECT_EQ(run.failed_step, "white-balance 1 x=0.2831 y=0.2971 luminance=120");
        // Its readings are there, the last against the target.
        const runrecord::Measurement* Y = find(run.steps[2], "colour 1 Y");
        ASSERT_NE(Y, nullptr);
        EXPECT_EQ(Y->outcome, runrecord::Verdict::Fail);
        EXPECT_EQ(find(run.steps[2], "colour 1 B-DRIVE")->value, 255);
        EXPECT_EQ(bench.sim.monitor().factory().colour_stores, 0);
        EXPECT_TRUE(bench.recorder.take().empty());
    }
    struct Fails : instrument::Colorimeter {
        std::string name() const override { return "a meter unplugged"; }
        instrument::Result read() override {
            return instrument::Fault{"the colorimeter stopped answering: plug it in again"};
        }
    } unplugged;
    {
        SCOPED_TRACE("a colorimeter that gives no reading");
        Bench bench;
        Lit lit(bench);
        const runrecord::Run run =
            bench.run(recipe, lit_unit({&unplugged, &lit.light.pattern(), ""}));
        EXPECT_EQ(run.outcome, runrecord::Outcome::BenchFault);
        EXPECT_EQ(run.exit_status, 3);
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_EQ(run.steps[2].reason, "the colorimeter stopped answering: plug it in again");
        EXPECT_EQ(run.reason, run.failed_step + ": " + run.steps[2].reason);
    }
    for (const auto& [light, reason] : std::vector<std::pair<line::Light, std::string>>{
             {{nullptr, nullptr, "the simulated colorimeter is not connected"},
              "the simulated colorimeter is not connected"},
             {{}, "the recipe reads the light, and the bench has no colorimeter"},
             {{&unplugged, nullptr, ""},
              "the recipe shows fields, and nothing on the bench puts one on the monitor"}}) {
        SCOPED_TRACE(reason);
        Bench bench;
        const runrecord::Run run = bench.run(recipe, lit_unit(light));
        EXPECT_EQ(run.outcome, runrecord::Outcome::BenchFault);
        EXPECT_EQ(run.exit_status, 3);
        EXPECT_EQ(run.reason, reason);
        EXPECT_TRUE(run.steps.empty());
        EXPECT_TRUE(bench.recorder.take().empty());
    }
    {
        SCOPED_TRACE("a signal during the balance");
        struct Later : line::Interruption {
            const pc::Clock& clock;
            std::chrono::microseconds at;
            Later(const pc::Clock& c) : clock(c), at(c.now() + 1s) {}
            std::optional<line::Stop> stop() override {
                if (clock.now() < at) return std::nullopt;
                return line::Stop{"SIGTERM", 143};
            }
        };
        Bench bench;
        Lit lit(bench);
        Later later(bench.clock);
        bench.keys.set_interruption(&later);
        const runrecord::Run run = bench.run(
            "wait\npattern white\nwhite-balance 1 x=0.2831 y=0.2971 luminance=70\npreset-exit\n",
            lit_unit(lit.of()));
        EXPECT_EQ(run.outcome, runrecord::Outcome::Interrupted);
        EXPECT_EQ(run.exit_status, 143);
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_EQ(run.steps[2].reason, "cut short: SIGTERM");
        EXPECT_FALSE(run.steps[2].measurements.empty());
        EXPECT_EQ(bench.sim.monitor().factory().colour_stores, 0);
    }
}

// The operator's part, as a station gives it: each screen run as handed
// over, the answers given, the seconds counted down.
struct FakeStation : line::AtStation {
    void hand_over(const std::function<void()>& screen) override {
        ++screens;
        screen();
    }
    std::optional<bool> ask(const std::string& question) override {
        asked.push_back(question);
        return answer;
    }
    void count_down(int seconds_left) override { counted.push_back(seconds_left); }
    int screens = 0;
    std::optional<bool> answer;
    std::vector<std::string> asked;
    std::vector<int> counted;
};

// The frames of `traffic` that carry the factory command `command`.
long frames_with(const Traffic& traffic, std::uint8_t command) {
    return std::count_if(traffic.begin(), traffic.end(), [&](const auto& t) {
        return t.first.size() > 4 && t.first[0] == 0x6E && t.first[4] == command;
    });
}

// An align step hands the screen of its mode or colour setting to the
// operator once the monitor answers; each control's value where the screen
// left it is a measurement, held against the step's limits, and the value
// the monitor holds.
TEST(Run, AnAlignStepRecordsWhereTheOperatorLeftEachControl) {
    const struct {
        const char* recipe;
        std::vector<std::uint16_t> keys;
        int control;  // adjustment index, and its measurement's name
        const char* name;
        int presses;  // Right, less Left
        runrecord::Outcome outcome;
    } cases[] = {
        // Down to H-SIZE, five steps up, Enter stores.
        {"align geometry 1 H-SIZE 0..255",
         {pc::key::kDown, pc::key::kRight, pc::key::kRight, pc::key::kRight, pc::key::kRight,
          pc::key::kRight, pc::key::kEnter},
         1,
         "mode 1 H-SIZE",
         5,
         runrecord::Outcome::Pass},
        // Esc leaves the values as sent, unstored; the limit fails the unit.
        {"align geometry 1 H-POSI ..0",
         {pc::key::kLeft, pc::key::kEsc},
         0,
         "mode 1 H-POSI",
         -1,
         runrecord::Outcome::Fail},
        {"align drive 1",
         {pc::key::kRight, pc::key::kRight, pc::key::kEnter},
         13,
         "colour 1 R-DRIVE",
         2,
         runrecord::Outcome::Pass},
        {"align luminance",
         {pc::key::kDown, pc::key::kLeft, pc::key::kEsc},
         11,
         "BRIGHTNESS",
         -1,
         runrecord::Outcome::Pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipe);
        Bench bench;
        FakeStation station;
        line::Unit unit = a_unit();
        unit.station = &station;
        for (std::uint16_t key : c.keys) bench.operator_keys.type_after(10ms, key);
        const int before = c.control < 6 ? FDATA.Cal_Mnt[0][c.control] : -1;
        const runrecord::Run run = bench.run(std::string("wait\n") + c.recipe + "\n", unit);
        EXPECT_EQ(station.screens, 1);
        EXPECT_EQ(bench.operator_keys.remaining(), 0u);
        EXPECT_EQ(run.outcome, c.outcome) << run.reason;
        ASSERT_EQ(run.steps.size(), 2u);
        const runrecord::Step& step = run.steps[1];
        const runrecord::Measurement* m = find(step, c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->value, adjdat[c.control]);
        if (before >= 0) {
            EXPECT_EQ(m->value, before + c.presses);
        }
        const std::optional<std::uint8_t> held =
            bench.sim.monitor().control(FDATA.ADJ_Data[0][c.control]);
        ASSERT_TRUE(held);
        EXPECT_EQ(*held, m->value);
        // Every control of the screen is recorded, and kept as the run's.
        const std::size_t controls = c.control < 6 ? 6 : c.control < 13 ? 3 : 4;
        EXPECT_EQ(step.measurements.size(), controls);
        EXPECT_EQ(run.controls.size(), controls);
        if (c.outcome == runrecord::Outcome::Fail) {
            EXPECT_EQ(run.reason, std::string(c.recipe) + ": mode 1 H-POSI " +
                                      std::to_string(static_cast<int>(m->value)) + " " +
                                      runrecord::outside_text(*m));
        }
    }
}

// Who answers an ask: the operator, else the command line; N fails the unit.
TEST(Run, AnAskIsAnsweredAndNFailsTheUnit) {
    const std::string recipe = "ask \"Raster centred and free of moiré?\"\npreset-exit\n";
    for (const bool yes : {true, false}) {
        for (const bool at_station : {true, false}) {
            SCOPED_TRACE(std::string(yes ? "Y" : "N") +
                         (at_station ? " at the station" : " by run"));
            Bench bench;
            FakeStation station;
            line::Unit unit = a_unit();
            if (at_station) {
                station.answer = yes;
                unit.station = &station;
            } else {
                unit.answer = yes;
            }
            const runrecord::Run run = bench.run(recipe, unit);
            EXPECT_EQ(station.asked.size(), at_station ? 1u : 0u);
            ASSERT_FALSE(run.steps.empty());
            const runrecord::Measurement* m =
                find(run.steps[0], "Raster centred and free of moiré?");
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->value, yes ? 1 : 0);
            EXPECT_EQ(run.outcome, yes ? runrecord::Outcome::Pass : runrecord::Outcome::Fail);
            EXPECT_EQ(run.steps.size(), yes ? 2u : 1u);
            if (!yes) {
                EXPECT_EQ(run.reason, "ask \"Raster centred and free of moiré?\": answered N");
            }
        }
    }
    // Esc at the question: no answer, the unit fails.
    Bench bench;
    FakeStation station;
    line::Unit unit = a_unit();
    unit.station = &station;
    const runrecord::Run run = bench.run(recipe, unit);
    EXPECT_EQ(run.outcome, runrecord::Outcome::Fail);
    EXPECT_EQ(run.steps[0].reason, "not answered (Esc)");
    EXPECT_TRUE(run.steps[0].measurements.empty());
}

// A delay passes on the clock, a second at a time, counted down.
TEST(Run, ADelayPassesAndIsCountedDown) {
    Bench bench;
    FakeStation station;
    line::Unit unit = a_unit();
    unit.station = &station;
    const auto start = bench.clock.now();
    const runrecord::Run run = bench.run("delay 2.5\n", unit);
    EXPECT_EQ(run.outcome, runrecord::Outcome::Pass) << run.reason;
    EXPECT_EQ(bench.clock.now() - start, 2500ms);
    EXPECT_EQ(station.counted, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(bench.recorder.take().empty());  // nothing on the bus
    // A signal ends it at the next second.
    struct Soon : line::Interruption {
        const pc::Clock& clock;
        std::chrono::microseconds at;
        explicit Soon(const pc::Clock& c) : clock(c), at(c.now() + 1500ms) {}
        std::optional<line::Stop> stop() override {
            if (clock.now() < at) return std::nullopt;
            return line::Stop{"SIGTERM", 143};
        }
    };
    Bench stopped;
    Soon soon(stopped.clock);
    stopped.keys.set_interruption(&soon);
    const auto from = stopped.clock.now();
    const runrecord::Run cut = stopped.run("delay 600\n");
    EXPECT_EQ(cut.outcome, runrecord::Outcome::Interrupted);
    EXPECT_EQ(cut.exit_status, 143);
    EXPECT_EQ(stopped.clock.now() - from, 2s);
    EXPECT_EQ(cut.reason, "delay 600: cut short: SIGTERM");
}

// A step given retry N runs again while it fails, each try recorded; the
// last decides.
TEST(Run, ARetriedStepIsTriedAgainWhileItFails) {
    {
        SCOPED_TRACE("a monitor that never answers: every try");
        bus::Faults absent;
        absent.absent = true;
        Bench bench(absent);
        const runrecord::Run run = bench.run("retry 2 wait 1\npreset-exit\n");
        EXPECT_EQ(run.outcome, runrecord::Outcome::BenchFault);
        ASSERT_EQ(run.steps.size(), 3u);
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(run.steps[n].step, "wait 1");
            EXPECT_EQ(run.steps[n].seq, n + 1);
            EXPECT_FALSE(run.steps[n].ok);
            EXPECT_EQ(run.steps[n].reason,
                      "no monitor answered within 1.0 s (try " + std::to_string(n + 1) + " of 3)");
        }
        EXPECT_EQ(run.reason, "wait 1: no monitor answered within 1.0 s (try 3 of 3)");
    }
    {
        SCOPED_TRACE("a monitor plugged in during the second try");
        CabledBench bench(0ms, 1500ms);
        const runrecord::Run run = bench.run("retry 3 wait 1\npreset-exit\n");
        EXPECT_EQ(run.outcome, runrecord::Outcome::Pass) << run.reason;
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_FALSE(run.steps[0].ok);
        EXPECT_EQ(run.steps[0].reason, "no monitor answered within 1.0 s (try 1 of 4)");
        EXPECT_TRUE(run.steps[1].ok);
        EXPECT_TRUE(run.steps[2].ok);
        // The try that failed fails nothing of the run.
        EXPECT_EQ(run.failed_step, "");
        EXPECT_EQ(run.reason, "");
        EXPECT_EQ(runrecord::failed(run), nullptr);
    }
}

// The steps after finally run however the ones before ended; one of them
// that fails makes a pass a bench fault.
TEST(Run, TheStepsAfterFinallyRunWhateverHappenedBefore) {
    const std::string cleanup = "finally\nwait 1\npreset-exit\n";
    const std::string kSet = "preset-start\ngeometry 1 H-POSI 5\n";
    const struct {
        const char* name;
        std::string recipe;
        runrecord::Outcome outcome;
        std::string reason;
    } cases[] = {
        {"a pass", kSet + cleanup, runrecord::Outcome::Pass, ""},
        {"a failed step", kSet + "measure H-POSI ..0\ntilt 3\n" + cleanup, runrecord::Outcome::Fail,
         "measure H-POSI ..0: mode 1 H-POSI 5 above its limit 0"},
        {"the last try of a retried step", kSet + "retry 1 measure H-POSI ..0\n" + cleanup,
         runrecord::Outcome::Fail,
         "measure H-POSI ..0: mode 1 H-POSI 5 above its limit 0 (try 2 of 2)"},
        {"a failing clean-up step", kSet + "finally\nmeasure H-POSI ..0\npreset-exit\n",
         runrecord::Outcome::BenchFault, "measure H-POSI ..0: mode 1 H-POSI 5 above"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const runrecord::Run run = bench.run(c.recipe);
        EXPECT_EQ(run.outcome, c.outcome) << run.reason;
        EXPECT_EQ(run.exit_status, line::exit_status(c.outcome));
        EXPECT_EQ(run.reason.substr(0, c.reason.size()), c.reason);
        ASSERT_FALSE(run.steps.empty());
        EXPECT_EQ(run.steps.back().step, "preset-exit");
        EXPECT_TRUE(run.steps.back().ok);
        // The unit left factory mode, and tilt 3 after the failure was never sent.
        const Traffic sent = traffic(bench.sim.monitor());
        EXPECT_EQ(frames_with(sent, 0xE2), 1);
        EXPECT_FALSE(bench.sim.monitor().control(FDATA.ADJ_Data[0][21]).has_value());
        if (c.outcome == runrecord::Outcome::BenchFault) {
            EXPECT_EQ(run.failed_step, "measure H-POSI ..0");
        }
    }
    {
        SCOPED_TRACE("a time-out, and then a monitor that never answers the clean-up either");
        bus::Faults absent;
        absent.absent = true;
        Bench bench(absent);
        const runrecord::Run run = bench.run("wait 1\n" + cleanup);
        EXPECT_EQ(run.outcome, runrecord::Outcome::BenchFault);
        EXPECT_EQ(run.failed_step, "wait 1");
        ASSERT_EQ(run.steps.size(), 3u);  // each clean-up step, whatever the one before did
        EXPECT_FALSE(run.steps[1].ok);
        EXPECT_FALSE(run.steps[2].ok);
    }
    {
        SCOPED_TRACE("a signal: the clean-up's waits are its own");
        struct Now : line::Interruption {
            bool on = false;
            std::optional<line::Stop> stop() override {
                if (!on) return std::nullopt;
                return line::Stop{"SIGTERM", 143};
            }
        };
        Bench bench;
        Now now;
        bench.keys.set_interruption(&now);
        line::Unit unit = a_unit();
        // The signal comes while the operator is asked.
        struct Asked : FakeStation {
            Now& now;
            explicit Asked(Now& n) : now(n) {}
            std::optional<bool> ask(const std::string&) override {
                now.on = true;
                return std::nullopt;
            }
        } asked(now);
        unit.station = &asked;
        const runrecord::Run run =
            bench.run("preset-start\nask \"Ready?\"\ntilt 3\n" + cleanup, unit);
        EXPECT_EQ(run.outcome, runrecord::Outcome::Interrupted);
        EXPECT_EQ(run.exit_status, 143);
        ASSERT_EQ(run.steps.size(), 4u);
        EXPECT_TRUE(run.steps[3].ok) << run.steps[3].reason;
        EXPECT_EQ(frames_with(traffic(bench.sim.monitor()), 0xE2), 1);
        EXPECT_FALSE(bench.sim.monitor().control(FDATA.ADJ_Data[0][21]).has_value());
    }
    {
        SCOPED_TRACE(
            "a signal during the clean-up of a unit that passed: the run ends by it, a warm-up "
            "there cut short, preset-exit still sent");
        struct Later : line::Interruption {
            const pc::Clock& clock;
            std::chrono::microseconds at;
            explicit Later(const pc::Clock& c) : clock(c), at(c.now() + 1s) {}
            std::optional<line::Stop> stop() override {
                if (clock.now() < at) return std::nullopt;
                return line::Stop{"SIGTERM", 143};
            }
        };
        Bench bench;
        Later later(bench.clock);
        bench.keys.set_interruption(&later);
        const auto started = bench.clock.now();
        const runrecord::Run run = bench.run("preset-start\nfinally\ndelay 3600\npreset-exit\n");
        EXPECT_LT(bench.clock.now() - started, 10s);
        EXPECT_EQ(run.outcome, runrecord::Outcome::Interrupted);
        EXPECT_EQ(run.exit_status, 143);
        ASSERT_EQ(run.steps.size(), 3u);
        EXPECT_FALSE(run.steps[1].ok);
        EXPECT_EQ(run.steps[1].reason, "cut short: SIGTERM");
        EXPECT_TRUE(run.steps[2].ok) << run.steps[2].reason;
        EXPECT_EQ(run.failed_step, "delay 3600");
        EXPECT_EQ(run.reason, "delay 3600: cut short: SIGTERM");
        EXPECT_EQ(frames_with(traffic(bench.sim.monitor()), 0xE2), 1);
    }
}

}  // namespace
