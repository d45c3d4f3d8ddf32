// The bar display every alignment screen shares: the control titles, the
// current values, the selection of each group of bars, and the two drawing
// operations, with the placement the screens and the key handlers use.
//
// Monitor controls are numbered by their adjustment index k (0-25): the
// maximum is FDATA.ADJ_Data[2][k] (the minimum is 0), the code sent to the
// monitor FDATA.ADJ_Data[0][k], the current value adjdat[k], the title
// adjtitle[k] (model/fileio.h, with the model's record).
#pragma once

#include "model/fileio.h"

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

// Where the screens and the key handlers put the bars (0-based): the value
// field at column 37, the bar from column 42; the first bar of a group on
// row 8, the next ones two rows apart; the tilt bar on row 17.
inline constexpr int kBarValueColumn = 37;
inline constexpr int kBarFirstColumn = 42;
inline constexpr int kBarFirstRow = 8;
inline constexpr int kBarTiltRow = 17;
inline constexpr int kBarUnselectedAttr = 0x17;  // white on blue
inline constexpr int kBarSelectedAttr = 0x1F;    // bright white on blue
// The frame of every alignment screen: bright white on cyan. The bars blank
// the gap between value field and bar in its colours.
inline constexpr int kAlignFrameColour = 15;
inline constexpr int kAlignFrameBackground = 11;
