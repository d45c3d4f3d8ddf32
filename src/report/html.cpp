/*
 * Turns text and figures into finished HTML strings: escaped text, the frame of a whole page, and
 * two kinds of bar chart as inline SVG. Each function builds and returns its own string, and
 * nothing is shared but the constant style sheet. A page's body and a bar's colour go in
 * unescaped, so the caller must hand those over ready to print. The charts find the largest value
 * first and scale each bar against it.
 */
#include "report/html.h"

#include <fmt/format.h>

#include <algorithm>

namespace report {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when none starts there.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The high bits of the first byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
    // 3, 11110xxx is 4. For 0xE2, 0xE2 >> 4 is 14, so 3. A continuation byte (10xxxxxx) matches
    // none of them and gives 0.
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    // 0xC0 and 0xC1 could only start an overlong form of an ASCII character, and a lead above 0xF4
    // would go past U+10FFFF, the last code point.
    if (length == 0 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4) return 0;
    // Must come before the loop, which would otherwise read past the end of a text cut inside a
    // sequence.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

std::string number(double value) { return fmt::format("{:.1f}", value); }

// The page code writes these class names, so a rename has to be made in both places. min(100%,
// ...) in the grids keeps a column from being wider than a narrow screen, and print lifts the
// scrolling of .scroll, since paper cannot scroll.
const char* kStyle = R"(
:root{font-family:system-ui,sans-serif;color:#1d1d1d;background:#fff}
body{margin:0 auto;padding:12px;max-width:1200px;line-height:1.35}
h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.15em;margin:1.2em 0 .4em;border-bottom:1px solid #bbb}
h3{font-size:1em;margin:1em 0 .3em}
p,h1,h2,h3,h4,li,figcaption,td.long{overflow-wrap:anywhere}
td,th{overflow-wrap:break-word}th{white-space:nowrap}
.scroll{overflow-x:auto;max-width:100%}
table{border-collapse:collapse;font-size:.9em;margin:.3em 0}
td,th{border:1px solid #ccc;padding:2px 5px;text-align:left;vertical-align:top}
th{background:#eee}
td.hex{font-family:ui-monospace,monospace;font-size:.85em;max-width:28em}
tr.failed td{background:#fbe3e0}
.pass{color:#1b7f3b;font-weight:bold}.fail{color:#c0392b;font-weight:bold}.bench{color:#555;font-weight:bold}
.marginal{color:#b36b00;font-weight:bold}
.pair{display:flex;flex-wrap:wrap;gap:8px}figure.chart{margin:.6em 0}
summary{cursor:pointer;margin:.3em 0}
details.run{border-top:1px solid #bbb;margin:.6em 0}details.run>summary{font-weight:bold;font-size:1.05em}
table.steps{table-layout:fixed;width:100%;min-width:880px}
table.steps col.seq{width:2.5em}table.steps col.step{width:17em}table.steps col.bytes{width:13em}
table.steps col.ack{width:3em}table.steps col.retries{width:4em}table.steps col.verify{width:6em}
table.steps col.ms{width:4.5em}table.steps td{overflow-wrap:anywhere}
dl.facts{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,360px),1fr));gap:0 16px;margin:.3em 0;font-size:.9em}
dl.facts>div{display:flex;gap:8px;border-bottom:1px solid #eee;min-width:0}
dl.facts dt{font-weight:bold;min-width:5.5em}dl.facts dd{margin:0;overflow-wrap:anywhere;min-width:0}
.idtext{font-family:ui-monospace,monospace}
table.grid td{font-family:ui-monospace,monospace;font-size:.8em;padding:1px 3px;text-align:center}
table.grid td.diff{background:#c0392b;color:#fff}
table.grid td.stamp{box-shadow:inset 0 0 0 2px #e6a700}
tr.stamp td{background:#fff3cc}
svg{display:block;max-width:100%;height:auto}
svg text{font-family:system-ui,sans-serif;font-size:11px;fill:#1d1d1d}
.cards{display:flex;flex-wrap:wrap;gap:8px}
.card{border:1px solid #ccc;padding:6px 10px;min-width:9em;flex:1 1 9em}
.card.below{border-color:#c0392b;border-width:2px}
.columns{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,380px),1fr));gap:0 24px}
.columns>section{min-width:0}
dl.covers{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px;margin:.4em 0}
dl.covers dt{font-weight:bold}dl.covers dd{margin:0;overflow-wrap:anywhere}
.below-target{color:#c0392b;font-weight:bold}
.card b{display:block;font-size:1.3em}
.cards+.cards{margin-top:8px}
.note{color:#555}
.hist{display:inline-block;vertical-align:top;width:300px;max-width:100%;margin:0 8px 8px 0}
@page{size:A4;margin:12mm}
@media print{body{max-width:none;padding:0;font-size:10pt}.scroll{overflow:visible}
 h2{break-after:avoid}table,svg,.hist{break-inside:avoid}}
)";

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        std::size_t length = utf8_length(text, at);
        // Just one byte is given up, so what follows is looked at afresh: E2 41 gives U+FFFD and
        // then A.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // The bytes of a longer sequence are 0x80 or above, so none can be a markup character and
        // the sequence is copied whole.
        if (length > 1) {
            out.append(text.substr(at, length));
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&#39;";
        } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else {
            out += static_cast<char>(c);
        }
        at += length;
    }
    return out;
}

std::string page(std::string_view title, std::string_view body, int refresh) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        // Nothing from anywhere: no script, no fetch, no picture but the
        // page's own.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n";
    if (refresh > 0)
        out += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">\n";
    out += "<title>";
    out += escape(title);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style></head>\n<body>\n";
    // The body is markup already and is not escaped here: text in it must have gone through escape
    // when it was built.
    out += body;
    out += "</body></html>\n";
    return out;
}

// The 100.0 comes first so that the sum is done in double: 1 of 8 gives "12.5 %", where 1 / 8 in
// int would be 0.
std::string percent(int part, int whole) {
    if (whole == 0) return "-";
    return fmt::format("{:.1f} %", 100.0 * part / whole);
}

std::string column_chart(const std::vector<Bar>& bars, double top) {
    for (const Bar& bar : bars) top = std::max(top, bar.value);
    // With no bars, or none above 0, a top of 1 keeps the division below from being by 0.
    if (top <= 0) top = 1;
    // The highest bar reaches from 170 up to 20, which leaves room for its note at 17. The 170 of
    // the axis, the 182 of the labels and the 215 of the view box are written out below and have
    // to move with base.
    const double width = 36, gap = 8, height = 150, base = 170;
    // Room on the right for the last label, which leans that way.
    double total = std::max(300.0, gap + static_cast<double>(bars.size()) * (width + gap) + 60);
    std::string out = "<div class=\"scroll\"><svg viewBox=\"0 0 " + number(total) +
                      " 215\" width=\"" + number(total) + "\" role=\"img\">";
    out += "<line x1=\"0\" y1=\"170\" x2=\"" + number(total) +
           "\" y2=\"170\" stroke=\"#888\" stroke-width=\"1\"/>";
    double x = gap;
    for (const Bar& bar : bars) {
        // SVG's y grows downwards, so a bar starts at base - h: 5 of a top of 10 gives h 75 and y
        // 95.
        double h = height * bar.value / top;
        out += "<rect x=\"" + number(x) + "\" y=\"" + number(base - h) + "\" width=\"" +
               number(width) + "\" height=\"" + number(h) + "\" fill=\"" + bar.colour +
               "\"><title>" + escape(bar.label + ": " + bar.note) + "</title></rect>";
        out += "<text x=\"" + number(x + width / 2) + "\" y=\"" + number(base - h - 3) +
               "\" text-anchor=\"middle\">" + escape(bar.note) + "</text>";
        out += "<text transform=\"translate(" + number(x + width / 2) +
               ",182) rotate(30)\" font-size=\"10\">" + escape(bar.label) + "</text>";
        x += width + gap;
    }
    return out + "</svg></div>\n";
}

std::string bar_list(const std::vector<Bar>& bars) {
    double top = 0;
    for (const Bar& bar : bars) top = std::max(top, bar.value);
    if (top <= 0) top = 1;
    const double label = 170, room = 200, line = 20;
    double height = std::max(line, line * static_cast<double>(bars.size())) + 4;
    std::string out = "<svg viewBox=\"0 0 440 " + number(height) + "\" width=\"440\" role=\"img\">";
    double y = 2;
    for (const Bar& bar : bars) {
        // A value of 0 still shows as a sliver 1 wide.
        double w = std::max(1.0, room * bar.value / top);
        // Cut first and escaped after, so the cut cannot fall inside an entity. The full label
        // stays in the bar's title.
        std::string shown =
            bar.label.size() > 28 ? bar.label.substr(0, 27) + "\xE2\x80\xA6" : bar.label;
        out += "<text x=\"" + number(label - 4) + "\" y=\"" + number(y + 13) +
               "\" text-anchor=\"end\">" + escape(shown) + "</text>";
        out += "<rect x=\"" + number(label) + "\" y=\"" + number(y + 2) + "\" width=\"" +
               number(w) + "\" height=\"15\" fill=\"" + bar.colour + "\"><title>" +
               escape(bar.label + ": " + bar.note) + "</title></rect>";
        out += "<text x=\"" + number(label + w + 4) + "\" y=\"" + number(y + 13) + "\">" +
               escape(bar.note) + "</text>";
        y += line;
    }
    return out + "</svg>\n";
}

}  // namespace report
