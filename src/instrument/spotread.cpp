/*
 * Runs spotread as a child process and turns its text output into readings. open starts it and
 * waits for the first prompt; read sends the key and waits for a result. Both wait in await, which
 * gathers output in pending_, cuts it into lines and has read_spotread_line give each one its
 * kind. prompted_ carries a prompt already seen over to the next reading, which then need not wait
 * for one. Once broken_ is set, read refuses and the destructor no longer asks the process to
 * quit.
 */
#include "instrument/spotread.h"

#include <charconv>
#include <cmath>

namespace instrument {

namespace {

// Gives a view into `s`, not a copy, so the result lives no longer than the text behind it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Three numbers after `label` in `line`, separated by blanks or commas;
// false when there are not three, or one is no number ("nan", "inf").
bool three_after(std::string_view line, std::string_view label, double (&out)[3]) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) return false;
    const char* p = line.data() + at + label.size();
    const char* end = line.data() + line.size();
    for (double& value : out) {
        while (p < end && (*p == ' ' || *p == ',' || *p == '\t')) ++p;
        auto [next, error] = std::from_chars(p, end, value);
        // from_chars takes "nan" and "inf" as numbers without an error, so isfinite has to refuse
        // them. On false, `out` may already hold the numbers before the bad one.
        if (error != std::errc() || !std::isfinite(value)) return false;
        p = next;
    }
    return true;
}

constexpr const char* kPortHint = "plug the colorimeter in, or name its port with spotread:-c N";

std::string seconds(std::chrono::milliseconds ms) {
    // Rounds up, so a short limit is not told as 0 s: 1500 ms gives 2499 / 1000 = 2 s, while 20000
    // ms stays 20 s.
    return std::to_string((ms.count() + 999) / 1000) + " s";
}

}  // namespace

// The order of the tests decides where a line holds several of the phrases: a readable result
// wins, and a prompt or a calibration request comes before the loose word "failed". A line that
// matches none keeps Kind::Other.
SpotreadLine read_spotread_line(std::string_view raw) {
    SpotreadLine line;
    const std::string_view text = trimmed(raw);
    line.text = std::string(text);
    double xyz[3], yxy[3];
    if (three_after(text, "Result is XYZ:", xyz)) {
        line.kind = SpotreadLine::Kind::Result;
        line.xyz = {xyz[0], xyz[1], xyz[2]};
        line.yxy = three_after(text, "Yxy:", yxy) ? Yxy{yxy[0], yxy[1], yxy[2]} : yxy_of(line.xyz);
        return line;
    }
    // A result whose figures are not three numbers is no reading: said as
    // the line gives it.
    if (has(text, "Result is XYZ:"))
        line.kind = SpotreadLine::Kind::Error;
    else if (has(text, "calibration position") || has(text, "white reference"))
        line.kind = SpotreadLine::Kind::Calibrate;
    else if (has(text, "to take a reading") || text.starts_with("Place instrument on spot"))
        line.kind = SpotreadLine::Kind::Prompt;
    else if (has(text, "Error -") || has(text, "failed"))
        line.kind = SpotreadLine::Kind::Error;
    return line;
}

std::variant<std::unique_ptr<Spotread>, Fault> Spotread::open(const SpotreadSetup& setup,
                                                              const pc::Clock& clock) {
    std::vector<std::string> words = {setup.program, "-e", "-x"};
    words.insert(words.end(), setup.options.begin(), setup.options.end());
    auto started = ChildProcess::start(words, {"ARGYLL_NOT_INTERACTIVE=1"});
    // `started` holds either the reason as text or the running process; the hint about the package
    // depends on how that reason begins.
    if (auto* why = std::get_if<std::string>(&started)) {
        std::string reason = "spotread cannot be started: " + *why;
        if (why->starts_with("no program")) reason += " (install the package argyll)";
        return Fault{reason};
    }
    std::unique_ptr<Spotread> s(
        new Spotread(setup, clock, std::move(std::get<std::unique_ptr<ChildProcess>>(started))));
    auto prompt = s->await(SpotreadLine::Kind::Prompt, setup.start_timeout);
    if (auto* fault = std::get_if<Fault>(&prompt)) {
        // Only a fault made from an error line begins with "spotread: " (10 characters); the
        // others already say what happened. "spotread: No instrument at port 1" becomes "spotread
        // found no instrument: No instrument at port 1", with the port hint after it.
        if (fault->reason.starts_with("spotread: "))
            fault->reason = "spotread found no instrument: " + fault->reason.substr(10) + " (" +
                            kPortHint + ")";
        return *fault;
    }
    return s;
}

Spotread::~Spotread() {
    // One that is no longer listening is not waited for: the process goes.
    if (!broken_ && process_->write("q\n")) process_->wait(std::chrono::milliseconds(2000));
}

