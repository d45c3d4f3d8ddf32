// The SQL of a filter on the runs, shared by the read side's statements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/database.h"
#include "log/store.h"

namespace runlog {

// "WHERE ..." for a filter on the runs (each column after `prefix`, e.g.
// "r."), and its parameters; the simulated monitor's runs left out when
// `count_only_real` and the filter does not include them.
std::string filter_sql(const RunFilter& filter, std::vector<Param>& params,
                       const std::string& prefix = "", bool count_only_real = false);

// `where` with room for one more condition: " WHERE" or "... AND".
std::string and_where(const std::string& where);

// " FROM ..." of each unit's first run that passed or failed (serial,
// run_id, started_at, station, model, passed): the table first_runs, which
// keeps the real runs' as runs arrive; with the simulated runs, worked out
// from the runs themselves. Under `name` when given.
std::string first_runs_from(const RunFilter& filter, const std::string& name = "");

// An SQL expression of `column` (a UTC time as the log keeps it) that is
// the place i of the span [bounds[i], bounds[i+1]) that holds it, for a
// time within [bounds.front(), bounds.back()): a tree of comparisons, as
// deep as the number of spans has binary digits.
std::string span_of(const std::string& column, const std::vector<std::int64_t>& bounds);

}  // namespace runlog
