/*
 * Checks the alignment bench step by step, from opening the port to a run of presence checks, and
 * prints what it finds with a hint for mending it. run_check opens the bus through BenchCheck,
 * keeps a signal cleanup on the Link while the steps run, and closes it afterwards. On the line
 * level each step needs the one before: raw port reads come first, then the system's line driver
 * on a private machine whose port is a ClockWatch. On a message-level bus only the monitor and
 * message steps run. The probing code gathers plain values and the judge functions turn them into
 * Findings; Report prints each Finding at once and keeps it, since the verdict, the exit status
 * and the decision to go on are read back from the kept ones.
 */
#include "app/check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <variant>

#include "bus/adapter_wiring.h"
#include "bus/i2c_dev.h"
#include "bus/messages.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "link/ddcout.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "terminal/session.h"

namespace app {

namespace {

using bus::IntervalMeter;
using bus::Nanos;

// How long step 5 waits for the monitor's first answer: a monitor switched
// on a moment ago takes a few seconds before its microcontroller listens.
constexpr std::chrono::milliseconds kAnswerWait{5000};
// Step 6: presence checks in a row, every one to be acknowledged.
constexpr int kPresenceRun = 10;
// Step 4: presence checks timed, and status reads for the access time.
constexpr int kTimedChecks = 3;
// The elapsed time is divided by this count, so the cost of one access is an average and a coarse
// clock step is spread over all the reads.
constexpr int kTimedReads = 1000;
// A standard-mode interval this many times its minimum or more has the
// margin that slow edges on a long cable eat into (the bus pause is twice
// the standard-mode half period for that reason).
constexpr int kComfortableMargin = 2;
// What to suggest for a bus that is too fast here: twice the usual pause.
constexpr unsigned kSlowerPause = 2 * link_timing::kHalfPeriodMicros;

// Bit 0 is the direction: check_monitor sets it (0xA0 | 1 = 0xA1) to read from the same chip.
constexpr unsigned char kEdid = 0xA0;  // the EDID EEPROM, write direction
// model_edid takes the EDID out of the raw file bytes at this offset, so it holds only as long as
// the model file is laid out exactly as SFD is in memory.
constexpr std::size_t kEdidInRecord = offsetof(SFD, DDC_Data);

// Declared apart from its definition because the format attribute is not accepted on a definition;
// with it the compiler checks the arguments of each call against the format.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf only measures and uses up `args`, so the second pass needs a copy taken
    // beforehand. For "%d tries" and 12 the first pass gives 8, the string gets 8 characters, and
    // the second pass writes them plus the closing NUL, which lands on the string's own
    // terminator. A format error (negative count) yields an empty string.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Kept in floating point so that the fraction survives: 4700 ns gives 4.7, where a cast to whole
// microseconds would give 4.
double micros(Nanos t) { return static_cast<double>(t.count()) / 1000.0; }

// "21.0 us", "2.00 ms", "0.94 s".
std::string duration(Nanos t) {
    // The unit goes by size: 21000 ns is 21.0 us, 2000 us and more turn to milliseconds (2.00 ms),
    // and from 100000 us on it is seconds, so 940 ms prints as 0.94 s. A negative time would stay
    // in microseconds whatever its size, so callers pass magnitudes.
    double us = micros(t);
    if (us >= 1e5) return printed("%.2f s", us / 1e6);
    if (us >= 1000.0) return printed("%.2f ms", us / 1000.0);
    return printed("%.1f us", us);
}

// --- The line driver's machine ---------------------------------------------

// Steps 4 to 6 run the system's line driver, which needs a machine. It has
// no screen and no keys: nothing there shows or reads one.
class NoScreen : public pc::Presenter {
public:
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage&) override {}
};

class NoKeys : public pc::KeySource {
public:
    // The timeout is ignored and the answer comes at once, so a caller that allows a wait for a
    // key loses no time here.
    std::optional<std::uint16_t> next_key(std::optional<std::chrono::milliseconds>) override {
        return std::nullopt;
    }
};

// The master's drive of both lines as the adapter's data register byte.
std::uint8_t drive(bool scl_high, bool sda_high) {
    // One register carries both lines, so a write always states the level of both; the wiring
    // table turns levels into bits, and callers never deal with the adapter's polarity.
    return static_cast<std::uint8_t>(bus::bits(bus::kAdapter.set_scl, scl_high) |
                                     bus::bits(bus::kAdapter.set_sda, sda_high));
}

// Both levels are taken from one status byte, so they belong to the same moment.
LineLevels levels(std::uint8_t status) {
    return {bus::level(bus::kAdapter.get_scl, status), bus::level(bus::kAdapter.get_sda, status)};
}

// Equal only when both lines agree; the stage loop in check_lines relies on this to wait for the
// slower of the two.
bool operator==(LineLevels a, LineLevels b) { return a.scl == b.scl && a.sda == b.sda; }

// Report::add pads the word to five columns by subtracting its length from 5, so a word for a new
// mark must have at most five characters, or that unsigned subtraction wraps around.
const char* mark_word(Mark mark) {
    switch (mark) {
        case Mark::Ok:
            return "ok";
        case Mark::Note:
            return "note";
        case Mark::Fail:
            return "FAIL";
    }
    // Reached only by a value outside the enumeration; without a default case the compiler can
    // still warn when a new Mark is not handled above.
    return "";
}

// `text` in lines of at most `width` columns, the first after `first`, the
// others after `indent` blanks.
void wrapped(std::FILE* out, const std::string& first, const std::string& text, int indent,
             int width = 79) {
    // `first` is made to end in a blank here, which is why the first word of a line gets none of
    // its own. An empty `text` prints `first` alone.
    std::string line = first.empty() || first.back() == ' ' ? first : first + ' ';
    std::size_t at = 0;
    bool empty = true;  // nothing of `text` on this line yet
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the blank before the word: at width 79, a line of 70 columns still takes a word
        // of 8 (79 in all) but not one of 9. The test is skipped on a line without text, so a word
        // wider than the whole line is printed in one piece instead of looping on empty lines.
        if (!empty && line.size() + 1 + word.size() > static_cast<std::size_t>(width)) {
            std::fprintf(out, "%s\n", line.c_str());
            line = std::string(static_cast<std::size_t>(indent), ' ');
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
        // After the last word `end` is the text's length, so this goes one past it and ends the
        // loop.
        at = end + 1;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

// The held clock beyond the line driver's wait, wherever it shows.
Finding held_too_long(int step, const char* topic, Nanos held, Nanos bound) {
    // Steps 4, 5 and 6 share this finding, hence the step and topic from the caller. It says "at
    // least" because a hold the driver did not wait out is measured only up to the moment the
    // driver moved on.
    return {step, topic, Mark::Fail,
            "the monitor held SCL low for " + duration(held) +
                " at least, longer than the line driver waits for it (" + duration(bound) + ", " +
                std::to_string(link_timing::kLineWaitReads) +
                " reads): clock pulses were lost and transfers go astray",
            "a monitor that holds the clock so long is busy, or still starting up: check "
            "again in a minute; give it more time between bits with --bus-delay 100; if it "
            "stays, its firmware cannot keep up with this bus"};
}

// The monitor at `address` answered, but only after `tries` presence checks.
Finding slow_to_wake(const char* address, int tries, Nanos waited) {
    // A note and not a failure: the monitor did answer, so the later steps run and the exit status
    // is unaffected.
    return {5, "monitor", Mark::Note,
            printed("the monitor answers at %s, but only after %d tries (%s): it was still "
                    "starting up, or is slow to wake",
                    address, tries, duration(waited).c_str()),
            "give it time after switching it on; the program's screens wait for it too"};
}

// Nothing answered at the monitor's `address`, though the EDID EEPROM did.
Finding not_listening(const char* address, const char* edid_address) {
    // The addresses come as text because the two paths name them differently: the line level gives
    // the byte on the wire (6E, A0), the message level the 7-bit address (37, 50), where 0x37
    // shifted left by one is 0x6E.
    return {5, "monitor", Mark::Fail,
            printed("nothing answers at %s within %s, though the EDID EEPROM answers at %s: the "
                    "cable and the bus work, the monitor's microcontroller does not listen",
                    address, duration(kAnswerWait).c_str(), edid_address),
            "switch the monitor on and let it start; if it is on, it does not take messages on "
            "its DDC bus"};
}

}  // namespace

// --- Report --------------------------------------------------------------------

void Report::heading(const std::string& what) {
    // Flushed at once, as all of the report's output is: a step may wait for seconds, and a pipe
    // or file would otherwise show nothing until the buffer fills.
    wrapped(out_, "iicadj --check:", what, 4);
    std::fflush(out_);
}

// The label is 16 columns: step and blank (2), topic padded to 9, mark padded to 5. The finding is
// kept as well as printed, and its topic is a bare pointer, so topics must outlive the report; the
// callers here use string literals.
void Report::add(const Finding& f) {
    // The step's number and topic where they change: "1 port     ok   ...".
    bool new_step = f.step != last_step_;
    // Compared with the finding before, so this has to happen before the new one is pushed. strcmp
    // is needed because equal topics may be different pointers.
    bool new_topic =
        new_step || findings_.empty() || std::strcmp(findings_.back().topic, f.topic) != 0;
    last_step_ = f.step;
    findings_.push_back(f);
    std::string label = new_step ? std::to_string(f.step) : std::string(" ");
    label += ' ';
    std::string topic = new_topic ? f.topic : "";
    // A topic of up to 8 characters fills 9 columns: "port" gets 5 blanks. A longer one gets a
    // single blank and shifts its line, and the indent follows, being taken from the label's real
    // length.
    label += topic + std::string(9 - std::min<std::size_t>(topic.size(), 8), ' ');
    std::string mark = mark_word(f.mark);
    label += mark + std::string(5 - mark.size(), ' ');
    const int indent = static_cast<int>(label.size());
    wrapped(out_, label, f.text, indent);
    if (!f.fix.empty())
        wrapped(out_, std::string(static_cast<std::size_t>(indent), ' ') + "fix: ", f.fix,
                indent + 5);
    std::fflush(out_);
}

void Report::add(const std::vector<Finding>& findings) {
    for (const Finding& f : findings) add(f);
}

// `why` completes the sentence, so it has to be a noun phrase: after step 1 with "the port" it
// reads "steps 2 to 6 were not run: they need the port". Nothing is kept as a finding here, so the
// caller must already have added the failure that the verdict and the status depend on.
void Report::stopped(int after_step, const std::string& why) {
    std::string steps = after_step == 5 ? "step 6 was not run: it needs "
                        : after_step == 4
                            ? "steps 5 and 6 were not run: they need "
                            : printed("steps %d to 6 were not run: they need ", after_step + 1);
    wrapped(out_, "  ", steps + why, 4);
    std::fflush(out_);
}

// Printed only, not kept: it has no bearing on the verdict or the exit status.
void Report::aside(const std::string& text) {
    wrapped(out_, "  ", text, 4);
    std::fflush(out_);
}

// Only failures stand in the way of "ready"; notes are merely counted. An empty report also counts
// as ready, so this may be called only once some step has reported.
void Report::verdict() {
    auto count = [this](Mark m) {
        return std::count_if(findings_.begin(), findings_.end(),
                             [m](const Finding& f) { return f.mark == m; });
    };
    long fails = count(Mark::Fail);
    long notes = count(Mark::Note);
    if (fails == 0) {
        std::string text = "the bench is ready for alignment";
        if (notes) text += printed(" (%ld note%s above)", notes, notes == 1 ? "" : "s");
        wrapped(out_, "ready:", text, 7);
    } else {
        wrapped(out_, "not ready:",
                printed("%ld thing%s to mend, marked FAIL above", fails, fails == 1 ? "" : "s"),
                11);
    }
    std::fflush(out_);
}

// 1 as soon as one finding failed, 0 with nothing worse than notes; run_check keeps 2 for trace
// files that cannot be opened.
int Report::status() const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.mark == Mark::Fail; })
               ? 1
               : 0;
}

