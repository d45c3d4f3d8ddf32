// The station file: what `iicadj station` takes from /etc/iicadj/station.conf
// (or the file --config names) where its command line says nothing, so that
// a station started by the PC is `iicadj station` alone.
//
//   # bench 4 at the end of line 2
//   recipe = /var/lib/iicadj/CM1795-recipe.txt
//   station = bench-4
//   lpt = /dev/parport0
//   log-server = postgresql://line@db.example/iicadj
//
// A setting a line, KEY = VALUE, blanks around either dropped; # begins a
// comment anywhere on a line, as in a recipe; an empty line is nothing. A
// key is an option of `iicadj station` that takes a value, without its
// dashes (`timeout`, `log-server`), or `recipe`, the recipe the command line
// would name; its value is read as the option's (`timeout = 0` is refused as
// `--timeout 0` is). The command line wins: a setting whose option it gives
// is passed over, and so are the file's bus settings (lpt, i2c, sim) when it
// names a bus. A relative path is taken from the folder the station works
// in, as the command line's.
//
// Refused with FILE:LINE:COLUMN and why (exit status 2, before anything is
// opened): bytes that are not UTF-8 text, a control character, a line that
// is not KEY = VALUE, an unknown key, a key given twice, a value its option
// refuses, a log-server that holds a password (the same rule as the log's
// commands: the password only in PGPASSWORD or ~/.pgpass); a file that is
// not a regular file, cannot be read or is larger than 64 KiB.
#pragma once

#include <string>

#include "app/cli/options.h"

namespace app {

inline constexpr const char* kStationFile = "/etc/iicadj/station.conf";

// `given`, parse_options' reading of `argv` (a station's command line), with
// what the station file adds: the file --config names, else `default_file`
// if there is one. Action::Usage when the file is refused (with_usage
// false), or when no recipe is given by either.
Options with_station_file(const Options& given, int argc, const char* const* argv,
                          const std::string& default_file = kStationFile);

}  // namespace app
