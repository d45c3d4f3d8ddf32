#include "app/options.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/i2c_buses.h"
#include "bus/text_out.h"
#include "bus/trace.h"
#include "bus/vcd.h"
#include "link/timing.h"
#include "model/fileio.h"
#include "platform/files.h"

namespace app {

namespace {

// "--name VALUE" or "--name=VALUE": the value, or false when it is missing.
bool take_value(std::string_view arg, std::string_view name, int argc, const char* const* argv,
                int& i, std::string& value, bool& matched) {
    matched = false;
    if (arg == name) {
        matched = true;
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        matched = true;
        value = std::string(arg.substr(name.size() + 1));
        return true;
    }
    return false;
}

Options bad(std::string error) {
    Options o;
    o.action = Action::Usage;
    o.error = std::move(error);
    return o;
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
    Options o;
    bool sim = false;
    bool list = false;
    int others = 0;  // options other than --list-buses
    // The bus options name one bus between them.
    auto bus_chosen = [&]() -> const char* {
        if (!o.lpt.empty()) return "--lpt";
        if (!o.i2c.empty()) return "--i2c";
        if (o.i2c_sim) return "--i2c-sim";
        if (sim) return "--sim";
        return nullptr;
    };
    auto exclude = [&](const char* option) -> std::string {
        const char* chosen = bus_chosen();
        if (!chosen) return "";
        if (std::string_view(chosen) == option) return std::string(option) + " given twice";
        return std::string(chosen) + " and " + option + " exclude each other";
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            o.action = Action::Help;
            return o;
        }
        if (arg == "--version") {
            o.action = Action::Version;
            return o;
        }
        if (arg == "--list-buses") {
            list = true;
            continue;
        }
        ++others;
        if (arg == "--check") {
            if (o.action == Action::Check) return bad("--check given twice");
            o.action = Action::Check;
            continue;
        }
        if (arg == "--keytest") {
            o.key_test = true;
            continue;
        }
        std::string value;
        bool matched = false;
        if (take_value(arg, "--lpt", argc, argv, i, value, matched) || matched) {
            if (!matched || value.empty()) return bad("--lpt needs a device, e.g. /dev/parport0");
            if (auto e = exclude("--lpt"); !e.empty()) return bad(e);
            o.lpt = value;
            continue;
        }
        if (take_value(arg, "--i2c", argc, argv, i, value, matched) || matched) {
            if (!matched || value.empty()) return bad("--i2c needs a device, e.g. /dev/i2c-3");
            if (auto e = exclude("--i2c"); !e.empty()) return bad(e);
            o.i2c = value;
            continue;
        }
        if (arg == "--i2c-sim" || arg.substr(0, 10) == "--i2c-sim=") {
            if (auto e = exclude("--i2c-sim"); !e.empty()) return bad(e);
            if (arg.size() > 10) {
                auto faults = bus::parse_faults(arg.substr(10));
                if (auto* error = std::get_if<std::string>(&faults))
                    return bad("--i2c-sim: " + *error);
                o.faults = std::get<bus::Faults>(faults);
            }
            o.i2c_sim = true;
            continue;
        }
        if (take_value(arg, "--sim", argc, argv, i, value, matched) || matched) {
            if (auto e = exclude("--sim"); !e.empty()) return bad(e);
            auto faults = bus::parse_faults(value);
            if (auto* error = std::get_if<std::string>(&faults)) return bad("--sim: " + *error);
            o.faults = std::get<bus::Faults>(faults);
            sim = true;
            continue;
        }
        if (take_value(arg, "--bus-delay", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return bad("--bus-delay needs a number of microseconds");
            if (o.bus_delay) return bad("--bus-delay given twice");
            unsigned us = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), us);
            if (error != std::errc() || end != value.data() + value.size() ||
                us < link_timing::kHalfPeriodMicros || us > link_timing::kSlowestHalfPeriodMicros)
                return bad("--bus-delay: '" + value +
                           "' is not a whole number of microseconds from " +
                           std::to_string(link_timing::kHalfPeriodMicros) + " to " +
                           std::to_string(link_timing::kSlowestHalfPeriodMicros));
            o.bus_delay = us;
            continue;
        }
        if (take_value(arg, "--trace", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return bad("--trace needs a file");
            if (!o.trace.empty()) return bad("--trace given twice");
            o.trace = value;
            continue;
        }
        if (take_value(arg, "--vcd", argc, argv, i, value, matched) || matched) {
            if (value.empty()) return bad("--vcd needs a file");
            if (!o.vcd.empty()) return bad("--vcd given twice");
            o.vcd = value;
            continue;
        }
        return bad("unknown argument '" + std::string(arg) + "'");
    }
    if (list) {
        if (others > 0) return bad("--list-buses takes no other option");
        o.action = Action::ListBuses;
        return o;
    }
    if (o.action == Action::Check && o.key_test)
        return bad("--check and --keytest exclude each other");
    if (o.bus_delay && (!o.i2c.empty() || o.i2c_sim))
        return bad(std::string("--bus-delay cannot be used with ") + bus_chosen() +
                   ": the kernel's adapter times that bus");
    if (!o.vcd.empty() && (!o.i2c.empty() || o.i2c_sim))
        return bad(std::string("--vcd cannot be used with ") + bus_chosen() +
                   ": the adapter drives the lines there, out of the program's sight; --trace "
                   "shows every message");
    return o;
}

namespace {

// Where a path leads: the device and inode of the file, or, for a file that
// does not exist yet, those of its folder and the name it would get there.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    std::string name;  // when it does not exist
    bool operator==(const Place&) const = default;
};

std::optional<Place> place_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return Place{st.st_dev, st.st_ino, true, {}};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;  // cannot be made either
    return Place{st.st_dev, st.st_ino, false,
                 slash == std::string::npos ? path : path.substr(slash + 1)};
}

