// What the production line's tests share: the sample model built from its
// description.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "model/fileio.h"
#include "model_text.h"
#include "support/shell_kit.h"

namespace line_kit {

// The sample model, from data/CM1795.txt.
inline const SFD& sample() {
    static const SFD model = [] {
        SFD record{};
        TextError error;
        if (!parse_model_text(test::read_file(IICADJ_SAMPLE_TEXT), record, error))
            ADD_FAILURE() << "the sample model: " << error.message;
        return record;
    }();
    return model;
}

}  // namespace line_kit
