#include "app/bench/trace_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/fileio.h"
#include "platform/files.h"

namespace app {

namespace {

// Where a path leads: the device and inode of the file, or, for a file that
// does not exist yet, those of its folder and the name it would get there.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    std::string name;  // when it does not exist
    bool operator==(const Place&) const = default;
};

std::optional<Place> place_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return Place{st.st_dev, st.st_ino, true, {}};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;  // cannot be made either
    return Place{st.st_dev, st.st_ino, false,
                 slash == std::string::npos ? path : path.substr(slash + 1)};
}

// Why the trace file `target` (given as `option`) must not be written over
// the start-up file `input` (`what`), or empty.
std::string clash(const char* option, const std::string& target, const Place& place,
                  const char* what, const std::string& input) {
    const std::string found = pc::find_file(input);
    if (place.exists) {
        const auto read = found.empty() ? std::nullopt : place_of(found);
        if (read && *read == place)
            return std::string(option) + " " + target + " would overwrite " + what + " " + found;
        return {};
    }
    // A new file start-up would find by the name it looks for: an exact
    // name, or one of another case when the exact one is missing.
    struct stat st;
    const bool exact = ::lstat(input.c_str(), &st) == 0;
    const auto looked_for = place_of(input);
    if (!exact && looked_for && !looked_for->exists && looked_for->device == place.device &&
        looked_for->inode == place.inode && pc::same_file_name(looked_for->name, place.name))
        return std::string(option) + " " + target + " would be read as " + what + " " + input;
    return {};
}

}  // namespace

void check_trace_files(Options& options) {
    if (options.action != Action::Run && options.action != Action::Check &&
        options.action != Action::LineRun && options.action != Action::Station &&
        options.action != Action::Read)
        return;
    struct Input {
        const char* what;
        std::string name;
    };
    std::vector<Input> inputs{{"the work file", "MNT.WRK"}};
    if (std::string model = model_file_name(); !model.empty())
        inputs.push_back({"the model file", model});
    if (!options.recipe.empty()) inputs.push_back({"the recipe", options.recipe});
    // A save file is written as a trace file is, and kept off the same files.
    const std::string none;
    const std::string& saved =
        options.command == "save" && !options.operands.empty() && options.operands[0] != "-"
            ? options.operands[0]
            : none;
    constexpr int kTargets = 4;
    std::optional<Place> places[kTargets];
    const std::pair<const char*, const std::string*> targets[kTargets] = {
        {"--trace", &options.trace},
        {"--vcd", &options.vcd},
        {"--log", &options.log},
        {"save", &saved}};
    for (int i = 0; i < kTargets; ++i) {
        const auto& [option, target] = targets[i];
        if (target->empty()) continue;
        places[i] = place_of(*target);
        if (!places[i]) continue;  // cannot be written: open_traces says so
        for (const Input& input : inputs) {
            std::string why = clash(option, *target, *places[i], input.what, input.name);
            if (!why.empty()) {
                options = usage_error(why);
                return;
            }
        }
    }
    for (int i = 0; i < kTargets; ++i)
        for (int j = i + 1; j < kTargets; ++j)
            if (places[i] && places[j] && *places[i] == *places[j]) {
                options = usage_error(std::string(targets[i].first) + " and " + targets[j].first +
                                      " name the same file");
                return;
            }
}

namespace {

// The file open on `fd` is the program's terminal: /dev/tty itself, or the
// same terminal device as one of `terminal_fds`.
bool is_own_terminal(int fd, std::initializer_list<int> terminal_fds) {
    struct stat file {};
    if (::isatty(fd) != 1 || ::fstat(fd, &file) != 0) return false;
    if (file.st_rdev == makedev(5, 0)) return true;  // /dev/tty
    for (int terminal : terminal_fds) {
        struct stat own {};
        if (::isatty(terminal) == 1 && ::fstat(terminal, &own) == 0 && own.st_rdev == file.st_rdev)
            return true;
    }
    return false;
}

}  // namespace

std::variant<std::unique_ptr<bus::OutputFile>, std::string> open_trace_file(
    const std::string& path, const char* option, const char* what,
    std::initializer_list<int> terminal_fds) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
    if (is_own_terminal(fd, terminal_fds)) {
        ::close(fd);
        return std::string(option) + " " + path +
               " is the terminal: the trace would be written over the screen; give a file";
    }
    // Plain files only: a device (/dev/null, /dev/full) is everybody's, and
    // a file system without locks gets the file unlocked.
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return std::string("the ") + what + " " + path +
               " is being written by another iicadj; give each run a file of its own";
    }
    if (plain && ::ftruncate(fd, 0) != 0) {
        int error = errno;
        ::close(fd);
        return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(error);
    }
    return bus::OutputFile::adopt(fd);
}

}  // namespace app