// Lets a step hand over its judged findings first and then ask whether to go on, so that the judge
// functions alone decide what counts as a failure.
bool Report::failed(int step) const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [step](const Finding& f) { return f.step == step && f.mark == Mark::Fail; });
}

// --- Step 1 ------------------------------------------------------------------

Finding port_finding(const std::string& error, const char* topic) {
    // What to do, for each way the port's backend says it cannot have it.
    struct Advice {
        // A phrase looked for anywhere in the backend's error, also after the "; ". The first
        // entry that matches wins, so the narrower phrase goes first: an error with both "i2c
        // group" and "permission denied" gets the I2C advice. The phrases are tied to the
        // backends' wording; if that changes, the entry no longer matches and the general advice
        // below takes over.
        const char* says;
        const char* fix;
    };
    static const Advice kAdvice[] = {
        // A Linux I2C bus.
        {"i2c-dev module is not loaded",
         "load it with 'sudo modprobe i2c-dev' (list it in /etc/modules-load.d/ to load it at "
         "every start)"},
        {"i2c group",
         "the I2C buses belong to the i2c group: add yourself with 'sudo usermod -aG i2c $USER' "
         "and log in again"},
        {"no such I2C bus", "--list-buses shows the buses of this machine"},
        {"is not an I2C device", "give an I2C bus, /dev/i2c-N: --list-buses shows them"},
        {"cannot make plain I2C transfers",
         "choose another bus: --list-buses shows where something answers at 0x37"},
        // A parallel port.
        {"permission denied",
         "the port belongs to the lp group: add yourself with 'sudo usermod -aG lp $USER' and "
         "log in again"},
        {"printer driver lp", "free the port with 'sudo modprobe -r lp' and check again"},
        {"not a parallel port", "give a parallel port's ppdev device, e.g. --lpt /dev/parport0"},
        {"no such parallel port",
         "load the drivers with 'sudo modprobe parport_pc ppdev', see that the port is "
         "enabled in the BIOS set-up, and give its device (ls /dev/parport*)"},
        {"the port is busy",
         "end the program that holds it ('fuser -v DEVICE' names it) and check again"},
    };
    // The backend's sentence says what it found and, mostly after "; ",
    // what to do; the fix line says the latter.
    std::size_t advice = error.find("; ");
    // Without a "; " the position is npos and this copies the whole error.
    std::string text = error.substr(0, advice);
    for (const Advice& a : kAdvice) {
        if (error.find(a.says) == std::string::npos) continue;
        // A hint in brackets at the end is the fix's to give.
        std::size_t hint = text.rfind(" (");
        // Only a bracket that closes the text is cut, from the last " (" on: "A (B)" becomes "A",
        // while "A (B) C" stays whole.
        if (!text.empty() && text.back() == ')' && hint != std::string::npos) text.resize(hint);
        return {1, topic, Mark::Fail, text, a.fix};
    }
    // No entry matched, but the backend gave advice of its own: the 2 skips the "; ", so the same
    // words do not show up in both the text and the fix.
    if (advice != std::string::npos) return {1, topic, Mark::Fail, text, error.substr(advice + 2)};
    return {1, topic, Mark::Fail, error,
            "see that the device is the one the adapter or monitor is on, and that no other "
            "program or driver uses it"};
}

