/*
 * Text gathers in a fixed buffer and goes to write(2) only when the buffer fills or is flushed.
 * Normal code and a signal handler share used_: write() raises it, and write_out(), reached
 * through flush(), close() and emergency_flush(), sends that many bytes and sets it back to 0.
 * Bytes that do not go out set lost_, which nothing clears again.
 */
#include "bus/text_out.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bus {

static_assert(std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal path needs a lock-free count");

std::variant<std::unique_ptr<OutputFile>, int> OutputFile::open(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

std::unique_ptr<OutputFile> OutputFile::adopt(int fd) {
    return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::close() {
    if (fd_ >= 0) {
        flush();
        if (::close(fd_) != 0) lost_ = true;
        fd_ = -1;
    }
    return !lost_;
}

void OutputFile::write(std::string_view text) {
    while (!text.empty()) {
        std::size_t used = used_.load();
        // write_out() sets used_ to 0 even when the file fails or is closed, so the next pass
        // finds room and this loop ends.
        if (used == kCapacity) {
            flush();
            continue;
        }
        std::size_t n = std::min(text.size(), kCapacity - used);
        std::memcpy(buffer_ + used, text.data(), n);
        // Published after the bytes: a handler writes out only whole copies.
        used_.store(used + n);
        text.remove_prefix(n);
    }
}

void OutputFile::flush() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    write_out();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void OutputFile::emergency_flush() noexcept {
    // The handler may have interrupted code that is about to read errno, which write(2) could
    // change.
    int saved = errno;
    write_out();
    errno = saved;
}

// A file that takes no more (a full disk) loses what does not fit, and says
// so at close(); the run goes on.
void OutputFile::write_out() noexcept {
    std::size_t used = used_.load();
    if (fd_ < 0) {
        if (used > 0) lost_ = true;
        used_.store(0);
        return;
    }
    std::size_t done = 0;
    while (done < used) {
        ssize_t n = ::write(fd_, buffer_ + done, used - done);
        // An interrupted call wrote nothing, so it is made again; other failures give up.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done < used) lost_ = true;
    used_.store(0);
}

}  // namespace bus
