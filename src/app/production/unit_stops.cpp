/*
 * Answers whether a unit has to stop, and why. UnitStops asks its signal source first and then its
 * own remembered output failure, while HeldSignals turns the signal held by the terminal session
 * into a reason and an exit status. WriteSignalsIgnored makes failed writes come back as errors,
 * which can then be handed to output_failed.
 */
#include "app/production/unit_stops.h"

#include <cstring>

#include "log/bench_log.h"

namespace app {

std::string signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

std::optional<line::Stop> HeldSignals::stop() {
    const int signal = session_.held_signal();
    if (signal == 0) return std::nullopt;
    // SIGINT, number 2, gives status 130.
    return line::Stop{signal_name(signal), 128 + signal};
}

void HeldSignals::end_if_held() {
    if (const int signal = session_.held_signal()) terminal::end_by_signal(signal);
}

std::optional<line::Stop> UnitStops::stop() {
    if (signals_ != nullptr)
        if (std::optional<line::Stop> stop = signals_->stop()) return stop;
    return output_;
}

void UnitStops::output_failed(int error) {
    // The first failure is kept, so later writes to the same dead output do not replace its
    // reason.
    if (output_) return;
    output_ = line::Stop{std::string("standard output cannot be written") + (error ? ": " : "") +
                             (error ? std::strerror(error) : ""),
                         runlog::kLogFaultStatus};
}

WriteSignalsIgnored::WriteSignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &pipe_);
    ::sigaction(SIGXFSZ, &ignore, &file_size_);
}

WriteSignalsIgnored::~WriteSignalsIgnored() {
    ::sigaction(SIGPIPE, &pipe_, nullptr);
    ::sigaction(SIGXFSZ, &file_size_, nullptr);
}

}  // namespace app
