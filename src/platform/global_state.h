// Resetting the system's global state, so every run (the program, or one
// test) starts from the initial values, as loading the program afresh would.
#pragma once

namespace pc {

// A module with globals registers one of these at namespace scope:
//   static pc::GlobalState menu_state([] { Marrow_choice = 0; ... });
class GlobalState {
public:
    explicit GlobalState(void (*reset)());
};

// Runs every registered reset; MachineScope calls it when it installs a
// machine.
void reset_global_state();

}  // namespace pc
