// Random keys through the whole program: IICADJ_SOAK_KEYS key values (20,000
// unless the environment says otherwise; the soak run, scripts/soak.sh, types
// a million), from IICADJ_SOAK_SEED, on the virtual clock and the simulated
// monitor. The program is started as at the bench on the sample model, runs
// for up to 1,000 keys and is started again with the next fault of the
// simulated monitor or bus (none among them), in colour and, every third
// time, in monochrome mode 7, on the parallel port's lines and, every fourth
// time, by messages over the i2c-dev test adapter. Throughout:
//   - no crash (the sanitizer build: nothing read or written outside any
//     table or buffer);
//   - no hang: between two reads of the keyboard at most 3 s of virtual time
//     and 10^7 port accesses (by messages: the test adapter's accesses to its
//     lines) pass, so every key is handled within a bounded number of steps;
//   - nothing written outside video memory: the text segment the mode does
//     not show stays as it was, blank;
//   - the program ends only through its exit dialog (status 1);
//   - the model file is unchanged;
// and every screen of the menus is visited. After the last key the program
// still answers the menu: back on the bar with F10 and Esc, D opens the
// first pull-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bus/faults.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "reliability_kit.h"
#include "shell/adjust.h"
#include "shell/menu.h"
#include "support/harness.h"

namespace {

using namespace pc::key;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr long kKeysPerRun = 1000;
constexpr microseconds kMostTimePerKey = std::chrono::seconds(3);
constexpr std::uint64_t kMostAccessesPerKey = 10000000;

long from_environment(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : otherwise;
}

// The faults each run of the program gets in turn.
const std::vector<std::string> kFaults = {
    "",
    "late=30",
    "absent",
    "nack=4:40",
    "nack=0:15",
    "nack=12",
    "ignore-writes",
    "mute-reads",
    "mid-read",
    "busy=120",
    "alter=AE:80,alter=AE:C3,alter=AC:F5",
    "stretch=900",
    "stretch=3000",
    "sda-low",
    "scl-low",
    "no-adapter",
    "no-lpt",
};

// Every item of the pull-downs, counted when it runs.
int visits[kPulldowns + 1][kPulldownItems];
void (*screens[kPulldowns + 1][kPulldownItems])();
template <int K, int R>
void counted() {
    ++visits[K][R];
    screens[K][R]();
}
template <int K, int R>
void watch_one() {
    if (dispatch[K][R].screen == nullptr) return;
    screens[K][R] = dispatch[K][R].screen;
    dispatch[K][R].screen = counted<K, R>;
}
template <int K>
void watch_pulldown() {
    watch_one<K, 0>();
    watch_one<K, 1>();
    watch_one<K, 2>();
}
void watch_screens() {
    watch_pulldown<1>();
    watch_pulldown<2>();
    watch_pulldown<3>();
    watch_pulldown<4>();
    watch_pulldown<5>();
    watch_pulldown<6>();
}

// A random key value: the keys of the menus and screens most often, then any
// key a PC keyboard gives, then any 16-bit value at all.
class KeyMaker {
public:
    explicit KeyMaker(unsigned seed) : rng_(seed) {
        for (char c = 0x20; c < 0x7F; ++c) keyboard_.push_back(from_ascii(c));
        for (int n = 1; n <= 12; ++n) keyboard_.push_back(f(n));
        for (int n = 1; n <= 10; ++n) keyboard_.push_back(shift_f(n));
        for (std::uint16_t k : {kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
                                kTab, kShiftTab, kBackspace, kEnter, kEsc})
            keyboard_.push_back(k);
        for (std::uint8_t scan = 0x10; scan <= 0x32; ++scan)  // Alt+letters
            keyboard_.push_back(static_cast<std::uint16_t>(scan << 8));
        for (char c = 'a'; c <= 'z'; ++c)  // Ctrl+letters
            keyboard_.push_back(
                static_cast<std::uint16_t>((from_ascii(c) & 0xFF00) | (c - 'a' + 1)));
    }

