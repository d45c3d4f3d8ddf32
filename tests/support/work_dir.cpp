/*
 * Makes a uniquely named temporary directory and enters it; the destructor returns to the old
 * directory, then deletes the new one with its contents.
 */
#include "support/work_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace test {

namespace fs = std::filesystem;

WorkDir::WorkDir() : home_(fs::current_path()) {
    std::string dir = (fs::temp_directory_path() / "iicadj-test-XXXXXX").string();
    // mkdtemp writes the final name into `dir` itself.
    if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a test directory");
    dir_ = dir;
    fs::current_path(dir_);
}

WorkDir::~WorkDir() {
    std::error_code ignored;
    fs::current_path(home_, ignored);
    fs::remove_all(dir_, ignored);
}

void WorkDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

}  // namespace test
