#include "link/lptport.h"

#include "link/timing.h"
#include "platform/global_state.h"
#include "platform/pc.h"

short wport;
short rport;
short wdata;
short rdata;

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
    if (pc::inportb(static_cast<unsigned short>(rport)) & 0x10) {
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
    return (rdata & 0x08) ? 0 : 1;
}

int getSDA() {
    rdata = pc::inportb(static_cast<unsigned short>(rport));
    return (rdata & 0x40) ? 0 : 1;
}

// Expects: any bus state. Leaves SCL released; reads high unless a device
// holds it low for more than the bound.
void SCL_HI() {
    wdata &= ~0x01;
    for (int count = 0;;) {
        if (getSCL() == 1) return;
        if (++count == link_timing::kLineWaitReads) return;
        write_shadow();
    }
}

// Expects: any bus state. Leaves SCL pulled low (unless the line is broken).
void SCL_LO() {
    wdata |= 0x01;
    for (int count = 0;;) {
        if (getSCL() == 0) return;
        if (++count == link_timing::kLineWaitReads) return;
        write_shadow();
    }
}

void SDA_HI() {
    wdata &= ~0x02;
    write_shadow();
}

void SDA_LO() {
    wdata |= 0x02;
    write_shadow();
}

int Delay() {
    pc::io_pause(link_timing::kHalfPeriodMicros);
    return 1;
}
