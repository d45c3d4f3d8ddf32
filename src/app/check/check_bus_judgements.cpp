/*
 * Turns what the bench check was told or measured about its port or I2C bus, its two lines and its
 * clock into findings, each with a step, a topic, a mark, a sentence and a fix. The functions work
 * from their arguments and from constants and keep no state between calls, so made-up measurements
 * can be fed to them. Findings come out in the order they are to be read. judge_timing passes a
 * lost clock on to held_too_long, with clock_wait_bound as the limit. judge_realtime speaks of
 * "the longest intervals above", so its finding belongs after those of judge_timing.
 */
#include "app/check/check_bus_judgements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "bus/i2c_buses.h"
#include "ddc/protocol.h"

namespace app {

namespace {

using bus::IntervalMeter;
using bus::Nanos;

// A standard-mode interval this many times its minimum or more has the
// margin that slow edges on a long cable eat into (the bus pause is twice
// the standard-mode half period for that reason).
constexpr int kComfortableMargin = 2;

}  // namespace

// The step and the topic come from the caller because the same trouble can show in more than one
// step. Both durations have the same type, so swapping them would compile and give a sentence that
// contradicts itself: `held` is the measured hold, `bound` the wait it outlasted.
Finding held_too_long(int step, const char* topic, Nanos held, Nanos bound) {
    return {step, topic, Mark::Fail,
            "the monitor held SCL low for " + duration(held) +
                " at least, longer than the line driver waits for it (" + duration(bound) +
                "): clock pulses were lost and transfers go astray",
            "a monitor that holds the clock so long is busy, or still starting up: check "
            "again in a minute; give it more time between bits with --bus-delay 100; if it "
            "stays, its firmware cannot keep up with this bus"};
}

// --- Step 1 ------------------------------------------------------------------

Finding port_finding(const std::string& error, const char* topic) {
    // What to do, for each way the port's backend says it cannot have it.
    struct Advice {
        // A piece of the backend's own message, matched letter for letter. Rewording the message
        // there without changing it here loses the fix and falls back to the general advice below.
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
    // A port closed to the account says what to do itself, by the node's
    // owner and mode and the account's groups, after "; ".
    static const Advice kPortAdvice[] = {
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
    // Without a "; " the position is npos and this takes the whole message. Only the first "; "
    // splits: "A; do B; then C" gives the text "A" and leaves "do B; then C" as the advice.
    std::string text = error.substr(0, advice);
    // The topic is made a string first, since == on two C strings would compare their addresses.
    // Any topic but "bus" gets the port's table.
    const bool bus = std::string(topic) == "bus";
    for (const Advice& a :
         bus ? std::span<const Advice>(kBusAdvice) : std::span<const Advice>(kPortAdvice)) {
        // The whole message is searched, the part after "; " included. The first entry that
        // matches wins, and its fix takes the place of whatever advice the message carried.
        if (error.find(a.says) == std::string::npos) continue;
        // A hint in brackets at the end is the fix's to give.
        std::size_t hint = text.rfind(" (");
        // Only a bracket that closes the sentence is cut: "no such I2C bus (hint)" becomes "no
        // such I2C bus", while brackets in mid-sentence stay. The test for empty text must come
        // first, as back() needs a character.
        if (!text.empty() && text.back() == ')' && hint != std::string::npos) text.resize(hint);
        return {1, topic, Mark::Fail, text, a.fix};
    }
    // With no entry in the table the message's own advice is the fix; the 2 steps over the "; ". A
    // message without one is given whole, with a fix general enough for any device.
    if (advice != std::string::npos) return {1, topic, Mark::Fail, text, error.substr(advice + 2)};
    return {1, topic, Mark::Fail, error,
            "see that the device is the one the adapter or monitor is on, and that no other "
            "program or driver uses it"};
}

// A note and not a failure, since the port did open and can be used. The fix has one beginning and
// two endings: with a known `loader` it names that file, with an empty one it tells where such a
// line is usually found.
Finding shared_claim_finding(const std::string& device, const std::string& loader) {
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
    // The stages are judged in the order they were probed, because each conclusion leans on the
    // one before: only a line known to go high when released can show anything by going low. Past
    // the first test the faults are independent, so several can be reported at once.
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

    // A level of true is high, so the negated fields here mean a line that is low though nothing
    // on the adapter's side pulls it.
    if (!p.released.scl || !p.released.sda) {
        const char* lines = !p.released.scl && !p.released.sda ? "SCL and SDA both read"
                            : !p.released.scl                  ? "SCL reads"
                                                               : "SDA reads";
        std::string pins = !p.released.scl && !p.released.sda
                               ? std::string(scl_pins) + "; " + sda_pins
                           : !p.released.scl ? scl_pins
                                             : sda_pins;
        // One flag picks singular or plural for the fix, so that it reads "if both lines then read
        // high" or "if the line then reads high".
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
    // While one line is pulled the other is released and must stay high. With scl_pulled read as
    // SCL low, SDA low, SDA was dragged along, and that is a short. Either direction is enough to
    // say so.
    bool shorted = !p.scl_pulled.sda || !p.sda_pulled.scl;
    // This and the next test look at the pulled line itself: still high means that the pull did
    // not arrive or was not seen. Neither returns, so a dead drive on SCL does not hide one on
    // SDA.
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
    // Both lines were high at the start, or the function would have returned, so a low level here
    // came with the pulling: the line went down and did not recover. The levels are negated so
    // that `low` is true for the faulty case.
    for (auto [low, name] :
         {std::pair{!p.released_again.scl, "SCL"}, std::pair{!p.released_again.sda, "SDA"}})
        if (low)
            fail(std::string(name) + " stays low after it was pulled and released",
                 "the line does not come back up: it needs its pull-up to +5 V (in the "
                 "monitor or the adapter)");
    // Reached with nothing in the list only if every test above passed, so a result is either this
    // single finding or failures alone.
    if (out.empty())
        out.push_back({3, "lines", Mark::Ok,
                       "SCL and SDA read high when released and low when pulled, each on its "
                       "own",
                       ""});
    return out;
}

// --- Step 4 ------------------------------------------------------------------

Nanos clock_wait_bound(Nanos access) {
    // N reads with a write between each two make 2N - 1 accesses: 10 reads would be 19 accesses,
    // or 19 us at 1 us each. On a fast port that can be less than the stretch allowance, which is
    // then the bound. The type is spelled out so that the microseconds are converted before the
    // comparison.
    return std::max<Nanos>((2 * link_timing::kLineWaitReads - 1) * access,
                           std::chrono::microseconds(link_timing::kClockStretchMicros));
}

std::vector<Finding> judge_timing(const BusTiming& t) {
    std::vector<Finding> out;
    // The intervals are left out altogether here, since figures taken while the clock was lost
    // would look like a measurement.
    if (t.lost_clock) {
        out.push_back(held_too_long(4, "timing", t.longest_hold, clock_wait_bound(t.access)));
        return out;
    }
    const auto& bounds = IntervalMeter::kStandardMode;
    // An interval that was never seen counts as zero here, which serves only the clock figure
    // below; the loop skips it instead.
    auto seen = [&t](IntervalMeter::Interval i) { return t.shortest[i].value_or(Nanos(0)); };
    Nanos low = seen(IntervalMeter::Low);
    Nanos high = seen(IntervalMeter::High);
    // A thousand divided by a period in microseconds gives kHz: 10 us low and 10 us high are 20
    // us, so 50.0 kHz. Built from the two shortest times it is the fastest the clock can have
    // been, hence "at most" in the text. With nothing measured it is 0 rather than a division by
    // zero.
    double khz = low + high > Nanos(0) ? 1e3 / micros(low + high) : 0.0;

    std::vector<std::string> too_short, thin;
    std::string margins, longest;
    for (int i = 0; i < IntervalMeter::kIntervals; ++i) {
        // Not measured is not the same as too short: such an interval appears in none of the lists
        // and fails nothing.
        if (!t.shortest[i]) continue;
        Nanos shortest = *t.shortest[i];
        Nanos minimum = bounds[i].minimum;
        std::string measured = fmt::format("{} {} (at least {})", bounds[i].name,
                                           duration(shortest).c_str(), duration(minimum).c_str());
        // Against a minimum of 4.7 us, 4.5 us is too short, 4.7 us up to just under 9.4 us is
        // thin, and 9.4 us or more goes in neither list.
        if (shortest < minimum)
            too_short.push_back(measured);
        else if (shortest < kComfortableMargin * minimum)
            thin.push_back(measured);
        if (!margins.empty()) margins += ", ";
        // The sign is written apart and the smaller time taken from the larger, so duration() is
        // not handed a negative value: 4.5 us against 4.7 us shows as a minus and 0.2 us.
        margins += fmt::format(
            "{} {}{}", bounds[i].name, shortest >= minimum ? "+" : "-",
            duration(shortest >= minimum ? shortest - minimum : minimum - shortest).c_str());
        // The bus free time's longest is the pause between messages.
        if (t.longest[i] && i != IntervalMeter::BusFree)
            longest += fmt::format("{}{} {}", longest.empty() ? "" : ", ", bounds[i].name,
                                   duration(*t.longest[i]).c_str());
    }
    auto joined = [](const std::vector<std::string>& parts) {
        std::string s;
        for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
        return s;
    };
    std::string slower = fmt::format("slow the bus: add --bus-delay {} (or more)", kSlowerPause);

    // Any interval that is too short fails this finding, not just the SCL low and high times its
    // sentence names.
    Mark clock_mark = too_short.empty() ? Mark::Ok : Mark::Fail;
    out.push_back(
        {4, "timing", clock_mark,
         fmt::format("SCL low at least {}, high at least {}: a clock of {:.1f} kHz at most "
                     "(standard mode: 4.7 us, 4.0 us, 100 kHz)",
                     duration(low).c_str(), duration(high).c_str(), khz),
         ""});
    if (!too_short.empty()) {
        // back() is still the clock finding here; this has to stay ahead of the next push_back, or
        // the words would land on another finding.
        out.back().text += "; too short for standard mode: " + joined(too_short);
        out.back().fix = slower;
    }
    out.push_back(
        {4, "timing", Mark::Ok,
         fmt::format("a port access takes {}; the line driver waits up to {} for a held "
                     "clock",
                     duration(t.access).c_str(), duration(clock_wait_bound(t.access)).c_str()),
         ""});
    // Marked Ok even with a negative margin among the figures, because the failure already stands
    // on the clock finding.
    out.push_back({4, "timing", Mark::Ok, "margins over the standard-mode minima: " + margins, ""});
    // A clock held up while the program was not running (another task, an
    // interrupt) shows as a long interval; the standard mode sets no most.
    if (!longest.empty())
        out.push_back({4, "timing", Mark::Ok, "the longest seen: " + longest, ""});
    // Left out when something is too short: that finding carries the same fix, and slowing the bus
    // widens the thin intervals too.
    if (too_short.empty() && !thin.empty())
        out.push_back({4, "timing", Mark::Note,
                       "less than twice the minimum, a thin margin for slow edges on a long "
                       "cable: " +
                           joined(thin),
                       slower});
    return out;
}

// --- Step 1 on an I2C bus: what sysfs tells ------------------------------------

Finding judge_realtime(const bus::Realtime& r) {
    // The priority in the advice comes from the constant, so the limit the user is told to set
    // follows it if it changes.
    const std::string limits =
        "let the lp group have it: the lines '@lp - rtprio " + std::to_string(bus::kBusPriority) +
        "' and '@lp - memlock unlimited' in /etc/security/limits.d/iicadj.conf, then log in "
        "again";
    // A priority above 0 stands for real-time scheduling. The cases run from best to worst, and
    // the lesser two are notes, since the bus still works and is only open to delays.
    if (r.priority > 0 && r.memory_locked)
        return {4, "timing", Mark::Ok,
                fmt::format("the bus runs at real-time priority (SCHED_FIFO {}) with the program's "
                            "memory locked: other tasks and page faults do not hold up its clock",
                            r.priority),
                ""};
    if (r.priority > 0)
        return {4, "timing", Mark::Note,
                fmt::format("the bus runs at real-time priority (SCHED_FIFO {}), but the program's "
                            "memory is not locked (",
                            r.priority) +
                    r.memory_why_not + "): a page fault can still hold up a clock pulse",
                limits};
    return {4, "timing", Mark::Note,
            "the bus runs at the normal priority (" + r.why_not +
                (r.memory_locked ? "" : "; its memory not locked") +
                "): on a loaded PC another task can hold up a clock pulse (the longest "
                "intervals above show it)",
            limits};
}

std::vector<Finding> judge_bus(const bus::BusInfo& b) {
    // Each test below adds its own finding, so several can apply to one bus. The list stays empty
    // when there is nothing to tell, which is no failure.
    std::vector<Finding> out;
    auto add = [&out](Mark mark, std::string text, std::string fix = "") {
        out.push_back({1, "bus", mark, std::move(text), std::move(fix)});
    };
    if (!b.adapter.empty())
        add(Mark::Ok, "i2c-" + std::to_string(b.number) + " is " + b.adapter +
                          (b.connector.empty() ? "" : ", the DDC bus of " + b.connector));
    // The panel is tested first because it is the graver case: a bus that is both a panel's and
    // skipped gets only the failure, without the milder note beside it.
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
    // A driver at the monitor's address fails, as its messages mix with the program's own; one at
    // the EDID's address, below, gets only a note, as it may merely read there. Both can be
    // reported for the same bus.
    if (!b.monitor_driver.empty())
        add(Mark::Fail,
            "the kernel driver " + b.monitor_driver +
                " has bound the monitor's address 0x37 on this bus: its own messages to the "
                "monitor mix with the program's",
            "unbind it with '" + bus::unbind_hint(b.number, ddc::kMonitorI2c, b.monitor_driver) +
                "'");
    if (!b.edid_driver.empty())
        add(Mark::Note,
            "the kernel driver " + b.edid_driver +
                " has bound the EDID's address 0x50 on this bus and may read it meanwhile",
            "unbind it with '" + bus::unbind_hint(b.number, ddc::kEdidI2c, b.edid_driver) + "'");
    if (b.nvidia())
        add(Mark::Note,
            "this bus is the proprietary NVIDIA driver's: some of its builds refuse the "
            "combined I2C request (I2C_RDWR), and the program then sends each message by "
            "write() and read(); its hardware I2C is also known to fail DDC messages at its "
            "own speed",
            "if the monitor's messages fail here, " + bus::nvidia_hint());
    return out;
}

}  // namespace app
