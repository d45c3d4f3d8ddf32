// A small text file read whole, as the front-ends read a recipe or a
// station file: only a regular file (a link to one too), a FIFO or a device
// refused at once and never waited on, and nothing past a bound read.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

struct TextFileRead {
    enum class Outcome { Read, CannotOpen, NotRegular, Fifo, Folder, TooLarge, ReadFailed };
    Outcome outcome = Outcome::Read;
    int error = 0;     // errno, where the system refused
    std::string text;  // Read: the whole file
};

// `path` read whole when it holds at most `largest` bytes.
TextFileRead read_text_file(const std::string& path, std::size_t largest);

}  // namespace pc
