#include "shell/adjust.h"

#include "platform/pc.h"
#include "shell/screen.h"

// A first screen until the menus are in: the work-area frame, then any key
// ends the program.
void system_main() {
    int vmode = pc::bios_video_mode();
    if (vmode != 2 && vmode != 3 && vmode != 7) {
        pc::stdout_puts("\n\tVideo must be in 80 column text mode.\n");
        pc::exit_program(1);
    }
    video_seg = pc::video_memory(vmode == 7 ? 0xB000 : 0xB800);
    Cls();
    SizeCursor(1, 0);
    box(1, 7, 0, 4, 78, 21);
    pc::getch();
    pc::exit_program(1);
}
