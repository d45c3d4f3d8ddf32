#include "align_kit.h"

#include <ostream>
#include <sstream>

#include "model/fileio.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace test {

void load_test_model() {
    // Codes run from 0x40 to 0x5D, clear of the store codes 0xEA to 0xEC that the tests look for.
    for (int k = 0; k < 30; ++k) {
        FDATA.ADJ_Data[0][k] = static_cast<std::uint8_t>(code_of(k));
        FDATA.ADJ_Data[2][k] = 255;
    }
    // Has to follow the loop, which has just set this entry to 255.
    FDATA.ADJ_Data[2][24] = 3;
    const std::int16_t row0[6] = {100, 110, 120, 130, 140, 150};
    const std::int16_t row1[6] = {1, -2, 3, -4, 5, -6};
    for (int i = 0; i < 6; ++i) {
        FDATA.Cal_Mnt[0][i] = row0[i];
        FDATA.Cal_Mnt[1][i] = row1[i];
    }
}

std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{0x" << std::hex << s.code << ", " << std::dec << s.value << "}";
}

std::optional<std::uint16_t> HookedKeys::next_key(std::optional<milliseconds> timeout) {
    // A caller may ask several times before a key comes, so ran_for remembers the index whose step
    // has run. It starts at -1 so that key 0 gets a step too, and an exhausted script runs none.
    if (inner.remaining() > 0 && ran_for != delivered) {
        ran_for = delivered;
        before(delivered);
    }
    auto key = inner.next_key(timeout);
    if (key) ++delivered;
    return key;
}

ScreenMachine::ScreenMachine(const bus::Faults& faults) : t(faults), hooked(t.keys) {
    t.machine.devices().keys = &hooked;
    video_seg = pc::video_memory(pc::kColourSegment);
    load_test_model();
    // The main screen's work area and help line, as the main loop leaves
    // them when it calls a screen.
    box(1, 7, 0, 4, 78, 21);
    gethelp(2);
}

void ScreenMachine::run(void (*screen)()) {
    RunResult result = t.run(screen);
    // A failed ASSERT leaves only this function, so the caller's later checks still run.
    ASSERT_EQ(result.end, End::Returned) << result << "\n" << t.dump();
}

std::vector<bool> ScreenMachine::run_watching_titles(void (*screen)(), int bars, int mark_at) {
    std::vector<bool> drawn(bars);
    hooked.before = [&](int n) {
        std::uint8_t* cells = t.machine.screen();
        for (int p = 0; p < bars; ++p) {
            // A row is 80 cells of two bytes, character first: bar 1 has its title at row 9, byte
            // 9 * 160 + 104 = 1544. Titles begin with a blank, so a redraw replaces the '!'.
            // Without a key after mark_at the result stays all false.
            std::uint8_t& title = cells[(7 + 2 * p) * 160 + 52 * 2];
            if (n == mark_at) title = '!';
            if (n == mark_at + 1) drawn[p] = title == ' ';
        }
    };
    run(screen);
    return drawn;
}

std::vector<Sent> ScreenMachine::sent() const {
    std::vector<Sent> out;
    for (const bus::Record& r : const_cast<TestMachine&>(t).monitor().record())
        if (r.message && r.decoded.status == bus::FrameStatus::Ok &&
            r.decoded.command == bus::Command::SetControl)
            out.push_back({r.decoded.code, r.decoded.value});
    return out;
}

int ScreenMachine::messages() const {
    int n = 0;
    for (const bus::Record& r : const_cast<TestMachine&>(t).monitor().record()) n += r.message;
    return n;
}

int ScreenMachine::acted() const {
    int n = 0;
    for (const bus::Record& r : const_cast<TestMachine&>(t).monitor().record()) n += r.acted;
    return n;
}

int ScreenMachine::presence_checks() const {
    int n = 0;
    for (const bus::Record& r : const_cast<TestMachine&>(t).monitor().record())
        n += r.transfer.bytes.size() == 1;
    // A presence check is recognised by its length, a single byte.
    return n;
}

::testing::AssertionResult ScreenMachine::framed(int left, int top, int right, int bottom,
                                                 int heading_column,
                                                 const std::string& heading) const {
    std::string line;
    for (int c = left + 1; c < right; ++c) line += "═";
    const int heading_end = heading_column + static_cast<int>(heading.size());
    std::string top_line = "╔";
    // Built column by column because a border character takes several bytes in UTF-8, so byte
    // positions in the string are not screen columns.
    for (int c = left + 1; c < right; ++c)
        top_line += c >= heading_column && c < heading_end
                        ? std::string(1, heading[c - heading_column])
                        : std::string("═");
    top_line += "╗";
    bool ok = t.text(left, top, right - left + 1) == top_line &&
              t.text(left, bottom, right - left + 1) == "╚" + line + "╝";
    for (int r = top + 1; r < bottom; ++r)
        ok = ok && t.text(left, r, 1) == "║" && t.text(right, r, 1) == "║";
    // heading_end is exclusive: a 22-character heading from column 44 is checked in 0x1F up to
    // column 65, and the border colour resumes at 66.
    ok = ok && t.attrs(left, top, heading_column - 1, top, 0x3F) &&
         t.attrs(heading_column, top, heading_end - 1, top, 0x1F) &&
         t.attrs(heading_end, top, right, top, 0x3F) &&
         t.attrs(left, bottom, right, bottom, 0x3F) && t.attrs(left, top, left, bottom, 0x3F) &&
         t.attrs(right, top + 1, right, bottom, 0x3F);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no frame at (" << left << ", " << top << ")-(" << right
                                         << ", " << bottom << ") headed " << heading << ":\n"
                                         << t.dump();
}

::testing::AssertionResult ScreenMachine::area_cleared() const {
    // The mask keeps the three background bits, so the foreground colour and blinking of a blank
    // cell do not matter.
    for (int r = 6; r <= 21; ++r)
        for (int c = 32; c <= 78; ++c)
            if (t.ch(c, r) != ' ' || (t.attr(c, r) & 0x70) != 0x70)
                return ::testing::AssertionFailure()
                       << "(" << c << ", " << r << ") is not blank on light grey:\n"
                       << t.dump();
    return ::testing::AssertionSuccess();
}

}  // namespace test
