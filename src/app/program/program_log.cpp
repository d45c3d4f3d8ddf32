/*
 * Turns the traffic seen on the bus into run records while the program is used. Transfers from the
 * decoder and whole messages both end in ProgramRecorder::transfer, which sorts them into EEPROM
 * blocks, named commands and control adjustments. Commands and adjustments are held back until it
 * is clear they are complete, then given to the Sink. ProgramLog is that Sink: it keeps each
 * record in its run and writes it to the log. The recorder's finish has to come before
 * ProgramLog::end, which judges only the steps already handed over.
 */
#include "app/program/program_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "bus/messages.h"
#include "ddc/factory.h"
#include "log/digest.h"
#include "model/fileio.h"

namespace app {

namespace {

const char* block_name(std::uint8_t device) {
    return device == ddc::kEdidDevice             ? "edid"
           : device == ddc::kManufacturerIdDevice ? "id"
                                                  : "block";
}

double ms_between(bus::Nanos start, bus::Nanos end) {
    return end > start ? static_cast<double>((end - start).count()) / 1e6 : 0.0;
}

}  // namespace

ProgramRecorder::ProgramRecorder(Sink& sink)
    : sink_(sink), decoder_([this](const bus::Transfer& t) {
          // The first byte is the address, its lowest bit set for a read. A write counts as
          // acknowledged only when the address and each data byte were.
          if (t.bytes.empty()) return;
          std::vector<std::uint8_t> bytes;
          bool acknowledged = t.bytes[0].ack;
          bool read = t.bytes[0].value & 1;
          for (std::size_t i = 1; i < t.bytes.size(); ++i) {
              bytes.push_back(t.bytes[i].value);
              // Reads: the master acknowledges all but the last byte.
              if (!read) acknowledged = acknowledged && t.bytes[i].ack;
          }
          transfer(t.start, t.end, t.bytes[0].value, bytes, acknowledged);
      }) {}

void ProgramRecorder::message(bus::Nanos time, const bus::BusMessage& message) {
    // A message carries one time, so start and end are the same; a command sent once this way
    // lasts 0 ms, and only retries give it a length.
    transfer(time, time, message.address, message.bytes, message.status == pc::TransferStatus::Ok);
}

void ProgramRecorder::flush_command() {
    if (!command_) return;
    // Numbered when handed over, from the same counter as the block steps, so the sequence follows
    // the order of recording.
    command_->seq = ++steps_;
    sink_.step(*command_);
    command_.reset();
}

void ProgramRecorder::flush_controls() {
    for (const auto& [code, value] : changed_) {
        sink_.control({++controls_, "", fmt::format("code {:02X}", code), value});
    }
    changed_.clear();
}

void ProgramRecorder::transfer(bus::Nanos start, bus::Nanos end, std::uint8_t address,
                               const std::vector<std::uint8_t>& bytes, bool acknowledged) {
    if (address == ddc::kMonitorRead) {
        // The read back of a block: the block's end.
        if (block_ && block_->requested) {
            runrecord::EepromBlock block{++blocks_, block_name(block_->device), block_->sent,
                                         runrecord::Bytes(bytes.begin(), bytes.end()), 0};
            // Bytes missing from a short read back count as differing: 8 sent and 6 read, all
            // equal, gives 2. Bytes read beyond those sent are not compared.
            for (std::size_t i = 0; i < block.sent.size(); ++i)
                if (i >= block.read_back.size() || block.read_back[i] != block.sent[i])
                    ++block.differing;
            // As a recipe's EEPROM step records it: the last frame written
            // is the read request; the block's bytes are the block's.
            runrecord::Step step;
            step.seq = ++steps_;
            step.step = std::string("write ") + block.block;
            step.sent = block_->request;
            step.read = block.read_back;
            step.acknowledged = block_->request_acknowledged;
            step.verify_count = block.differing;
            step.milliseconds = ms_between(block_->start, end);
            const bool all_acknowledged = block_->acknowledged && acknowledged;
            step.ok = all_acknowledged && block.differing == 0;
            if (!all_acknowledged)
                step.reason = "not acknowledged";
            else if (block.differing)
                step.reason = std::to_string(block.differing) + " bytes differ on read back";
            sink_.eeprom(block);
            sink_.step(step);
            block_.reset();
        }
        return;
    }
    if (address != ddc::kMonitorAddress || bytes.empty()) return;  // presence checks, the EDID's
    // The address is put back in front of the data, since the decoder takes the whole frame and
    // the record keeps it so.
    std::vector<std::uint8_t> frame(1 + bytes.size(), address);
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 1);
    bus::Message m = bus::decode_message(frame.data(), frame.size());
    if (m.status != bus::FrameStatus::Ok) return;
    if (m.command == bus::Command::EepromWrite) {
        // What came before the block is handed over first, so the log keeps the order of the bus.
        flush_command();
        flush_controls();
        // Frames to the same device add to one block until its read back is requested; a write
        // after that begins a new one.
        if (!block_ || block_->device != m.device || block_->requested)
            block_ = Block{m.device, {}, true, {}, false, false, start};
        block_->sent.insert(block_->sent.end(), m.data.begin(), m.data.end());
        block_->acknowledged = block_->acknowledged && acknowledged;
        return;
    }
    if (m.command == bus::Command::EepromReadRequest) {
        // A read request with no block written before it leaves no record.
        if (block_) {
            block_->requested = true;
            block_->request = frame;
            block_->request_acknowledged = acknowledged;
            block_->acknowledged = block_->acknowledged && acknowledged;
        }
        return;
    }
    if (m.command != bus::Command::SetControl) return;
    const char* name = bus::command_name(m.code, m.value);  // sent whole, not adjusted
    if (!name) {
        // An adjustment: only its last value counts.
        for (auto& change : changed_)
            if (change.first == m.code) {
                // The entry keeps its place from the first change: code 10 set to 40, 41 and 42 is
                // recorded once, as 42, ahead of codes changed later.
                change.second = m.value;
                return;
            }
        changed_.emplace_back(m.code, m.value);
        return;
    }
    // The same command again: sent until the monitor acknowledged it.
    if (command_ && command_->sent == frame && !command_->acknowledged) {
        ++command_->retries;
    } else {
        flush_command();
        flush_controls();
        command_ = runrecord::Step{};
        command_->step = name;
        command_->sent = frame;
        command_start_ = start;
    }
    command_->acknowledged = acknowledged;
    command_->ok = acknowledged;
    command_->reason = acknowledged ? "" : "not acknowledged";
    command_->milliseconds = ms_between(command_start_, end);
    if (acknowledged) flush_command();
}

