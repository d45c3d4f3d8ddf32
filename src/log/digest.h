// The SHA-256 of a model file, for its run's record: which file a unit was
// aligned with, whatever its name. Our own, as FIPS 180-4 gives it: a
// library's (libcrypto) costs a start of `run` a millisecond and 3 MB of
// loading and set-up, and its set-up without the configuration file would
// take that file from a server's TLS later in the same process.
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
