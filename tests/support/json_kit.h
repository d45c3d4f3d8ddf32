// The JSON lines of `iicadj run`, `iicadj station` and `iicadj log export
// --json`, parsed (nlohmann/json) and held to the run record's one schema,
// the one src/log/README.md writes down: every field of a line there, of its
// type and form, and no other.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test {

using Json = nlohmann::ordered_json;

// Each line of `text` parsed; a line that is no JSON fails the test, named.
std::vector<Json> json_lines(const std::string& text);

// A whole run ("type":"run") and a step as it ends ("type":"step").
testing::AssertionResult is_run_line(const Json& line);
testing::AssertionResult is_step_line(const Json& line);

// The names of a run line's fields, a step's, a measurement's, an EEPROM
// block's, a control value's and a hook's, in the order the writer gives
// them.
const std::vector<std::string>& run_fields();
const std::vector<std::string>& step_fields();
const std::vector<std::string>& measurement_fields();
const std::vector<std::string>& eeprom_fields();
const std::vector<std::string>& control_fields();
const std::vector<std::string>& hook_fields();

}  // namespace test
