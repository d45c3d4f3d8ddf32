// The reports: the pages made by `iicadj report` from a log on each
// database, opened in headless Chromium: what it draws (the screenshot's
// size and the colours of known bars), what the page says (the log's own
// figures), that nothing is fetched, that hostile names stay text, and that
// the pages fit a phone and print on A4.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "app/log_report/log_choice.h"
#include "browser.h"
#include "log_kit.h"
#include "report/html.h"
#include "report/line_page.h"
#include "report/measurement_pages.h"
#include "report/unit_page.h"
#include "support/time_zone.h"

namespace {

using test::Backend;

// Markup, both quotes, a script and an address, and long.
const std::string kHostileSerial =
    "<b id=\"pwn\">X</b>\"'><script>document.title='PWNED'</script>" + std::string(300, 'W');
const std::string kHostileOperator =
    "<img src=\"http://127.0.0.1:9/op.png\" onerror=\"document.title='PWNED'\">";
const std::string kHostileStation = "<svg onload=\"document.title='PWNED'\">S&amp;4";

// A model's EDID as the line writes it for a unit: serial number 1234, week
// 51 of 2026, the serial text in the third descriptor, the checksum.
runrecord::Bytes unit_edid() {
    runrecord::Bytes e(128, 0);
    const std::uint8_t head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0x00, 0x0D, 0xAF, 0x95, 0x17};
    std::copy(std::begin(head), std::end(head), e.begin());
    e[12] = 0xD2, e[13] = 0x04, e[16] = 51, e[17] = 2026 - 1990, e[18] = 1, e[19] = 3;
    const std::string text = "SN0001234\n   ";
    e[90 + 3] = 0xFF;
    std::copy(text.begin(), text.end(), e.begin() + 95);
    int sum = 0;
    for (int i = 0; i < 127; ++i) sum += e[static_cast<std::size_t>(i)];
    e[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return e;
}

// Three runs of a unit: the EDID read back wrong in two bytes, a bench
// fault, then a pass.
std::vector<runrecord::Run> three_runs(const std::string& serial) {
    const std::int64_t day = *runrecord::parse_utc("2026-12-21T08:00");
    std::vector<runrecord::Run> runs;
    runrecord::Outcome outcomes[] = {runrecord::Outcome::Fail, runrecord::Outcome::BenchFault,
                                     runrecord::Outcome::Pass};
    for (int i = 0; i < 3; ++i) {
        runrecord::Run run = test::sample_run(serial, outcomes[i], day + i * 3600000, "S1", 4);
        run.operator_name = kHostileOperator;
        run.eeprom[0] = {1, "edid", unit_edid(), unit_edid(), 0};
        const std::string id = "ACME<&> CM1795\x01 ";
        run.eeprom.push_back({2, "id", runrecord::Bytes(id.begin(), id.end()),
                              runrecord::Bytes(id.begin(), id.end()), 0});
        if (i == 0) {
            run.eeprom[0].read_back[12] ^= 0xFF;
            run.eeprom[0].read_back[40] ^= 0x01;
            run.eeprom[0].differing = 2;
        }
        run.controls = {{1, "", "code 10", 40 + i}, {2, "", "code 12", 300}};
        runs.push_back(run);
    }
    return runs;
}

// A unit's run at the end of the line: a verify read back in its margin, a
// control measured out of its limits by a name of hostile text, and colour
// setting 1 balanced in four readings to 9300 K at 70 cd/m2, every reading
// and value sent recorded as the line records them.
runrecord::Run balanced_run(const std::string& serial, const std::string& hostile_name) {
    runrecord::Run run = test::sample_run(serial, runrecord::Outcome::Fail,
                                          *runrecord::parse_utc("2026-12-22T09:00"), "S1", 4,
                                          "measure H-SIZE 140..160");
    auto add = [](runrecord::Step& step, runrecord::Measurement m) {
        m.seq = static_cast<int>(step.measurements.size()) + 1;
        step.measurements.push_back(m);
    };
    auto limits = [](double low, double high) {
        runrecord::Limits l;
        l.low = low;
        l.high = high;
        return l;
    };
    runrecord::Limits margin = limits(195, 205);
    margin.inner_low = 198;
    run.steps[0].step = "verify R-DRIVE 200 within 195..205 inner 198..202";
    add(run.steps[0], runrecord::measured("R-DRIVE", 196, "", margin));
    runrecord::Step& balance = run.steps[1];
    balance.step = "white-balance 1 x=0.2831 y=0.2971 luminance=70";
    const double readings[][3] = {{0.3361, 0.3492, 27.99},
                                  {0.2714, 0.2872, 66.2},
                                  {0.2852, 0.2990, 70.9},
                                  {0.2834, 0.2969, 70.1}};
    int sent = 0;
    for (int g = 0; g < 3; ++g)
        add(balance, runrecord::measured("colour 1 sent " + std::to_string(++sent) + " " +
                                             (g == 0   ? "R-DRIVE"
                                              : g == 1 ? "G-DRIVE"
                                                       : "B-DRIVE"),
                                         127, "", {}, true));
    for (int r = 0; r < 4; ++r) {
        const std::string name = "colour 1 reading " + std::to_string(r + 1) + " ";
        add(balance, runrecord::measured(name + "x", readings[r][0], "", {}, true));
        add(balance, runrecord::measured(name + "y", readings[r][1], "", {}, true));
        add(balance, runrecord::measured(name + "Y", readings[r][2], "cd/m2", {}, true));
        if (r < 3)
            add(balance, runrecord::measured("colour 1 sent " + std::to_string(++sent) + " B-DRIVE",
                                             150 + 20 * r, "", {}, true));
    }
    add(balance,
        runrecord::measured("colour 1 sent " + std::to_string(++sent) + " store", 1, "", {}, true));
    add(balance, runrecord::measured("colour 1 x", 0.2834, "", limits(0.2811, 0.2851)));
    add(balance, runrecord::measured("colour 1 y", 0.2969, "", limits(0.2951, 0.2991)));
    add(balance, runrecord::measured("colour 1 Y", 70.1, "cd/m2", limits(67.9, 72.1)));
    add(balance, runrecord::measured("colour 1 B-DRIVE", 190, ""));
    add(balance, runrecord::measured("colour 1 readings", 4, ""));
    add(run.steps[3], runrecord::measured(hostile_name, 130, "", limits(140, 160)));
    run.steps[3].reason = hostile_name + " 130 below its limit 140 (limits 140 to 160)";
    run.failed_step = run.steps[3].step;
    run.reason = runrecord::failure_reason(run);
    return run;
}

const char* const kOperators[] = {"Ana", "Ben", "Chlo\xC3\xA9"};

// 2,000 units over 7 days on 4 stations, by 3 operators; one in ten fails its first run
// (most at "write edid") and passes a second; the stations' yields differ.
std::vector<runrecord::Run> line_of_units() {
    const std::int64_t start = *runrecord::parse_utc("2026-12-14");
    const std::string stations[] = {"S1", "S2", "S3", kHostileStation};
    std::vector<runrecord::Run> runs;
    for (int u = 0; u < 2000; ++u) {
        std::string serial = "CM" + std::to_string(100000 + u);
        std::string station = stations[u % 4];
        std::int64_t at = start + std::int64_t{u % 7} * 86400000 + std::int64_t{u} * 20000;
        bool fails = u % 10 == 0 || (u % 4 == 3 && u % 10 == 5);
        runrecord::Run first =
            test::sample_run(serial, fails ? runrecord::Outcome::Fail : runrecord::Outcome::Pass,
                             at, station, 3, u % 30 == 0 ? "preset start" : "write edid");
        first.operator_name = kOperators[u % 3];
        first.controls = {{1, "", "code 10", 30 + u % 21}, {2, "640x480", "H-SIZE", 100 + u % 7}};
        runs.push_back(first);
        if (fails)
            runs.push_back(
                test::sample_run(serial, runrecord::Outcome::Pass, at + 600000, station));
    }
    return runs;
}

// The line's units with what its figures leave out or count apart: 12 runs
// on the simulated monitor (on a station of their own) and 5 runs
// interrupted (their bench stopped in the middle) just after a unit's first
// run.
std::vector<runrecord::Run> line_with_simulated_and_interrupted() {
    std::vector<runrecord::Run> runs = line_of_units();
    const std::int64_t start = *runrecord::parse_utc("2026-12-14");
    for (int i = 0; i < 12; ++i) {
        runrecord::Run run = test::sample_run(
            "SIM" + std::to_string(i), i % 3 ? runrecord::Outcome::Pass : runrecord::Outcome::Fail,
            start + i * 3600000, "SIMBENCH", 3, "simulated step");
        run.bus = i % 2 ? "simulator" : "i2c-simulator";
        run.controls = {{1, "", "code 10", 99}};
        runs.push_back(run);
    }
    for (int u = 0; u < 5; ++u) {
        std::int64_t after_first =
            start + std::int64_t{u % 7} * 86400000 + std::int64_t{u} * 20000 + 60000;
        runrecord::Run cut = test::sample_run("CM" + std::to_string(100000 + u),
                                              runrecord::Outcome::Pass, after_first, "S1", 2);
        cut.outcome = runrecord::Outcome::Interrupted;
        cut.exit_status.reset();
        cut.ended_ms.reset();
        runs.push_back(cut);
    }
    return runs;
}

struct Pages : ::testing::TestWithParam<Backend> {
    test::WorkDir dir;  // the pages and the browser's files
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
};

// A word for the shell, quoted.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The pages in the time zone given (a POSIX TZ string: no zone files
// needed), UTC unless said.
std::string run_report(const test::FreshLog& log, const std::string& what, const std::string& page,
                       const std::string& zone = "UTC") {
    test::Ran ran = test::run_shell("TZ=" + quoted(zone) + " " + std::string(IICADJ_BINARY) +
                                    " report " + what + " " + log.option() + " -o " + quoted(page));
    EXPECT_EQ(ran.status, 0) << ran.out;
    return test::contents(page);
}

// The page's text as the browser has it: tags dropped, the entities the
// serialiser writes read back, blanks run together.
std::string text_of(const std::string& dom) {
    std::string text = std::regex_replace(dom, std::regex("<[^>]*>"), " ");
    std::string out;
    static const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}};
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities)
            if (text.compare(at, entity.size(), entity) == 0) {
                out += c;
                at += entity.size();
                replaced = true;
                break;
            }
        if (replaced) continue;
        char c = text[at++];
        if (c == '\n' || c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// What every page must hold to in the browser: nothing fetched, no script,
// the hostile names as text, no wider than a phone, A4 in print.
void check_in_browser(test::Browser& browser, const std::string& page, const std::string& html,
                      const std::vector<std::string>& hostile) {
    for (const std::string& host : browser.hosts_asked(page))
        EXPECT_TRUE(test::browser_own_host(host.substr(host.find("://") + 3)))
            << "the page asked " << host;

    std::string dom = browser.dom(page);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("PWNED</title>"), std::string::npos);
    EXPECT_EQ(dom.find("<b id=\"pwn\""), std::string::npos);
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    std::string text = text_of(dom);
    for (const std::string& name : hostile) EXPECT_NE(text.find(name), std::string::npos) << name;

    // A phone's width: the page itself does not scroll sideways (a wide
    // table scrolls in its own box). Measured on a copy, 390 pixels wide
    // (the headless window is at least 500), with a script of the test's
    // own in place of the page's policy.
    std::string measured = std::regex_replace(html, std::regex("<meta http-equiv=[^>]*>"), "");
    measured +=
        "<style>html{width:390px}</style>"
        "<script>document.title='W'+document.body.scrollWidth</script>";
    std::ofstream(page + ".measure.html") << measured;
    std::smatch width;
    std::string measured_dom = browser.dom(page + ".measure.html", 390);
    ASSERT_TRUE(std::regex_search(measured_dom, width, std::regex("<title>W([0-9]+)</title>")));
    EXPECT_LE(std::stoi(width[1]), 390);

    std::string pdf = browser.pdf(page);
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    std::smatch box;
    ASSERT_TRUE(std::regex_search(pdf, box, std::regex("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")));
    EXPECT_NEAR(std::stod(box[1]), 595.3, 1.5);  // A4 in points
    EXPECT_NEAR(std::stod(box[2]), 841.9, 1.5);
}

