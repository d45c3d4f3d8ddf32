// The iicadj executable: the command line read, then the command it names,
// each from its room of app/ (app/README.md).
#include <cstdio>

#include "app/bench/trace_files.h"
#include "app/check/check.h"
#include "app/cli/options.h"
#include "app/colour/balance_command.h"
#include "app/log_report/log_command.h"
#include "app/log_report/report_command.h"
#include "app/production/line_command.h"
#include "app/production/operator_station.h"
#include "app/production/station_file.h"
#include "app/program/terminal_program.h"
#include "app/readback/readback.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
    app::Options options = app::parse_options(argc, argv);
    // What the station's command line leaves out, from its file.
    if (options.action == app::Action::Station)
        options = app::with_station_file(options, argc, argv);
    app::check_trace_files(options);
    if (int status = app::answer(options, stdout, stderr); status >= 0) return status;
    pc::RealClock clock;
    switch (options.action) {
        case app::Action::Log:  // from its own word on
            return app::log_main(argc - 1, argv + 1, stdout, stderr);
        case app::Action::Report:
            return app::report_main(argc - 1, argv + 1, stdout, stderr);
        case app::Action::Read:  // get, caps, save, restore: no terminal
            return app::run_read_command(options, clock, stdout, stderr);
        case app::Action::Station:
            return app::run_station(options, clock, stdout, stderr);
        case app::Action::LineRun:  // a unit by recipe, without a terminal
            return app::run_line(options, clock, stdout, stderr);
        case app::Action::Balance:  // its screen on /dev/tty
            return app::run_balance(options, clock, stdout, stderr);
        case app::Action::Check:  // no screen, no keys: no terminal
            return app::run_check(options, clock, stdout, stderr);
        default:
            return app::run_program(options, clock);
    }
}
