// The headless bench, for commands that run the system's functions
// with no screen and no keys (a production line's command line, a
// read-back): the link the command line chooses with its trace files, a
// headless machine on it, LPT1 found as start-up finds it, and the work
// file's model loaded as start-up loads it, without its boxes. While a
// Bench is open its machine is the installed one:
//
//   auto opened = app::Bench::open(options, clock);
//   if (auto* error = std::get_if<std::string>(&opened)) ...  // as the program says it
//   auto& bench = *std::get<std::unique_ptr<app::Bench>>(opened);
//   presence_chk();                        // 0: the monitor answered
//   set_vcp(0x10, 40);                     // 1: acknowledged
//   EepromResult r = edid_write();         // the model's EDID, verified
//   for (auto& failure : bench.close()) ...  // a trace not written whole
//
// Nothing here waits for a key; a system function that waits for the monitor
// (wait_monitor) waits until it answers.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/bench/link.h"
#include "app/cli/options.h"
#include "model/fileio.h"
#include "platform/headless.h"
#include "platform/outward.h"

namespace app {

class Bench {
public:
    // The bus `options` choose, timed by `clock` (which outlives the
    // bench), and its trace files opened. `system` and `i2c_system`
    // replace the kernel's calls (tests). An error text (no program name, no
    // line end) when the bus cannot be had or a trace file cannot be
    // written, as open_link and Link::open_traces say it.
    // `keys` (outliving the bench), when given, are the machine's instead
    // of none: a run that bounds the system's waits (line/run.h).
    static std::variant<std::unique_ptr<Bench>, std::string> open(
        const Options& options, pc::Clock& clock, bus::PortSystem* system = nullptr,
        bus::I2cSystem* i2c_system = nullptr, pc::KeySource* keys = nullptr);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    Link& link() { return *link_; }
    pc::Machine& machine() { return machine_->machine(); }
    // The model as it was loaded: FDATA and workname hold it unless it
    // could not be had (the outcome says why).
    const ModelLoad& model() const { return model_; }

    // Ends the run as the program does: the machine goes, the traces are
    // written out, a real port is let go. A text for each trace file that
    // could not be written completely. Later calls do nothing.
    std::vector<std::string> close();

private:
    explicit Bench(std::unique_ptr<Link> link) : link_(std::move(link)) {}

    std::unique_ptr<Link> link_;
    std::unique_ptr<pc::HeadlessMachine> machine_;  // on link_: goes first
    ModelLoad model_;
};

}  // namespace app