// A copy of a page with a script of the test's own that puts what it
// finds in the title, the page's policy taken out: for what only the
// browser knows (sizes, places).
std::string measured_title(test::Browser& browser, const std::string& page, const std::string& html,
                           const std::string& script, int width,
                           const std::string& extra_style = "") {
    std::string measured = std::regex_replace(html, std::regex("<meta http-equiv=[^>]*>"), "");
    measured +=
        "<style>" + extra_style + "</style><script>document.title='M'+(" + script + ")</script>";
    std::ofstream(page + ".measure.html") << measured;
    std::smatch title;
    std::string dom = browser.dom(page + ".measure.html", width);
    if (!std::regex_search(dom, title, std::regex("<title>M([^<]*)</title>"))) return "";
    return title[1];
}

TEST_P(Pages, AUnitsThreeRunsDrawnAndSaid) {
    test::FreshLog log(GetParam());
    ASSERT_EQ(log.open()->import_runs(three_runs(kHostileSerial)), 3);
    std::string page = path("unit.html");
    // 2026-12-21T08:00Z is 09:00 in Central Europe's winter.
    std::string html = run_report(log, quoted(kHostileSerial), page, "CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_FALSE(html.empty());
    test::Browser browser(path("browser"));

    // The newest run open, the two before it folded; the model's EDID
    // (the bytes written) as hex once, the run whose read-back differed
    // with the rows that differ only.
    std::size_t folded = 0;
    for (std::size_t at = html.find("<details class=\"run\">"); at != std::string::npos;
         at = html.find("<details class=\"run\">", at + 1))
        ++folded;
    EXPECT_EQ(folded, 2u);
    EXPECT_LT(html.find("Run 3: 2026-12-21 11:00:00 CET"), html.find("<details class=\"run\">"));
    std::size_t grids = 0, header_rows = 0;
    for (std::size_t at = html.find("<table class=\"grid\">"); at != std::string::npos;
         at = html.find("<table class=\"grid\">", at + 1))
        ++grids;
    for (std::size_t at = html.find("<tr><th>00</th><td"); at != std::string::npos;
         at = html.find("<tr><th>00</th><td", at + 1))
        ++header_rows;
    EXPECT_EQ(grids, 3u);        // the EDID and the ID block written, run 1's differing rows
    EXPECT_EQ(header_rows, 3u);  // bytes 0-15 of each: run 1's byte 12 differs

    test::Picture shot = browser.screenshot(page, 1200, 3000);
    EXPECT_EQ(shot.width, 1200);
    EXPECT_GT(shot.count(report::kStampColour), 100);  // the unit's own bytes outlined
    // At most two screens high at 1200 pixels wide, every run folded as
    // the page comes.
    std::string height = measured_title(browser, page, html, "document.body.scrollHeight", 1200);
    ASSERT_FALSE(height.empty());
    EXPECT_LE(std::stoi(height), 2 * 900) << height;
    // Each run's steps in columns of the same places, whatever the text in
    // them: every table of steps' "sent" column begins where the first's
    // does (with the older runs opened).
    std::string opened = std::regex_replace(html, std::regex("<details class=\"run\">"),
                                            "<details class=\"run\" open>");
    std::string lefts = measured_title(
        browser, page, opened,
        "[...document.querySelectorAll('table.steps tr:first-child th:nth-child(3)')]"
        ".map(e=>e.getBoundingClientRect().left).join(' ')",
        1200);
    EXPECT_EQ(std::count(lefts.begin(), lefts.end(), ' '), 2) << lefts;
    EXPECT_EQ(lefts.substr(0, lefts.find(' ')), lefts.substr(lefts.rfind(' ') + 1)) << lefts;
    // Opened, the two bytes that read back otherwise are red.
    std::ofstream(page + ".opened.html") << opened;
    EXPECT_GT(browser.screenshot(page + ".opened.html", 1200, 6000).count(report::kFailColour),
              200);

    std::string text = text_of(browser.dom(page));
    for (const char* said :
         {"3 runs, newest first", "fail (exit status 1)", "bench-fault (exit status 3)",
          "pass (exit status 0)", "6E 51 84 03", "no acknowledge", "2 differing", "SN0001234",
          "serial number", "1234", "this unit's", "code 10", "not known",
          "started 2026-12-21 11:00:00 CET", "times in CET (UTC+01:00)",
          // The ID block as text beside its bytes, its markup as text, a
          // byte that is no character a dot.
          "As text: vendor \xE2\x80\x9C"
          "ACME<&> \xE2\x80\x9D, model \xE2\x80\x9C"
          "CM1795. \xE2\x80\x9D",
          "The bytes written above, read back the same."})
        EXPECT_NE(text.find(said), std::string::npos) << said;
    check_in_browser(browser, page, html, {kHostileSerial, kHostileOperator});
}

// Of each unit, its first run that passed or failed, as the log's figures
// take it, counted by the shift of the local time it started in: worked out
// here, from the runs themselves, in the zone's own C library terms.
struct ShiftCount {
    int units = 0, first_pass = 0;
};
std::vector<ShiftCount> shifts_apart(const std::vector<runrecord::Run>& runs,
                                     const std::vector<int>& starts, const char* zone) {
    std::map<std::string, const runrecord::Run*> first;
    for (const runrecord::Run& run : runs) {
        if (run.bus == "simulator" || run.bus == "i2c-simulator") continue;
        if (run.outcome != runrecord::Outcome::Pass && run.outcome != runrecord::Outcome::Fail)
            continue;
        auto& f = first[run.serial];
        if (!f || run.started_ms < f->started_ms) f = &run;
    }
    std::string minutes = test::in_time_zone(zone, [&] {
        std::string out;
        for (const auto& [serial, run] : first) {
            std::time_t t = run->started_ms / 1000;
            std::tm tm{};
            ::localtime_r(&t, &tm);
            out += std::to_string(tm.tm_hour * 60 + tm.tm_min) + " ";
        }
        return out;
    });
    std::vector<ShiftCount> counts(starts.size());
    std::istringstream in(minutes);
    for (const auto& [serial, run] : first) {
        int minute = -1;
        in >> minute;
        std::size_t shift = starts.size() - 1;
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (starts[k] <= minute) shift = k;
        ++counts[shift].units;
        if (run->outcome == runrecord::Outcome::Pass) ++counts[shift].first_pass;
    }
    return counts;
}

TEST_P(Pages, TheLinesTwoThousandUnitsWithTheFiguresOfLogStats) {
    test::FreshLog log(GetParam());
    std::vector<runrecord::Run> runs = line_with_simulated_and_interrupted();
    ASSERT_EQ(log.open()->import_runs(runs), static_cast<int>(runs.size()));
    std::string page = path("line.html");
    std::string html = run_report(log, "--line --target 95 --shifts 06:00,14:00,22:00", page);
    test::Browser browser(path("browser"));

    test::Picture shot = browser.screenshot(page, 1200, 5000);
    EXPECT_EQ(shot.width, 1200);
    EXPECT_GT(shot.count(report::kUnitsColour), 2000);   // the days' line and the histograms
    EXPECT_GT(shot.count(report::kPassColour), 300);     // the yields at or above the target
    EXPECT_GT(shot.count(report::kFailColour), 500);     // below it, and the Pareto
    EXPECT_GT(shot.count(report::kTargetColour), 1500);  // the target on every yield figure
    // The width used: of the rows of the screenshot that hold anything, a
    // good share reach into its right third.
    int rows = 0, wide = 0;
    for (int y = 0; y < shot.height; ++y) {
        bool any = false, right = false;
        for (int x = 0; x < shot.width; ++x) {
            const std::uint8_t* p = &shot.rgb[3 * (static_cast<std::size_t>(y) * shot.width + x)];
            if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
                any = true;
                right = right || x > 800;
            }
        }
        rows += any;
        wide += right;
    }
    EXPECT_GT(wide * 3, rows) << wide << " of " << rows;

    // The figures `iicadj log stats` prints, in the page.
    std::string text = text_of(browser.dom(page, 1200));
    test::Ran stats = test::run_shell(std::string(IICADJ_BINARY) + " log stats " + log.option());
    ASSERT_EQ(stats.status, 0) << stats.out;
    std::smatch yield;
    ASSERT_TRUE(std::regex_search(
        stats.out, yield, std::regex("first-pass yield ([0-9.]+ %) \\(([0-9]+) of ([0-9]+)")));
    EXPECT_NE(text.find(yield[1].str()), std::string::npos);
    EXPECT_NE(text.find(yield[2].str() + " of " + yield[3].str()), std::string::npos);
    EXPECT_EQ(yield[3].str(), "2000");
    runlog::Stats figures = log.open(false)->stats({});
    EXPECT_EQ(figures.units_per_day.size(), 7u);
    for (const auto& d : figures.units_per_day)
        EXPECT_NE(text.find(d.day + ": " + std::to_string(d.units) + " units"), std::string::npos)
            << d.day;
    EXPECT_EQ(figures.yield.size(), 28u);
    int below = 0;
    for (const auto& y : figures.yield) {
        std::string cell = report::percent(y.first_pass, y.units) + " " +
                           std::to_string(y.first_pass) + " of " + std::to_string(y.units);
        bool low = 100.0 * y.first_pass < 95.0 * y.units;
        below += low;
        EXPECT_NE(text.find(cell + (low ? " below the target of 95 %" : "")), std::string::npos)
            << y.station << " " << y.day;
    }
    EXPECT_GT(below, 0);
    EXPECT_NE(text.find("Below the target of 95 %, " + std::to_string(below) + " of 28: "),
              std::string::npos);
    EXPECT_NE(text.find("first-pass yield below the target of 95 %"), std::string::npos);
    ASSERT_EQ(figures.failing_steps.size(), 2u);
    EXPECT_NE(text.find("write edid " + std::to_string(figures.failing_steps[0].failures)),
              std::string::npos);
    EXPECT_NE(text.find("code 10 (2000 runs, 30 to 50)"), std::string::npos);
    EXPECT_NE(text.find("640x480 H-SIZE"), std::string::npos);
    // What the page covers.
    const std::string real = std::to_string(runs.size() - 12) + " runs";
    for (const std::string& said :
         {std::string(GetParam() == Backend::Sqlite ? "Log the bench's file " + log.target()
                                                    : "Log the line's server "),
          std::string("Period from the first run shown, 2026-12-14 00:00:00 UTC, to the last, "
                      "2026-12-20 11:10:00 UTC; times in UTC"),
          "Models CM1795.DAT (" + real + ")",
          "Buses real: " + runs[0].bus + " (" + real +
              "); simulated: i2c-simulator (6 runs), simulator (6 runs), left out of every figure",
          std::string("Runs ") + std::to_string(figures.runs) + ": " +
              std::to_string(figures.outcomes.pass) + " passed, " +
              std::to_string(figures.outcomes.fail) +
              " failed, 0 bench faults, 5 interrupted; "
              "12 simulated runs left out",
          std::string("Target 95 % first-pass yield"), std::string("Made 20")})
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
    // Per operator: their runs, and the units whose first run was theirs
    // (every run of these three is a unit's first).
    for (const char* name : kOperators) {
        int of = 0, passed = 0;
        for (const runrecord::Run& run : runs)
            if (run.operator_name == name) {
                ++of;
                passed += run.outcome == runrecord::Outcome::Pass;
            }
        EXPECT_NE(text.find(std::string(name) + " " + std::to_string(of) + " " +
                            std::to_string(of) + " " + report::percent(passed, of) + " " +
                            std::to_string(passed) + " of " + std::to_string(of)),
                  std::string::npos)
            << name;
    }
    // What the figures leave out, and the runs counted apart.
    EXPECT_NE(text.find("12 simulated runs (bus simulator or i2c-simulator) left out"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("SIMBENCH"), std::string::npos);
    EXPECT_NE(text.find("5 interrupted"), std::string::npos);
    EXPECT_NE(text.find(std::to_string(figures.outcomes.pass) + " passed"), std::string::npos);
    EXPECT_NE(text.find(std::to_string(figures.outcomes.bench_fault) + " bench faults"),
              std::string::npos);
    EXPECT_EQ(figures.outcomes.interrupted, 5);
    EXPECT_EQ(figures.runs, static_cast<int>(runs.size()) - 12);
    // No refresh unless asked.
    EXPECT_EQ(html.find("http-equiv=\"refresh\""), std::string::npos);
    // Counted in, they are there.
    std::string all = run_report(log, "--line --include-simulated", path("all.html"));
    EXPECT_NE(all.find("SIMBENCH"), std::string::npos);
    EXPECT_EQ(all.find("left out"), std::string::npos);
    check_in_browser(browser, page, html, {kHostileStation});
}

// The shifts in a zone half an hour off UTC, against counts worked out
// apart; the days and the last day's hours in it too.
TEST_P(Pages, TheLinesShiftsInTheBenchsLocalTime) {
    test::FreshLog log(GetParam());
    std::vector<runrecord::Run> runs = line_with_simulated_and_interrupted();
    ASSERT_EQ(log.open()->import_runs(runs), static_cast<int>(runs.size()));
    const char* zone = "IST-5:30";
    std::string html =
        run_report(log, "--line --target 90 --shifts 06:00,14:30,22:00", path("line.html"), zone);
    test::Browser browser(path("browser"));
    std::string text = text_of(browser.dom(path("line.html"), 1200));
    const std::vector<int> starts = {6 * 60, 14 * 60 + 30, 22 * 60};
    const char* names[] = {
        "06:00\xE2\x80\x93"
        "14:30",
        "14:30\xE2\x80\x93"
        "22:00",
        "22:00\xE2\x80\x93"
        "06:00"};
    std::vector<ShiftCount> counts = shifts_apart(runs, starts, zone);
    int total = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        total += counts[k].units;
        EXPECT_GT(counts[k].units, 0) << names[k];
        EXPECT_NE(text.find(std::string(names[k]) + " " + std::to_string(counts[k].units) + " " +
                            report::percent(counts[k].first_pass, counts[k].units) + " " +
                            std::to_string(counts[k].first_pass) + " of " +
                            std::to_string(counts[k].units)),
                  std::string::npos)
            << names[k] << "\n"
            << text;
    }
    EXPECT_EQ(total, 2000);
    EXPECT_NE(text.find("times in IST (UTC+05:30)"), std::string::npos);
    EXPECT_NE(text.find("2026-12-20 by the hour"), std::string::npos);
    EXPECT_NE(text.find("Period from the first run shown, 2026-12-14 05:30:00 IST"),
              std::string::npos);
}

