// spotread's output read line by line from transcripts of it, and spotread
// driven as a program of its own: through a stand-in that speaks its
// protocol (spotread_standin.cpp), for a session, an instrument that is not
// there, one that asks to be calibrated, a reading that fails, a spotread
// that ends or never prompts, and one not installed. The real spotread is
// run once by tests/app/balance_command_test.cpp.
#include "instrument/spotread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "support/work_dir.h"

namespace {

using instrument::Spotread;
using instrument::SpotreadLine;
using Kind = SpotreadLine::Kind;
using namespace std::chrono_literals;

TEST(SpotreadLines, AreReadAsTheirKind) {
    struct Case {
        const char* line;
        Kind kind;
    };
    for (const Case& c : std::vector<Case>{
             {"Measure spot values, Version 2.3.1", Kind::Other},
             {"Place instrument on spot to be measured, and hit [A-Z,a-z] or [SPACE] key to "
              "take a reading:",
              Kind::Prompt},
             {"Place instrument on spot to be measured,", Kind::Prompt},
             {"and then hit [SPACE] to take a reading,", Kind::Prompt},
             {"Set instrument sensor to calibration position, then hit any key to continue,",
              Kind::Calibrate},
             {"Place instrument on its reflective white reference, and then hit any key to "
              "continue",
              Kind::Calibrate},
             {"spotread: Error - No instrument at port 1", Kind::Error},
             {"Spot read failed due to the sensor being in the wrong position", Kind::Error},
             {"Instrument initialisation failed with 'Communications failure'", Kind::Error},
             {" Result is XYZ: 95.050000 100.000000 108.900000, Yxy: 100.000000 0.312700 "
              "0.329000",
              Kind::Result},
             {" Result is XYZ: 1 2 3, D50 Lab: 50 1 -2", Kind::Result},
             // A result that cannot be read, or a figure that is no number
             // or past a double's range, is no reading: an error.
             {" Result is XYZ: not a number", Kind::Error},
             {" Result is XYZ: nan 1 2, Yxy: 1 nan nan", Kind::Error},
             {" Result is XYZ: 1 inf 2", Kind::Error},
             {" Result is XYZ: 1 1e999 2", Kind::Error},
         }) {
        EXPECT_EQ(instrument::read_spotread_line(c.line).kind, c.kind) << c.line;
    }
}

TEST(SpotreadLines, AResultGivesXyzAndYxy) {
    // With -x: Yxy as spotread prints it.
    SpotreadLine r = instrument::read_spotread_line(
        " Result is XYZ: 26.799524 28.406951 30.317612, Yxy: 28.406951 0.313906 0.332733\r");
    ASSERT_EQ(r.kind, Kind::Result);
    EXPECT_DOUBLE_EQ(r.xyz.X, 26.799524);
    EXPECT_DOUBLE_EQ(r.xyz.Y, 28.406951);
    EXPECT_DOUBLE_EQ(r.xyz.Z, 30.317612);
    EXPECT_DOUBLE_EQ(r.yxy.x, 0.313906);
    EXPECT_DOUBLE_EQ(r.yxy.y, 0.332733);
    // Without it (Lab after XYZ): computed from XYZ.
    r = instrument::read_spotread_line(
        " Result is XYZ: 95.050000 100.000000 108.900000, D50 Lab: 100.000000 0.000000 0.000000");
    ASSERT_EQ(r.kind, Kind::Result);
    EXPECT_NEAR(r.yxy.x, 0.3127, 1e-4);
    EXPECT_NEAR(r.yxy.y, 0.3290, 1e-4);
    EXPECT_DOUBLE_EQ(r.yxy.Y, 100.0);
}

instrument::SpotreadSetup standin(const std::string& scenario, const std::string& log = "") {
    instrument::SpotreadSetup s;
    s.program = IICADJ_SPOTREAD_STANDIN;
    s.options = {scenario};
    if (!log.empty()) s.options.push_back(log);
    s.start_timeout = 10s;
    s.reading_timeout = 10s;
    return s;
}

std::string opened_fault(const instrument::SpotreadSetup& setup) {
    pc::RealClock clock;
    auto opened = Spotread::open(setup, clock);
    if (auto* fault = std::get_if<instrument::Fault>(&opened)) return fault->reason;
    return "(opened)";
}

// A session: the prompt waited for, a space and a return a reading, each
// reading's values, then 'q' and a return when it is closed.
TEST(SpotreadSession, TakesReadingsAndQuitsWhenClosed) {
    test::WorkDir dir;
    const std::string log = (dir.path() / "keys.txt").string();
    {
        pc::RealClock clock;
        auto opened = Spotread::open(standin("ok", log), clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spotread>>(opened))
            << std::get<instrument::Fault>(opened).reason;
        Spotread& meter = *std::get<std::unique_ptr<Spotread>>(opened);
        EXPECT_EQ(meter.name(), "spotread -e -x ok " + log);
        for (int n = 1; n <= 3; ++n) {
            const instrument::Result r = meter.read();
            ASSERT_TRUE(std::holds_alternative<instrument::Reading>(r))
                << std::get<instrument::Fault>(r).reason;
            const auto& reading = std::get<instrument::Reading>(r);
            EXPECT_DOUBLE_EQ(reading.xyz.X, 95.0 + n);
            EXPECT_DOUBLE_EQ(reading.yxy.Y, 100.0);
            EXPECT_NEAR(reading.yxy.x, 0.3127 + n * 0.001, 1e-9);
            EXPECT_GE(reading.integration.count(), 0);
        }
    }
    std::ifstream in(log);
    const std::string keys{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(keys, " \n \n \nq\n");
}

TEST(SpotreadSession, ReadsItsDefaultResultLineToo) {
    pc::RealClock clock;
    auto opened = Spotread::open(standin("lab"), clock);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spotread>>(opened));
    const instrument::Result r = std::get<std::unique_ptr<Spotread>>(opened)->read();
    ASSERT_TRUE(std::holds_alternative<instrument::Reading>(r));
    EXPECT_NEAR(std::get<instrument::Reading>(r).yxy.x, 0.3127, 1e-4);
}

// Each way spotread can fail to be had, in words the technician acts on.
TEST(SpotreadSession, SaysWhyItCannotBeHad) {
    EXPECT_EQ(opened_fault(standin("no-instrument")),
              "spotread found no instrument: No instrument at port 1 (plug the colorimeter in, "
              "or name its port with spotread:-c N)");
    const std::string calibrate = opened_fault(standin("calibrate"));
    EXPECT_TRUE(
        calibrate.starts_with("the instrument asks to be calibrated (\"Set instrument "
                              "sensor to calibration position"))
        << calibrate;
    EXPECT_TRUE(calibrate.ends_with("then give spotread:-N so that it starts without"));
    auto silent = standin("silent");
    silent.start_timeout = 300ms;
    EXPECT_EQ(opened_fault(silent),
              "spotread gave no prompt within 1 s: no instrument found (plug the colorimeter "
              "in, or name its port with spotread:-c N)");
    instrument::SpotreadSetup missing;
    missing.program = "no-such-spotread-here";
    EXPECT_EQ(opened_fault(missing),
              "spotread cannot be started: no program no-such-spotread-here on PATH (install "
              "the package argyll)");
}

// A reading that fails is a fault of its own; the next one is taken.
// spotread gone halfway is said with how it ended.
TEST(SpotreadSession, AFailedReadingAndAnEndAreFaults) {
    pc::RealClock clock;
    {
        auto opened = Spotread::open(standin("fail-first"), clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spotread>>(opened));
        Spotread& meter = *std::get<std::unique_ptr<Spotread>>(opened);
        const instrument::Result first = meter.read();
        ASSERT_TRUE(std::holds_alternative<instrument::Fault>(first));
        EXPECT_EQ(std::get<instrument::Fault>(first).reason,
                  "spotread: Spot read failed due to the sensor being in the wrong position");
        EXPECT_TRUE(std::holds_alternative<instrument::Reading>(meter.read()));
    }
    {
        auto opened = Spotread::open(standin("die"), clock);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Spotread>>(opened));
        Spotread& meter = *std::get<std::unique_ptr<Spotread>>(opened);
        const instrument::Result r = meter.read();
        ASSERT_TRUE(std::holds_alternative<instrument::Fault>(r));
        EXPECT_TRUE(std::get<instrument::Fault>(r).reason.starts_with(
            "spotread ended (exit status 2) before its reading"))
            << std::get<instrument::Fault>(r).reason;
        const instrument::Result again = meter.read();
        EXPECT_EQ(std::get<instrument::Fault>(again).reason,
                  "spotread can take no more readings: start the balance again");
    }
}

}  // namespace
