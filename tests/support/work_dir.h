// A fresh empty directory for one test, made the current directory while the
// test runs (the program reads its work file from there).
#pragma once

#include <filesystem>
#include <string>

namespace test {

class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // Writes `bytes` to the file `name` in the directory.
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

}  // namespace test
