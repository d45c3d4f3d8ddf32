/*
 * Turns a run, or one step of it, into one JSON object as text. Object builds the text by
 * appending: its field methods hand a finished value to raw, which writes the separators. array
 * lets a callback fill an Object for each element and joins the results, so a nested list is a
 * string that enters the outer object through raw. step_line and run_line share step_fields, so a
 * step has the same fields alone and inside a run. Fields appear in the order of the calls.
 */
#include "runrecord/run_json.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <vector>

#include "runrecord/json_text.h"

namespace runrecord {

namespace {

// One JSON object, written field by field in the order given.
class Object {
public:
    Object& text(const char* name, const std::string& value) {
        return raw(name, json_string(value));
    }
    Object& text_or_null(const char* name, const std::string& value) {
        return raw(name, value.empty() ? "null" : json_string(value));
    }
    Object& number(const char* name, long long value) { return raw(name, std::to_string(value)); }
    // A plain int goes to the long long overload, a standard conversion ranking above the one to
    // optional; so 0 is written as 0, and null stands for an optional without a value.
    Object& number(const char* name, const std::optional<int>& value) {
        return raw(name, value ? std::to_string(*value) : "null");
    }
    Object& truth(const char* name, bool value) { return raw(name, value ? "true" : "false"); }
    Object& bytes(const char* name, const Bytes& value) { return text(name, hex_bytes(value)); }
    // Zero is a time like another, 1970-01-01T00:00:00.000Z: run_line passes started_ms as a plain
    // number, which becomes an optional that holds a value, so that field cannot be null.
    Object& time(const char* name, const std::optional<std::int64_t>& ms) {
        return raw(name, ms ? json_string(utc_text(*ms)) : "null");
    }
    // A number as short as it reads back the same; null for none (or one
    // that is no finite number, which JSON cannot hold).
    Object& real(const char* name, const std::optional<double>& value) {
        // Without the isfinite test fmt would write a bare nan or inf, which makes the whole line
        // invalid JSON.
        return raw(name, value && std::isfinite(*value) ? fmt::format("{}", *value) : "null");
    }
    // Milliseconds to a tenth.
    Object& tenths(const char* name, double value) {
        return raw(name, fmt::format("{:.1f}", value));
    }
    // Neither name nor value is escaped here, so both must come in fit for JSON. out_ begins as
    // the brace alone: a length above 1 means a field came before and a comma is due.
    Object& raw(const char* name, const std::string& json) {
        out_ += out_.size() > 1 ? ",\"" : "\"";
        out_ += name;
        out_ += "\":";
        out_ += json;
        return *this;
    }
    std::string done() const { return out_ + "}"; }

private:
    std::string out_ = "{";
};

// A new Object per element starts the commas afresh; an empty vector gives an empty list, not
// null.
template <typename T, typename Write>
std::string array(const std::vector<T>& items, Write write) {
    std::string out = "[";
    for (const T& item : items) {
        if (out.size() > 1) out += ",";
        Object object;
        write(object, item);
        out += object.done();
    }
    return out + "]";
}

// Fills an object it neither opens nor closes, which lets step_line put type and run before these
// fields.
void step_fields(Object& o, const Step& s) {
    o.number("seq", s.seq)
        .text("step", s.step)
        .bytes("sent", s.sent)
        .bytes("read", s.read)
        .truth("acknowledged", s.acknowledged)
        .number("retries", s.retries)
        .number("answered_try", s.answered_try)
        .number("verify_count", s.verify_count)
        .tenths("milliseconds", s.milliseconds)
        .truth("ok", s.ok)
        .text("reason", s.reason)
        .raw("measurements", array(s.measurements, [](Object& m, const Measurement& v) {
                 // A NaN value and a limit not given both come out as null; outcome, taken as
                 // stored, still tells how the value was judged.
                 m.number("seq", v.seq)
                     .text("name", v.name)
                     .real("value", v.value)
                     .text("unit", v.unit)
                     .real("low", v.limits.low)
                     .real("high", v.limits.high)
                     .real("inner_low", v.limits.inner_low)
                     .real("inner_high", v.limits.inner_high)
                     .text("outcome", std::string(verdict_name(v.outcome)))
                     .truth("intermediate", v.intermediate);
             }));
}

}  // namespace

// Of the run just the id is read, so its end and outcome need not be set yet.
std::string step_line(const Run& run, const Step& step) {
    Object o;
    o.text("type", "step").text_or_null("run", run.id);
    step_fields(o, step);
    return o.done();
}

std::string run_line(const Run& run) {
    Object o;
    o.text("type", "run")
        .text_or_null("run", run.id)
        .text("serial", run.serial)
        .text("model", run.model)
        .text("model_sha256", run.model_sha256)
        .text("station", run.station)
        .text("operator", run.operator_name)
        .text("version", run.version)
        .text("bus", run.bus)
        .text("front_end", run.front_end)
        .time("started", run.started_ms)
        .time("ended", run.ended_ms)
        .text("outcome", std::string(outcome_name(run.outcome)))
        .number("exit_status", run.exit_status)
        .text("failed_step", run.failed_step)
        .text("reason", run.reason)
        .raw("steps", array(run.steps, step_fields))
        .raw("eeprom", array(run.eeprom,
                             [](Object& b, const EepromBlock& e) {
                                 // differing is the stored count, not counted again here; both
                                 // blocks go out whole, so a reader can find which bytes differ.
                                 b.number("seq", e.seq)
                                     .text("block", e.block)
                                     .bytes("sent", e.sent)
                                     .bytes("read_back", e.read_back)
                                     .number("differing", e.differing);
                             }))
        .raw("controls", array(run.controls,
                               [](Object& c, const ControlValue& v) {
                                   c.number("seq", v.seq)
                                       .text("mode", v.mode)
                                       .text("control", v.control)
                                       .number("value", v.value);
                               }))
        .raw("hooks", array(run.hooks, [](Object& h, const Hook& k) {
                 h.text("hook", k.hook)
                     .text("command", k.command)
                     .number("exit_status", k.exit_status)
                     .truth("ok", k.ok)
                     .text("output", k.output)
                     .tenths("milliseconds", k.milliseconds)
                     .text("reason", k.reason);
             }));
    return o.done();
}

}  // namespace runrecord
