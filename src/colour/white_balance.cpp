#include "colour/white_balance.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "align/bars.h"
#include "ddc/factory.h"
#include "ddc/mccs.h"
#include "link/ddcci.h"
#include "link/ddcout.h"
#include "model/fileio.h"
#include "platform/pc.h"

namespace colour {

namespace {

constexpr double kGamma = 2.4;  // the light model's
// A reading within the tolerance may be the meter's scatter on a light just
// outside it: a balance goes on while a step is to be made and the reading
// is outside this share of the tolerance, and stops inside it.
constexpr double kAimShare = 0.6;
constexpr int kColourCurve = 24;

// The P22 phosphors, the split's (the simulated monitor keeps its own).
constexpr double kPhosphor[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};

// The guns' luminances from XYZ: the inverse of the matrix whose column i is
// phosphor i's XYZ at luminance 1.
struct Split {
    double inverse[3][3];
    Split() {
        double m[3][3];
        for (int i = 0; i < 3; ++i) {
            const double x = kPhosphor[i][0], y = kPhosphor[i][1];
            m[0][i] = x / y;
            m[1][i] = 1.0;
            m[2][i] = (1 - x - y) / y;
        }
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                // The cofactor of (c, r) over the determinant.
                const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
                inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
            }
    }
    std::array<double, 3> guns(const instrument::Xyz& xyz) const {
        std::array<double, 3> y{};
        for (int r = 0; r < 3; ++r)
            y[r] = inverse[r][0] * xyz.X + inverse[r][1] * xyz.Y + inverse[r][2] * xyz.Z;
        return y;
    }
};

const Split& split() {
    static const Split s;
    return s;
}

// A gun's luminance on the model's straight line.
double line_of(double luminance) { return std::pow(std::max(luminance, 1e-9), 1.0 / kGamma); }

std::string percent(double share) { return fmt::format("{:.0f} %", std::fabs(share) * 100); }

// The three controls a stage moves, where the monitor has them.
struct Controls {
    std::array<int, 3> index{};
    std::array<unsigned char, 3> code{};
    std::array<unsigned, 3> maximum{};
    std::array<int, 3> value{};
};

class Balancer {
public:
    Balancer(const BalanceRequest& request, const pc::Clock& clock)
        : request_(request), clock_(clock), start_(clock.now()) {}

    Balance run();

private:
    bool told() {
        result_.took = clock_.now() - start_;
        return !request_.progress || request_.progress(result_);
    }
    bool stop() {
        result_.outcome = Balance::Outcome::Stopped;
        result_.reason = "stopped: the values are left as sent, nothing is stored";
        return false;
    }
    bool fail(Balance::Outcome outcome, std::string reason) {
        result_.outcome = outcome;
        result_.reason = std::move(reason);
        return false;
    }
    bool start_values(Controls& c, const std::array<int, 3>& indices);
    bool send(Controls& c, int gun, int value);
    bool show(const instrument::Field& field);
    bool stage(Stage stage, Controls& c, const instrument::Field& field);
    void store();

