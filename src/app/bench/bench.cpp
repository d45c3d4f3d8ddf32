/*
 * Brings up a headless run in dependency order, link, traces, machine, port, model, and takes it
 * down with the machine going before the link it stands on.
 */
#include "app/bench/bench.h"

#include <utility>

#include "link/lptport.h"

namespace app {

std::variant<std::unique_ptr<Bench>, std::string> Bench::open(const Options& options,
                                                              pc::Clock& clock,
                                                              bus::PortSystem* system,
                                                              bus::I2cSystem* i2c_system,
                                                              pc::KeySource* keys) {
    auto opened = open_link(options, clock, system, i2c_system);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    std::unique_ptr<Bench> bench(new Bench(std::move(std::get<std::unique_ptr<Link>>(opened))));
    // Returning here destroys the half-built bench: its close resets a machine that is still null
    // and closes the link.
    if (std::string error = bench->link_->open_traces(options); !error.empty()) return error;
    Link& link = *bench->link_;
    bench->machine_ =
        std::make_unique<pc::HeadlessMachine>(clock, &link.port(), link.messages(), keys);
    port_find();
    bench->model_ = model_load();
    model_use(bench->model_);
    return bench;
}

Bench::~Bench() { close(); }

// Link::close gives an empty list after its first call, so the destructor does nothing more after
// an explicit close.
std::vector<std::string> Bench::close() {
    machine_.reset();
    return link_->close();
}

}  // namespace app