// A wall screen's page: made again every period until a SIGTERM, through
// the one writer (nothing left beside it), the browser told the period.
TEST_P(Pages, TheLinesPageMadeAgainForAWallScreen) {
    test::FreshLog log(GetParam());
    ASSERT_EQ(log.open()->import_runs(line_of_units()), 2300);
    const std::string page = path("wall.html");
    test::Ran ran = test::run_shell(
        "TZ=UTC " + std::string(IICADJ_BINARY) + " report --line --every 3600 " + log.option() +
        " -o " + quoted(page) + " & pid=$!; i=0; while [ ! -s " + quoted(page) +
        " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; kill -TERM $pid; wait $pid; "
        "echo status=$?");
    EXPECT_NE(ran.out.find("status=0"), std::string::npos) << ran.out;
    std::string html = test::contents(page);
    EXPECT_NE(html.find("<meta http-equiv=\"refresh\" content=\"3600\">"), std::string::npos);
    EXPECT_NE(html.find("made again every 3600 seconds"), std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);  // the page, and nothing half made beside it
    test::Browser browser(path("browser"));
    for (const std::string& host : browser.hosts_asked(page))
        EXPECT_TRUE(test::browser_own_host(host.substr(host.find("://") + 3))) << host;
}

// 400 units of two models with their measurements: colour 1's x with an
// inner window (a few outside, more marginal), a one-sided H-SIZE, a
// recipe's wider limits for the last 40 units, a name of hostile text; each
// run with readings on the way, and a simulated run, all left out.
std::vector<runrecord::Run> measured_units(const std::string& hostile_name) {
    const std::int64_t start = *runrecord::parse_utc("2026-12-21");
    runrecord::Limits x;
    x.low = 0.2811;
    x.high = 0.2851;
    x.inner_low = 0.2821;
    x.inner_high = 0.2841;
    runrecord::Limits wider = x;
    wider.high = 0.2871;
    runrecord::Limits at_least;
    at_least.low = 140;
    runrecord::Limits at_most;
    at_most.high = 5;
    std::vector<runrecord::Run> runs;
    for (int u = 0; u < 401; ++u) {
        const std::string serial = fmt::format("M{}", u);
        runrecord::Run run = test::sample_run(serial, runrecord::Outcome::Pass,
                                              start + std::int64_t{u} * 60000, "S1");
        run.model = u % 4 == 3 ? "CM1564.DAT" : "CM1795.DAT";
        if (u == 400) run.bus = "simulator";
        // A spread of some width about the middle, the same every time.
        const double spread = ((u * 37) % 101 - 50) / 50.0;
        auto add = [&](runrecord::Measurement m) {
            m.seq = static_cast<int>(run.steps[0].measurements.size()) + 1;
            run.steps[0].measurements.push_back(m);
        };
        add(runrecord::measured("colour 1 reading 1 x", 0.30 + spread / 10, "", {}, true));
        add(runrecord::measured("colour 1 x", 0.2832 + 0.0021 * spread + (u == 400 ? 1 : 0), "",
                                u >= 360 ? wider : x));
        add(runrecord::measured("mode 1 H-SIZE", std::round(150 + 8 * spread), "", at_least));
        if (run.model == "CM1564.DAT")
            add(runrecord::measured(hostile_name, 3 + spread, "bytes", at_most));
        runs.push_back(run);
    }
    return runs;
}