// --- Step 3 ------------------------------------------------------------------

std::vector<Finding> judge_lines(const LineProbe& p) {
    // Works on recorded levels alone and touches no port. Several findings can come out of one
    // probe, so that independent wiring faults show up in a single run; only a line stuck low from
    // the start ends the judging early.
    std::vector<Finding> out;
    auto fail = [&out](std::string text, std::string fix) {
        out.push_back({3, "lines", Mark::Fail, std::move(text), std::move(fix)});
    };
    // The adapter's pins for each line, and the DDC cable's.
    const char* scl_pins =
        "SCL: data bit 0 on pin 2 pulls it, status bit 3 on pin 15 reads it; "
        "pin 15 of the VGA connector";
    const char* sda_pins =
        "SDA: data bit 1 on pin 3 pulls it, status bit 6 on pin 10 reads it; "
        "pin 12 of the VGA connector";

    // Has to come before the other tests: a line that is low all the time would also look pulled
    // by its neighbour and be reported as a short.
    if (!p.released.scl || !p.released.sda) {
        const char* lines = !p.released.scl && !p.released.sda ? "SCL and SDA both read"
                            : !p.released.scl                  ? "SCL reads"
                                                               : "SDA reads";
        std::string pins = !p.released.scl && !p.released.sda
                               ? std::string(scl_pins) + "; " + sda_pins
                           : !p.released.scl ? scl_pins
                                             : sda_pins;
        const bool both = !p.released.scl && !p.released.sda;
        const std::string it = both ? "both lines" : "the line";
        fail(std::string(lines) + " low while released: held low",
             "something pulls " + it +
                 " to ground: a short in the cable or the adapter, or a monitor that is "
                 "switched off and clamps its bus; unplug the monitor's cable: if " +
                 it + " then read" + (both ? "" : "s") +
                 " high, look at the monitor and its cable, else at the adapter (" + pins + ")");
        return out;  // a line that never goes high tells nothing more
    }
    // In each of these two stages only one line is driven low, so the other must stay high. SCL
    // pulled and SDA read low means SCL drags SDA along. If both directions show it, the text
    // below names only SDA going low with SCL.
    bool shorted = !p.scl_pulled.sda || !p.sda_pulled.scl;
    if (p.scl_pulled.scl)
        fail(
            "SCL reads high while pulled low: the adapter's drive does not reach the line, or "
            "its reading does not",
            std::string("check the adapter's wiring of ") + scl_pins);
    if (p.sda_pulled.sda)
        fail(
            "SDA reads high while pulled low: the adapter's drive does not reach the line, or "
            "its reading does not",
            std::string("check the adapter's wiring of ") + sda_pins);
    if (shorted)
        fail(std::string(!p.scl_pulled.sda ? "SDA goes low with SCL" : "SCL goes low with SDA") +
                 ": the two lines are shorted together",
             "look for a short between SCL and SDA in the cable or the adapter (pins 15 and "
             "12 of the VGA connector)");
    // Both lines did read high at the first release, so a low here comes only after a pull.
    for (auto [low, name] :
         {std::pair{!p.released_again.scl, "SCL"}, std::pair{!p.released_again.sda, "SDA"}})
        if (low)
            fail(std::string(name) + " stays low after it was pulled and released",
                 "the line does not come back up: it needs its pull-up to +5 V (in the "
                 "monitor or the adapter)");
    // The Ok line appears only when nothing above complained, so the step never shows Ok and a
    // failure together.
    if (out.empty())
        out.push_back({3, "lines", Mark::Ok,
                       "SCL and SDA read high when released and low when pulled, each on its "
                       "own",
                       ""});
    return out;
}

// --- Step 4 ------------------------------------------------------------------

Nanos clock_wait_bound(Nanos access) { return (2 * link_timing::kLineWaitReads - 1) * access; }

