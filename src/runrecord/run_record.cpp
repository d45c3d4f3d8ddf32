/*
 * Judges measurements, words their limits and failures, makes run ids, and converts names, times
 * and bytes to text and back. judge decides a verdict and measured stores it; limits_text and
 * outside_text word the same limits through range_text, with_unit and number_text, so a figure
 * looks alike in both. The functions that read text return nothing for text that does not fit, and
 * leave it to the caller to say so.
 */
#include "runrecord/run_record.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <random>

namespace runrecord {

namespace {

// Indexed by the enumerator's value, so the order must stay that of Outcome: BenchFault is 3,
// "bench-fault". An enumerator added without a name here would be read past the end. kVerdictNames
// follows Verdict in the same way.
constexpr std::array<std::string_view, 6> kOutcomeNames = {
    "unfinished", "pass", "fail", "bench-fault", "bad-recipe", "interrupted"};
constexpr std::array<std::string_view, 3> kVerdictNames = {"pass", "marginal", "fail"};

// Reads `count` decimal digits at `at`, or nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // The length is checked first, so a caller may ask for digits beyond the end of a short text;
    // parse_utc does so before it looks at the size.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string_view outcome_name(Outcome outcome) {
    return kOutcomeNames[static_cast<std::size_t>(outcome)];
}

std::optional<Outcome> outcome_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kOutcomeNames.size(); ++i)
        if (kOutcomeNames[i] == name) return static_cast<Outcome>(i);
    return std::nullopt;
}

std::string_view verdict_name(Verdict verdict) {
    return kVerdictNames[static_cast<std::size_t>(verdict)];
}

std::optional<Verdict> verdict_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kVerdictNames.size(); ++i)
        if (kVerdictNames[i] == name) return static_cast<Verdict>(i);
    return std::nullopt;
}

Verdict judge(double value, const Limits& limits) {
    // Comes before the NaN test: a value without limits passes even when it is no number.
    if (!limits.any() && !limits.has_inner()) return Verdict::Pass;
    // Comparisons with NaN are false, so without this line it would drop through to Pass.
    if (std::isnan(value)) return Verdict::Fail;
    // The outer limits go first, as a value outside them is mostly outside the inner window too
    // and must fail. With 195 to 205, inner 198 to 202: 194 fails, 195 and 197 are marginal, 198
    // passes.
    if ((limits.low && value < *limits.low) || (limits.high && value > *limits.high))
        return Verdict::Fail;
    if ((limits.inner_low && value < *limits.inner_low) ||
        (limits.inner_high && value > *limits.inner_high))
        return Verdict::Marginal;
    return Verdict::Pass;
}

Measurement measured(std::string name, double value, std::string unit, const Limits& limits,
                     bool intermediate) {
    Measurement m;
    m.name = std::move(name);
    m.value = value;
    m.unit = std::move(unit);
    m.limits = limits;
    m.outcome = judge(value, limits);
    m.intermediate = intermediate;
    return m;
}