// The line's measurements: for each line `iicadj log stats --measurements`
// prints, the same figures in the page's table and a histogram with its
// limits drawn; nothing of the readings on the way or the simulated run.
TEST_P(Pages, TheLinesMeasurementsWithTheFiguresOfLogStatsMeasurements) {
    test::FreshLog log(GetParam());
    const std::string hostile = "<b id=\"pwn\">H</b><script>document.title='PWNED'</script>";
    std::vector<runrecord::Run> runs = measured_units(hostile);
    ASSERT_EQ(log.open()->import_runs(runs), static_cast<int>(runs.size()));
    std::string page = path("line.html");
    std::string html = run_report(log, "--line", page);
    test::Browser browser(path("browser"));
    std::string text = text_of(browser.dom(page, 1000));

    test::Ran stats =
        test::run_shell(std::string(IICADJ_BINARY) + " log stats --measurements " + log.option());
    ASSERT_EQ(stats.status, 0) << stats.out;
    // A measurement's line: name, count, mean, sd, lowest, highest, limits,
    // Cpk, outside, then the marginal ones.
    const std::regex line(
        "^  (.+?)  +([0-9]+) +(\\S+) +(\\S+) +(\\S+) +(\\S+)  (.+?) +(\\S+) ([0-9]+)(?: "
        "\\(([0-9]+) "
        "marginal\\))?$");
    std::istringstream lines(stats.out);
    std::string l;
    int measurements = 0;
    std::string model;
    for (std::smatch m; std::getline(lines, l);) {
        if (!l.empty() && l[0] != ' ') model = l;
        if (!std::regex_match(l, m, line)) continue;
        ++measurements;
        std::string row;
        for (int i = 1; i <= 9; ++i) row += m[i].str() + " ";
        row += m[10].matched ? m[10].str() : "0";
        EXPECT_NE(text.find(row), std::string::npos) << row;
        if (model == "CM1795.DAT" && m[1].str() == "colour 1 x" &&
            m[7].str() == "0.2811 to 0.2851 inner 0.2821 to 0.2841") {
            // Its figures by their definitions, and its histogram.
            EXPECT_EQ(m[2].str(), "270");
            EXPECT_NE(m[9].str(), "0");
            EXPECT_TRUE(m[10].matched);
            EXPECT_NE(text.find("colour 1 x: 270 results, mean " + m[3].str() + ", sd " +
                                m[4].str() + ", Cpk " + m[8].str()),
                      std::string::npos)
                << text;
        }
    }
    // Per model: CM1795's colour 1 x twice (the wider limits), H-SIZE;
    // CM1564's the same and the hostile one.
    EXPECT_EQ(measurements, 7) << stats.out;
    int histograms = 0;
    for (std::size_t at = html.find("<figure class=\"hist\"><figcaption>colour 1 x");
         at != std::string::npos;
         at = html.find("<figure class=\"hist\"><figcaption>colour 1 x", at + 1))
        ++histograms;
    EXPECT_EQ(histograms, 4);
    EXPECT_EQ(text.find("reading 1 x"), std::string::npos);

    test::Picture shot = browser.screenshot(page, 1000, 5000);
    // Each one's limits, two lines a pixel wide and 90 high, and four
    // inner windows' dashed ones.
    EXPECT_GT(shot.count(report::kFailColour), 11 * 150);
    EXPECT_GT(shot.count(report::kStampColour), 8 * 90);
    EXPECT_GT(shot.count(report::kUnitsColour), 7 * 500);  // the bars
    check_in_browser(browser, page, html, {hostile + " bytes"});
}

