/*
 * Time here moves only by advance_to, which stops the run at the limit. ScriptedKeys drives it: a
 * read that has to wait jumps the clock to the key's time or to the end of the timeout, and a
 * timeout that ends without a key goes through nothing(), which catches endless polling.
 * RecordingSpeaker only reads its clock, to stamp each tone's start and end.
 */
#include "support/doubles.h"

#include "platform/machine.h"

namespace test {

void VirtualClock::sleep(milliseconds duration) {
    sleeps.push_back(duration);
    advance_to(now_ + duration);
}

void VirtualClock::advance_to(microseconds when) {
    if (when > limit) {
        now_ = limit;
        throw pc::RunStopped{"virtual time ran past the test's limit"};
    }
    if (when > now_) now_ = when;
}

void ScriptedKeys::type_after(milliseconds after, std::uint16_t key) {
    // Delays add up: with the clock at 0, 50 ms and then 30 ms make keys due at 50 and 80 ms.
    microseconds base = script_.empty() ? clock_.now() : script_.back().at;
    script_.push_back({key, base + after, true});
}

std::optional<std::uint16_t> ScriptedKeys::typed_meanwhile() {
    if (script_.empty() || !script_.front().timed || script_.front().at > clock_.now())
        return std::nullopt;
    std::uint16_t key = script_.front().key;
    script_.pop_front();
    return key;
}

std::optional<std::uint16_t> ScriptedKeys::next_key(std::optional<milliseconds> timeout) {
    if (script_.empty()) {
        if (!timeout) throw pc::RunStopped{"the key script ran out"};
        clock_.advance_to(clock_.now() + *timeout);
        return nothing();
    }
    ScriptKey next = script_.front();
    if (next.at > clock_.now()) {
        // A key due just as the timeout ends still counts: at 0 with 100 ms, a key at 100 ms is
        // returned.
        if (timeout && clock_.now() + *timeout < next.at) {
            clock_.advance_to(clock_.now() + *timeout);
            return nothing();
        }
        clock_.advance_to(next.at);
    }
    script_.pop_front();
    empty_polls_ = 0;
    return next.key;
}

// No key now. On a clock that has not moved since the last empty poll none
// can come either: a program that keeps polling like this would spin for
// ever.
std::optional<std::uint16_t> ScriptedKeys::nothing() {
    if (clock_.now() != last_empty_at_) {
        last_empty_at_ = clock_.now();
        empty_polls_ = 0;
    }
    if (++empty_polls_ >= kSpinLimit)
        throw pc::RunStopped{
            "the program polls the keyboard but never waits, and no key can arrive"};
    return std::nullopt;
}

void RecordingSpeaker::sound(unsigned hertz) {
    // A new tone ends the one sounding, so recorded tones never overlap.
    if (on_) nosound();
    tones.push_back({hertz, clock_.now(), clock_.now()});
    on_ = true;
}

void RecordingSpeaker::nosound() {
    if (!on_) return;
    tones.back().end = clock_.now();
    on_ = false;
}

}  // namespace test
