// The bench check's step for a standard DDC/CI model, on the simulated
// monitor on both paths: each fault of the standard replies found, nothing
// set; a factory model's check has no such step.
#include "app/check/check_ddcci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/check/check.h"
#include "bus/monitor.h"
#include "check_kit.h"
#include "support/doubles.h"
#include "support/harness.h"
#include "support/work_dir.h"

namespace {

// Holds copies of what a check found, since the bench and the monitor behind it are gone by the
// time the tests look.
struct Ran {
    int status;
    std::vector<app::Finding> step;  // step 7's
    bool set_something = false;
};

Ran check(const bus::Faults& faults, bool i2c, bool write = false) {
    app::Options options;
    options.action = app::Action::Check;
    options.check_write = write;
    options.faults = faults;
    options.i2c_sim = i2c;
    Ran r;
    const check_kit::CheckedBench checked =
        check_kit::check_bench(options, {}, [&](const bus::Monitor& monitor) {
            r.set_something = std::any_of(
                monitor.record().begin(), monitor.record().end(), [](const bus::Record& rec) {
                    return rec.acted && rec.decoded.command == bus::Command::SetControl;
                });
        });
    EXPECT_TRUE(checked.opened);
    r.status = checked.status;
    for (const app::Finding& f : checked.findings)
        if (f.step == app::kStandardStep) r.step.push_back(f);
    return r;
}

// Mark and text must match in the same finding, so the right words under another mark do not pass.
bool says(const std::vector<app::Finding>& findings, app::Mark mark, const std::string& part) {
    return std::any_of(findings.begin(), findings.end(), [&](const app::Finding& f) {
        return f.mark == mark && f.text.find(part) != std::string::npos;
    });
}

TEST(CheckStandard, EachFaultOfTheRepliesIsFound) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "VX700.DDC\n");
    dir.write("bad.caps", "(vcp(10 12");
    dir.write("more.caps", "(prot(monitor)vcp(10 12 99))");
    // A conforming CRT's: degauss, the factory resets and the store are
    // write-only, not asked.
    dir.write("crt.caps",
              "(prot(monitor)type(crt)model(CRT17)cmds(01 02 03 0C F3)"
              "vcp(01 04 05 06 08 10 12 16 18 1A B0)mccs_ver(2.0))");
    using app::Mark;
    struct Case {
        const char* sim;
        int status;
        Mark mark;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {"", 0, Mark::Ok, "Get VCP 10: reply framed and checked, 50 of 100, in "},
             {"", 0, Mark::Ok,
              "Get VCP 80, a code the capabilities do not list: answered as "
              "unsupported"},
             {"", 0, Mark::Ok,
              "capabilities string well formed, 147 bytes in 5 fragments; each "
              "of its 18 readable codes answers; write-only, not asked: B0"},
             {"caps=crt.caps", 0, Mark::Ok,
              "each of its 5 readable codes answers; write-only, not asked: 01 04 05 06 08 B0"},
             {"reply-checksum", 1, Mark::Fail, "Get VCP 10: bad checksum"},
             {"unsupported=12", 1, Mark::Fail, "Get VCP 12: unsupported code"},
             {"null-reply", 1, Mark::Fail, "a code the capabilities do not list: a null reply"},
             {"reply=short", 1, Mark::Fail, "Get VCP 12: reply too short"},
             {"caps=bad.caps", 1, Mark::Fail,
              "capabilities string out of the form at byte 4: section 'vcp': its parenthesis "
              "is not closed"},
             {"caps=more.caps", 1, Mark::Fail,
              "codes the capabilities string lists that do not answer well: 99 (unsupported "
              "code)"},
             // What real monitors do: waited out and tried again, the bench ready.
             {"reply-late=60,busy-nulls=2", 0, Mark::Ok, "each of its 18 readable codes answers"},
             {"reply-behind", 0, Mark::Ok, "each of its 18 readable codes answers"},
             {"reply-twice", 0, Mark::Ok, "each of its 18 readable codes answers"},
             {"zero-reads=3", 0, Mark::Ok, "each of its 18 readable codes answers"},
             {"double-6e", 0, Mark::Ok, "each of its 18 readable codes answers"},
             {"ignore-b0", 0, Mark::Ok, "each of its 18 readable codes answers"},
             // ... but a code that answers wrong still fails.
             {"garbage-unlisted", 1, Mark::Fail,
              "Get VCP 80, a code the capabilities do not list: reply not from the display"},
             {"garbage-unlisted,caps=more.caps", 1, Mark::Fail,
              "lists that do not answer well: 99 (reply not from the display (source byte))"},
             {"caps-shape=packed", 1, Mark::Fail,
              "out of the form at byte 61: codes without blanks between them"},
             {"caps-shape=bare", 1, Mark::Fail,
              "out of the form at byte 23: section 'model' without parentheses"},
             {"caps-shape=unclosed", 1, Mark::Fail, "no closing parenthesis at the end"},
             {"caps-shape=capitals", 1, Mark::Fail, "section 'VCP' not in lower case"},
             {"caps-shape=repeated", 1, Mark::Fail, "control 10 listed twice"},
             {"caps-shape=repeated", 1, Mark::Ok, "each of its 18 readable codes answers"},
             {"caps-shape=garbage", 1, Mark::Fail,
              "capabilities string malformed at byte 0: no section of the form name(...)"},
         }) {
        for (bool i2c : {false, true}) {
            bus::Faults faults;
            if (*c.sim) faults = std::get<bus::Faults>(bus::parse_faults(c.sim));
            const Ran r = check(faults, i2c);
            EXPECT_EQ(r.status, c.status) << c.sim << (i2c ? " (i2c)" : "");
            EXPECT_TRUE(says(r.step, c.mark, c.says)) << c.sim << (i2c ? " (i2c)" : "") << [&] {
                std::string t;
                for (auto& f : r.step) t += "\n" + f.text;
                return t;
            }();
            EXPECT_FALSE(r.set_something) << c.sim;
        }
    }
}

