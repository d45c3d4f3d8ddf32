// The line's page: what it covers (the log, models, stations, buses, the
// period, the runs by outcome), the first-pass yield and units per day as a
// line over the period, the yield per station and day, per shift, per
// operator and per hour of the last day, each against the line's target
// when it has one, a Pareto of the failing steps and, for each model, a
// histogram of each control's final values and of each measurement's
// results. Its totals are those of `iicadj log stats` (and
// `--measurements`) over the same filter; its days, shifts and hours are the
// bench's local ones (runrecord/local_time.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/store.h"

namespace report {

struct LineInput {
    std::string source;   // the log it was read from, as the page names it
    bool server = false;  // the line's server, not a bench's file
    runlog::RunFilter filter;
    std::int64_t made_ms = 0;
    std::optional<double> target;  // first-pass yield in percent
    int every = 0;                 // the page is made again every so many seconds
    std::vector<int> shifts;       // each shift's start, minutes after midnight, earliest first

    runlog::Stats stats;
    std::vector<runlog::ControlFinal> finals;  // by model, mode, control, value
    std::vector<runlog::Covered> covered;
    std::vector<std::int64_t> days;        // the local midnights that bound the period's days
    std::vector<int> day_units;            // units with a run each day
    std::vector<std::int64_t> spans;       // the days cut at each shift and hour of the last day
    std::vector<runlog::SpanYield> first;  // the first runs in `spans`
    std::vector<runlog::OperatorFigures> operators;
    // By model and measurement, with their bins (measurement_pages.h).
    std::vector<runlog::MeasurementStats> measurements;
};

// Reads what the page needs over `filter` from the log, its days cut into
// `shifts` (minutes after local midnight).
LineInput read_line(runlog::Reader& log, const runlog::RunFilter& filter,
                    const std::vector<int>& shifts = {});

std::string line_page(const LineInput& input);

// The first-pass yield of each shift over the period, by the shifts'
// starts (minutes after midnight, earliest first): a shift runs to the next
// one's start, the last to the first's the next day, and holds the units
// whose first run started in it.
struct ShiftYield {
    int start = 0, end = 0;  // minutes after midnight
    int units = 0, first_pass = 0;
};
std::vector<ShiftYield> shift_yields(const LineInput& input);

// Bins of a histogram of values with counts, each [low, high], at most
// `most` of them, of equal width, covering every value.
struct Bin {
    int low = 0, high = 0, count = 0;
};
std::vector<Bin> histogram(const std::vector<std::pair<int, int>>& value_counts, int most = 24);

}  // namespace report
