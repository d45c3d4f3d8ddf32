/*
 * Builds a pc::Machine on test devices, runs program code on it and turns the ways a run can end
 * into a RunResult. The three constructors differ only in what lies behind the machine: the
 * simulated port, a port of the test's own, or the message path; all end by finding the port. The
 * screen checks read cells through ch() and attr(), which report a cell off the screen as a test
 * failure, and text(), dump(), shows() and attrs() are built on those two.
 */
#include "support/harness.h"

#include <sstream>

#include "link/lptport.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace test {

std::ostream& operator<<(std::ostream& out, const RunResult& result) {
    switch (result.end) {
        case End::Returned:
            return out << "returned";
        case End::Exited:
            return out << "exited with status " << result.status;
        case End::Stopped:
            return out << "stopped: " << result.reason;
    }
    // Reached only by a value outside the enumeration.
    return out;
}

// Members are built in the order the header declares them, so the clock exists before the
// simulated bus takes its address, and the machine before its scope is entered.
TestMachine::TestMachine(const bus::Faults& faults)
    : sim(faults, &clock),
      machine(pc::Devices{&presenter, &keys, &clock, &speaker, &sim}),
      scope_(machine) {
    find_port();
}

TestMachine::TestMachine(pc::PortBackend& ports)
    : sim({}, &clock),
      machine(pc::Devices{&presenter, &keys, &clock, &speaker, &ports}),
      scope_(machine) {
    find_port();
}

namespace {

// If open gave anything but a device, std::get throws std::bad_variant_access and the constructor
// fails.
std::unique_ptr<bus::I2cDev> open_on(bus::SimulatedI2cAdapter& adapter, const pc::Clock& clock) {
    auto opened = bus::I2cDev::open(adapter.device(), adapter, {}, &clock);
    return std::move(std::get<std::unique_ptr<bus::I2cDev>>(opened));
}

}  // namespace

// The adapter must come before the device opened on it, and both before the machine, which gets
// only a raw pointer to the device; `i2c` keeps the ownership.
TestMachine::TestMachine(const MessagePath& path)
    : sim({}, &clock),
      i2c_adapter(std::make_unique<bus::SimulatedI2cAdapter>(
          path.faults, &clock, bus::SimulatedI2cAdapter::kDevice, path.driver)),
      i2c(open_on(*i2c_adapter, clock)),
      machine(pc::Devices{&presenter, &keys, &clock, &speaker, nullptr, i2c.get()}),
      scope_(machine) {
    find_port();
}

// What port_chk does before it checks the adapter, which may print and wait.
void TestMachine::find_port() { port_find(); }

// Only these two exceptions count as an end of the run. Others pass through to the test.
RunResult TestMachine::run(const std::function<void()>& program) {
    try {
        program();
    } catch (const pc::ProgramExit& exit) {
        return {End::Exited, exit.status, {}};
    } catch (const pc::RunStopped& stop) {
        return {End::Stopped, 0, stop.reason};
    }
    return {End::Returned, 0, {}};
}

void TestMachine::type(std::initializer_list<std::uint16_t> list) {
    for (auto key : list) keys.type(key);
}

void TestMachine::type_text(const std::string& text) {
    for (char c : text) keys.type(pc::key::from_ascii(c));
}

namespace {

bool on_screen(int column, int row) {
    return column >= 1 && column <= pc::kColumns && row >= 1 && row <= pc::kRows;
}

}  // namespace

// A cell off the screen is the test's mistake: it fails the test and reads 0.
std::uint8_t TestMachine::ch(int column, int row) const {
    if (!on_screen(column, row)) {
        ADD_FAILURE() << "cell (" << column << ", " << row << ") is off the screen";
        return 0;
    }
    auto& m = const_cast<pc::Machine&>(machine);
    // Rows are 160 bytes, two a cell: column 80 of row 25 is at 24 * 160 + 79 * 2 = 3998, its
    // attribute at 3999.
    return m.screen()[(row - 1) * 160 + (column - 1) * 2];
}

std::uint8_t TestMachine::attr(int column, int row) const {
    if (!on_screen(column, row)) {
        ADD_FAILURE() << "cell (" << column << ", " << row << ") is off the screen";
        return 0;
    }
    auto& m = const_cast<pc::Machine&>(machine);
    return m.screen()[(row - 1) * 160 + (column - 1) * 2 + 1];
}

// Stops at column 80, so a text expected past it never matches.
std::string TestMachine::text(int column, int row, int length) const {
    std::string out;
    for (int c = column; c < column + length && c <= pc::kColumns; ++c)
        out += pc::cp437_utf8(ch(c, row));
    return out;
}

std::string TestMachine::text(int row) const { return text(1, row, pc::kColumns); }

std::string TestMachine::dump() const {
    std::ostringstream out;
    for (int row = 1; row <= pc::kRows; ++row) {
        // The width holds for the next output only, so it is set again for each row.
        out.width(2);
        out << row << " |" << text(row) << "|\n";
    }
    return out.str();
}

::testing::AssertionResult TestMachine::shows(int column, int row,
                                              const std::vector<std::string>& rows) const {
    std::ostringstream diff;
    bool same = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Count the expected glyphs: UTF-8 lead bytes.
        int length = 0;
        // Bytes of the form 10xxxxxx continue a glyph and are not counted: the three bytes E2 95
        // 90 are one glyph, so one cell is read.
        for (unsigned char c : rows[i]) length += (c & 0xC0) != 0x80;
        std::string actual = text(column, row + static_cast<int>(i), length);
        if (actual != rows[i]) {
            same = false;
            diff << "  row " << row + static_cast<int>(i) << " from column " << column
                 << "\n    expected |" << rows[i] << "|\n    actual   |" << actual << "|\n";
        }
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "screen differs:\n"
                                         << diff.str() << "screen:\n"
                                         << dump();
}

::testing::AssertionResult TestMachine::attrs(int left, int top, int right, int bottom,
                                              std::uint8_t attribute) const {
    if (left > right || top > bottom || !on_screen(left, top) || !on_screen(right, bottom))
        return ::testing::AssertionFailure() << "(" << left << ", " << top << ")-(" << right << ", "
                                             << bottom << ") is no rectangle of the screen";
    std::ostringstream diff;
    int wrong = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (attr(c, r) != attribute && ++wrong <= 8) {
                // Every wrong cell is counted, but only the first eight are listed.
                diff << "  (" << c << ", " << r << "): 0x" << std::hex
                     << static_cast<int>(attr(c, r)) << std::dec << "\n";
            }
    if (wrong == 0) return ::testing::AssertionSuccess();
    std::ostringstream head;
    head << wrong << " cell(s) of (" << left << ", " << top << ")-(" << right << ", " << bottom
         << ") are not 0x" << std::hex << static_cast<int>(attribute) << ":\n";
    return ::testing::AssertionFailure() << head.str() << diff.str();
}

std::string glyphs(const std::string& cp437) {
    std::string out;
    // As unsigned char, codes from 0x80 up stay positive.
    for (unsigned char c : cp437) out += pc::cp437_utf8(c);
    return out;
}

}  // namespace test
