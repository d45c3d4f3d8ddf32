// The I2C buses of this machine, for `--list-buses`: every adapter the
// kernel knows (<sys>/bus/i2c/devices/i2c-N, and <sys>/class/i2c-dev/i2c-N
// once the i2c-dev module is loaded) with the kernel's name for it, the
// display connector whose DDC bus it is (<sys>/class/drm/<card>-<connector>/ddc
// links to it), and, where its node <dev>/i2c-N opens, whether something
// answers at the monitor's address 0x37 and at the EDID EEPROM's 0x50.
//
// Each probe is a read of one byte, as i2cdetect probes these two address
// ranges: a bus that is not a display's may hold a memory module's SPD
// EEPROM, whose write-protect and page commands sit at 0x30-0x37, and a
// write there could change it.
#pragma once

#include <string>
#include <vector>

#include "bus/i2c_dev.h"

namespace bus {

struct BusInfo {
    int number = 0;         // N of i2c-N
    std::string device;     // <dev>/i2c-N
    std::string adapter;    // the kernel's name for it, or empty
    std::string connector;  // e.g. "VGA-1", or empty
    OpenFailure failure;    // why it was not probed (problem None: probed)
    pc::TransferStatus monitor = pc::TransferStatus::Failed;  // at 0x37
    pc::TransferStatus edid = pc::TransferStatus::Failed;     // at 0x50
};

struct BusList {
    bool i2c_dev_loaded = true;  // <sys>/class/i2c-dev is there
    std::vector<BusInfo> buses;  // by number
};

BusList list_buses(const I2cRoots& roots, I2cSystem& system);

// The list as the technician reads it: a table, a bus a line, and what to
// do next (which --i2c to pass, or how to load the module).
std::string bus_list_text(const BusList& list);

}  // namespace bus
