// A machine for fuzz targets of the screens: scripted keys, the virtual
// clock, a recording speaker and an empty port, built afresh for every input
// but without the simulated monitor, whose construction would cost more than
// the code under test.
#pragma once

#include <functional>
#include <string>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "support/doubles.h"

namespace fuzz {

enum class End { Returned, Exited, Stopped };

class Machine {
public:
    Machine() : machine(pc::Devices{&presenter, &keys, &clock, &speaker, &port}), scope_(machine) {}

    End run(const std::function<void()>& program) {
        try {
            program();
        } catch (const pc::ProgramExit&) {
            return End::Exited;
        } catch (const pc::RunStopped&) {
            return End::Stopped;
        }
        return End::Returned;
    }

    // The glyphs of `length` cells from 1-based (column, row), as UTF-8.
    std::string text(int column, int row, int length) {
        std::string out;
        const std::uint8_t* screen = machine.screen();
        for (int c = column; c < column + length && c <= pc::kColumns; ++c)
            out += pc::cp437_utf8(screen[(row - 1) * 160 + (c - 1) * 2]);
        return out;
    }
    std::uint8_t attr(int column, int row) {
        return machine.screen()[(row - 1) * 160 + (column - 1) * 2 + 1];
    }

    test::VirtualClock clock;
    test::ScriptedKeys keys{clock};
    test::TestPresenter presenter;
    test::RecordingSpeaker speaker{clock};
    test::EmptyPort port;
    pc::Machine machine;

private:
    pc::MachineScope scope_;
};

}  // namespace fuzz
