/*
 * Turns the raw results of a DDC/CI bench check into findings for the user: a step number, a
 * topic, a mark, a sentence on what was seen and a fix, empty where nothing needs doing. The
 * functions work on the values passed in and keep no state between calls. Within a step the cause
 * that explains the others is mostly tested first and returns early, so that one fault is not
 * reported as several. The line driver and the kernel's I2C buses share these judgements; BusWords
 * and the optional clock record carry the difference. The text of judge_realtime refers to
 * intervals "above", so its finding belongs after those of judge_timing.
 */
#include "app/check_judgements.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "bus/messages.h"
#include "model/fileio.h"
#include "platform/display_id.h"

namespace app {

namespace {

using bus::IntervalMeter;
using bus::Nanos;

// A standard-mode interval this many times its minimum or more has the
// margin that slow edges on a long cable eat into (the bus pause is twice
// the standard-mode half period for that reason).
constexpr int kComfortableMargin = 2;

// The held clock beyond the line driver's wait, wherever it shows.
Finding held_too_long(int step, const char* topic, Nanos held, Nanos bound) {
    // Steps 4, 5 and 6 share this wording and pass their own step and topic. The hold is given as
    // "at least" because the driver stopped waiting at the bound, so the real hold can be longer
    // than what was measured.
    return {step, topic, Mark::Fail,
            "the monitor held SCL low for " + duration(held) +
                " at least, longer than the line driver waits for it (" + duration(bound) +
                "): clock pulses were lost and transfers go astray",
            "a monitor that holds the clock so long is busy, or still starting up: check "
            "again in a minute; give it more time between bits with --bus-delay 100; if it "
            "stays, its firmware cannot keep up with this bus"};
}

// The monitor at `address` answered, but only after `tries` presence checks.
Finding slow_to_wake(const char* address, int tries, Nanos waited) {
    // This is a Note and not a Fail because the monitor did answer in the end. The string from
    // duration() is a temporary that lives until the full expression ends, so its c_str() stays
    // valid while printed() formats it.
    return {5, "monitor", Mark::Note,
            printed("the monitor answers at %s, but only after %d tries (%s): it was still "
                    "starting up, or is slow to wake",
                    address, tries, duration(waited).c_str()),
            "give it time after switching it on; the program's screens wait for it too"};
}

// Nothing answered at the monitor's `address`, though the EDID EEPROM did.
Finding not_listening(const char* address, const char* edid_address) {
    // The EEPROM's answer is the evidence here: it shares the cable and both lines with the
    // monitor's microcontroller, so the fault is narrowed to the microcontroller or to something
    // on the way that passes the EDID alone.
    return {5, "monitor", Mark::Fail,
            printed("nothing answers at %s within %s, though the EDID EEPROM answers at %s: the "
                    "cable and the bus work, the monitor's microcontroller does not listen",
                    address, duration(kAnswerWait).c_str(), edid_address),
            "switch the monitor on and let it start; if it is on, switch DDC/CI on in its own "
            "menu, where it has the setting; a converter or KVM switch on the way may pass the "
            "EDID alone: connect the monitor directly"};
}

// What a failed transfer on a message-level bus says about the bench.
Finding transfer_trouble(int step, const char* topic, pc::TransferStatus status,
                         const std::string& what) {
    // A timeout is the one status that points at the lines or the monitor, so it gets the advice
    // to unplug the cable. The other statuses fall through to the adapter's wording below.
    // judge_monitor and judge_id_read sort out Nack before they come here, since a missing
    // acknowledge is no adapter trouble.
    if (status == pc::TransferStatus::Timeout)
        return {step, topic, Mark::Fail,
                what +
                    " timed out: a line stays low, or the monitor holds the clock past the "
                    "adapter's limit",
                "unplug the monitor's cable and check again: if it is then only not answered, "
                "the monitor or its cable holds the line (a monitor without power can clamp "
                "it); a monitor that holds the clock so long is busy or still starting up"};
    // `what` must read as the subject of a sentence, since " timed out" or the status word follows
    // it directly. Callers pass phrases such as "presence checks" for that reason.
    return {step, topic, Mark::Fail,
            what + " " + bus::transfer_word(status) + ": the adapter cannot use the bus",
            "try another bus (--list-buses), or see the kernel's log (dmesg) for the adapter"};
}

}  // namespace

// --- Step 1 ------------------------------------------------------------------

Finding port_finding(const std::string& error, const char* topic) {
    // What to do, for each way the port's backend says it cannot have it.
    struct Advice {
        // A piece of the backend's error sentence, searched for anywhere in it. It has to match
        // the backend's wording letter for letter; if that wording changes, the entry silently
        // stops matching and the generic advice below is given.
        const char* says;
        const char* fix;
    };
    // A Linux I2C bus says what to do itself where that depends on the
    // machine (the module, the group, the udev rule), after "; ".
    static const Advice kBusAdvice[] = {
        {"no such I2C bus", "--list-buses shows the buses of this machine"},
        {"is not an I2C device", "give an I2C bus, /dev/i2c-N: --list-buses shows them"},
        {"cannot make plain I2C transfers",
         "choose another bus: --list-buses shows where something answers at 0x37"},
    };
    // Tried from the top, and the first match wins, so an entry whose text could occur inside
    // another's sentence would have to stand after it.
    static const Advice kPortAdvice[] = {
        {"permission denied",
         "the port belongs to the lp group: add yourself with 'sudo usermod -aG lp $USER' and "
         "log in again"},
        {"holds the port exclusively",
         "end the program that holds it ('fuser -v DEVICE' names it) and check again"},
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
    // Without a "; " the position is npos, which substr takes as "to the end", so the text is then
    // the whole error.
    std::string text = error.substr(0, advice);
    // The comparison goes through std::string because comparing two const char* would compare
    // addresses and not letters.
    const bool bus = std::string(topic) == "bus";
    // The two tables have different lengths and so different array types; turning both into spans
    // gives the conditional one common type to loop over.
    for (const Advice& a :
         bus ? std::span<const Advice>(kBusAdvice) : std::span<const Advice>(kPortAdvice)) {
        if (error.find(a.says) == std::string::npos) continue;
        // A hint in brackets at the end is the fix's to give.
        std::size_t hint = text.rfind(" (");
        // The bracket is cut only when it closes the text. "P: the port is busy (try X)" becomes
        // "P: the port is busy", while "P (X) is not a parallel port" keeps its bracket because
        // the last character is not ")".
        if (!text.empty() && text.back() == ')' && hint != std::string::npos) text.resize(hint);
        return {1, topic, Mark::Fail, text, a.fix};
    }
    // Reached when no table entry matched: the backend's own advice becomes the fix, and the 2
    // skips the "; " itself. An error of "A; do B" gives the text "A" and the fix "do B".
    if (advice != std::string::npos) return {1, topic, Mark::Fail, text, error.substr(advice + 2)};
    return {1, topic, Mark::Fail, error,
            "see that the device is the one the adapter or monitor is on, and that no other "
            "program or driver uses it"};
}

Finding shared_claim_finding(const std::string& device, const std::string& loader) {
    // A Note, since the port works when claimed shared. With an empty `loader` nothing is known of
    // what loads lp at boot, so the fix names the usual places; otherwise `loader` starts the
    // sentence and must read as its subject.
    return {1, "port", Mark::Note,
            device +
                " opened and claimed shared: another driver is registered on the port, most "
                "likely the printer driver lp, so the kernel refused the claim for this "
                "program alone; the other driver waits while this program holds the port",
            "nothing needs doing; to have the port alone, unload lp ('sudo modprobe -r lp'), and " +
                (loader.empty()
                     ? std::string("keep it from loading at boot: remove its line lp from the file "
                                   "in /etc/modules-load.d/ or /etc/modules that names it")
                     : loader + " loads it at every boot: remove its line lp")};
}

// --- Step 3 ------------------------------------------------------------------

std::vector<Finding> judge_lines(const LineProbe& p) {
    // Judges both lines in four states: released, SCL pulled, SDA pulled, and released again. In
    // each the flags scl and sda are true when the line read high, so a pulled line is right when
    // its flag is false.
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

    // This test comes first because the later ones rest on lines that idle high. If SDA is already
    // low, it also reads low while SCL is pulled, and that would be taken for a short between the
    // two.
    if (!p.released.scl || !p.released.sda) {
        const char* lines = !p.released.scl && !p.released.sda ? "SCL and SDA both read"
                            : !p.released.scl                  ? "SCL reads"
                                                               : "SDA reads";
        std::string pins = !p.released.scl && !p.released.sda
                               ? std::string(scl_pins) + "; " + sda_pins
                           : !p.released.scl ? scl_pins
                                             : sda_pins;
        // One finding covers both lines, so the words have to agree in number: "if the line then
        // reads high" against "if both lines then read high".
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
    // Both lines were high when released, so a line that is low while only the other is pulled was
    // dragged down by it. Either direction is enough; the text names SDA following SCL when both
    // happened.
    bool shorted = !p.scl_pulled.sda || !p.sda_pulled.scl;
    if (p.scl_pulled.scl)
        fail(
            "SCL reads high while pulled low: the adapter's drive does not reach the line, or "
            "its reading does not",
            std::string("check the adapter's wiring of ") + scl_pins);
    // From here on the tests are independent and can add several findings, since a drive that does
    // not reach one line says nothing about the other.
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
    // Each line is judged by itself, so two findings appear when neither comes back up. A line in
    // this state did read high before it was pulled, which is what sets it apart from one held low
    // from the start.
    for (auto [low, name] :
         {std::pair{!p.released_again.scl, "SCL"}, std::pair{!p.released_again.sda, "SDA"}})
        if (low)
            fail(std::string(name) + " stays low after it was pulled and released",
                 "the line does not come back up: it needs its pull-up to +5 V (in the "
                 "monitor or the adapter)");
    // `out` holds nothing but failures up to here, so an empty list means that every test above
    // passed.
    if (out.empty())
        out.push_back({3, "lines", Mark::Ok,
                       "SCL and SDA read high when released and low when pulled, each on its "
                       "own",
                       ""});
    return out;
}

// --- Step 4 ------------------------------------------------------------------

Nanos clock_wait_bound(Nanos access) {
    // The longer of two limits: a number of port accesses, or a fixed time. On a fast port the
    // accesses are soon over and the fixed time decides; on a slow port the accesses take longer
    // than that and they decide. max is given the type Nanos so that the microseconds are
    // converted before the comparison.
    return std::max<Nanos>((2 * link_timing::kLineWaitReads - 1) * access,
                           std::chrono::microseconds(link_timing::kClockStretchMicros));
}

// Compares the shortest interval of each kind with the standard-mode minimum. A value below the
// minimum fails, one below twice the minimum is noted as thin, and the rest only show up as
// margins. Intervals that were never seen are left out of these comparisons.
std::vector<Finding> judge_timing(const BusTiming& t) {
    std::vector<Finding> out;
    // With clock pulses lost, the measured intervals no longer describe a working bus, so the hold
    // is the only thing reported.
    if (t.lost_clock) {
        out.push_back(held_too_long(4, "timing", t.longest_hold, clock_wait_bound(t.access)));
        return out;
    }
    const auto& bounds = IntervalMeter::kStandardMode;
    // An interval that was never seen counts as zero here, which serves only the printed clock
    // line; the loop below tests the optional itself and skips it.
    auto seen = [&t](IntervalMeter::Interval i) { return t.shortest[i].value_or(Nanos(0)); };
    Nanos low = seen(IntervalMeter::Low);
    Nanos high = seen(IntervalMeter::High);
    // The period is in microseconds, so 1e3 divided by it gives kHz: 4.7 us low and 4.0 us high
    // make 8.7 us, or 114.9 kHz. The guard avoids a division by zero when neither half was seen.
    double khz = low + high > Nanos(0) ? 1e3 / micros(low + high) : 0.0;

    std::vector<std::string> too_short, thin;
    std::string margins, longest;
    // The index runs over the meter's interval kinds, and `bounds`, `shortest` and `longest` must
    // all be ordered the same way, as one index picks from each.
    for (int i = 0; i < IntervalMeter::kIntervals; ++i) {
        if (!t.shortest[i]) continue;
        Nanos shortest = *t.shortest[i];
        Nanos minimum = bounds[i].minimum;
        std::string measured = printed("%s %s (at least %s)", bounds[i].name,
                                       duration(shortest).c_str(), duration(minimum).c_str());
        // With the 4.7 us minimum for SCL low, 4.5 us is too short, 9.3 us is thin and 9.4 us is
        // neither, since twice the minimum itself counts as comfortable.
        if (shortest < minimum)
            too_short.push_back(measured);
        else if (shortest < kComfortableMargin * minimum)
            thin.push_back(measured);
        if (!margins.empty()) margins += ", ";
        // The sign is printed apart and the difference taken the right way round, so that
        // duration() gets no negative value: 5.0 us against 4.7 us is "+" and 0.3 us, 4.5 us is
        // "-" and 0.2 us.
        margins += printed(
            "%s %s%s", bounds[i].name, shortest >= minimum ? "+" : "-",
            duration(shortest >= minimum ? shortest - minimum : minimum - shortest).c_str());
        // The bus free time's longest is the pause between messages.
        if (t.longest[i] && i != IntervalMeter::BusFree)
            longest += printed("%s%s %s", longest.empty() ? "" : ", ", bounds[i].name,
                               duration(*t.longest[i]).c_str());
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string s;
        for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
        return s;
    };
    std::string slower = printed("slow the bus: add --bus-delay %u (or more)", kSlowerPause);

    // A single interval of any kind below its minimum fails this line, not just SCL low or high,
    // because the list of short intervals is appended to it.
    Mark clock_mark = too_short.empty() ? Mark::Ok : Mark::Fail;
    out.push_back({4, "timing", clock_mark,
                   printed("SCL low at least %s, high at least %s: a clock of %.1f kHz at most "
                           "(standard mode: 4.7 us, 4.0 us, 100 kHz)",
                           duration(low).c_str(), duration(high).c_str(), khz),
                   ""});
    if (!too_short.empty()) {
        // back() is still the clock finding pushed just above. A finding pushed in between would
        // receive this text and fix in its place.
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
    // A clock held up while the program was not running (another task, an
    // interrupt) shows as a long interval; the standard mode sets no most.
    if (!longest.empty())
        out.push_back({4, "timing", Mark::Ok, "the longest seen: " + longest, ""});
    // Thin margins are told only when nothing is too short; otherwise the clock finding already
    // carries the same advice to slow the bus.
    if (too_short.empty() && !thin.empty())
        out.push_back({4, "timing", Mark::Note,
                       "less than twice the minimum, a thin margin for slow edges on a long "
                       "cable: " +
                           joined(thin),
                       slower});
    return out;
}

// Combines two things that can each fail alone: the real-time priority keeps other tasks away, and
// locked memory keeps page faults away. Only both together give Ok. A missing one is a Note, since
// the bus still works but its clock may pause.
Finding judge_realtime(const bus::Realtime& r) {
    const std::string limits =
        "let the lp group have it: the lines '@lp - rtprio " + std::to_string(bus::kBusPriority) +
        "' and '@lp - memlock unlimited' in /etc/security/limits.d/iicadj.conf, then log in "
        "again";
    if (r.priority > 0 && r.memory_locked)
        return {4, "timing", Mark::Ok,
                printed("the bus runs at real-time priority (SCHED_FIFO %d) with the program's "
                        "memory locked: other tasks and page faults do not hold up its clock",
                        r.priority),
                ""};
    // The locked case has returned above, so memory_why_not is the reason to show here.
    if (r.priority > 0)
        return {4, "timing", Mark::Note,
                printed("the bus runs at real-time priority (SCHED_FIFO %d), but the program's "
                        "memory is not locked (",
                        r.priority) +
                    r.memory_why_not + "): a page fault can still hold up a clock pulse",
                limits};
    // Without the priority, why_not gives the reason, and unlocked memory is just mentioned beside
    // it, as the same limits file cures both.
    return {4, "timing", Mark::Note,
            "the bus runs at the normal priority (" + r.why_not +
                (r.memory_locked ? "" : "; its memory not locked") +
                "): on a loaded PC another task can hold up a clock pulse (the longest "
                "intervals above show it)",
            limits};
}

// --- Steps 5 and 6 -------------------------------------------------------------

const BusWords kLineWords = {
    .monitor = "6E",
    .answers = "the monitor answers at 6E",
    .edid = "A0",
    .edid_where = "A0/A1",
    .reads = "6F",
    .lines_tested = true,
    .nobody = ": no monitor on the bus",
    .connect = "connect the monitor's cable to the adapter and switch the monitor on",
};

// The same addresses as above in the 7-bit form that the I2C tools use. On the wire they are
// shifted left by one with the read bit in the lowest place: 37 becomes 6E for writing and 6F for
// reading, and 50 becomes A0 and A1.
const BusWords kMessageWords = {
    .monitor = "37",
    .answers = "the monitor answers at 37 (6E on the wire)",
    .edid = "50",
    .edid_where = "50",
    .reads = "37",
    .lines_tested = false,
    .nobody = ": no monitor on this bus",
    .connect =
        "connect the monitor to the connector of this bus and switch it on; "
        "--list-buses shows which bus belongs to which connector",
};

// Returns exactly one finding, by the first case that fits. The order matters: a lost clock is
// asked about before the status, because it can be what made the checks fail, and the EDID's
// answer counts only once a plain missing acknowledge is established.
std::vector<Finding> judge_monitor(const MonitorSearch& s, const BusWords& words) {
    const bool answered = s.last == pc::TransferStatus::Ok;
    if (answered && s.tries == 1) return {{5, "monitor", Mark::Ok, words.answers, ""}};
    if (answered) return {slow_to_wake(words.monitor, s.tries, s.waited)};
    if (s.clock && s.clock->gave_up > 0)
        return {held_too_long(5, "monitor", s.clock->longest, s.clock->bound)};
    // Anything but Nack means that the transfer itself broke down, so the silence says nothing
    // about whether a monitor is there.
    if (s.last != pc::TransferStatus::Nack)
        return {transfer_trouble(5, "monitor", s.last,
                                 std::string("the presence checks at ") + words.monitor)};
    if (s.edid_answered) return {not_listening(words.monitor, words.edid)};
    return {{5, "monitor", Mark::Fail,
             printed("nothing answers at %s, nor at the EDID address %s, within ", words.monitor,
                     words.edid) +
                 duration(kAnswerWait) + words.nobody,
             words.connect}};
}

// Judges a run of kPresenceRun presence checks. Unlike judge_monitor it collects findings, so a
// run with timeouts and misses reports the timeouts and also the low count of acknowledged checks.
std::vector<Finding> judge_message(const PresenceRun& r) {
    std::vector<Finding> out;
    // The line driver's own presence checks, where a held clock shows on
    // the lines; on an I2C bus the kernel's adapter waits for it and a
    // clock held too long ends the transfer.
    const bool lines = r.clock.has_value();
    // `lines` has to be tested first, as r.clock may only be dereferenced when it holds a value.
    if (lines && r.clock->gave_up > 0)
        out.push_back(held_too_long(6, "message", r.clock->longest, r.clock->bound));
    if (r.timed_out)
        out.push_back(transfer_trouble(
            6, "message", pc::TransferStatus::Timeout,
            printed("%d of %d presence checks in a row", r.timed_out, kPresenceRun)));
    if (r.other != pc::TransferStatus::Ok)
        out.push_back(transfer_trouble(6, "message", r.other, "presence checks"));
    // One miss in the run is enough to fail, because a message needs every byte acknowledged and
    // an occasional miss would spoil transfers at random.
    if (r.acknowledged < kPresenceRun) {
        std::string text = printed("only %d of %d presence checks in a row were acknowledged",
                                   r.acknowledged, kPresenceRun);
        std::string fix = "a loose contact or noise on the lines: check the plugs and the cable";
        // These additions apply only where the program drives the lines itself, since --bus-delay
        // sets the pause between its own bits and the kernel's adapter sets its own clock.
        if (lines) {
            text += ": the monitor answers now and then";
            fix += printed(" (the shorter the better), or slow the bus with --bus-delay %u",
                           kSlowerPause);
        }
        out.push_back({6, "message", Mark::Fail, text, fix});
    } else {
        out.push_back({6, "message", Mark::Ok,
                       printed("%d presence checks in a row acknowledged", kPresenceRun) +
                           (lines ? ""
                                  : "; none timed out (the kernel's adapter waits for a held "
                                    "clock itself)"),
                       ""});
    }
    // The counterpart of the gave_up test at the top, so a run that lost clock pulses is not also
    // told that its holds were within the driver's wait.
    if (lines && r.clock->gave_up == 0)
        out.push_back({6, "message", Mark::Ok,
                       r.clock->holds == 0
                           ? "the monitor never held the clock (the line driver would wait up to " +
                                 duration(r.clock->bound) + ")"
                           : "the monitor held the clock for up to " + duration(r.clock->longest) +
                                 " (the line driver waits up to " + duration(r.clock->bound) + ")",
                       ""});
    return out;
}

// Compares two ways of asking for the monitor and speaks up only when they disagree. Both answered
// or both unanswered gives an empty list, as does an adapter that cannot send a zero-length
// message, because there is then nothing to compare.
std::vector<Finding> judge_probe_ways(const ProbeWays& w) {
    using pc::TransferStatus;
    if (w.zero_length == TransferStatus::Unsupported) return {};
    const bool zero = w.zero_length == TransferStatus::Ok;
    const bool read = w.read == TransferStatus::Ok;
    if (zero == read) return {};
    // zero_length_real decides how the same result is read: on an adapter that puts the message on
    // the wire the acknowledge is genuine and the read is what fails, while on one that makes it
    // up the read is the one to believe.
    if (zero)
        return {{5, "monitor", Mark::Note,
                 w.zero_length_real
                     ? "a zero-length message at 37 is acknowledged, a read there is not: this "
                       "monitor does not answer reads; the adapter bit-bangs the lines, so the "
                       "zero-length message is real and the presence check takes its answer"
                     : "a zero-length message at 37 is acknowledged, a read there is not: the "
                       "adapter makes the zero-length message up, so that every address seems "
                       "to answer it; the presence check reads instead",
                 ""}};
    return {{5, "monitor", Mark::Note,
             "a read at 37 is answered, a zero-length message there is not: the presence check "
             "reads where the zero-length message goes unanswered",
             ""}};
}

// Judges the choice of bus from what is known about it, before anything is sent to the monitor.
// The findings are independent and add up, apart from the panel and the skipped bus, where the
// panel takes precedence. With nothing known or remarkable the list is empty.
std::vector<Finding> judge_bus(const bus::BusInfo& b) {
    std::vector<Finding> out;
    auto add = [&out](Mark mark, std::string text, std::string fix = "") {
        out.push_back({1, "bus", mark, std::move(text), std::move(fix)});
    };
    if (!b.adapter.empty())
        add(Mark::Ok, "i2c-" + std::to_string(b.number) + " is " + b.adapter +
                          (b.connector.empty() ? "" : ", the DDC bus of " + b.connector));
    // A Fail, although the bus may work perfectly: the built-in panel's EDID would answer like a
    // monitor's, and writes meant for the bench would reach the panel.
    if (b.panel)
        add(Mark::Fail,
            "this bus is the DDC bus of " + b.connector +
                ", a laptop's built-in panel: no monitor on the bench hangs there, and a "
                "factory write would go to the panel",
            "choose the bus of the connector the monitor is on: --list-buses shows where "
            "something answers at 0x37");
    else if (!b.skipped.empty())
        add(Mark::Note,
            "--list-buses leaves this bus alone, " + b.skipped +
                ": a display's DDC bus is not likely here",
            "make sure it is the monitor's bus: --list-buses shows where something answers "
            "at 0x37");
    if (b.polled)
        add(Mark::Note,
            "the graphics driver polls " + b.connector +
                " every 10 s for a monitor plugged in, on some cards by reading the EDID at "
                "0x50: a poll in the middle of an EDID write reads it half-written, and may "
                "take the monitor for another",
            "stop the polling while the bench is in use with '" + std::string(bus::kStopPolling) +
                "' (until the next start; drm_kms_helper.poll=0 on the kernel's command line "
                "for good)");
    // A driver on 0x37 is a Fail and one on 0x50 below is a Note: the first sends messages of its
    // own to the monitor, while the second at most reads the EDID in between.
    if (!b.monitor_driver.empty())
        add(Mark::Fail,
            "the kernel driver " + b.monitor_driver +
                " has bound the monitor's address 0x37 on this bus: its own messages to the "
                "monitor mix with the program's",
            "unbind it with '" + bus::unbind_hint(b.number, bus::kMonitorI2c, b.monitor_driver) +
                "'");
    if (!b.edid_driver.empty())
        add(Mark::Note,
            "the kernel driver " + b.edid_driver +
                " has bound the EDID's address 0x50 on this bus and may read it meanwhile",
            "unbind it with '" + bus::unbind_hint(b.number, bus::kEdidI2c, b.edid_driver) + "'");
    if (b.nvidia())
        add(Mark::Note,
            "this bus is the proprietary NVIDIA driver's: some of its builds refuse the "
            "combined I2C request (I2C_RDWR), and the program then sends each message by "
            "write() and read(); its hardware I2C is also known to fail DDC messages at its "
            "own speed",
            "if the monitor's messages fail here, " + bus::nvidia_hint());
    return out;
}

// --- Step 5: the EDID ----------------------------------------------------------

EdidFacts decode_edid(const EdidBytes& e) {
    EdidFacts f;
    // An erased EEPROM reads FF throughout, so this is kept apart from a damaged EDID.
    f.blank = std::all_of(e.begin(), e.end(), [](std::uint8_t b) { return b == 0xFF; });
    // The sum wraps at 256, and a sound block adds up to 0. The 128 bytes of a blank one add up to
    // 32640, which leaves 80 in hex. The cast is needed because the addition is done in int.
    for (std::uint8_t b : e) f.sum = static_cast<std::uint8_t>(f.sum + b);
    const pc::DisplayId id = pc::display_id(e.data());
    f.header_ok = id.header_ok;
    f.vendor = id.vendor;
    f.product = id.product;
    f.serial = id.serial;
    f.name = id.name;
    f.week = e[16];
    // The byte counts years from 1990, so 30 stands for 2020.
    f.year = 1990 + e[17];
    return f;
}

// Works from the least informative answer to the most: no answer, all FF, all 00, and only then
// header, checksum and contents. The first three return early, since decoding such a block would
// print a made-up vendor and date.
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
    EdidFacts f = decode_edid(*read);
    if (f.blank) {
        // Nothing to compare with the model: the EDID is simply not there.
        add(Mark::Note,
            printed("128 bytes read at %s, all FF: the EDID EEPROM holds no EDID yet", where),
            write_it);
        return out;
    }
    // This needs its own test because 128 zero bytes also add up to 0, so the checksum would pass
    // and only the header would look wrong. With the lines tested, a held SDA is ruled out and the
    // EEPROM is taken at its word.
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
    // Both are required, as the header can be right over damaged contents, and a matching sum does
    // not prove that the bytes are an EDID.
    bool sound = f.header_ok && f.sum == 0;
    add(sound ? Mark::Ok : Mark::Note,
        printed("128 bytes read at %s: header %s, checksum %s", where,
                f.header_ok ? "right" : "wrong (not 00 FF FF FF FF FF FF 00)",
                f.sum == 0 ? "right"
                           : printed("wrong (the bytes add up to %02X, not 00)", f.sum).c_str()),
        sound ? "" : write_it);
    // The fields are printed only behind a right header, but even with a wrong checksum, as they
    // still help to tell which monitor it is.
    if (f.header_ok) {
        // A week outside 1 to 54 is no week of a year, so only the year is printed: week 12 of
        // 2020 gives "week 12 of 2020", while a week byte of 0 gives "2020".
        std::string week = f.week >= 1 && f.week <= 54 ? printed("week %d of %d", f.week, f.year)
                                                       : printed("%d", f.year);
        std::string name = f.name.empty() ? "" : ", named \"" + f.name + "\"";
        add(Mark::Ok, printed("vendor %s, product code %04X%s, serial %u, made %s",
                              f.vendor.c_str(), f.product, name.c_str(), f.serial, week.c_str()));
    }
    // A model not loaded is judge_model's to say.
    switch (model.found) {
        default:
            break;
        case ModelEdid::Found::Loaded: {
            int differ = 0, first = -1;
            // The count goes up only for differing bytes, because && skips the increment
            // otherwise, and the value before the increment is 0 just once. Differences at bytes
            // 12 and 127 give differ 2 and first 12.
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

// --- Steps 5 and 6: the model and its manufacturer ID ----------------------------

Finding judge_model(const ModelEdid& m) {
    // Appended to the cases in which no model is loaded at all. A file that is too short has its
    // own wording, because part of the model does get loaded there.
    const std::string empty =
        ": the program would load no model and start with an empty one, whose tables it would "
        "write into a monitor's EEPROM";
    // There is no default on purpose of the language's rules: each case returns, so the line after
    // the switch is reached only by a value that none of the cases names.
    switch (m.found) {
        case ModelEdid::Found::Loaded:
            return {5, "model", Mark::Ok,
                    "the program would load the model " + m.name + " from " + m.file, ""};
        case ModelEdid::Found::NoWorkFile:
            return {5, "model", Mark::Fail, "no work file MNT.WRK here" + empty,
                    "run the check, and the program, in the folder of the bench's MNT.WRK, or "
                    "put MNT.WRK and the model file here"};
        case ModelEdid::Found::NoName:
            return {5, "model", Mark::Fail, "the work file MNT.WRK names no model" + empty,
                    "write the model's name (such as CM1795.DAT) as the first word of MNT.WRK"};
        case ModelEdid::Found::NameTooLong:
            return {5, "model", Mark::Fail,
                    "the work file MNT.WRK names a model longer than " +
                        std::to_string(kWorkNameLength) + " characters" + empty,
                    "give the model a name of at most " + std::to_string(kWorkNameLength) +
                        " characters"};
        case ModelEdid::Found::NoModelFile:
            return {5, "model", Mark::Fail,
                    "the work file MNT.WRK names the model " + m.name + ", but its model file " +
                        m.file + " is missing" + empty,
                    "put " + m.file + " here (iicadj-model makes one from its text description)"};
        case ModelEdid::Found::Standard:
            return {5, "model", Mark::Ok,
                    "the program would use the standard DDC/CI model " + m.name +
                        " (no model file: its codes are the standard ones)",
                    ""};
        // kSfdBytes is cast because printed() takes its values as printf does, without converting
        // them, and %d needs an int.
        case ModelEdid::Found::TooShort:
            return {5, "model", Mark::Fail,
                    printed("the model file %s of %s holds only %zu of %d bytes: the program "
                            "would load it with the rest of the model empty, and write that "
                            "into a monitor's EEPROM",
                            m.file.c_str(), m.name.c_str(), m.bytes, static_cast<int>(kSfdBytes)),
                    "replace it with a whole model file"};
    }
    return {5, "model", Mark::Fail, "the model cannot be told", ""};
}

namespace {

// "41 42 43": bytes in hex.
template <std::size_t N>
std::string hex_bytes(const std::array<std::uint8_t, N>& bytes) {
    // The separator goes in front of each byte but the first, so 41 and 0A give "41 0A" with no
    // blank at the end.
    std::string s;
    for (std::uint8_t b : bytes) s += printed("%s%02X", s.empty() ? "" : " ", b);
    return s;
}

// The block's two strings, as the viewers show them: ("ABCDEFGH" "12345678"),
// a byte that is no printable character as a dot.
std::string id_strings(const IdBytes& id) {
    std::string s = "(\"";
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The second string starts at byte 8, so the quotes are closed and opened again before
        // that byte is added.
        if (i == 8) s += "\" \"";
        // Printable means 20 to 7E in hex: 41 shows as "A", while 00 and 7F show as dots. Both
        // branches are of type char, so a character is appended and not a number.
        s += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '.';
    }
    return s + "\")";
}

}  // namespace

// Follows the exchange in its order: the request's bytes, its overall status, the read, then the
// comparison. Each failure returns at once, because the later results mean nothing after it, so
// the list always holds exactly one finding.
std::vector<Finding> judge_id_read(const IdRead& r, const ModelEdid& model, const BusWords& words) {
    std::vector<Finding> out;
    const std::string request = "the read request " + hex_bytes(r.request);
    const std::string refuses =
        "the monitor does not take the program's messages whole, so its adjustments and "
        "EEPROM writes would fail: switch it off and on and check again; if it stays so, check "
        "the plugs and the cable, or the monitor does not speak these messages";
    // `refused` holds positions in the request, filled where the bus can tell which byte failed.
    // It must not hold a position beyond the request, as each one indexes it.
    if (!r.refused.empty()) {
        std::string which;
        for (std::size_t k = 0; k < r.refused.size(); ++k) {
            int i = r.refused[k];
            // Joins the positions as a sentence would: 0, 2 and 5 come out as "0 (..), 2 (..) and
            // 5 (..)", each with its byte in hex. The first test has to come first, since a single
            // entry is also the last.
            which += printed("%s%d (%02X)",
                             k == 0                      ? ""
                             : k + 1 == r.refused.size() ? " and "
                                                         : ", ",
                             i, r.request[static_cast<std::size_t>(i)]);
        }
        out.push_back({6, "message", Mark::Fail,
                       request + ": byte" + (r.refused.size() > 1 ? "s " : " ") + which +
                           (r.refused.size() > 1 ? " were" : " was") + " not acknowledged",
                       refuses});
        return out;
    }
    // For a bus that reports only that the message failed; the advice is the same, just without
    // the byte.
    if (r.request_status == pc::TransferStatus::Nack) {
        out.push_back({6, "message", Mark::Fail,
                       request + " was not acknowledged (the adapter does not say at which byte)",
                       refuses});
        return out;
    }
    if (r.request_status != pc::TransferStatus::Ok) {
        out.push_back(transfer_trouble(6, "message", r.request_status, request));
        return out;
    }
    const std::string read = printed("the 16-byte read at %s", words.reads);
    if (!r.read_answered) {
        // Ok and Nack both pass on to the plain wording below, that the read was not acknowledged.
        // Other statuses mean that the bus broke down, which is not the monitor's refusal.
        if (r.read_status != pc::TransferStatus::Ok && r.read_status != pc::TransferStatus::Nack) {
            out.push_back(transfer_trouble(6, "message", r.read_status, read));
            return out;
        }
        out.push_back({6, "message", Mark::Fail,
                       request + " was taken, but " + read + " was not acknowledged",
                       "the monitor takes messages but does not answer reads: the EEPROM "
                       "writes' read-back would read FF throughout; switch it off and on and "
                       "check again"});
        return out;
    }
    std::string text = printed("the manufacturer ID block (AC F0) read at %s: ", words.reads) +
                       hex_bytes(r.bytes) + " " + id_strings(r.bytes);
    // Only a loaded model has an ID to compare with. The read itself worked, which is what this
    // step is about, so the mark is Ok; judge_model reports on the missing model.
    if (model.found != ModelEdid::Found::Loaded) {
        out.push_back({6, "message", Mark::Ok, text + "; no model to compare it with", ""});
        return out;
    }
    int differ = 0;
    // Each comparison yields 0 or 1, so the sum is the number of differing bytes.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) differ += r.bytes[i] != model.id[i];
    if (differ == 0) {
        out.push_back({6, "message", Mark::Ok, text + ", the same as the model's", ""});
        return out;
    }
    // A difference is a Note, as the messages work and only the stored ID is not the model's. Both
    // blocks are printed in full so that they can be compared by eye.
    out.push_back({6, "message", Mark::Note,
                   text + "; the model's: " + hex_bytes(model.id) + " " + id_strings(model.id) +
                       printed(", %d of 16 bytes differ", differ),
                   "write the model's manufacturer ID from the EEPROM menu (KX4 7QF)"});
    return out;
}

}  // namespace app
