#include "platform/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/keys.h"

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
    // A screen the presenter has just been shown is not shown again: a
    // screen's pauses come in pairs with nothing drawn between them.
    bool same = shown_.valid &&
                std::equal(image.cells, image.cells + kVideoBytes, shown_.cells.begin()) &&
                image.cursor_column == shown_.image.cursor_column &&
                image.cursor_row == shown_.image.cursor_row &&
                image.cursor_visible == shown_.image.cursor_visible &&
                image.monochrome == shown_.image.monochrome;
    if (same) return;
    std::copy(image.cells, image.cells + kVideoBytes, shown_.cells.begin());
    shown_.image = image;
    shown_.valid = true;
    devices_.presenter->present(image);
}

std::optional<std::uint16_t> Machine::peek_key(bool wait) {
    while (queue_.empty()) {
        flush();
        bool idle = activity_ == activity_at_empty_poll_;
        bool unbounded = wait || idle;
        auto key = devices_.keys->next_key(unbounded ? std::nullopt
                                                     : std::optional(std::chrono::milliseconds(0)));
        if (!key) {
            if (unbounded) throw RunStopped{"the program waits for a key and none can come"};
            activity_at_empty_poll_ = activity_;
            return std::nullopt;
        }
        accept(*key);
    }
    activity_at_empty_poll_ = ~0UL;
    return queue_.front();
}

std::uint16_t Machine::take_key() {
    peek_key(true);
    // What came meanwhile is in the buffer before this key leaves it, as it
    // was on the PC: a key typed while the buffer was full is dropped.
    gather_keys();
    std::uint16_t key = queue_.front();
    queue_.pop_front();
    extended_in_hand = false;
    esc_dropped_ = false;
    return key;
}

void Machine::gather_keys() {
    if (!screen_in_use_) return;
    gathered_at_ = devices_.clock->now();
    // A bounded number a time, so that a source that never runs dry cannot
    // hold the program here; what is left comes at the next look.
    for (int n = 0; n < kGatherMostKeys; ++n) {
        auto key = devices_.keys->typed_meanwhile();
        if (!key) break;
        accept(*key);
    }
}

void Machine::accept(std::uint16_t key) {
    // bioskey(1) reports a key by its non-zero value: a 0 would sit at the
    // front of the queue unseen and block every key behind it.
    if (key == 0) return;
    // An extended key keeps its place while the program works on it.
    if (queue_.size() + (pending_scan || extended_in_hand ? 1 : 0) < kKeyBufferKeys) {
        queue_.push_back(key);
        return;
    }
    if ((key & 0xFF) == ascii::kEsc) esc_dropped_ = true;
    // The tone is not waited for: it may come in the middle of a bus
    // transfer.
    devices_.speaker->sound(kOverflowToneHz);
    devices_.speaker->nosound();
}

bool Machine::take_keys_through_esc() {
    // The program reads the keyboard here: a key for a reader, then what
    // came meanwhile.
    if (auto key = devices_.keys->next_key(std::chrono::milliseconds(0))) accept(*key);
    gather_keys();
    auto esc = std::find_if(queue_.begin(), queue_.end(),
                            [](std::uint16_t key) { return (key & 0xFF) == ascii::kEsc; });
    if (esc != queue_.end()) {
        queue_.erase(queue_.begin(), esc + 1);
    } else if (esc_dropped_) {
        queue_.clear();
    } else {
        return false;
    }
    esc_dropped_ = false;
    pending_scan.reset();
    extended_in_hand = false;
    return true;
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
