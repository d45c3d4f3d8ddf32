// What the reliability tests share: the sample model in a work folder of the
// test's own, how a file stands on disk, and the screens that talk to the
// monitor with the way to each from the menu bar. The cables that can be
// pulled out for a time are support/cable.h's.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/fileio.h"
#include "platform/outward.h"
#include "support/cable.h"
#include "support/work_dir.h"

namespace test {

// How a file stands: what lstat and stat say of it (kind, and but for a
// device size and times of change) and, for a regular file, its bytes. Two stamps are equal when
// nothing of that changed.
struct FileStamp {
    bool exists = false;
    mode_t link_mode = 0, mode = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    std::string bytes;
    bool operator==(const FileStamp& other) const;
};
FileStamp stamp(const std::filesystem::path& path);
std::ostream& operator<<(std::ostream& out, const FileStamp& s);

// The bytes of a file (empty when it cannot be read).
std::string read_bytes(const std::filesystem::path& path);

// A work folder holding the sample model CM1795.SFD and the work file that
// names it, copied from the demo folder; `model` is the record the file
// holds.
struct SampleBench {
    SampleBench();
    WorkDir dir;
    std::filesystem::path model_file;
    FileStamp model_stamp;
    SFD model{};
};

// The screens that talk to the monitor.
enum class ScreenKind {
    Prompted,  // an adjustment screen that asks for a number first
    Adjust,    // an adjustment screen that opens at once
    Dialog,    // a factory command dialog: Y sends its command until acknowledged
    Eeprom,    // a block write with its read-back and report
};
struct MonitorScreen {
    const char* name;
    int bar;   // the bar item (0-5) whose pull-down holds it
    int item;  // its item in the pull-down
    ScreenKind kind;
    std::uint8_t code = 0, value = 0;  // a dialog's command
};
extern const std::vector<MonitorScreen> kMonitorScreens;

}  // namespace test
