// Every screen that talks to the monitor under every fault of the simulated
// monitor and bus, the whole program started as at the bench and driven by
// keys: each screen is opened from its pull-down and either run to its end
// or left with Esc once its wait has lasted past the hint. For every (screen,
// fault) pair:
//   - the program neither crashes nor hangs, and is back in the pull-down;
//   - a wait left with Esc sends nothing more (no port write at all);
//   - the screen is exactly as before the item was chosen: nothing is left
//     half-drawn;
//   - a factory command ends only when the monitor acknowledged it, once,
//     and " All data in EEPROM are erased !!!!" shows only then;
//   - a block write's dump shows the bytes sent and the bytes that came back
//     on the wire, and its report counts exactly the pairs that differ;
//   - the model file is unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bus/faults.h"
#include "link/eeprom.h"
#include "platform/keys.h"
#include "reliability_kit.h"
#include "shell/adjust.h"
#include "support/harness.h"
#include "support/screen_kit.h"

namespace {

using namespace pc::key;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using test::MonitorScreen;
using test::ScreenKind;

// A fault: simulator faults by their command-line names, and a cable pulled
// out for a time while the screen runs (from `from` to `to` after the item
// is chosen).
struct Fault {
    std::string name;
    std::string sim;  // for bus::parse_faults; empty: none
    std::optional<test::Cable::Out> pulled{};
    milliseconds from{0}, to{0};
    // What the master reads is what the monitor sent (see the block write's
    // check below).
    bool wire_readable = true;
    bool lines_only = false;
    // A message-level bus cannot see it: the kernel's bit-banging master takes
    // a data line held low for every acknowledge, so a command comes back
    // done. Only the line level can check the idle bus before it tries.
    bool hidden_from_messages = false;
    // Nothing ever reaches the monitor: every screen waits until Esc.
    bool never_answers = false;
    friend void PrintTo(const Fault& f, std::ostream* out) { *out << f.name; }
};

std::vector<Fault> all_faults() {
    std::vector<Fault> list = {
        {"none", ""},
        {"absent", "absent", {}, {}, {}, true, false, false, true},
        {"late_3", "late=3"},
        {"late_30", "late=30"},
        {"scl_low", "scl-low", {}, {}, {}, true, false, false, true},
        {"sda_low", "sda-low", {}, {}, {}, true, false, true, true},
        {"both_lines_low", "scl-low,sda-low", {}, {}, {}, true, false, true, true},
        {"ignore_writes", "ignore-writes"},
        {"mute_reads", "mute-reads"},
        // Left in the middle of a read: clocked free before the first try.
        {"mid_read", "mid-read"},
        // Still storing 120 ms after each EEPROM block: the next message waits.
        {"busy_120", "busy=120"},
        {"no_adapter", "no-adapter", {}, {}, {}, true, true, false, true},
        {"no_lpt", "no-lpt", {}, {}, {}, true, true, false, true},
        // The clock held (in microseconds) well within and just within the
        // master's bound on its wait for SCL (1000 reads and 2.2 ms), and
        // beyond it (the master goes on while the monitor still holds SCL).
        {"stretch_100", "stretch=100"},
        {"stretch_1500", "stretch=1500"},
        {"stretch_3000", "stretch=3000", {}, {}, {}, false},
        {"alter_three_edid_bytes", "alter=AE:80,alter=AE:A5,alter=AE:FF"},
        {"alter_two_id_bytes", "alter=AC:F0,alter=AC:FF"},
        // Unplugged while the screen runs (adjusting, waiting or writing) and
        // plugged back; the adapter pulled out for good, and for a while.
        {"monitor_unplugged_and_back", "", test::Cable::Out::Monitor, milliseconds(150),
         milliseconds(350), true, true},
        {"adapter_pulled_out", "", test::Cable::Out::Adapter, milliseconds(150),
         milliseconds(1000000), false, true},
        {"adapter_out_and_back", "", test::Cable::Out::Adapter, milliseconds(150),
         milliseconds(1500), false, true},
    };
    std::string every;
    for (int offset = 0x80; offset <= 0xFF; ++offset) {
        char item[16];
        std::snprintf(item, sizeof item, "%salter=AE:%02X", every.empty() ? "" : ",", offset);
        every += item;
    }
    for (int offset = 0xF0; offset <= 0xFF; ++offset) {
        char item[16];
        std::snprintf(item, sizeof item, ",alter=AC:%02X", offset);
        every += item;
    }
    list.push_back({"alter_every_byte", every});
    // Byte k of every message kind not acknowledged: in the first three
    // transfers, and in all of them. A block write has 24 bytes.
    for (int k = 0; k < 24; ++k) {
        list.push_back(
            {"nack_" + std::to_string(k) + "_thrice", "nack=" + std::to_string(k) + ":3"});
        list.push_back({"nack_" + std::to_string(k),
                        "nack=" + std::to_string(k),
                        {},
                        {},
                        {},
                        true,
                        false,
                        false,
                        k == 0});
    }
    return list;
}

// The screen under test, watched: its function is wrapped so the driver
// knows when it has returned.
void (*watched_screen)() = nullptr;
bool screen_returned = false;
void run_watched() {
    watched_screen();
    screen_returned = true;
}

// Answers the program's key requests, one step at a time: the way to the
// screen's item, the screen's own keys (spaced 100 ms apart), and, when a
// wait for the monitor has lasted `patience`, Esc. Once the screen has
// returned, the next key request ends the run ("done").
class Driver : public pc::KeySource {
public:
    // `writes` counts what the master writes to the bus; `cable` (if any)
    // is pulled as the fault says.
    Driver(test::TestMachine& t, std::function<std::uint64_t()> writes, test::Cable* cable,
           const MonitorScreen& screen, const Fault& fault, bool leave)
        : t_(t),
          writes_(std::move(writes)),
          cable_(cable),
          screen_(screen),
          fault_(fault),
          leave_(leave) {
        for (int i = 0; i < screen.bar; ++i) way_.push_back(kRight);
        way_.push_back(kEnter);
        for (int i = 0; i < screen.item; ++i) way_.push_back(kDown);
        way_.push_back(kEnter);
        // Left: Esc where a screen takes keys; run to its end: Enter.
        const std::uint16_t last = leave ? kEsc : kEnter;
        switch (screen.kind) {
            case ScreenKind::Prompted:
                keys_ = {kEnter, kRight, kRight, kRight, kRight, kPgUp, last};
                break;
            case ScreenKind::Adjust:
                keys_ = {kRight, kRight, kRight, kRight, kPgUp, last};
                break;
            case ScreenKind::Dialog:
                keys_ = {from_ascii('y')};
                break;
            case ScreenKind::Eeprom:
                keys_ = {last};  // the key after the report
                break;
        }
    }

