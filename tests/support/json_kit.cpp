/*
 * Checks JSON lines about runs and steps against field tables, and gives tests the tables' field
 * names. Text is split into parsed lines, and a line is then held against its table, which fixes
 * the fields, their order and the kind of value in each. Two functions call each other to do it:
 * one walks an object's fields, the other judges a single value and goes back to the first for the
 * elements of a list. A mismatch comes back as an assertion result naming the first field at
 * fault, so a test can print it.
 */
#include "support/json_kit.h"

#include <regex>
#include <sstream>
#include <utility>

namespace test {

namespace {

// What a field may hold.
enum class Kind {
    Text,
    Integer,
    IntegerOrNull,
    Boolean,
    Tenths,        // a number, e.g. milliseconds to a tenth
    Hex,           // "6E 51 84 03", upper-case, blank between bytes; "" none
    Time,          // "2026-12-26T03:04:05.678Z"
    TimeOrNull,    // the same, or null
    RunId,         // a version-4 UUID in lower case, or null
    Outcome,       // a run's
    Type,          // "run" or "step": the line's own
    Number,        // any number
    NumberOrNull,  // the same, or null
    Verdict,       // a measurement's outcome
    Steps,
    Eeprom,
    Controls,
    Hooks,
    Measurements,
};

using Fields = std::vector<std::pair<std::string, Kind>>;

// Serves twice: for the elements of a run's "steps" and, behind two leading fields, for a step
// line. A field added here is therefore demanded in both places.
const Fields kStep = {
    {"seq", Kind::Integer},
    {"step", Kind::Text},
    {"sent", Kind::Hex},
    {"read", Kind::Hex},
    {"acknowledged", Kind::Boolean},
    {"retries", Kind::Integer},
    {"answered_try", Kind::IntegerOrNull},
    {"verify_count", Kind::IntegerOrNull},
    {"milliseconds", Kind::Tenths},
    {"ok", Kind::Boolean},
    {"reason", Kind::Text},
    {"measurements", Kind::Measurements},
};
const Fields kMeasurement = {
    {"seq", Kind::Integer},
    {"name", Kind::Text},
    {"value", Kind::NumberOrNull},
    {"unit", Kind::Text},
    {"low", Kind::NumberOrNull},
    {"high", Kind::NumberOrNull},
    {"inner_low", Kind::NumberOrNull},
    {"inner_high", Kind::NumberOrNull},
    {"outcome", Kind::Verdict},
    {"intermediate", Kind::Boolean},
};
const Fields kEeprom = {{"seq", Kind::Integer},
                        {"block", Kind::Text},
                        {"sent", Kind::Hex},
                        {"read_back", Kind::Hex},
                        {"differing", Kind::Integer}};
const Fields kControl = {{"seq", Kind::Integer},
                         {"mode", Kind::Text},
                         {"control", Kind::Text},
                         {"value", Kind::Integer}};
// The one list element without a "seq", which is why its list is walked by a loop of its own in
// fault().
const Fields kHook = {
    {"hook", Kind::Text},  {"command", Kind::Text}, {"exit_status", Kind::IntegerOrNull},
    {"ok", Kind::Boolean}, {"output", Kind::Text},  {"milliseconds", Kind::Tenths},
    {"reason", Kind::Text}};
// The order of the entries is part of the check, here and in the other tables. A Text field takes
// no null, so one with nothing to say must still hold a string.
const Fields kRun = {
    {"type", Kind::Type},         {"run", Kind::RunId},
    {"serial", Kind::Text},       {"model", Kind::Text},
    {"model_sha256", Kind::Text}, {"station", Kind::Text},
    {"operator", Kind::Text},     {"version", Kind::Text},
    {"bus", Kind::Text},          {"front_end", Kind::Text},
    {"started", Kind::Time},      {"ended", Kind::TimeOrNull},
    {"outcome", Kind::Outcome},   {"exit_status", Kind::IntegerOrNull},
    {"failed_step", Kind::Text},  {"reason", Kind::Text},
    {"steps", Kind::Steps},       {"eeprom", Kind::Eeprom},
    {"controls", Kind::Controls}, {"hooks", Kind::Hooks},
};

// The fields of a step as it stands on a line of its own: "type" and "run" come first, then kStep
// unchanged.
Fields step_line_fields() {
    Fields fields = {{"type", Kind::Type}, {"run", Kind::RunId}};
    fields.insert(fields.end(), kStep.begin(), kStep.end());
    return fields;
}

std::vector<std::string> names(const Fields& fields) {
    std::vector<std::string> out;
    for (const auto& field : fields) out.push_back(field.first);
    return out;
}

// The string test comes first because get<std::string>() throws on any other type. regex_match
// wants the whole string, so "passed" does not match "pass|marginal|fail".
bool matches(const Json& value, const char* pattern) {
    return value.is_string() && std::regex_match(value.get<std::string>(), std::regex(pattern));
}

// Declared ahead because fault() and holds() call each other. The recursion ends with the tables:
// a run holds steps, a step holds measurements, and a measurement holds no list.
testing::AssertionResult holds(const Json& object, const Fields& fields, const std::string& type,
                               const std::string& where);

// Why `value` is not of `kind`, or empty.
std::string fault(const Json& value, Kind kind, const std::string& type, const std::string& where) {
    // Checks a list whose elements are numbered from 1 without gaps: the element at index 2 must
    // have seq 3, so a missing, repeated or reordered one is caught. holds() runs first, which
    // makes sure that "seq" exists and is an integer before it is compared. An empty list passes.
    auto each = [&](const Fields& fields, const char* name) -> std::string {
        if (!value.is_array()) return "is no array";
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            if (auto result = holds(value[i], fields, "", at); !result) return result.message();
            if (value[i]["seq"] != static_cast<int>(i) + 1) return at + ": seq is not " + name;
        }
        return {};
    };
    switch (kind) {
        case Kind::Text:
            return value.is_string() ? "" : "is no text";
        case Kind::Integer:
            return value.is_number_integer() ? "" : "is no integer";
        case Kind::IntegerOrNull:
            return value.is_null() || value.is_number_integer() ? "" : "is no integer or null";
        case Kind::Boolean:
            return value.is_boolean() ? "" : "is no boolean";
        case Kind::Tenths:
        case Kind::Number:
            return value.is_number() ? "" : "is no number";
        case Kind::NumberOrNull:
            return value.is_null() || value.is_number() ? "" : "is no number or null";
        case Kind::Verdict:
            return matches(value, "pass|marginal|fail") ? "" : "is no measurement's outcome";
        case Kind::Hex:
            // The outer group is optional, so "" passes as no bytes. "6E 51" passes too, while "6e
            // 51", "6E51" and a blank at the end do not.
            return matches(value, "([0-9A-F]{2}( [0-9A-F]{2})*)?") ? "" : "is no hex bytes";
        case Kind::Time:
            // Three decimals and the Z are required, so a time cut to whole seconds is refused.
            return matches(value, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)") ? ""
                                                                               : "is no UTC time";
        case Kind::TimeOrNull:
            return value.is_null() ? "" : fault(value, Kind::Time, type, where);
        case Kind::RunId:
            // The third group must begin with 4, the version, and the fourth with 8, 9, a or b,
            // the variant.
            return value.is_null() ||
                           matches(value,
                                   "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}"
                                   "-[0-9a-f]{12}")
                       ? ""
                       : "is no run id or null";
        case Kind::Outcome:
            return matches(value, "unfinished|pass|fail|bench-fault|bad-recipe|interrupted")
                       ? ""
                       : "is no outcome";
        case Kind::Type:
            // `type` is what the caller expects of the line. List elements are checked with "" for
            // it, which works because none of their tables has a Type field.
            return value == type ? "" : "is not \"" + type + "\"";
        case Kind::Steps:
            return each(kStep, "1, 2, ...");
        case Kind::Eeprom:
            return each(kEeprom, "1, 2, ...");
        case Kind::Controls:
            return each(kControl, "1, 2, ...");
        case Kind::Hooks:
            if (!value.is_array()) return "is no array";
            for (std::size_t i = 0; i < value.size(); ++i)
                if (auto result = holds(value[i], kHook, "", where + "[" + std::to_string(i) + "]");
                    !result)
                    return result.message();
            return {};
        case Kind::Measurements:
            return each(kMeasurement, "1, 2, ...");
    }
    // Reached only by a value outside the enumeration, since each case above returns.
    return "is of no kind";
}

testing::AssertionResult holds(const Json& object, const Fields& fields, const std::string& type,
                               const std::string& where) {
    if (!object.is_object()) return testing::AssertionFailure() << where << " is no object";
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    // Compared as ordered lists, so a missing, extra or misplaced field fails alike. This must
    // precede the loop below, which looks up each name in a const object and relies on its being
    // there.
    if (keys != names(fields)) {
        std::ostringstream said;
        said << where << " has the fields";
        for (const auto& key : keys) said << " " << key;
        said << "; the schema's are";
        for (const auto& field : fields) said << " " << field.first;
        return testing::AssertionFailure() << said.str();
    }
    // Stops at the first bad field in table order; later ones are not reported.
    for (const auto& [name, kind] : fields)
        if (std::string why = fault(object[name], kind, type, where + "." + name); !why.empty())
            return testing::AssertionFailure()
                   << (why.find(": ") == std::string::npos ? where + "." + name + " " + why : why)
                   << " (" << object[name].dump() << ")";
    return testing::AssertionSuccess();
}

}  // namespace

