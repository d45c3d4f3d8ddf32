#include "link/lptport.h"

#include "link/timing.h"
#include "platform/adapter_wiring.h"
#include "platform/global_state.h"
#include "platform/pc.h"

short wport;
short rport;
short wdata;
short rdata;

// The adapter's bits (platform/adapter_wiring.h): a set data bit pulls its
// line low, a set status bit reads it low, and the check bit reads 1 without
// the adapter.
constexpr auto kSclPull = pc::kAdapter.set_scl.mask;
constexpr auto kSdaPull = pc::kAdapter.set_sda.mask;
constexpr auto kSclLow = pc::kAdapter.get_scl.mask;
constexpr auto kSdaLow = pc::kAdapter.get_sda.mask;
constexpr auto kNoAdapter = pc::kAdapter.present.mask;
static_assert(pc::kAdapter.set_scl.inverted && pc::kAdapter.set_sda.inverted &&
              pc::kAdapter.get_scl.inverted && pc::kAdapter.get_sda.inverted &&
              pc::kAdapter.present.inverted);

static pc::GlobalState lptport_state([] {
    wport = 0;
    rport = 0;
    wdata = 0;
    rdata = 0;
});

// The low byte of the shadow, to the data register.
static void write_shadow() {
    pc::outportb(static_cast<unsigned short>(wport), static_cast<std::uint8_t>(wdata & 0xFF));
}

void port_find() {
    wport = static_cast<short>(pc::peek(0x40, 8));
    rport = static_cast<short>(wport + 1);
}

int port_chk() {
    port_find();
    // A machine that reaches the monitor a message at a time has no adapter
    // on LPT1 to check.
    if (pc::message_bus()) return 1;
    if (pc::inportb(static_cast<unsigned short>(rport)) & kNoAdapter) {
        // On a line of its own, to be read whole: start-up leaves the cursor
        // after the model's name in the title line.
        int column, row;
        pc::bios_cursor(&column, &row);
        if (column != 0) pc::stdout_puts("\n");
        pc::stdout_puts("Sorry, LPT1 not installed!");
        // The screen set-up that follows clears the screen: the message
        // stays until the technician has seen it and pressed a key. An
        // extended key's scan code is taken too, so nothing reaches the menu.
        if (pc::getch() == 0) pc::getch();
    }
    return 1;
}

int getSCL() {
    rdata = pc::inportb(static_cast<unsigned short>(rport));
    return (rdata & kSclLow) ? 0 : 1;
}

int getSDA() {
    rdata = pc::inportb(static_cast<unsigned short>(rport));
    return (rdata & kSdaLow) ? 0 : 1;
}

// Expects: any bus state. Leaves SCL released; reads high unless a device
// holds it low for more than the bound: kLineWaitReads reads, and as long
// as kClockStretchMicros on the port's timeline where it keeps one.
void SCL_HI() {
    wdata &= ~kSclPull;
    std::int64_t since = -1;
    for (int count = 0;;) {
        if (getSCL() == 1) return;
        if (count == 0) since = pc::io_nanoseconds();
        ++count;
        if (count >= link_timing::kLineWaitReads &&
            (since < 0 || count >= link_timing::kLineWaitMostReads ||
             pc::io_nanoseconds() - since >= 1000 * std::int64_t{link_timing::kClockStretchMicros}))
            return;
        write_shadow();
    }
}

// Expects: any bus state. Leaves SCL pulled low (unless the line is broken).
void SCL_LO() {
    wdata |= kSclPull;
    for (int count = 0;;) {
        if (getSCL() == 0) return;
        if (++count == link_timing::kLineWaitReads) return;
        write_shadow();
    }
}

void SDA_HI() {
    wdata &= ~kSdaPull;
    write_shadow();
}

void SDA_LO() {
    wdata |= kSdaPull;
    write_shadow();
}

int Delay() {
    pc::io_pause(link_timing::kHalfPeriodMicros);
    return 1;
}
