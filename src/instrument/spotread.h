// A real colorimeter (or spectrometer) through ArgyllCMS's spotread, which
// drives the instruments technicians own over USB or a serial port.
//
// spotread runs as a program of its own (child_process.h):
//
//   spotread -e -x OPTIONS...        with ARGYLL_NOT_INTERACTIVE=1
//
// -e measures emission (a display, absolute cd/m2), -x prints Yxy beside XYZ;
// OPTIONS are the technician's (-c N the port, -y X the display type, -X a
// correction matrix, -N no calibration at start). With ARGYLL_NOT_INTERACTIVE
// set (ArgyllCMS's Environment.html) it reads each key it waits for as a
// character and a return on its standard input, and ends its progress lines
// with a line feed. Once it has found its instrument it prompts
//
//   Place instrument on spot to be measured, and hit [A-Z,a-z] or [SPACE]
//   key to take a reading:
//
// a space and a return take a reading, printed as
//
//    Result is XYZ: 95.050000 100.000000 108.900000, Yxy: 100.000000 0.312700 0.329000
//
// (XYZ in cd/m2 in emission mode), and the prompt comes again; 'q' and a
// return end it. What it says instead, read as a fault: an error line
// ("spotread: Error - No instrument at port 1"), a failed reading ("Spot
// read failed ..."), a request to calibrate first (the sensor to its
// calibration position or white reference: that needs the technician's
// hands, so it is refused with how to do it), and its end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "instrument/child_process.h"
#include "instrument/instrument.h"
#include "platform/outward.h"

namespace instrument {

// One line of spotread's output as this backend reads it.
struct SpotreadLine {
    enum class Kind {
        Prompt,     // waiting for the key of a reading
        Result,     // a reading: xyz (and yxy, computed when the line has none)
        Calibrate,  // asks for the instrument's calibration
        Error,      // an error, a failed reading or a result that is no numbers: text says which
        Other,      // anything else (its banner, progress)
    };
    Kind kind = Kind::Other;
    Xyz xyz;
    Yxy yxy;
    std::string text;  // the line, trimmed
};
SpotreadLine read_spotread_line(std::string_view line);

struct SpotreadSetup {
    std::string program = "spotread";
    std::vector<std::string> options;  // after -e -x
    // How long it may take to find its instrument and prompt, and to take a
    // reading (a dark field integrates for seconds).
    std::chrono::milliseconds start_timeout{20000};
    std::chrono::milliseconds reading_timeout{30000};
};

class Spotread : public Colorimeter {
public:
    // Starts spotread and waits for its first prompt; a fault (in words a
    // technician can act on) when it cannot be started, finds no
    // instrument, asks for a calibration or gives no prompt in time.
    // `clock` times the readings' integration.
    static std::variant<std::unique_ptr<Spotread>, Fault> open(const SpotreadSetup& setup,
                                                               const pc::Clock& clock);
    ~Spotread() override;

    std::string name() const override;
    Result read() override;

private:
    Spotread(SpotreadSetup setup, const pc::Clock& clock, std::unique_ptr<ChildProcess> process)
        : setup_(std::move(setup)), clock_(clock), process_(std::move(process)) {}

    // Reads lines until one of `wanted` kinds (or a fault: an error, a
    // calibration request, its end, the time out).
    std::variant<SpotreadLine, Fault> await(SpotreadLine::Kind wanted,
                                            std::chrono::milliseconds timeout);
    Fault ended(const std::string& doing);

    SpotreadSetup setup_;
    const pc::Clock& clock_;
    std::unique_ptr<ChildProcess> process_;
    std::string pending_;    // output not yet read as lines
    std::string last_line_;  // the last line it wrote, for a fault
    bool prompted_ = false;  // a prompt came since the last reading
    bool broken_ = false;    // a fault left it in no state to go on
};

}  // namespace instrument
