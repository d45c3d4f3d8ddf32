// The monitor a factory write goes to.
//
// A bus that may lead to another display than the monitor on the bench (a
// graphics card's DDC channel, where the desktop's own monitor may hang)
// names the display it reaches by its EDID (pc::bus_display). Before the
// first factory command or EEPROM write of a run, the monitor link reads it:
// a display that is named, and named neither by a blank EEPROM nor by the
// model's manufacturer ID and product code, is another monitor, and so is
// one whose EDID could not be read (the read timed out or failed after the
// EEPROM answered), which may be any; the technician is asked once whether
// to go on; the same command that resets a
// factory monitor's EEPROM resets a desktop monitor's settings. The
// question covers 1-based columns 11-70, rows 7-12, and what it covered is
// put back afterwards. On the parallel-port adapter, which exists for the
// monitor on the bench, nothing is read and nothing asked.
#pragma once

// 1 = go on: no display named there, a blank EEPROM, the model's monitor,
// or Y to the question (then for the rest of the run), or any display
// accepted by the machine (pc::any_display_accepted); 0 = N or Esc to the
// question, or another monitor and nobody at the keyboard to ask (a machine
// without a terminal): nothing is to be sent. Asks again at the next write
// after a 0.
int monitor_confirmed();

// The question's texts.
inline constexpr const char* kOtherMonitorTitle = "<< ANOTHER MONITOR >>";
inline constexpr const char* kOtherMonitorFound = "On the bus: ";
inline constexpr const char* kOtherMonitorUnread = "a display whose EDID cannot be read";
inline constexpr const char* kOtherMonitorModel = "The model's monitor is ";
inline constexpr const char* kOtherMonitorNoModel = "The model names no monitor.";
inline constexpr const char* kOtherMonitorAsk = "Write to this one ?";
inline constexpr const char* kOtherMonitorKeys =
    "'Y' Key : write     'N' or Esc : leave, nothing sent";