    const BalanceRequest& request_;
    const pc::Clock& clock_;
    std::chrono::microseconds start_;
    Balance result_;
};

// The controls' codes and ranges, and where they stand: read from a
// standard model's monitor; on a factory model the program's values (the
// middle where it holds none), sent.
bool Balancer::start_values(Controls& c, const std::array<int, 3>& indices) {
    c.index = indices;
    for (int i = 0; i < 3; ++i) {
        const int k = indices[i];
        c.code[i] = FDATA.ADJ_Data[0][k];
        if (standard_model) {
            const VcpReply r = get_vcp(c.code[i]);
            if (r.status != ReplyStatus::Good || r.maximum == 0) {
                char code[8];
                std::snprintf(code, sizeof code, "%02X", c.code[i]);
                return fail(Balance::Outcome::MonitorFault, "the monitor does not report " +
                                                                control_name(k) + " (VCP " + code +
                                                                "): " + reply_word(r.status));
            }
            c.maximum[i] = r.maximum;
            c.value[i] = static_cast<int>(std::min(r.current, r.maximum));
            adjdat[k] = c.value[i];
        } else {
            c.maximum[i] = FDATA.ADJ_Data[2][k];
            c.value[i] = adjdat[k] > 0 ? std::min(adjdat[k], static_cast<int>(c.maximum[i]))
                                       : static_cast<int>(c.maximum[i] / 2);
            if (!send(c, i, c.value[i])) return false;
        }
    }
    return true;
}

// One value as the colour drive screen sends it.
bool Balancer::send(Controls& c, int gun, int value) {
    SentValue s;
    s.index = c.index[gun];
    s.code = c.code[gun];
    s.value = static_cast<unsigned>(value);
    if (standard_model)
        s.acknowledged = set_vcp_standard(s.code, s.value) == 1;
    else
        s.acknowledged = set_vcp(s.code, static_cast<unsigned char>(value)) == 1;
    pc::delay(ddc::kValuePauseMs);
    c.value[gun] = value;
    adjdat[s.index] = value;
    result_.sent.push_back(s);
    return told() || stop();
}

bool Balancer::show(const instrument::Field& field) {
    if (request_.pattern)
        if (std::string why = request_.pattern->show(field); !why.empty())
            return fail(Balance::Outcome::PatternFault, why);
    return true;
}

// Readings and steps until the reading is within the tolerance: true then.
bool Balancer::stage(Stage stage, Controls& c, const instrument::Field& field) {
    const Target& target = request_.target;
    const bool drives = stage == Stage::Drives;
    const bool luminance_checked = drives && target.luminance.has_value();
    std::optional<double> goal;  // the luminance aimed at
    // Each gun's last reading on its line before the present one.
    std::array<std::optional<std::pair<int, double>>, 3> before;
    for (int count = 1;; ++count) {
        pc::delay(kSettleMs);
        const instrument::Result got = request_.meter->read();
        if (const auto* fault = std::get_if<instrument::Fault>(&got))
            return fail(Balance::Outcome::InstrumentFault, fault->reason);
        const instrument::Reading& reading = std::get<instrument::Reading>(got);
        if (!goal) goal = luminance_checked ? *target.luminance : reading.yxy.Y;

        BalanceReading r;
        r.stage = stage;
        r.field = field;
        r.reading = reading;
        r.target_luminance = *goal;
        r.dx = reading.yxy.x - target.x;
        r.dy = reading.yxy.y - target.y;
        r.dY = *goal > 0 ? (reading.yxy.Y - *goal) / *goal : 0;
        r.luminance_checked = luminance_checked;
        r.within = std::fabs(r.dx) <= target.tolerance && std::fabs(r.dy) <= target.tolerance &&
                   (!luminance_checked || std::fabs(r.dY) <= target.luminance_tolerance);
        r.values = c.value;
        result_.readings.push_back(r);
        if (!told()) return stop();
        const bool aimed =
            std::fabs(r.dx) <= kAimShare * target.tolerance &&
            std::fabs(r.dy) <= kAimShare * target.tolerance &&
            (!luminance_checked || std::fabs(r.dY) <= kAimShare * target.luminance_tolerance);
        if (aimed || (r.within && count >= request_.max_readings)) return true;
        if (count >= request_.max_readings) {
            return fail(Balance::Outcome::NotReached,
                        fmt::format("not within the tolerance after {} readings: x {:.4f} y "
                                    "{:.4f} (target {:.4f} {:.4f})",
                                    count, reading.yxy.x, reading.yxy.y, target.x, target.y));
        }

        // Each gun's place on its line, and where the target puts it.
        const std::array<double, 3> guns = split().guns(reading.xyz);
        std::array<double, 3> u{}, slope{};
        for (int i = 0; i < 3; ++i) {
            u[i] = line_of(guns[i]);
            const double through_zero = u[i] / std::max(c.value[i], 1);
            slope[i] = drives ? through_zero : 0;
            if (before[i] && before[i]->first != c.value[i]) {
                const double secant = (u[i] - before[i]->second) / (c.value[i] - before[i]->first);
                if (secant > 0 &&
                    (!drives || (secant > 0.25 * through_zero && secant < 4 * through_zero)))
                    slope[i] = secant;
            }
        }
        auto aims = [&](double luminance) {
            const std::array<double, 3> t =
                split().guns(instrument::xyz_of({luminance, target.x, target.y}));
            std::array<double, 3> aim{};
            for (int i = 0; i < 3; ++i) aim[i] = line_of(t[i]);
            return aim;
        };
        std::array<double, 3> aim = aims(*goal);
        // Without a luminance of its own, the white is only as bright as the
        // weakest gun lets it be.
        if (drives && !luminance_checked) {
            double scale = 1;
            for (int i = 0; i < 3; ++i) {
                const double at_max = u[i] + slope[i] * (c.maximum[i] - c.value[i]);
                if (slope[i] > 0 && aim[i] > at_max)
                    scale = std::min(scale, std::pow(at_max / aim[i], kGamma));
            }
            if (scale < 1) {
                *goal *= scale * 0.995;  // a little room for the next reading's scatter
                result_.lowered_to = *goal;
                aim = aims(*goal);
            }
        }

        std::array<int, 3> next = c.value;
        // A gun held at the end of its range that needs more (or less):
        // of those, the one furthest off the target is the one to name.
        int high = -1, low = -1;
        std::array<double, 3> short_of{};
        for (int i = 0; i < 3; ++i) {
            double want;
            if (slope[i] > 0) {
                want = c.value[i] + (aim[i] - u[i]) / slope[i];
            } else {  // a black level's first step: a probe of its line
                const double probe = std::max(1.0, c.maximum[i] / 16.0);
                want = c.value[i] + (aim[i] > u[i] ? probe : -probe);
            }
            const int max = static_cast<int>(c.maximum[i]);
            short_of[i] = 1 - std::pow(u[i] / aim[i], kGamma);
            if (want > max && c.value[i] == max && (high < 0 || short_of[i] > short_of[high]))
                high = i;
            if (want < 0 && c.value[i] == 0 && (low < 0 || short_of[i] < short_of[low])) low = i;
            next[i] = static_cast<int>(std::lround(std::clamp(want, 0.0, double(max))));
        }
        if (high >= 0)
            return fail(Balance::Outcome::NotReached,
                        control_name(c.index[high]) + " at its maximum " +
                            std::to_string(static_cast<int>(c.maximum[high])) + ": " +
                            gun_name(high) + " " + percent(short_of[high]) +
                            " short of the target" +
                            (drives ? "" : " at grey " + std::to_string(field.percent)) + "; the " +
                            gun_name(high) + " gun is weak");
        if (low >= 0)
            return fail(Balance::Outcome::NotReached,
                        control_name(c.index[low]) + " at its minimum 0: " + gun_name(low) + " " +
                            percent(short_of[low]) + " over the target" +
                            (drives ? "" : " at grey " + std::to_string(field.percent)) + "; the " +
                            gun_name(low) + " gun is too strong");
        if (next == c.value) {
            // Every step rounds to nothing: within the tolerance that is
            // as near as the steps go; else one step of the gun that is
            // furthest off.
            if (r.within) return true;
            int worst = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(aim[i] - u[i]) / aim[i] >
                    std::fabs(aim[worst] - u[worst]) / aim[worst])
                    worst = i;
            const int step = aim[worst] > u[worst] ? 1 : -1;
            next[worst] = std::clamp(c.value[worst] + step, 0, static_cast<int>(c.maximum[worst]));
            if (next == c.value)
                return fail(Balance::Outcome::NotReached,
                            "the target lies between two steps of " + control_name(c.index[worst]));
        }
        for (int i = 0; i < 3; ++i) {
            if (next[i] == c.value[i]) continue;
            before[i] = std::pair<int, double>(c.value[i], u[i]);
            if (!send(c, i, next[i])) return false;
        }
    }
}