// Why the trace file `target` (given as `option`) must not be written over
// the start-up file `input` (`what`), or empty.
std::string clash(const char* option, const std::string& target, const Place& place,
                  const char* what, const std::string& input) {
    const std::string found = pc::find_file(input);
    if (place.exists) {
        const auto read = found.empty() ? std::nullopt : place_of(found);
        if (read && *read == place)
            return std::string(option) + " " + target + " would overwrite " + what + " " + found;
        return {};
    }
    // A new file start-up would find by the name it looks for: an exact
    // name, or one of another case when the exact one is missing.
    struct stat st;
    const bool exact = ::lstat(input.c_str(), &st) == 0;
    const auto looked_for = place_of(input);
    if (!exact && looked_for && !looked_for->exists && looked_for->device == place.device &&
        looked_for->inode == place.inode && pc::same_file_name(looked_for->name, place.name))
        return std::string(option) + " " + target + " would be read as " + what + " " + input;
    return {};
}

}  // namespace

void check_trace_files(Options& options) {
    if (options.action != Action::Run && options.action != Action::Check) return;
    struct Input {
        const char* what;
        std::string name;
    };
    std::vector<Input> inputs{{"the work file", "MNT.WRK"}};
    if (std::string model = model_file_name(); !model.empty())
        inputs.push_back({"the model file", model});
    std::optional<Place> places[2];
    const std::pair<const char*, const std::string*> targets[2] = {{"--trace", &options.trace},
                                                                   {"--vcd", &options.vcd}};
    for (int i = 0; i < 2; ++i) {
        const auto& [option, target] = targets[i];
        if (target->empty()) continue;
        places[i] = place_of(*target);
        if (!places[i]) continue;  // cannot be written: open_traces says so
        for (const Input& input : inputs) {
            std::string why = clash(option, *target, *places[i], input.what, input.name);
            if (!why.empty()) {
                options = bad(why);
                return;
            }
        }
    }
    if (places[0] && places[1] && *places[0] == *places[1])
        options = bad("--trace and --vcd name the same file");
}

std::string usage_text() {
    return "usage: iicadj [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "       iicadj --check [--lpt DEVICE | --i2c DEVICE | --sim FAULT[,FAULT...]]\n"
           "              [--bus-delay US] [--trace FILE] [--vcd FILE]\n"
           "       iicadj --list-buses | --help | --version\n";
}

static_assert(link_timing::kHalfPeriodMicros == 10 && link_timing::kSlowestHalfPeriodMicros == 1000,
              "the help text names the bus pauses");

