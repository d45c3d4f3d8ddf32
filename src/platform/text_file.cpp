/*
 * Reads a regular file into memory within a bound; the open descriptor is examined rather than the
 * path, so the file checked is the file read, and a failure returns its outcome with empty text.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

TextFileRead read_text_file(const std::string& path, std::size_t largest) {
    using Outcome = TextFileRead::Outcome;
    TextFileRead r;
    // O_NONBLOCK: a FIFO with no writer is opened at once, then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        r.outcome = Outcome::CannotOpen;
        r.error = errno;
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // `st` starts zeroed, so a failed fstat ends as NotRegular.
        r.outcome = S_ISFIFO(st.st_mode)  ? Outcome::Fifo
                    : S_ISDIR(st.st_mode) ? Outcome::Folder
                                          : Outcome::NotRegular;
        return r;
    }
    // One byte past the bound tells a full file from one too large: with `largest` 10, a file of
    // 10 bytes stops at 10, while a longer one fills all 11.
    r.text.resize(largest + 1);
    std::size_t got = 0;
    while (got < r.text.size()) {
        const ssize_t n = ::read(fd, r.text.data() + got, r.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.outcome = Outcome::ReadFailed;
            r.error = errno;
            ::close(fd);
            r.text.clear();
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    r.text.resize(got);
    if (got > largest) {
        r.outcome = Outcome::TooLarge;
        r.text.clear();
    }
    return r;
}

}  // namespace pc
