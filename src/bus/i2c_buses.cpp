/*
 * Finds the machine's I2C buses in sysfs, decides which could lead to a display, probes those and
 * puts the result into words. list_buses collects the bus numbers, bus_facts fills a BusInfo for
 * each from sysfs alone, and a bus is opened only if its `skipped` text is empty. Connectors are
 * matched by sysfs links first and, for buses still without one, by comparing EDID bytes once the
 * probing is done. bus_list_text and bus_list_status work from the finished list and touch no bus.
 */
#include "bus/i2c_buses.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "bus/messages.h"
#include "ddc/protocol.h"
#include "platform/clock.h"

namespace bus {

namespace {

namespace fs = std::filesystem;

// How long between two tries at the monitor's address, and how many: a
// monitor's microcontroller may be busy for a moment.
constexpr std::chrono::milliseconds kTryPause{400};
// With a pause between tries but none before the first, a silent monitor costs at most two pauses,
// 800 ms, besides the transfers.
constexpr int kTries = 3;

// "i2c-12": 12; anything else: -1.
int bus_number(const std::string& name) {
    // Serves as a filter as well as a parser: callers pass whatever names a folder holds and drop
    // the -1s. "i2c-" alone is too short, "i2c-dev" has no digits, and "i2c--1" parses as -1 and
    // is refused as negative.
    constexpr std::string_view prefix = "i2c-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    int n = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last || n < 0) return -1;
    return n;
}

// A missing or unreadable file gives an empty string, which the callers take as "not known" rather
// than as an error.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The entries of a folder, none when it is missing or unreadable.
std::vector<fs::path> entries(const fs::path& folder) {
    // An error while stepping ends the loop and keeps what was found so far. The order is whatever
    // the file system gives, so a caller that needs one has to sort.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    return out;
}

// The last part of where a link leads ("../../bus/pci" gives "pci"), or
// empty when `link` is none.
std::string link_name(const fs::path& link) {
    // Reads the link's own text without resolving it, so the result is a name and not a path. A
    // missing link and a failed read both come back empty.
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) return "";
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return "";
    // A target ending in a slash has an empty last part, so one step up finds the name: "a/b/"
    // gives "b".
    if (target.filename().empty()) target = target.parent_path();
    return target.filename().string();
}

// "card0-VGA-1": "VGA-1".
std::string connector_name(const std::string& entry) {
    // Cut at the first dash only, because connector names contain dashes themselves:
    // "card0-HDMI-A-1" gives "HDMI-A-1".
    auto dash = entry.find('-');
    return dash == std::string::npos ? entry : entry.substr(dash + 1);
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A laptop's built-in panel: embedded DisplayPort, LVDS or a DSI panel.
// ddcutil never probes 0x37 there, since a read there has corrupted the
// picture of some laptops' screens; nor does this.
bool panel_connector(const std::string& name) {
    for (const char* type : {"eDP-", "LVDS-", "DSI-"})
        if (starts_with(name, type)) return true;
    return false;
}

// A connector with no hot-plug line: an analog one (VGA, DVI-I, DVI-A),
// which DRM's helpers poll every 10 s, on some drivers (i915's CRT
// detection) by reading the EDID at 0x50.
bool polled_connector(const std::string& name) {
    // The type letter is part of the match, so a digital "DVI-D-1" is not taken for a polled
    // connector.
    for (const char* type : {"VGA-", "DVI-I-", "DVI-A-"})
        if (starts_with(name, type)) return true;
    return false;
}

constexpr const char* kPanelSkipped = "a laptop's built-in panel, never probed at 0x37";

// The device the adapter's folder hangs on, walking up from it within
// <sys>: the first on the PCI bus or on USB.
BusParent parent_of(const fs::path& adapter, const fs::path& sys) {
    BusParent p;
    std::error_code ec;
    // Resolving the links first puts the walk in the real device tree; climbing from the class or
    // bus folder's link would never meet the hardware. If either path cannot be resolved, the kind
    // stays None.
    fs::path at = fs::canonical(adapter, ec);
    fs::path top = fs::canonical(sys, ec);
    if (at.empty() || top.empty()) return p;
    // The nearest match wins. A USB adapter's path also runs through the PCI host controller, but
    // its USB device is met first, so it counts as USB.
    for (at = at.parent_path(); at != top && at.has_relative_path() && at != at.parent_path();
         at = at.parent_path()) {
        std::string subsystem = link_name(at / "subsystem");
        if (subsystem == "usb") {
            p.kind = BusParent::Kind::Usb;
            p.driver = link_name(at / "driver");
            return p;
        }
        if (subsystem == "pci") {
            p.kind = BusParent::Kind::Pci;
            std::string text = first_line(at / "class");
            // The file reads like "0x030000", and base 16 accepts that prefix. An unreadable file
            // gives class 0, which skip_reason does not count as a display.
            p.pci_class = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
            p.driver = link_name(at / "driver");
            return p;
        }
    }
    return p;
}

// The driver bound to the device at `address` on bus `n`, or empty.
std::string bound_driver(const fs::path& sys, int n, unsigned address) {
    // The kernel names a device by bus and four hex digits of address: 0x37 on bus 4 is "4-0037".
    // Without a device or a bound driver there is no link, and the result is empty.
    const std::string name = fmt::format("{}-{:04x}", n, address);
    return link_name(sys / "bus" / "i2c" / "devices" / name / "driver");
}

// The connectors of the machine: for each, the buses its ddc link and its
// i2c-N folders lead to, and its edid file.
struct Connector {
    std::string name;
    std::vector<int> buses;
    std::vector<std::uint8_t> edid;
};

std::vector<Connector> connectors(const fs::path& sys) {
    std::vector<Connector> out;
    for (const fs::path& entry : entries(sys / "class" / "drm")) {
        std::string name = entry.filename().string();
        // Keeps "card0-VGA-1" and drops the card itself ("card0") and the folder's other entries.
        if (!starts_with(name, "card") || name.find('-') == std::string::npos) continue;
        Connector c{connector_name(name), {}, {}};
        if (int n = bus_number(link_name(entry / "ddc")); n >= 0) c.buses.push_back(n);
        // The same bus can turn up both as the ddc link and as a subfolder, so a number already
        // held is not added again.
        for (const fs::path& sub : entries(entry))
            if (int n = bus_number(sub.filename().string());
                n >= 0 && std::find(c.buses.begin(), c.buses.end(), n) == c.buses.end())
                c.buses.push_back(n);
        // A missing file leaves `edid` empty, and the size test in list_buses then keeps it from
        // matching.
        std::ifstream in(entry / "edid", std::ios::binary);
        c.edid.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.push_back(std::move(c));
    }
    return out;
}

// Several connectors can share a bus; they are joined as "VGA-1,DP-1".
void add_connector(BusInfo& info, const std::string& name) {
    if (!info.connector.empty()) info.connector += ",";
    info.connector += name;
}

std::string probe_words(pc::TransferStatus status) {
    switch (status) {
        case pc::TransferStatus::Ok:
            return "answers";
        case pc::TransferStatus::Nack:
            return "no answer";
        default:
            return transfer_word(status);
    }
}

// Text longer than the width comes back whole, not cut, so a caller that needs a gap after it must
// add the blank itself.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// What the EDID read whole names: vendor, product code, name, serial.
std::string edid_words(const ddc::Edid& block) {
    // Blank is tested before the header so that an unwritten EEPROM is reported as such and not as
    // a bad header. A serial number of 0 counts as none.
    ddc::DisplayId id = ddc::display_id(block);
    if (id.blank) return "blank (no EDID written)";
    if (!id.header_ok) return "no EDID header";
    std::string words = ddc::display_words(id);
    if (!id.serial_text.empty())
        words += ", serial " + id.serial_text;
    else if (id.serial != 0)
        words += ", serial " + std::to_string(id.serial);
    return words;
}

}  // namespace

// An empty result means the bus may be probed. The name marks come before the PCI class because a
// graphics card's power management bus sits on a display-class device and would pass the class
// test.
std::string skip_reason(const std::string& adapter, const BusParent& parent) {
    static const struct {
        const char* marks;
        const char* why;
    } kNotDisplays[] = {
        {"SMBus", "an SMBus controller (memory modules, sensors)"},
        {"Synopsys DesignWare", "a DesignWare I2C controller (touchpads, sensors)"},
        {"AMDGPU SMU", "the graphics card's power management"},
        {"AMDGPU DM i2c OEM bus", "the graphics card's OEM bus"},
    };
    for (const auto& n : kNotDisplays)
        if (adapter.find(n.marks) != std::string::npos) return n.why;
    if (parent.driver == "nouveau" && !starts_with(adapter, "nvkm-"))
        return "a nouveau bus of no connector";
    switch (parent.kind) {
        case BusParent::Kind::Usb:
            return "";
        case BusParent::Kind::Pci: {
            // The class has 24 bits with the base class on top: 0x030000 gives 03 and is let
            // through, while 0x0C0500 gives 0C and is skipped with the full class in the reason.
            unsigned base = parent.pci_class >> 16;
            if (base == 0x03 || base == 0x0A) return "";  // display, docking station
            return fmt::format("on a PCI device of class {:06X}, no display's", parent.pci_class);
        }
        case BusParent::Kind::None:
            break;
    }
    return "on no graphics card or USB adapter";
}

// Either sign is enough, so the adapter's name still tells when no driver link was found.
bool BusInfo::nvidia() const {
    return parent.driver == "nvidia" || starts_with(adapter, "NVIDIA i2c adapter");
}

// Compares text only and resolves no link: with "/dev" as the root, "/dev/i2c-3" gives 3, and any
// path outside that folder gives -1.
int device_bus_number(const std::string& device, const I2cRoots& roots) {
    const std::string folder = roots.dev + "/";
    if (device.rfind(folder, 0) != 0) return -1;
    return bus_number(device.substr(folder.size()));
}

// Opens no device node, so it can be called for a bus that must not be probed. The skip reason
// comes last because it needs the adapter's name, the parent and the connectors gathered before
// it.
BusInfo bus_facts(const I2cRoots& roots, int n) {
    const fs::path sys = roots.sys;
    BusInfo info;
    info.number = n;
    info.device = roots.dev + "/i2c-" + std::to_string(n);
    const std::string bus = "i2c-" + std::to_string(n);
    // The second folder fills in only what the first left unknown. They depend on different parts
    // of the kernel, so a bus may be present in just one.
    for (const fs::path& folder : {sys / "bus" / "i2c" / "devices", sys / "class" / "i2c-dev"}) {
        if (info.adapter.empty()) info.adapter = first_line(folder / bus / "name");
        if (info.parent.kind == BusParent::Kind::None) info.parent = parent_of(folder / bus, sys);
    }
    // class/i2c-dev/i2c-N is the node's; its device link is the adapter.
    if (info.parent.kind == BusParent::Kind::None)
        info.parent = parent_of(sys / "class" / "i2c-dev" / bus / "device", sys);
    info.monitor_driver = bound_driver(sys, n, ddc::kMonitorI2c);
    info.edid_driver = bound_driver(sys, n, ddc::kEdidI2c);
    // One built-in panel among the connectors is enough to mark the whole bus, and likewise one
    // polled connector, since the flags are never cleared in this loop.
    for (const Connector& c : connectors(sys))
        if (std::find(c.buses.begin(), c.buses.end(), n) != c.buses.end()) {
            add_connector(info, c.name);
            info.panel = info.panel || panel_connector(c.name);
            info.polled = info.polled || polled_connector(c.name);
        }
    // The kernel's parameter can switch the polling off for all connectors. If it cannot be read,
    // the text is empty and the bus stays marked as polled.
    if (info.polled) {
        const std::string poll = first_line(sys / "module/drm_kms_helper/parameters/poll");
        if (poll == "N" || poll == "0") info.polled = false;
    }
    info.skipped = info.panel ? kPanelSkipped : skip_reason(info.adapter, info.parent);
    return info;
}

// Probes the buses in ascending order of number. A null `clock` selects the local real one, which
// lives until the function returns; a given clock replaces it for the pauses.
BusList list_buses(const I2cRoots& roots, I2cSystem& system, pc::Clock* clock) {
    pc::RealClock real;
    if (!clock) clock = &real;
    BusList list;
    const fs::path sys = roots.sys;
    std::error_code ec;
    list.i2c_dev_loaded = fs::exists(sys / "class" / "i2c-dev", ec);

    std::vector<int> numbers;
    for (const fs::path& folder : {sys / "class" / "i2c-dev", sys / "bus" / "i2c" / "devices"})
        for (const fs::path& entry : entries(folder))
            if (int n = bus_number(entry.filename().string()); n >= 0) numbers.push_back(n);
    std::sort(numbers.begin(), numbers.end());
    // unique removes neighbours only, so the sort before it is required. A bus found in both
    // folders would otherwise be probed and listed twice.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    for (int n : numbers) {
        BusInfo info = bus_facts(roots, n);
        // A skipped bus still goes into the list, so that the text can show it with its reason.
        if (!info.skipped.empty()) {
            list.buses.push_back(info);
            continue;  // never opened
        }
        auto opened = I2cDev::try_open(info.device, system, roots);
        if (auto* failure = std::get_if<OpenFailure>(&opened)) {
            info.failure = *failure;
            list.buses.push_back(info);
            continue;
        }
        I2cDev& dev = *std::get<std::unique_ptr<I2cDev>>(opened);
        std::uint8_t byte = 0;
        // A one-byte read asks whether anything acknowledges the address; the byte itself is not
        // used.
        info.monitor = dev.read(ddc::kMonitorI2c, &byte, 1);
        info.edid = dev.read(ddc::kEdidI2c, &byte, 1);
        if (info.edid == pc::TransferStatus::Ok) {
            // If the whole read fails, `edid` stays Ok but no block is stored, so the bus shows as
            // answering without EDID words and cannot be matched by its bytes.
            if (ddc::Edid block; pc::read_edid(dev, block) == pc::TransferStatus::Ok)
                info.edid_block = block;
            // A display is there, so a write at 0x37 goes to its DDC/CI: a
            // monitor deaf to a single-byte read, or slow to answer, gets
            // its tries.
            for (int tried = 0; tried < kTries && info.monitor == pc::TransferStatus::Nack;
                 ++tried) {
                if (tried > 0) clock->sleep(kTryPause);
                // The result replaces the first probe's, and the loop ends at any status but Nack,
                // so an error on the lines is kept and not tried again.
                info.monitor = dev.probe_by_reading(ddc::kMonitorI2c);
            }
        }
        list.buses.push_back(info);
    }