    // Typed as the program reads: none comes while it is busy.
    std::optional<std::uint16_t> typed_meanwhile() override { return std::nullopt; }
    std::optional<std::uint16_t> next_key(std::optional<milliseconds> timeout) override {
        if (timeout) return poll();
        waiting_ = false;
        if (phase_ == Phase::Way) return way();
        if (screen_returned) {
            after = test::snapshot(t_);
            throw pc::RunStopped{"done"};
        }
        if (screen_.kind == ScreenKind::Eeprom && at_report) at_report();
        if (next_ == keys_.size()) {
            // The screen asks for more than its keys: Esc until it leaves.
            if (++unplanned > 5) throw pc::RunStopped{"the screen keeps asking for keys"};
            return kEsc;
        }
        t_.clock.advance_to(t_.clock.now() + milliseconds(100));
        return keys_[next_++];
    }

    test::Cells before, after;
    bool left_wait = false;  // Esc was typed in a wait
    std::uint64_t writes_at_esc = 0;
    bool hint_at_esc = false;  // the wait's hint was on the help line then
    int unplanned = 0;
    std::function<void()> at_report;  // a block write: at the key wait after its report

private:
    enum class Phase { Way, Screen };

    std::optional<std::uint16_t> way() {
        // A start-up message that waits for a key (no LPT1, no adapter)
        // is acknowledged; the menus show the help line's MENU hint.
        if (t_.text(3, 24, 76).find("MENU Move") == std::string::npos) return kSpace;
        if (next_way_ + 1 == way_.size()) {
            before = test::snapshot(t_);
            phase_ = Phase::Screen;
            const auto start = t_.clock.now();
            if (fault_.pulled) cable_->pull(*fault_.pulled, start + fault_.from, start + fault_.to);
        }
        return way_[next_way_++];
    }

