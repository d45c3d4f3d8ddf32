// What the terminal costs: bytes written for typical screen changes, and the
// CPU time a long key wait uses. The screen changes of a technician's round
// of every screen are measured beside what curses (ncurses, on
// xterm-256color) writes for the same change.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_machine.h"
#include "curses_bytes.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "shell/adjust.h"
#include "terminal/display.h"
#include "terminal/keyboard.h"
#include "terminal/renderer.h"

namespace {

using terminal::Colours;
using terminal::Renderer;

// A screen like the program's main one: title line, menu bar frame,
// work-area frame, help-line frame, and one bar of the adjustment screens.
std::array<std::uint8_t, pc::kVideoBytes> main_screen() {
    bench::Machine m;
    [] {
        video_seg = pc::video_memory(pc::kColourSegment);
        Cls();
        SizeCursor(1, 0);
        pc::textattr(0x1E);
        pc::gotoxy(1, 1);
        pc::cputs("<< IIC ADJUSTMENT  PROGRAM :              >>");
        box(1, 7, 0, 1, 78, 3);
        box(1, 7, 0, 4, 78, 21);
        box(1, 7, 0, 22, 78, 24);
        pc::textattr(0x71);
        pc::gotoxy(5, 8);
        pc::cputs(" H-POSI ");
        pc::gotoxy(20, 8);
        for (int i = 0; i < 32; ++i) pc::cputs(i < 16 ? "\xDB" : "\xB0");
        pc::gotoxy(60, 8);
        pc::cputs("127");
    }();
    std::array<std::uint8_t, pc::kVideoBytes> cells;
    std::memcpy(cells.data(), m.machine.screen(), cells.size());
    return cells;
}

// The program's own main screen: start-up on a model file of the full size,
// in a folder of its own, up to its first key wait on the menu bar.
std::array<std::uint8_t, pc::kVideoBytes> program_screen() {
    namespace fs = std::filesystem;
    fs::path home = fs::current_path();
    std::string dir = (fs::temp_directory_path() / "iicadj-bench-XXXXXX").string();
    std::array<std::uint8_t, pc::kVideoBytes> cells{};
    if (::mkdtemp(dir.data()) == nullptr) return cells;
    fs::current_path(dir);
    std::ofstream(fs::path(dir) / "MNT.WRK") << "CM1795.DAT\n";
    std::ofstream(fs::path(dir) / "CM1795.SFD", std::ios::binary) << std::string(1127, '\0');
    {
        bench::Machine m;
        try {
            system_main();
        } catch (const pc::RunStopped&) {
        }
        std::memcpy(cells.data(), m.machine.screen(), cells.size());
    }
    fs::current_path(home);
    fs::remove_all(dir);
    return cells;
}

pc::ScreenImage image_of(const std::array<std::uint8_t, pc::kVideoBytes>& cells) {
    pc::ScreenImage image;
    image.cells = cells.data();
    image.cursor_visible = false;
    return image;
}

void set(std::array<std::uint8_t, pc::kVideoBytes>& cells, int column, int row, std::uint8_t ch,
         std::uint8_t attr) {
    cells[(row * 80 + column) * 2] = ch;
    cells[(row * 80 + column) * 2 + 1] = attr;
}

// A full drawing (start, resize, return from a stop) of the main screen on
// an 80x25 terminal, in each colour mode, with blanks erased (xterm, tmux:
// the second argument 1) or written out.
void BM_FirstFullFrame(benchmark::State& state) {
    auto cells = program_screen();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Renderer renderer(static_cast<Colours>(state.range(0)), state.range(1) != 0);
        renderer.set_terminal_columns(80);
        bytes = renderer.render(image_of(cells)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFullFrame)
    ->ArgsProduct({{static_cast<int>(Colours::kEight), static_cast<int>(Colours::kSixteen),
                    static_cast<int>(Colours::kTrueColour)},
                   {0, 1}});

// Bytes for going from `before` (already shown) to `after`.
std::size_t change_bytes(const std::array<std::uint8_t, pc::kVideoBytes>& before,
                         const std::array<std::uint8_t, pc::kVideoBytes>& after) {
    Renderer renderer(Colours::kSixteen, true);
    renderer.render(image_of(before));
    return renderer.render(image_of(after)).size();
}

// Renders `before` and `after` in turn; counts the bytes of one change.
template <typename Screen>
void measure_change(benchmark::State& state, const Screen& before, const Screen& after) {
    Renderer renderer(Colours::kSixteen, true);
    renderer.render(image_of(before));
    bool forward = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.render(image_of(forward ? after : before)));
        forward = !forward;
    }
    state.counters["bytes"] = static_cast<double>(change_bytes(before, after));
}