    std::uint16_t next() {
        static const std::uint16_t menu[] = {kUp,  kDown,  kLeft, kRight, kEnter, kEsc,  kEsc,
                                             kEsc, kSpace, kHome, kEnd,   kPgUp,  kPgDn, kF10};
        static const char letters[] = "yYnNdceqftbslma26012345789";
        const unsigned pick = rng_() % 100;
        if (pick < 35) return menu[rng_() % std::size(menu)];
        if (pick < 60) {
            const char c = letters[rng_() % (sizeof letters - 1)];
            return pick < 58 ? from_ascii(c) : kBackspace;
        }
        if (pick < 85) return keyboard_[rng_() % keyboard_.size()];
        return static_cast<std::uint16_t>(rng_());
    }

private:
    std::mt19937 rng_;
    std::vector<std::uint16_t> keyboard_;
};

struct Figures {
    long keys = 0, runs = 0, exits = 0, runs_with_faults = 0, monochrome_runs = 0, message_runs = 0;
    microseconds longest_between_reads{0};
    std::uint64_t most_accesses_between_reads = 0;
};

// The keys of one run of the program, and what is checked at every read of
// the keyboard. After its `keys`, the `tail` (if any) is typed and the run
// ends at the next read ("tail").
class SoakKeys : public pc::KeySource {
public:
    SoakKeys(test::TestMachine& t, KeyMaker& maker, Figures& figures, long keys)
        : t_(t),
          lines_(t.i2c_adapter ? t.i2c_adapter->bus() : t.sim),
          maker_(maker),
          figures_(figures),
          left_(keys) {
        std::memcpy(hidden_.data(), hidden(), hidden_.size());
        last_time_ = t.clock.now();
    }

    // Typed as the program reads: none comes while it is busy.
    std::optional<std::uint16_t> typed_meanwhile() override { return std::nullopt; }
    std::optional<std::uint16_t> next_key(std::optional<milliseconds>) override {
        const microseconds now = t_.clock.now();
        const std::uint64_t accesses = lines_.counts.reads + lines_.counts.writes;
        figures_.longest_between_reads = std::max(figures_.longest_between_reads, now - last_time_);
        figures_.most_accesses_between_reads =
            std::max(figures_.most_accesses_between_reads, accesses - last_accesses_);
        if (now - last_time_ > kMostTimePerKey || accesses - last_accesses_ > kMostAccessesPerKey)
            throw pc::RunStopped{
                "a key took too long: " + std::to_string((now - last_time_).count()) + " us, " +
                std::to_string(accesses - last_accesses_) + " port accesses"};
        last_time_ = now;
        last_accesses_ = accesses;
        if (std::memcmp(hidden_.data(), hidden(), hidden_.size()) != 0)
            throw pc::RunStopped{"a write outside the video memory shown"};
        if (left_ > 0) {
            --left_;
            ++figures_.keys;
            return maker_.next();
        }
        if (tail_.empty()) throw pc::RunStopped{"keys done"};
        if (next_tail_ == tail_.size()) throw pc::RunStopped{"tail"};
        return tail_[next_tail_++];
    }

    std::vector<std::uint16_t> tail_;

private:
    // The text segment the display does not show.
    const std::uint8_t* hidden() {
        return t_.machine.segment(t_.machine.active_segment() == pc::kColourSegment
                                      ? pc::kMonoSegment
                                      : pc::kColourSegment);
    }

