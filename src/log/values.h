// Values as the log's tables hold them, read strictly: a text that is not
// what the schema says (a log edited by hand: `exit_status='abc'`,
// `milliseconds='x'`, a number past its range) gives nothing, and the
// reader says so with the run and the field, and reads the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/database.h"

namespace runlog {

// "-12", "0": digits with a sign at most, within 64 bits.
std::optional<std::int64_t> whole_number(const Value& value);
// The same within an int.
std::optional<int> small_number(const Value& value);
// "1.5", "3", "2e3": a finite number.
std::optional<double> real_number(const Value& value);
// A figure the database computed (COUNT, SUM: "3", or SQLite's "3.0" for a
// sum over texts): 0 for none or one that is no number.
std::int64_t figure(const Value& value);

// What a reader found that is not what the tables say: the first ones in
// words ("run 0f8f...: exit_status holds 'abc', not a whole number"), all
// counted.
class Problems {
public:
    void add(const std::string& run_id, const std::string& field, const Value& value,
             const char* expected);
    void add(std::string said);
    const std::vector<std::string>& said() const { return said_; }
    long count() const { return count_; }

private:
    static constexpr std::size_t kKept = 20;
    std::vector<std::string> said_;
    long count_ = 0;
};

}  // namespace runlog
