// The SHA-256 of a model file, for its run's record: which file a unit was
// aligned with, whatever its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runlog {

// The digest in lower-case hex (64 characters).
std::string sha256_hex(std::string_view bytes);
// Of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> sha256_file(const std::string& path);

}  // namespace runlog