std::string number_text(double value) {
    if (value == 0) return "0";  // and -0
    if (std::isnan(value)) return "no number";
    std::string text = fmt::format("{:.6g}", value);
    // The g form turns to an exponent below 0.0001 and from 1000000 up once rounded. 1234567 gives
    // "1.23457e+06" here, so it is written again as "1234567.000000" and stripped to "1234567".
    if (text.find('e') == std::string::npos) return text;
    // A figure too small or too large for six digits without an exponent.
    text = fmt::format("{:.6f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A tiny negative such as -0.0000001 rounds to "-0.000000" and is stripped to "-0".
    return text == "-0" ? "0" : text;
}

namespace {

std::string with_unit(double value, std::string_view unit) {
    return unit.empty() ? number_text(value) : number_text(value) + " " + std::string(unit);
}

std::string range_text(const std::optional<double>& low, const std::optional<double>& high,
                       std::string_view unit) {
    // Equal limits are said once, "0 bytes" for 0 to 0; otherwise the unit follows the upper
    // figure alone, "195 to 205 cd/m2".
    if (low && high)
        return *low == *high ? with_unit(*low, unit)
                             : number_text(*low) + " to " + with_unit(*high, unit);
    if (low) return "at least " + with_unit(*low, unit);
    if (high) return "at most " + with_unit(*high, unit);
    return {};
}

}  // namespace

std::string limits_text(const Limits& limits, std::string_view unit) {
    std::string text = range_text(limits.low, limits.high, unit);
    if (limits.has_inner()) {
        // A missing inner bound is filled from the outer limit: 195 to 205 with just inner_low 198
        // reads "195 to 205 inner 198 to 205".
        const std::string inner =
            range_text(limits.inner_low ? limits.inner_low : limits.low,
                       limits.inner_high ? limits.inner_high : limits.high, unit);
        text += (text.empty() ? "inner " : " inner ") + inner;
    }
    return text;
}

std::string outside_text(const Measurement& m) {
    const Limits& l = m.limits;
    if (std::isnan(m.value) && l.any()) return "no number";
    // Compared afresh rather than read from m.outcome; a marginal value is within these limits and
    // gets an empty text.
    const bool below = l.low && m.value < *l.low;
    const bool above = l.high && m.value > *l.high;
    if (!below && !above) return {};
    std::string text = std::string(below ? "below its limit " : "above its limit ") +
                       with_unit(below ? *l.low : *l.high, m.unit);
    // The range is added when it says more than the limit just named, so not for a one-sided limit
    // or two equal ones.
    if (l.low && l.high && *l.low != *l.high)
        text += " (limits " + range_text(l.low, l.high, m.unit) + ")";
    return text;
}

// The pointer leads into run.steps: it is good until that vector changes or the run goes.
const Step* failed(const Run& run) {
    // A passed run failed no step: a try that failed was tried again.
    if (run.outcome == Outcome::Pass) return nullptr;
    for (const Step& step : run.steps)
        if (!step.ok) return &step;
    return nullptr;
}

std::string failure_reason(const Run& run) {
    const Step* step = failed(run);
    if (step == nullptr) return {};
    return step->reason.empty() ? step->step : step->step + ": " + step->reason;
}

std::string new_run_id() {
    thread_local std::random_device random;  // the system's entropy, opened once
    std::array<std::uint8_t, 16> bits{};
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        // One 32-bit word fills four bytes, lowest byte first.
        std::uint32_t word = random();
        for (std::size_t j = 0; j < 4; ++j)
            bits[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    // The low four bits stay random: 0xAB becomes 0x4B. With the two bits fixed in the next line,
    // 122 of the 128 bits are left to chance.
    bits[6] = static_cast<std::uint8_t>((bits[6] & 0x0F) | 0x40);  // version 4
    bits[8] = static_cast<std::uint8_t>((bits[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    std::string id;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += fmt::format("{:02x}", bits[i]);
    }
    return id;
}

std::int64_t utc_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string utc_text(std::int64_t ms) {
    using namespace std::chrono;
    sys_time<milliseconds> time{milliseconds{ms}};
    // floor, not a cast that rounds toward zero, keeps the time of day positive before 1970: -1 ms
    // is 1969-12-31T23:59:59.999Z.
    auto day = floor<days>(time);
    year_month_day date{day};
    hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(date.year()),
                       unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                       int(clock.minutes().count()), int(clock.seconds().count()),
                       int(clock.subseconds().count()));
}

std::optional<std::int64_t> parse_utc(std::string_view text) {
    using namespace std::chrono;
    if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    // The size test stands first so that text[4] and text[7] are not read past the end.
    if (text.size() < 10 || !y || !mo || !d || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
    // Refuses dates such as 2026-02-30, whose digits are well formed.
    if (!date.ok()) return std::nullopt;
    int hour = 0, minute = 0, second = 0, milli = 0;
    if (text.size() > 10) {
        auto h = digits(text, 11, 2), mi = digits(text, 14, 2);
        if ((text[10] != 'T' && text[10] != ' ') || !h || !mi || text.size() < 16 ||
            text[13] != ':')
            return std::nullopt;
        hour = *h;
        minute = *mi;
        if (text.size() > 16) {
            auto s = digits(text, 17, 2);
            if (text[16] != ':' || !s) return std::nullopt;
            second = *s;
            if (text.size() > 19) {
                auto f = digits(text, 20, 3);
                // A fraction needs exactly three digits, so the full form is 23 characters long
                // once the Z is off.
                if (text[19] != '.' || !f || text.size() != 23) return std::nullopt;
                milli = *f;
            } else if (text.size() != 19) {
                return std::nullopt;
            }
        }
        // digits gives no negatives, so upper bounds are enough; 24:00 and a leap second's 60 are
        // refused.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    auto time =
        sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{milli};
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

std::string hex_bytes(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += text.empty() ? fmt::format("{:02X}", byte) : fmt::format(" {:02X}", byte);
    }
    return text;
}

// Empty text gives an empty list, not nothing, which matches what hex_bytes writes for no bytes.
// Lower-case digits are taken too.
std::optional<Bytes> bytes_from_hex(std::string_view text) {
    Bytes bytes;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // A byte and its blank take three characters. The i + 3 test catches a blank at the very end,
    // "6E ", which the loop would otherwise step over unnoticed.
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // Two digits, then the end or a blank and another byte.
        if (i + 2 > text.size() ||
            (i + 2 < text.size() && (text[i + 2] != ' ' || i + 3 == text.size())))
            return std::nullopt;
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace runrecord
