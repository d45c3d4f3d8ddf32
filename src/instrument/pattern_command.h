// The field put on the monitor by a command of the bench's (--pattern-command
// CMD): a line's pattern generator's remote tool, or a program that fills the
// bench PC's own screen. The command's words, then the field's:
//
//   CMD... white 100        CMD... grey 20
//
// run as a program of its own (child_process.h, no shell), waited for; exit
// status 0 means the field is up. Its output is not shown; its last line is
// the reason when it fails.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "instrument/instrument.h"

namespace instrument {

class PatternCommand : public Pattern {
public:
    explicit PatternCommand(std::vector<std::string> words,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
        : words_(std::move(words)), timeout_(timeout) {}
    std::string show(const Field& field) override;

private:
    std::vector<std::string> words_;
    std::chrono::milliseconds timeout_;
};

}  // namespace instrument
