// What the pages show of the measurements, each a section of its own that a
// page puts where it wants it:
//   - on a unit's page, a run's measurements as a table (name, value, unit,
//     limits, outcome), the readings and values a step went through folded
//     beneath it, and each white balance's readings drawn on a CIE 1931 xy
//     chromaticity chart: the spectral locus, the P22 phosphors' triangle,
//     the target's tolerance box and the path of the readings;
//   - on the line's page, per model and measurement, a histogram of the
//     values with their limits, mean and standard deviation, and the Cpk:
//     the figures of `iicadj log stats --measurements`, from the same read
//     (Reader::measurement_stats, its bins counted as the rows go by).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "log/store.h"
#include "runrecord/run_record.h"

namespace report {

// The spectral locus of the CIE 1931 standard colorimetric observer (2°):
// the chromaticity x, y of light of one wavelength, every 5 nm from 380 to
// 700 nm (beyond 700 nm the locus stays at 700 nm's point to the fourth
// decimal).
struct LocusPoint {
    int nanometres;
    double x, y;
};
extern const std::array<LocusPoint, 65> kSpectralLocus;

// A white balance's path to its target, as the step recorded it: the
// target's chromaticity and tolerance (the limits of "colour N x" and "y"),
// and each reading's x and y, in order.
struct WhitePath {
    std::string name;  // "colour 1"
    double x = 0, y = 0;
    double tolerance = 0;
    struct Point {
        double x, y;
        bool at_grey;  // read at a two-point balance's grey
    };
    std::vector<Point> readings;
};

// The white balances of a step (none for a step that balanced nothing).
std::vector<WhitePath> white_paths(const runrecord::Step& step);

// The chart of a white balance: the whole diagram beside the target's
// neighbourhood, where the tolerance box and the readings show.
std::string chromaticity_chart(const WhitePath& path);

// A run's measurements, every step's, and the charts of its white balances;
// "" for a run that measured nothing.
std::string measurements_section(const runrecord::Run& run);

// The bins the line's page asks Reader::measurement_stats for.
inline constexpr int kMeasurementBins = 20;

// The line's page's section of the measurements: per model a table of each
// measurement's figures, as `iicadj log stats --measurements` prints them,
// and a histogram of each with its limits (red), inner window (amber,
// dashed), mean (black) and three standard deviations either side (grey,
// dashed). `stats` as measurement_stats gives them, with bins.
std::string measurement_figures_section(const std::vector<runlog::MeasurementStats>& stats);

}  // namespace report
