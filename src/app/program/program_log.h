// --log for the interactive program: what its screens did to the monitor,
// seen on the bus as the traces see it (the system never talks to the log),
// in the production log as one run of front-end "program":
//   - each factory command (preset start, preset exit, user-mode clear,
//     EEPROM all clear) and store command, as one step with the number of
//     times it was sent again before the monitor acknowledged it;
//   - each EEPROM block written (EDID at device AE, manufacturer ID at AC)
//     with what was read back after it: the block, and a step as a
//     recipe's EEPROM step records it (the read request its last frame
//     sent, the read-back, the verify count);
//   - the final value of each control the adjustment screens set, when the
//     next command or block goes out or the program ends (the bus shows no
//     leaving of a screen: those values are the last sent).
// Presence checks are not recorded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bench/link.h"
#include "app/cli/options.h"
#include "bus/i2c_decoder.h"
#include "bus/lines.h"
#include "log/bench_log.h"
#include "runrecord/run_record.h"

namespace app {

// Turns transfers into records, told to `sink`.
class ProgramRecorder : public bus::LineObserver, public bus::MessageObserver {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void step(const runrecord::Step& step) = 0;
        virtual void eeprom(const runrecord::EepromBlock& block) = 0;
        virtual void control(const runrecord::ControlValue& control) = 0;
    };
    explicit ProgramRecorder(Sink& sink);

    void lines(bus::Nanos time, bool scl, bool sda) override { decoder_.lines(time, scl, sda); }
    void message(bus::Nanos time, const bus::BusMessage& message) override;
    // Hands over what is pending: a command never acknowledged, the
    // controls' last values.
    void finish(bus::Nanos time) override;

private:
    // One transfer: the bytes after the address, all acknowledged or not.
    void transfer(bus::Nanos start, bus::Nanos end, std::uint8_t address,
                  const std::vector<std::uint8_t>& bytes, bool acknowledged);
    void flush_command();
    void flush_controls();

    Sink& sink_;
    bus::I2cDecoder decoder_;
    int steps_ = 0, blocks_ = 0, controls_ = 0;
    // A factory command sent until acknowledged.
    std::optional<runrecord::Step> command_;
    bus::Nanos command_start_{0};
    // Controls set since the last flush, in the order first set: code, value.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> changed_;
    // An EEPROM block on its way: its writes, then the read back.
    struct Block {
        std::uint8_t device = 0;
        runrecord::Bytes sent;
        bool acknowledged = true;  // every message of it so far
        runrecord::Bytes request;  // the read request, address byte first
        bool request_acknowledged = false;
        bool requested = false;  // the read request went out
        bus::Nanos start{0};
    };
    std::optional<Block> block_;
};

// The recorder writing into the bench's log (and so, by the background
// sender, the line's).
class ProgramLog : public ProgramRecorder::Sink {
public:
    // Opens the log and writes the run's start; throws runlog::Error when
    // it cannot (the program must not start then).
    ProgramLog(const std::string& path, const std::string& server, runrecord::Run run);
    ~ProgramLog() override;

    ProgramRecorder& recorder() { return recorder_; }
    void step(const runrecord::Step& step) override;
    void eeprom(const runrecord::EepromBlock& block) override;
    void control(const runrecord::ControlValue& control) override;

    // The program ended with `status`: the run's end written. The texts (no
    // program name, no line end) of what could not be written, if anything.
    std::vector<std::string> end(int status);

private:
    void keep(const std::function<void()>& write);
    runlog::BenchLog log_;
    runrecord::Run run_;
    ProgramRecorder recorder_;
    std::string error_;  // the first write that failed
};

// The program's log as `options` ask (nullptr without --log), watching the
// bus of `link`: one run of the unit --serial names (none: no serial), the
// station and operator as run and station name them (record_station,
// record_operator: --station and --operator, else the host's name and
// $USER), with the model MNT.WRK names. Throws runlog::Error when the log
// cannot be opened or written.
std::unique_ptr<ProgramLog> open_program_log(const Options& options, Link& link);

}  // namespace app
