// What stops a unit of `run` or `station` before its end
// (line::Interruption): SIGINT, SIGTERM or SIGHUP, held by the terminal
// session while the unit runs, and its output gone (a pipe whose reader
// went, a full disk, the file-size limit). The message on the bus and the
// step under way end first; the unit is recorded as interrupted, with the
// reason, and then the program ends: by the signal (a shell sees 128 + it,
// 130 for Ctrl+C), or with runlog::kLogFaultStatus for an output that cannot
// be written, the same as a log that cannot be.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "line/run.h"
#include "terminal/session.h"

namespace app {

// The signals that stop a unit, and the end by one: the program's
// (HeldSignals), or a test's.
class UnitSignals : public line::Interruption {
public:
    // From a unit's start to the end of its record: SIGINT, SIGTERM and
    // SIGHUP held, not acted on.
    virtual void hold(bool hold) = 0;
    // When one came: the program ends by it (a test's returns).
    virtual void end_if_held() = 0;
};

// The program's: by the terminal session's handlers (terminal/session.h).
class HeldSignals : public UnitSignals {
public:
    explicit HeldSignals(terminal::Session& session) : session_(session) {}
    // The signal held: {"SIGTERM", 143}.
    std::optional<line::Stop> stop() override;
    void hold(bool hold) override { session_.hold_signals(hold); }
    void end_if_held() override;

private:
    terminal::Session& session_;
};

// A unit's stops: its signals first, then its output.
class UnitStops : public line::Interruption {
public:
    explicit UnitStops(line::Interruption* signals = nullptr) : signals_(signals) {}
    void set_signals(line::Interruption* signals) { signals_ = signals; }
    std::optional<line::Stop> stop() override;
    // A write of the unit's lines on standard output failed with `error`
    // (errno, 0: not known): from here on the units stop.
    void output_failed(int error);
    bool output_gone() const { return output_.has_value(); }
    const std::optional<line::Stop>& output() const { return output_; }

private:
    line::Interruption* signals_;
    std::optional<line::Stop> output_;
};

// While it lives, SIGPIPE and SIGXFSZ are ignored: a write to a pipe nobody
// reads, or past the file-size limit (`ulimit -f`), fails with EPIPE or
// EFBIG and is said, instead of ending the program halfway through a unit.
class WriteSignalsIgnored {
public:
    WriteSignalsIgnored();
    ~WriteSignalsIgnored();
    WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
    WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

private:
    struct sigaction pipe_ {};
    struct sigaction file_size_ {};
};

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string signal_name(int signal);

}  // namespace app
