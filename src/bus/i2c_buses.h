// The I2C buses of this machine, for `--list-buses` and the bench check:
// every adapter the kernel knows (<sys>/bus/i2c/devices/i2c-N, and
// <sys>/class/i2c-dev/i2c-N once the i2c-dev module is loaded) with the
// kernel's name for it, the device it hangs on, the display connector whose
// DDC bus it is, and the kernel drivers bound at the monitor's and the EDID's
// addresses.
//
// Only buses that can carry a display's DDC are opened and probed: a
// graphics card's or a docking station's (by the PCI class of the device the
// adapter hangs on) and a USB adapter's, and none whose name marks it as
// something else (an SMBus controller, which carries memory modules' SPD
// EEPROMs and sensors; a DesignWare controller; an AMD GPU's power
// management bus, which poking can hang the card; a nouveau bus that is no
// connector's), and none of a laptop's built-in panel (an eDP, LVDS or DSI
// connector), whose picture a read at 0x37 has corrupted on some laptops. The others are
// listed with the reason and never opened.
//
// On a bus that is probed: a one-byte read at 0x37 and one at 0x50, nothing
// written. Where the EDID answered (a display is there): its 128 bytes from
// offset 0, and while 0x37 stays silent three tries there, 400 ms apart,
// each a one-byte read and then a one-byte write and a read of four (what
// monitors deaf to a single-byte read answer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus/i2c_dev.h"
#include "ddc/edid.h"
#include "platform/outward.h"

namespace bus {

// The device an adapter hangs on: the nearest on a PCI or a USB bus.
struct BusParent {
    enum class Kind { None, Pci, Usb };
    Kind kind = Kind::None;
    unsigned pci_class = 0;  // e.g. 0x030000, a VGA controller
    std::string driver;      // the kernel driver bound to that device, e.g. "i915", "nvidia"
};

// Why a bus with this name on this parent is not probed; empty when it may
// carry a display's DDC.
std::string skip_reason(const std::string& adapter, const BusParent& parent);

struct BusInfo {
    int number = 0;         // N of i2c-N
    std::string device;     // <dev>/i2c-N
    std::string adapter;    // the kernel's name for it, or empty
    std::string connector;  // e.g. "VGA-1", or empty
    BusParent parent;
    std::string skipped;  // why it was not opened (empty: it was)
    bool panel = false;   // a laptop's built-in panel's (eDP, LVDS, DSI)
    // An analog connector's (VGA, DVI-I), which the graphics driver polls
    // for a monitor plugged in, unless the polling is known to be off
    // (drm_kms_helper's parameter poll, readable by root only).
    bool polled = false;
    std::string monitor_driver;  // a kernel driver bound at 0x37 (e.g. "ddcci"), or empty
    std::string edid_driver;     // ... at 0x50
    OpenFailure failure;         // why it could not be probed (problem None: probed)
    pc::TransferStatus monitor = pc::TransferStatus::Failed;  // at 0x37
    pc::TransferStatus edid = pc::TransferStatus::Failed;     // at 0x50
    std::optional<ddc::Edid> edid_block;                      // read whole

    bool nvidia() const;  // the proprietary NVIDIA driver's
};

// "/dev/i2c-3" (in <dev>): 3; anything else: -1.
int device_bus_number(const std::string& device, const I2cRoots& roots);

// What sysfs tells of bus `number`, nothing probed: its name, parent,
// connector (by its ddc link or its i2c-N folder) and bound drivers.
BusInfo bus_facts(const I2cRoots& roots, int number);

struct BusList {
    bool i2c_dev_loaded = true;  // <sys>/class/i2c-dev is there
    std::vector<BusInfo> buses;  // by number
};

// Every bus, those that may carry a display's DDC probed; `clock` times the
// tries at 0x37 (nullptr: the real clock).
BusList list_buses(const I2cRoots& roots, I2cSystem& system, pc::Clock* clock = nullptr);

// The list as the technician reads it: a table, a bus a line (and what its
// EDID names), then what to do next.
std::string bus_list_text(const BusList& list);

// The exit status of --list-buses: 0 when something answers at the
// monitor's address on some bus, else 1.
int bus_list_status(const BusList& list);

// How to stop the graphics drivers' polling of their connectors until the
// next start.
inline constexpr const char* kStopPolling =
    "echo N | sudo tee /sys/module/drm_kms_helper/parameters/poll";

// How to free the monitor's address from a kernel driver bound there.
std::string unbind_hint(int number, unsigned address, const std::string& driver);
// The proprietary NVIDIA driver's module options for a software I2C at
// 100 kHz, which users of DDC/CI tools have found to make the driver's
// failing DDC messages go through.
std::string nvidia_hint();

}  // namespace bus
