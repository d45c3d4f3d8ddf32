#include "app/trace_files.h"

#include <sys/stat.h>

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
        options.action != Action::LineRun && options.action != Action::Station)
        return;
    struct Input {
        const char* what;
        std::string name;
    };
    std::vector<Input> inputs{{"the work file", "MNT.WRK"}};
    if (std::string model = model_file_name(); !model.empty())
        inputs.push_back({"the model file", model});
    if (!options.recipe.empty()) inputs.push_back({"the recipe", options.recipe});
    std::optional<Place> places[3];
    const std::pair<const char*, const std::string*> targets[3] = {
        {"--trace", &options.trace}, {"--vcd", &options.vcd}, {"--log", &options.log}};
    for (int i = 0; i < 3; ++i) {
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
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (places[i] && places[j] && *places[i] == *places[j]) {
                options = usage_error(std::string(targets[i].first) + " and " + targets[j].first +
                                      " name the same file");
                return;
            }
}

}  // namespace app