    std::optional<std::uint16_t> poll() {
        const auto now = t_.clock.now();
        if (!waiting_) {
            waiting_ = true;
            wait_start_ = now;
            spins_ = 0;
        }
        if (now == last_poll_ && ++spins_ > 100000)
            throw pc::RunStopped{"the program polls the keyboard without time passing"};
        last_poll_ = now;
        if (phase_ != Phase::Screen || left_wait) return std::nullopt;
        // Left: Esc soon after the hint; run to its end: a longer patience,
        // which a monitor that answers late stays within.
        const milliseconds patience(leave_ ? 1200 : 2000);
        if (now - wait_start_ < patience) return std::nullopt;
        left_wait = true;
        writes_at_esc = writes_();
        hint_at_esc = t_.text(61, 24, 12) == "Cancel : Esc";
        return kEsc;
    }

    test::TestMachine& t_;
    std::function<std::uint64_t()> writes_;
    test::Cable* cable_;
    const MonitorScreen& screen_;
    const Fault& fault_;
    bool leave_;
    std::vector<std::uint16_t> way_, keys_;
    std::size_t next_way_ = 0, next_ = 0;
    Phase phase_ = Phase::Way;
    bool waiting_ = false;
    microseconds wait_start_{0}, last_poll_{-1};
    long spins_ = 0;
};

// The command a dialog sends, as the monitor must see it.
std::vector<std::uint8_t> command_frame(const MonitorScreen& s) {
    std::vector<std::uint8_t> frame = {0x6E, 0x50, 0x84, 0x03, s.code, 0x00, s.value};
    std::uint8_t checksum = 0;
    for (auto b : frame) checksum ^= b;
    frame.push_back(checksum);
    return frame;
}

// The block a write sends, in sending order.
std::vector<std::uint8_t> block_of(const SFD& model, const MonitorScreen& s) {
    std::vector<std::uint8_t> bytes;
    if (std::string(s.name) == "edid") {
        for (auto b : model.DDC_Data.DATA) bytes.push_back(static_cast<std::uint8_t>(b));
    } else {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 8; ++i) bytes.push_back(model.MANUFAC_Data[i][j]);
    }
    return bytes;
}

int hex_at(const test::TestMachine& t, int column, int row) {
    const std::string text = t.text(column, row, 2);
    unsigned value = 0;
    if (text.size() != 2 || std::sscanf(text.c_str(), "%2x", &value) != 1) return -1;
    return static_cast<int>(value);
}

