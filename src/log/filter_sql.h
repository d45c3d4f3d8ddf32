// The SQL of a filter on the runs, shared by the read side's statements.
#pragma once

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
// from the runs themselves. Under `name` when given; the same without the
// FROM.
std::string first_runs_from(const RunFilter& filter, const std::string& name = "");
std::string first_runs_table(const RunFilter& filter, const std::string& name = "");

}  // namespace runlog