void BM_OneChangedCell(benchmark::State& state) {
    auto before = main_screen();
    auto after = before;
    set(after, 40, 12, 0xDB, 0x71);
    measure_change(state, before, after);
}
BENCHMARK(BM_OneChangedCell);

// One step of a bar: the title highlighted, the value rewritten, the cell
// at the old end emptied and the one at the new end filled.
void BM_OneBarStep(benchmark::State& state) {
    auto before = main_screen();
    auto after = before;
    for (int c = 4; c < 12; ++c) after[(7 * 80 + c) * 2 + 1] = 0x1F;  // " H-POSI "
    const char* value = "128";
    for (int i = 0; i < 3; ++i) set(after, 59 + i, 7, static_cast<std::uint8_t>(value[i]), 0x71);
    set(after, 19 + 15, 7, 0xB0, 0x71);
    set(after, 19 + 16, 7, 0xDB, 0x71);
    measure_change(state, before, after);
}
BENCHMARK(BM_OneBarStep);

// Every image the program shows on a round of its screens, one for each
// key wait, where it differs from the one before.
class Frames : public pc::Presenter {
public:
    int video_mode() override { return 3; }
    void begin() override {}
    void present(const pc::ScreenImage& image) override {
        std::array<std::uint8_t, pc::kVideoBytes> cells;
        std::memcpy(cells.data(), image.cells, cells.size());
        if (shown.empty() || shown.back() != cells) shown.push_back(cells);
    }
    std::vector<std::array<std::uint8_t, pc::kVideoBytes>> shown;
};

// The keys of the round, one for each wait for a key; the round ends when
// they run out.
class RoundKeys : public pc::KeySource {
public:
    std::optional<std::uint16_t> next_key(
        std::optional<std::chrono::milliseconds> timeout) override {
        if (timeout) return std::nullopt;  // a look for a key: none typed ahead
        if (next_ == keys_.size()) throw pc::RunStopped{"the round is over"};
        return keys_[next_++];
    }

private:
    std::vector<std::uint16_t> keys_ = round();
    std::size_t next_ = 0;

    static std::vector<std::uint16_t> round() {
        using namespace pc::key;
        auto k = [](char c) { return pc::key::from_ascii(c); };
        return {
            k('d'), k('f'), kEnter, kRight, kRight, kDown,  kPgUp,  kEnter,  // FOS
            k('t'), kRight, kDown,  kEnter,                                  // TILT
            kRight, k('d'), kEnter, kRight, kDown,  kEnter,                  // DRIVE
            k('b'), kRight, kEsc,                                            // LUMINANCE
            kRight, k('s'), kEsc,   k('e'), kEsc,   k('l'), kEsc,            // COMMAND
            kRight, k('m'), kEsc,   k('y'), k('d'), kEsc,   k('y'),          // EDIT: the
            k('s'), kEsc,   k('y'),                                          // viewers' Esc, Y
            kRight, k('a'), kEsc,   k('2'), kEnter, k('6'), kEnter,          // EEPROM
            kRight, kEnter, kEsc,   kEsc,   kLeft,  kEsc,                    // EXIT, the bar
            k('d'), k('t'), kLeft,  kLeft,  kEsc,   kEsc,                    // TILT again
            k('c'), k('b'), kLeft,  kEsc,   kEsc,                            // LUMINANCE
            k('e'), k('s'), k('y'), kEsc,                                    // PRESET START
            k('q'), k('m'), kEsc,   k('y'), kEsc,                            // EDID INFO
        };
    }
};

