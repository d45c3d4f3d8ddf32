// A line's server set up by the owner of its database (`iicadj log
// init-server URL`): the log's tables made or brought up to this program's
// version, and two roles that the line's logins are made members of:
//   iicadj_bench   what a bench's sync needs and no more: read the log, add
//                  runs with their steps, blocks and controls, keep each
//                  unit's first run up to date; never change or remove a run,
//                  never drop or alter a table
//   iicadj_reader  read the log (the reports, a dashboard, the views of
//                  report_views.sql once they are loaded)
// Run again after an upgrade, or after loading the views, it grants what is
// new; it changes no run.
#pragma once

#include <string>

#include "log/postgres_db.h"

namespace runlog {

inline constexpr const char* kBenchRole = "iicadj_bench";
inline constexpr const char* kReaderRole = "iicadj_reader";

struct ServerSetup {
    std::string where;   // the server as messages name it
    int version = 0;     // of the log's tables now
    int roles_made = 0;  // of the two roles, those that were not there
};

// Throws Error (its kind: ServerRefused when the login may not make roles
// or grant on the tables: not the owner).
ServerSetup init_server(const std::string& conninfo, const ServerTimes& times = {});

}  // namespace runlog
