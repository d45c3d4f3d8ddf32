/*
 * Turns the measured outcome of presence checks and transfers into findings with advice.
 * judge_monitor picks the one cause that explains most and returns a single finding, while
 * judge_message can report several troubles of one run side by side. The wording that depends on
 * the kind of bus comes in through BusWords, or follows from whether a ClockHolds is present.
 * transfer_trouble is the common end for transfers that failed in some way other than a plain
 * missing acknowledge.
 */
#include "app/check/check_judgements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "bus/messages.h"
#include "ddc/protocol.h"

namespace app {

namespace {

using bus::Nanos;

// The monitor at `address` answered, but only after `tries` presence checks.
Finding slow_to_wake(const char* address, int tries, Nanos waited) {
    // A late answer is still an answer, so this is a Note and leaves the bench usable.
    return {5, "monitor", Mark::Note,
            fmt::format("the monitor answers at {}, but only after {} tries ({}): it was still "
                        "starting up, or is slow to wake",
                        address, tries, duration(waited).c_str()),
            "give it time after switching it on; the program's screens wait for it too"};
}

// Nothing answered at the monitor's `address`, though the EDID EEPROM did.
Finding not_listening(const char* address, const char* edid_address) {
    return {
        5, "monitor", Mark::Fail,
        fmt::format("nothing answers at {} within {}, though the EDID EEPROM answers at {}: the "
                    "cable and the bus work, the monitor's microcontroller does not listen",
                    address, duration(kAnswerWait).c_str(), edid_address),
        "switch the monitor on and let it start; if it is on, switch DDC/CI on in its own "
        "menu, where it has the setting; a converter or KVM switch on the way may pass the "
        "EDID alone: connect the monitor directly"};
}

}  // namespace

// Meant for endings that are failures; the callers here deal with Ok and Nack themselves. `what`
// is the start of the sentence, to which the outcome is appended. The finding keeps the `topic`
// pointer without a copy, so the text must outlive it, as a string literal does.
Finding transfer_trouble(int step, const char* topic, pc::TransferStatus status,
                         const std::string& what) {
    // A timeout points to a line held low and has advice of its own; the other endings are put
    // down to the adapter.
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

// These are 7-bit addresses, the 8-bit ones without their read/write bit: 6E and 6F both become
// 37, and A0 becomes 50. That is why `monitor` and `reads` are the same here. With lines_tested
// false, judge_edid takes 128 zero bytes for a Fail instead of a Note.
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

// The order of the tests matters: each later one relies on the earlier causes being ruled out, and
// the last return stands for complete silence.
std::vector<Finding> judge_monitor(const MonitorSearch& s, const BusWords& words) {
    const bool answered = s.last == pc::TransferStatus::Ok;
    if (answered && s.tries == 1) return {{5, "monitor", Mark::Ok, words.answers, ""}};
    if (answered) return {slow_to_wake(words.monitor, s.tries, s.waited)};
    // A clock held past the bound can spoil the checks by itself, so it is named before the way
    // the last try ended is looked at. The optional is empty where the lines are not in sight.
    if (s.clock && s.clock->gave_up > 0)
        return {held_too_long(5, "monitor", s.clock->longest, s.clock->bound)};
    // Past this line the last try ended in Nack, so the bus worked and nobody answered.
    if (s.last != pc::TransferStatus::Nack)
        return {transfer_trouble(5, "monitor", s.last,
                                 std::string("the presence checks at ") + words.monitor)};
    // An answer from the EDID address shows that the cable and the bus carry signals, which
    // narrows the fault to the monitor's side.
    if (s.edid_answered) return {not_listening(words.monitor, words.edid)};
    return {{5, "monitor", Mark::Fail,
             fmt::format("nothing answers at {}, nor at the EDID address {}, within ",
                         words.monitor, words.edid) +
                 duration(kAnswerWait) + words.nobody,
             words.connect}};
}

// The tests are not exclusive. With 7 checks acknowledged, 2 timed out and 1 not acknowledged, the
// result holds a Fail for the timeouts and another for "only 7 of 10".
std::vector<Finding> judge_message(const PresenceRun& r) {
    std::vector<Finding> out;
    // The line driver's own presence checks, where a held clock shows on
    // the lines; on an I2C bus the kernel's adapter waits for it and a
    // clock held too long ends the transfer.
    const bool lines = r.clock.has_value();
    // `lines` also guards the access to the optional, here and in the last test.
    if (lines && r.clock->gave_up > 0)
        out.push_back(held_too_long(6, "message", r.clock->longest, r.clock->bound));
    if (r.timed_out)
        out.push_back(transfer_trouble(
            6, "message", pc::TransferStatus::Timeout,
            fmt::format("{} of {} presence checks in a row", r.timed_out, kPresenceRun)));
    // `other` keeps just the last such ending, so there is one finding however many checks ended
    // that way.
    if (r.other != pc::TransferStatus::Ok)
        out.push_back(transfer_trouble(6, "message", r.other, "presence checks"));
    if (r.acknowledged < kPresenceRun) {
        std::string text = fmt::format("only {} of {} presence checks in a row were acknowledged",
                                       r.acknowledged, kPresenceRun);
        std::string fix = "a loose contact or noise on the lines: check the plugs and the cable";
        // The advice on --bus-delay is given only where the line driver makes the clock.
        if (lines) {
            text += ": the monitor answers now and then";
            fix += fmt::format(" (the shorter the better), or slow the bus with --bus-delay {}",
                               kSlowerPause);
        }
        out.push_back({6, "message", Mark::Fail, text, fix});
    } else {
        // All ten were acknowledged, so the words "none timed out" hold without looking at the
        // counter.
        out.push_back({6, "message", Mark::Ok,
                       fmt::format("{} presence checks in a row acknowledged", kPresenceRun) +
                           (lines ? ""
                                  : "; none timed out (the kernel's adapter waits for a held "
                                    "clock itself)"),
                       ""});
    }
    // Only when the driver never gave up: the opposite case already has its Fail above. Holds
    // within the bound are Ok, and the longest is shown beside the bound.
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

std::vector<Finding> judge_probe_ways(const ProbeWays& w) {
    using pc::TransferStatus;
    // Without a zero-length message there is nothing to set the read against.
    if (w.zero_length == TransferStatus::Unsupported) return {};
    const bool zero = w.zero_length == TransferStatus::Ok;
    const bool read = w.read == TransferStatus::Ok;
    // Only success counts: two failures of different kinds, such as Nack and Timeout, also agree
    // and give no note.
    if (zero == read) return {};
    // The same disagreement has two readings: a real zero-length message means the monitor does
    // not answer reads, a made-up one says nothing about the monitor.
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
    // What remains is a read that succeeded where the zero-length message did not.
    return {{5, "monitor", Mark::Note,
             "a read at 37 is answered, a zero-length message there is not: the presence check "
             "reads where the zero-length message goes unanswered",
             ""}};
}

}  // namespace app
