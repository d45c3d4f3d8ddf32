// The program: the platform's command line, the machine built from its
// devices, then the system.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "shell/adjust.h"
#include "terminal/devices.h"
#include "terminal/session.h"

namespace {

// Until the port backends are in: a machine with no parallel port (the BIOS
// word at 0040:0008 is 0), whose accesses go nowhere.
class NoPort : public pc::PortBackend {
  public:
    std::uint16_t lpt1_base() override { return 0; }
    std::uint8_t read(unsigned) override { return 0xFF; }
    void write(unsigned, std::uint8_t) override {}
    void pause(std::chrono::microseconds) override {}
};

// Diagnostic screen (--keytest): a row of sample cells, then the value of
// every key typed, in hex. For checking a terminal; Ctrl+C ends it.
void key_test() {
    int mode = pc::bios_video_mode();
    if (mode != 2 && mode != 3 && mode != 7) {
        pc::stdout_puts("\n\tVideo must be in 80 column text mode.\n");
        pc::exit_program(1);
    }
    std::uint8_t* video = pc::video_memory(mode == 7 ? pc::kMonoSegment : pc::kColourSegment);
    auto put = [video](int column, int row, const char* text, std::uint8_t attribute) {
        for (int i = 0; text[i] && column + i < pc::kColumns; ++i) {
            video[row * 160 + (column + i) * 2] = static_cast<std::uint8_t>(text[i]);
            video[row * 160 + (column + i) * 2 + 1] = attribute;
        }
    };
    pc::bios_cursor_shape(1, 0);
    put(0, 0, " KEY TEST  (Ctrl+C ends) ", 0x1F);
    put(0, 2, "\xC9\xCD\xBB", 0x1F);
    put(3, 2, "\xB0\xB1\xB2", 0x4E);
    put(6, 2, "\x01\x7F", 0x06);
    put(8, 2, "BLINK", 0x8A);
    int count = 0;
    std::string history;
    for (;;) {
        int key = pc::bioskey(0);
        ++count;
        char line[40];
        std::snprintf(line, sizeof line, "N=%d LAST=%04X      ", count, key & 0xFFFF);
        put(0, 4, line, 0x07);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X ", key & 0xFFFF);
        history = (hex + history).substr(0, 75);
        put(0, 6, history.c_str(), 0x07);
    }
}

void usage(std::FILE* out) {
    std::fputs(
        "Usage: iicadj [--help | --version]\n"
        "Alignment tool for CRT monitors on the DDC bus. Runs in a terminal of at least\n"
        "80x25; reads the model named in MNT.WRK in the current directory.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    bool key_test_screen = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("iicadj %s\n", IICADJ_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--keytest") == 0) {  // diagnostic, not in --help
            key_test_screen = true;
            continue;
        }
        std::fprintf(stderr, "iicadj: unknown option '%s'\n", argv[i]);
        usage(stderr);
        return 2;
    }

    pc::RealClock clock;
    terminal::Session session;
    terminal::Display display(session, terminal::profile_from_environment());
    terminal::Keyboard keyboard(session, display);
    terminal::Bell bell(session);
    NoPort ports;
    pc::Machine machine(pc::Devices{&display, &keyboard, &clock, &bell, &ports});

    int status = 0;
    {
        pc::MachineScope scope(machine);
        try {
            if (key_test_screen)
                key_test();
            else
                system_main();
        } catch (const pc::ProgramExit& exit) {
            status = exit.status;
        }
    }
    session.restore();
    std::fflush(stdout);
    std::fputs(machine.deferred_stderr.c_str(), stderr);
    return status;
}
