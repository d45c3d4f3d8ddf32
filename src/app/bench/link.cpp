#include "app/bench/link.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "app/bench/trace_files.h"
#include "bus/lines.h"
#include "bus/text_out.h"
#include "bus/trace.h"
#include "bus/vcd.h"

namespace app {

// What the link asks of each way onto the bus; each answers for its own
// devices only, nullptr for the others.
class Link::Backend {
public:
    virtual ~Backend() = default;
    virtual pc::PortBackend& port() = 0;
    virtual pc::MessageBus* messages() { return nullptr; }
    virtual bus::SimulatedBus* simulator() { return nullptr; }
    virtual bus::PpdevPort* real_port() { return nullptr; }
    virtual bus::I2cDev* i2c() { return nullptr; }
    virtual bus::SimulatedI2cAdapter* i2c_adapter() { return nullptr; }
    virtual bus::PortSystem* port_system() { return nullptr; }
    // Whether the lines are in sight (the line level), so that a VCD can be
    // written; and their levels as the VCD starts.
    virtual bool lines_in_sight() const { return true; }
    virtual void initial_lines(bool& scl, bool& sda) const { scl = sda = true; }
    // The trace writer sees the lines or the messages; the VCD writer the
    // lines.
    virtual void attach_trace(bus::TraceWriter& trace) = 0;
    virtual void attach_lines(bus::LineObserver&) {}
    // The end of the run: the writers see it before the bus goes.
    virtual void finish() = 0;
    virtual void emergency_release() noexcept {}
};

namespace {

// The default: the simulated adapter and monitor.
class SimulatorBackend : public Link::Backend {
public:
    SimulatorBackend(const Options& options, const pc::Clock& clock)
        : sim_(options.faults, &clock) {
        sim_.set_pause_floor(std::chrono::microseconds(options.bus_delay));
    }
    pc::PortBackend& port() override { return sim_; }
    bus::SimulatedBus* simulator() override { return &sim_; }
    void initial_lines(bool& scl, bool& sda) const override {
        scl = sim_.scl();
        sda = sim_.sda();
    }
    void attach_trace(bus::TraceWriter& trace) override { sim_.attach(&trace); }
    void attach_lines(bus::LineObserver& observer) override { sim_.attach(&observer); }
    void finish() override { sim_.finish(); }

private:
    bus::SimulatedBus sim_;
};

// A real parallel port through ppdev.
class PpdevBackend : public Link::Backend {
public:
    PpdevBackend(std::unique_ptr<bus::LinuxPortSystem> own, bus::PortSystem& system,
                 std::unique_ptr<bus::PpdevPort> port)
        : own_(std::move(own)), system_(system), port_(std::move(port)) {}
    pc::PortBackend& port() override { return *port_; }
    bus::PpdevPort* real_port() override { return port_.get(); }
    bus::PortSystem* port_system() override { return &system_; }
    void attach_trace(bus::TraceWriter& trace) override { port_->attach(&trace); }
    void attach_lines(bus::LineObserver& observer) override { port_->attach(&observer); }
    void finish() override {
        port_->finish();
        port_->release();
    }
    void emergency_release() noexcept override { port_->emergency_release(); }

private:
    std::unique_ptr<bus::LinuxPortSystem> own_;  // the kernel's, unless a test gave one
    bus::PortSystem& system_;
    std::unique_ptr<bus::PpdevPort> port_;
};

// The message path's stand-in for a port: no LPT1 (BIOS word 0), so no
// access reaches anything.
class NoPort : public pc::PortBackend {
public:
    std::uint16_t lpt1_base() override { return 0; }
    std::uint8_t read(unsigned) override { return 0xFF; }
    void write(unsigned, std::uint8_t) override {}
    void pause(std::chrono::microseconds) override {}
};

// A Linux I2C bus through i2c-dev, or the test adapter behind it.
class I2cBackend : public Link::Backend {
public:
    I2cBackend(std::unique_ptr<bus::I2cSystem> own, bus::SimulatedI2cAdapter* adapter,
               std::unique_ptr<bus::I2cDev> bus)
        : own_(std::move(own)), adapter_(adapter), bus_(std::move(bus)) {}
    pc::PortBackend& port() override { return no_port_; }
    pc::MessageBus* messages() override { return bus_.get(); }
    bus::I2cDev* i2c() override { return bus_.get(); }
    bus::SimulatedI2cAdapter* i2c_adapter() override { return adapter_; }
    bool lines_in_sight() const override { return false; }
    void attach_trace(bus::TraceWriter& trace) override { bus_->attach(&trace); }
    void finish() override { bus_->finish(); }

private:
    std::unique_ptr<bus::I2cSystem> own_;  // the kernel's or the test adapter
    bus::SimulatedI2cAdapter* adapter_;    // the test adapter, in own_
    std::unique_ptr<bus::I2cDev> bus_;
    NoPort no_port_;
};

}  // namespace

struct Link::Files {
    std::string trace_name;
    std::string vcd_name;
    // What a signal's end says of a file that lost something, made before.
    std::string trace_lost;
    std::string vcd_lost;
    std::unique_ptr<bus::OutputFile> trace_file;
    std::unique_ptr<bus::OutputFile> vcd_file;
    std::unique_ptr<bus::TraceWriter> trace;
    std::unique_ptr<bus::VcdWriter> vcd;
};

Link::Link(std::unique_ptr<Backend> backend)
    : files_(std::make_unique<Files>()), backend_(std::move(backend)) {}

Link::~Link() { close(); }

pc::PortBackend& Link::port() { return backend_->port(); }
pc::MessageBus* Link::messages() { return backend_->messages(); }
bus::SimulatedBus* Link::simulator() { return backend_->simulator(); }
bus::PpdevPort* Link::real_port() { return backend_->real_port(); }
bus::I2cDev* Link::i2c() { return backend_->i2c(); }
bus::SimulatedI2cAdapter* Link::i2c_adapter() { return backend_->i2c_adapter(); }
bus::PortSystem* Link::port_system() { return backend_->port_system(); }

std::vector<std::string> Link::close() {
    if (closed_) return {};
    closed_ = true;
    backend_->finish();
    std::vector<std::string> failures;
    auto check = [&failures](std::unique_ptr<bus::OutputFile>& file, const char* what,
                             const std::string& name) {
        if (!file) return;
        if (!file->close())
            failures.push_back(std::string("the ") + what + " " + name +
                               " could not be written completely");
    };
    if (bus::I2cDev* dev = i2c(); dev && dev->lock_refusals() > 0)
        failures.push_back(
            std::to_string(dev->lock_refusals()) +
            (dev->lock_refusals() == 1 ? " message or exchange" : " messages or exchanges") +
            " could not be sent: " +
            (dev->lock_holder().empty() ? std::string("another program") : dev->lock_holder()) +
            " held the bus's lock for more than " + std::to_string(bus::kLockWait.count() / 1000) +
            " s");
    check(files_->trace_file, "trace file", files_->trace_name);
    check(files_->vcd_file, "VCD file", files_->vcd_name);
    return failures;
}

void Link::emergency_release() noexcept {
    // The writers keep what they have not written out in their files'
    // buffers: the trace has every ended transfer there, the VCD the one
    // under way.
    // A file that lost something is said on standard error, as at a normal
    // end (write(2) only).
    auto flush = [](const std::unique_ptr<bus::OutputFile>& file, const std::string& lost) {
        if (!file) return;
        file->emergency_flush();
        if (file->lost()) [[maybe_unused]]
            ssize_t n = ::write(2, lost.data(), lost.size());
    };
    flush(files_->trace_file, files_->trace_lost);
    flush(files_->vcd_file, files_->vcd_lost);
    backend_->emergency_release();
}

std::variant<std::unique_ptr<Link>, std::string> open_link(const Options& options,
                                                           const pc::Clock& clock,
                                                           bus::PortSystem* system,
                                                           bus::I2cSystem* i2c_system,
                                                           bus::ClaimWait* wait) {
    // The port first: a run that cannot have it leaves the last run's trace
    // files as they were.
    std::unique_ptr<Link::Backend> backend;
    if (!options.i2c.empty() || options.i2c_sim) {
        std::unique_ptr<bus::I2cSystem> own;
        bus::SimulatedI2cAdapter* adapter = nullptr;
        std::string device = options.i2c;
        if (options.i2c_sim) {
            auto sim = std::make_unique<bus::SimulatedI2cAdapter>(
                options.faults, &clock, bus::SimulatedI2cAdapter::kDevice, options.i2c_driver);
            adapter = sim.get();
            device = sim->device();
            own = std::move(sim);
        } else if (!i2c_system) {
            own = std::make_unique<bus::LinuxI2cSystem>();
        }
        auto bus = bus::I2cDev::open(device, own ? *own : *i2c_system, options.roots, &clock);
        if (auto* error = std::get_if<std::string>(&bus)) return *error;
        backend = std::make_unique<I2cBackend>(
            std::move(own), adapter, std::move(std::get<std::unique_ptr<bus::I2cDev>>(bus)));
    } else if (options.lpt.empty()) {
        backend = std::make_unique<SimulatorBackend>(options, clock);
    } else {
        std::unique_ptr<bus::LinuxPortSystem> own;
        if (!system) {
            own = std::make_unique<bus::LinuxPortSystem>();
            system = own.get();
        }
        auto port = bus::PpdevPort::open(options.lpt, *system, wait);
        if (auto* error = std::get_if<std::string>(&port)) return *error;
        auto ppdev = std::move(std::get<std::unique_ptr<bus::PpdevPort>>(port));
        ppdev->set_pause_floor(std::chrono::microseconds(options.bus_delay));
        backend = std::make_unique<PpdevBackend>(std::move(own), *system, std::move(ppdev));
    }
    return std::unique_ptr<Link>(new Link(std::move(backend)));
}

std::string Link::open_traces(const Options& options) {
    Files& files = *files_;
    if (!backend_->lines_in_sight() && !options.vcd.empty())
        return "no VCD file on an I2C bus: its lines are out of sight";
    if (!options.trace.empty()) {
        auto file = open_trace_file(options.trace, "--trace", "trace file");
        if (auto* error = std::get_if<std::string>(&file)) return *error;
        files.trace_file = std::move(std::get<std::unique_ptr<bus::OutputFile>>(file));
        files.trace_name = options.trace;
        files.trace_lost =
            "iicadj: the trace file " + options.trace + " could not be written completely\n";
    }
    if (!options.vcd.empty()) {
        auto file = open_trace_file(options.vcd, "--vcd", "VCD file");
        if (auto* error = std::get_if<std::string>(&file)) {
            files.trace_file.reset();
            return *error;
        }
        files.vcd_file = std::move(std::get<std::unique_ptr<bus::OutputFile>>(file));
        files.vcd_name = options.vcd;
        files.vcd_lost =
            "iicadj: the VCD file " + options.vcd + " could not be written completely\n";
    }
    if (files.trace_file) {
        files.trace = std::make_unique<bus::TraceWriter>(*files.trace_file);
        backend_->attach_trace(*files.trace);
    }
    if (files.vcd_file) {
        // The levels at the start: both lines released on a real port.
        bool scl = true, sda = true;
        backend_->initial_lines(scl, sda);
        files.vcd = std::make_unique<bus::VcdWriter>(*files.vcd_file, scl, sda);
        backend_->attach_lines(*files.vcd);
    }
    return {};
}

}  // namespace app
