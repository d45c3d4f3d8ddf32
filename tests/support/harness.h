// The test machine: runs any part of the program in-process on scripted keys,
// a virtual clock and the simulated adapter and monitor (with faults, if the
// test asks for them) or a port backend of the test's own; then lets the test
// look at the screen in the program's own terms (1-based column and row, code
// page 437 characters shown as Unicode, attribute bytes).
//
// Screen tests compare with expected screens by support/screen_kit.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bus/i2c_dev.h"
#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "support/doubles.h"

namespace test {

enum class End {
    Returned,  // the function returned
    Exited,    // the program ended with exit_program
    Stopped,   // the script ran out, virtual time ran past its limit, or the
               // program kept polling for a key on a clock that did not move
};

struct RunResult {
    End end;
    int status = 0;      // for Exited
    std::string reason;  // for Stopped
};

std::ostream& operator<<(std::ostream& out, const RunResult& result);

// The machine on the message path: the simulated monitor with `faults`
// behind the test adapter of the i2c-dev seam, as --i2c-sim runs it.
struct MessagePath {
    bus::Faults faults;
    bus::KernelDriver driver = bus::KernelDriver::AlgoBit;  // the kernel driver it acts
};

class TestMachine {
public:
    // On the simulated adapter and monitor (`sim`) with `faults`, its bus
    // timed by `clock`.
    explicit TestMachine(const bus::Faults& faults = {});
    // On `ports` instead (`sim` is then unused).
    explicit TestMachine(pc::PortBackend& ports);
    // On the message path (`i2c_adapter`, `i2c`): no parallel port.
    explicit TestMachine(const MessagePath& path);
    // Each way the link's line globals (wport, rport) point at the port as
    // start-up finds it: the base from the BIOS word 0040:0008.

    // The monitor of whichever path the machine has.
    bus::Monitor& monitor() { return i2c_adapter ? i2c_adapter->monitor() : sim.monitor(); }

    // Runs `program` until it returns, exits or has to stop.
    RunResult run(const std::function<void()>& program);

    // Keys, typed in order (each available at once) or after a pause.
    void type(std::initializer_list<std::uint16_t> keys);
    void type_text(const std::string& text);  // printable ASCII, Enter for '\n'
    void type_after(milliseconds after, std::uint16_t key) { keys.type_after(after, key); }

    // The screen of the active segment, 1-based.
    std::uint8_t ch(int column, int row) const;
    std::uint8_t attr(int column, int row) const;
    std::string text(int row) const;  // the whole row, 80 glyphs as UTF-8
    std::string text(int column, int row, int length) const;
    // The whole screen, a row a line, for failure messages.
    std::string dump() const;

    // The rectangle with its top-left cell at (column, row) reads `rows`
    // (UTF-8 glyphs, one string a row).
    ::testing::AssertionResult shows(int column, int row,
                                     const std::vector<std::string>& rows) const;
    // Every cell of the rectangle has attribute `attribute`.
    ::testing::AssertionResult attrs(int left, int top, int right, int bottom,
                                     std::uint8_t attribute) const;

    VirtualClock clock;
    ScriptedKeys keys{clock};
    TestPresenter presenter;
    RecordingSpeaker speaker{clock};
    bus::SimulatedBus sim;
    std::unique_ptr<bus::SimulatedI2cAdapter> i2c_adapter;  // the message path only
    std::unique_ptr<bus::I2cDev> i2c;                       // opened on it
    pc::Machine machine;

private:
    void find_port();

    pc::MachineScope scope_;
};

// Faults set by `set`, e.g. faults([](bus::Faults& f) { f.late = 3; }).
template <typename Set>
bus::Faults faults(Set set) {
    bus::Faults f;
    set(f);
    return f;
}

// The bytes of a transfer, without the acknowledges.
inline std::vector<std::uint8_t> values(const bus::Transfer& transfer) {
    std::vector<std::uint8_t> out;
    for (const bus::WireByte& b : transfer.bytes) out.push_back(b.value);
    return out;
}

// Every code page 437 glyph of `text` as a code, for comparing rows written
// with CP437 characters.
std::string glyphs(const std::string& cp437);

}  // namespace test
