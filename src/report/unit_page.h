// A unit's page: each of its runs with every step (what was sent and what
// was read), each control's final value drawn against its range and the
// model's default, the EDID written decoded with the unit's own fields
// marked, and each EEPROM block's sent and read-back bytes as a grid with
// the differing bytes marked.
//
// The page knows the log's records only: what a model allows and what an
// EDID says come from whoever makes the page (the program's model files and
// EDID decoder), as plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runrecord/run_record.h"

namespace report {

// A control's range and the model's value for it.
struct ControlRange {
    int low = 0, high = 0;
    std::optional<int> model_default;
};

// One decoded field of an EDID block, over bytes [first, last].
struct EdidField {
    std::string name;
    std::string value;
    int first = 0, last = 0;
    bool stamped = false;  // written for this unit, not the model's
};

struct UnitInput {
    std::string serial;
    std::string source;                // the log it was read from
    std::int64_t made_ms = 0;          // when the page was made
    std::vector<runrecord::Run> runs;  // newest first, whole
    // What a model allows a control; nothing when it is not known.
    std::function<std::optional<ControlRange>(const runrecord::Run&,
                                              const runrecord::ControlValue&)>
        range_of;
    // The fields of an EDID block as written; empty when it is none.
    std::function<std::vector<EdidField>(const runrecord::Bytes&)> decode_edid;
};

std::string unit_page(const UnitInput& input);

}  // namespace report