std::string help_text() {
    return usage_text() +
           "\n"
           "Factory alignment of CRT monitors over the DDC bus of a parallel-port adapter\n"
           "or of a Linux I2C bus. Without --lpt or --i2c it talks to a simulated adapter\n"
           "and monitor.\n"
           "\n"
           "  --check        check the bench instead of starting the program: the port,\n"
           "                 the adapter, both lines and the bus clock (not on an I2C\n"
           "                 bus), the monitor and its EDID, one harmless message; a report\n"
           "                 line by line on standard output with a fix for each fault;\n"
           "                 exit status 0 ready, 1 not ready (writes nothing to the\n"
           "                 monitor and changes no control)\n"
           "  --lpt DEVICE   the real adapter on a Linux parallel port, e.g. /dev/parport0\n"
           "                 (needs membership of the lp group, not root)\n"
           "  --i2c DEVICE   the monitor on a Linux I2C bus, e.g. /dev/i2c-3: the DDC bus\n"
           "                 of a graphics card's VGA or DVI connector, or a USB I2C\n"
           "                 adapter; each message goes as one transfer (needs the\n"
           "                 i2c-dev module and membership of the i2c group, not root)\n"
           "  --list-buses   list the I2C buses with their adapters and connectors, and\n"
           "                 whether something answers at the monitor's address 0x37 and\n"
           "                 at the EDID address 0x50 (one-byte reads), then exit\n"
           "  --sim FAULTS   faults of the simulated monitor, separated by commas:\n" +
           bus::fault_help() +
           "  --bus-delay US slow the bus for a monitor that needs it: every pause of the\n"
           "                 bus driver lasts US microseconds, 10 to 1000 (default 10);\n"
           "                 the simulated bus shows it on its timeline, at no cost in time\n"
           "                 (not with --i2c: the kernel's adapter times that bus)\n"
           "  --trace FILE   write one line per bus transfer, bytes and meaning\n"
           "  --vcd FILE     write the SCL and SDA levels as a Value Change Dump (not with\n"
           "                 --i2c: the lines are the kernel adapter's there)\n"
           "  --help         this text\n"
           "  --version      the version\n";
}

std::string version_text() { return std::string("iicadj ") + IICADJ_VERSION + "\n"; }

int answer(const Options& options, std::FILE* out, std::FILE* err, bus::I2cSystem* system) {
    switch (options.action) {
        case Action::Run:
        case Action::Check:
            return -1;
        case Action::ListBuses: {
            bus::LinuxI2cSystem kernel;
            bus::BusList list = bus::list_buses(options.roots, system ? *system : kernel);
            std::fputs(bus::bus_list_text(list).c_str(), out);
            return 0;
        }
        case Action::Help:
            std::fputs(help_text().c_str(), out);
            return 0;
        case Action::Version:
            std::fputs(version_text().c_str(), out);
            return 0;
        case Action::Usage:
            std::fprintf(err, "iicadj: %s\n%s", options.error.c_str(), usage_text().c_str());
            return 2;
    }
    return 2;
}

struct Link::Files {
    std::string trace_name;
    std::string vcd_name;
    std::unique_ptr<bus::OutputFile> trace_file;
    std::unique_ptr<bus::OutputFile> vcd_file;
    std::unique_ptr<bus::TraceWriter> trace;
    std::unique_ptr<bus::VcdWriter> vcd;
};

namespace {

// The message path's stand-in for a port: no LPT1 (BIOS word 0), so no
// access reaches anything.
class NoPort : public pc::PortBackend {
public:
    std::uint16_t lpt1_base() override { return 0; }
    std::uint8_t read(unsigned) override { return 0xFF; }
    void write(unsigned, std::uint8_t) override {}
    void pause(std::chrono::microseconds) override {}
};

}  // namespace

Link::~Link() { close(); }

std::vector<std::string> Link::close() {
    if (closed_) return {};
    closed_ = true;
    // The writers see the end of the run before the bus goes.
    if (sim_) sim_->finish();
    if (i2c_) i2c_->finish();
    if (ppdev_) {
        ppdev_->finish();
        ppdev_->release();
    }
    std::vector<std::string> failures;
    auto check = [&failures](std::unique_ptr<bus::OutputFile>& file, const char* what,
                             const std::string& name) {
        if (!file) return;
        if (!file->close())
            failures.push_back(std::string("the ") + what + " " + name +
                               " could not be written completely");
    };
    check(files_->trace_file, "trace file", files_->trace_name);
    check(files_->vcd_file, "VCD file", files_->vcd_name);
    return failures;
}

