#include "platform/machine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pc {

namespace {

std::vector<void (*)()>& resets() {
    static std::vector<void (*)()> list;
    return list;
}

void blank(std::array<std::uint8_t, kVideoBytes>& memory) {
    for (int i = 0; i < kVideoBytes; i += 2) {
        memory[i] = ' ';
        memory[i + 1] = 0x07;
    }
}

}  // namespace

Machine::Machine(const Devices& devices) : devices_(devices) {
    blank(colour_);
    blank(mono_);
}

std::uint8_t* Machine::segment(unsigned segment) {
    if (segment == 0xB800) return colour_.data();
    if (segment == 0xB000) return mono_.data();
    return nullptr;
}

int Machine::video_mode() {
    if (!mode_) mode_ = devices_.presenter->video_mode();
    return *mode_;
}

unsigned Machine::active_segment() { return video_mode() == 7 ? 0xB000 : 0xB800; }

void Machine::begin_screen() {
    if (screen_in_use_) return;
    screen_in_use_ = true;
    devices_.presenter->begin();
}

void Machine::flush() {
    if (!screen_in_use_) return;
    ScreenImage image;
    image.cells = screen();
    image.cursor_column = cursor_column;
    image.cursor_row = cursor_row;
    image.cursor_visible = cursor_start <= cursor_end;
    image.monochrome = video_mode() == 7;
    devices_.presenter->present(image);
}

std::optional<std::uint16_t> Machine::peek_key(bool wait) {
    while (queue_.empty()) {
        flush();
        bool idle = activity_ == activity_at_empty_poll_;
        auto key = devices_.keys->next_key(
            wait || idle ? std::nullopt : std::optional(std::chrono::milliseconds(0)));
        if (!key) {
            activity_at_empty_poll_ = activity_;
            return std::nullopt;
        }
        // bioskey(1) reports a key by its non-zero value: a 0 would sit at
        // the front of the queue unseen and block every key behind it.
        if (*key != 0) queue_.push_back(*key);
    }
    activity_at_empty_poll_ = ~0UL;
    return queue_.front();
}

std::uint16_t Machine::take_key() {
    auto key = peek_key(true);
    queue_.pop_front();
    return *key;
}

Machine* installed_machine = nullptr;

void no_machine() {
    std::fputs("iicadj: no machine installed\n", stderr);
    std::abort();
}

MachineScope::MachineScope(Machine& machine) {
    installed_machine = &machine;
    reset_global_state();
}

MachineScope::~MachineScope() { installed_machine = nullptr; }

GlobalState::GlobalState(void (*reset)()) { resets().push_back(reset); }

void reset_global_state() {
    for (auto reset : resets()) reset();
}

}  // namespace pc
