// A measurement's figures per model (`log stats --measurements`, the
// line's page): the database's own sums grouped by model, name, unit and
// limits, and one more pass for a histogram's bins; and the process
// capability.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "log/filter_sql.h"
#include "log/store.h"

namespace runlog {

// The distance from the mean to the nearer limit, in units of three deviations. With limits 4 and
// 6, mean 5.2 and deviation 0.1 the nearer distance is 0.8, giving 0.8 / 0.3, about 2.67. A mean
// outside a limit gives a negative figure.
std::optional<double> cpk_of(double mean, double sd, const runrecord::Limits& limits) {
    // Written as !(sd > 0) so that a NaN is turned away along with zero, before the division.
    if (!limits.any() || !(sd > 0)) return std::nullopt;
    double nearest = std::numeric_limits<double>::infinity();
    if (limits.high) nearest = std::min(nearest, *limits.high - mean);
    if (limits.low) nearest = std::min(nearest, mean - *limits.low);
    return nearest / (3 * sd);
}

namespace {

// The columns a measurement's figures are grouped by, and the shift its
// sums are taken about (the middle of its limits, or the one it has):
// values close to each other far from 0 keep their spread that way.
constexpr const char* kMeasurementGroup =
    "r.model, m.name, m.unit, m.low, m.high, m.inner_low, m.inner_high";
// Must stay the same rule as `shift` in measurement_stats(), which adds back what the sums here
// took off.
constexpr const char* kMeasurementShift = "COALESCE((m.low + m.high) / 2, m.low, m.high, 0)";

// The group a row's first seven columns name, as one text.
std::string group_key(const Row& row) {
    std::string key;
    for (std::size_t i = 0; i < 7; ++i) {
        // The "=" keeps a NULL column ("~") apart from an empty text ("=") and from a text that is
        // itself "~".
        key += row[i] ? "=" + *row[i] : std::string("~");
        key += '\x1F';
    }
    return key;
}

}  // namespace

// Works in up to two passes: the first has the database sum each group and turns the sums into
// figures, the second, run when bins are asked for, places each value in its group's histogram.
// Sorting comes last because group_of holds positions in `stats`.
std::vector<MeasurementStats> Store::measurement_stats(const RunFilter& filter, int bins) {
    std::vector<Param> params;
    const std::string where =
        and_where(filter_sql(filter, params, "r.", true)) + " m.intermediate = 0";
    const std::string from = " FROM measurements m JOIN runs r ON r.key = m.run";
    std::vector<MeasurementStats> stats;
    std::unordered_map<std::string, std::size_t> group_of;
    // A NULL limit is simply absent; one that holds something other than a number is also treated
    // as absent, but noted in problems_.
    auto limit = [&](const Value& value, const char* field) -> std::optional<double> {
        if (!value) return std::nullopt;
        if (auto v = real_number(value)) return v;
        problems_.add(std::string("measurements.") + field + " holds '" + *value +
                      "', not a number");
        return std::nullopt;
    };
    db_->each_row(std::string("SELECT ") + kMeasurementGroup + ", COUNT(m.value), SUM(m.value - " +
                      kMeasurementShift + "), SUM((m.value - " + kMeasurementShift +
                      ") * (m.value - " + kMeasurementShift +
                      ")), MIN(m.value), MAX(m.value),"
                      " SUM(CASE WHEN m.outcome = 'marginal' THEN 1 ELSE 0 END),"
                      " SUM(CASE WHEN m.outcome = 'fail' THEN 1 ELSE 0 END), COUNT(*)" +
                      from + where + " GROUP BY " + kMeasurementGroup,
                  params, [&](const Row& row) {
                      MeasurementStats m;
                      m.model = row[0].value_or("");
                      m.name = row[1].value_or("");
                      m.unit = row[2].value_or("");
                      m.limits = {limit(row[3], "low"), limit(row[4], "high"),
                                  limit(row[5], "inner_low"), limit(row[6], "inner_high")};
                      m.count = figure(row[7]);
                      const double n = static_cast<double>(m.count);
                      // With limits 4 and 6 and values 5.1 and 5.3, the shift is 5, sum 0.4 and
                      // squares 0.10. The mean is 5 + 0.4 / 2 = 5.2, and the variance (0.10 - 0.16
                      // / 2) / 1 = 0.02.
                      const double shift = m.limits.low && m.limits.high
                                               ? (*m.limits.low + *m.limits.high) / 2
                                           : m.limits.low ? *m.limits.low
                                                          : m.limits.high.value_or(0);
                      const double sum = real_number(row[8]).value_or(0);
                      const double squares = real_number(row[9]).value_or(0);
                      if (m.count > 0) {
                          m.mean = shift + sum / n;
                          m.lowest = real_number(row[10]).value_or(0);
                          m.highest = real_number(row[11]).value_or(0);
                      } else {  // none a number: the figures at the limits' middle
                          m.mean = m.lowest = m.highest = shift;
                      }
                      // One value has no spread to estimate and would divide by zero. The max()
                      // guards the root against a difference that rounding has left slightly below
                      // 0.
                      if (m.count > 1)
                          m.deviation =
                              std::sqrt(std::max(0.0, (squares - sum * sum / n) / (n - 1)));
                      m.marginal = figure(row[12]);
                      m.failed = figure(row[13]);
                      // COUNT(*) takes in the rows whose value is NULL and COUNT(m.value) does
                      // not, so the difference is the measurements without a number.
                      m.no_number = figure(row[14]) - m.count;
                      if (m.count > 1) m.cpk = cpk_of(m.mean, m.deviation, m.limits);
                      group_of.emplace(group_key(row), stats.size());
                      stats.push_back(std::move(m));
                  });
    if (bins > 0 && !stats.empty()) {
        for (MeasurementStats& m : stats) {
            // The histogram spans the limits as well as the values, so the limits fall within it
            // even when the values are bunched between them. A range of no width gets a single
            // bin.
            m.from = std::min(m.lowest, m.limits.low.value_or(m.lowest));
            m.to = std::max(m.highest, m.limits.high.value_or(m.highest));
            m.bins.assign(static_cast<std::size_t>(m.from < m.to ? bins : 1), 0);
        }
        // The same seven columns come first, in the same order, so group_key() gives the text
        // stored in the first pass; the value follows at index 7.
        db_->each_row(std::string("SELECT ") + kMeasurementGroup + ", m.value" + from + where,
                      params, [&](const Row& row) {
                          auto found = group_of.find(group_key(row));
                          const std::optional<double> value = real_number(row[7]);
                          if (found == group_of.end() || !value) return;
                          MeasurementStats& m = stats[found->second];
                          const double share =
                              m.to > m.from ? (*value - m.from) / (m.to - m.from) : 0;
                          // From 4 to 6 in 10 bins, 5.3 has share 0.65 and goes to bin 6; 6 itself
                          // has share 1 and would go to bin 10, so it is held to 9. The clamp
                          // comes before the cast because converting a negative double to an
                          // unsigned type is undefined.
                          const auto at = static_cast<std::size_t>(
                              std::clamp(share * static_cast<double>(m.bins.size()), 0.0,
                                         static_cast<double>(m.bins.size() - 1)));
                          ++m.bins[at];
                      });
    }
    auto order = [](const MeasurementStats& m) {
        // Pairing each limit with whether it is there sorts an absent limit before a present one
        // and keeps it distinct from a limit of 0.
        auto side = [](const std::optional<double>& v) {
            return std::pair(v.has_value(), v.value_or(0));
        };
        return std::tuple(m.model, m.name, m.unit, side(m.limits.low), side(m.limits.high),
                          side(m.limits.inner_low), side(m.limits.inner_high));
    };
    std::sort(
        stats.begin(), stats.end(),
        [&](const MeasurementStats& a, const MeasurementStats& b) { return order(a) < order(b); });
    return stats;
}

}  // namespace runlog
