#include "bus/i2c_buses.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "bus/messages.h"

namespace bus {

namespace {

namespace fs = std::filesystem;

// "i2c-12": 12; anything else: -1.
int bus_number(const std::string& name) {
    constexpr std::string_view prefix = "i2c-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    int n = -1;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc() || end != last || n < 0) return -1;
    return n;
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The entries of a folder, none when it is missing or unreadable.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    return out;
}

// "card0-VGA-1": "VGA-1".
std::string connector_name(const std::string& entry) {
    auto dash = entry.find('-');
    return dash == std::string::npos ? entry : entry.substr(dash + 1);
}

// The bus a connector's ddc entry leads to: a link to the adapter's folder.
int ddc_bus(const fs::path& ddc) {
    std::error_code ec;
    fs::path target = fs::is_symlink(ddc, ec) ? fs::read_symlink(ddc, ec) : ddc;
    if (ec) return -1;
    if (target.filename().empty()) target = target.parent_path();
    return bus_number(target.filename().string());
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

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

BusList list_buses(const I2cRoots& roots, I2cSystem& system) {
    BusList list;
    const fs::path sys = roots.sys;
    std::error_code ec;
    list.i2c_dev_loaded = fs::exists(sys / "class" / "i2c-dev", ec);

    std::map<int, BusInfo> found;
    for (const fs::path& folder : {sys / "class" / "i2c-dev", sys / "bus" / "i2c" / "devices"}) {
        for (const fs::path& entry : entries(folder)) {
            int n = bus_number(entry.filename().string());
            if (n < 0) continue;  // a device on a bus ("3-0050"), not a bus
            BusInfo& info = found[n];
            info.number = n;
            if (info.adapter.empty()) info.adapter = first_line(entry / "name");
        }
    }
    for (const fs::path& entry : entries(sys / "class" / "drm")) {
        int n = ddc_bus(entry / "ddc");
        if (n < 0) continue;
        BusInfo& info = found[n];
        info.number = n;
        if (!info.connector.empty()) info.connector += ",";
        info.connector += connector_name(entry.filename().string());
    }

    for (auto& [n, info] : found) {
        info.device = roots.dev + "/i2c-" + std::to_string(n);
        auto opened = I2cDev::try_open(info.device, system, roots);
        if (auto* failure = std::get_if<OpenFailure>(&opened)) {
            info.failure = *failure;
        } else {
            I2cDev& dev = *std::get<std::unique_ptr<I2cDev>>(opened);
            std::uint8_t byte = 0;
            info.monitor = dev.read(kMonitorI2c, &byte, 1);
            info.edid = dev.read(kEdidI2c, &byte, 1);
        }
        list.buses.push_back(info);
    }
    return list;
}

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
    std::size_t bus_width = 5, connector_width = 11;  // the headings and two blanks
    for (const BusInfo& b : list.buses) {
        bus_width = std::max(bus_width, b.device.size() + 2);
        connector_width = std::max(connector_width, b.connector.size() + 2);
    }
    constexpr std::size_t kProbeWidth = 16;
    out += padded("BUS", bus_width) + padded("CONNECTOR", connector_width) +
           padded("MONITOR 0x37", kProbeWidth) + padded("EDID 0x50", kProbeWidth) + "ADAPTER\n";
    std::vector<std::string> answering;
    bool refused = false;
    bool probed = false;
    for (const BusInfo& b : list.buses) {
        std::string line = padded(b.device, bus_width) +
                           padded(b.connector.empty() ? "-" : b.connector, connector_width);
        if (b.failure.problem == OpenProblem::None) {
            probed = true;
            line += padded(probe_words(b.monitor), kProbeWidth) +
                    padded(probe_words(b.edid), kProbeWidth);
            if (b.monitor == pc::TransferStatus::Ok) answering.push_back(b.device);
        } else {
            refused = refused || b.failure.problem == OpenProblem::Permission;
            line += padded(open_problem_words(b.failure), 2 * kProbeWidth - 1) + " ";
        }
        line += b.adapter.empty() ? "-" : b.adapter;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out += "\n";
    if (!list.i2c_dev_loaded) out += module_hint;
    if (refused)
        out +=
            "Buses without permission belong to the i2c group: add yourself with "
            "'sudo usermod -aG i2c $USER' and log in again.\n";
    for (const std::string& device : answering)
        out += "Something answers at the monitor's address on " + device + ": iicadj --i2c " +
               device + "\n";
    if (answering.empty() && probed)
        out +=
            "Nothing answers at the monitor's address 0x37: check the cable and that the "
            "monitor is on.\n";
    return out;
}

}  // namespace bus
