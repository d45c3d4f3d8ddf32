// The keys of a run: Esc at a step's deadline or a stop, the operator's
// keys dropped while a unit runs but on their turn.
#include <chrono>

#include "line/run.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace line {

namespace {

constexpr std::uint16_t kEscKey = 0x011B;
constexpr std::uint16_t kEnterKey = 0x1C0D;

}  // namespace

void StepKeys::set_running(bool running) {
    if (running && !running_) {
        dropped_ = 0;
        terminal_gone_.reset();
    }
    running_ = running;
}

std::optional<Stop> StepKeys::stop() {
    if (interruption_ != nullptr)
        if (std::optional<Stop> stop = interruption_->stop()) return stop;
    return terminal_gone_;
}

void StepKeys::dropped() {
    ++dropped_;
    const auto now = clock_.now();
    // The tone is not waited for: it may come in the middle of a transfer.
    if (tone_ != nullptr && (!last_drop_ || now - *last_drop_ > kBurst)) {
        tone_->sound(kToneHz);
        tone_->nosound();
    }
    last_drop_ = now;
}

void StepKeys::drop_operator_keys() {
    if (operator_ == nullptr || terminal_gone_) return;
    try {
        while (operator_->typed_meanwhile()) dropped();
    } catch (const pc::ProgramExit& exit) {
        // The terminal went away: the unit ends after what the bus carries.
        terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
    }
}

int StepKeys::drop_typed(std::chrono::milliseconds settle) {
    if (operator_ != nullptr && !terminal_gone_ && !stop()) {
        try {
            while (operator_->next_key(settle)) dropped();
        } catch (const pc::ProgramExit& exit) {
            terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
        }
    }
    return dropped_;
}

void StepKeys::drain_machine() {
    draining_ = true;
    while (pc::kbhit()) pc::getch();
    draining_ = false;
}

std::optional<std::uint16_t> StepKeys::operator_key(
    std::optional<std::chrono::milliseconds> timeout) {
    if (stop()) {
        // Esc once, to leave the screen or the question; a wait that must
        // end gets it again.
        if (pressed_esc_ && timeout) return std::nullopt;
        pressed_esc_ = true;
        return kEscKey;
    }
    try {
        return timeout && timeout->count() == 0 ? operator_->typed_meanwhile()
                                                : operator_->next_key(timeout);
    } catch (const pc::ProgramExit& exit) {
        // A signal ends the terminal's wait; else the terminal went away.
        if (!stop()) terminal_gone_ = Stop{"the operator's terminal closed", exit.status};
        pressed_esc_ = true;
        return kEscKey;
    }
}

std::optional<std::uint16_t> StepKeys::next_key(std::optional<std::chrono::milliseconds> timeout) {
    if (draining_) return std::nullopt;  // what the machine holds, and no more
    if (!running_ && operator_ != nullptr) return operator_->next_key(timeout);
    if (operator_turn_ && operator_ != nullptr) return operator_key(timeout);
    drop_operator_keys();
    if (clock_.now() >= deadline_ || (!cleaning_up_ && stop())) {
        pressed_esc_ = true;
        return kEscKey;
    }
    if (!timeout) return kEnterKey;  // a wait that must end: the EEPROM report
    return std::nullopt;
}

std::optional<std::uint16_t> StepKeys::typed_meanwhile() {
    // Between units the station reads its keys when it waits for them: a
    // scan stays whole in the key source, out of the machine's buffer.
    if (!running_ && operator_ != nullptr) return std::nullopt;
    if (operator_turn_ && operator_ != nullptr) return operator_key(std::chrono::milliseconds(0));
    return next_key(std::chrono::milliseconds(0));
}

}  // namespace line
