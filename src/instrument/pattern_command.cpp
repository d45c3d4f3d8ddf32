/*
 * Runs the bench's command with the field's two words appended and turns its end into an empty
 * string or a reason. show reads the output until it closes, so that a talkative command cannot
 * block on a full socket, and then collects the exit status. Returning destroys the ChildProcess,
 * which ends a command still running.
 */
#include "instrument/pattern_command.h"

#include "instrument/child_process.h"

namespace instrument {

namespace {

std::string last_line(const std::string& output) {
    std::size_t end = output.find_last_not_of("\r\n ");
    if (end == std::string::npos) return {};
    std::size_t begin = output.find_last_of("\r\n", end);
    // With "a\nbad\n", end is 4 and begin 1: 3 characters from 2, "bad". With no line break, begin
    // is npos and npos + 1 wraps to 0, so the length is end + 1.
    return output.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin + 1));
}

// Rounds up, so 1500 ms reads "2 s" and a short limit never reads "0 s".
std::string seconds(std::chrono::milliseconds ms) {
    return std::to_string((ms.count() + 999) / 1000) + " s";
}

}  // namespace

std::string PatternCommand::show(const Field& field) {
    std::vector<std::string> words = words_;
    words.push_back(field.kind == Field::Kind::White ? "white" : "grey");
    words.push_back(std::to_string(field.kind == Field::Kind::White ? 100 : field.percent));
    const std::string name = words_.empty() ? std::string() : words_[0];
    auto started = ChildProcess::start(words);
    if (auto* why = std::get_if<std::string>(&started))
        return "the pattern command cannot be started: " + *why;
    ChildProcess& process = *std::get<std::unique_ptr<ChildProcess>>(started);
    std::string output;
    const auto until = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "the pattern command " + name + " did not end within " + seconds(timeout_) +
                   " showing " + field.words();
        if (process.read(output, left) == ChildProcess::Got::Closed) break;
    }
    // Closed output does not prove the command has ended, so its exit is waited for separately.
    const std::optional<int> status = process.wait(timeout_);
    if (!status)
        return "the pattern command " + name + " did not end within " + seconds(timeout_) +
               " showing " + field.words();
    if (*status == 0) return {};
    std::string reason = "the pattern command " + name + " could not show " + field.words() + " (" +
                         ending_words(*status) + ")";
    if (const std::string last = last_line(output); !last.empty()) reason += ": " + last;
    return reason;
}

}  // namespace instrument
