/*
 * Builds the HTML of one unit's page by joining strings: unit_page walks the runs newest first,
 * and run_body gives each its facts, steps, measurements, controls and EEPROM blocks. A block's
 * bytes are drawn in full by blocks_written, once per block name, from the first run in the list
 * that holds it; eeprom_section finds that same block through written and draws a run's own bytes
 * only where they depart from it. Both rest on input.runs being newest first. The helpers return
 * finished markup, so text from the records is escaped where it is put in, and nothing is kept
 * between calls.
 */
#include "report/unit_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "report/html.h"
#include "report/measurement_pages.h"
#include "runrecord/local_time.h"

namespace report {

namespace {

std::string hex(std::uint8_t byte) { return fmt::format("{:02X}", byte); }

// An empty list shows as a dash, so a step that sent or read nothing still has a filled cell.
std::string hex_cell(const runrecord::Bytes& bytes) {
    return bytes.empty() ? "-" : escape(runrecord::hex_bytes(bytes));
}

// Pass and Fail have a class each, and whatever else the outcome may be falls to "bench". The exit
// status follows whenever the run recorded one, so a recorded 0 is shown too.
std::string outcome_span(const runrecord::Run& run) {
    std::string name(runrecord::outcome_name(run.outcome));
    const char* kind = run.outcome == runrecord::Outcome::Pass   ? "pass"
                       : run.outcome == runrecord::Outcome::Fail ? "fail"
                                                                 : "bench";
    std::string text = "<span class=\"" + std::string(kind) + "\">" + escape(name) + "</span>";
    if (run.exit_status) text += " (exit status " + std::to_string(*run.exit_status) + ")";
    return text;
}

// The text comes back already escaped, so a caller joins it in as it is; escaping it again would
// show the entities themselves.
std::string or_dash(const std::string& text) { return text.empty() ? "-" : escape(text); }

std::string steps_table(const runrecord::Run& run) {
    if (run.steps.empty()) return "<p>No step.</p>\n";
    // Columns of fixed widths, the same in every run, so that the runs'
    // steps line up one above the other.
    std::string out =
        "<div class=\"scroll\"><table class=\"steps\"><colgroup><col class=\"seq\">"
        "<col class=\"step\"><col class=\"bytes\"><col class=\"bytes\"><col class=\"ack\">"
        "<col class=\"retries\"><col class=\"verify\"><col class=\"ms\"><col class=\"result\">"
        "</colgroup><tr><th>#</th><th>step</th><th>sent</th><th>read</th>"
        "<th>ack</th><th>retries</th><th>verify</th><th>ms</th><th>result</th></tr>";
    // A verify count of 0 prints "0 differing", while a step that has no count prints a dash. A
    // failed step gives its reason only when one was recorded.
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
    // The top is kept at least one above the bottom, because x divides by their difference: a
    // range of 5 to 5 is drawn as 5 to 6.
    int low = range.low, high = std::max(range.high, range.low + 1);
    // Maps a value to the 220 units of the bar, which starts at 10: on a range of 0 to 100, 50
    // lands at 10 + 220 * 50 / 100 = 120.0. Values beyond the range are held at its ends, so the
    // marker stays on the drawing.
    auto x = [&](int v) {
        double at = 10 + 220.0 * (std::clamp(v, low, high) - low) / (high - low);
        return fmt::format("{:.1f}", at);
    };
    // Judged on the value and range as given, not as clamped or widened for drawing: 120 on a
    // range of 0 to 100 sits at the right end, 230.0, and still takes the fail colour.
    bool inside = value >= range.low && value <= range.high;
    std::string out = "<svg viewBox=\"0 0 240 30\" width=\"240\" height=\"30\" role=\"img\">";
    out += "<rect x=\"10\" y=\"10\" width=\"220\" height=\"8\" fill=\"#ddd\"/>";
    if (range.model_default)
        out += "<line x1=\"" + x(*range.model_default) + "\" y1=\"4\" x2=\"" +
               x(*range.model_default) + "\" y2=\"24\" stroke=\"#333\" stroke-width=\"2\"/>";
    // The marker is 6 wide and is placed by its left edge; moving it 3 to the left centres it on
    // the value.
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
        // Calling an empty std::function throws, so a page made without range_of leaves the range
        // unset, just as when the model's range is not known. The row then says "not known" and
        // has no gauge, but still shows the value.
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

// Both ends belong to the field: 8 and 9 give "8-9", and a field of one byte gives its number
// alone.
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
// where it differs; only the rows that hold a difference when `differing_rows`.
std::string byte_grid(const runrecord::EepromBlock& block, const std::vector<EdidField>& fields,
                      bool differing_rows = false) {
    // Sized by the longer of the two lists, since this size also sets how many cells are drawn:
    // 128 bytes sent and 120 read back still give 128 cells.
    std::vector<bool> stamped(std::max(block.sent.size(), block.read_back.size()), false);
    // A field's bytes come from the decoder and may reach outside the block, so the loop is held
    // to the grid's own bounds.
    for (const EdidField& f : fields)
        if (f.stamped)
            for (int i = std::max(0, f.first); i <= f.last && i < static_cast<int>(stamped.size());
                 ++i)
                stamped[static_cast<std::size_t>(i)] = true;
    std::string out = "<div class=\"scroll\"><table class=\"grid\"><tr><th></th>";
    // The column heads are a single digit, 0 to F: the leading zero of the two-digit hex is cut
    // off.
    for (int c = 0; c < 16; ++c)
        out += "<th>" + hex(static_cast<std::uint8_t>(c)).substr(1) + "</th>";
    out += "</tr>";
    // A byte that only one of the lists holds counts as differing, and the length checks come
    // first so that neither list is read past its end.
    auto differs_at = [&](std::size_t i) {
        return i >= block.sent.size() || i >= block.read_back.size() ||
               block.sent[i] != block.read_back[i];
    };
    for (std::size_t row = 0; row < stamped.size(); row += 16) {
        // A row is left out only when all its bytes agree. Its head still gives the offset of its
        // first byte, so the rows that remain can be placed in the block.
        if (differing_rows) {
            bool any = false;
            for (std::size_t i = row; i < row + 16 && i < stamped.size(); ++i)
                any = any || differs_at(i);
            if (!any) continue;
        }
        out += "<tr><th>" + fmt::format("{:02X}", row) + "</th>";
        for (std::size_t i = row; i < row + 16 && i < stamped.size(); ++i) {
            bool sent = i < block.sent.size(), read = i < block.read_back.size();
            // The same test as differs_at, with the two presence flags kept because the cell needs
            // them to put "--" for a byte that is missing on either side.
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

// The manufacturer ID block as the monitor keeps it: the vendor's eight
// characters, then the model's; a byte that is no printable ASCII a dot.
std::string id_text(const runrecord::Bytes& bytes) {
    // Takes up to eight characters from the given offset and stops early at the end of the bytes,
    // so a short or empty block gives shorter or empty names. Printable characters such as & or a
    // quote pass through here, which is why the result is escaped below.
    auto text = [&](std::size_t from) {
        std::string out;
        for (std::size_t i = from; i < from + 8 && i < bytes.size(); ++i)
            out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        return out;
    };
    return "<span class=\"idtext\">vendor &ldquo;" + escape(text(0)) + "&rdquo;, model &ldquo;" +
           escape(text(8)) + "&rdquo;</span>";
}

// The blocks written, each once: the newest run's, decoded and as a grid.
// A run's block is drawn again only where it differs: a byte read back
// otherwise, or other bytes sent.
std::string block_grid(const UnitInput& input, const runrecord::EepromBlock& b) {
    std::vector<EdidField> fields;
    // Only a block named "edid" is decoded, and only when the page was given a decoder. Without
    // fields the grid is drawn alone, with no byte marked as the unit's own.
    if (b.block == "edid" && input.decode_edid) fields = input.decode_edid(b.sent);
    // Side by side where there is room: the bytes and what they say.
    std::string out = "<div class=\"pair\">";
    if (!fields.empty()) out += edid_table(fields);
    out += byte_grid(b, fields);
    if (b.block == "id") out += "<p>As text: " + id_text(b.sent) + "</p>";
    return out + "</div>\n";
}

// The count of differing bytes is the one the run recorded; it is not counted again from the two
// lists.
std::string block_title(const runrecord::EepromBlock& b) {
    return "EEPROM block " + escape(b.block) + ": " + std::to_string(b.sent.size()) +
           " bytes sent, " + std::to_string(b.read_back.size()) + " read back, " +
           std::to_string(b.differing) + " differing";
}

// The pointer leads into input.runs, so it holds only while that list is left unchanged. It is
// null when no run has a block of that name.
const runrecord::EepromBlock* written(const UnitInput& input, const std::string& block) {
    for (const runrecord::Run& run : input.runs)
        for (const runrecord::EepromBlock& b : run.eeprom)
            if (b.block == block) return &b;
    return nullptr;
}

std::string blocks_written(const UnitInput& input) {
    std::string out;
    std::vector<std::string> seen;
    for (const runrecord::Run& run : input.runs)
        for (const runrecord::EepromBlock& b : run.eeprom) {
            // With the newest run first, the first block met under a name is the newest, and later
            // ones of that name are passed over. This has to stay the same choice as in written,
            // or the runs would be compared with a block that is not the one drawn here.
            if (std::find(seen.begin(), seen.end(), b.block) != seen.end()) continue;
            seen.push_back(b.block);
            // Works on a copy, since setting read_back equal to the bytes sent is only for
            // drawing: no cell then differs, and the unit's own bytes are the only ones marked.
            runrecord::EepromBlock as_sent = b;
            as_sent.read_back = b.sent;  // the bytes written, the differences in each run
            out += "<h3>The " + escape(b.block) + " block written (" +
                   std::to_string(b.sent.size()) + " bytes)</h3>\n" + block_grid(input, as_sent);
        }
    if (out.empty()) return "";
    return "<h2>What the unit was given</h2>\n<p>In the grids a byte outlined in amber is the "
           "unit's own; in a run's grid a byte that read back otherwise is red, the byte read "
           "beneath the byte sent.</p>\n" +
           out;
}

std::string eeprom_section(const UnitInput& input, const runrecord::Run& run) {
    std::string out;
    for (const runrecord::EepromBlock& b : run.eeprom) {
        const runrecord::EepromBlock* shown = written(input, b.block);
        // Two things must hold for the short note: this run sent what the newest one sent, and its
        // own bytes read back unchanged. For the newest run's own block the first holds by itself,
        // so only the read-back decides.
        bool same = shown && shown->sent == b.sent && b.read_back == b.sent;
        out += "<h4>" + block_title(b) + "</h4>\n";
        if (b.block == "id" && !same)
            out += "<p>Read back as text: " + id_text(b.read_back) + "</p>\n";
        if (same) {
            out += "<p class=\"note\">The bytes written above, read back the same.</p>\n";
            continue;
        }
        std::vector<EdidField> fields;
        if (b.block == "edid" && input.decode_edid) fields = input.decode_edid(b.sent);
        // Bytes sent as those above: the rows that read back otherwise.
        const bool as_above = shown && shown->sent == b.sent;
        if (!as_above && !fields.empty()) out += edid_table(fields);
        if (as_above)
            out +=
                "<p class=\"note\">The bytes written above; the rows that read back "
                "otherwise:</p>\n";
        out += byte_grid(b, fields, as_above);
    }
    return out;
}

// A run's facts, two to a line on a wide screen.
std::string run_facts(const runrecord::Run& run) {
    std::string out = "<dl class=\"facts\">";
    // The value goes in as markup, unescaped, so that a fact can hold a span; each caller escapes
    // its own text or passes it through or_dash.
    auto fact = [&](const std::string& name, const std::string& value_html) {
        out += "<div><dt>" + name + "</dt><dd>" + value_html + "</dd></div>";
    };
    fact("run", escape(run.id));
    fact("started", escape(runrecord::local_text(run.started_ms)));
    fact("ended", run.ended_ms ? escape(runrecord::local_text(*run.ended_ms)) : "-");
    fact("station", or_dash(run.station));
    fact("operator", or_dash(run.operator_name));
    fact("model",
         or_dash(run.model) +
             (run.model_sha256.empty() ? "" : " (sha256 " + escape(run.model_sha256) + ")"));
    fact("bus", or_dash(run.bus));
    fact("by", or_dash(run.front_end) + ", iicadj " + or_dash(run.version));
    if (!run.failed_step.empty())
        fact("failed at", "<span class=\"fail\">" + escape(run.failed_step) + "</span>");
    return out + "</dl>\n";
}

// The parts for measurements, controls and blocks come back empty when the run has none, and so
// leave no heading behind; the steps keep theirs and say that there was no step.
std::string run_body(const UnitInput& input, const runrecord::Run& run) {
    std::string out = run_facts(run);
    out += "<h4>Steps</h4>\n" + steps_table(run);
    out += measurements_section(run);
    out += controls_table(input, run);
    out += eeprom_section(input, run);
    return out;
}

std::string run_title(const runrecord::Run& run, std::size_t number) {
    return "Run " + std::to_string(number) + ": " + escape(runrecord::local_text(run.started_ms)) +
           " " + outcome_span(run);
}

}  // namespace

// The newest run open, the older ones folded (a browser opens them without
// a script).
std::string unit_page(const UnitInput& input) {
    std::string body = "<h1>Unit " + escape(input.serial) + "</h1>\n<p>" +
                       std::to_string(input.runs.size()) +
                       (input.runs.size() == 1 ? " run" : " runs") + ", newest first";
    // The guard matters because front() on an empty list is undefined; a unit without runs gets a
    // page that says "0 runs".
    if (!input.runs.empty()) body += "; the last " + outcome_span(input.runs.front());
    body += " &middot; from " + escape(input.source) + " &middot; made " +
            escape(runrecord::local_text(input.made_ms)) + "; times in " +
            escape(runrecord::local_zone(input.made_ms)) + "</p>\n";
    for (std::size_t i = 0; i < input.runs.size(); ++i) {
        // Numbers count from the oldest run: of three, the newest is Run 3 and the last in the
        // list Run 1, so a run keeps its number when newer ones are added before it.
        const std::size_t number = input.runs.size() - i;
        if (i == 0)
            body += "<h2>" + run_title(input.runs[i], number) + "</h2>\n" +
                    run_body(input, input.runs[i]);
        else
            body += "<details class=\"run\"><summary>" + run_title(input.runs[i], number) +
                    "</summary>\n" + run_body(input, input.runs[i]) + "</details>\n";
    }
    body += blocks_written(input);
    return page("Unit " + input.serial, body);
}

}  // namespace report
