// The one machine the system talks to: video memory, console state, keyboard
// queue, and the devices behind them. Whoever runs the program (src/app, or a
// test) builds a Machine from its devices and installs it with MachineScope.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/global_state.h"
#include "platform/outward.h"

namespace pc {

// Thrown by exit_program; caught by whoever runs the program.
struct ProgramExit {
    int status;
};

// Thrown when a run must stop: the program waits for a key that cannot come
// (the key source has none left: a test's script ran out, a machine without
// keys), or a test's virtual time ran past its limit.
struct RunStopped {
    std::string reason;
};

struct Devices {
    Presenter* presenter;
    KeySource* keys;
    Clock* clock;
    Speaker* speaker;
    PortBackend* ports;  // nullptr: no parallel port (BIOS word 0)
    // The monitor's bus a message at a time; nullptr on a machine that
    // reaches it through the parallel port's lines.
    MessageBus* messages = nullptr;
};

class Machine {
public:
    explicit Machine(const Devices& devices);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The devices may be swapped between runs (a test choosing its port).
    Devices& devices() { return devices_; }

    // The parallel port as the port accesses reach it: the backend and the
    // base address its BIOS word gives (0 without a backend). The base is
    // asked once per backend (it never changes for a backend) and kept here,
    // so that a port access costs no call to find it.
    struct PortWindow {
        PortBackend* backend = nullptr;
        unsigned base = 0;
    };
    const PortWindow& port_window() {
        if (port_window_.backend != devices_.ports)
            port_window_ = {devices_.ports, devices_.ports ? devices_.ports->lpt1_base() : 0u};
        return port_window_;
    }

    // A factory write may go to a display whose EDID names another model
    // than the model's (the command line said so): monitor_confirmed asks
    // nothing and goes on.
    bool any_display = false;

    // Video memory of both text segments.
    std::uint8_t* segment(unsigned segment);
    // The segment the display shows: 0xB000 in mode 7, 0xB800 otherwise.
    unsigned active_segment();
    std::uint8_t* screen() { return segment(active_segment()); }
    int video_mode();

    // Shared cursor (0-based) and shape.
    int cursor_column = 0;
    int cursor_row = 0;
    int cursor_start = 6;
    int cursor_end = 7;

    // Console state: the window (1-based, inclusive) and the attribute.
    int win_left = 1, win_top = 1, win_right = 80, win_bottom = 25;
    std::uint8_t attribute = 0x07;

    // The screen comes into use: tells the presenter once.
    void begin_screen();
    bool screen_in_use() const { return screen_in_use_; }

    // Shows the current screen image; called whenever the program is about
    // to wait. An image the presenter was shown last is not shown again.
    void flush();

    // Keyboard: the PC's keyboard buffer. At most kKeyBufferKeys keys wait
    // for the program; a key that comes while they do is dropped with a
    // short tone, as the BIOS did. An extended key the program reads by
    // console input keeps its place among them while the program works on
    // it: from its first byte (0) through its scan code until the program
    // takes the next key. So an arrow held down, two passes of a screen a
    // key, leaves no more keys than the screen works off within a second of
    // its release. The PC's keyboard interrupt took each key
    // as it was typed; here keys come from the key source into the buffer
    // whenever the program reads the keyboard and, once the screen is in use,
    // whenever it spends time: after each delay, and during the bus driver's
    // pauses at most every kGatherEveryMs. So a key held down fills the
    // buffer while a screen is busy, and the screen stops soon after the key
    // is released.
    static constexpr std::size_t kKeyBufferKeys = 15;
    static constexpr unsigned kOverflowToneHz = 880;
    static constexpr long kGatherEveryMs = 1;

    // `wait` false: a key if one is waiting now, else nothing (after a query
    // that finds nothing and a program that did nothing else since the last
    // such query, waits for one: a loop that only polls the keyboard costs no
    // time). A key source that gives nothing to a wait without a time limit
    // has no key to come: RunStopped.
    std::optional<std::uint16_t> peek_key(bool wait);
    // Waits for the next key (RunStopped as above) and takes it.
    std::uint16_t take_key();
    // Takes into the buffer what the key source has ready now (nothing
    // before the screen is in use).
    void gather_keys();
    // The same from the bus driver's pauses: at most every kGatherEveryMs of
    // the clock, so that the pauses stay cheap.
    void gather_keys_in_pause() {
        if (++pauses_since_look_ < kPausesPerLook) return;
        pauses_since_look_ = 0;
        if (devices_.clock->now() - gathered_at_ >= std::chrono::milliseconds(kGatherEveryMs))
            gather_keys();
    }
    // An addition of ours to the BIOS, for the waits that Esc cancels: when
    // Esc (ASCII 27) waits in the buffer, takes it and every key before it
    // (and a scan code console input holds) and returns true; also when an
    // Esc was dropped for want of room since the program last took a key
    // (the whole buffer is taken then), so that a full buffer never keeps a
    // wait from being left. Else false, and the buffer stays as it is. It
    // reads the keyboard first, as kbhit does, without waiting.
    bool take_keys_through_esc();
    std::size_t keys_waiting() const { return queue_.size(); }
    // Console input keeps the scan code of an extended key between calls.
    std::optional<std::uint8_t> pending_scan;
    // An extended key console input has given whole, its place kept until
    // the next key is taken.
    bool extended_in_hand = false;

    // Anything the program does other than poll the keyboard (output, delay,
    // port access) counts here, so an idle polling loop can be recognised.
    void activity() { ++activity_; }

    // Messages for standard error held back while the screen is in use;
    // whoever runs the program writes them after restoring the terminal.
    std::string deferred_stderr;

    // Heap: a budget of allocations that succeed, for tests; unlimited by
    // default.
    std::optional<long> allocations_left;

private:
    Devices devices_;
    PortWindow port_window_;
    std::array<std::uint8_t, kVideoBytes> colour_{};
    std::array<std::uint8_t, kVideoBytes> mono_{};
    std::optional<int> mode_;
    bool screen_in_use_ = false;
    // What the presenter was shown last.
    struct Shown {
        std::array<std::uint8_t, kVideoBytes> cells{};
        ScreenImage image;
        bool valid = false;
    } shown_;
    // A key from the key source into the buffer, or dropped with a tone.
    void accept(std::uint16_t key);

    std::deque<std::uint16_t> queue_;
    bool esc_dropped_ = false;  // since the program last took a key
    std::chrono::microseconds gathered_at_{0};
    static constexpr int kPausesPerLook = 16;    // a clock reading every so many pauses
    static constexpr int kGatherMostKeys = 256;  // keys taken from the source at one look
    int pauses_since_look_ = 0;
    unsigned long activity_ = 0;
    unsigned long activity_at_empty_poll_ = ~0UL;
};

// The installed machine; calling pc functions without one is a programming
// error and aborts. Inline: every port access of the bus driver asks for it.
extern Machine* installed_machine;  // set by MachineScope only
[[noreturn]] void no_machine();
inline Machine& machine() {
    if (!installed_machine) no_machine();
    return *installed_machine;
}

// Installs a machine for its lifetime and resets the system's global state,
// as loading the program afresh would.
class MachineScope {
public:
    explicit MachineScope(Machine& machine);
    ~MachineScope();
    MachineScope(const MachineScope&) = delete;
    MachineScope& operator=(const MachineScope&) = delete;
};

}  // namespace pc
