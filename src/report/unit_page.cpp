#include "report/unit_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "report/html.h"
#include "report/measurement_pages.h"

namespace report {

namespace {

std::string hex(std::uint8_t byte) { return fmt::format("{:02X}", byte); }

std::string hex_cell(const runrecord::Bytes& bytes) {
    return bytes.empty() ? "-" : escape(runrecord::hex_bytes(bytes));
}

std::string outcome_span(const runrecord::Run& run) {
    std::string name(runrecord::outcome_name(run.outcome));
    const char* kind = run.outcome == runrecord::Outcome::Pass   ? "pass"
                       : run.outcome == runrecord::Outcome::Fail ? "fail"
                                                                 : "bench";
    std::string text = "<span class=\"" + std::string(kind) + "\">" + escape(name) + "</span>";
    if (run.exit_status) text += " (exit status " + std::to_string(*run.exit_status) + ")";
    return text;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : escape(text); }

std::string steps_table(const runrecord::Run& run) {
    if (run.steps.empty()) return "<p>No step.</p>\n";
    std::string out =
        "<div class=\"scroll\"><table><tr><th>#</th><th>step</th><th>sent</th><th>read</th>"
        "<th>ack</th><th>retries</th><th>verify</th><th>ms</th><th>result</th></tr>";
    for (const runrecord::Step& s : run.steps) {
        const std::string ms = fmt::format("{:.1f}", s.milliseconds);
        out += std::string(s.ok ? "<tr>" : "<tr class=\"failed\">") + "<td>" +
               std::to_string(s.seq) + "</td><td>" + escape(s.step) + "</td><td class=\"hex\">" +
               hex_cell(s.sent) + "</td><td class=\"hex\">" + hex_cell(s.read) + "</td><td>" +
               (s.acknowledged ? "yes" : "<b>no</b>") + "</td><td>" + std::to_string(s.retries) +
               "</td><td>" +
               (s.verify_count ? std::to_string(*s.verify_count) + " differing" : "-") +
               "</td><td>" + ms + "</td><td>" +
               (s.ok ? "ok"
                     : "<span class=\"fail\">failed</span>" +
                           (s.reason.empty() ? "" : ": " + escape(s.reason))) +
               "</td></tr>";
    }
    return out + "</table></div>\n";
}

// The control's value as a marker on its range, the model's default a tick.
std::string control_gauge(int value, const ControlRange& range) {
    int low = range.low, high = std::max(range.high, range.low + 1);
    auto x = [&](int v) {
        double at = 10 + 220.0 * (std::clamp(v, low, high) - low) / (high - low);
        return fmt::format("{:.1f}", at);
    };
    bool inside = value >= range.low && value <= range.high;
    std::string out = "<svg viewBox=\"0 0 240 30\" width=\"240\" height=\"30\" role=\"img\">";
    out += "<rect x=\"10\" y=\"10\" width=\"220\" height=\"8\" fill=\"#ddd\"/>";
    if (range.model_default)
        out += "<line x1=\"" + x(*range.model_default) + "\" y1=\"4\" x2=\"" +
               x(*range.model_default) + "\" y2=\"24\" stroke=\"#333\" stroke-width=\"2\"/>";
    out += "<rect x=\"" + x(value) +
           "\" y=\"6\" width=\"6\" height=\"16\" transform=\"translate(-3 0)\" fill=\"" +
           std::string(inside ? kPassColour : kFailColour) + "\"/>";
    return out + "</svg>";
}

std::string controls_table(const UnitInput& input, const runrecord::Run& run) {
    if (run.controls.empty()) return "";
    std::string out =
        "<h4>Controls' final values</h4><div class=\"scroll\"><table><tr><th>control</th>"
        "<th>value</th><th>range</th><th>model's default</th><th>against the range</th></tr>";
    for (const runrecord::ControlValue& c : run.controls) {
        std::optional<ControlRange> range;
        if (input.range_of) range = input.range_of(run, c);
        std::string name = c.mode.empty() ? c.control : c.mode + " " + c.control;
        out += "<tr><td>" + escape(name) + "</td><td>" + std::to_string(c.value) + "</td><td>" +
               (range ? std::to_string(range->low) + " to " + std::to_string(range->high)
                      : std::string("not known")) +
               "</td><td>" +
               (range && range->model_default ? std::to_string(*range->model_default)
                                              : std::string("-")) +
               "</td><td>" + (range ? control_gauge(c.value, *range) : std::string("-")) +
               "</td></tr>";
    }
    return out + "</table></div>\n";
}

std::string bytes_text(int first, int last) {
    std::string text = std::to_string(first);
    if (last != first) {
        text += '-';
        text += std::to_string(last);
    }
    return text;
}

std::string edid_table(const std::vector<EdidField>& fields) {
    std::string out =
        "<div class=\"scroll\"><table><tr><th>field</th><th>bytes</th><th>value</th><th></th></tr>";
    for (const EdidField& f : fields)
        out += std::string(f.stamped ? "<tr class=\"stamp\">" : "<tr>") + "<td>" + escape(f.name) +
               "</td><td>" + bytes_text(f.first, f.last) + "</td><td>" + escape(f.value) +
               "</td><td>" + (f.stamped ? "this unit's" : "the model's") + "</td></tr>";
    return out + "</table></div>\n";
}

// Sixteen bytes a row: the byte sent, and the one read back beneath it
// where it differs.
std::string byte_grid(const runrecord::EepromBlock& block, const std::vector<EdidField>& fields) {
    std::vector<bool> stamped(std::max(block.sent.size(), block.read_back.size()), false);
    for (const EdidField& f : fields)
        if (f.stamped)
            for (int i = std::max(0, f.first); i <= f.last && i < static_cast<int>(stamped.size());
                 ++i)
                stamped[static_cast<std::size_t>(i)] = true;
    std::string out = "<div class=\"scroll\"><table class=\"grid\"><tr><th></th>";
    for (int c = 0; c < 16; ++c)
        out += "<th>" + hex(static_cast<std::uint8_t>(c)).substr(1) + "</th>";
    out += "</tr>";
    for (std::size_t row = 0; row < stamped.size(); row += 16) {
        out += "<tr><th>" + fmt::format("{:02X}", row) + "</th>";
        for (std::size_t i = row; i < row + 16 && i < stamped.size(); ++i) {
            bool sent = i < block.sent.size(), read = i < block.read_back.size();
            bool differs = !sent || !read || block.sent[i] != block.read_back[i];
            out += differs && stamped[i] ? "<td class=\"diff stamp\">"
                   : differs             ? "<td class=\"diff\">"
                   : stamped[i]          ? "<td class=\"stamp\">"
                                         : "<td>";
            out += sent ? hex(block.sent[i]) : std::string("--");
            if (differs) out += "<br>" + (read ? hex(block.read_back[i]) : std::string("--"));
            out += "</td>";
        }
        out += "</tr>";
    }
    return out + "</table></div>\n";
}

std::string eeprom_section(const UnitInput& input, const runrecord::Run& run) {
    std::string out;
    for (const runrecord::EepromBlock& b : run.eeprom) {
        std::vector<EdidField> fields;
        if (b.block == "edid" && input.decode_edid) fields = input.decode_edid(b.sent);
        out += "<h4>EEPROM block " + escape(b.block) + ": " + std::to_string(b.sent.size()) +
               " bytes sent, " + std::to_string(b.read_back.size()) + " read back, " +
               std::to_string(b.differing) + " differing</h4>\n";
        if (!fields.empty()) out += edid_table(fields);
        out += byte_grid(b, fields);
    }
    if (!out.empty())
        out =
            "<p>In the grids a byte that read back otherwise is red, the byte read beneath the "
            "byte sent; a byte outlined in amber is the unit's own.</p>\n" +
            out;
    return out;
}

std::string run_section(const UnitInput& input, const runrecord::Run& run, std::size_t number) {
    std::string out = "<h2>Run " + std::to_string(number) + ": " +
                      escape(runrecord::utc_text(run.started_ms)) + " " + outcome_span(run) +
                      "</h2>\n";
    out += "<div class=\"scroll\"><table>";
    auto row = [&](const std::string& name, const std::string& value_html) {
        out += "<tr><th>" + name + "</th><td class=\"long\">" + value_html + "</td></tr>";
    };
    row("run", escape(run.id));
    row("started", escape(runrecord::utc_text(run.started_ms)));
    row("ended", run.ended_ms ? escape(runrecord::utc_text(*run.ended_ms)) : "-");
    row("station", or_dash(run.station));
    row("operator", or_dash(run.operator_name));
    row("model",
        or_dash(run.model) +
            (run.model_sha256.empty() ? "" : " (sha256 " + escape(run.model_sha256) + ")"));
    row("bus", or_dash(run.bus));
    row("by", or_dash(run.front_end) + ", iicadj " + or_dash(run.version));
    if (!run.failed_step.empty())
        row("failed at", "<span class=\"fail\">" + escape(run.failed_step) + "</span>");
    out += "</table></div>\n<h4>Steps</h4>\n" + steps_table(run);
    out += measurements_section(run);
    out += controls_table(input, run);
    out += eeprom_section(input, run);
    return out;
}

}  // namespace

std::string unit_page(const UnitInput& input) {
    std::string body = "<h1>Unit " + escape(input.serial) + "</h1>\n<p>" +
                       std::to_string(input.runs.size()) +
                       (input.runs.size() == 1 ? " run" : " runs") + ", newest first";
    if (!input.runs.empty()) body += "; the last " + outcome_span(input.runs.front());
    body += " &middot; from " + escape(input.source) + " &middot; made " + escape(input.made) +
            " UTC</p>\n";
    for (std::size_t i = 0; i < input.runs.size(); ++i)
        body += run_section(input, input.runs[i], input.runs.size() - i);
    return page("Unit " + input.serial, body);
}

}  // namespace report
