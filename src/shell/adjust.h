// Start-up, the menus of the program and the main loop with its dispatch.
#pragma once

// The program's entry: checks the video mode, builds the menus, loads the
// model, finds the port, then runs the main loop. Ends only through
// pc::exit_program.
[[noreturn]] void system_main();

// Draws the fixed screen once, then loops for ever: a bar choice, then its
// pull-down until it is left, dispatching every item chosen in it.
[[noreturn]] void Demo();

// Item texts and hot-key strings of the bar (0) and the six pull-downs.
extern const char* const Main_menu[6];
extern const char* const Fosadj[2];
extern const char* const Coloradj[2];
extern const char* const Control[3];
extern const char* const Edit_Menu[3];
extern const char* const Eeprom_cls[3];
extern const char* const Quit[1];

// What an item of a pull-down does: the help context shown, then the screen
// function called. An entry without a function does nothing.
struct menu_entry {
    int helpno;
    void (*screen)();
};
inline constexpr int kPulldowns = 6;
inline constexpr int kPulldownItems = 3;
// dispatch[k][r]: item r of pull-down k (1 to 6); row 0 is the bar's and
// stays empty.
extern menu_entry dispatch[kPulldowns + 1][kPulldownItems];

// On a standard DDC/CI model the factory commands (COMMAND pull-down, the
// EEPROM clear) and the EEPROM writes have nothing to talk to: chosen, they
// show this in a red box until a key is pressed, and send nothing.
inline constexpr const char* kNotAvailable = " Not available on a standard DDC/CI model ";