void Balancer::store() {
    SentValue s;
    if (standard_model) {
        // As the screens store a standard model: by the save its
        // capabilities list, or, listing none, not at all (said).
        const Capabilities caps = read_capabilities();
        const SaveBy by = caps.status == ReplyStatus::Good ? save_by(parse_capabilities(caps.text))
                                                           : SaveBy::Neither;
        if (by == SaveBy::Neither) {
            result_.not_kept = true;
            return;
        }
        s.code = by == SaveBy::SaveCommand ? ddc::kSaveSettings : ddc::kSettingsCode;
        s.value = by == SaveBy::SaveCommand ? 0 : ddc::kStoreSettings;
        s.acknowledged = save_settings(by) == 1;
    } else {
        s.code = ddc::kColourStore;
        s.value = static_cast<unsigned>(request_.colour);
        s.acknowledged = set_vcp(ddc::kColourStore, static_cast<unsigned char>(s.value)) == 1;
        pc::delay(ddc::kColourStorePauseMs);
    }
    result_.sent.push_back(s);
    result_.stored = true;
}

Balance Balancer::run() {
    result_.two_point = standard_model;
    Controls drives;
    if (!start_values(drives, kDriveIndices)) return result_;
    result_.drive_maxima = drives.maximum;
    result_.drives = drives.value;
    const instrument::Field white = instrument::Field::white();
    bool balanced = show(white) && stage(Stage::Drives, drives, white);
    result_.drives = drives.value;
    if (balanced && result_.two_point) {
        Controls biases;
        const instrument::Field grey = instrument::Field::grey(kLowLightPercent);
        balanced = start_values(biases, kBiasIndices) && show(grey) &&
                   stage(Stage::BlackLevels, biases, grey);
        result_.black_levels = biases.value;
        // The black levels move white a little: read it again.
        if (balanced) balanced = show(white) && stage(Stage::Drives, drives, white);
        result_.drives = drives.value;
    }
    if (!balanced) {
        result_.took = clock_.now() - start_;
        return result_;
    }
    store();
    result_.outcome = Balance::Outcome::Balanced;
    result_.reason.clear();
    told();
    return result_;
}

}  // namespace