std::string Spotread::name() const {
    std::string text = "spotread -e -x";
    for (const std::string& o : setup_.options) text += " " + o;
    return text;
}

// For a process whose output has closed or that takes no more input. It waits up to a second for
// the exit status and leaves that out if none comes, then adds the last line written, as that
// often tells the cause.
Fault Spotread::ended(const std::string& doing) {
    broken_ = true;
    const std::optional<int> status = process_->wait(std::chrono::milliseconds(1000));
    std::string reason = "spotread ended";
    if (status) reason += " (" + ending_words(*status) + ")";
    reason += " " + doing;
    if (!last_line_.empty()) {
        std::string_view last = last_line_;
        if (last.starts_with("spotread: ")) last.remove_prefix(10);
        reason += ": " + std::string(last);
    }
    return {reason};
}

std::variant<SpotreadLine, Fault> Spotread::await(SpotreadLine::Kind wanted,
                                                  std::chrono::milliseconds timeout) {
    using Kind = SpotreadLine::Kind;
    // One deadline covers the whole call, so a process that keeps printing progress cannot put off
    // the time out.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::size_t end;
        // A carriage return ends a line too. "\r\n" therefore leaves an empty line behind, which
        // is skipped below and does not replace last_line_.
        while ((end = pending_.find_first_of("\n\r")) != std::string::npos) {
            SpotreadLine line = read_spotread_line(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 1);
            if (line.text.empty()) continue;
            last_line_ = line.text;
            if (line.kind == Kind::Prompt) prompted_ = true;
            if (line.kind == wanted) return line;
            if (line.kind == Kind::Error) {
                // An error in place of a prompt ends the session, but a failed reading does not:
                // read may be called again and then waits for the next prompt.
                broken_ = wanted == Kind::Prompt;
                std::string_view text = line.text;
                if (text.starts_with("spotread: ")) text.remove_prefix(10);
                if (text.starts_with("Error - ")) text.remove_prefix(8);
                return Fault{"spotread: " + std::string(text)};
            }
            if (line.kind == Kind::Calibrate) {
                broken_ = true;
                return Fault{"the instrument asks to be calibrated (\"" + line.text +
                             "\"): calibrate it with spotread by hand first, then give "
                             "spotread:-N so that it starts without"};
            }
        }
        // A prompt waits for its key without a line end.
        if (!pending_.empty()) {
            SpotreadLine line = read_spotread_line(pending_);
            if (line.kind == Kind::Prompt && (line.text.ends_with(":") || wanted == Kind::Prompt)) {
                pending_.clear();
                last_line_ = line.text;
                prompted_ = true;
                if (wanted == Kind::Prompt) return line;
            }
        }
        // Checked after the buffered text is used, so a line that has already arrived still counts
        // when the deadline has just passed. Less than a whole millisecond left is cut to 0 and is
        // a time out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (wanted == Kind::Prompt && !prompted_) {
                broken_ = true;
                return Fault{"spotread gave no prompt within " + seconds(timeout) +
                             ": no instrument found (" + kPortHint + ")"};
            }
            broken_ = true;
            return Fault{wanted == Kind::Result
                             ? "spotread took no reading within " + seconds(timeout)
                             : "spotread did not come back within " + seconds(timeout)};
        }
        switch (process_->read(pending_, left)) {
            // Both go round again: new text is cut into lines at the top of the loop, and the
            // check of `left` decides whether time is up.
            case ChildProcess::Got::Text:
            case ChildProcess::Got::Timeout:
                break;
            case ChildProcess::Got::Closed:
                return ended(wanted == Kind::Prompt && !prompted_ ? "before it found an instrument"
                                                                  : "before its reading");
        }
    }
}

Result Spotread::read() {
    if (broken_) return Fault{"spotread can take no more readings: start the balance again"};
    if (!prompted_) {
        auto prompt = await(SpotreadLine::Kind::Prompt, setup_.reading_timeout);
        if (auto* fault = std::get_if<Fault>(&prompt)) return *fault;
    }
    // Cleared before the key is sent, so that a prompt met while waiting for the result counts for
    // the next reading.
    prompted_ = false;
    // Taken after any wait for the prompt, so the integration time runs from the key to the result
    // alone.
    const auto start = clock_.now();
    if (!process_->write(" \n")) return ended("before its reading");
    auto result = await(SpotreadLine::Kind::Result, setup_.reading_timeout);
    if (auto* fault = std::get_if<Fault>(&result)) return *fault;
    const SpotreadLine& line = std::get<SpotreadLine>(result);
    Reading r;
    r.xyz = line.xyz;
    r.yxy = line.yxy;
    r.integration = clock_.now() - start;
    return r;
}

}  // namespace instrument