pc::PortBackend& Link::port() {
    if (ppdev_) return *ppdev_;
    if (sim_) return *sim_;
    if (!no_port_) no_port_ = std::make_unique<NoPort>();
    return *no_port_;
}

void Link::emergency_release() noexcept {
    // The writers keep what they have not written out in their files'
    // buffers: the trace has every ended transfer there, the VCD the one
    // under way.
    if (files_ && files_->trace_file) files_->trace_file->emergency_flush();
    if (files_ && files_->vcd_file) files_->vcd_file->emergency_flush();
    if (ppdev_) ppdev_->emergency_release();
}

std::variant<std::unique_ptr<Link>, std::string> open_link(const Options& options,
                                                           const pc::Clock& clock,
                                                           bus::PortSystem* system,
                                                           bus::I2cSystem* i2c_system) {
    std::unique_ptr<Link> link(new Link());
    link->files_ = std::make_unique<Link::Files>();
    // The port first: a run that cannot have it leaves the last run's trace
    // files as they were.
    if (!options.i2c.empty() || options.i2c_sim) {
        std::string device = options.i2c;
        if (options.i2c_sim) {
            link->i2c_sim_ = std::make_unique<bus::SimulatedI2cAdapter>(options.faults, &clock);
            i2c_system = link->i2c_sim_.get();
            device = link->i2c_sim_->device();
        } else if (!i2c_system) {
            link->i2c_system_ = std::make_unique<bus::LinuxI2cSystem>();
            i2c_system = link->i2c_system_.get();
        }
        auto bus = bus::I2cDev::open(device, *i2c_system, options.roots, &clock);
        if (auto* error = std::get_if<std::string>(&bus)) return *error;
        link->i2c_ = std::move(std::get<std::unique_ptr<bus::I2cDev>>(bus));
    } else if (options.lpt.empty()) {
        link->sim_ = std::make_unique<bus::SimulatedBus>(options.faults, &clock);
        link->sim_->set_pause_floor(std::chrono::microseconds(options.bus_delay));
    } else {
        if (!system) {
            link->system_ = std::make_unique<bus::LinuxPortSystem>();
            system = link->system_.get();
        }
        auto port = bus::PpdevPort::open(options.lpt, *system);
        if (auto* error = std::get_if<std::string>(&port)) return *error;
        link->ppdev_ = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(port));
        link->ppdev_->set_pause_floor(std::chrono::microseconds(options.bus_delay));
        link->port_system_ = system;
    }
    return link;
}

std::string Link::open_traces(const Options& options) {
    Files& files = *files_;
    if (i2c_ && !options.vcd.empty())
        return "no VCD file on an I2C bus: its lines are out of sight";
    if (!options.trace.empty()) {
        auto file = bus::OutputFile::open(options.trace.c_str());
        if (int* error = std::get_if<int>(&file))
            return "cannot write the trace file " + options.trace + ": " + std::strerror(*error);
        files.trace_file = std::move(std::get<std::unique_ptr<bus::OutputFile>>(file));
        files.trace_name = options.trace;
    }
    if (!options.vcd.empty()) {
        auto file = bus::OutputFile::open(options.vcd.c_str());
        if (int* error = std::get_if<int>(&file)) {
            files.trace_file.reset();
            return "cannot write the VCD file " + options.vcd + ": " + std::strerror(*error);
        }
        files.vcd_file = std::move(std::get<std::unique_ptr<bus::OutputFile>>(file));
        files.vcd_name = options.vcd;
    }
    auto attach = [this](bus::LineObserver* observer) {
        if (sim_) sim_->attach(observer);
        if (ppdev_) ppdev_->attach(observer);
    };
    if (files.trace_file) {
        files.trace = std::make_unique<bus::TraceWriter>(*files.trace_file);
        if (i2c_)
            i2c_->attach(files.trace.get());
        else
            attach(files.trace.get());
    }
    if (files.vcd_file) {
        // The levels at the start: both lines released on a real port.
        const bool scl = sim_ ? sim_->scl() : true;
        const bool sda = sim_ ? sim_->sda() : true;
        files.vcd = std::make_unique<bus::VcdWriter>(*files.vcd_file, scl, sda);
        attach(files.vcd.get());
    }
    return {};
}

}  // namespace app
