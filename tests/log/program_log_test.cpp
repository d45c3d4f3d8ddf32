// The interactive program's --log: the screens' transfers seen on the bus
// become the log's steps, blocks and controls, on both paths to the monitor.
#include "app/program/program_log.h"
#include "app/bench/trace_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <variant>

#include "bus/messages.h"
#include "line/bus_recorder.h"
#include "line/recipe.h"
#include "line/run.h"
#include "link/eeprom.h"
#include "log_kit.h"
#include "model/fileio.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/doubles.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

using runrecord::Bytes;

struct Collected : app::ProgramRecorder::Sink {
    void step(const runrecord::Step& s) override { steps.push_back(s); }
    void eeprom(const runrecord::EepromBlock& b) override { blocks.push_back(b); }
    void control(const runrecord::ControlValue& c) override { controls.push_back(c); }
    std::vector<runrecord::Step> steps;
    std::vector<runrecord::EepromBlock> blocks;
    std::vector<runrecord::ControlValue> controls;
};

Bytes set_control(std::uint8_t code, std::uint8_t value) {
    Bytes frame{0x6E, 0x50, 0x84, 0x03, code, 0x00, value};
    frame.push_back(bus::xor_of(frame.data(), frame.size()));
    return frame;
}

void send(app::ProgramRecorder& recorder, const Bytes& frame, bool taken = true) {
    bus::BusMessage m;
    m.address = frame[0];
    m.bytes.assign(frame.begin() + 1, frame.end());
    m.length = m.bytes.size();
    m.status = taken ? pc::TransferStatus::Ok : pc::TransferStatus::Nack;
    recorder.message(bus::Nanos{0}, m);
}

TEST(ProgramRecorder, CommandsWithTheirRetriesAndTheControlsLastValues) {
    Collected got;
    app::ProgramRecorder recorder(got);
    send(recorder, {0x6E});  // a presence check: not recorded
    send(recorder, set_control(0x10, 5));
    send(recorder, set_control(0x12, 3));
    send(recorder, set_control(0x10, 7));
    send(recorder, set_control(0xE0, 0), false);
    send(recorder, set_control(0xE0, 0), false);
    send(recorder, set_control(0xE0, 0));
    send(recorder, set_control(0x10, 9));
    send(recorder, set_control(0xE2, 0), false);  // never taken: the program ended
    recorder.finish(bus::Nanos{0});

    ASSERT_EQ(got.steps.size(), 2u);
    EXPECT_EQ(got.steps[0].step, "preset start");
    EXPECT_EQ(got.steps[0].sent, set_control(0xE0, 0));
    EXPECT_EQ(got.steps[0].retries, 2);
    EXPECT_TRUE(got.steps[0].acknowledged);
    EXPECT_TRUE(got.steps[0].ok);
    EXPECT_EQ(got.steps[1].step, "preset exit");
    EXPECT_FALSE(got.steps[1].ok);
    EXPECT_EQ(got.steps[1].reason, "not acknowledged");
    ASSERT_EQ(got.controls.size(), 3u);  // 10 and 12 before the command, 10 after it
    EXPECT_EQ(got.controls[0].control, "code 10");
    EXPECT_EQ(got.controls[0].value, 7);
    EXPECT_EQ(got.controls[1].control, "code 12");
    EXPECT_EQ(got.controls[2].value, 9);
}

// The EDID write of the EEPROM pull-down on the simulated monitor, seen on
// the lines of the parallel-port adapter and as messages of an I2C bus.
TEST(ProgramRecorder, AnEepromWriteIsABlockAndAStepWithItsVerify) {
    struct Case {
        const char* name;
        bool message_path;
        bool altered;
    } cases[] = {{"lines", false, false},
                 {"lines, a byte altered", false, true},
                 {"messages", true, false},
                 {"messages, a byte altered", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus::Faults faults;
        if (c.altered) faults.altered = {{0xAE, 0x85}};
        auto t = c.message_path ? std::make_unique<test::TestMachine>(test::MessagePath{faults})
                                : std::make_unique<test::TestMachine>(faults);
        Collected got;
        app::ProgramRecorder recorder(got);
        if (c.message_path)
            t->i2c->attach(&recorder);
        else
            t->sim.attach(&recorder);
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int a = 0; a < 128; ++a) FDATA.DDC_Data.DATA[a] = static_cast<std::int8_t>(a * 3);
        t->type({pc::key::kEnter});
        ASSERT_EQ(t->run([] { kx4_edid(); }).end, test::End::Returned);
        recorder.finish(bus::Nanos{0});

        ASSERT_EQ(got.blocks.size(), 1u);
        const runrecord::EepromBlock& block = got.blocks[0];
        EXPECT_EQ(block.block, "edid");
        ASSERT_EQ(block.sent.size(), 128u);
        EXPECT_EQ(block.sent[5], 15);
        EXPECT_EQ(block.read_back.size(), 128u);
        EXPECT_EQ(block.differing, c.altered ? 1 : 0);
        ASSERT_EQ(got.steps.size(), 1u);
        EXPECT_EQ(got.steps[0].step, "write edid");
        EXPECT_EQ(got.steps[0].verify_count, block.differing);
        EXPECT_EQ(got.steps[0].ok, !c.altered);
        EXPECT_TRUE(got.steps[0].acknowledged);
        EXPECT_TRUE(got.controls.empty());
    }
}

