// Text screen services shared by every screen: the video segment start-up
// chooses, clear, cursor, the rectangle under a pull-down, hot-key lookup,
// the filled double-line frame and the help line. Positions are 0-based
// (column 0-79, row 0-24).
#pragma once

#include <cstdint>

// One menu descriptor: the pull-down's frame rectangle (0-based, inclusive,
// frame included) with its save buffer, its items and hot keys.
struct menu_frame {
    int startx;
    int starty;
    int endx;
    int endy;
    std::uint8_t* p;  // 2 bytes a cell of the rectangle; allocated by MakeMenu
    const char* const* menus;
    const char* keys;
    int count;
    int border;
    int active;  // 1 while the rectangle is saved and the pull-down open
};

inline constexpr int kMenuFrames = 15;
extern menu_frame frame[kMenuFrames];

// The text video memory in use: 0xB800, or 0xB000 in monochrome mode 7.
extern std::uint8_t* video_seg;

// Checks the video mode and chooses the text video segment; ends the program
// with status 1 for a mode other than 2, 3 or 7.
void SetSegment();
// The current BIOS video mode, 0-255.
int VideoMode();
// Whether SetSegment accepts BIOS video mode `vmode`: 2, 3 or 7, the
// 80-column text modes.
bool VideoModeAccepted(int vmode);

void Cls();
void GotoXY(int x, int y);
void SizeCursor(char start, char end);
void SaveVideo(int no);
void RestoreVideo(int no);
int exist(const char* s, char ch);
void box(int blc, int bbc, int bpxl, int bpyt, int bpxr, int bpyb);
void gethelp(int helpno);
