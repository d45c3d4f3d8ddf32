#include "bus/crt_light.h"

#include <algorithm>
#include <cmath>

namespace bus {

namespace {

// D65 white, the design's.
constexpr double kD65x = 0.3127, kD65y = 0.3290;

// Each gun's share of the design's white luminance: the P22 primaries mixed
// to D65 (Y of white = 1), by Cramer's rule on X = sum Y_i x_i / y_i,
// Y = sum Y_i, Z = sum Y_i (1 - x_i - y_i) / y_i.
std::array<double, 3> design_shares() {
    const double p[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
        m[0][i] = p[i][0] / p[i][1];
        m[1][i] = 1.0;
        m[2][i] = (1 - p[i][0] - p[i][1]) / p[i][1];
    }
    const double w[3] = {kD65x / kD65y, 1.0, (1 - kD65x - kD65y) / kD65y};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    std::array<double, 3> shares{};
    for (int c = 0; c < 3; ++c) {
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) a[r][k] = k == c ? w[r] : m[r][k];
        shares[c] = det(a) / d;
    }
    return shares;
}

// SplitMix64: a well-mixed sequence from one seed.
std::uint64_t next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number from -1 to 1.
double uniform(std::uint64_t& state) {
    return static_cast<double>(next(state) >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

const StandardControl* standard_of(std::uint8_t code) {
    for (const StandardControl& c : kStandardControls)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

LightControls standard_light_controls() {
    LightControls c;
    auto of = [](std::uint8_t code) { return LightControl{code, standard_of(code)->maximum}; };
    c.drive = {of(0x16), of(0x18), of(0x1A)};
    c.bias = {of(0x6C), of(0x6E), of(0x70)};
    c.contrast = of(0x12);
    c.brightness = of(0x10);
    return c;
}

Tube Tube::of(std::string_view serial, double spread) {
    // FNV-1a of the serial seeds the draws.
    std::uint64_t state = 0xCBF29CE484222325ull;
    for (char ch : serial) state = (state ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    Tube t;
    for (double& a : t.age) a = 1.0 + spread * uniform(state);
    t.gamma = 2.4 + 0.1 * uniform(state);
    for (auto& p : t.phosphor) {
        p[0] += 0.003 * uniform(state);
        p[1] += 0.003 * uniform(state);
    }
    return t;
}

CrtLight::CrtLight(const Monitor& monitor, LightControls controls, Tube tube)
    : monitor_(monitor), controls_(controls), tube_(tube) {}

// A control's value as a share of its maximum; the power-on value for one
// the bus never set; nothing (-1) for a control the model does not have.
double CrtLight::fraction(const LightControl& control) const {
    if (control.code == 0 || control.maximum == 0) return -1;
    if (monitor_.control(control.code)) {
        const double v = *monitor_.standard_value(control.code);
        return std::min(v / control.maximum, 1.0);
    }
    if (const StandardControl* s = standard_of(control.code))
        return static_cast<double>(s->initial) / s->maximum;
    return 0.5;
}

std::array<double, 3> CrtLight::gun_luminance() const {
    static const std::array<double, 3> shares = design_shares();
    const double contrast = std::max(fraction(controls_.contrast), 0.0);
    const double sub = fraction(controls_.sub_contrast);
    const double brightness = fraction(controls_.brightness);
    std::array<double, 3> y{};
    for (int i = 0; i < 3; ++i) {
        double gain = std::max(fraction(controls_.drive[i]), 0.0) * contrast;
        if (sub >= 0) gain *= 0.5 + sub;
        double offset = 0;
        if (brightness >= 0) offset += 0.25 * (brightness - 0.5);
        if (const double bias = fraction(controls_.bias[i]); bias >= 0)
            offset += 0.15 * (bias - 0.5);
        const double drive = gain * level_ + offset;
        double light = drive <= 0 ? 0 : kDesignWhite * shares[i] * std::pow(drive, tube_.gamma);
        light *= tube_.age[i];
        if (i == weak_) light *= 0.5;
        y[i] = light;
    }
    return y;
}

Tristimulus CrtLight::light() const {
    const std::array<double, 3> y = gun_luminance();
    Tristimulus t;
    for (int i = 0; i < 3; ++i) {
        const double px = tube_.phosphor[i][0], py = tube_.phosphor[i][1];
        t.X += y[i] * px / py;
        t.Y += y[i];
        t.Z += y[i] * (1 - px - py) / py;
    }
    return t;
}

}  // namespace bus
