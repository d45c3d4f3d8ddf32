// What the production line's tests share: a file's text and the sample model
// built from its description.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "model/fileio.h"
#include "model_text.h"

namespace line_kit {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The sample model, from data/CM1795.txt.
inline const SFD& sample() {
    static const SFD model = [] {
        SFD record{};
        TextError error;
        if (!parse_model_text(read_text(IICADJ_SAMPLE_TEXT), record, error))
            ADD_FAILURE() << "the sample model: " << error.message;
        return record;
    }();
    return model;
}

}  // namespace line_kit