// Two screens look the same: the same characters, and the same attributes,
// except that a blank shows only its background (the screens clear their
// area by changing only the background bits of the colour they leave).
::testing::AssertionResult looks_the_same(const test::Cells& expected, const test::Cells& actual) {
    std::string diff;
    int wrong = 0;
    for (int i = 0; i < pc::kVideoBytes; i += 2) {
        const std::uint8_t ch = expected[i];
        const bool blank = ch == ' ' || ch == 0x00 || ch == 0xFF;
        const std::uint8_t mask = blank ? 0x70 : 0xFF;
        if (actual[i] == ch && (actual[i + 1] & mask) == (expected[i + 1] & mask)) continue;
        if (++wrong <= 8) {
            char line[80];
            std::snprintf(line, sizeof line, "  (%d, %d): expected %02X/%02X, got %02X/%02X\n",
                          i / 2 % 80 + 1, i / 160 + 1, ch, expected[i + 1], actual[i],
                          actual[i + 1]);
            diff += line;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " cell(s) look different:\n" << diff;
}

struct Tally {
    int runs = 0, esc_in_wait = 0, completed = 0;
};

struct ScreenFaults : testing::TestWithParam<Fault> {
    static Tally tally;
    static void TearDownTestSuite() {
        std::printf(
            "[ figures  ] %d runs of a screen under a fault, %d left with Esc in a wait, "
            "%d run to their end\n",
            tally.runs, tally.esc_in_wait, tally.completed);
    }
};
Tally ScreenFaults::tally;

// The two ways onto the bus: the parallel-port adapter's lines, and a
// message-level bus (the i2c-dev test adapter).
enum class Path { Lines, Messages };

const char* driver_name(bus::KernelDriver driver) {
    switch (driver) {
        case bus::KernelDriver::AlgoBit:
            return "i2c-algo-bit";
        case bus::KernelDriver::Gmbus:
            return "the GMBUS";
        case bus::KernelDriver::Amdgpu:
            return "amdgpu";
        case bus::KernelDriver::Nvidia:
            return "NVIDIA's read() and write()";
    }
    return "";
}

void run_case(const MonitorScreen& screen, const Fault& fault, bool leave, Path path,
              bus::KernelDriver driver = bus::KernelDriver::AlgoBit) {
    SCOPED_TRACE(std::string(screen.name) + (leave ? ", left with Esc" : ", run to its end") +
                 " under " + fault.name +
                 (path == Path::Lines
                      ? std::string(" on the lines")
                      : std::string(" by messages through ") + driver_name(driver)));
    test::SampleBench bench;
    auto parsed = fault.sim.empty() ? bus::Faults{} : bus::parse_faults(fault.sim);
    ASSERT_TRUE(std::holds_alternative<bus::Faults>(parsed)) << std::get<std::string>(parsed);
    const bus::Faults& faults = std::get<bus::Faults>(parsed);
    std::optional<test::TestMachine> machine;
    if (path == Path::Lines)
        machine.emplace(faults);
    else
        machine.emplace(test::MessagePath{faults, driver});
    test::TestMachine& t = *machine;
    t.monitor().record_limit = 1000000;
    t.clock.limit = std::chrono::minutes(5);  // a hang shows as virtual time running out
    test::Cable cable(t.sim, t.clock);
    std::function<std::uint64_t()> writes;
    if (path == Path::Lines) {
        t.machine.devices().ports = &cable;
        writes = [&cable] { return cable.writes; };
    } else {
        bus::SimulatedBus& lines = t.i2c_adapter->bus();
        writes = [&lines] { return lines.counts.writes; };
    }
    Driver driver(t, writes, path == Path::Lines ? &cable : nullptr, screen, fault, leave);
    t.machine.devices().keys = &driver;

    // The report of a block write, read off the screen while it waits.
    bool reported = false;
    std::string report_problem;
    driver.at_report = [&] {
        if (reported) return;
        reported = true;
        const auto sent = block_of(bench.model, screen);
        const int n = static_cast<int>(sent.size());
        // The block as it came back on the wire, where the monitor's side of
        // the bus could follow the read (not with the adapter out, nor with
        // the clock held past the master's bound, when the two sides sample
        // different bits).
        const bus::Transfer* read = nullptr;
        for (const bus::Record& r : t.monitor().record())
            if (!r.transfer.bytes.empty() && r.transfer.bytes[0].value == 0x6F) read = &r.transfer;
        const bool whole = read != nullptr && static_cast<int>(read->bytes.size()) >= n + 1;
        const bool wire_known =
            fault.wire_readable && !(path == Path::Messages && fault.hidden_from_messages);
        int differ = 0;
        for (int a = 0; a < n; ++a) {
            const int row = eeprom_dump::kFirstRow + a / eeprom_dump::kCellsPerRow;
            const int c = a % eeprom_dump::kCellsPerRow;
            const int shown_sent = hex_at(t, eeprom_dump::kSentColumn + 6 * c, row);
            const int shown_read = hex_at(t, eeprom_dump::kReadColumn + 6 * c, row);
            // A read the monitor did not answer at all (on a message-level
            // bus: its address refused) reads as 0xFF.
            const int wire = !wire_known ? shown_read : whole ? read->bytes[a + 1].value : 0xFF;
            if (shown_sent != sent[a] || shown_read < 0 || shown_read != wire) {
                report_problem = "byte " + std::to_string(a) + " shows " +
                                 t.text(eeprom_dump::kSentColumn + 6 * c, row, 5) + ", sent " +
                                 std::to_string(sent[a]) + ", on the wire " + std::to_string(wire);
                return;
            }
            differ += sent[a] != shown_read;
        }
        const bool edid = n == 128;
        const int column = edid ? eeprom_dump::kEdidReportColumn : eeprom_dump::kIdReportColumn;
        const int row = edid ? eeprom_dump::kEdidReportRow : eeprom_dump::kIdReportRow;
        char expected[32];
        if (differ > 0)
            std::snprintf(expected, sizeof expected, eeprom_dump::kErrorFormat, differ);
        else
            std::snprintf(expected, sizeof expected, "%s",
                          edid ? eeprom_dump::kEdidOk : eeprom_dump::kIdOk);
        const std::string shown = t.text(column, row, static_cast<int>(std::strlen(expected)));
        if (shown != expected)
            report_problem = "reports '" + shown + "', expected '" + expected + "'";
        // Altered bytes and no other fault: the count is the number altered.
        if (fault.sim.rfind("alter", 0) == 0) {
            int altered = 0;
            for (auto [device, offset] : std::get<bus::Faults>(parsed).altered)
                altered += device == (edid ? 0xAE : 0xAC);
            if (differ != altered)
                report_problem = std::to_string(differ) + " bytes differ, " +
                                 std::to_string(altered) + " were altered";
        }
    };

    // The erase's result line, looked for at every pause.
    bool erased_shown = false;
    test::WatchedClock watch(t.clock, [&] {
        if (t.text(25, 20, 35) == " All data in EEPROM are erased !!!!") erased_shown = true;
    });
    t.machine.devices().clock = &watch;

    const int pulldown = screen.bar + 1;
    watched_screen = dispatch[pulldown][screen.item].screen;
    ASSERT_NE(watched_screen, nullptr);
    dispatch[pulldown][screen.item].screen = run_watched;
    screen_returned = false;

    test::RunResult result = t.run([] { system_main(); });
    ++ScreenFaults::tally.runs;
    ScreenFaults::tally.esc_in_wait += driver.left_wait;
    ScreenFaults::tally.completed += !driver.left_wait;

    ASSERT_EQ(result.end, test::End::Stopped) << result << "\n" << t.dump();
    ASSERT_EQ(result.reason, "done") << t.dump();
    EXPECT_TRUE(looks_the_same(driver.before, driver.after)) << "the screen left behind";
    EXPECT_EQ(driver.unplanned, 0) << "the screen asked for keys it should not have";
    if (fault.never_answers && !(path == Path::Messages && fault.hidden_from_messages)) {
        EXPECT_TRUE(driver.left_wait) << "the screen went on without the monitor";
    }
    if (driver.left_wait) {
        EXPECT_TRUE(driver.hint_at_esc) << "a wait of over a second without its hint";
        EXPECT_EQ(writes(), driver.writes_at_esc) << "the bus was written after Esc";
    }
    EXPECT_EQ(test::stamp(bench.model_file), bench.model_stamp);

    switch (screen.kind) {
        case ScreenKind::Dialog: {
            // The command as the monitor itself acknowledged it, every byte
            // of the exact frame (a line held low acknowledges nothing the
            // monitor could read).
            const auto frame = command_frame(screen);
            int acknowledged = 0;
            bool last_is_it = false;
            for (const bus::Record& r : t.monitor().record()) {
                if (!r.message) continue;
                bool whole = r.transfer.bytes.size() == frame.size();
                for (std::size_t i = 0; whole && i < frame.size(); ++i)
                    whole = r.transfer.bytes[i].value == frame[i] && r.transfer.bytes[i].ack;
                acknowledged += whole;
                last_is_it = whole;
            }
            if (path == Path::Messages && fault.hidden_from_messages) break;
            if (driver.left_wait) {
                EXPECT_EQ(acknowledged, 0) << "left with Esc after the monitor had it";
            } else {
                EXPECT_EQ(acknowledged, 1) << "the dialog ended with the command acknowledged "
                                           << acknowledged << " times";
                EXPECT_TRUE(last_is_it) << "a message after the acknowledged command";
            }
            if (screen.code == 0xE4 && screen.value == 0) {
                EXPECT_EQ(erased_shown, !driver.left_wait) << "the erase reported";
            }
            break;
        }
        case ScreenKind::Eeprom:
            EXPECT_EQ(reported, !driver.left_wait);
            EXPECT_EQ(report_problem, "");
            break;
        case ScreenKind::Prompted:
        case ScreenKind::Adjust:
            break;
    }
}

TEST_P(ScreenFaults, EveryScreenRunToItsEndOrLeftWithEsc) {
    const Fault& fault = GetParam();
    for (Path path : {Path::Lines, Path::Messages}) {
        // A cable pulled out, and the faults of the parallel port, belong to
        // the lines.
        if (path == Path::Messages && fault.lines_only) continue;
        for (const MonitorScreen& screen : test::kMonitorScreens)
            for (bool leave : {false, true}) {
                if (path == Path::Lines) {
                    run_case(screen, fault, leave, path);
                    continue;
                }
                // By messages, through each kernel driver the test adapter
                // acts.
                for (auto driver : {bus::KernelDriver::AlgoBit, bus::KernelDriver::Gmbus,
                                    bus::KernelDriver::Amdgpu, bus::KernelDriver::Nvidia})
                    run_case(screen, fault, leave, path, driver);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ScreenFaults, testing::ValuesIn(all_faults()),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