void ProgramRecorder::finish(bus::Nanos time) {
    // The decoder goes first, as it may still hand over a last transfer that adds to what is
    // flushed next.
    decoder_.finish(time);
    flush_command();
    flush_controls();
}

ProgramLog::ProgramLog(const std::string& path, const std::string& server, runrecord::Run run)
    : log_(path, server), run_(std::move(run)), recorder_(*this) {
    // Not run through keep: an error at the start leaves the constructor, so no ProgramLog exists
    // without a started log.
    log_.start(run_);
}

ProgramLog::~ProgramLog() = default;

// A log error does not stop the program. The first one is remembered for end to report; later ones
// are dropped, and other exceptions pass through.
void ProgramLog::keep(const std::function<void()>& write) {
    try {
        write();
    } catch (const runlog::Error& error) {
        if (error_.empty()) error_ = error.what();
    }
}

void ProgramLog::step(const runrecord::Step& step) {
    // Added to the run before the write, so a step the log could not take still counts towards the
    // outcome.
    run_.steps.push_back(step);
    keep([&] { log_.step(run_, step); });
}

void ProgramLog::eeprom(const runrecord::EepromBlock& block) {
    run_.eeprom.push_back(block);
    keep([&] { log_.eeprom(run_, block); });
}

void ProgramLog::control(const runrecord::ControlValue& control) {
    run_.controls.push_back(control);
    keep([&] { log_.control(run_, control); });
}

std::vector<std::string> ProgramLog::end(int status) {
    run_.exit_status = status;
    // One step that is not ok makes the run a Fail; a run without steps is a Pass. The exit status
    // is recorded but does not decide.
    run_.outcome = runrecord::Outcome::Pass;
    for (const runrecord::Step& step : run_.steps)
        if (!step.ok) run_.outcome = runrecord::Outcome::Fail;
    keep([&] { log_.finish(run_); });
    if (error_.empty()) return {};
    return {"the log " + log_.path() + " could not be written completely: " + error_};
}

std::unique_ptr<ProgramLog> open_program_log(const Options& options, Link& link) {
    if (options.log.empty()) return nullptr;
    runrecord::Run run;
    run.front_end = "program";
    run.version = version_number();
    run.bus = bus_name(options);
    run.serial = options.serial.value_or("");
    run.station = record_station(options);
    run.operator_name = record_operator(options);
    run.model = model_file_name();
    // A work file that gives no digest leaves the field empty and does not keep the log from
    // opening.
    run.model_sha256 = runlog::sha256_file(run.model).value_or("");
    auto log = std::make_unique<ProgramLog>(options.log, options.log_server, std::move(run));
    // Whichever bus the link has gets a pointer to the recorder inside the log, so the log has to
    // live as long as that bus reports traffic.
    if (auto* sim = link.simulator()) sim->attach(&log->recorder());
    if (auto* port = link.real_port()) port->attach(&log->recorder());
    if (auto* i2c = link.i2c()) i2c->attach(&log->recorder());
    return log;
}

}  // namespace app