INSTANTIATE_TEST_SUITE_P(Both, Pages, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return test::backend_name(info.param); });

// The page's own pieces, without a browser.

TEST(Escape, MarkupQuotesControlsAndBrokenUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
        {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},  // UTF-8 kept
        {"a\x01"
         "b\x7F",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},                         // controls
        {"\xC3", "\xEF\xBF\xBD"},                  // cut short
        {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong '<'
        {"\xE2\x80<", "\xEF\xBF\xBD\xEF\xBF\xBD&lt;"},
        {"tab\tline\n", "tab\tline\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(report::escape(c.in), c.out) << c.in;
}

TEST(Histogram, EqualBinsCoverEveryValue) {
    auto bins = report::histogram({{30, 2}, {31, 1}, {50, 4}}, 24);
    ASSERT_EQ(bins.size(), 21u);  // 21 values, one a bin
    EXPECT_EQ(bins.front().count, 2);
    EXPECT_EQ(bins.back().low, 50);
    EXPECT_EQ(bins.back().count, 4);

    bins = report::histogram({{0, 1}, {255, 1}, {100, 3}}, 24);
    ASSERT_EQ(bins.size(), 24u);  // 256 values, 11 a bin
    EXPECT_EQ(bins[0].low, 0);
    EXPECT_EQ(bins[0].high, 10);
    EXPECT_EQ(bins[9].count, 3);
    EXPECT_EQ(bins.back().high, 255);
    int total = 0;
    for (const auto& bin : bins) total += bin.count;
    EXPECT_EQ(total, 5);

    bins = report::histogram({{-5, 7}});
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].low, -5);
    EXPECT_EQ(bins[0].count, 7);
    EXPECT_TRUE(report::histogram({}).empty());
}

