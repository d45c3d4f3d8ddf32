/*
 * Opens regular files for reading under names matched without regard to case. open_file resolves
 * the name through find_file, checks the path, opens it and compares the descriptor with what was
 * checked. A binary file then becomes an ordinary stdio stream; a text file gets a custom stream
 * whose reads pass through read_text. That stream owns its TextFile and descriptor, and close_text
 * releases both.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace pc {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// A text file read through stdio: the bytes up to the first Ctrl-Z.
struct TextFile {
    int fd;
    bool ended = false;
};

ssize_t read_text(void* cookie, char* buffer, std::size_t size) {
    auto* file = static_cast<TextFile*>(cookie);
    // Once Ctrl-Z has been seen, later reads report the end even though the descriptor may have
    // more bytes.
    if (file->ended) return 0;
    ssize_t got;
    do got = ::read(file->fd, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    if (const void* end = std::memchr(buffer, kCtrlZ, static_cast<std::size_t>(got))) {
        file->ended = true;
        // Only the bytes before the Ctrl-Z count. If it comes first in the buffer this is 0, which
        // stdio takes as the end of the file.
        return static_cast<const char*>(end) - buffer;
    }
    return got;
}

int close_text(void* cookie) {
    std::unique_ptr<TextFile> file(static_cast<TextFile*>(cookie));
    return ::close(file->fd);
}

std::FILE* open_text(int fd) {
    unsigned char start[sizeof kByteOrderMark];
    // pread leaves the file position at 0, so a file without the mark, or shorter than it, is
    // still read from its first byte.
    if (::pread(fd, start, sizeof start, 0) == sizeof start &&
        std::memcmp(start, kByteOrderMark, sizeof start) == 0)
        ::lseek(fd, sizeof start, SEEK_SET);
    auto file = std::make_unique<TextFile>(TextFile{fd});
    const cookie_io_functions_t io{read_text, nullptr, nullptr, close_text};
    std::FILE* stream = ::fopencookie(file.get(), "r", io);
    // Without a stream close_text never runs, so the descriptor is closed here and the unique_ptr
    // frees the TextFile.
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    file.release();  // close_text frees it
    return stream;
}

}  // namespace

bool same_file_name(const std::string& a, const std::string& b) {
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string find_file(const std::string& name) {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as an exact name. Errors other
    // than a missing entry also return the name, and opening it then reports the failure.
    if (::lstat(name.c_str(), &st) == 0 || errno != ENOENT) return name;
    const std::size_t slash = name.rfind('/');
    // "data/A.TXT" is looked up in "data/" as "A.TXT". A bare name is looked up in "." but
    // returned without a folder in front.
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? "" : folder;
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty()) return {};
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!same_file_name(entry->d_name, last)) continue;
        found = prefix + entry->d_name;
        ++matches;
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

std::FILE* open_file(const char* name, const char* mode) {
    const bool text = std::strcmp(mode, "r") == 0;
    if (!text && std::strcmp(mode, "rb") != 0) return nullptr;
    const std::string path = find_file(name);
    if (path.empty()) return nullptr;
    // Looked at before it is opened: opening a FIFO waits for a writer,
    // opening a device may do anything.
    struct stat before;
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
    // O_NONBLOCK covers the time between the check and the open: a FIFO put there meanwhile cannot
    // make the open wait. The flag is cleared once the file is known to be the same.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Still the same plain file: it was not replaced in between.
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (text) return open_text(fd);
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

}  // namespace pc
