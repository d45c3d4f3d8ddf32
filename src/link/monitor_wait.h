// Waiting for the monitor, the same way on every screen that talks to it.
//
// Both waits have no time bound. Before each try they read the status
// register once: no try goes out while the adapter's check bit says the
// adapter is missing (see port_chk), nor while a line of the idle bus reads
// low (a shorted cable, a monitor without power); they look again every
// 50 ms. Between two tries they look for Esc among the keys typed, taking
// none of the others: Esc abandons the wait (it and the keys typed before it
// are taken; the keys after it stay for the menus), and the caller then
// leaves its screen as Esc does elsewhere, sending nothing more. Without Esc
// every key typed during the wait stays, in order, for the screen to read
// once it starts (the keyboard buffer holds 15). Once a wait has lasted
// about a second the help line says what it waits for (the monitor, the
// adapter, or a line held low) and that Esc cancels; when the wait ends the
// help line is put back: as it was when the hint appeared (helpno -1), or by
// gethelp(helpno) for a caller that names its own help context. The console
// window, attribute and cursor are put back too.
#pragma once

// The monitor's presence: presence_chk, and while it stays silent, 50 ms and
// again. 1 = the monitor answered; 0 = abandoned with Esc.
int wait_monitor(int helpno = -1);

// A factory command: set_vcp(vcp, vcp_val) again and again, with no pause of
// its own, until every byte is acknowledged. 1 = acknowledged; 0 = abandoned
// with Esc (the last try went out whole), or refused at the question about
// another monitor on the bus (identity.h; nothing sent).
int repeat_vcp(unsigned char vcp, unsigned char vcp_val, int helpno = -1);

// The texts of the waiting hint on row 24, from column 5 (the cancel label at
// column 61).
inline constexpr const char* kWaitLabel = "Waiting for the monitor ... ";
inline constexpr const char* kNoAdapterLabel = "No adapter on LPT1: waiting ... ";
inline constexpr const char* kSclLowLabel = "SCL held low: check cable and monitor power ... ";
inline constexpr const char* kSdaLowLabel = "SDA held low: check cable and monitor power ... ";
inline constexpr const char* kBusLowLabel = "Bus held low: check cable and monitor power ... ";
inline constexpr const char* kCancelLabel = "Cancel : ";
inline constexpr const char* kCancelKey = "Esc";