// Judges the intervals that the meter saw during the line driver's presence checks against the
// standard-mode minima. Any interval too short fails the step; thin margins only give a note.
std::vector<Finding> judge_timing(const BusTiming& t) {
    std::vector<Finding> out;
    // Judged first and alone: once clock pulses were lost the transfers went astray, and their
    // intervals say nothing about the bus speed.
    if (t.lost_clock) {
        out.push_back(held_too_long(4, "timing", t.longest_hold, clock_wait_bound(t.access)));
        return out;
    }
    const auto& bounds = IntervalMeter::kStandardMode;
    // An interval that never occurred counts as 0 here; the loop below leaves it out altogether.
    auto seen = [&t](IntervalMeter::Interval i) { return t.shortest[i].value_or(Nanos(0)); };
    Nanos low = seen(IntervalMeter::Low);
    Nanos high = seen(IntervalMeter::High);
    // The shortest low and the shortest high may come from different clock periods, so their sum
    // is a lower limit for the period and this an upper limit for the frequency: 4.7 us and 4.0 us
    // give 1000 / 8.7 = 114.9 kHz. The test avoids a division by zero when neither was seen.
    double khz = low + high > Nanos(0) ? 1e3 / micros(low + high) : 0.0;

    std::vector<std::string> too_short, thin;
    std::string margins;
    for (int i = 0; i < IntervalMeter::kIntervals; ++i) {
        if (!t.shortest[i]) continue;
        Nanos shortest = *t.shortest[i];
        Nanos minimum = bounds[i].minimum;
        std::string measured = printed("%s %s (at least %s)", bounds[i].name,
                                       duration(shortest).c_str(), duration(minimum).c_str());
        // With a minimum of 4.7 us, 4.5 us is too short, 9.0 us is thin (below 9.4 us), and 9.4 us
        // is neither.
        if (shortest < minimum)
            too_short.push_back(measured);
        else if (shortest < kComfortableMargin * minimum)
            thin.push_back(measured);
        if (!margins.empty()) margins += ", ";
        // The sign is printed apart and duration() gets the magnitude, since it picks its unit by
        // size: 4.5 us against 4.7 us reads "-0.2 us".
        margins += printed(
            "%s %s%s", bounds[i].name, shortest >= minimum ? "+" : "-",
            duration(shortest >= minimum ? shortest - minimum : minimum - shortest).c_str());
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string s;
        for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
        return s;
    };
    std::string slower = printed("slow the bus: add --bus-delay %u (or more)", kSlowerPause);

    // The mark covers every measured interval, not just the low and high times this line prints.
    Mark clock_mark = too_short.empty() ? Mark::Ok : Mark::Fail;
    out.push_back({4, "timing", clock_mark,
                   printed("SCL low at least %s, high at least %s: a clock of %.1f kHz at most "
                           "(standard mode: 4.7 us, 4.0 us, 100 kHz)",
                           duration(low).c_str(), duration(high).c_str(), khz),
                   ""});
    if (!too_short.empty()) {
        // back() is still the clock finding, so this must stay ahead of the next push_back.
        out.back().text += "; too short for standard mode: " + joined(too_short);
        out.back().fix = slower;
    }
    out.push_back(
        {4, "timing", Mark::Ok,
         printed("a port access takes %s; the line driver waits up to %s for a held "
                 "clock",
                 duration(t.access).c_str(), duration(clock_wait_bound(t.access)).c_str()),
         ""});
    out.push_back({4, "timing", Mark::Ok, "margins over the standard-mode minima: " + margins, ""});
    // Left out when something is too short, because that failure already gives the same fix.
    if (too_short.empty() && !thin.empty())
        out.push_back({4, "timing", Mark::Note,
                       "less than twice the minimum, a thin margin for slow edges on a long "
                       "cable: " +
                           joined(thin),
                       slower});
    return out;
}

// --- Step 5 ------------------------------------------------------------------

EdidFacts decode_edid(const EdidBytes& e) {
    // Decodes all the fields whatever the header and checksum say; judge_edid decides which of
    // them are worth showing.
    EdidFacts f;
    f.blank = std::all_of(e.begin(), e.end(), [](std::uint8_t b) { return b == 0xFF; });
    static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    f.header_ok = std::equal(std::begin(kHeader), std::end(kHeader), e.begin());
    // The sum is kept modulo 256, and a valid block comes to 0. If the first 127 bytes add up to
    // 0x1F3, that leaves F3, and the last byte must be 0D.
    for (std::uint8_t b : e) f.sum = static_cast<std::uint8_t>(f.sum + b);
    // The PNP ID: three letters of five bits each, 1 = 'A', big-endian.
    unsigned id = (static_cast<unsigned>(e[8]) << 8) | e[9];
    // Bytes 04 43 make 0x0443: shifted by 10 that is 1 (A), by 5 and masked 2 (B), by 0 and masked
    // 3 (C). Values 0 and 27 to 31 are no letters and become '?'; the top bit is ignored.
    for (int shift : {10, 5, 0}) {
        unsigned letter = (id >> shift) & 0x1F;
        f.vendor += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
    }
    // The low byte comes first here and in the serial number, unlike the vendor ID: 34 12 is
    // product 1234.
    f.product = e[10] | (static_cast<unsigned>(e[11]) << 8);
    // Widened to unsigned 32 bits before the shift; a plain byte is promoted to int, and 0x80
    // shifted by 24 does not fit there.
    f.serial = e[12] | (static_cast<std::uint32_t>(e[13]) << 8) |
               (static_cast<std::uint32_t>(e[14]) << 16) |
               (static_cast<std::uint32_t>(e[15]) << 24);
    f.week = e[16];
    // The byte counts years from 1990: 30 means 2020.
    f.year = 1990 + e[17];
    return f;
}

// Finds the model's EDID the way start-up would, through the work file's name to the model file.
// Each way of failing is told apart in `found`, so that judge_edid can say why nothing was
// compared.
ModelEdid model_edid() {
    ModelEdid m;
    // Opened as start-up opens them: names without regard to case, plain
    // files only (a FIFO would never end the check).
    std::FILE* work = pc::open_file("MNT.WRK", "r");
    if (!work) return m;
    // Room for one character more than a name may have, plus the NUL. With 24 bytes, %23s reads up
    // to 23 characters, so a name of 22 passes and one of 23 or more is noticed as too long
    // instead of being cut silently.
    char token[kWorkNameLength + 2];
    static_assert(sizeof token == 24, "the width in the format below");
    int got = std::fscanf(work, "%23s", token);
    // Asked before fclose, after which the stream may no longer be used.
    bool failed = std::ferror(work) != 0;
    std::fclose(work);
    if (failed) return m;  // a work file that cannot be read is none
    // fscanf gives EOF, not 0, for a file that is empty or holds only blanks, so the test is for
    // anything but 1.
    if (got != 1) {
        m.found = ModelEdid::Found::NoName;
        return m;
    }
    m.name = token;
    if (m.name.size() > kWorkNameLength) {
        m.found = ModelEdid::Found::NameTooLong;
        return m;
    }
    // As start-up has it: the name without its last four characters.
    m.file = m.name.substr(0, m.name.size() > 4 ? m.name.size() - 4 : 0) + ".SFD";
    // The name was cut and given a new ending above: "UNIT7.MNT" looks for "UNIT7.SFD". A name of
    // four characters or fewer leaves just ".SFD".
    std::FILE* model = pc::open_file(m.file.c_str(), "rb");
    if (!model) {
        m.found = ModelEdid::Found::NoModelFile;
        return m;
    }
    std::uint8_t record[kSfdBytes];
    std::size_t n = std::fread(record, 1, sizeof record, model);
    std::fclose(model);
    // Only the bytes up to the end of the EDID must be there; a file that stops later in the
    // record still serves. Anything beyond one record is not read.
    if (n < kEdidInRecord + m.edid.size()) {
        m.found = ModelEdid::Found::TooShort;
        return m;
    }
    std::copy_n(record + kEdidInRecord, m.edid.size(), m.edid.begin());
    m.found = ModelEdid::Found::Loaded;
    return m;
}

