// The parallel-port line driver: the DDC bus's two open-drain lines as seen
// through LPT1 and the adapter.
//
//   data register (wport), written:  bit 0 = 1 pulls SCL low, bit 1 = 1 pulls
//                                    SDA low, bits 2-7 always 0
//   status register (rport), read:   bit 3 set = SCL low, bit 6 set = SDA low,
//                                    bit 4 must read 0 (adapter present)
#pragma once

// I/O address of the LPT1 data register (the base); set once by port_chk.
extern short wport;
// I/O address of the LPT1 status register, wport + 1.
extern short rport;
// Shadow of the data register: every write sends its low byte.
extern short wdata;
// The status byte read last, zero-extended.
extern short rdata;

// Finds LPT1 through the BIOS: wport from the word at 0040:0008, rport
// after it.
void port_find();

// Finds LPT1 (port_find) and checks the adapter. Prints "Sorry, LPT1 not
// installed!" at the start of a line when the adapter check bit reads 1 (on
// the next line when the cursor is not at the start of one), and then holds
// the message until a key is pressed, so it is read before the screen is set
// up. On a machine with a message-level bus (transfer.h) there is no adapter
// to check. Always 1.
int port_chk();

// One status read: 1 = SCL high, 0 = low.
int getSCL();
// One status read: 1 = SDA high, 0 = low.
int getSDA();

// Releases SCL and waits until it reads high, for 1000 reads and at least
// 2.2 ms on the port's timeline, whichever is longer (link/timing.h). Writes
// only while it reads low.
void SCL_HI();
// Pulls SCL low and waits, at most 1000 reads, until it reads low.
void SCL_LO();
// Releases SDA: one write, no read.
void SDA_HI();
// Pulls SDA low: one write, no read.
void SDA_LO();

// A pause of twice an I2C standard-mode half clock period (link/timing.h).
// Always 1.
int Delay();
