// Start-up, the menu bar with its pull-downs, and the main loop.
#pragma once

// The program's entry: checks the video mode, builds the menus, loads the
// model, finds the port, then runs the main loop. Ends only through
// pc::exit_program.
[[noreturn]] void system_main();