// The special contents are tried from the emptiest on, each with its own return, before header and
// checksum are judged. Nearly every outcome is a note, since an odd EDID does not keep the bench
// from aligning; the exception is a block of zeros on lines that were not tested.
std::vector<Finding> judge_edid(const std::optional<EdidBytes>& read, const ModelEdid& model,
                                const char* where, bool lines_tested) {
    std::vector<Finding> out;
    auto add = [&out](Mark mark, std::string text, std::string fix = "") {
        out.push_back({5, "edid", mark, std::move(text), std::move(fix)});
    };
    const std::string write_it = "write the model's EDID from the EEPROM menu (KX4 W_EDID)";
    if (!read) {
        add(Mark::Note, printed("nothing answers at the EDID address %s: this monitor keeps no "
                                "EDID EEPROM on its DDC bus, so its EDID is not compared",
                                where));
        return out;
    }
    // Checked before header and checksum, which an all-FF block fails as well: it would then be
    // reported as damaged instead of empty.
    EdidFacts f = decode_edid(*read);
    if (f.blank) {
        // Nothing to compare with the model: the EDID is simply not there.
        add(Mark::Note,
            printed("128 bytes read at %s, all FF: the EDID EEPROM holds no EDID yet", where),
            write_it);
        return out;
    }
    // The checksum cannot catch this case: 128 zeros add up to 00 and pass it.
    if (std::all_of(read->begin(), read->end(), [](std::uint8_t b) { return b == 0; })) {
        // What a data line held low reads as, acknowledges and all: where
        // the lines could not be tested, the likeliest reading.
        if (lines_tested)
            add(Mark::Note,
                printed("128 bytes read at %s, all 00: the EDID EEPROM holds no EDID", where),
                write_it);
        else
            add(Mark::Fail,
                printed("128 bytes read at %s, all 00: SDA is most likely held low, which makes "
                        "every byte look acknowledged and every answer a fake",
                        where),
                "unplug the monitor's cable and check again; if it is still so, look for a "
                "short to ground in the cable, or a monitor without power clamping its bus");
        return out;
    }
    bool sound = f.header_ok && f.sum == 0;
    // The inner printed() gives a temporary string; its c_str() stays valid until the whole outer
    // call is done, so it must remain inside this expression.
    add(sound ? Mark::Ok : Mark::Note,
        printed("128 bytes read at %s: header %s, checksum %s", where,
                f.header_ok ? "right" : "wrong (not 00 FF FF FF FF FF FF 00)",
                f.sum == 0 ? "right"
                           : printed("wrong (the bytes add up to %02X, not 00)", f.sum).c_str()),
        sound ? "" : write_it);
    // With a wrong header the bytes after it need not be an EDID at all, so the facts are
    // withheld; a wrong checksum alone does not hide them.
    if (f.header_ok) {
        // A week outside 1 to 54, such as 0 or 255, is taken as not given, and only the year is
        // printed.
        std::string week = f.week >= 1 && f.week <= 54 ? printed("week %d of %d", f.week, f.year)
                                                       : printed("%d", f.year);
        add(Mark::Ok, printed("vendor %s, product code %04X, serial %u, made %s", f.vendor.c_str(),
                              f.product, f.serial, week.c_str()));
    }
    switch (model.found) {
        case ModelEdid::Found::NoWorkFile:
            add(Mark::Note, "no work file MNT.WRK here, so no model to compare the EDID with",
                "run the check in the folder the program starts in, where MNT.WRK is");
            break;
        case ModelEdid::Found::NoName:
            add(Mark::Note, "the work file MNT.WRK names no model: the EDID is not compared");
            break;
        case ModelEdid::Found::NameTooLong:
            add(Mark::Note, "the work file MNT.WRK names a model longer than " +
                                std::to_string(kWorkNameLength) +
                                " characters: the EDID is not compared");
            break;
        case ModelEdid::Found::NoModelFile:
            add(Mark::Note, "the model file " + model.file + " of " + model.name +
                                " is missing: the EDID is not compared");
            break;
        case ModelEdid::Found::TooShort:
            add(Mark::Note, "the model file " + model.file +
                                " is too short to hold an EDID: the EDID is not compared");
            break;
        case ModelEdid::Found::Loaded: {
            int differ = 0, first = -1;
            // The count goes up at each differing byte, but the old count is 0 only at the first,
            // which fixes `first`. Differences at bytes 12 and 127 give 2 and "the first at byte
            // 12".
            for (std::size_t i = 0; i < read->size(); ++i)
                if ((*read)[i] != model.edid[i] && differ++ == 0) first = static_cast<int>(i);
            if (differ == 0)
                add(Mark::Ok,
                    "the EDID is the one of model " + model.name + " (" + model.file + ")");
            else
                add(Mark::Note,
                    printed("the EDID differs from the one of model %s (%s) in %d of 128 bytes, "
                            "the first at byte %d",
                            model.name.c_str(), model.file.c_str(), differ, first),
                    write_it);
            break;
        }
    }
    return out;
}

// --- ClockWatch ----------------------------------------------------------------

std::uint8_t ClockWatch::read(unsigned offset) {
    // Passes the read through unchanged and only looks on. Status reads matter just while a
    // release of SCL is pending: low ones are counted, and the first high one ends the wait.
    std::uint8_t value = port_.read(offset);
    if (offset != static_cast<unsigned>(bus::Register::Status) || !released_at_) return value;
    if (!bus::level(bus::kAdapter.get_scl, value)) {
        ++low_reads_;
    } else {
        // SCL already high at the first read is no hold. Otherwise the time runs from the release
        // to the read that saw the line high, so it includes the last port access.
        if (low_reads_ > 0) {
            ++holds_;
            longest_ = std::max(longest_, now() - *released_at_);
        }
        released_at_.reset();
    }
    return value;
}

void ClockWatch::write(unsigned offset, std::uint8_t value) {
    // Passed on first, so that a release is timed from after the write and not from before it.
    port_.write(offset, value);
    if (offset != static_cast<unsigned>(bus::Register::Data)) return;
    bool was_released = bus::level(bus::kAdapter.set_scl, data_);
    bool released = bus::level(bus::kAdapter.set_scl, value);
    // Another byte while a release is still pending means that the driver stopped waiting; writing
    // the same byte again does not count. It relies on the driver reading the status after each
    // release, since a move without any read in between is counted too.
    if (released_at_ && value != data_) {
        // The master moved on while SCL still read low.
        ++gave_up_;
        longest_ = std::max(longest_, now() - *released_at_);
        released_at_.reset();
    }
    // Only the step from pulled to released starts a wait; a write that changes SDA alone while
    // SCL is already released does not.
    if (released && !was_released) {
        released_at_ = now();
        low_reads_ = 0;
    }
    // Updated last, because both comparisons above need the byte written before.
    data_ = value;
}

