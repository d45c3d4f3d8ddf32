/*
 * Drives the whole program with a prepared list of keys and then judges where it came to rest. A
 * run leaves its result in two places, the menu globals and the test machine's screen, and the
 * check compares both with what is expected, so it must get the same machine straight after the
 * run. The expected help line is drawn by the program's own gethelp, so the check tells which
 * context is shown, not whether its wording is right.
 */
#include "scenario.h"

#include <sstream>

#include "platform/keys.h"
#include "screen/screen.h"
#include "shell/adjust.h"
#include "shell/menu.h"
#include "support/work_dir.h"

namespace test {

// The work folder is a local object and so lasts for the whole run. All keys are queued first,
// because system_main keeps control until the script is used up or the program ends.
RunResult run_program(TestMachine& t, const std::vector<std::uint16_t>& keys,
                      const std::string& model_name) {
    WorkDir dir;
    dir.write("MNT.WRK", model_name + "\n");
    for (auto key : keys) t.type({key});
    return t.run([] { system_main(); });
}

std::uint16_t k(char ascii) { return pc::key::from_ascii(ascii); }

// A blank keeps only its background bits: 0x3E and 0x3A both become 0x30. Lines that look alike
// thus compare equal whatever colour last cleared them.
HelpLine help_line(const TestMachine& t) {
    HelpLine line{t.text(3, 24, 76), {}};
    // A blank shows only its background.
    for (int c = 3; c <= 78; ++c)
        line.attrs.push_back(t.ch(c, 24) == ' ' ? t.attr(c, 24) & 0x70 : t.attr(c, 24));
    return line;
}

// Draws over the real screen, reads the line and copies the saved cells back. Only cells are
// restored; the text window stays as gethelp leaves it.
HelpLine help_line_of(TestMachine& t, int helpno) {
    Cells before = snapshot(t);
    gethelp(helpno);
    HelpLine line = help_line(t);
    std::uint8_t* screen = t.machine.screen();
    std::copy(before.begin(), before.end(), screen);
    return line;
}

::testing::AssertionResult waits_in(TestMachine& t, int pulldown, int bar_item, int item) {
    // Collects every mismatch instead of stopping at the first; an empty text at the end means
    // success.
    std::ostringstream why;
    if (Marrow_choice != bar_item || OMarrow_choice != bar_item)
        why << "  Marrow_choice " << Marrow_choice << ", OMarrow_choice " << OMarrow_choice
            << ", expected " << bar_item << "\n";
    // At most one pull-down may be active, and none when the bar waits, since no number here
    // equals 0.
    for (int no = 1; no <= 6; ++no)
        if (frame[no].active != (no == pulldown))
            why << "  pull-down " << no << " active " << frame[no].active << "\n";
    // The bar: only its current item is highlighted, and only while it waits.
    for (int m = 0; m < 6; ++m) {
        int expected = pulldown == 0 && m == bar_item ? 0xAF : 0x1F;
        // Item m covers eleven columns from 13 * m + 3, so the last one, m = 5, spans 68 to 78.
        if (!t.attrs(13 * m + 3, 3, 13 * m + 13, 3, static_cast<std::uint8_t>(expected)))
            why << "  bar item " << m << " is not 0x" << std::hex << expected << std::dec << "\n";
    }
    if (pulldown == 0) {
        if (subcall != 0) why << "  subcall " << subcall << " on the bar\n";
        if (!(help_line(t) == help_line_of(t, 10))) why << "  help line is not context 10\n";
    } else {
        if (arrow_choice != item)
            why << "  arrow_choice " << arrow_choice << ", expected " << item << "\n";
        const menu_frame& f = frame[pulldown];
        // Its frame, 1-based columns startx + 1 to endx + 1, all in 0x1F.
        int left = f.startx + 1, right = f.endx + 1, top = f.starty + 1, bottom = f.endy + 1;
        std::string line;
        // The line character takes several bytes in UTF-8, so it is appended as a string.
        // Pull-down 1 has its sides in columns 2 and 14 and gets 11 of them.
        for (int c = left + 1; c < right; ++c) line += "═";
        bool framed = t.text(left, top, right - left + 1) == "╔" + line + "╗" &&
                      t.text(left, bottom, right - left + 1) == "╚" + line + "╝" &&
                      t.attrs(left, top, right, top, 0x1F) &&
                      t.attrs(left, bottom, right, bottom, 0x1F);
        for (int r = top + 1; r < bottom; ++r)
            framed = framed && t.text(left, r, 1) == "║" && t.text(right, r, 1) == "║" &&
                     t.attr(left, r) == 0x1F && t.attr(right, r) == 0x1F;
        if (!framed) why << "  pull-down " << pulldown << " is not framed\n";
        for (int i = 0; i < f.count; ++i) {
            int expected = i == item ? 0xDF : 0x1F;
            // The first item sits just below the frame's top line: with starty 3 the frame begins
            // in row 4 and item 0 is in row 5.
            int row = f.starty + 2 + i;
            if (t.text(f.startx + 2, row, f.endx - f.startx - 1) != glyphs(f.menus[i]) ||
                !t.attrs(f.startx + 2, row, f.endx, row, static_cast<std::uint8_t>(expected)))
                why << "  pull-down item " << i << " is not shown in 0x" << std::hex << expected
                    << std::dec << "\n";
        }
        if (!(help_line(t) == help_line_of(t, 11))) why << "  help line is not context 11\n";
    }
    if (why.str().empty()) return ::testing::AssertionSuccess();
    // The dump shows the program's own screen, as help_line_of has already put the cells back.
    return ::testing::AssertionFailure() << "not waiting in " << pulldown << ":\n"
                                         << why.str() << t.dump();
}

}  // namespace test
