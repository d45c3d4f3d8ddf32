// The model file's bytes and the SFD record, converted field by field in
// file order: 16-bit values and floats little-endian whatever the host's
// byte order, with no reinterpretation of memory.
#pragma once

#include <array>
#include <cstdint>

#include "model/fileio.h"

using SfdBytes = std::array<std::uint8_t, kSfdBytes>;

SfdBytes encode_sfd(const SFD& record);
SFD decode_sfd(const SfdBytes& bytes);