// Clears the totals so that each step judges only its own transfers. The last byte and a pending
// release stay, since they describe the bus as it is now.
void ClockWatch::forget() {
    longest_ = Nanos(0);
    holds_ = 0;
    gave_up_ = 0;
}

// --- BenchCheck ----------------------------------------------------------------

BenchCheck::BenchCheck(const Options& options, pc::Clock& clock, std::FILE* out,
                       bus::PortSystem* system, bus::I2cSystem* i2c_system)
    : options_(options), clock_(clock), system_(system), i2c_system_(i2c_system), report_(out) {}

BenchCheck::~BenchCheck() = default;

// The result shows in three places: opened_ tells run() whether there is anything to check, link_
// is set as soon as the device was had, and trace_error_ holds a trace file problem, which is not
// a finding about the bench.
bool BenchCheck::open() {
    const bool i2c = !options_.i2c.empty() || options_.i2c_sim;
    // Printed before the opening, which can wait some seconds for a port that another program
    // holds; the user then sees what is being waited for.
    report_.heading(!options_.i2c.empty()  ? "the I2C bus " + options_.i2c
                    : options_.i2c_sim     ? "the simulated monitor behind a test I2C adapter"
                    : options_.lpt.empty() ? "the simulated adapter and monitor"
                                           : "the parallel port " + options_.lpt);
    auto opened = open_link(options_, clock_, system_, i2c_system_);
    if (auto* error = std::get_if<std::string>(&opened)) {
        report_.add(port_finding(*error, i2c ? "bus" : "port"));
        report_.stopped(1, i2c ? "the bus" : "the port");
        return false;
    }
    link_ = std::move(std::get<std::unique_ptr<Link>>(opened));
    // Only after the device was opened: this empties the trace files, and a check that never got
    // its port should leave the earlier ones alone.
    if (std::string error = link_->open_traces(options_); !error.empty()) {
        trace_error_ = error;
        return false;
    }
    // Done here for a message-level bus: it has no lines to meter and no registers to watch, so
    // meter_ stays unattached and watch_ null.
    if (i2c) {
        report_.add({1, "bus", Mark::Ok,
                     options_.i2c_sim ? "the test adapter opened: it makes plain I2C transfers"
                                      : options_.i2c + " opened: its adapter makes plain I2C "
                                                       "transfers",
                     ""});
        opened_ = true;
        return true;
    }
    // Exactly one of the two is there by now: the message-level buses have returned, and without
    // the simulator it is a real port.
    if (bus::SimulatedBus* sim = link_->simulator())
        sim->attach(&meter_);
    else
        link_->real_port()->attach(&meter_);
    // Holds are measured in the time the port itself runs on, simulated time for the simulator and
    // the monotonic clock for a real port. The functions keep raw pointers into the Link, so
    // watch_ must not be used once link_ is gone.
    std::function<Nanos()> timeline;
    if (bus::SimulatedBus* sim = link_->simulator())
        timeline = [sim] { return sim->now(); };
    else
        timeline = [system = link_->port_system()] { return system->now(); };
    watch_ = std::make_unique<ClockWatch>(link_->port(), std::move(timeline));

    // On failure opened_ stays false though link_ is set, so run() goes straight to the verdict
    // while run_check still closes the port.
    std::uint16_t base = link_->port().lpt1_base();
    if (base == 0) {
        report_.add({1, "port", Mark::Fail,
                     "the machine has no LPT1: the BIOS word at 0040:0008 reads 0",
                     "enable the parallel port in the BIOS set-up"});
        report_.stopped(1, "the port");
        return false;
    }
    report_.add({1, "port", Mark::Ok,
                 options_.lpt.empty()
                     ? printed("the simulated adapter and monitor, LPT1 at %03X", base)
                     : options_.lpt + " opened and claimed, for this program alone",
                 ""});
    opened_ = true;
    return true;
}

bool BenchCheck::check_adapter() {
    std::uint8_t status = link_->port().read(static_cast<unsigned>(bus::Register::Status));
    if (bus::level(bus::kAdapter.present, status)) {
        report_.add({2, "adapter", Mark::Ok,
                     "the adapter check bit (status bit 4, pin 13) reads 0: the adapter is "
                     "there",
                     ""});
        return true;
    }
    // With nothing on the port each wired input floats to 1, which reads as no adapter and as both
    // lines low. If the lines read otherwise something is connected, and the hint is left out.
    bool open_inputs = (status & bus::kWiredStatusBits) == bus::kWiredStatusBits;
    report_.add({2, "adapter", Mark::Fail,
                 printed("the adapter check bit (status bit 4, pin 13) reads 1: no adapter on "
                         "the port%s",
                         open_inputs ? " (both lines read low too, as open inputs do)" : ""),
                 "plug the adapter into the port; if it is plugged in, it must hold pin 13 "
                 "(Select) low: check its wiring and its supply"});
    report_.stopped(2, "the adapter");
    return false;
}

bool BenchCheck::check_lines() {
    // Goes to the port directly and not through the watch or the line driver, whose machine exists
    // only once the lines are known to work.
    pc::PortBackend& port = link_->port();
    const unsigned data = static_cast<unsigned>(bus::Register::Data);
    const unsigned status = static_cast<unsigned>(bus::Register::Status);
    // Drives the lines and reads them once the expected levels show, or
    // after as many reads as the line driver would wait.
    auto stage = [&](bool scl, bool sda) {
        port.write(data, drive(scl, sda));
        port.pause(std::chrono::microseconds(link_timing::kHalfPeriodMicros));
        LineLevels seen;
        // Slow edges get as many reads as the driver allows them. If the levels never match, the
        // last reading is returned, so the judge sees what the lines really did.
        for (int i = 0; i < link_timing::kLineWaitReads; ++i) {
            seen = levels(port.read(status));
            if (seen == LineLevels{scl, sda}) break;
        }
        return seen;
    };
    LineProbe p;
    p.released = stage(true, true);
    p.scl_pulled = stage(false, true);
    p.both_pulled = stage(false, false);
    p.sda_pulled = stage(true, false);
    // These two stages lead back to idle without judging anything. SDA changes only while SCL is
    // low throughout the sequence; going straight from SDA pulled to both released would raise SDA
    // with SCL high, which is a STOP on the bus.
    stage(false, false);
    stage(false, true);
    p.released_again = stage(true, true);
    report_.add(judge_lines(p));
    // The last stage released both lines, so the bus is left idle also when the check ends here.
    if (report_.failed(3)) {
        report_.stopped(3, "both lines working");
        return false;
    }
    return true;
}

