// The factory command dialogs and the exit dialog.
#pragma once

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
