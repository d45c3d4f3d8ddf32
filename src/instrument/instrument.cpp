/*
 * Converts between tristimulus values and luminance with chromaticity, each way guarding its
 * division against a zero divisor, and words a field for messages.
 */
#include "instrument/instrument.h"

namespace instrument {

Yxy yxy_of(const Xyz& xyz) {
    const double sum = xyz.X + xyz.Y + xyz.Z;
    if (sum <= 0) return {xyz.Y, 0, 0};
    return {xyz.Y, xyz.X / sum, xyz.Y / sum};
}

Xyz xyz_of(const Yxy& yxy) {
    if (yxy.y <= 0) return {};
    return {yxy.x * yxy.Y / yxy.y, yxy.Y, (1 - yxy.x - yxy.y) * yxy.Y / yxy.y};
}

std::string Field::words() const {
    return kind == Kind::White ? "white" : "grey " + std::to_string(percent);
}

}  // namespace instrument