    test::TestMachine& t_;
    const bus::SimulatedBus& lines_;  // of whichever path the machine has
    KeyMaker& maker_;
    Figures& figures_;
    long left_;
    std::array<std::uint8_t, pc::kVideoBytes> hidden_{};
    microseconds last_time_{0};
    std::uint64_t last_accesses_ = 0;
    std::size_t next_tail_ = 0;
};

TEST(Soak, RandomKeysThroughTheWholeProgram) {
    const long total = from_environment("IICADJ_SOAK_KEYS", 20000);
    const auto seed = static_cast<unsigned>(from_environment("IICADJ_SOAK_SEED", 1795));
    test::SampleBench bench;
    KeyMaker maker(seed);
    Figures figures;
    std::memset(visits, 0, sizeof visits);

    bool answered = false;
    while (!answered) {
        const long keys = std::min(kKeysPerRun, total - figures.keys);
        const std::string& fault = kFaults[figures.runs % kFaults.size()];
        SCOPED_TRACE("run " + std::to_string(figures.runs) + " with faults '" + fault +
                     "', keys from " + std::to_string(figures.keys));
        auto parsed = fault.empty() ? bus::Faults{} : bus::parse_faults(fault);
        ASSERT_TRUE(std::holds_alternative<bus::Faults>(parsed));
        // Every fourth run by messages (the i2c-dev test adapter), with the
        // same faults, the others on the parallel port's lines.
        const bool messages = figures.runs % 4 == 3;
        std::optional<test::TestMachine> machine;
        if (messages)
            machine.emplace(test::MessagePath{std::get<bus::Faults>(parsed)});
        else
            machine.emplace(std::get<bus::Faults>(parsed));
        test::TestMachine& t = *machine;
        const bool monochrome = figures.runs % 3 == 2;
        t.presenter.mode = monochrome ? 7 : 3;
        t.clock.limit = std::chrono::hours(1000);
        t.monitor().record_limit = 64;
        watch_screens();
        SoakKeys soak(t, maker, figures, keys);
        t.machine.devices().keys = &soak;
        const bool last = figures.keys + keys >= total;
        if (last) {
            for (int i = 0; i < 10; ++i) soak.tail_.insert(soak.tail_.end(), {kF10, kEsc});
            soak.tail_.push_back(from_ascii('d'));
        }
        ++figures.runs;
        figures.runs_with_faults += !fault.empty();
        figures.monochrome_runs += monochrome;
        figures.message_runs += messages;

        const test::RunResult result = t.run([] { system_main(); });
        if (result.end == test::End::Exited) {
            ASSERT_EQ(result.status, 1) << "the program ends only through its exit dialog";
            ++figures.exits;
            continue;  // started again; a last run that exits is typed again
        }
        ASSERT_EQ(result.end, test::End::Stopped) << result;
        if (!last) {
            ASSERT_EQ(result.reason, "keys done") << t.dump();
            continue;
        }
        ASSERT_EQ(result.reason, "tail") << t.dump();
        // D on the bar opened DIST. ADJ: the program still answers.
        EXPECT_TRUE(frame[1].active) << t.dump();
        EXPECT_EQ(t.text(3, 5, 11), " FOS.  ADJ ") << t.dump();
        EXPECT_NE(t.text(3, 24, 76).find("MENU Move"), std::string::npos) << t.dump();
        answered = true;
    }

    EXPECT_EQ(test::stamp(bench.model_file), bench.model_stamp) << "the model file changed";
    std::string unvisited;
    for (int k = 1; k <= kPulldowns; ++k)
        for (int r = 0; r < kPulldownItems; ++r)
            if (screens[k][r] != nullptr && visits[k][r] == 0) {
                char item[16];
                std::snprintf(item, sizeof item, " %d.%d", k, r);
                unvisited += item;
            }
    EXPECT_EQ(unvisited, "") << "pull-down items never run";

    std::printf(
        "[ figures  ] %ld keys, seed %u, %ld runs of the program (%ld with faults, %ld in "
        "mode 7, %ld by messages), %ld ended through the exit dialog\n",
        figures.keys, seed, figures.runs, figures.runs_with_faults, figures.monochrome_runs,
        figures.message_runs, figures.exits);
    std::printf(
        "[ figures  ] between two reads of the keyboard at most %.3f s of virtual time "
        "and %llu port accesses\n",
        static_cast<double>(figures.longest_between_reads.count()) / 1e6,
        static_cast<unsigned long long>(figures.most_accesses_between_reads));
    std::printf("[ figures  ] screens run:");
    for (int k = 1; k <= kPulldowns; ++k)
        for (int r = 0; r < kPulldownItems; ++r)
            if (screens[k][r] != nullptr) std::printf(" %d.%d=%d", k, r, visits[k][r]);
    std::printf("\n");
}

}  // namespace