// The same fact recorded the same way: the manufacturer ID written by a
// recipe's id-write and by the EEPROM pull-down, each seen by the program's
// recorder, give the step and block the recipe's run records.
TEST(ProgramRecorder, AnEepromWriteIsRecordedAsARecipeRecordsIt) {
    for (bool message_path : {false, true}) {
        SCOPED_TRACE(message_path ? "messages" : "lines");
        auto t = message_path ? std::make_unique<test::TestMachine>(test::MessagePath{})
                              : std::make_unique<test::TestMachine>();
        Collected got;
        app::ProgramRecorder recorder(got);
        line::BusRecorder line_recorder;
        if (message_path) {
            t->i2c->attach(&recorder);
            t->i2c->attach(&line_recorder);
        } else {
            t->sim.attach(&recorder);
            t->sim.attach(&line_recorder);
        }
        video_seg = pc::video_memory(pc::kColourSegment);
        for (int k = 0; k < 16; ++k) FDATA.MANUFAC_Data[k % 8][k / 8] = static_cast<char>('A' + k);
        auto parsed = line::parse_recipe("id-write\n");
        ASSERT_TRUE(std::holds_alternative<line::Recipe>(parsed));
        line::StepKeys keys(t->clock);
        runrecord::Run run;
        t->type({pc::key::kEnter});  // after the pull-down's report
        ASSERT_EQ(t->run([&] {
                       line::run_recipe(std::get<line::Recipe>(parsed), {}, t->clock, keys,
                                        line_recorder, run);
                       kx4_7qf();
                   }).end,
                  test::End::Returned);
        recorder.finish(bus::Nanos{0});

        ASSERT_EQ(run.steps.size(), 1u);
        ASSERT_EQ(run.eeprom.size(), 1u);
        const runrecord::Step& recipe = run.steps[0];
        EXPECT_TRUE(recipe.ok) << recipe.reason;
        ASSERT_EQ(got.steps.size(), 2u);  // the recipe's write, then the pull-down's
        ASSERT_EQ(got.blocks.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const runrecord::Step& step = got.steps[i];
            EXPECT_EQ(step.step, "write id");
            EXPECT_EQ(step.sent, recipe.sent) << i;  // the read request, not the block's bytes
            EXPECT_EQ(step.sent.at(4), 0xE7) << i;
            EXPECT_EQ(step.read, recipe.read) << i;
            EXPECT_EQ(step.acknowledged, recipe.acknowledged) << i;
            EXPECT_EQ(step.verify_count, recipe.verify_count) << i;
            EXPECT_EQ(step.ok, recipe.ok) << i;
            const runrecord::EepromBlock& block = got.blocks[i];
            EXPECT_EQ(block.block, run.eeprom[0].block) << i;
            EXPECT_EQ(block.sent, run.eeprom[0].sent) << i;
            EXPECT_EQ(block.read_back, run.eeprom[0].read_back) << i;
            EXPECT_EQ(block.differing, run.eeprom[0].differing) << i;
        }
        EXPECT_EQ(std::string(run.eeprom[0].sent.begin(), run.eeprom[0].sent.end()),
                  "ABCDEFGHIJKLMNOP");
    }
}

