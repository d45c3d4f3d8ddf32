#include "screen/screen.h"

#include "platform/global_state.h"
#include "platform/pc.h"

menu_frame frame[kMenuFrames];
std::uint8_t* video_seg;

static pc::GlobalState screen_state([] {
    for (auto& f : frame) f = menu_frame{};
    video_seg = nullptr;
});

int VideoMode() { return pc::bios_video_mode() & 0xFF; }

bool VideoModeAccepted(int vmode) { return vmode == 2 || vmode == 3 || vmode == 7; }

void SetSegment() {
    int vmode = VideoMode();
    if (!VideoModeAccepted(vmode)) {
        pc::stdout_puts("\n\tVideo must be in 80 column text mode.\n");
        pc::exit_program(1);
    }
    video_seg = pc::video_memory(vmode == 7 ? pc::kMonoSegment : pc::kColourSegment);
}

// Every cell becomes a blank on light grey-on-black, straight into video
// memory.
void Cls() {
    for (int i = 0; i < 2000; ++i) {
        video_seg[2 * i] = 0x20;
        video_seg[2 * i + 1] = 0x07;
    }
}

void GotoXY(int x, int y) { pc::bios_set_cursor(x, y); }

// A start line greater than the end line hides the cursor.
void SizeCursor(char start, char end) { pc::bios_cursor_shape(start, end); }

// Copies the descriptor's rectangle into its buffer, a cell at a time, and
// blanks the characters it leaves behind (their attributes stay).
void SaveVideo(int no) {
    menu_frame& f = frame[no];
    std::uint8_t* buffer_p = f.p;
    for (int i = f.starty; i <= f.endy; ++i)
        for (int j = f.startx; j <= f.endx; ++j) {
            std::uint8_t* cell = video_seg + i * 160 + j * 2;
            *buffer_p++ = cell[0];
            *buffer_p++ = cell[1];
            cell[0] = 0x20;
        }
}

void RestoreVideo(int no) {
    menu_frame& f = frame[no];
    const std::uint8_t* buffer_p = f.p;
    for (int i = f.starty; i <= f.endy; ++i)
        for (int j = f.startx; j <= f.endx; ++j) {
            std::uint8_t* cell = video_seg + i * 160 + j * 2;
            cell[0] = *buffer_p++;
            cell[1] = *buffer_p++;
        }
    f.active = 0;
}

// 1-based position of the first `ch` in `s`, 0 if absent; the terminating
// zero never matches.
int exist(const char* s, char ch) {
    for (int i = 0; s[i] != '\0'; ++i)
        if (s[i] == ch) return i + 1;
    return 0;
}

// A filled double-line frame in colour blc on background bbc (only its low
// three bits count), corners inclusive.
void box(int blc, int bbc, int bpxl, int bpyt, int bpxr, int bpyb) {
    pc::textcolor(blc);
    pc::textbackground(bbc & 7);
    for (int c = bpxl + 1; c <= bpxr - 1; ++c) {
        GotoXY(c, bpyt);
        pc::cprintf("%c", 0xCD);
        for (int r = bpyt + 1; r <= bpyb - 1; ++r) {
            GotoXY(c, r);
            pc::cprintf(" ");
        }
        GotoXY(c, bpyb);
        pc::cprintf("%c", 0xCD);
    }
    for (int r = bpyt + 1; r <= bpyb - 1; ++r) {
        GotoXY(bpxl, r);
        pc::cprintf("%c", 0xBA);
        GotoXY(bpxr, r);
        pc::cprintf("%c", 0xBA);
    }
    GotoXY(bpxl, bpyt);
    pc::cprintf("%c", 0xC9);
    GotoXY(bpxl, bpyb);
    pc::cprintf("%c", 0xC8);
    GotoXY(bpxr, bpyt);
    pc::cprintf("%c", 0xBB);
    GotoXY(bpxr, bpyb);
    pc::cprintf("%c", 0xBC);
}

namespace {

struct HelpText {
    int column;  // 1-based, row 24
    const char* text;
};

struct HelpEntry {
    int helpno;
    HelpText labels[4];    // yellow; a zero column ends the list
    HelpText keynames[4];  // light green
};

const HelpEntry kHelp[] = {
    {1,
     {{5, "Adjust : "}, {36, "Save : "}, {67, "Quit : "}},
     {{14, "<-.-> Key"}, {43, "Enter"}, {74, "Esc"}}},
    {2,
     {{5, "Adjust : "}, {28, "Select : "}, {51, "Save : "}, {68, "Quit : "}},
     {{14, "<-.-> Key"}, {37, "Up & Down"}, {58, "Enter"}, {75, "Esc"}}},
    {3, {{8, "Run : "}, {54, "Quit : "}}, {{14, "Y  Key "}, {61, "Esc or N key "}}},
    {7, {{34, "Exit : "}}, {{41, "ESC key"}}},
    {10, {{5, "MENU Move :"}, {57, "MENU Select :"}}, {{18, "Arrow or Space"}, {71, "Enter"}}},
    {11,
     {{5, "MENU Move :"}, {38, "MENU Select :"}, {67, "Quit :"}},
     {{17, "Arrow or Space"}, {52, "Enter"}, {73, "Esc"}}},
    {12, {{5, "Exit : "}, {58, "Quit : "}}, {{12, "'Y' key"}, {65, " Esc key"}}},
};

void write_texts(const HelpText (&texts)[4]) {
    for (const HelpText& t : texts) {
        if (t.column == 0) break;
        GotoXY(t.column - 1, 23);
        pc::cputs(t.text);
    }
}

}  // namespace

// Rewrites the help line: columns 3-78 of row 24 become blanks on cyan, then
// the context's labels (yellow) and key names (light green) are written.
void gethelp(int helpno) {
    pc::window(3, 24, 78, 24);
    pc::textbackground(3);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
    for (const HelpEntry& entry : kHelp) {
        if (entry.helpno != helpno) continue;
        pc::textcolor(14);
        write_texts(entry.labels);
        pc::textcolor(10);
        write_texts(entry.keynames);
        return;
    }
}
