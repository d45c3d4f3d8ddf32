#include "link/identity.h"

#include <cstdint>
#include <string>

#include "ddc/edid.h"
#include "model/edid_stamp.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "screen/screen.h"

// Y was answered, or the display was found to need no question: for the
// rest of the run.
static bool monitor_known;

static pc::GlobalState identity_state([] { monitor_known = false; });

namespace {

// The question's frame, 0-based (1-based columns 11-70, rows 7-12).
constexpr int kLeft = 10, kTop = 6, kRight = 69, kBottom = 11;
constexpr int kTextColumn = kLeft + 2;
constexpr int kCells = (kRight - kLeft + 1) * (kBottom - kTop + 1);

// Yes (1) or no (0) from the keyboard: Y, or N and Esc; other keys, and
// extended keys whole, are passed over.
int answer() {
    for (;;) {
        int key = pc::getch();
        if (key == 0) {
            pc::getch();
            continue;
        }
        if (key == 'y' || key == 'Y') return 1;
        if (key == 'n' || key == 'N' || key == pc::ascii::kEsc) return 0;
    }
}

// `found` names the display on the bus, nullptr for one whose EDID could not
// be read.
int ask(const ddc::DisplayId* found, const ddc::DisplayId& model) {
    pc::TextInfo info;
    pc::gettextinfo(&info);
    int column, row;
    pc::bios_cursor(&column, &row);
    std::uint8_t covered[2 * kCells];
    pc::gettext(kLeft + 1, kTop + 1, kRight + 1, kBottom + 1, covered);

    pc::window(1, 1, 80, 25);
    box(15, 4, kLeft, kTop, kRight, kBottom);  // bright white on red
    pc::textattr(0xCE);                        // yellow on red, blinking
    GotoXY(kLeft + (kRight - kLeft + 1 - 21) / 2, kTop);
    pc::cputs(kOtherMonitorTitle);
    pc::textattr(0x4F);
    GotoXY(kTextColumn, kTop + 1);
    pc::cputs(kOtherMonitorFound);
    pc::cputs(found ? ddc::display_words(*found).c_str() : kOtherMonitorUnread);
    GotoXY(kTextColumn, kTop + 2);
    if (model.names_display()) {
        pc::cputs(kOtherMonitorModel);
        pc::cputs(ddc::display_words(model).c_str());
        pc::cputs(".");
    } else {
        pc::cputs(kOtherMonitorNoModel);
    }
    pc::textattr(0x4E);  // yellow on red
    GotoXY(kTextColumn, kTop + 3);
    pc::cputs(kOtherMonitorAsk);
    pc::textattr(0x4F);
    GotoXY(kTextColumn, kTop + 4);
    pc::cputs(kOtherMonitorKeys);

    int yes = answer();

    pc::puttext(kLeft + 1, kTop + 1, kRight + 1, kBottom + 1, covered);
    pc::window(info.left, info.top, info.right, info.bottom);
    pc::textattr(info.attribute);
    pc::bios_set_cursor(column, row);
    return yes;
}

}  // namespace

int monitor_confirmed() {
    if (monitor_known) return 1;
    ddc::Edid edid;
    const pc::DisplayRead read = pc::bus_display(edid);
    if (read == pc::DisplayRead::Nothing) return 1;  // nothing names a display there
    const ddc::Edid model = model_edid(FDATA);
    // A display whose EDID could not be read may be any: asked about as
    // another monitor.
    const ddc::DisplayId found =
        read == pc::DisplayRead::Read ? ddc::display_id(edid) : ddc::DisplayId{};
    if (read == pc::DisplayRead::Read && (!found.names_display() || ddc::same_model(edid, model))) {
        monitor_known = true;
        return 1;
    }
    // Accepted beforehand, the question is not asked.
    if (!pc::any_display_accepted()) {
        // Nobody to ask (no terminal): nothing goes to another monitor.
        if (!pc::keyboard_attended() ||
            !ask(read == pc::DisplayRead::Read ? &found : nullptr, ddc::display_id(model)))
            return 0;
    }
    monitor_known = true;
    return 1;
}
