// The run record as JSON: every field of the one schema, of its form, from
// a run with all it can hold and from one refused before the bus; texts
// that need escapes read back as they were; the schema as src/log/README.md
// writes it down.
#include "runrecord/run_json.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "support/json_kit.h"
#include "support/shell_kit.h"

namespace {

using test::Json;

// Builds runs in memory, has the writer turn them into JSON text, and parses that text back to
// compare it with the values that went in. a_whole_run fills the failed run of the first test,
// which checks the run's line and then the line of its second step. The next test takes one run
// through two states, refused and then unfinished. The last needs no run: it holds the README's
// tables and paragraphs against the field lists of the test support code.
runrecord::Run a_whole_run() {
    runrecord::Run run;
    run.id = runrecord::new_run_id();
    run.serial = "7A1K40322";
    run.model = "CM1795.DAT";
    run.model_sha256 = std::string(64, 'e');
    // The quotes here, and the newline, tab and backslash in the next field, must be escaped in
    // JSON; the test expects the same strings back after parsing.
    run.station = "bench \"4\"";
    run.operator_name = "Ann\nLee\t\\";
    run.version = "1.2.3";
    run.bus = "/dev/i2c-3";
    run.front_end = "station";
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so 01:02:03.004; the 600 ms added for the end
    // give 01:02:03.604.
    run.started_ms = 1798243200000 + 3723004;  // 2026-12-26T01:02:03.004Z
    run.ended_ms = run.started_ms + 600;
    run.outcome = runrecord::Outcome::Fail;
    run.exit_status = 1;
    runrecord::Step wait;
    wait.seq = 1;
    wait.step = "wait";
    wait.sent = {0x6E};
    // The line carries one decimal: 5.04 is expected as 5.0, 462.96 below as 463.0 and the first
    // hook's 12.34 as 12.3, so rounding is tried both down and up.
    wait.milliseconds = 5.04;
    runrecord::Step edid;
    edid.seq = 2;
    edid.step = "edid-write";
    edid.sent = {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80, 0x70};
    edid.read = {0x00, 0xFF};
    edid.retries = 2;
    edid.verify_count = 1;
    edid.milliseconds = 462.96;
    edid.ok = false;
    edid.reason = "1 byte read back different, above its limit 0 bytes";
    runrecord::Limits none_differ;
    // Zero is a real limit, not a missing one: one differing byte is above it and fails, and the
    // line must give high as 0.0 but low as null.
    none_differ.high = 0;
    edid.measurements.push_back(
        runrecord::measured("edid-write differing", 1, "bytes", none_differ));
    edid.measurements.back().seq = 1;
    runrecord::Limits window;
    window.low = 0.2811;
    window.high = 0.2851;
    // The value 0.28153 is above low 0.2811 but under this inner bound, so it is judged marginal.
    // The upper inner bound stays unset, to be written as null.
    window.inner_low = 0.2821;
    edid.measurements.push_back(runrecord::measured("colour \"1\" x", 0.28153, "", window, true));
    edid.measurements.back().seq = 2;
    // The order matters to the checks, which take the wait as steps[0] and the EDID write as
    // steps[1].
    run.steps = {wait, edid};
    run.failed_step = "edid-write";
    // Call this after steps and failed_step are filled, as the run is its one source. The text
    // expected is the failed step's name, a colon and that step's own reason.
    run.reason = runrecord::failure_reason(run);
    run.eeprom.push_back({1, "edid", {0x00, 0xFF}, {0x00, 0xFE}, 1});
    run.controls.push_back({1, "640x480", "H-SIZE", 120});
    run.hooks.push_back({"on-result", "label-print zebra1", 2, false, "no \"paper\"\n", 12.34,
                         "exit status 2: no \"paper\""});
    // A hook that was stopped has no exit status; the test wants null there, with ok false.
    run.hooks.push_back({"on-result", "label-print", std::nullopt, false, "", 10000,
                         "did not end within 10 s: stopped"});
    return run;
}

TEST(RunJson, AWholeRunHasEveryFieldOfTheSchemaInItsForm) {
    const runrecord::Run run = a_whole_run();
    const std::vector<Json> lines =
        test::json_lines(runrecord::run_line(run) + "\n" + runrecord::step_line(run, run.steps[1]));
    ASSERT_EQ(lines.size(), 2u);
    const Json& line = lines[0];
    // An ASSERT ends the test here on a line of the wrong form, so the lookups below do not run on
    // it.
    ASSERT_TRUE(test::is_run_line(line)) << line.dump();
    EXPECT_EQ(line["run"], run.id);
    EXPECT_EQ(line["station"], "bench \"4\"");
    EXPECT_EQ(line["operator"], "Ann\nLee\t\\");
    EXPECT_EQ(line["started"], "2026-12-26T01:02:03.004Z");
    EXPECT_EQ(line["ended"], "2026-12-26T01:02:03.604Z");
    EXPECT_EQ(line["outcome"], "fail");
    EXPECT_EQ(line["reason"], "edid-write: 1 byte read back different, above its limit 0 bytes");
    EXPECT_EQ(line["steps"][0]["milliseconds"], 5.0);
    EXPECT_EQ(line["steps"][0]["verify_count"], nullptr);
    EXPECT_EQ(line["steps"][1]["sent"], "6E 50 84 03 E7 AE 80 70");
    EXPECT_EQ(line["steps"][1]["read"], "00 FF");
    EXPECT_EQ(line["steps"][1]["milliseconds"], 463.0);
    EXPECT_EQ(line["eeprom"][0]["read_back"], "00 FE");
    EXPECT_EQ(line["controls"][0]["value"], 120);
    EXPECT_EQ(line["hooks"][0]["exit_status"], 2);
    EXPECT_EQ(line["hooks"][0]["output"], "no \"paper\"\n");
    EXPECT_EQ(line["hooks"][0]["milliseconds"], 12.3);
    EXPECT_EQ(line["hooks"][1]["exit_status"], nullptr);
    EXPECT_EQ(line["hooks"][1]["ok"], false);
    // Measurements: a number as it reads back, limits null where there are
    // none, the outcome as judged.
    EXPECT_EQ(line["steps"][0]["measurements"], Json::array());
    const Json& differing = line["steps"][1]["measurements"][0];
    EXPECT_EQ(differing["name"], "edid-write differing");
    EXPECT_EQ(differing["value"], 1.0);
    EXPECT_EQ(differing["unit"], "bytes");
    EXPECT_EQ(differing["low"], nullptr);
    EXPECT_EQ(differing["high"], 0.0);
    EXPECT_EQ(differing["outcome"], "fail");
    EXPECT_EQ(differing["intermediate"], false);
    const Json& x = line["steps"][1]["measurements"][1];
    EXPECT_EQ(x["name"], "colour \"1\" x");
    // Compared for exact equality, so the writer must give enough digits for the same double to be
    // read back.
    EXPECT_EQ(x["value"], 0.28153);
    EXPECT_EQ(x["low"], 0.2811);
    EXPECT_EQ(x["inner_low"], 0.2821);
    EXPECT_EQ(x["inner_high"], nullptr);
    EXPECT_EQ(x["outcome"], "marginal");
    EXPECT_EQ(x["intermediate"], true);

    // A step line is the run's step with the line's type and the run's id.
    ASSERT_TRUE(test::is_step_line(lines[1])) << lines[1].dump();
    EXPECT_EQ(lines[1]["run"], run.id);
    // Works on a copy, since lines is const and the two fields a step line adds have to be erased
    // before it can equal the step inside the run line.
    Json step = lines[1];
    step.erase("type");
    step.erase("run");
    EXPECT_EQ(step, line["steps"][1]);
}

// Refused before the bus: no id (not in the log), no steps, its reason.
TEST(RunJson, ARunRefusedBeforeTheBusHasNoIdAndNoSteps) {
    runrecord::Run run;
    // emplace returns a reference to the value it stores, so this one statement gives the start
    // and the end the same time.
    run.started_ms = run.ended_ms.emplace(1798243200000);
    run.outcome = runrecord::Outcome::BadRecipe;
    run.exit_status = 2;
    run.reason = "R.txt:2:1: unknown step \"frobnicate\"";
    const std::vector<Json> lines = test::json_lines(runrecord::run_line(run));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(test::is_run_line(lines[0])) << lines[0].dump();
    EXPECT_EQ(lines[0]["run"], nullptr);
    EXPECT_EQ(lines[0]["outcome"], "bad-recipe");
    EXPECT_EQ(lines[0]["reason"], run.reason);
    EXPECT_EQ(lines[0]["steps"], Json::array());

    // Still running: no end, no status.
    run.id = runrecord::new_run_id();
    // Reuses the refused run: with both optionals reset, the line must still have the form of a
    // run line, holding null for the end and the status.
    run.outcome = runrecord::Outcome::Unfinished;
    run.ended_ms.reset();
    run.exit_status.reset();
    const Json unfinished = test::json_lines(runrecord::run_line(run)).at(0);
    EXPECT_TRUE(test::is_run_line(unfinished)) << unfinished.dump();
    EXPECT_EQ(unfinished["ended"], nullptr);
    EXPECT_EQ(unfinished["exit_status"], nullptr);
}

// The log's README writes the schema down: each field the writer gives is
// there, in its table (a run's, a step's) or its paragraph (a block's, a
// control value's), and the tables hold no other.
TEST(RunJson, TheSchemaIsWrittenDownAsTheWriterGivesIt) {
    const std::string readme = test::read_file(IICADJ_LOG_README);
    ASSERT_FALSE(readme.empty());
    // If the heading is gone, find gives npos and substr throws, so the test fails rather than
    // searching the wrong text.
    const std::string schema = readme.substr(readme.find("## The JSON lines"));
    // Returns the names in the first column of the first field table after the given words. Words
    // or a table that cannot be found make substr throw, as above.
    auto table = [&](const std::string& after) {
        std::vector<std::string> fields;
        std::size_t at = schema.find("| Field | Form | What |", schema.find(after));
        std::istringstream rows(schema.substr(at));
        std::string row;
        // Both rows have to be skipped: neither matches the pattern, so either one would end the
        // loop below before its first field.
        std::getline(rows, row);  // the heading
        std::getline(rows, row);  // its rule
        const std::regex field(R"(^\| `([a-z_0-9]+)` \|)");
        std::smatch match;
        // The first row without a backquoted name of lower-case letters, digits or underscores
        // ends the table, usually the blank line after it. A field written in another way would
        // cut the list short and fail the comparison.
        while (std::getline(rows, row) && std::regex_search(row, match, field))
            fields.push_back(match[1]);
        return fields;
    };
    // Lists are compared whole, so a missing field, an extra one or a different order fails.
    EXPECT_EQ(table("A run line:"), test::run_fields());
    EXPECT_EQ(table("A step object"), test::step_fields());
    EXPECT_EQ(table("A measurement (in a step's"), test::measurement_fields());
    for (const auto& [paragraph, fields] :
         {std::pair{"An EEPROM block (in `eeprom`)", test::eeprom_fields()},
          std::pair{"A control value (in `controls`)", test::control_fields()},
          std::pair{"A hook object (in `hooks`)", test::hook_fields()}}) {
        const std::size_t at = schema.find(paragraph);
        ASSERT_NE(at, std::string::npos) << paragraph;
        // The paragraph runs to the next blank line; when none follows, the count is larger than
        // what is left and substr stops at the end of the text.
        const std::string text = schema.substr(at, schema.find("\n\n", at) - at);
        // The backquotes are part of the search, so a short name is not found inside a longer one.
        for (const std::string& name : fields)
            EXPECT_NE(text.find("`" + name + "`"), std::string::npos) << paragraph << ": " << name;
    }
}

}  // namespace
