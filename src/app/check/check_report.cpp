/*
 * Prints each finding as it arrives and keeps it, so that the verdict and the exit status can be
 * worked out from the same list. add() compares a finding with the one before it to leave out a
 * repeated step number or topic, so findings must come in the order of the steps. All text goes
 * through wrapped(), and each public printing call ends with a flush, so progress shows while the
 * check is still running.
 */
#include "app/check/check_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace app {

double micros(bus::Nanos t) { return static_cast<double>(t.count()) / 1000.0; }

std::string duration(bus::Nanos t) {
    double us = micros(t);
    if (us >= 1e5) return fmt::format("{:.2f} s", us / 1e6);
    if (us >= 1000.0) return fmt::format("{:.2f} ms", us / 1000.0);
    return fmt::format("{:.1f} us", us);
}

namespace {

const char* mark_word(Mark mark) {
    switch (mark) {
        case Mark::Ok:
            return "ok";
        case Mark::Note:
            return "note";
        case Mark::Fail:
            return "FAIL";
    }
    return "";
}

// `text` in lines of at most `width` columns, the first after `first`, the
// others after `indent` blanks.
void wrapped(std::FILE* out, const std::string& first, const std::string& text, int indent,
             int width = 79) {
    std::string line = first.empty() || first.back() == ' ' ? first : first + ' ';
    std::size_t at = 0;
    bool empty = true;  // nothing of `text` on this line yet
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the blank before the word. A word too long for any line is not cut: it goes on
        // an empty line and runs over the width.
        if (!empty && line.size() + 1 + word.size() > static_cast<std::size_t>(width)) {
            std::fprintf(out, "%s\n", line.c_str());
            line = std::string(static_cast<std::size_t>(indent), ' ');
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
        // Steps over the blank; after the last word this lies past the end and stops the loop.
        at = end + 1;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace

void Report::heading(const std::string& what) {
    wrapped(out_, "iicadj --check:", what, 4);
    std::fflush(out_);
}

void Report::add(const Finding& f) {
    // The step's number and topic where they change: "1 port     ok   ...".
    bool new_step = f.step != last_step_;
    // Must be worked out before push_back below, or back() would be this very finding. empty()
    // guards the first call.
    bool new_topic =
        new_step || findings_.empty() || std::strcmp(findings_.back().topic, f.topic) != 0;
    last_step_ = f.step;
    findings_.push_back(f);
    std::string label = new_step ? std::to_string(f.step) : std::string(" ");
    label += ' ';
    std::string topic = new_topic ? f.topic : "";
    // Pads the topic to nine columns: "port" gets 5 blanks, and a topic of 8 letters or more still
    // gets one.
    label += topic + std::string(9 - std::min<std::size_t>(topic.size(), 8), ' ');
    std::string mark = mark_word(f.mark);
    // Mark words must stay within four letters, as this unsigned difference would wrap for more
    // than five. With a one-digit step the label is 2 + 9 + 5 = 16 columns wide.
    label += mark + std::string(5 - mark.size(), ' ');
    const int indent = static_cast<int>(label.size());
    wrapped(out_, label, f.text, indent);
    // The further 5 columns are the width of "fix: ", so its continuation lines align with its
    // text.
    if (!f.fix.empty())
        wrapped(out_, std::string(static_cast<std::size_t>(indent), ' ') + "fix: ", f.fix,
                indent + 5);
    std::fflush(out_);
}

void Report::add(const std::vector<Finding>& findings) {
    for (const Finding& f : findings) add(f);
}

void Report::stopped(int after_step, const std::string& why) {
    // Steps 4 and 5 need wording of their own; after step 2 it reads "steps 3 to 6".
    std::string steps = after_step == 5 ? "step 6 was not run: it needs "
                        : after_step == 4
                            ? "steps 5 and 6 were not run: they need "
                            : fmt::format("steps {} to 6 were not run: they need ", after_step + 1);
    wrapped(out_, "  ", steps + why, 4);
    std::fflush(out_);
}

void Report::aside(const std::string& text) {
    wrapped(out_, "  ", text, 4);
    std::fflush(out_);
}

void Report::verdict() {
    auto count = [this](Mark m) {
        return std::count_if(findings_.begin(), findings_.end(),
                             [m](const Finding& f) { return f.mark == m; });
    };
    long fails = count(Mark::Fail);
    long notes = count(Mark::Note);
    // Notes are counted but do not hold back "ready".
    if (fails == 0) {
        std::string text = "the bench is ready for alignment";
        if (notes) text += fmt::format(" ({} note{} above)", notes, notes == 1 ? "" : "s");
        wrapped(out_, "ready:", text, 7);
    } else {
        wrapped(out_, "not ready:",
                fmt::format("{} thing{} to mend, marked FAIL above", fails, fails == 1 ? "" : "s"),
                11);
    }
    std::fflush(out_);
}

int Report::status() const {
    // With no findings at all this gives 0.
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.mark == Mark::Fail; })
               ? 1
               : 0;
}

bool Report::failed(int step) const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [step](const Finding& f) { return f.step == step && f.mark == Mark::Fail; });
}

}  // namespace app
