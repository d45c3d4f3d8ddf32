// The bench check's report: its findings, written one by one as they are
// made, and the verdict they come to.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bus/lines.h"

namespace app {

enum class Mark {
    Ok,    // as it should be
    Note,  // worth knowing; the bench can be used
    Fail,  // to mend before the bench can be used
};

struct Finding {
    int step;           // 1-6
    const char* topic;  // "port", "adapter", "lines", "timing", "monitor", "edid", "message"
    Mark mark;
    std::string text;  // what was found
    std::string fix;   // what to do about it; empty for none
};

// Writes each finding to `out` as it is made (wrapped to 79 columns) and
// keeps them for the verdict.
class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    void heading(const std::string& what);
    void add(const Finding& finding);
    void add(const std::vector<Finding>& findings);
    // The check ends here: `why` the later steps are not run.
    void stopped(int after_step, const std::string& why);
    // A line of its own, not a finding.
    void aside(const std::string& text);
    // The last line, "ready: ..." or "not ready: ...".
    void verdict();
    // 0 when nothing failed, else 1.
    int status() const;
    bool failed(int step) const;
    const std::vector<Finding>& findings() const { return findings_; }

private:
    std::FILE* out_;
    std::vector<Finding> findings_;
    int last_step_ = 0;
};

// The report's words for numbers: a time in microseconds, and a duration as
// "21.0 us", "2.00 ms", "0.94 s".
double micros(bus::Nanos t);
std::string duration(bus::Nanos t);

}  // namespace app
