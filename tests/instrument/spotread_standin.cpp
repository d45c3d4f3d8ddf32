// A stand-in for spotread that speaks its protocol as this program drives
// it: with ARGYLL_NOT_INTERACTIVE set it reads each key as a character and a
// return on standard input. Started as `spotread_standin -e -x SCENARIO
// [LOG]`; the scenario says what it does, the log (if named) gets every line
// it read.
//
//   ok          prompts (without a line end, as spotread does), answers each
//               space with a result line, quits on q
//   lab         the same with spotread's default result line (XYZ and Lab)
//   no-instrument  "spotread: Error - No instrument at port 1", exit 1
//   silent      says nothing and waits
//   calibrate   asks for the instrument's calibration first
//   fail-first  the first reading fails ("Spot read failed ..."), then ok
//   die         ends after the first key, before its result
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* kPrompt =
    "\nPlace instrument on spot to be measured, and hit [A-Z,a-z] or [SPACE] key to take a "
    "reading:";

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "-e") != 0 || std::strcmp(argv[2], "-x") != 0) {
        say("spotread: Error - Usage: -e -x first\n");
        return 1;
    }
    if (!std::getenv("ARGYLL_NOT_INTERACTIVE")) {
        say("spotread: Error - would read the console, not standard input\n");
        return 1;
    }
    const std::string scenario = argv[3];
    std::FILE* log = argc > 4 ? std::fopen(argv[4], "w") : nullptr;
    say("Measure spot values, Version 2.3.1\n");
    if (scenario == "no-instrument") {
        say("spotread: Error - No instrument at port 1\n");
        return 1;
    }
    if (scenario == "silent") {
        for (;;) ::pause();
    }
    if (scenario == "calibrate")
        say("\nSet instrument sensor to calibration position, then hit any key to continue,\n"
            "or Esc, Q or ^C to abandon:");
    say(kPrompt);
    char line[256];
    int readings = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        if (log) {
            std::fputs(line, log);
            std::fflush(log);
        }
        if (line[0] == 'q') {
            say("\n");
            return 0;
        }
        if (scenario == "die") return 2;
        ++readings;
        if (scenario == "fail-first" && readings == 1) {
            say("\nSpot read failed due to the sensor being in the wrong position\n");
            say(kPrompt);
            continue;
        }
        if (scenario == "lab")
            say("\n Result is XYZ: 95.050000 100.000000 108.900000, D50 Lab: 100.000000 "
                "0.000000 0.000000\n");
        else
            std::printf("\n Result is XYZ: %.6f 100.000000 %.6f, Yxy: 100.000000 %.6f 0.329000\n",
                        95.0 + readings, 108.9, 0.3127 + readings * 0.001);
        say("\n");
        say(kPrompt);
    }
    return 0;
}
