// A colorimeter held against the monitor, and the field the monitor shows
// under it: the interfaces a white balance reads the light through, each
// with backends of its own (a real instrument through ArgyllCMS's spotread,
// the simulated bench's), chosen by whoever builds the bench.
#pragma once

#include <chrono>
#include <string>
#include <variant>

namespace instrument {

// CIE 1931 tristimulus values, in cd/m2 for a display.
struct Xyz {
    double X = 0, Y = 0, Z = 0;
};

// Luminance and chromaticity: Y in cd/m2, x and y.
struct Yxy {
    double Y = 0, x = 0, y = 0;
};

// x = X / (X + Y + Z), y = Y / (X + Y + Z); black (all 0) has x = y = 0.
Yxy yxy_of(const Xyz& xyz);
// The other way: X = x Y / y, Z = (1 - x - y) Y / y; y = 0 gives black.
Xyz xyz_of(const Yxy& yxy);

// One reading: the tristimulus values, the same as luminance and
// chromaticity, and how long the instrument integrated for it.
struct Reading {
    Xyz xyz;
    Yxy yxy;
    std::chrono::microseconds integration{0};
};

// Why there is no reading, in words a technician can act on (no program
// name, no line end).
struct Fault {
    std::string reason;
};

using Result = std::variant<Reading, Fault>;

// A colorimeter: one reading at a time.
class Colorimeter {
public:
    virtual ~Colorimeter() = default;
    // What it is, for the bench check and the screens, e.g. "the simulated
    // colorimeter" or "spotread -e -x -y c".
    virtual std::string name() const = 0;
    virtual Result read() = 0;
};

// The field the monitor shows: white, or a grey of a video level in
// percent of white.
struct Field {
    enum class Kind { White, Grey };
    Kind kind = Kind::White;
    int percent = 100;
    double level() const { return kind == Kind::White ? 1.0 : percent / 100.0; }
    // "white" or "grey 20".
    std::string words() const;
    static Field white() { return {}; }
    static Field grey(int percent) { return {Kind::Grey, percent}; }
};

// Whatever puts a field on the monitor: a line's pattern generator or the
// bench PC's own screen through a command, or the simulated monitor.
class Pattern {
public:
    virtual ~Pattern() = default;
    // Empty when the field is shown; else why not (no program name, no line
    // end).
    virtual std::string show(const Field& field) = 0;
};

// A pattern that shows nothing itself: the technician puts the field up.
class NoPattern : public Pattern {
public:
    std::string show(const Field&) override { return {}; }
};

}  // namespace instrument
