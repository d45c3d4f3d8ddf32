/*
 * Builds HTML fragments, with inline SVG charts, from one run's measurements and from a line's
 * measurement statistics. For a run, each step's measurements become table rows; the readings
 * among them are recognised by name, paired into x and y, given a target from the limits of the
 * step's results, and drawn as a path on the chromaticity diagram. For the line, neighbouring
 * statistics of one model share a heading, a table and a histogram each. Nothing is kept between
 * calls: each function returns its piece of the page as a string. The charts rely on the filtering
 * done when the paths are collected, which leaves a reading and a positive tolerance in every
 * path.
 */
#include "report/measurement_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "report/html.h"

namespace report {

// The CIE's chromaticity coordinates of the spectrum locus for the CIE 1931
// standard colorimetric observer, as the CIE publishes them (its dataset
// "CIE 1931 chromaticity coordinates of spectrum loci, 2 degree observer",
// CIE_cc_1931_2deg, DOI 10.25039/CIE.DS.mifmy4x4, from the colour-matching
// functions of CIE 15 Colorimetry), read every 5 nm, to six decimals.
const std::array<LocusPoint, 65> kSpectralLocus = {{
    {380, 0.174112, 0.004964}, {385, 0.174008, 0.004981}, {390, 0.173801, 0.004915},
    {395, 0.173560, 0.004923}, {400, 0.173337, 0.004797}, {405, 0.173021, 0.004775},
    {410, 0.172577, 0.004799}, {415, 0.172087, 0.004833}, {420, 0.171407, 0.005102},
    {425, 0.170301, 0.005789}, {430, 0.168878, 0.006900}, {435, 0.166895, 0.008556},
    {440, 0.164412, 0.010858}, {445, 0.161105, 0.013793}, {450, 0.156641, 0.017705},
    {455, 0.150985, 0.022740}, {460, 0.143960, 0.029703}, {465, 0.135503, 0.039879},
    {470, 0.124118, 0.057803}, {475, 0.109594, 0.086843}, {480, 0.091294, 0.132702},
    {485, 0.068706, 0.200723}, {490, 0.045391, 0.294976}, {495, 0.023460, 0.412703},
    {500, 0.008168, 0.538423}, {505, 0.003859, 0.654823}, {510, 0.013870, 0.750186},
    {515, 0.038852, 0.812016}, {520, 0.074302, 0.833803}, {525, 0.114161, 0.826207},
    {530, 0.154722, 0.805864}, {535, 0.192876, 0.781629}, {540, 0.229620, 0.754329},
    {545, 0.265775, 0.724324}, {550, 0.301604, 0.692308}, {555, 0.337363, 0.658848},
    {560, 0.373102, 0.624451}, {565, 0.408736, 0.589607}, {570, 0.444062, 0.554714},
    {575, 0.478775, 0.520202}, {580, 0.512486, 0.486591}, {585, 0.544787, 0.454434},
    {590, 0.575151, 0.424232}, {595, 0.602933, 0.396497}, {600, 0.627037, 0.372491},
    {605, 0.648233, 0.351395}, {610, 0.665764, 0.334011}, {615, 0.680079, 0.319747},
    {620, 0.691504, 0.308342}, {625, 0.700606, 0.299301}, {630, 0.707918, 0.292027},
    {635, 0.714032, 0.285929}, {640, 0.719033, 0.280935}, {645, 0.723032, 0.276948},
    {650, 0.725992, 0.274008}, {655, 0.728272, 0.271728}, {660, 0.729969, 0.270031},
    {665, 0.731089, 0.268911}, {670, 0.731993, 0.268007}, {675, 0.732719, 0.267281},
    {680, 0.733417, 0.266583}, {685, 0.734047, 0.265953}, {690, 0.734390, 0.265610},
    {695, 0.734592, 0.265408}, {700, 0.734690, 0.265310},
}};

namespace {

// The P22 phosphors of a colour CRT: red, green, blue.
constexpr double kP22[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};

constexpr const char* kLocusColour = "#555555";
constexpr const char* kTriangleColour = "#8e44ad";

// Formats an SVG coordinate or length to a tenth of a unit, so 127.81 is written as 127.8.
std::string px(double v) { return fmt::format("{:.1f}", v); }

// The same word serves as the CSS class and as the text shown. Any verdict other than Pass or
// Marginal reads "fail".
std::string verdict_span(runrecord::Verdict v) {
    const char* kind = v == runrecord::Verdict::Pass       ? "pass"
                       : v == runrecord::Verdict::Marginal ? "marginal"
                                                           : "fail";
    return "<span class=\"" + std::string(kind) + "\">" + kind + "</span>";
}

// The cells follow the column order of kMeasurementHead, so a change to one needs the same change
// in the other. Only a Fail marks the whole row; a marginal result shows in its last cell alone.
// Text that comes from the record is escaped here, so callers add the row to their tables as it
// is.
std::string measurement_row(int step, const runrecord::Measurement& m) {
    const std::string limits = runrecord::limits_text(m.limits);
    return std::string(m.outcome == runrecord::Verdict::Fail ? "<tr class=\"failed\">" : "<tr>") +
           "<td>" + std::to_string(step) + "</td><td>" + escape(m.name) + "</td><td>" +
           escape(runrecord::number_text(m.value)) + "</td><td>" +
           (m.unit.empty() ? "-" : escape(m.unit)) + "</td><td>" +
           (limits.empty() ? "none" : escape(limits)) + "</td><td>" + verdict_span(m.outcome) +
           "</td></tr>";
}

constexpr const char* kMeasurementHead =
    "<tr><th>step</th><th>measurement</th><th>value</th><th>unit</th><th>limits</th>"
    "<th>outcome</th></tr>";

// "colour 1 reading 3 x" -> ("colour 1", 3, false, 'x'); "colour 1 reading 5
// grey 20 y" at a grey. Nothing for any other name.
struct ReadingName {
    // Everything before " reading ", which is also the name white_paths gives the path.
    std::string setting;
    // Never 0 in a name that was accepted: 0 stands for no digits found.
    int number = 0;
    bool at_grey = false;
    // Either 'x' or 'y', the last character of the name.
    char figure = 0;
};
// Splits at the first " reading ", then reads the figure from the end of the name and the number
// from the digits after the split. What stands between the number and the figure is checked only
// for " grey ", and the grey's own level is not kept.
std::optional<ReadingName> reading_name(const std::string& name) {
    const std::size_t at = name.find(" reading ");
    // " reading " is 9 characters long, so this asks for at least two more after it. That keeps
    // the look at the last but one character below within the text after the split.
    if (at == std::string::npos || name.size() < at + 11) return std::nullopt;
    ReadingName r;
    r.setting = name.substr(0, at);
    r.figure = name.back();
    if (name[name.size() - 2] != ' ' || (r.figure != 'x' && r.figure != 'y')) return std::nullopt;
    // The first character after " reading ": in "colour 1 reading 3 x" the split is at 8, so the
    // digits start at 17.
    std::size_t i = at + 9;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        r.number = r.number * 10 + (name[i++] - '0');
    // Refuses a name with no digits after " reading " as well as a reading numbered 0.
    if (r.number == 0) return std::nullopt;
    // The position is at most the name's length here, so compare cannot throw; a shorter remainder
    // such as " x" simply does not match.
    r.at_grey = name.compare(i, 6, " grey ") == 0;
    return r;
}

}  // namespace

// Goes through the step's measurements once, in their recorded order. Intermediate ones add points
// to the paths; the others set the target of a path that already exists, so a result that comes
// before its setting's first complete reading finds no path to set. The paths come out in the
// order in which their first readings were completed.
std::vector<WhitePath> white_paths(const runrecord::Step& step) {
    std::vector<WhitePath> paths;
    // Finds the setting's path or adds an empty one. The reference lasts only until the next path
    // is added, since the vector may then move, so it is used at once and not held.
    auto path_of = [&](const std::string& setting) -> WhitePath& {
        for (WhitePath& p : paths)
            if (p.name == setting) return p;
        paths.push_back({});
        paths.back().name = setting;
        return paths.back();
    };
    double x_of = 0;  // a reading's x, waiting for its y
    bool have_x = false;
    for (const runrecord::Measurement& m : step.measurements) {
        // Intermediate measurements with names of another form are passed over without disturbing
        // an x that is waiting for its y.
        if (m.intermediate) {
            const std::optional<ReadingName> r = reading_name(m.name);
            if (!r) continue;
            // A second x before any y replaces the first, and a y with no x waiting is dropped.
            // The pairing goes by order alone, and the point joins the path of the setting named
            // in its y.
            if (r->figure == 'x') {
                x_of = m.value;
                have_x = true;
            } else if (have_x) {
                path_of(r->setting).readings.push_back({x_of, m.value, r->at_grey});
                have_x = false;
            }
            continue;
        }
        // The results: the target is the middle of x's and y's limits.
        for (WhitePath& p : paths) {
            // A result is matched by its full name: the path "colour 1" takes "colour 1 x" and
            // "colour 1 y". Both limits are needed, as a middle cannot be had from one.
            const bool x = m.name == p.name + " x", y = m.name == p.name + " y";
            if ((!x && !y) || !m.limits.low || !m.limits.high) continue;
            // With limits 0.307 and 0.319 the centre is 0.313 and the tolerance 0.006.
            const double centre = (*m.limits.low + *m.limits.high) / 2;
            (x ? p.x : p.y) = centre;
            // One tolerance serves both axes, taken from whichever of the two results comes later,
            // which is why the box on the chart is a square.
            p.tolerance = (*m.limits.high - *m.limits.low) / 2;
        }
    }
    // Drops the paths that cannot be drawn. The chart reads the last point, so there must be one,
    // and it divides by a size derived from the tolerance, so that must be above zero. A path
    // whose results lacked limits goes here too.
    std::erase_if(paths, [](const WhitePath& p) {
        return p.readings.empty() || p.tolerance <= 0 || p.x <= 0 || p.y <= 0;
    });
    return paths;
}

namespace {

// The chart's square about the target, `half` each way of it: the
// tolerance box, the target, the readings' path (clipped to the square)
// with each reading numbered where it falls inside.
std::string neighbourhood(const WhitePath& path, double half, const std::string& title) {
    // Pixels per unit of chromaticity: with `half` at 0.036 it is 240 / 0.072, about 3333, so a
    // tolerance of 0.006 makes a box 40 pixels wide. `half` must be above zero.
    const double scale = 240 / (2 * half);
    auto at_x = [&](double x) { return (x - (path.x - half)) * scale; };
    // SVG's y grows downwards, so the axis is turned over: the square's low edge falls at 240 and
    // its high edge at 0.
    auto at_y = [&](double y) { return 240 - (y - (path.y - half)) * scale; };
    std::string out =
        "<svg viewBox=\"0 0 324 300\" width=\"292\" role=\"img\" class=\"cie\"><title>" +
        escape(title) + "</title>";
    // Three labels on each axis: the low edge, the target itself and the high edge. They are drawn
    // in the outer picture, so they add the inner square's offset of 52 across and 30 down, with 3
    // more to centre the text on its height.
    for (int t = 0; t <= 2; ++t) {
        const double vx = path.x - half + t * half, vy = path.y - half + t * half;
        out += "<text x=\"" + px(52 + at_x(vx)) +
               "\" y=\"287\" text-anchor=\"middle\" font-size=\"9\">" + fmt::format("{:.4f}", vx) +
               "</text><text x=\"48\" y=\"" + px(33 + at_y(vy)) +
               "\" text-anchor=\"end\" font-size=\"9\">" + fmt::format("{:.4f}", vy) + "</text>";
    }
    out +=
        "<text x=\"172\" y=\"299\" text-anchor=\"middle\" font-size=\"10\">x</text>"
        "<text x=\"48\" y=\"18\" text-anchor=\"end\" font-size=\"10\">y</text>";
    // The square itself: what falls outside it is cut off.
    out +=
        "<svg x=\"52\" y=\"30\" width=\"240\" height=\"240\" viewBox=\"0 0 240 240\">"
        "<rect width=\"240\" height=\"240\" fill=\"#fbfbfb\" stroke=\"#bbb\"/>";
    // The rectangle starts at its top left corner, hence x less the tolerance but y plus it.
    out += "<rect x=\"" + px(at_x(path.x - path.tolerance)) + "\" y=\"" +
           px(at_y(path.y + path.tolerance)) + "\" width=\"" + px(2 * path.tolerance * scale) +
           "\" height=\"" + px(2 * path.tolerance * scale) + "\" fill=\"#dff0e3\" stroke=\"" +
           kPassColour + "\" stroke-width=\"1.5\"><title>" +
           escape(fmt::format("the target x {:.4f} y {:.4f}, within {}", path.x, path.y,
                              runrecord::number_text(path.tolerance))) +
           "</title></rect>";
    // A cross ten pixels each way, centred on the target.
    out += "<path d=\"M" + px(at_x(path.x)) + " " + px(at_y(path.y) - 5) + "v10M" +
           px(at_x(path.x) - 5) + " " + px(at_y(path.y)) + "h10\" stroke=\"" + kPassColour +
           "\" stroke-width=\"1.5\"/>";
    std::string route;
    for (const WhitePath::Point& r : path.readings)
        route += px(at_x(r.x)) + "," + px(at_y(r.y)) + " ";
    // The line goes down before the circles, so that the circles cover its corners.
    out += "<polyline points=\"" + route + "\" fill=\"none\" stroke=\"" + kUnitsColour +
           "\" stroke-width=\"2\"/>";
    for (std::size_t i = 0; i < path.readings.size(); ++i) {
        const WhitePath::Point& r = path.readings[i];
        const bool last = i + 1 == path.readings.size();
        // Both coordinates must be within the tolerance, its edge included: the test is the square
        // box drawn above, not a circle about the target.
        const bool within =
            std::fabs(r.x - path.x) <= path.tolerance && std::fabs(r.y - path.y) <= path.tolerance;
        // Only the last reading is coloured by whether it reached the target; the earlier ones
        // stay white.
        const std::string fill = !last ? "#fff" : within ? kPassColour : kFailColour;
        out += "<circle cx=\"" + px(at_x(r.x)) + "\" cy=\"" + px(at_y(r.y)) + "\" r=\"5\" fill=\"" +
               fill + "\" stroke=\"" + kUnitsColour + "\" stroke-width=\"1.5\"><title>" +
               escape(fmt::format("reading {}{}: x {:.4f} y {:.4f}", i + 1,
                                  r.at_grey ? " (at the grey)" : "", r.x, r.y)) +
               "</title></circle><text x=\"" + px(at_x(r.x) + 7) + "\" y=\"" + px(at_y(r.y) - 6) +
               "\" font-size=\"10\">" + std::to_string(i + 1) + "</text>";
    }
    return out + "</svg></svg>";
}

}  // namespace

// Needs a path with at least one reading and a positive tolerance, as white_paths returns them.
// Draws the whole diagram with a small square about the target, then that square enlarged beside
// it, and a closer view as well when the path went far.
std::string chromaticity_chart(const WhitePath& path) {
    // The whole diagram: x 0 to 0.8, y 0 to 0.9, 300 pixels to 1.
    auto X = [](double x) { return px(34 + x * 300); };
    // Turned over as in the enlarged square: y 0 is at 290 and y 0.9 at 20. A point at 0.3127,
    // 0.3290 is drawn at 127.8, 191.3.
    auto Y = [](double y) { return px(290 - y * 300); };
    std::string whole =
        "<svg viewBox=\"0 0 300 300\" width=\"270\" role=\"img\" "
        "class=\"cie\"><title>CIE 1931 xy chromaticity diagram</title>";
    for (int t = 0; t <= 8; ++t) {
        const double v = t / 10.0;
        whole += "<line x1=\"" + X(v) + "\" y1=\"" + Y(0) + "\" x2=\"" + X(v) + "\" y2=\"" +
                 Y(0.9) + "\" stroke=\"#e4e4e4\"/><text x=\"" + X(v) +
                 "\" y=\"300\" text-anchor=\"middle\" font-size=\"9\">" + fmt::format("{:.1f}", v) +
                 "</text>";
    }
    for (int t = 0; t <= 9; ++t) {
        const double v = t / 10.0;
        whole += "<line x1=\"" + X(0) + "\" y1=\"" + Y(v) + "\" x2=\"" + X(0.8) + "\" y2=\"" +
                 Y(v) + "\" stroke=\"#e4e4e4\"/><text x=\"28\" y=\"" + px(293 - v * 300) +
                 "\" text-anchor=\"end\" font-size=\"9\">" + fmt::format("{:.1f}", v) + "</text>";
    }
    // The spectral locus, closed by the line of purples.
    std::string locus;
    for (const LocusPoint& p : kSpectralLocus) locus += X(p.x) + "," + Y(p.y) + " ";
    whole += "<polygon points=\"" + locus + "\" fill=\"#f7f7f7\" stroke=\"" + kLocusColour +
             "\" stroke-width=\"1.5\"><title>the spectral locus, 380 to 700 nm</title></polygon>";
    // Five wavelengths are labelled on the outer side of the curve: those with x below 0.2 (460,
    // 500 and 520) to the left of their point, 560 and 600 to the right.
    for (const LocusPoint& p : kSpectralLocus)
        if (p.nanometres == 460 || p.nanometres == 500 || p.nanometres == 520 ||
            p.nanometres == 560 || p.nanometres == 600)
            whole += "<text x=\"" + px(34 + p.x * 300 + (p.x < 0.2 ? -4 : 4)) + "\" y=\"" + Y(p.y) +
                     "\" font-size=\"8\" text-anchor=\"" + (p.x < 0.2 ? "end" : "start") + "\">" +
                     std::to_string(p.nanometres) + "</text>";
    std::string triangle;
    for (const auto& p : kP22) triangle += X(p[0]) + "," + Y(p[1]) + " ";
    whole += "<polygon points=\"" + triangle + "\" fill=\"none\" stroke=\"" + kTriangleColour +
             "\" stroke-width=\"1.5\" stroke-dasharray=\"4 2\"><title>the P22 phosphors</title>"
             "</polygon>";
    std::string route;
    for (const WhitePath::Point& r : path.readings) route += X(r.x) + "," + Y(r.y) + " ";
    whole += "<polyline points=\"" + route + "\" fill=\"none\" stroke=\"" + kUnitsColour +
             "\" stroke-width=\"1.5\"/>";

    // The path's square (every reading, at least six times the tolerance
    // each way) and, when the path is much larger, the target's own.
    const double near = 6 * path.tolerance;
    double half = near;
    // The furthest reading on either axis sets the size, with 15% to spare so that its circle is
    // not on the edge. With a tolerance of 0.006 the least is 0.036; a reading 0.05 away raises it
    // to 0.0575.
    for (const WhitePath::Point& r : path.readings)
        half = std::max({half, 1.15 * std::fabs(r.x - path.x), 1.15 * std::fabs(r.y - path.y)});
    // At 0.45 the square is 0.9 wide, the full height of the diagram. Readings beyond that are cut
    // off in the enlarged square.
    half = std::min(half, 0.45);
    whole += "<rect x=\"" + X(path.x - half) + "\" y=\"" + Y(path.y + half) + "\" width=\"" +
             px(2 * half * 300) + "\" height=\"" + px(2 * half * 300) +
             "\" fill=\"none\" stroke=\"#333\" stroke-width=\"0.8\"/></svg>";
    std::string panels = whole + neighbourhood(path, half, "the readings' path to the target");
    // With a tolerance of 0.006 the second view appears once the first reaches more than 0.108
    // each way, that is for a reading more than about 0.094 off. The tolerance box would be small
    // there, under 14 pixels of the 240.
    if (half > 3 * near) panels += neighbourhood(path, near, "the readings about the target");

    const WhitePath::Point& end = path.readings.back();
    return "<figure class=\"chart\"><figcaption>" +
           escape(fmt::format("{}: {} reading{} to the target x {:.4f} y {:.4f} (within {}); the "
                              "last x {:.4f} y {:.4f}",
                              path.name, path.readings.size(), path.readings.size() == 1 ? "" : "s",
                              path.x, path.y, runrecord::number_text(path.tolerance), end.x,
                              end.y)) +
           "</figcaption><div class=\"pair\">" + panels + "</div></figure>\n";
}

// Results from all the steps share one table, while the intermediate measurements go into a folded
// table for each step, followed by the charts. Returns an empty string for a run that measured
// nothing, so no bare heading appears.
std::string measurements_section(const runrecord::Run& run) {
    std::string rows, folded, charts;
    for (const runrecord::Step& s : run.steps) {
        std::string on_the_way;
        int count = 0;
        for (const runrecord::Measurement& m : s.measurements) {
            if (m.intermediate) {
                on_the_way += measurement_row(s.seq, m);
                ++count;
            } else {
                rows += measurement_row(s.seq, m);
            }
        }
        // Steps without intermediate measurements get no folded table.
        if (count > 0)
            folded += "<details><summary>Step " + std::to_string(s.seq) + ", " + escape(s.step) +
                      ": " + std::to_string(count) +
                      " measurements on the way (each reading, each value sent)</summary>"
                      "<div class=\"scroll\">"
                      "<table>" +
                      std::string(kMeasurementHead) + on_the_way + "</table></div></details>\n";
        for (const WhitePath& path : white_paths(s)) charts += chromaticity_chart(path);
    }
    // The charts need no test of their own: a path is made from intermediate measurements, so
    // wherever there is a chart there is a folded table.
    if (rows.empty() && folded.empty()) return "";
    std::string out = "<h4>Measurements</h4>\n";
    if (!rows.empty())
        out += "<div class=\"scroll\"><table>" + std::string(kMeasurementHead) + rows +
               "</table></div>\n";
    return out + folded + charts;
}

namespace {

// A figure as `log stats --measurements` prints it; "-" where there is none.
std::string figure_text(const runlog::MeasurementStats& m, double value) {
    return m.count > 0 ? runrecord::number_text(value) : "-";
}
// The index is optional in the statistics; without it the cell shows "-" and the histogram's
// caption leaves it out.
std::string cpk_text(const runlog::MeasurementStats& m) {
    return m.cpk ? fmt::format("{:.2f}", *m.cpk) : "-";
}
std::string named(const runlog::MeasurementStats& m) {
    return m.unit.empty() ? m.name : m.name + " " + m.unit;
}

// The columns match the cells of figures_row, in the same order.
constexpr const char* kFiguresHead =
    "<tr><th>measurement</th><th>count</th><th>mean</th><th>sd</th><th>lowest</th>"
    "<th>highest</th><th>limits</th><th>Cpk</th><th>outside</th><th>marginal</th></tr>";

// The row is marked as failed by a single result outside the limits. Results without a number are
// noted beside that count, as in "3 (1 no number)".
std::string figures_row(const runlog::MeasurementStats& m) {
    const std::string limits = runrecord::limits_text(m.limits);
    std::string outside = std::to_string(m.failed);
    if (m.no_number > 0) outside += " (" + std::to_string(m.no_number) + " no number)";
    return std::string(m.failed > 0 ? "<tr class=\"failed\">" : "<tr>") + "<td>" +
           escape(named(m)) + "</td><td>" + std::to_string(m.count) + "</td><td>" +
           escape(figure_text(m, m.mean)) + "</td><td>" + escape(figure_text(m, m.deviation)) +
           "</td><td>" + escape(figure_text(m, m.lowest)) + "</td><td>" +
           escape(figure_text(m, m.highest)) + "</td><td>" +
           (limits.empty() ? "none" : escape(limits)) + "</td><td>" + escape(cpk_text(m)) +
           "</td><td>" + escape(outside) + "</td><td>" + std::to_string(m.marginal) + "</td></tr>";
}

// The histogram of one measurement's results: its bins over the values and
// the limits, and the lines that say where the limits and the mean are.
std::string measurement_histogram(const runlog::MeasurementStats& m) {
    // The caption is put together first because it is shown even when there is nothing to plot.
    std::string caption =
        fmt::format("{}: {} result{}, mean {}, sd {}", named(m), m.count, m.count == 1 ? "" : "s",
                    figure_text(m, m.mean), figure_text(m, m.deviation));
    if (m.cpk) caption += ", Cpk " + cpk_text(m);
    caption += fmt::format("; {} outside", m.failed);
    if (m.marginal > 0) caption += fmt::format(", {} marginal", m.marginal);
    const std::string head =
        "<figure class=\"hist\"><figcaption>" + escape(caption) + "</figcaption>";
    // Besides leaving out an empty plot, this keeps the search for the fullest bin below from
    // reading through the end of an empty vector.
    if (m.count == 0 || m.bins.empty()) return head + "</figure>\n";

    // The plot: x from the values' and limits' range with a margin, bars
    // up to the fullest bin.
    constexpr double kLeft = 8, kWidth = 284, kTop = 22, kHeight = 90;
    // Equal ends would make the scale divide by zero, so the range is widened by 1% of the value
    // each way: 5 becomes 4.95 to 5.05. The floor of 1e-6 does the same when the value is 0.
    double from = m.from, to = m.to;
    if (!(to > from)) {
        const double about = std::max(std::fabs(from) * 0.01, 1e-6);
        from -= about;
        to += about;
    }
    // 6% more at each end keeps bars and limit lines off the frame.
    const double margin = (to - from) * 0.06;
    const double first = from - margin, last = to + margin;
    auto at_x = [&](double v) { return kLeft + (v - first) / (last - first) * kWidth; };
    const std::int64_t fullest = *std::max_element(m.bins.begin(), m.bins.end());
    std::string out =
        "<svg viewBox=\"0 0 300 150\" width=\"300\" role=\"img\" "
        "shape-rendering=\"crispEdges\"><rect x=\"" +
        px(kLeft) + "\" y=\"" + px(kTop) + "\" width=\"" + px(kWidth) + "\" height=\"" +
        px(kHeight) + "\" fill=\"#fbfbfb\" stroke=\"#ddd\"/>";
    // Taken from the range as given, not the widened one, so 0 here means that the range is a
    // single value.
    const double width = m.to > m.from ? (m.to - m.from) / static_cast<double>(m.bins.size()) : 0;
    for (std::size_t i = 0; i < m.bins.size(); ++i) {
        const std::int64_t count = m.bins[i];
        const double low = m.from + width * static_cast<double>(i), high = low + width;
        // Heights are relative to the fullest bin, which gets all 90 units: 3 results beside a
        // fullest of 12 give 22.5.
        const double h =
            fullest > 0 ? kHeight * static_cast<double>(count) / static_cast<double>(fullest) : 0;
        // A single value has no width to scale, so its bar is 8 units wide and centred on the
        // value.
        const double x0 = width > 0 ? at_x(low) : at_x(m.from) - 4;
        // One unit is left as a gap between neighbours, but a bar is never thinner than one. Ten
        // bins over 0 to 10 give a scale of about 25.4 units to 1, so bars of about 24.4.
        const double w = width > 0 ? std::max(at_x(high) - at_x(low) - 1, 1.0) : 8;
        const std::string range =
            width > 0 ? runrecord::number_text(low) + " to " + runrecord::number_text(high)
                      : runrecord::number_text(m.from);
        out += "<rect x=\"" + px(x0) + "\" y=\"" + px(kTop + kHeight - h) + "\" width=\"" + px(w) +
               "\" height=\"" + px(h) + "\" fill=\"" + kUnitsColour + "\"><title>" +
               escape(range + ": " + std::to_string(count)) + "</title></rect>";
    }
    // A line across the plot at `v`, labelled above it or below.
    auto mark = [&](double v, const char* colour, const char* dash, const std::string& label,
                    bool above) {
        // A line outside the plotted range is left out, not moved to the edge; this can happen to
        // the three deviation lines, which lie where the spread puts them.
        if (v < first || v > last) return;
        out += "<line x1=\"" + px(at_x(v)) + "\" y1=\"" + px(kTop) + "\" x2=\"" + px(at_x(v)) +
               "\" y2=\"" + px(kTop + kHeight) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"" +
               (dash[0] ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()) +
               "><title>" + escape(label) + "</title></line>";
        // The label is only the tooltip; the text printed beside the line is its value. An empty
        // label therefore gives a line without a number.
        if (!label.empty())
            out += "<text x=\"" + px(at_x(v)) + "\" y=\"" + (above ? "16" : "126") +
                   "\" text-anchor=\"middle\" font-size=\"9\">" +
                   escape(runrecord::number_text(v)) + "</text>";
    };
    // With no spread both lines would fall on the mean, so they are left out.
    if (m.deviation > 0) {
        mark(m.mean - 3 * m.deviation, "#999999", "3 2", "", false);
        mark(m.mean + 3 * m.deviation, "#999999", "3 2", "", false);
    }
    if (m.limits.inner_low) mark(*m.limits.inner_low, kStampColour, "5 3", "inner low", true);
    if (m.limits.inner_high) mark(*m.limits.inner_high, kStampColour, "5 3", "inner high", true);
    if (m.limits.low) mark(*m.limits.low, kFailColour, "", "low limit", true);
    if (m.limits.high) mark(*m.limits.high, kFailColour, "", "high limit", true);
    // Later marks paint over earlier ones, so the mean stays visible where it meets a limit. Its
    // number goes below the plot, clear of the limits' numbers above.
    mark(m.mean, "#000000", "", "mean", false);
    // The ends of the range as given, without the margin or the widening for a single value.
    out += "<text x=\"" + px(kLeft) + "\" y=\"142\" font-size=\"9\">" +
           escape(runrecord::number_text(m.from)) + "</text><text x=\"" + px(kLeft + kWidth) +
           "\" y=\"142\" text-anchor=\"end\" font-size=\"9\">" +
           escape(runrecord::number_text(m.to)) + "</text>";
    return head + out + "</svg></figure>\n";
}

}  // namespace

// Expects the statistics ordered by model: only neighbours are grouped, so a model that came back
// later in the list would get a second heading. Within a model, the rows and the histograms keep
// the list's order.
std::string measurement_figures_section(const std::vector<runlog::MeasurementStats>& stats) {
    std::string out = "<h2>Measurements per model</h2>\n";
    if (stats.empty()) return out + "<p>No step measured anything.</p>\n";
    out +=
        "<p class=\"note\">The steps' results (a white balance's readings on its way left out), "
        "by name, unit and limits: a recipe's new limits start a row of their own. Cpk: (limit "
        "&minus; mean) / (3 standard deviations) of the nearer limit, or of the one limit there "
        "is; the mean and three standard deviations either side drawn black and grey, the "
        "limits red, an inner window amber.</p>\n";
    // Each pass takes the stretch from `at` up to `end` that shares one model. The entry at `at`
    // matches itself, so `end` moves on by at least one and the loop finishes.
    for (std::size_t at = 0; at < stats.size();) {
        const std::string& model = stats[at].model;
        std::size_t end = at;
        while (end < stats.size() && stats[end].model == model) ++end;
        out += "<h3>" + escape(model.empty() ? "(no model)" : model) + "</h3>\n";
        std::string rows, charts;
        // One walk over the stretch fills both strings, so the table and the histograms below it
        // list the measurements in the same order.
        for (std::size_t i = at; i < end; ++i) {
            rows += figures_row(stats[i]);
            charts += measurement_histogram(stats[i]);
        }
        out += "<div class=\"scroll\"><table>" + std::string(kFiguresHead) + rows +
               "</table></div>\n<div>" + charts + "</div>\n";
        at = end;
    }
    return out;
}

}  // namespace report
