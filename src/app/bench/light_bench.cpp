/*
 * Settles who measures the light and who puts up the field for one bench, and hands both back in a
 * LightBench. The meter and pattern pointers in it point into objects the same LightBench owns, so
 * they last no longer than it does. The choice follows from the command line and from whether the
 * link has a simulated monitor behind it. A simulated light takes its controls from the model in
 * use when open_light runs.
 */
#include "app/bench/light_bench.h"

#include "instrument/pattern_command.h"
#include "instrument/spotread.h"
#include "model/fileio.h"

namespace app {

bus::LightControls model_light_controls() {
    if (standard_model) return bus::standard_light_controls();
    // Row 0 of ADJ_Data gives a control's code and row 2 its maximum, so of(10) pairs
    // ADJ_Data[0][10] with ADJ_Data[2][10].
    auto of = [](int k) { return bus::LightControl{FDATA.ADJ_Data[0][k], FDATA.ADJ_Data[2][k]}; };
    bus::LightControls c;
    c.drive = {of(13), of(14), of(15)};
    c.bias = {of(17), of(18), of(19)};
    c.contrast = of(10);
    c.brightness = of(11);
    c.sub_contrast = of(16);
    return c;
}

std::variant<std::unique_ptr<LightBench>, std::string> open_light(const Options& options,
                                                                  Link& link, pc::Clock& clock,
                                                                  const std::string& serial,
                                                                  bool meter) {
    using Kind = Options::Colorimeter::Kind;
    auto light = std::make_unique<LightBench>();
    // Null on a real port or a real I2C bus, which the tests below take as having no simulated
    // light.
    const bus::Monitor* monitor = link.simulator()     ? &link.simulator()->monitor()
                                  : link.i2c_adapter() ? &link.i2c_adapter()->monitor()
                                                       : nullptr;
    if (!meter) {
        // The command wins and no simulated bench is built; with neither, pattern stays null.
        if (!options.pattern_command.empty()) {
            light->own_pattern_ =
                std::make_unique<instrument::PatternCommand>(options.pattern_command);
            light->pattern = light->own_pattern_.get();
        } else if (monitor) {
            light->simulated_ = std::make_unique<instrument::SimulatedBench>(
                *monitor, model_light_controls(), serial, options.faults, clock);
            light->pattern = &light->simulated_->pattern();
        }
        return light;
    }
    Kind kind = options.colorimeter.kind;
    if (kind == Kind::Unnamed) {
        if (!monitor)
            return std::string(
                "no colorimeter named: give --colorimeter spotread (ArgyllCMS's spotread "
                "drives the instrument)");
        kind = Kind::Simulated;
    }
    if (kind == Kind::Simulated) {
        if (!monitor)
            return std::string(
                "the simulated colorimeter reads the simulated monitor only: on a real bus "
                "give --colorimeter spotread");
        // Checked for the simulated meter only: with spotread named, this fault does not end the
        // opening.
        if (options.faults.no_meter)
            return std::string(
                "the simulated colorimeter is not connected (the no-meter fault): connect "
                "it, or leave the fault out");
        light->simulated_ = std::make_unique<instrument::SimulatedBench>(
            *monitor, model_light_controls(), serial, options.faults, clock);
        light->meter = &light->simulated_->colorimeter();
        light->pattern = &light->simulated_->pattern();
    } else {
        instrument::SpotreadSetup setup;
        setup.options = options.colorimeter.options;
        auto opened = instrument::Spotread::open(setup, clock);
        if (auto* fault = std::get_if<instrument::Fault>(&opened)) return fault->reason;
        light->own_meter_ = std::move(std::get<std::unique_ptr<instrument::Spotread>>(opened));
        light->meter = light->own_meter_.get();
        // The simulated monitor still shows its fields itself.
        if (monitor) {
            // Built for its pattern alone: meter stays the spotread instrument, although
            // simulated() is no longer null.
            light->simulated_ = std::make_unique<instrument::SimulatedBench>(
                *monitor, model_light_controls(), serial, options.faults, clock);
            light->pattern = &light->simulated_->pattern();
        }
    }
    // Comes last so that the command replaces a simulated pattern chosen above; simulated_ is
    // kept, since meter may point into it.
    if (!options.pattern_command.empty()) {
        light->own_pattern_ = std::make_unique<instrument::PatternCommand>(options.pattern_command);
        light->pattern = light->own_pattern_.get();
    }
    return light;
}

}  // namespace app
