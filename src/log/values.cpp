/*
 * Turns the text of a database value into a number, or into nothing unless the whole text fits.
 * The int reader narrows what the 64-bit one returns, and the reader for computed figures tries
 * that one before the real one. None of them reports a failure: the caller does so through
 * Problems.
 */
#include "log/values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace runlog {

std::optional<std::int64_t> whole_number(const Value& value) {
    if (!value || value->empty()) return std::nullopt;
    const char* first = value->data();
    const char* last = first + value->size();
    // from_chars takes a minus but no plus, so "+7" is read from the 7; a lone "+" leaves no
    // digits and gives nothing.
    if (*first == '+') ++first;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) return std::nullopt;
    return number;
}

std::optional<int> small_number(const Value& value) {
    std::optional<std::int64_t> number = whole_number(value);
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<double> real_number(const Value& value) {
    if (!value || value->empty()) return std::nullopt;
    const char* first = value->data();
    const char* last = first + value->size();
    double number = 0;
    auto [end, error] = std::from_chars(first, last, number);
    // from_chars also accepts "inf" and "nan", which isfinite turns away.
    if (error != std::errc() || end != last || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::int64_t figure(const Value& value) {
    if (std::optional<std::int64_t> whole = whole_number(value)) return *whole;
    // "3.0" stops whole_number at the point and arrives here as 3; a half rounds away from zero,
    // 2.5 to 3.
    if (std::optional<double> real = real_number(value)) return std::llround(*real);
    return 0;
}

void Problems::add(const std::string& run_id, const std::string& field, const Value& value,
                   const char* expected) {
    ++count_;
    // Past kKept entries only the count grows, so a badly damaged log cannot fill memory with
    // messages.
    if (said_.size() < kKept)
        said_.push_back("run " + run_id + ": " + field + " holds " +
                        (value ? "'" + *value + "'" : std::string("NULL")) + ", not " + expected);
}

void Problems::add(std::string said) {
    ++count_;
    if (said_.size() < kKept) said_.push_back(std::move(said));
}

}  // namespace runlog
