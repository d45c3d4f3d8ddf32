#include "shell/adjust.h"

#include "align/dataout.h"
#include "link/eeprom.h"
#include "link/lptport.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "shell/menu.h"
#include "viewers/edit2.h"

const char* const Main_menu[6] = {" DIST. ADJ ", " COLOR ADJ ", "  COMMAND  ",
                                  "   EDIT    ", "  EEPROM   ", "   EXIT    "};
const char* const Fosadj[2] = {" FOS.  ADJ ", " TILT  ADJ "};
const char* const Coloradj[2] = {" DRIVE ADJ ", " LUMINANCE "};
const char* const Control[3] = {"PRESET START", "PRESET EXIT ", " USERMD CLR "};
const char* const Edit_Menu[3] = {" EDID  INFO ", " ADJ.  INFO ", "  7QF INFO  "};
const char* const Eeprom_cls[3] = {" ALL  CLEAR ", "  KX4 7QF   ", " KX4 W_EDID "};
const char* const Quit[1] = {"  EXIT  "};

menu_entry dispatch[kPulldowns + 1][kPulldownItems];

namespace {

// A factory command or an EEPROM write: not on a standard model.
template <void (*Screen)()>
void factory_only() {
    if (standard_model)
        message2(18, 10, kNotAvailable);
    else
        Screen();
}
void eeprom_id() { kx4_7qf(); }
void eeprom_edid() { kx4_edid(); }

}  // namespace

// Each screen is wired in by naming its function in its entry (the EEPROM
// writes' count of differing bytes is not the loop's to look at: their
// results are kept in eeprom_result, link/eeprom.h).
static const menu_entry kDispatch[kPulldowns + 1][kPulldownItems] = {
    {},
    {{2, fos_adj}, {1, tilt_adj}},
    {{2, drive_adj}, {1, luminance_adj}},
    {{3, factory_only<adj_start>}, {3, factory_only<adj_exit>}, {3, factory_only<user_clr>}},
    {{7, [] { edid_info(); }}, {7, [] { adj_info(); }}, {7, [] { kx4_7qf_info(); }}},
    {{3, factory_only<eeprom_clr>}, {3, factory_only<eeprom_id>}, {3, factory_only<eeprom_edid>}},
    {{9, exit_main}},
};

// Copies the whole constant table, empty entries included, so anything changed in dispatch is put
// back.
static pc::GlobalState adjust_state([] {
    for (int k = 0; k <= kPulldowns; ++k)
        for (int r = 0; r < kPulldownItems; ++r) dispatch[k][r] = kDispatch[k][r];
});

void Demo() {
    Cls();
    SizeCursor(1, 0);
    box(1, 7, 0, 4, 78, 21);
    for (;;) {
        int choicem = Mpulldown();
        // Bar choices count from 0 but pull-downs from 1, as menu 0 is the bar: choice 3 opens
        // pull-down 4, the edit menu.
        int k = choicem + 1;
        for (;;) {
            int r = pulldown(k);
            if (r == -1) break;
            // Checked before dispatch is indexed, as its rows hold only kPulldownItems entries.
            if (r >= frame[k].count) continue;  // a hot key beyond the last item
            const menu_entry& entry = dispatch[k][r];
            if (entry.screen == nullptr) continue;
            gethelp(entry.helpno);
            entry.screen();
        }
        // Reached once the pull-down is left with -1; after a screen returns, the same pull-down
        // is offered again.
        RestoreVideo(k);
    }
}

void system_main() {
    SetSegment();
    MakeMenu(0, Main_menu, "dceq", 6, 2, 1, 1);
    MakeMenu(1, Fosadj, "ftba", 2, 1, 3, 1);
    MakeMenu(2, Coloradj, "dba", 2, 14, 3, 1);
    MakeMenu(3, Control, "selu", 3, 27, 3, 1);
    MakeMenu(4, Edit_Menu, "mdsrcea", 3, 40, 3, 1);
    MakeMenu(5, Eeprom_cls, "a26b", 3, 52, 3, 1);
    MakeMenu(6, Quit, "q", 1, 67, 3, 1);
    model_set(0);
    port_chk();
    Demo();
}