    // A bus that no link names gets the connector whose edid file holds
    // the EDID read there.
    const std::vector<Connector> all = connectors(sys);
    // Runs after the probing because it needs the EDID blocks. A connector found through a link is
    // left as it is.
    for (BusInfo& info : list.buses) {
        if (!info.connector.empty() || !info.edid_block) continue;
        // The file may be longer than the block, as it also holds extensions, so only its
        // beginning is compared. Two connectors with identical EDIDs both get named, since the
        // bytes cannot tell them apart.
        for (const Connector& c : all)
            if (c.edid.size() >= info.edid_block->size() &&
                std::equal(info.edid_block->begin(), info.edid_block->end(), c.edid.begin()))
                add_connector(info, c.name);
    }
    return list;
}

// The write goes through tee because a plain redirection would be opened by the user's own shell,
// without root's rights. For address 0x37 on bus 4 the device is "4-0037".
std::string unbind_hint(int number, unsigned address, const std::string& driver) {
    const std::string device = fmt::format("{}-{:04x}", number, address);
    return "echo " + device + " | sudo tee /sys/bus/i2c/drivers/" + driver + "/unbind";
}

// Starts in lower case and has no full stop because bus_list_text sets it inside a sentence.
std::string nvidia_hint() {
    return "give it a software I2C at 100 kHz: put the line 'options nvidia "
           "NVreg_RegistryDwords=RMUseSwI2c=0x01;RMI2cSpeed=100' in "
           "/etc/modprobe.d/nvidia-i2c.conf, run 'sudo update-initramfs -u' and restart";
}