bool BenchCheck::check_timing() {
    // The line driver's own presence checks, timed on the lines.
    watch_->forget();
    // The meter runs only around the driver's own transfers, which keeps the slow stages of step 3
    // and the reads below out of the shortest intervals.
    meter_.start();
    for (int i = 0; i < kTimedChecks; ++i) presence_chk();
    meter_.stop();
    BusTiming timing;
    for (int i = 0; i < IntervalMeter::kIntervals; ++i)
        timing.shortest[i] = meter_.shortest(static_cast<IntervalMeter::Interval>(i));
    timing.lost_clock = watch_->gave_up() > 0;
    timing.longest_hold = watch_->longest_hold();
    Nanos before = watch_->now();
    for (int i = 0; i < kTimedReads; ++i) getSCL();
    // 1000 reads in 1.2 ms give 1200 ns for each, the time around the read in getSCL included.
    timing.access = (watch_->now() - before) / kTimedReads;
    // Kept for steps 5 and 6, which work out the same bound for a held clock; this step therefore
    // has to run before them.
    access_ = timing.access;
    report_.add(judge_timing(timing));
    if (report_.failed(4)) {
        report_.stopped(4, timing.lost_clock ? "a monitor that lets go of the clock in time"
                                             : "a bus within the standard mode's timing");
        return false;
    }
    return true;
}

bool BenchCheck::check_monitor() {
    // The monitor, polled as the screens wait for it, for a while.
    watch_->forget();
    auto since = clock_.now();
    int tries = 0;
    bool answered = false;
    while (!answered) {
        ++tries;
        answered = presence_chk() == 0;
        // Tested after a try and before the pause, so the monitor is asked at least once and no
        // pause follows the last try.
        if (answered || clock_.now() - since >= kAnswerWait) break;
        pc::delay(link_timing::kPresencePollMs);
    }
    auto waited = std::chrono::duration_cast<Nanos>(clock_.now() - since);
    // Taken before the EDID transfers, so that a clock lost there is not blamed for the missing
    // answer at 6E.
    bool lost_clock = watch_->gave_up() > 0;

    // The EDID EEPROM: its offset set to 0, then 128 bytes read, the last
    // not acknowledged.
    std::optional<EdidBytes> edid;
    // 0 means acknowledged. The STOP below is sent in either case, because a START that nobody
    // answered must still give the bus back.
    int edid_answer = IIC_START(kEdid);
    if (edid_answer == 0) IIC_SEND(0x00);
    IIC_STOP();
    if (edid_answer == 0) {
        edid.emplace();
        IIC_START(kEdid | 1);
        // Leaving the last byte without an acknowledge tells the EEPROM to let go of SDA;
        // otherwise it would go on with the next byte and could hold the line against the STOP.
        for (int i = 0; i < 128; ++i) (*edid)[i] = static_cast<std::uint8_t>(IIC_READ(i == 127));
        IIC_STOP();
    }

    // The order sets the blame when 6E is silent: a lost clock comes before the EEPROM's answer,
    // as it explains the silence by itself, and only when both are ruled out is the monitor called
    // absent.
    if (answered && tries == 1) {
        report_.add({5, "monitor", Mark::Ok, "the monitor answers at 6E", ""});
    } else if (answered) {
        report_.add(slow_to_wake("6E", tries, waited));
    } else if (lost_clock) {
        report_.add(held_too_long(5, "monitor", watch_->longest_hold(), clock_wait_bound(access_)));
    } else if (edid) {
        report_.add(not_listening("6E", "A0"));
    } else {
        report_.add({5, "monitor", Mark::Fail,
                     "nothing answers at 6E, nor at the EDID address A0, within " +
                         duration(kAnswerWait) + ": no monitor on the bus",
                     "connect the monitor's cable to the adapter and switch the monitor on"});
    }
    // With neither address answering, the missing monitor is already reported, and a note on its
    // missing EEPROM would add nothing.
    if (edid || answered) report_.add(judge_edid(edid, model_edid()));
    if (!answered) {
        report_.stopped(5, "an answer at 6E");
        return false;
    }
    return true;
}

void BenchCheck::check_message() {
    watch_->forget();
    int acknowledged = 0;
    for (int i = 0; i < kPresenceRun; ++i)
        if (presence_chk() == 0) ++acknowledged;
    Nanos bound = clock_wait_bound(access_);
    // Reported beside the count of acknowledges, not instead of it: pulses can be lost while the
    // checks still come out acknowledged.
    if (watch_->gave_up() > 0)
        report_.add(held_too_long(6, "message", watch_->longest_hold(), bound));
    if (acknowledged < kPresenceRun)
        report_.add({6, "message", Mark::Fail,
                     printed("only %d of %d presence checks in a row were acknowledged: the "
                             "monitor answers now and then",
                             acknowledged, kPresenceRun),
                     printed("a loose contact or noise on the lines: check the plugs and the "
                             "cable (the shorter the better), or slow the bus with --bus-delay %u",
                             kSlowerPause)});
    else
        report_.add({6, "message", Mark::Ok,
                     printed("%d presence checks in a row acknowledged", kPresenceRun), ""});
    // When the driver gave up, the failure above already tells the length, so the hold is
    // described only if it was waited out.
    if (watch_->gave_up() == 0)
        report_.add({6, "message", Mark::Ok,
                     watch_->holds() == 0
                         ? "the monitor never held the clock (the line driver would wait up "
                           "to " +
                               duration(bound) + ")"
                         : "the monitor held the clock for up to " +
                               duration(watch_->longest_hold()) + " (the line driver waits up to " +
                               duration(bound) + ")",
                     ""});
}

namespace {

// What a failed transfer on a message-level bus says about the bench.
Finding transfer_trouble(int step, const char* topic, pc::TransferStatus status,
                         const std::string& what) {
    // Meant for a status that is neither Ok nor Nack; a plain missing answer has findings of its
    // own. `what` has to read well before "timed out" or the status word.
    if (status == pc::TransferStatus::Timeout)
        return {step, topic, Mark::Fail,
                what +
                    " timed out: a line stays low, or the monitor holds the clock past the "
                    "adapter's limit",
                "unplug the monitor's cable and check again: if it is then only not answered, "
                "the monitor or its cable holds the line (a monitor without power can clamp "
                "it); a monitor that holds the clock so long is busy or still starting up"};
    return {step, topic, Mark::Fail,
            what + " " + bus::transfer_word(status) + ": the adapter cannot use the bus",
            "try another bus (--list-buses), or see the kernel's log (dmesg) for the adapter"};
}

constexpr std::chrono::milliseconds kMessagePause{link_timing::kMessagePauseMs};
constexpr std::chrono::milliseconds kPresencePoll{link_timing::kPresencePollMs};

}  // namespace

