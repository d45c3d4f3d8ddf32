/*
 * Opens trace files through open_trace_file and checks both outcomes of the variant it returns: an
 * owned bus::OutputFile, or a string with the message for the user. The first test takes one real
 * file through hold, refusal and release, reading it back by a separate stream while it is held.
 * The second makes a pseudo-terminal and passes its slave descriptor as the program's own
 * terminal.
 */
#include "app/bench/trace_files.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/work_dir.h"

namespace {

using app::open_trace_file;

// A file that cannot be opened also reads as "", so the checks for an emptied file lean on the
// ASSERT before them.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two runs given the same trace file: the second is refused before it
// empties the file, and has it once the first has let it go.
TEST(TraceFiles, OneRunAtATimeWritesAFile) {
    test::WorkDir dir;
    const std::string path = (dir.path() / "trace.txt").string();
    dir.write("trace.txt", "the last run\n");
    auto first = open_trace_file(path, "--trace", "trace file");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<bus::OutputFile>>(first));
    EXPECT_EQ(contents(path), "") << "emptied once it is held";
    auto& file = *std::get<std::unique_ptr<bus::OutputFile>>(first);
    file.write("first run\n");
    // The file is read back through another stream, which would not see lines still in this one's
    // buffer.
    file.flush();

    auto second = open_trace_file(path, "--trace", "trace file");
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_EQ(std::get<std::string>(second),
              "the trace file " + path +
                  " is being written by another iicadj; give each run a file of its own");
    EXPECT_EQ(contents(path), "first run\n") << "the first run's lines are untouched";

    // `first` still owns the object here, so it is close(), not destruction, that lets the next
    // run in.
    EXPECT_TRUE(file.close());
    auto third = open_trace_file(path, "--vcd", "VCD file");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<bus::OutputFile>>(third));
    EXPECT_EQ(contents(path), "");
}

// The program's terminal, under any name, is no trace file; another
// terminal (a second window to watch the trace in) is.
TEST(TraceFiles, TheProgramsTerminalIsRefused) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string name = ::ttyname(slave);
    auto own = open_trace_file(name, "--trace", "trace file", {slave});
    ASSERT_TRUE(std::holds_alternative<std::string>(own));
    EXPECT_EQ(std::get<std::string>(own),
              "--trace " + name +
                  " is the terminal: the trace would be written over the screen; give a file");
    // This path's text differs from the ttyname, so comparing names alone would not catch it.
    auto by_fd =
        open_trace_file("/proc/self/fd/" + std::to_string(slave), "--vcd", "VCD file", {slave});
    EXPECT_TRUE(std::holds_alternative<std::string>(by_fd)) << "as /dev/stderr would name it";
    auto other = open_trace_file(name, "--trace", "trace file", {});
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<bus::OutputFile>>(other));
    auto missing = open_trace_file("/nonexistent/trace.txt", "--trace", "trace file");
    ASSERT_TRUE(std::holds_alternative<std::string>(missing));
    EXPECT_EQ(std::get<std::string>(missing),
              "cannot write the trace file /nonexistent/trace.txt: No such file or directory");
    ::close(master);
    ::close(slave);
}

}  // namespace