// The screen changes of the round: the program on the sample model.
const std::vector<std::array<std::uint8_t, pc::kVideoBytes>>& round_frames() {
    static const auto frames = [] {
        namespace fs = std::filesystem;
        fs::path home = fs::current_path();
        std::string dir = (fs::temp_directory_path() / "iicadj-bench-XXXXXX").string();
        Frames shown;
        if (::mkdtemp(dir.data()) == nullptr) return shown.shown;
        for (const char* name : {"MNT.WRK", "CM1795.SFD"})
            fs::copy_file(fs::path(IICADJ_DEMO_DIR) / name, fs::path(dir) / name);
        fs::current_path(dir);
        {
            bench::PauseClock clock;
            RoundKeys keys;
            pc::SilentSpeaker speaker;
            bus::SimulatedBus sim({}, &clock);
            pc::Machine machine{pc::Devices{&shown, &keys, &clock, &speaker, &sim}};
            pc::MachineScope scope{machine};
            port_find();
            try {
                system_main();
            } catch (const pc::RunStopped&) {
            } catch (const pc::ProgramExit&) {
            }
        }
        fs::current_path(home);
        fs::remove_all(dir);
        return shown.shown;
    }();
    return frames;
}

// One screen change of the round (the argument: which), as xterm-256color
// at 80x25 gets it: the renderer's bytes, and curses' for the same change.
void BM_RoundScreenChange(benchmark::State& state) {
    const auto& frames = round_frames();
    const auto change = static_cast<std::size_t>(state.range(0));
    if (change + 1 >= frames.size()) {
        state.SkipWithError("the round has fewer changes");
        return;
    }
    measure_change(state, frames[change], frames[change + 1]);
    bench::CursesBytes curses;
    if (!curses.ok()) {
        state.SkipWithError("no curses terminal");
        return;
    }
    curses.draw(frames[change]);
    state.counters["curses_bytes"] = static_cast<double>(curses.draw(frames[change + 1]));
    state.counters["ratio"] = state.counters["bytes"] / state.counters["curses_bytes"];
}
BENCHMARK(BM_RoundScreenChange)->DenseRange(0, 84);

// The whole round: the renderer's bytes and curses' over every change, and
// the largest ratio of one change.
void BM_RoundAllChanges(benchmark::State& state) {
    const auto& frames = round_frames();
    bench::CursesBytes curses;
    if (frames.size() < 2 || !curses.ok()) {
        state.SkipWithError("no round or no curses terminal");
        return;
    }
    double ours = 0, theirs = 0, worst = 0;
    curses.draw(frames[0]);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        double bytes = static_cast<double>(change_bytes(frames[i], frames[i + 1]));
        double curses_bytes = static_cast<double>(curses.draw(frames[i + 1]));
        ours += bytes;
        theirs += curses_bytes;
        if (curses_bytes > 0) worst = std::max(worst, bytes / curses_bytes);
    }
    Renderer renderer(Colours::kSixteen, true);
    for (auto _ : state)
        for (const auto& frame : frames) benchmark::DoNotOptimize(renderer.render(image_of(frame)));
    state.counters["changes"] = static_cast<double>(frames.size() - 1);
    state.counters["bytes"] = ours;
    state.counters["curses_bytes"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["worst_ratio"] = worst;
}
BENCHMARK(BM_RoundAllChanges);

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A key wait of 5 s on a real (pseudo-)terminal with nothing typed.
void BM_WaitForKey5s(benchmark::State& state) {
    // A pseudo-terminal of 80x25: the program's side is the session's.
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    terminal::Session session({slave, slave});
    terminal::Display display(session, terminal::profile_for("xterm", nullptr, nullptr));
    terminal::Keyboard keyboard(session, display);
    double cpu = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        auto key = keyboard.next_key(std::chrono::milliseconds(5000));
        cpu = cpu_seconds() - start;
        benchmark::DoNotOptimize(key);
    }
    state.counters["cpu_us"] = cpu * 1e6;
    ::close(master);
    ::close(slave);
}
BENCHMARK(BM_WaitForKey5s)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
