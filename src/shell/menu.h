// The menu bar across the top of the screen and the pull-downs that hang from
// it: descriptors, drawing, and the two key loops that return a choice.
#pragma once

#include "screen/screen.h"

// Menu state, for the whole run.
extern int Marrow_choice;   // the bar's current item
extern int OMarrow_choice;  // the bar item whose highlight a key removes
extern int arrow_choice;    // the highlighted item of the open pull-down
extern int subcall;         // 1: the bar takes its current item without a key

// Fills frame[no] with its rectangle, items and hot keys and allocates its
// save buffer (held for the whole run). Returns 1; a buffer that cannot be
// allocated ends the program.
int MakeMenu(int no, const char* const* menus, const char* keys, int count, int x, int y,
             int border);

// The bar: draws title, frames and items (unless reopening a neighbour) and
// returns the chosen bar item.
int Mpulldown();
void MDrawBorder();
void MDisplayMenu();
int MGetResponse();

// Pull-down `no`: saves the screen under it on its first display, draws it
// and returns the chosen item index (possibly beyond the last item, for a hot
// key beyond it), or -1 when it is left with Esc, Left or Right.
int pulldown(int no);
void DrawBorder(int no);
void DisplayMenu(int no);
int GetResponse(int no);
