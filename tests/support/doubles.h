// Test doubles of the machine's devices.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/outward.h"

namespace test {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Virtual time: sleeping returns at once and advances the clock. Every sleep
// is remembered. Past `limit` a sleep stops the run (pc::RunStopped), so a
// program that waits for ever cannot hang a test.
class VirtualClock : public pc::Clock {
public:
    microseconds now() const override { return now_; }
    void sleep(milliseconds duration) override;
    void advance_to(microseconds when);

    std::vector<milliseconds> sleeps;  // every sleep, in order
    microseconds limit = std::chrono::hours(1);

private:
    microseconds now_{0};
};

// A clock that runs `at_pause` before each pause of `inner`: a test's look at
// the screen or the monitor at every pause the program makes.
class WatchedClock : public pc::Clock {
public:
    WatchedClock(pc::Clock& inner, std::function<void()> at_pause)
        : inner_(inner), at_pause_(std::move(at_pause)) {}
    microseconds now() const override { return inner_.now(); }
    void sleep(milliseconds duration) override {
        at_pause_();
        inner_.sleep(duration);
    }

private:
    pc::Clock& inner_;
    std::function<void()> at_pause_;
};

// One scripted key: available once the virtual clock reaches `at`; `timed`
// for a key typed at its time whatever the program does.
struct ScriptKey {
    std::uint16_t key;
    microseconds at{0};
    bool timed = false;
};

// Keys typed by a script. A key typed with `type` comes when the program
// reads the keyboard with no key waiting: the technician types the next key
// once the screen has taken the last. A key typed with `type_after` comes at
// its time: one due while the program is busy goes into the keyboard buffer
// then (typed_meanwhile), as a key held down or typed ahead does. When the
// script has run out and the program waits for a key, the run stops
// (pc::RunStopped); so does a program that polls again and again without the
// clock moving while no key is due, since no key can ever reach it.
class ScriptedKeys : public pc::KeySource {
public:
    explicit ScriptedKeys(VirtualClock& clock) : clock_(clock) {}
    std::optional<std::uint16_t> next_key(std::optional<milliseconds> timeout) override;
    std::optional<std::uint16_t> typed_meanwhile() override;

    void type(std::uint16_t key) { script_.push_back({key, {}}); }
    // The key arrives `after` the time the previous scripted key arrives
    // (or after now, for the first).
    void type_after(milliseconds after, std::uint16_t key);
    std::size_t remaining() const { return script_.size(); }

    // Empty polls in a row at one instant before the run is stopped.
    static constexpr long kSpinLimit = 100000;

private:
    std::optional<std::uint16_t> nothing();

    VirtualClock& clock_;
    std::deque<ScriptKey> script_;
    microseconds last_empty_at_{-1};
    long empty_polls_ = 0;
};

// A display of a chosen BIOS mode that counts what it was shown.
class TestPresenter : public pc::Presenter {
public:
    int video_mode() override { return mode; }
    void begin() override { ++begins; }
    void present(const pc::ScreenImage&) override { ++presents; }

    int mode = 3;
    int begins = 0;
    int presents = 0;
};

struct Tone {
    unsigned hertz;
    microseconds start;
    microseconds end;
};

// Remembers every tone with its start and end on the clock.
class RecordingSpeaker : public pc::Speaker {
public:
    explicit RecordingSpeaker(const pc::Clock& clock) : clock_(clock) {}
    void sound(unsigned hertz) override;
    void nosound() override;

    std::vector<Tone> tones;

private:
    const pc::Clock& clock_;
    bool on_ = false;
};

// A parallel port with nothing behind it: every register reads 0xFF.
class EmptyPort : public pc::PortBackend {
public:
    std::uint16_t lpt1_base() override { return base; }
    std::uint8_t read(unsigned) override { return 0xFF; }
    void write(unsigned, std::uint8_t) override {}
    void pause(microseconds) override {}

    std::uint16_t base = 0x378;
};

}  // namespace test
