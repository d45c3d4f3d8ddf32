// The alignment screens: geometry, tilt, colour drive and luminance, on the
// bar display of bars.h. The factory dialogs of the same menus are in
// dialogs.h, which this header brings along for the menus' dispatch.
#pragma once

#include "align/bars.h"
#include "align/dialogs.h"

// --- Geometry and tilt -------------------------------------------------------

// The display mode last entered on the geometry screen; 1 at start.
extern int mode_no;

// The geometry screen (" FOS.  ADJ "): asks for a display mode, seeds the six
// geometry controls from FDATA.Cal_Mnt, waits for the monitor, shows six bars
// and sends the selected control's value on every pass. Enter keeps the
// values in Cal_Mnt row 0 for mode 1 and sends the geometry store 0xEA. Only
// modes 1-30 have values: any other number leaves the screen as Esc does.
void fos_adj();
// The geometry screen for display mode `mode` (1-30), without asking for
// one: the screen fos_adj opens once a mode is entered (a standard model's,
// which has no modes of ours, whatever `mode`).
void fos_adj_mode(int mode);
// The tilt screen (" TILT  ADJ "): waits for the monitor, sends half the
// maximum, shows one bar and sends the value after every key. Enter sends the
// store 0xEC.
void tilt_adj();

// On a standard DDC/CI model (standard_model, model/fileio.h) the four
// screens start from the monitor instead: after the wait for the monitor,
// Get VCP Feature of each control gives its value and maximum (a bar holds
// 255 at most), and the frame's bottom border says kFromMonitor (or, when
// some did not answer, kSomeFromMonitor with how many of how many did). The
// geometry and colour drive screens ask for no mode or colour number, the
// tilt screen sends nothing before a key, every value goes by the standard
// Set VCP Feature with the standard's waits (a control the standard has no
// code for is never sent) and Enter stores by the standard save the
// monitor's capabilities list (read once a run): Save Current Settings
// where they list command 0C, else VCP B0 = 01 where they list B0; where
// they list neither, kNotKept shows for a second in a box over the screen.
// Nothing is written into the model record.
inline constexpr const char* kFromMonitor = " values from the monitor ";
inline constexpr const char* kSomeFromMonitor = " %d of %d values from the monitor ";
inline constexpr const char* kNotKept =
    " Values set; the monitor lists no save: they may not be kept ";

// --- Colour drive and luminance ---------------------------------------------

// The colour drive screen (" DRIVE ADJ "): asks for a colour number, 1 up to
// FDATA.ADJ_Data[2][24] (any other leaves as Esc does), waits for the
// monitor and shows R-, G-, B-DRIVE and SUB CONTRAST; a key that can change
// a value sends it. Enter sends the colour store 0xEB with the colour number.
void drive_adj();
// The colour drive screen for colour setting `colour`, without asking for
// one: the screen drive_adj opens once a number is entered.
void drive_adj_colour(int colour);
// The luminance screen (" LUMINANCE "): CONTRAST, BRIGHTNESS and ABL, the
// same way; Enter sends the store 0xEC.
void luminance_adj();