std::array<double, 3> guns_of(const instrument::Xyz& xyz) { return split().guns(xyz); }

double BalanceReading::distance() const { return std::hypot(dx, dy); }

std::string control_name(int index) {
    std::string name = adjtitle[index] ? adjtitle[index] : "";
    const std::size_t first = name.find_first_not_of(' ');
    const std::size_t last = name.find_last_not_of(' ');
    return first == std::string::npos ? name : name.substr(first, last - first + 1);
}

const char* gun_name(int gun) {
    static const char* const kNames[3] = {"red", "green", "blue"};
    return kNames[gun];
}

std::string balance_refusal(int colour) {
    const int settings = standard_model ? 1 : FDATA.ADJ_Data[2][kColourCurve];
    if (colour < 1 || colour > settings)
        return settings <= 1 ? "the model has one colour setting: 1"
                             : "the model's colour settings are 1 to " + std::to_string(settings);
    for (int k : kDriveIndices)
        if (FDATA.ADJ_Data[0][k] == 0 || (!standard_model && FDATA.ADJ_Data[2][k] == 0))
            return "the model has no " + control_name(k) + " to balance with";
    return {};
}

std::string target_refusal(double x, double y) {
    const std::array<double, 3> guns = split().guns(instrument::xyz_of({1, x, y}));
    for (double gun : guns)
        if (!(gun > 0))
            return fmt::format(
                "x {} y {} lies outside the triangle of the phosphors' colours (red 0.625 "
                "0.340, green 0.280 0.595, blue 0.155 0.070): no mix of the guns makes it",
                x, y);
    return {};
}

Balance white_balance(const BalanceRequest& request, const pc::Clock& clock) {
    return Balancer(request, clock).run();
}

}  // namespace colour
