// The read-only table viewers of the Edit pull-down: the adjustment table,
// the manufacturer ID strings and the EDID block of the current model.
//
// Each works on a copy of its part of FDATA and changes nothing; it saves
// the screen rectangle it covers, draws its ruled table on blue, marks one
// fixed cell and waits: F10 leaves at once, Esc asks " Do you want to Exit ?
// : ( Y / N )  " and leaves after Y; every other key is ignored. On leaving
// the rectangle is put back exactly. Each returns 1.
#pragma once

// The controls' codes and maxima: two grids of 13 controls, columns 3-77,
// rows 7-13 and 15-21 (saved: rows 7-21).
int adj_info();
// The vendor and model strings: columns 10-61, rows 10-15 (saved: 10-23).
int kx4_7qf_info();
// The 128 EDID bytes, 16 to a row, with the checksum worked out afresh in the
// last cell: columns 7-76, rows 5-23. The values appear after a first key.
int edid_info();
