// The commands run around a unit (--before-unit, --on-result), as real
// processes: what they are given, how they end, what is kept of them.
#include "app/production/unit_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runrecord/run_json.h"
#include "support/json_kit.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace {

using namespace std::chrono_literals;

runrecord::Run a_unit() {
    runrecord::Run run;
    run.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    run.serial = "7A1K40001";
    run.model = "CM1795.DAT";
    run.station = "B4";
    run.operator_name = "Zo\xC3\xAB";
    run.front_end = "station";
    return run;
}

std::vector<std::string> sh(const std::string& script) { return {"sh", "-c", script}; }

// How each command ends, in the hook kept of it.
TEST(UnitHooks, EachEndingIsRecorded) {
    const struct {
        const char* what;
        std::vector<std::string> words;
        std::optional<int> status;
        bool ok;
        std::string output, reason;
    } cases[] = {
        {"ends well", sh("echo printed"), 0, true, "printed\n", ""},
        {"refuses, saying why last", sh("echo checking; echo 'not through burn-in' >&2; exit 3"), 3,
         false, "checking\nnot through burn-in\n", "exit status 3: not through burn-in"},
        {"killed", sh("kill -9 $$"), 137, false, "", "killed by signal 9"},
        {"not there",
         {"no-such-command-here"},
         std::nullopt,
         false,
         "",
         "cannot be started: no program no-such-command-here on PATH"},
        {"hangs", sh("echo started; exec sleep 30"), std::nullopt, false, "started\n",
         "did not end within 1 s: stopped"},
        // Its output closed early, still running: bounded as well.
        {"hangs silent", sh("exec >/dev/null 2>&1 </dev/null; sleep 30"), std::nullopt, false, "",
         "did not end within 1 s: stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const runrecord::Hook hook = app::run_hook("on-result", c.words, a_unit(), 300ms);
        EXPECT_EQ(hook.hook, "on-result");
        EXPECT_EQ(hook.exit_status, c.status);
        EXPECT_EQ(hook.ok, c.ok);
        EXPECT_EQ(hook.output, c.output);
        EXPECT_EQ(hook.reason, c.reason);
    }
}

// The unit reaches the command on its input, its run line, and in its
// environment; never in its words, so a serial that a shell would take
// apart is only text.
TEST(UnitHooks, TheUnitIsGivenByInputAndEnvironmentNeverAsWords) {
    test::WorkDir dir;
    runrecord::Run run = a_unit();
    run.serial = "7A1K$(touch pwned);touch pwned2";
    run.outcome = runrecord::Outcome::Fail;
    const runrecord::Hook hook = app::run_hook(
        "on-result",
        sh("cat >given.json; printf '%s|%s|%s|%s|%s|%s|%s' \"$IICADJ_HOOK\" \"$IICADJ_RUN\" "
           "\"$IICADJ_SERIAL\" \"$IICADJ_MODEL\" \"$IICADJ_STATION\" \"$IICADJ_OPERATOR\" "
           "\"$IICADJ_OUTCOME\""),
        run, 5s);
    ASSERT_TRUE(hook.ok) << hook.reason;
    EXPECT_EQ(hook.output,
              "on-result|0f8fad5b-d9cb-469f-a165-70867728950e|7A1K$(touch pwned);touch "
              "pwned2|CM1795.DAT|B4|Zo\xC3\xAB|fail");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned2"));
    const std::vector<test::Json> given =
        test::json_lines(test::read_file((dir.path() / "given.json").string()));
    ASSERT_EQ(given.size(), 1u);
    EXPECT_TRUE(test::is_run_line(given[0])) << given[0].dump();
    EXPECT_EQ(given[0].dump(), test::Json::parse(runrecord::run_line(run)).dump());
    // Before the unit, no outcome yet.
    const runrecord::Hook before =
        app::run_hook("before-unit", sh("printf '%s' \"${IICADJ_OUTCOME-none}\""), a_unit(), 5s);
    EXPECT_EQ(before.output, "none");
}

// What a command writes is kept to its first 4096 bytes, each byte that is
// no UTF-8 as U+FFFD; one that writes a lot and never reads its input is
// read to its end, never stalled.
TEST(UnitHooks, OutputIsBoundedAndUtf8) {
    const runrecord::Hook loud =
        app::run_hook("on-result", sh("head -c 1000000 /dev/zero | tr '\\0' x"), a_unit(), 5s);
    EXPECT_TRUE(loud.ok) << loud.reason;
    EXPECT_EQ(loud.output, std::string(app::kHookOutput, 'x'));
    const runrecord::Hook latin =
        app::run_hook("on-result", sh("printf 'caf\\351 ok'"), a_unit(), 5s);
    EXPECT_EQ(latin.output, "caf\xEF\xBF\xBD ok");
    EXPECT_EQ(app::utf8_or_replaced("Zo\xC3\xAB \xC3"), "Zo\xC3\xAB \xEF\xBF\xBD");
    // A run line larger than any pipe holds, to a command that reads none.
    runrecord::Run large = a_unit();
    for (int i = 0; i < 4000; ++i) {
        runrecord::Step step;
        step.seq = i + 1;
        step.step = "geometry 1 H-POSI 120";
        step.reason = std::string(100, 'r');
        large.steps.push_back(step);
    }
    ASSERT_GT(runrecord::run_line(large).size(), 1u << 20);
    const runrecord::Hook deaf = app::run_hook("on-result", sh("echo done"), large, 5s);
    EXPECT_TRUE(deaf.ok) << deaf.reason;
    EXPECT_EQ(deaf.output, "done\n");
}

// --before-unit: a status other than 0 refuses the unit (a fail), a
// command that cannot answer is the bench's fault; --on-result never
// changes the outcome, and says its failure.
TEST(UnitHooks, ARefusalEndsTheUnitAndAResultCommandChangesNothing) {
    app::Options options;
    runrecord::Run run = a_unit();
    EXPECT_TRUE(app::before_unit(options, run));  // none given
    EXPECT_TRUE(run.hooks.empty());
    options.before_unit = sh("echo 'not through burn-in'; exit 1");
    EXPECT_FALSE(app::before_unit(options, run));
    EXPECT_EQ(run.outcome, runrecord::Outcome::Fail);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.reason, "before-unit refused the unit: exit status 1: not through burn-in");
    ASSERT_EQ(run.hooks.size(), 1u);
    EXPECT_EQ(run.hooks[0].hook, "before-unit");
    EXPECT_EQ(run.hooks[0].command, "sh -c echo 'not through burn-in'; exit 1");
    for (const auto& words : {std::vector<std::string>{"no-such-command-here"}, sh("sleep 30")}) {
        runrecord::Run unit = a_unit();
        options.before_unit = words;
        EXPECT_FALSE(app::before_unit(options, unit, 300ms));
        EXPECT_EQ(unit.outcome, runrecord::Outcome::BenchFault) << unit.reason;
        EXPECT_EQ(unit.exit_status, 3);
        EXPECT_EQ(unit.reason.rfind("before-unit: ", 0), 0u) << unit.reason;
    }
    options.before_unit = sh("exit 0");
    runrecord::Run passing = a_unit();
    EXPECT_TRUE(app::before_unit(options, passing));
    EXPECT_EQ(passing.outcome, runrecord::Outcome::Unfinished);

    runrecord::Run done = a_unit();
    done.outcome = runrecord::Outcome::Pass;
    done.exit_status = 0;
    options.on_result = sh("echo 'no paper'; exit 2");
    EXPECT_EQ(app::on_result(options, done), "on-result: exit status 2: no paper");
    EXPECT_EQ(done.outcome, runrecord::Outcome::Pass);
    EXPECT_EQ(done.exit_status, 0);
    ASSERT_EQ(done.hooks.size(), 1u);
    EXPECT_TRUE(test::is_run_line(test::Json::parse(runrecord::run_line(done))));
    options.on_result = sh("exit 0");
    EXPECT_EQ(app::on_result(options, done), "");
    EXPECT_EQ(done.hooks.size(), 2u);
}

}  // namespace
