// The trace files the command line names, checked against the files
// start-up reads before anything is written.
#pragma once

#include "app/options.h"

namespace app {

// Refuses, as a bad command line, trace files and the --log file that would
// overwrite a file start-up reads (the work file "MNT.WRK" in the current
// directory, the model file it names, the recipe of `run` and `station`) or
// each other, or that start-up would read as one of them (a new file of the
// name it looks for). Files are compared by where they are (device and
// inode), not by how they are named.
void check_trace_files(Options& options);

}  // namespace app
