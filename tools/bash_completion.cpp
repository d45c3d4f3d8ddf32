// iicadj-bash-completion DIR: writes DIR/iicadj and DIR/iicadj-model, the
// two programs' bash completion scripts, from their command tables
// (app/cli/completion.h). Run by the build; not installed.
#include <cstdio>
#include <exception>
#include <string>

#include "app/cli/commands.h"
#include "app/cli/completion.h"
#include "model_commands.h"
#include "platform/whole_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: iicadj-bash-completion DIR\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        for (const auto& [program, script] :
             {std::pair{"iicadj", app::cli::bash_completion("iicadj", app::cli::iicadj_commands())},
              std::pair{"iicadj-model",
                        app::cli::bash_completion("iicadj-model", model_commands())}}) {
            const std::string path = folder + "/" + program;
            if (std::string why = pc::write_whole_file(path, script, {}); !why.empty()) {
                std::fprintf(stderr, "iicadj-bash-completion: %s\n", why.c_str());
                return 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "iicadj-bash-completion: %s\n", error.what());
        return 1;
    }
    return 0;
}