// A line that does not parse, an empty one included, fails the test but does not stop it: the line
// is left out and the rest are still read. The result can thus be shorter than the text. A newline
// at the very end adds no line.
std::vector<Json> json_lines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        try {
            lines.push_back(Json::parse(line));
        } catch (const Json::exception& error) {
            ADD_FAILURE() << "no JSON: " << error.what() << "\n" << line;
        }
    }
    return lines;
}

testing::AssertionResult is_run_line(const Json& line) { return holds(line, kRun, "run", "run"); }

testing::AssertionResult is_step_line(const Json& line) {
    // Built once, at the first call, and kept for later ones.
    static const Fields fields = step_line_fields();
    return holds(line, fields, "step", "step");
}

// This and the functions below build their list at the first call and return a reference that
// stays valid for the rest of the program.
const std::vector<std::string>& run_fields() {
    static const std::vector<std::string> list = names(kRun);
    return list;
}
// The names of kStep alone, without the "type" and "run" that open a step line.
const std::vector<std::string>& step_fields() {
    static const std::vector<std::string> list = names(kStep);
    return list;
}
const std::vector<std::string>& eeprom_fields() {
    static const std::vector<std::string> list = names(kEeprom);
    return list;
}
const std::vector<std::string>& measurement_fields() {
    static const std::vector<std::string> list = names(kMeasurement);
    return list;
}
const std::vector<std::string>& control_fields() {
    static const std::vector<std::string> list = names(kControl);
    return list;
}
const std::vector<std::string>& hook_fields() {
    static const std::vector<std::string> list = names(kHook);
    return list;
}

}  // namespace test
