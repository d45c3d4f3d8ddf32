// The alignment screens: the bar display they share, and the geometry, tilt,
// colour drive and luminance screens.
//
// Monitor controls are numbered by their adjustment index k (0-25): the
// maximum is FDATA.ADJ_Data[2][k] (the minimum is 0), the code sent to the
// monitor FDATA.ADJ_Data[0][k], the current value adjdat[k], the title
// adjtitle[k].
#pragma once

// --- Bar display -------------------------------------------------------------

inline constexpr int kAdjEntries = 35;

// Control titles, each with one blank either side; entries 26-34 are null.
extern const char* const adjtitle[kAdjEntries];

// The current value of every control for the whole run; 0 at start.
extern int adjdat[kAdjEntries];
// The control being adjusted on the active screen.
extern int adjno;
// The group of bars of the active screen: 0 geometry, 2 tilt, 3 colour
// drive, 5 luminance.
extern int barno;
// Per group: the position of the selected bar (kept between visits), the
// position selected before the last Up or Down, and the last position.
extern int adjport[kAdjEntries];
extern int adjportold[kAdjEntries];
extern const int adjportmax[kAdjEntries];

// Bar placement (0-based screen positions): the three-column value field at
// column vpxl, row vpyt; the bar from column vpxr on the same row; the title
// at column vpxr + 10 on the row above. vpcf is the attribute of value and
// bar (0x17 unselected, 0x1F selected).
//
// Scale: fact = (maximum + 1) div 32 value steps a cell, and the bar has
// maximum div fact + 1 cells; the maxima of the form 32n - 1 (31, 63, 127,
// 255) give exactly 32 (columns vpxr to vpxr + 31), others up to 34, to the
// last column inside the geometry frame (64 gives 33 cells, 100 gives 34). A
// maximum whose bar would be longer, and one below 31 (where that scale has
// no step a cell), takes the step count rounded up instead, (maximum + 32)
// div 32, so that its bar is no longer than 32 cells: below 31 one value a
// cell (maximum 0: one cell), 34-62 two values a cell. Value v lies in cell
// v div fact. Cells: 0xB2 empty, 0xB0 full, 0xB1 half.
//
// A value outside 0 to the maximum (a geometry value seeded from the model
// record) is drawn as the nearest end of the bar; the value field still
// shows it. A value wider than three characters runs on into the gap
// before the bar, and one of six starts a column early; the gap is blanked
// in the screens' frame colours each time, so nothing is left behind by a
// wider value shown before.

// Draws control adjno in full: the title in black on cyan, the bar and the
// value in vpcf. Leaves the console attribute at vpcf.
void badisp(int adjno, int vpxl, int vpyt, int vpxr, int vpcf);
// Brings the bar of control adjno up to date after a change of one step from
// a correct bar (it rewrites the value's cell and the next one, and cell 0),
// then writes value and title in vpcf + 0x80: both blink, the title in the
// bar's colours. When the value's cell ends full and the value is below
// m - 1 it also empties the next cell, which for a maximum of 255 at the
// values 252 and 253 is one past the bar; never the 35th cell, the frame's
// border after a bar of 34. Leaves the attribute at vpcf + 0x80.
void bamove(int adjno, int vpxl, int vpyt, int vpxr, int vpcf);

// --- Geometry and tilt -------------------------------------------------------

// The display mode last entered on the geometry screen; 1 at start.
extern int mode_no;

// The geometry screen (" FOS.  ADJ "): asks for a display mode, seeds the six
// geometry controls from FDATA.Cal_Mnt, waits for the monitor, shows six bars
// and sends the selected control's value on every pass. Enter keeps the
// values in Cal_Mnt row 0 for mode 1 and sends the geometry store 0xEA. Only
// modes 1-30 have values: any other number leaves the screen as Esc does.
void fos_adj();
// The tilt screen (" TILT  ADJ "): waits for the monitor, sends half the
// maximum, shows one bar and sends the value after every key. Enter sends the
// store 0xEC.
void tilt_adj();

// --- Colour drive and luminance ---------------------------------------------

// The colour drive screen (" DRIVE ADJ "): asks for a colour number, 1 up to
// FDATA.ADJ_Data[2][24] (any other leaves as Esc does), waits for the
// monitor and shows R-, G-, B-DRIVE and SUB CONTRAST; a key that can change
// a value sends it. Enter sends the colour store 0xEB with the colour number.
void drive_adj();
// The luminance screen (" LUMINANCE "): CONTRAST, BRIGHTNESS and ABL, the
// same way; Enter sends the store 0xEC.
void luminance_adj();

// --- Factory command dialogs -------------------------------------------------
//
// Each asks for a confirmation in a box on the work area and takes its keys
// through mkeycheck (kbdmouse.h): Y or y confirms, N, n or Esc declines, any
// other key is read over again. An extended key counts by its scan code, so
// Shift+F6 (0x59) confirms like Y. When a dialog ends it clears the area it
// used to blank light grey.

// "PRESET START", "PRESET EXIT " and " USERMD CLR ": confirmed, they wait for
// the monitor (wait_monitor) and send their command until every byte is
// acknowledged (repeat_vcp): 0xE0 with 0 (the factory adjustment mode
// starts), 0xE2 with 0 (it ends), 0xE4 with 1 (the user modes are erased).
// Esc during either wait leaves the dialog, sending nothing more. Nothing
// reports that the command went out. Area: columns 17-64, rows 6-21.
void adj_start();
void adj_exit();
void user_clr();
// " ALL  CLEAR ": the same with 0xE4 and 0 (the whole EEPROM is erased);
// once acknowledged, " All data in EEPROM are erased !!!!" shows for 100 ms
// (100 ms after the acknowledge). Area: columns 17-64, rows 9-21.
void eeprom_clr();
// "  EXIT  ": help context 12, then the dialog. Y ends the program with
// status 1 on a black screen with the cursor shape 8-9, writing no file and
// sending nothing; Esc clears the area (columns 17-64, rows 6-21) and
// returns; every other key, N included, is read over again.
void exit_main();