TEST(UnitPage, AControlAgainstItsRangeAndTheModelsDefault) {
    report::UnitInput input;
    input.serial = "U1";
    input.runs = three_runs("U1");
    input.range_of = [](const runrecord::Run&,
                        const runrecord::ControlValue& c) -> std::optional<report::ControlRange> {
        if (c.control == "code 10") return report::ControlRange{0, 63, 32};
        if (c.control == "code 12") return report::ControlRange{0, 255, std::nullopt};
        return std::nullopt;
    };
    std::string html = report::unit_page(input);
    EXPECT_NE(html.find("<td>0 to 63</td><td>32</td>"), std::string::npos);
    // 300 lies beyond 0 to 255: its marker is red, at the end of the range.
    EXPECT_NE(html.find("<td>300</td><td>0 to 255</td><td>-</td>"), std::string::npos);
    EXPECT_NE(
        html.find(
            "x=\"230.0\" y=\"6\" width=\"6\" height=\"16\" transform=\"translate(-3 0)\" fill=\"" +
            std::string(report::kFailColour)),
        std::string::npos);
}

// A run's measurements as a table, the readings on the way folded beneath
// it, and a white balance's path drawn from what its step recorded.
TEST(UnitPage, MeasurementsAndTheWhiteBalancesPath) {
    const runrecord::Run run = balanced_run("U2", "H-SIZE");
    const std::vector<report::WhitePath> paths = report::white_paths(run.steps[1]);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].name, "colour 1");
    EXPECT_NEAR(paths[0].x, 0.2831, 1e-9);
    EXPECT_NEAR(paths[0].y, 0.2971, 1e-9);
    EXPECT_NEAR(paths[0].tolerance, 0.002, 1e-9);
    ASSERT_EQ(paths[0].readings.size(), 4u);
    EXPECT_EQ(paths[0].readings[1].x, 0.2714);
    EXPECT_EQ(paths[0].readings[3].y, 0.2969);
    EXPECT_TRUE(report::white_paths(run.steps[0]).empty());

    report::UnitInput input;
    input.serial = "U2";
    input.runs = {run};
    const std::string html = report::unit_page(input);
    for (const char* said :
         {"<td>1</td><td>R-DRIVE</td><td>196</td><td>-</td><td>195 to 205 inner 198 to 205</td>"
          "<td><span class=\"marginal\">marginal</span>",
          "<td>2</td><td>colour 1 Y</td><td>70.1</td><td>cd/m2</td><td>67.9 to 72.1</td>"
          "<td><span class=\"pass\">pass</span>",
          "<tr class=\"failed\"><td>4</td><td>H-SIZE</td><td>130</td>",
          "<td>colour 1 readings</td><td>4</td><td>-</td><td>none</td>",
          "Step 2, white-balance 1 x=0.2831 y=0.2971 luminance=70: 19 measurements on the way "
          "(each reading, each value sent)",
          "colour 1: 4 readings to the target x 0.2831 y 0.2971 (within 0.002); the last x "
          "0.2834 y 0.2969",
          "<title>reading 2: x 0.2714 y 0.2872</title>"})
        EXPECT_NE(html.find(said), std::string::npos) << said;
    // The readings on the way are folded, not in the table of results.
    const std::size_t folded = html.find("<details>");
    ASSERT_NE(folded, std::string::npos);
    EXPECT_GT(html.find("colour 1 reading 1 x"), folded);
    // A run that measured nothing has no such section.
    input.runs = three_runs("U1");
    EXPECT_EQ(report::unit_page(input).find("Measurements"), std::string::npos);
}

