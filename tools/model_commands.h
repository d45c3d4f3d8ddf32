// iicadj-model's commands and their options, the table iicadj's argument
// reader (src/app/cli/arguments.h) reads the tool's command line by, and the
// build makes its shell completion from (tools/bash_completion.cpp).
#pragma once

#include <span>

#include "app/cli/arguments.h"

std::span<const app::cli::Command> model_commands();
