// The bench check's judgements, as tables: the lines, the bus clock, the
// monitor on either bus, the EDID and the model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/check/check.h"
#include "check_kit.h"
#include "model/fileio.h"
#include "support/work_dir.h"

namespace {

using namespace check_kit;
using bus::Nanos;
using std::chrono::microseconds;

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
    ddc::Edid blank;
    blank.fill(0xFF);
    EXPECT_TRUE(notes_with(app::judge_edid(blank, model), "all FF: the EDID EEPROM holds no EDID"));

    ddc::Edid other = sample_edid();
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
