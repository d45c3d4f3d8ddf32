/*
 * Runs the steps of the bench check in order and hands each result to a Report. BenchCheck::open
 * opens the link, and on the port or the simulator puts a ClockWatch around its backend; run then
 * takes one of two paths. On an I2C bus a TransferProbe asks the message bus directly; otherwise a
 * headless machine on the watched port carries the line driver, and a ByteLayerProbe asks through
 * it. Later steps use what earlier ones leave in link_, watch_, access_ and model_, so the order
 * matters. run_check wraps this in signal clean-up and turns the outcome into an exit status.
 */
#include "app/check/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <variant>

#include "app/bench/light_bench.h"
#include "app/check/check_ddcci.h"
#include "bus/i2c_buses.h"
#include "bus/i2c_dev.h"
#include "bus/ppdev.h"
#include "bus/simulated_bus.h"
#include "ddc/factory.h"
#include "ddc/protocol.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "link/eeprom.h"
#include "link/frame.h"
#include "link/iic.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "model/edid_stamp.h"
#include "model/fileio.h"
#include "platform/adapter_wiring.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "terminal/session.h"

namespace app {

namespace {

using bus::IntervalMeter;
using bus::Nanos;

// Step 4: presence checks timed, and status reads for the access time.
constexpr int kTimedChecks = 3;
// Many reads are averaged because one port access is too short to time well alone: 1.5 ms for the
// 1000 reads gives 1.5 microseconds each.
constexpr int kTimedReads = 1000;

constexpr std::chrono::milliseconds kMessagePause{link_timing::kMessagePauseMs};
constexpr std::chrono::milliseconds kPresencePoll{link_timing::kPresencePollMs};

// The master's drive of both lines as the adapter's data register byte.
std::uint8_t drive(bool scl_high, bool sda_high) {
    // Both lines share one data register, so each write sets them together; a line not meant to
    // change has to be given its present level again.
    return static_cast<std::uint8_t>(pc::bits(pc::kAdapter.set_scl, scl_high) |
                                     pc::bits(pc::kAdapter.set_sda, sda_high));
}

// Step 6's one real message: the read request for the manufacturer ID, the
// frame the EEPROM writes send before their read-back.
constexpr Frame kIdRequest =
    eeprom_request_frame(ddc::kManufacturerIdDevice, ddc::kManufacturerIdOffset);
// id_request copies as many bytes as IdRead::request holds, so a frame of another length would be
// cut short or padded with bytes that are not part of it.
static_assert(kIdRequest.count == std::tuple_size_v<decltype(IdRead::request)>);

decltype(IdRead::request) id_request() {
    decltype(IdRead::request) bytes{};
    std::copy_n(kIdRequest.bytes, bytes.size(), bytes.begin());
    return bytes;
}

// pc::level turns raw status bits into line levels, so callers compare levels and need not know
// which inputs read inverted.
LineLevels levels(std::uint8_t status) {
    return {pc::level(pc::kAdapter.get_scl, status), pc::level(pc::kAdapter.get_sda, status)};
}

// Steps 5 and 6 on the lines: the system's own presence_chk and byte layer,
// on the machine the check installs, its port watched for a held clock.
class ByteLayerProbe : public BusProbe {
public:
    // The watch is kept by reference and has to outlive the probe. The access time is copied, so
    // check_timing must have measured it before the probe is built.
    ByteLayerProbe(bus::ClockWatch& watch, Nanos access) : watch_(watch), access_(access) {}
    const BusWords& words() const override { return kLineWords; }
    // presence_chk tells only zero from non-zero, so Timeout is never returned here; a clock held
    // too long shows through clock() instead.
    pc::TransferStatus presence() override {
        return presence_chk() == 0 ? pc::TransferStatus::Ok : pc::TransferStatus::Nack;
    }
    void poll_pause() override { pc::delay(link_timing::kPresencePollMs); }
    std::optional<ddc::Edid> read_edid() override {
        ddc::Edid edid;
        if (!::read_edid(edid)) return std::nullopt;
        return edid;
    }
    // Sends the request byte by byte and goes on after a refusal, so that refused lists the index
    // of each byte not acknowledged: with only the third byte refused it holds 2. Index 0 is the
    // address byte that goes out with the start.
    IdRead read_id() override {
        IdRead r;
        r.request = id_request();
        if (IIC_START(r.request[0]) != 0) r.refused.push_back(0);
        for (int i = 1; i < static_cast<int>(r.request.size()); ++i)
            if (IIC_SEND(r.request[static_cast<std::size_t>(i)]) != 0) r.refused.push_back(i);
        // The stop is sent whether or not bytes were refused, so that the transfer is ended before
        // the pause and the lines are free for the next one.
        IIC_STOP();
        pc::delay(link_timing::kEepromMessagePauseMs);
        // A block read after a refused request would not be the answer to it, so read_answered is
        // set only when each byte was acknowledged.
        if (r.refused.empty())
            r.read_answered =
                read_block(ddc::kMonitorRead, r.bytes.data(), ddc::kManufacturerIdBytes) == 0;
        return r;
    }
    void forget() override { watch_.forget(); }
    // The line driver's wait is a number of port reads, so the time it comes to depends on how
    // long one access takes here; the bound is worked out from the access time measured in step 4.
    std::optional<ClockHolds> clock() const override {
        return ClockHolds{watch_.holds(), watch_.gave_up(), watch_.longest_hold(),
                          clock_wait_bound(access_)};
    }

private:
    bus::ClockWatch& watch_;
    Nanos access_;
};

// Steps 5 and 6 on an I2C bus: the message-level bus asked directly, as
// presence_chk asks it (the address alone, then 5 ms), so that how each
// transfer ended shows.
class TransferProbe : public BusProbe {
public:
    // device may be null, in which case both_ways has nothing to tell. The message bus and the
    // clock are kept by reference and must outlive the probe.
    TransferProbe(pc::MessageBus& messages, bus::I2cDev* device, pc::Clock& clock)
        : messages_(messages), device_(device), clock_(clock) {}
    const BusWords& words() const override { return kMessageWords; }
    // A write of no data sends the address alone. The pause follows whatever the outcome, so that
    // checks made in a row stay spaced apart.
    pc::TransferStatus presence() override {
        pc::TransferStatus status = messages_.write(ddc::kMonitorI2c, nullptr, 0);
        clock_.sleep(kMessagePause);
        return status;
    }
    void poll_pause() override { clock_.sleep(kPresencePoll); }
    std::optional<ddc::Edid> read_edid() override {
        ddc::Edid edid;
        if (pc::read_edid(messages_, edid) != pc::TransferStatus::Ok) return std::nullopt;
        return edid;
    }
    IdRead read_id() override {
        // Declared before the first transfer, so the hold covers the request, the pause and the
        // read, and its destructor ends it on the early return as well.
        Held held(messages_);
        IdRead r;
        r.request = id_request();
        // The frame's first byte is the address byte as it goes on the lines. The message bus
        // takes the address as a 7-bit argument, 0x6E shifted right by one being 0x37, so only the
        // bytes after it are sent as data.
        r.request_status =
            messages_.write(ddc::kMonitorI2c, r.request.data() + 1, r.request.size() - 1);
        clock_.sleep(std::chrono::milliseconds(link_timing::kEepromMessagePauseMs));
        // The pause has already been made at this point, so a refused request still leaves the bus
        // quiet for that time; read_status is then left untouched.
        if (r.request_status != pc::TransferStatus::Ok) return r;
        r.read_status = messages_.read(ddc::kMonitorI2c, r.bytes.data(), r.bytes.size());
        r.read_answered = r.read_status == pc::TransferStatus::Ok;
        return r;
    }
    // Probes the same address with a zero-length message and then with a read, with the message
    // pause after each, so that the second is not refused merely for following too closely.
    // zero_length_real goes with the results so that the judgement can tell what the first one was
    // worth.
    std::optional<ProbeWays> both_ways() override {
        if (!device_) return std::nullopt;
        ProbeWays ways;
        ways.zero_length_real = device_->zero_length();
        ways.zero_length = device_->probe_zero_length(ddc::kMonitorI2c);
        clock_.sleep(kMessagePause);
        ways.read = device_->probe_by_reading(ddc::kMonitorI2c);
        clock_.sleep(kMessagePause);
        return ways;
    }

private:
    // The bus held for an exchange, as the system's own exchanges hold it.
    struct Held {
        explicit Held(pc::MessageBus& bus) : bus(bus) { bus.hold(); }
        ~Held() { bus.let_go(); }
        pc::MessageBus& bus;
    };
    pc::MessageBus& messages_;
    bus::I2cDev* device_;
    pc::Clock& clock_;
};

}  // namespace

// Turns the outcome of model_load into one Found value. Name, file and bytes are filled in for
// each outcome; edid and id only for Loaded, so callers have to look at found before using them.
ModelEdid model_edid() {
    // The model as start-up loads it.
    const ModelLoad load = model_load();
    ModelEdid m;
    m.name = load.name;
    m.file = load.file;
    m.bytes = load.bytes;
    // Without a work file or with a name too long there is no model to look at further. The other
    // three outcomes go on, since the standard and unnamed flags are tested ahead of them.
    switch (load.outcome) {
        case ModelLoad::Outcome::NoWorkFile:
            m.found = ModelEdid::Found::NoWorkFile;
            return m;
        case ModelLoad::Outcome::NameTooLong:
            m.found = ModelEdid::Found::NameTooLong;
            return m;
        case ModelLoad::Outcome::NoModelFile:
        case ModelLoad::Outcome::TooShort:
        case ModelLoad::Outcome::Loaded:
            break;
    }
    // The order of these tests decides the result: a standard model whose file is missing is
    // reported as Standard, not as NoModelFile.
    if (load.standard) {
        m.found = ModelEdid::Found::Standard;
    } else if (load.unnamed) {
        m.found = ModelEdid::Found::NoName;
    } else if (load.outcome == ModelLoad::Outcome::NoModelFile) {
        m.found = ModelEdid::Found::NoModelFile;
    } else if (load.outcome == ModelLoad::Outcome::TooShort) {
        // Start-up loads it all the same, the rest of the record empty.
        m.found = ModelEdid::Found::TooShort;
    } else {
        // The leading :: picks the global function that decodes a record; without it the name
        // would find this function, which takes no argument.
        m.edid = ::model_edid(load.record);
        // The record holds the two strings interleaved (MANUFAC_Data[i][half]).
        for (std::size_t k = 0; k < m.id.size(); ++k)
            m.id[k] = load.record.MANUFAC_Data[k % 8][k / 8];
        m.found = ModelEdid::Found::Loaded;
    }
    return m;
}

// --- BenchCheck ----------------------------------------------------------------

BenchCheck::BenchCheck(const Options& options, pc::Clock& clock, std::FILE* out,
                       bus::PortSystem* system, bus::I2cSystem* i2c_system)
    : options_(options), clock_(clock), system_(system), i2c_system_(i2c_system), report_(out) {}

// Members go in reverse order of declaration: watch_ first, as it refers to the link's port, then
// link_, then meter_, which the backend may still call until the link is gone. Reordering them in
// the class would break this.
BenchCheck::~BenchCheck() = default;

// Opens the link and gets ready what the later steps need. opened_ becomes true only on the two
// successful returns; link_ can be set although open failed, so it does not show that step 1
// passed.
bool BenchCheck::open() {
    const bool i2c = !options_.i2c.empty() || options_.i2c_sim;
    report_.heading(!options_.i2c.empty()  ? "the I2C bus " + options_.i2c
                    : options_.i2c_sim     ? "the simulated monitor behind a test I2C adapter"
                    : options_.lpt.empty() ? "the simulated adapter and monitor"
                                           : "the parallel port " + options_.lpt);
    // The result holds either the reason as a string or the link. On a failure link_ stays null,
    // and link() with it.
    auto opened = open_link(options_, clock_, system_, i2c_system_);
    if (auto* error = std::get_if<std::string>(&opened)) {
        report_.add(port_finding(*error, i2c ? "bus" : "port"));
        report_.stopped(1, i2c ? "the bus" : "the port");
        return false;
    }
    link_ = std::move(std::get<std::unique_ptr<Link>>(opened));
    if (std::string error = link_->open_traces(options_); !error.empty()) {
        // Kept apart from the findings: run_check looks at trace_error() before it runs any step,
        // and ends with status 2.
        trace_error_ = error;
        return false;
    }
    if (i2c) {
        report_.add({1, "bus", Mark::Ok,
                     options_.i2c_sim ? "the test adapter opened: it makes plain I2C transfers"
                                      : options_.i2c + " opened: its adapter makes plain I2C "
                                                       "transfers",
                     ""});
        // What sysfs tells of a bus of this machine.
        if (int n = bus::device_bus_number(options_.i2c, options_.roots); n >= 0)
            report_.add(judge_bus(bus::bus_facts(options_.roots, n)));
        opened_ = true;
        return true;
    }
    if (bus::SimulatedBus* sim = link_->simulator())
        sim->attach(&meter_);
    else
        link_->real_port()->attach(&meter_);
    // Holds are timed on the clock that the bus itself runs on: simulated time for the simulator,
    // the port system's time for a real port. The lambdas keep plain pointers taken from link_, so
    // they are good only as long as it lives.
    std::function<Nanos()> timeline;
    if (bus::SimulatedBus* sim = link_->simulator())
        timeline = [sim] { return sim->now(); };
    else
        timeline = [system = link_->port_system()] { return system->now(); };
    watch_ = std::make_unique<bus::ClockWatch>(link_->port(), std::move(timeline));

    // The port's base address is looked up as the BIOS recorded it; 0 means that no LPT1 was
    // found, and the line driver would have no port to use.
    std::uint16_t base = link_->port().lpt1_base();
    if (base == 0) {
        report_.add({1, "port", Mark::Fail,
                     "the machine has no LPT1: the BIOS word at 0040:0008 reads 0",
                     "enable the parallel port in the BIOS set-up"});
        report_.stopped(1, "the port");
        return false;
    }
    if (link_->real_port() && link_->real_port()->shared())
        report_.add(
            shared_claim_finding(options_.lpt, bus::module_loaded_at_boot("lp", options_.etc)));
    else
        report_.add({1, "port", Mark::Ok,
                     options_.lpt.empty()
                         ? fmt::format("the simulated adapter and monitor, LPT1 at {:03X}", base)
                         : options_.lpt + " opened and claimed, for this program alone",
                     ""});
    opened_ = true;
    return true;
}

bool BenchCheck::check_adapter() {
    std::uint8_t status = link_->port().read(static_cast<unsigned>(pc::Register::Status));
    // The level is already corrected for polarity: true stands for the bit reading 0, which is the
    // adapter holding pin 13 low.
    if (pc::level(pc::kAdapter.present, status)) {
        report_.add({2, "adapter", Mark::Ok,
                     "the adapter check bit (status bit 4, pin 13) reads 0: the adapter is "
                     "there",
                     ""});
        return true;
    }
    // Inputs with nothing connected read 1, and a 1 on the line inputs means a low line. When all
    // the wired bits are 1 the whole plug is probably open, and the finding says so.
    bool open_inputs = (status & pc::kWiredStatusBits) == pc::kWiredStatusBits;
    report_.add({2, "adapter", Mark::Fail,
                 fmt::format("the adapter check bit (status bit 4, pin 13) reads 1: no adapter on "
                             "the port{}",
                             open_inputs ? " (both lines read low too, as open inputs do)" : ""),
                 "plug the adapter into the port; if it is plugged in, it must hold pin 13 "
                 "(Select) low: check its wiring and its supply"});
    report_.stopped(2, "the adapter");
    return false;
}

// Moves the lines through their combinations by writing the port directly, and reads back what
// they do. Only the recovery goes through the line driver, so the machine must be installed and
// the port found before this is called.
bool BenchCheck::check_lines() {
    pc::PortBackend& port = link_->port();
    const unsigned data = static_cast<unsigned>(pc::Register::Data);
    const unsigned status = static_cast<unsigned>(pc::Register::Status);
    // Drives the lines and reads them once the expected levels show, or
    // after as many reads as the line driver would wait.
    auto stage = [&](bool scl, bool sda) {
        port.write(data, drive(scl, sda));
        port.pause(std::chrono::microseconds(link_timing::kHalfPeriodMicros));
        LineLevels seen;
        // Reading stops at the first match, so a slow rise is tolerated. If the levels never
        // match, the last ones read are returned, and these show which line is wrong.
        for (int i = 0; i < link_timing::kLineWaitReads; ++i) {
            seen = levels(port.read(status));
            if (seen == LineLevels{scl, sda}) break;
        }
        return seen;
    };
    LineProbe p;
    p.released = stage(true, true);
    // Recovery is tried only with SCL high and SDA low, since a clock line that is itself held low
    // cannot be pulsed. Unless it returns 1, the first reading stands and is judged as it is.
    if (p.released.scl && !p.released.sda && IIC_RECOVER() == 1) {
        // Not a short: a device let go once clocked on, as the screens'
        // wait frees it.
        report_.add({3, "lines", Mark::Note,
                     "SDA read low while released, and was let go after clocks on SCL and a "
                     "stop: a monitor was left in the middle of a transfer (a program stopped "
                     "while it read from it), and is free again",
                     ""});
        // Measured again, so that the judgement sees the freed lines and not the state before the
        // recovery.
        p.released = stage(true, true);
    }
    // From here each stage changes one line only, and SDA changes only while SCL is low. On I2C a
    // change of SDA with SCL high is a start or a stop, which a monitor on the bus would take as
    // the beginning or end of a transfer.
    p.scl_pulled = stage(false, true);
    p.both_pulled = stage(false, false);
    p.sda_pulled = stage(true, false);
    // These two stages are the way back and their readings are not kept. Going straight from SCL
    // high and SDA low to both high would make a stop condition.
    stage(false, false);
    stage(false, true);
    p.released_again = stage(true, true);
    report_.add(judge_lines(p));
    if (report_.failed(3)) {
        report_.stopped(3, "both lines working");
        return false;
    }
    return true;
}

// Measures the bus while presence_chk drives it, then the cost of one port access. Its access_ is
// needed for step 6's bound on clock holds, so it has to run before the ByteLayerProbe is made.
bool BenchCheck::check_timing() {
    // The line driver's own presence checks, timed on the lines.
    watch_->forget();
    meter_.start();
    for (int i = 0; i < kTimedChecks; ++i) presence_chk();
    meter_.stop();
    BusTiming timing;
    for (int i = 0; i < IntervalMeter::kIntervals; ++i) {
        timing.shortest[i] = meter_.shortest(static_cast<IntervalMeter::Interval>(i));
        timing.longest[i] = meter_.longest(static_cast<IntervalMeter::Interval>(i));
    }
    // Taken before the timed reads below, so that it speaks of the presence checks alone.
    timing.lost_clock = watch_->gave_up() > 0;
    timing.longest_hold = watch_->longest_hold();
    // Uses the watch's timeline and not clock_, so that on the simulator the reads are measured in
    // the bus's own time.
    Nanos before = watch_->now();
    for (int i = 0; i < kTimedReads; ++i) getSCL();
    timing.access = (watch_->now() - before) / kTimedReads;
    access_ = timing.access;
    report_.add(judge_timing(timing));
    // real_port() is null on the simulator, which has no real-time scheduling to judge.
    if (bus::PpdevPort* port = link_->real_port()) report_.add(judge_realtime(port->realtime()));
    if (report_.failed(4)) {
        report_.stopped(4, timing.lost_clock ? "a monitor that lets go of the clock in time"
                                             : "a bus within the standard mode's timing");
        return false;
    }
    return true;
}

// Waits for the monitor, reads its EDID and loads the model. It returns whether the address
// answered; a bad EDID or model is reported but does not by itself stop the steps after it.
bool BenchCheck::check_monitor(BusProbe& probe) {
    // The monitor, polled as the screens wait for it, for a while.
    probe.forget();
    auto since = clock_.now();
    MonitorSearch search;
    for (;;) {
        // The time is looked at only after a check, so at least one is made, and the last may end
        // somewhat past kAnswerWait.
        ++search.tries;
        search.last = probe.presence();
        if (search.last == pc::TransferStatus::Ok || clock_.now() - since >= kAnswerWait) break;
        probe.poll_pause();
    }
    search.waited = std::chrono::duration_cast<Nanos>(clock_.now() - since);
    // Whether the line driver gave up on a held clock is the presence
    // checks' to say; the longest hold counts the EDID read's too.
    std::optional<ClockHolds> polled = probe.clock();
    // The EDID is read even if the address stayed silent: the EEPROM answers at an address of its
    // own, so a reply shows that the cable and the display are there.
    std::optional<ddc::Edid> edid = probe.read_edid();
    search.edid_answered = edid.has_value();
    search.clock = probe.clock();
    // A probe gives clock holds either each time or not at all, so search.clock has a value
    // whenever polled has one.
    if (polled) search.clock->gave_up = polled->gave_up;

    const BusWords& words = probe.words();
    const bool answered = search.last == pc::TransferStatus::Ok;
    report_.add(judge_monitor(search, words));
    if (bus::I2cDev* dev = link_->i2c(); dev && dev->lock_refusals() > 0)
        report_.add(
            {5, "monitor", Mark::Fail,
             (dev->lock_holder().empty() ? std::string("another program") : dev->lock_holder()) +
                 " held the bus's lock (as desktop brightness applets built on "
                 "libddcutil take it) for " +
                 duration(bus::kLockWait) +
                 " and more: the check's messages meanwhile were not sent",
             "end that program or wait until it is done, then check again"});
    if (link_->i2c() && link_->i2c()->plain_io())
        report_.add({5, "monitor", Mark::Note,
                     "the bus's driver refuses the combined I2C request (I2C_RDWR) with EINVAL, "
                     "as some builds of the proprietary NVIDIA driver do: each message went by "
                     "write() or read() after I2C_SLAVE instead, as ddcutil sends them there",
                     ""});
    // Stored in the member because check_message compares the manufacturer ID with it; step 6
    // therefore has to follow this one.
    model_ = model_edid();
    if (std::optional<ProbeWays> ways = probe.both_ways()) report_.add(judge_probe_ways(*ways));
    // Judged when either the EEPROM or the monitor answered. With both silent, the missing EDID
    // would only repeat the finding on the monitor.
    if (edid || answered)
        report_.add(judge_edid(edid, model_, words.edid_where, words.lines_tested));
    report_.add(judge_model(model_));
    if (!answered) {
        report_.stopped(5, std::string("an answer at ") + words.monitor);
        return false;
    }
    return true;
}

// Makes a fixed run of presence checks and then the ID read. The watch starts afresh, so holds
// seen in step 5 do not count against this step.
void BenchCheck::check_message(BusProbe& probe) {
    probe.forget();
    PresenceRun run;
    for (int i = 0; i < kPresenceRun; ++i) {
        // A plain refusal has no counter and shows only as a shortfall: of ten checks, 8
        // acknowledged and 1 timed out leave 1 refused. For other outcomes the last one seen is
        // kept.
        pc::TransferStatus status = probe.presence();
        if (status == pc::TransferStatus::Ok)
            ++run.acknowledged;
        else if (status == pc::TransferStatus::Timeout)
            ++run.timed_out;
        else if (status != pc::TransferStatus::Nack)
            run.other = status;
    }
    // Read before the ID request goes out, so the holds reported belong to the presence checks
    // only.
    run.clock = probe.clock();
    report_.add(judge_message(run));
    // Then one real message, which writes nothing.
    report_.add(judge_id_read(probe.read_id(), model_, probe.words()));
}

// A standard DDC/CI model: its requests answered as the standard has them,
// on the machine installed now.
void BenchCheck::check_standard() {
    if (!model_load().standard) return;
    report_.add(judge_standard(probe_standard(clock_, options_.check_write)));
}

// The colorimeter the command line names, and one reading of white.
void BenchCheck::check_colorimeter() {
    // link_ is null when the port or bus could not be opened, and there is then no bench to light.
    // The step does not depend on a monitor having answered.
    if (options_.colorimeter.kind == Options::Colorimeter::Kind::Unnamed || !link_) return;
    // Machines made for the earlier steps have ended by now, so this step installs one, on the
    // message bus if there is one and on the port otherwise. It has to outlive the light bench
    // below.
    pc::HeadlessMachine machine(clock_, link_->messages() ? nullptr : &link_->port(),
                                link_->messages());
    const ModelLoad model = model_load();
    model_use(model);
    auto opened = open_light(options_, *link_, clock_, "");
    if (auto* why = std::get_if<std::string>(&opened)) {
        const bool real = options_.colorimeter.kind == Options::Colorimeter::Kind::Spotread;
        report_.add({8, "colorimeter", Mark::Fail, *why,
                     real ? "connect the colorimeter and check that spotread finds it: "
                            "spotread -? lists the instruments it sees"
                          : ""});
        return;
    }
    LightBench& light = *std::get<std::unique_ptr<LightBench>>(opened);
    // A bench without a pattern is measured as the screen stands; with one, white has to be
    // showing before the meter reads.
    if (light.pattern)
        if (std::string why = light.pattern->show(instrument::Field::white()); !why.empty()) {
            report_.add({8, "colorimeter", Mark::Fail, why,
                         "check the pattern command: it is run with white 100 after its words"});
            return;
        }
    const instrument::Result got = light.meter->read();
    if (const auto* fault = std::get_if<instrument::Fault>(&got)) {
        report_.add({8, "colorimeter", Mark::Fail, light.meter->name() + ": " + fault->reason,
                     "hold the instrument against the middle of the screen and check it again"});
        return;
    }
    const instrument::Reading& r = std::get<instrument::Reading>(got);
    report_.add(
        {8, "colorimeter", Mark::Ok,
         fmt::format("{}: one reading of white, x {:.4f} y {:.4f} Y {:.2f} cd/m2, in {}",
                     light.meter->name(), r.yxy.x, r.yxy.y, r.yxy.Y, duration(r.integration)),
         ""});
}

// The two paths differ in who drives the lines. Both end with the colorimeter and the verdict,
// also when a step stopped the check or nothing could be opened.
void BenchCheck::run() {
    if (opened_ && link_->messages()) {
        report_.aside(
            "steps 2 to 4 do not apply: the kernel's adapter drives the lines, out of the "
            "program's sight");
        TransferProbe probe(*link_->messages(), link_->i2c(), clock_);
        if (check_monitor(probe)) {
            check_message(probe);
            // Steps 5 and 6 spoke to the message bus directly and needed no machine;
            // check_standard works on the installed one, so it is made here, with no port.
            pc::HeadlessMachine machine(clock_, nullptr, link_->messages());
            check_standard();
        }
        check_colorimeter();
        report_.verdict();
        return;
    }
    if (opened_) {
        // The system's line driver, from the lines' bus recovery on, on a
        // machine of its own whose port is the watched backend, found as
        // start-up finds it.
        pc::HeadlessMachine machine(clock_, watch_.get());
        // Has to come after the machine is installed, since it looks for the port there, and
        // before the line driver is first used in check_lines.
        port_find();
        // Each check runs only if the one before it passed: timing means nothing on shorted lines,
        // nor lines without an adapter.
        if (check_adapter() && check_lines() && check_timing()) {
            ByteLayerProbe probe(*watch_, access_);
            if (check_monitor(probe)) {
                check_message(probe);
                check_standard();
            }
        }
    }
    check_colorimeter();
    report_.verdict();
}

int run_check(const Options& options, pc::Clock& clock, std::FILE* out, std::FILE* err,
              bus::PortSystem* system) {
    // No screen, but the program's way out on a signal (Ctrl+C while the
    // check waits for a monitor): a real port let go of with both lines
    // released, the traces written out, then the end by that signal.
    terminal::Session signals;
    // It captures nothing, so it converts to a plain function pointer; the link comes in as the
    // void pointer registered with it.
    auto release = [](void* link) { static_cast<Link*>(link)->emergency_release(); };
    BenchCheck check(options, clock, out, system);
    // The result is not needed here: opened_ keeps it for run(), which still prints the verdict
    // after a failure.
    check.open();
    if (!check.trace_error().empty()) {
        std::fprintf(err, "iicadj: %s\n", check.trace_error().c_str());
        return 2;
    }
    Link* link = check.link();
    if (link) terminal::add_signal_cleanup(release, link);
    check.run();
    if (link) {
        // Unregistered before close(), so that a signal arriving during it does not start an
        // emergency release on a link already being closed. check still owns the link and frees it
        // on return.
        terminal::remove_signal_cleanup(release, link);
        for (const std::string& failure : link->close())
            std::fprintf(err, "iicadj: %s\n", failure.c_str());
    }
    return check.status();
}

}  // namespace app
