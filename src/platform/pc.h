// The PC as the system sees it: BIOS video and keyboard services, text video
// memory, the console library's text services, standard output, the clock,
// the speaker, the I/O ports, the heap and program exit. Every function works
// on the one installed machine (machine.h).
//
// Positions: the BIOS calls take 0-based column and row; the console window
// functions take 1-based ones, as the DOS console library did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ddc/edid.h"
#include "platform/transfer_status.h"

namespace pc {

class MessageBus;

// --- BIOS video (INT 10h) and text video memory ---------------------------
inline constexpr unsigned kColourSegment = 0xB800;
inline constexpr unsigned kMonoSegment = 0xB000;

int bios_video_mode();                       // service 0Fh: the mode number
void bios_set_cursor(int column, int row);   // service 02h, page 0, 0-based
void bios_cursor_shape(int start, int end);  // service 01h
void bios_cursor(int* column, int* row);     // service 03h, 0-based
// The 4000 bytes of text video memory at `segment` (0xB800 or 0xB000): the
// cell at column c, row r starts at byte r * 160 + c * 2. Any other segment
// gives nullptr.
std::uint8_t* video_memory(unsigned segment);

// --- Console text services -------------------------------------------------
struct TextInfo {
    int left, top, right, bottom;  // the window, 1-based, inclusive
    int attribute;
    int cursor_x, cursor_y;  // window-relative, 1-based
};

void window(int left, int top, int right, int bottom);  // ignored if invalid
void gettextinfo(TextInfo* info);
void clrscr();  // the window becomes blanks in the current attribute
void textcolor(int colour);
void textbackground(int colour);
void textattr(int attribute);
void gotoxy(int x, int y);  // window-relative, 1-based; ignored outside it
int wherex();
int wherey();
int cputs(const char* text);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Screen rectangles in absolute 1-based coordinates, two bytes a cell, row by
// row. Return 1, or 0 for a rectangle that leaves the screen.
int gettext(int left, int top, int right, int bottom, void* destination);
int puttext(int left, int top, int right, int bottom, const void* source);

// --- Standard output -------------------------------------------------------
// While the screen is in use: characters at the shared cursor that keep each
// cell's attribute. Before it: the process's real standard output.
int stdout_puts(const char* text);  // no line end added
int stdout_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message for the technician that must outlive the screen (a fatal error):
// written to the process's standard error at once while the screen is not in
// use, else kept and written once the terminal has been given back.
void stderr_puts(const char* text);

// --- Keyboard --------------------------------------------------------------
// BIOS INT 16h: bioskey(0) waits for and returns the next key value;
// bioskey(1) returns it without taking it, or 0 when none is waiting.
int bioskey(int command);
// Console input without echo: an extended key (ASCII 0) comes as 0 and then
// its scan code.
int getch();
int kbhit();
// Someone may answer at this keyboard: false on a machine without a
// terminal, where a question would wait for ever.
bool keyboard_attended();
// The keyboard buffer holds 15 keys; one typed while it is full is dropped
// with a short tone. An addition of ours, for a wait that Esc cancels while
// the keys typed meanwhile stay for the screen: true when Esc has been typed
// (it and the keys before it are taken; the keys after it stay, and an Esc
// dropped from a full buffer counts too); false takes nothing.
bool take_keys_through_esc();

// --- Time and speaker ------------------------------------------------------
void delay(unsigned milliseconds);
std::uint64_t milliseconds();  // monotonic, from the machine's clock
void sound(unsigned hertz);
void nosound();

// --- I/O ports and the BIOS data area ---------------------------------------
std::uint8_t inportb(unsigned port);
void outportb(unsigned port, std::uint8_t value);
std::uint16_t peek(unsigned segment, unsigned offset);  // a BIOS data-area word
// A pause of at least `microseconds` for the bus driver (see PortBackend).
void io_pause(unsigned microseconds);
// The port's timeline in nanoseconds (see PortBackend::timeline); -1 when it
// keeps none.
std::int64_t io_nanoseconds();

// --- The monitor's bus, a message at a time --------------------------------
// A machine may reach the monitor through an I2C adapter that the operating
// system drives (a graphics card's DDC channel, a USB I2C adapter) instead of
// the parallel port. Its lines are then out of reach: each message goes out
// whole, from its start condition to its stop, as one transfer. Addresses
// are 7-bit: the monitor's 0x6E/0x6F on the wire is 0x37.
//
// True on such a machine (it has no LPT1 then).
bool message_bus();
// Start, `address` with the write bit, the `count` bytes, stop; `count` 0
// sends the address alone. Without a message bus: Failed, nothing sent.
TransferStatus i2c_write(unsigned address, const std::uint8_t* bytes, std::size_t count);
// Start, `address` with the read bit, `count` bytes into `bytes`, each
// acknowledged but the last, stop. On failure `bytes` holds nothing of use.
TransferStatus i2c_read(unsigned address, std::uint8_t* bytes, std::size_t count);
// The EDID read on the message bus (pc::read_edid of outward.h): the offset
// 0 written at 0x50, then the block read there. Without a message bus:
// Failed, nothing sent. `offset_taken` as read_edid's.
TransferStatus i2c_read_edid(ddc::Edid& edid, bool* offset_taken = nullptr);
// The display the bus reaches, as its EDID block names it. On a machine
// whose bus may lead to another display than the monitor on the bench (a
// message-level bus: a graphics card's DDC channel, a USB I2C adapter), the
// 128 bytes read afresh from the display data channel (i2c_read_edid) into
// `edid`: Read. Nothing, `edid` untouched, on the parallel-port adapter, which exists for the
// monitor on the bench, and where nothing answered at 0x50 (the offset not acknowledged).
// Unreadable, `edid` untouched, where the read failed otherwise (timed out, a bus error, a block
// not read after the offset was taken): a display may be there, and which one is not known.
enum class DisplayRead { Nothing, Read, Unreadable };
DisplayRead bus_display(ddc::Edid& edid);
// The monitor's bus held for an exchange of several messages, for the
// lifetime of the object: on a message-level bus another program (a
// desktop's brightness applet) waits meanwhile; on the line level nothing
// happens.
class BusHold {
public:
    BusHold();
    ~BusHold();
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;

private:
    MessageBus* bus_;
};
// A word on what the bus just carried (a standard exchange tried again, and
// which try answered) for whoever watches the bus: the trace writes it on a
// line of its own. The message bus's watchers on a machine that has one,
// else the port's; nothing on a machine with neither.
void bus_note(std::string_view text);
// Whether a factory write may go to whatever display bus_display names,
// another model's too: set on the machine by whoever installed it.
bool any_display_accepted();

// --- Heap and exit -----------------------------------------------------------
using Buffer = std::unique_ptr<std::uint8_t[]>;
// `bytes` bytes, or an empty Buffer when the heap is exhausted.
Buffer allocate(std::size_t bytes);

// Ends the program with `status`. The machine unwinds to whoever runs the
// program (the terminal is restored there; a test observes the exit).
[[noreturn]] void exit_program(int status);

// The exit status of a program that could not have the memory a screen needs.
inline constexpr int kExitNoMemory = 3;
// Says "iicadj: not enough memory for `what`." on standard error once the
// terminal is given back and ends the program with kExitNoMemory.
[[noreturn]] void exit_no_memory(const char* what);

}  // namespace pc