bool BenchCheck::check_monitor_messages() {
    // Not null here: run() comes this way only when the link has a message bus.
    pc::MessageBus& messages = *link_->messages();
    // The monitor, polled for a while, as presence_chk does it: the address
    // alone, then 5 ms.
    auto since = clock_.now();
    int tries = 0;
    pc::TransferStatus answer = pc::TransferStatus::Nack;
    for (;;) {
        ++tries;
        // No data bytes, so the address alone goes out and its acknowledge is the answer. Every
        // status but Ok is tried again, a timeout as well, and the last one decides the finding.
        answer = messages.write(bus::kMonitorI2c, nullptr, 0);
        clock_.sleep(kMessagePause);
        if (answer == pc::TransferStatus::Ok || clock_.now() - since >= kAnswerWait) break;
        clock_.sleep(kPresencePoll);
    }
    auto waited = std::chrono::duration_cast<Nanos>(clock_.now() - since);
    bool answered = answer == pc::TransferStatus::Ok;

    // The EDID EEPROM: its offset set to 0, then 128 bytes read.
    std::optional<EdidBytes> edid;
    const std::uint8_t offset = 0;
    // Two separate transfers: the EEPROM keeps the offset it was given, and the read starts from
    // there. `edid` is set only if both succeed, so a partial read is never compared.
    pc::TransferStatus edid_answer = messages.write(bus::kEdidI2c, &offset, 1);
    if (edid_answer == pc::TransferStatus::Ok) {
        EdidBytes bytes{};
        edid_answer = messages.read(bus::kEdidI2c, bytes.data(), bytes.size());
        if (edid_answer == pc::TransferStatus::Ok) edid = bytes;
    }

    if (answered && tries == 1) {
        report_.add({5, "monitor", Mark::Ok, "the monitor answers at 37 (6E on the wire)", ""});
    } else if (answered) {
        report_.add(slow_to_wake("37", tries, waited));
    } else if (answer != pc::TransferStatus::Nack) {
        // Ahead of the EEPROM's answer, since a timeout or adapter error says more than a monitor
        // that does not listen.
        report_.add(transfer_trouble(5, "monitor", answer, "the presence checks at 37"));
    } else if (edid) {
        report_.add(not_listening("37", "50"));
    } else {
        report_.add({5, "monitor", Mark::Fail,
                     "nothing answers at 37, nor at the EDID address 50, within " +
                         duration(kAnswerWait) + ": no monitor on this bus",
                     "connect the monitor to the connector of this bus and switch it on; "
                     "--list-buses shows which bus belongs to which connector"});
    }
    // The false says that the lines were not tested, as step 3 does not apply here; a block of
    // zeros is then judged a line held low, not an empty EEPROM.
    if (edid || answered) report_.add(judge_edid(edid, model_edid(), "50", false));
    if (!answered) {
        report_.stopped(5, "an answer at 37");
        return false;
    }
    return true;
}

void BenchCheck::check_message_messages() {
    pc::MessageBus& messages = *link_->messages();
    int acknowledged = 0, timed_out = 0;
    // Keeps the last status that is neither Ok, Nack nor Timeout. Nacks show only through the
    // acknowledged count: 7 acknowledged, 2 timed out and 1 Nack give "2 of 10" timed out and then
    // "only 7 of 10".
    pc::TransferStatus other = pc::TransferStatus::Ok;
    for (int i = 0; i < kPresenceRun; ++i) {
        pc::TransferStatus status = messages.write(bus::kMonitorI2c, nullptr, 0);
        clock_.sleep(kMessagePause);
        if (status == pc::TransferStatus::Ok)
            ++acknowledged;
        else if (status == pc::TransferStatus::Timeout)
            ++timed_out;
        else if (status != pc::TransferStatus::Nack)
            other = status;
    }
    if (timed_out)
        report_.add(transfer_trouble(
            6, "message", pc::TransferStatus::Timeout,
            printed("%d of %d presence checks in a row", timed_out, kPresenceRun)));
    if (other != pc::TransferStatus::Ok)
        report_.add(transfer_trouble(6, "message", other, "presence checks"));
    if (acknowledged < kPresenceRun)
        report_.add({6, "message", Mark::Fail,
                     printed("only %d of %d presence checks in a row were acknowledged",
                             acknowledged, kPresenceRun),
                     "a loose contact or noise on the lines: check the plugs and the cable"});
    else
        report_.add({6, "message", Mark::Ok,
                     printed("%d presence checks in a row acknowledged; none timed out (the "
                             "kernel's adapter waits for a held clock itself)",
                             kPresenceRun),
                     ""});
}

void BenchCheck::run() {
    // opened_ is tested first because link_ is null when the device could not be had.
    if (opened_ && link_->messages()) {
        report_.aside(
            "steps 2 to 4 do not apply: the kernel's adapter drives the lines, out of the "
            "program's sight");
        if (check_monitor_messages()) check_message_messages();
        report_.verdict();
        return;
    }
    if (opened_ && check_adapter() && check_lines()) {
        // The system's line driver from here on, on a machine of its own
        // whose port is the watched backend.
        NoScreen screen;
        // The devices are declared before the machine that points to them and the scope after it,
        // so they go away in the safe order: scope, machine, devices.
        NoKeys keys;
        pc::SilentSpeaker speaker;
        pc::Machine machine(pc::Devices{&screen, &keys, &clock_, &speaker, watch_.get()});
        pc::MachineScope scope(machine);
        // The port as start-up finds it (the adapter bit is known to be 0).
        wport = static_cast<short>(pc::peek(0x40, 8));
        // The status register follows the data register: with LPT1 at 0x378, wport is 0x378 and
        // rport 0x379. Both must be set before the first call into the line driver.
        rport = static_cast<short>(wport + 1);
        if (check_timing() && check_monitor()) check_message();
    }
    // Reached after a stop at any step too, so a report always ends in a verdict; the failure that
    // stopped it is among the kept findings.
    report_.verdict();
}

int run_check(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
              bus::PortSystem* system) {
    // No screen, but the program's way out on a signal (Ctrl+C while the
    // check waits for a monitor): a real port let go of with both lines
    // released, the traces written out, then the end by that signal.
    terminal::Session signals;
    // Captures nothing, so it converts to a plain function pointer, with the Link passed as the
    // argument. It runs inside a signal handler and may do only what is async-signal-safe there,
    // which emergency_release promises.
    auto release = [](void* link) { static_cast<Link*>(link)->emergency_release(); };
    BenchCheck check(options, clock, out, system);
    check.open();
    // Has to end the run here: no finding was kept, and the verdict over an empty report would be
    // "ready". The Link is released as `check` goes out of scope.
    if (!check.trace_error().empty()) {
        std::fprintf(err, "iicadj: %s\n", check.trace_error().c_str());
        return 2;
    }
    Link* link = check.link();
    // Null when the device could not be opened; run() still prints the verdict then.
    if (link) terminal::add_signal_cleanup(release, link);
    check.run();
    if (link) {
        // Taken off before close(), so that a signal cannot run the cleanup on a Link that is just
        // being closed.
        terminal::remove_signal_cleanup(release, link);
        for (const std::string& failure : link->close())
            std::fprintf(err, "iicadj: %s\n", failure.c_str());
    }
    return check.status();
}

}  // namespace app
