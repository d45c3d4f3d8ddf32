// The keys of the alignment screens and the factory dialogs: one key reader
// and the two handlers that apply the adjustment keys to a control's value
// (bars.h: adjdat, adjno) or to the selection of a group of bars (barno,
// adjport, adjportold).
//
// An extended key comes from the console as two bytes, 0 and then its scan
// code, and each byte is one key value here: Right is read as 0 by one call
// and as 77 by the next. The letters G, H, I, K, M, O, P and Q (either case)
// therefore act as Home, Up, PgUp, Left, Right, End, Down and PgDn.
#pragma once

// The last key: the byte read (kbdvalin), that byte with a-z upper-cased
// (kbdvalup), and the key value, kbdvalup with bit 7 cleared (0-127).
extern char kbdvalin;
extern char kbdvalup;
extern int kbdval;

// Waits for one byte of console input (no echo) and returns the new kbdval.
int mkeycheck();

// Both read one key with mkeycheck, apply it to control adjno, and return
// kbdval. With v = adjdat[adjno] and m its maximum (FDATA.ADJ_Data[2][adjno]):
//   Home v = 0, End v = m, PgUp v + 10 and PgDn v - 10: then the bar is
//   redrawn in full (badisp);
//   Right v + 1, Left v - 1: no redraw (the screen follows with bamove).
// Each key checks only the limit in its own direction (Right and PgUp the
// maximum, Left and PgDn the minimum 0), so a value above the maximum drops
// by one with Left and comes straight to the maximum with Right.
//
// data1keycheck: the tilt screen's single bar (row 17, 0-based); Up and Down
// do nothing; after any key it writes v with "%3d" at column 37, row 17 in
// the current attribute.
int data1keycheck();
// data2keycheck: a group of bars. Up and Down move adjport[barno] by one,
// wrapping between 0 and adjportmax[barno], after copying it to
// adjportold[barno]; the screen redraws on its next pass. The full redraw is
// on row 8 + 2 * adjno for the geometry controls (adjno <= 5), else on row
// 8 + 2 * adjport[barno].
int data2keycheck();
