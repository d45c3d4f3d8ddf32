#include "app/bench/bench.h"

#include <utility>

#include "link/lptport.h"

namespace app {

std::variant<std::unique_ptr<Station>, std::string> Station::open(const Options& options,
                                                                  pc::Clock& clock,
                                                                  bus::PortSystem* system,
                                                                  bus::I2cSystem* i2c_system,
                                                                  pc::KeySource* keys) {
    auto opened = open_link(options, clock, system, i2c_system);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    std::unique_ptr<Station> station(
        new Station(std::move(std::get<std::unique_ptr<Link>>(opened))));
    if (std::string error = station->link_->open_traces(options); !error.empty()) return error;
    Link& link = *station->link_;
    station->machine_ =
        std::make_unique<pc::HeadlessMachine>(clock, &link.port(), link.messages(), keys);
    port_find();
    station->model_ = model_load();
    model_use(station->model_);
    return station;
}

Station::~Station() { close(); }

std::vector<std::string> Station::close() {
    machine_.reset();
    return link_->close();
}

}  // namespace app
