// The trace files the command line names: checked against the files start-up
// reads before anything is written, and opened as the run takes them: never
// the program's own terminal, and each held by one run at a time.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "app/cli/options.h"
#include "bus/text_out.h"

namespace app {

// Refuses, as a bad command line, trace files and the --log file that would
// overwrite a file start-up reads (the work file "MNT.WRK" in the current
// directory, the model file it names, the recipe of `run` and `station`) or
// each other, or that start-up would read as one of them (a new file of the
// name it looks for). Files are compared by where they are (device and
// inode), not by how they are named.
void check_trace_files(Options& options);

// Opens `path` for `option` ("--trace", "--vcd") as a file of `what` ("trace
// file", "VCD file"): creates it, takes an exclusive lock on a plain file
// (flock(2), held while the file is open), and only then empties it, so that a second
// run given the same file is refused before it touches a byte of the first
// run's. Refused as well: a file that is the program's terminal (/dev/tty,
// or the terminal behind one of `terminal_fds`, the program's standard
// streams), which would write the trace over the screen. An error text (no
// program name, no line end) says why it cannot be had.
std::variant<std::unique_ptr<bus::OutputFile>, std::string> open_trace_file(
    const std::string& path, const char* option, const char* what,
    std::initializer_list<int> terminal_fds = {0, 1, 2});

}  // namespace app
