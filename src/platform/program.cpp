// The heap and program exit.
#include <new>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

Buffer allocate(std::size_t bytes) {
    Machine& m = machine();
    if (m.allocations_left) {
        // With a budget of 2, two calls go on to the heap and the third gets an empty Buffer; the
        // count stops at 0.
        if (*m.allocations_left <= 0) return nullptr;
        --*m.allocations_left;
    }
    return Buffer(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]());
}

void exit_program(int status) {
    Machine& m = machine();
    // Shows the last image before the exception starts to unwind.
    m.flush();
    throw ProgramExit{status};
}

void exit_no_memory(const char* what) {
    stderr_puts("iicadj: not enough memory for ");
    stderr_puts(what);
    stderr_puts(".\n");
    exit_program(kExitNoMemory);
}

}  // namespace pc