// The spectral locus holds every colour a CRT shows: the P22 phosphors and
// the white points the line balances to lie inside it, a light of one
// wavelength on it; its wavelengths climb by 5 nm.
TEST(UnitPage, TheSpectralLocusHoldsThePhosphorsAndTheWhites) {
    const auto& locus = report::kSpectralLocus;
    auto inside = [&](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = locus.size() - 1; i < locus.size(); j = i++)
            if ((locus[i].y > y) != (locus[j].y > y) &&
                x < (locus[j].x - locus[i].x) * (y - locus[i].y) / (locus[j].y - locus[i].y) +
                        locus[i].x)
                in = !in;
        return in;
    };
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}, {0.2831, 0.2971}, {0.3127, 0.3290}})
        EXPECT_TRUE(inside(x, y)) << x << " " << y;
    for (const auto& [x, y] :
         std::vector<std::pair<double, double>>{{0.05, 0.05}, {0.7, 0.7}, {0.1, 0.9}, {0.75, 0.2}})
        EXPECT_FALSE(inside(x, y)) << x << " " << y;
    for (std::size_t i = 0; i < locus.size(); ++i) {
        EXPECT_EQ(locus[i].nanometres, 380 + 5 * static_cast<int>(i));
        EXPECT_LE(locus[i].x + locus[i].y, 1.0 + 1e-9);  // z is 0 at the red end
    }
}

}  // namespace

// The views the package gives a line's dashboard: on the test server, the
// same figures as the read side.
TEST(Views, TheLinesFiguresOnTheServer) {
    test::FreshLog log(Backend::Postgres);
    std::vector<runrecord::Run> runs = line_with_simulated_and_interrupted();
    auto store = log.open();
    ASSERT_EQ(store->import_runs(runs), static_cast<int>(runs.size()));
    std::string views = test::contents(IICADJ_REPORT_VIEWS);
    ASSERT_FALSE(views.empty());
    for (std::size_t at = 0, end; (end = views.find(";\n", at)) != std::string::npos; at = end + 2)
        store->database().execute(views.substr(at, end - at), {});
    runlog::Stats stats = store->stats({});
    auto& db = store->database();
    auto rows = db.query("SELECT day, units FROM line_units_per_day ORDER BY day", {});
    ASSERT_EQ(rows.size(), stats.units_per_day.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0].value_or(""), stats.units_per_day[i].day);
        EXPECT_EQ(rows[i][1].value_or(""), std::to_string(stats.units_per_day[i].units));
    }
    rows = db.query(
        "SELECT station, day, units, first_pass, first_pass_percent"
        " FROM line_first_pass_yield ORDER BY day, station",
        {});
    ASSERT_EQ(rows.size(), stats.yield.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& y = stats.yield[i];
        EXPECT_EQ(rows[i][0].value_or(""), y.station);
        EXPECT_EQ(rows[i][2].value_or(""), std::to_string(y.units));
        EXPECT_EQ(rows[i][3].value_or(""), std::to_string(y.first_pass));
        EXPECT_EQ(rows[i][4].value_or("") + " %", report::percent(y.first_pass, y.units));
    }
    rows = db.query(
        "SELECT step, SUM(failures), SUM(bench_faults) FROM line_failing_steps"
        " GROUP BY step ORDER BY SUM(failures) + SUM(bench_faults) DESC, step",
        {});
    ASSERT_EQ(rows.size(), stats.failing_steps.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0].value_or(""), stats.failing_steps[i].step);
        EXPECT_EQ(rows[i][1].value_or(""), std::to_string(stats.failing_steps[i].failures));
    }
    auto finals = store->control_finals({});
    rows = db.query(
        "SELECT model, mode, control, value, SUM(runs) FROM line_control_finals"
        " GROUP BY model, mode, control, value ORDER BY model, mode, control, value",
        {});
    ASSERT_EQ(rows.size(), finals.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][4].value_or(""), std::to_string(finals[i].runs)) << finals[i].control;
}