// Only when asked: control 10 set a step, read back, put back.
TEST(CheckStandard, ASetVerifiedAndPutBackOnlyWhenAsked) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "VX700.DDC\n");
    const Ran asked = check({}, true, true);
    EXPECT_EQ(asked.status, 0);
    EXPECT_TRUE(asked.set_something);
    EXPECT_TRUE(
        says(asked.step, app::Mark::Ok, "set VCP 10 to 51: read back; put back to 50: read back"));
    // A stale reply, the one before the set read again, is read past.
    const Ran twice = check(test::faults([](bus::Faults& f) { f.reply_twice = true; }), true, true);
    EXPECT_EQ(twice.status, 0);
    EXPECT_TRUE(
        says(twice.step, app::Mark::Ok, "set VCP 10 to 51: read back; put back to 50: read back"));
    const Ran ignored =
        check(test::faults([](bus::Faults& f) { f.ignore_writes = true; }), false, true);
    EXPECT_EQ(ignored.status, 1);
    EXPECT_TRUE(says(ignored.step, app::Mark::Fail,
                     "set VCP 10 to 51: reads 50; put back to 50: read back"));

    const char* alone[] = {"iicadj", "--check-write"};
    const app::Options refused = app::parse_options(2, alone);
    EXPECT_EQ(refused.action, app::Action::Usage);
    EXPECT_EQ(refused.error, "--check-write needs --check");
}

TEST(CheckStandard, OnlyOnAStandardModel) {
    test::WorkDir dir;
    dir.write("MNT.WRK", "CM1795.DAT\n");
    // Only the step's findings are judged here, not the status of the whole check.
    EXPECT_TRUE(check({}, false).step.empty());
}

// What the simulated monitor never sends: a code it does not list answered
// after all.
TEST(CheckStandard, AnUnlistedCodeThatAnswersIsNoted) {
    app::StandardProbe p;
    p.harmless[0].status = p.harmless[1].status = ReplyStatus::Good;
    p.caps.status = ReplyStatus::Good;
    p.parsed = parse_capabilities("(vcp(10 12))");
    p.unlisted_code = 0x80;
    p.unlisted.status = ReplyStatus::Good;
    const std::vector<app::Finding> f = app::judge_standard(p);
    EXPECT_TRUE(says(f, app::Mark::Note,
                     "Get VCP 80 answered though the capabilities do not "
                     "list it"));
    EXPECT_TRUE(says(f, app::Mark::Ok, "each of its 2 readable codes answers"));
}

}  // namespace
