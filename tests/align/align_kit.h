// What the tests of the alignment screens share: a machine on the simulated
// monitor with a model whose controls are told apart by their codes, the
// messages the monitor received, the screen's frame, and keys that run a
// test's own step just before they arrive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus/faults.h"
#include "support/harness.h"

namespace test {

// Control k has the code 0x40 + k and the maximum 255 (tilt 255 too), the
// colour numbers go up to 3; Cal_Mnt row 0 holds 100, 110, ... 150, row 1
// the offsets 1, -2, 3, -4, 5, -6.
void load_test_model();
inline constexpr int code_of(int k) { return 0x40 + k; }

// One set-control message as the monitor saw it.
struct Sent {
    int code;
    int value;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s);

// A key source that runs `before(n)` once before the n-th key (from 0)
// leaves the script: when the program first asks for a key after the one
// before it was taken. A timed key the machine takes in meanwhile passes
// without it.
struct HookedKeys : pc::KeySource {
    explicit HookedKeys(ScriptedKeys& keys) : inner(keys) {}
    std::optional<std::uint16_t> next_key(std::optional<milliseconds> timeout) override;
    std::optional<std::uint16_t> typed_meanwhile() override {
        auto key = inner.typed_meanwhile();
        if (key) ++delivered;
        return key;
    }

    ScriptedKeys& inner;
    std::function<void(int)> before = [](int) {};
    int delivered = 0;
    int ran_for = -1;
};

// A test machine on the simulated monitor (with `faults`), the screen in
// colour, the test model loaded, the work area and help line drawn, its keys
// hooked.
struct ScreenMachine {
    explicit ScreenMachine(const bus::Faults& faults = {});

    // Runs `screen` until it returns; fails the test if it does not.
    void run(void (*screen)());
    // Runs `screen` like run() and tells which of the titles of its first
    // `bars` bars (0-based row 7, 9, ..., column 52) it draws again between
    // key `mark_at` and the next: each title is overwritten just before key
    // `mark_at` arrives, and one blank again just before the next was redrawn.
    std::vector<bool> run_watching_titles(void (*screen)(), int bars, int mark_at);

    // The set-control messages received, in order (well framed ones only).
    std::vector<Sent> sent() const;
    // Transfers that were messages (framed or not), and presence checks.
    int messages() const;
    int presence_checks() const;
    // Messages the monitor acted on.
    int acted() const;

    // The frame of an adjustment screen (1-based corners) in 0x3F, with
    // `heading` on its top border from `heading_column` in 0x1F.
    ::testing::AssertionResult framed(int left, int top, int right, int bottom, int heading_column,
                                      const std::string& heading) const;
    // The area the screens clear on leaving: blank on light grey.
    ::testing::AssertionResult area_cleared() const;
    // The value field of the bar on 1-based `row`.
    std::string value_at(int row) const { return t.text(38, row, 3); }

    TestMachine t;
    HookedKeys hooked;
};

}  // namespace test