// The controls' final values, on both databases, against the runs
// themselves: each run once for a value of a control, a run with a value
// twice counted once, a filter's runs alone.
TEST(ControlFinals, EachRunCountsOnceForAValueOfAControl) {
    for (Backend backend : {Backend::Sqlite, Backend::Postgres}) {
        test::FreshLog log(backend);
        auto store = log.open();
        std::vector<runrecord::Run> runs = line_of_units();
        runs[1].controls.push_back({3, "", "code 10", runs[1].controls[0].value});
        runs[2].model = "CM1564.DAT";
        ASSERT_EQ(store->import_runs(runs), static_cast<int>(runs.size()));
        for (const char* station : {"", "S2"}) {
            runlog::RunFilter filter;
            filter.station = station;
            std::map<std::tuple<std::string, std::string, std::string, int>, int> want;
            for (const runrecord::Run& run : runs) {
                if (*station && run.station != station) continue;
                std::set<std::tuple<std::string, std::string, std::string, int>> of_run;
                for (const runrecord::ControlValue& c : run.controls)
                    of_run.insert({run.model, c.mode, c.control, c.value});
                for (const auto& key : of_run) ++want[key];
            }
            std::map<std::tuple<std::string, std::string, std::string, int>, int> got;
            for (const runlog::ControlFinal& f : store->control_finals(filter))
                got[{f.model, f.mode, f.control, f.value}] = f.runs;
            EXPECT_EQ(got, want) << test::backend_name(backend) << " " << station;
        }
    }
}

// The local days --since and --until take beside UTC times, as of a
// moment in a zone of their own.
TEST(ReportCommand, SinceTodayYesterdayAndDays) {
    std::string said = test::in_time_zone("CET-1CEST,M3.5.0,M10.5.0/3", [] {
        const std::int64_t now = *runrecord::parse_utc("2026-12-21T23:30");  // 00:30 on the 22nd
        std::string out;
        for (const char* text :
             {"today", "yesterday", "1d", "7d", "2026-12-01", "0d", "7", "d", "-1d", "tomorrow"}) {
            std::optional<std::int64_t> at = app::run_time(text, now);
            out += std::string(text) + "=" + (at ? runrecord::utc_text(*at) : "none") + " ";
        }
        return out;
    });
    EXPECT_EQ(said,
              "today=2026-12-21T23:00:00.000Z yesterday=2026-12-20T23:00:00.000Z "
              "1d=2026-12-21T23:00:00.000Z 7d=2026-12-15T23:00:00.000Z "
              "2026-12-01=2026-12-01T00:00:00.000Z 0d=none 7=none d=none -1d=none "
              "tomorrow=none ");
}

// What `iicadj report` refuses, and what it leaves as it was.
TEST(ReportCommand, RefusalsAndWhatTheyLeave) {
    test::FreshLog log(Backend::Sqlite);
    ASSERT_EQ(log.open()->import_runs(three_runs("U1")), 3);
    test::WorkDir dir;
    const std::string page = (dir.path() / "page.html").string();
    dir.write("page.html", "the page before");
    // A device reached by a link: were it ever written, the link would be
    // replaced, never the device.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full");
    dir.write("MNT.WRK", "CM1795.DAT\n");
    const std::string file = log.target();
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"", 2, "which unit?"},
        {"U1 " + log.option(), 2, "-o FILE.html"},
        {"U1 --line -o " + page, 2, "not both"},
        {"U1 --since 2026-12-01 -o " + page, 2, "--since is for --line"},
        {"U1 --target 95 -o " + page, 2, "--target is for --line"},
        {"--line --target 101 -o " + page, 2, "is no percentage"},
        {"--line --target 9x -o " + page, 2, "is no percentage"},
        {"--line --shifts 14:00,06:00 -o " + page, 2, "earliest first"},
        {"--line --shifts 06:00,24:00 -o " + page, 2, "are no shifts"},
        {"--line --shifts 06:00, -o " + page, 2, "are no shifts"},
        {"--line --every 0 -o " + page, 2, "1 to 86400 seconds"},
        {"--line --every 60 -o -", 2, "--every makes a file again"},
        {"--line --since 0d -o " + page, 2, "or today, yesterday, 7d"},
        {"--line --since 2026-13-01 -o " + page, 2, "is no time"},
        {"--line --log " + file + " --log-server postgresql://h/db -o " + page, 2,
         "one log at a time"},
        {"U1 --log " + file + " -o " + file, 2, "is the log " + file + ", which is never written"},
        {"U1 --log " + file + " -o " + file + "-wal", 2, "is the log's -wal file"},
        {"U1 --log " + file + " -o MNT.WRK", 2, "is the work file MNT.WRK"},
        {"U1 --log " + file + " -o " + (dir.path() / "full").string(), 2,
         "full leads to /dev/full, a character device, not a file: nothing is written to it"},
        {"NOBODY --log " + file + " -o " + page, 1, "no run of the serial NOBODY"},
        {"--line --log " + (dir.path() / "none.db").string() + " -o " + page, 3, "no log"},
        {"U1 --log " + file + " -o " + (dir.path() / "no/such/folder.html").string(), 2,
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        test::Ran ran = test::run_shell(std::string(IICADJ_BINARY) + " report " + c.arguments);
        EXPECT_EQ(ran.status, c.status) << c.arguments << "\n" << ran.out;
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << c.arguments << "\n" << ran.out;
        EXPECT_EQ(test::contents(page), "the page before") << c.arguments;
    }
    // The log itself is whole after all of them.
    EXPECT_EQ(log.open(false)->runs_of("U1").size(), 3u);
    test::Ran ran =
        test::run_shell(std::string(IICADJ_BINARY) + " report U1 --log " + file + " -o " + page);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(test::contents(page).rfind("<!DOCTYPE html>", 0), 0u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 3u);  // no partial file left beside it, the work file and the link
    EXPECT_EQ(test::contents(dir.path() / "MNT.WRK"), "CM1795.DAT\n");
}
