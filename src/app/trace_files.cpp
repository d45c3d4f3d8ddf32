#include "app/trace_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

namespace {

// The file open on `fd` is the program's terminal: /dev/tty itself, or the
// same terminal device as one of `terminal_fds`.
bool is_own_terminal(int fd, std::initializer_list<int> terminal_fds) {
    struct stat file {};
    if (::isatty(fd) != 1 || ::fstat(fd, &file) != 0) return false;
    if (file.st_rdev == makedev(5, 0)) return true;  // /dev/tty
    for (int terminal : terminal_fds) {
        struct stat own {};
        if (::isatty(terminal) == 1 && ::fstat(terminal, &own) == 0 && own.st_rdev == file.st_rdev)
            return true;
    }
    return false;
}

}  // namespace

std::variant<std::unique_ptr<bus::OutputFile>, std::string> open_trace_file(
    const std::string& path, const char* option, const char* what,
    std::initializer_list<int> terminal_fds) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno);
    if (is_own_terminal(fd, terminal_fds)) {
        ::close(fd);
        return std::string(option) + " " + path +
               " is the terminal: the trace would be written over the screen; give a file";
    }
    // Plain files only: a device (/dev/null, /dev/full) is everybody's, and
    // a file system without locks gets the file unlocked.
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return std::string("the ") + what + " " + path +
               " is being written by another iicadj; give each run a file of its own";
    }
    if (plain && ::ftruncate(fd, 0) != 0) {
        int error = errno;
        ::close(fd);
        return std::string("cannot write the ") + what + " " + path + ": " + std::strerror(error);
    }
    return bus::OutputFile::adopt(fd);
}

}  // namespace app