TEST(ProgramLog, ASessionIsOneRunOfTheProgram) {
    test::WorkDir dir;
    runrecord::Run header;
    header.front_end = "program";
    header.bus = "simulator";
    {
        app::ProgramLog log("log.db", "", header);
        send(log.recorder(), set_control(0x10, 5));
        send(log.recorder(), set_control(0xE4, 1));
        log.recorder().finish(bus::Nanos{0});
        EXPECT_TRUE(log.end(1).empty());
    }
    auto runs = runlog::open_bench_log("log.db", false)->list({});
    ASSERT_EQ(runs.size(), 1u);
    auto run = runlog::open_bench_log("log.db", false)->run(runs[0].id);
    EXPECT_EQ(run->front_end, "program");
    EXPECT_EQ(run->outcome, runrecord::Outcome::Pass);
    EXPECT_EQ(run->exit_status, 1);
    ASSERT_EQ(run->steps.size(), 1u);
    EXPECT_EQ(run->steps[0].step, "user mode clear");
    ASSERT_EQ(run->controls.size(), 1u);
    EXPECT_EQ(run->controls[0].value, 5);
    // A log that cannot be made refuses the program: a file where its
    // folder should be.
    dir.write("plain", "x");
    EXPECT_THROW(app::ProgramLog("plain/log.db", "", header), runlog::Error);
}

// The session's run names the unit --serial gives, and the bench and its
// operator as run and station name them: --station and --operator, else the
// host's name and the login.
TEST(ProgramLog, TheSessionNamesItsUnitBenchAndOperatorAsRunDoes) {
    test::WorkDir dir;
    const char* saved_user = std::getenv("USER");
    const std::string user = saved_user ? saved_user : "";
    ::setenv("USER", "ann", 1);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const struct {
        std::vector<const char*> args;
        const char *serial, *station, *operator_name;
    } cases[] = {
        {{"iicadj", "--log", "a.db", "--serial", "7A1K40322", "--station", "B4", "--operator",
          "Lee"},
         "7A1K40322",
         "B4",
         "Lee"},
        {{"iicadj", "--log", "b.db"}, "", host, "ann"},
    };
    for (const auto& c : cases) {
        const app::Options options =
            app::parse_options(static_cast<int>(c.args.size()), c.args.data());
        ASSERT_EQ(options.action, app::Action::Run) << options.error;
        test::VirtualClock clock;
        auto opened = app::open_link(options, clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<app::Link>>(opened));
        app::Link& link = *std::get<std::unique_ptr<app::Link>>(opened);
        {
            // As the program ends: the link closed, then the log's end.
            auto log = app::open_program_log(options, link);
            ASSERT_NE(log, nullptr);
            link.close();
            EXPECT_TRUE(log->end(1).empty());
        }
        const auto runs = runlog::open_bench_log(options.log, false)->list({});
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].serial, c.serial);
        EXPECT_EQ(runs[0].station, c.station);
        EXPECT_EQ(runs[0].operator_name, c.operator_name);
    }
    if (saved_user)
        ::setenv("USER", user.c_str(), 1);
    else
        ::unsetenv("USER");
}

TEST(ProgramLog, TheCommandLineTakesALogForTheProgramOnly) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "CM1795.DAT\r\n");
    struct Case {
        std::vector<const char*> args;
        const char* error;  // empty: taken
    } cases[] = {
        {{"iicadj", "--log", "log.db"}, ""},
        {{"iicadj", "--log=log.db", "--log-server", "host=db"}, ""},
        {{"iicadj", "--log-server", "host=db"}, "--log-server needs --log"},
        {{"iicadj", "--check", "--log", "log.db"}, "--log is for the program"},
        {{"iicadj", "--log", "MNT.WRK"}, "--log MNT.WRK would overwrite the work file"},
        {{"iicadj", "--log", "x.db", "--trace", "x.db"}, "--trace and --log name the same file"},
        // The session's unit, bench and operator: for its log.
        {{"iicadj", "--log", "log.db", "--serial", "7A1K40322", "--station", "B4", "--operator",
          "Ann"},
         ""},
        {{"iicadj", "--serial", "7A1K40322"}, "--serial names the session in the program's log"},
        {{"iicadj", "--operator", "Ann", "--keytest"}, "--operator is for the program's --log"},
        {{"iicadj", "--check", "--station", "B4"}, "--station is for the program's --log"},
    };
    for (const Case& c : cases) {
        app::Options options = app::parse_options(static_cast<int>(c.args.size()), c.args.data());
        app::check_trace_files(options);
        if (*c.error) {
            EXPECT_EQ(options.action, app::Action::Usage) << c.args[1];
            EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
        } else {
            EXPECT_EQ(options.action, app::Action::Run) << c.args[1] << ": " << options.error;
        }
    }
}

}  // namespace
