// The text form of a model file: every member of the SFD record as a section
// of numbered rows, readable and editable, and converted back exactly.
//
//   [Cal_Mnt]       mode 1-30: six signed decimal values
//   [ADJ_Data]      index 0-29: code, maximum high byte, maximum low byte
//   [Sys_Data]      row 0-14: 3 hex bytes       [MData]       row 0-29: 13
//   [DDC_Data]      row 0-7: 16 hex bytes       [Color_Data]  row 0-14: 2
//   [MANUFAC_Data]  vendor: "8 chars"  model: "8 chars"
//   [QZSYNC_Data]   row 0-2: 22 hex bytes       [QZ_Data]     row 0: 2
//
// A row is "label: values"; '#' starts a comment outside a string. Rows that
// are not given are zero; a row given twice is an error.
#pragma once

#include <string>
#include <string_view>

#include "model/fileio.h"

struct TextError {
    int line = 0;  // 1-based; 0 when the error concerns no single line
    std::string message;
};

// Fills `record` from `text` and returns true, or returns false and says in
// `error` where and what is wrong (`record` is then unspecified).
bool parse_model_text(std::string_view text, SFD& record, TextError& error);

// The text that parse_model_text turns back into exactly `record`.
std::string print_model_text(const SFD& record);