// Builds the table first and gathers advice on the way, so that the hints follow the last row
// instead of breaking up the columns.
std::string bus_list_text(const BusList& list) {
    std::string out;
    const std::string module_hint =
        "The i2c-dev module is not loaded, so no bus has a device to open: load it with "
        "'sudo modprobe i2c-dev'.\n";
    if (list.buses.empty()) {
        out = "No I2C buses found.\n";
        if (!list.i2c_dev_loaded) out += module_hint;
        return out;
    }
    // The widths must be known before the first row is written, hence a pass of its own:
    // "/dev/i2c-10" has 11 characters and makes the column 13 wide.
    std::size_t bus_width = 5, connector_width = 11;  // the headings and two blanks
    for (const BusInfo& b : list.buses) {
        bus_width = std::max(bus_width, b.device.size() + 2);
        connector_width = std::max(connector_width, b.connector.size() + 2);
    }
    constexpr std::size_t kProbeWidth = 16;
    out += padded("BUS", bus_width) + padded("CONNECTOR", connector_width) +
           padded("MONITOR 0x37", kProbeWidth) + padded("EDID 0x50", kProbeWidth) + "ADAPTER\n";
    std::vector<std::string> answering, edid_only, after;
    // Points into `list`, which outlives the function's use of it. Only the first refusal is kept,
    // so the advice on permissions appears once however many buses were refused.
    const OpenFailure* refused = nullptr;
    bool probed = false, skipped = false, edid_anywhere = false;
    for (const BusInfo& b : list.buses) {
        std::string line = padded(b.device, bus_width) +
                           padded(b.connector.empty() ? "-" : b.connector, connector_width);
        if (!b.skipped.empty()) {
            skipped = true;
            // Spans both probe columns: 31 characters and a blank make 32, twice 16, so the
            // adapter lines up. The separate blank keeps a longer reason from running into it.
            line += padded("skipped: " + b.skipped, 2 * kProbeWidth - 1) + " ";
        } else if (b.failure.problem == OpenProblem::None) {
            probed = true;
            line += padded(probe_words(b.monitor), kProbeWidth) +
                    padded(probe_words(b.edid), kProbeWidth);
            edid_anywhere = edid_anywhere || b.edid == pc::TransferStatus::Ok;
            // A bus goes into at most one of the two lists, and the EDID-only advice is given just
            // where the monitor's address did not answer.
            if (b.monitor == pc::TransferStatus::Ok)
                answering.push_back(b.device);
            else if (b.edid == pc::TransferStatus::Ok)
                edid_only.push_back(b.device);
        } else {
            if (b.failure.problem == OpenProblem::Permission && !refused) refused = &b.failure;
            line += padded(open_problem_words(b.failure), 2 * kProbeWidth - 1) + " ";
        }
        line += b.adapter.empty() ? "-" : b.adapter;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        const std::string indent(bus_width, ' ');
        if (b.edid_block) out += indent + "EDID: " + edid_words(*b.edid_block) + "\n";
        // Pairs each address with a pointer to its driver's name, so that one loop body serves
        // both. The name goes under the row at once, the unbind command into the later advice.
        for (auto [address, driver] : {std::pair{ddc::kMonitorI2c, &b.monitor_driver},
                                       std::pair{ddc::kEdidI2c, &b.edid_driver}}) {
            if (driver->empty()) continue;
            const std::string at = fmt::format("0x{:02X}", address);
            out += indent + "driver " + *driver + " holds " + at + "\n";
            after.push_back("The kernel driver " + *driver + " has bound " + at + " on " +
                            b.device + " and talks to the monitor there too: unbind it with '" +
                            unbind_hint(b.number, address, *driver) + "'.\n");
        }
        // Depends on the bus being a candidate and not on its having opened, so the hint also
        // appears next to a failure to open.
        if (b.nvidia() && b.skipped.empty())
            after.push_back(b.device +
                            " is the proprietary NVIDIA driver's: where it refuses the "
                            "combined I2C request (I2C_RDWR), iicadj sends each message by "
                            "write() and read(); if the monitor's messages fail all the same, " +
                            nvidia_hint() + ".\n");
    }
    out += "\n";
    if (!list.i2c_dev_loaded) out += module_hint;
    if (refused) out += "Buses without permission: " + access_fix(refused->access) + ".\n";
    if (skipped)
        out +=
            "Skipped buses were not opened: they carry no display's DDC. --i2c /dev/i2c-N uses "
            "one all the same.\n";
    for (const std::string& line : after) out += line;
    for (const std::string& device : answering)
        out += "Something answers at the monitor's address on " + device + ": iicadj --i2c " +
               device + "\n";
    for (const std::string& device : edid_only)
        out += "On " + device +
               " the EDID answers but nothing at the monitor's address 0x37: DDC/CI may be "
               "switched off in the monitor's own menu, or a converter or KVM switch on the way "
               "passes only the EDID.\n";
    // Needs a bus that was really opened; otherwise silence would be blamed on the cable when
    // permission was the cause. An EDID that answered rules it out too, as the cable evidently
    // carries something.
    if (answering.empty() && probed && !edid_anywhere)
        out +=
            "Nothing answers on the buses probed: check the cable and that the monitor is "
            "on.\n";
    return out;
}

// Gives 0 when a monitor answered and 1 otherwise, the empty list included. The first two tests
// are needed because `monitor` holds a probe's result only for a bus that was opened.
int bus_list_status(const BusList& list) {
    for (const BusInfo& b : list.buses)
        if (b.skipped.empty() && b.failure.problem == OpenProblem::None &&
            b.monitor == pc::TransferStatus::Ok)
            return 0;
    return 1;
}

}  // namespace bus
