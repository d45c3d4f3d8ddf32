#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

namespace pc {

namespace {

// A name's folder and last part, as the target is put in its place.
struct Parts {
    std::string folder;  // "." for a bare name
    std::string name;
};

Parts split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file kinds a target may not be, in words.
const char* kind_words(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string real_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string text = real;
    std::free(real);
    return text;
}

// Where a write of `path` lands, or why it may not.
struct Target {
    Parts parts;  // the file written: `path`, or where its links lead
    bool exists = false;
    struct stat st {};      // when it exists
    std::string canonical;  // its folder resolved, then its name
    std::string refusal;
};

Target resolve(const std::string& path) {
    Target t;
    if (path.empty()) {
        t.refusal = "no file is named";
        return t;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        std::string written = path;
        if (S_ISLNK(st.st_mode)) {
            written = real_path(path);
            if (written.empty() || ::stat(written.c_str(), &st) != 0) {
                t.refusal = path + " is a link to nothing that is there: nothing is written";
                return t;
            }
            if (!S_ISREG(st.st_mode)) {
                t.refusal = path + " leads to " + written + ", " + kind_words(st.st_mode) +
                            ", not a file: nothing is written to it";
                return t;
            }
        } else if (!S_ISREG(st.st_mode)) {
            t.refusal =
                path + " is " + kind_words(st.st_mode) + ", not a file: nothing is written to it";
            return t;
        }
        t.parts = split(written);
        t.exists = true;
        t.st = st;
    } else if (errno == ENOENT) {
        t.parts = split(path);
        if (t.parts.name.empty() || t.parts.name == "." || t.parts.name == "..") {
            t.refusal = path + " names a folder, not a file";
            return t;
        }
        struct stat folder {};
        if (::stat(t.parts.folder.c_str(), &folder) != 0) {
            t.refusal = "cannot write " + path + ": its folder " + t.parts.folder + ": " +
                        std::strerror(errno);
            return t;
        }
        if (!S_ISDIR(folder.st_mode)) {
            t.refusal = "cannot write " + path + ": " + t.parts.folder + " is not a folder";
            return t;
        }
    } else {
        t.refusal = "cannot write " + path + ": " + std::strerror(errno);
        return t;
    }
    const std::string folder = real_path(t.parts.folder);
    t.canonical = (folder.empty() ? t.parts.folder : folder) + "/" + t.parts.name;
    return t;
}

// The kept file `target` is, or nothing.
const KeptFile* kept_as(const Target& target, std::span<const KeptFile> kept) {
    for (const KeptFile& k : kept) {
        if (k.path.empty()) continue;
        struct stat st {};
        if (target.exists && ::stat(k.path.c_str(), &st) == 0) {
            if (st.st_dev == target.st.st_dev && st.st_ino == target.st.st_ino) return &k;
            continue;
        }
        // A kept file not there yet (a log's -wal): the same name.
        const Parts parts = split(k.path);
        const std::string folder = real_path(parts.folder);
        if (!folder.empty() && folder + "/" + parts.name == target.canonical) return &k;
    }
    return nullptr;
}

std::string refusal_of(const std::string& path, const Target& target,
                       std::span<const KeptFile> kept) {
    if (!target.refusal.empty()) return target.refusal;
    if (const KeptFile* k = kept_as(target, kept))
        return path + " is " + k->what + " " + k->path + ", which is never written";
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes it now: 0, or -1 with errno set.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

bool write_all(WholeFileCalls& calls, int fd, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const long n = calls.write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string WholeFileCalls::temporary_name(std::string_view name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;  // the kernel's random bytes
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    // Room for the dot, the letters and their dot within a name's limit.
    std::string text(1, '.');
    text.append(name.substr(0, NAME_MAX - 16)).append(1, '.');
    for (int i = 0; i < 12; ++i) text += kLetters[pick(random)];
    return text;
}

long WholeFileCalls::write(int fd, const void* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}

int WholeFileCalls::fsync(int fd) { return ::fsync(fd); }

int WholeFileCalls::rename(int folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to);
}

WholeFileCalls& system_file_calls() {
    static WholeFileCalls calls;  // no state of its own
    return calls;
}

std::string whole_file_refusal(const std::string& path, std::span<const KeptFile> kept) {
    return refusal_of(path, resolve(path), kept);
}

std::string write_whole_file(const std::string& path, std::string_view bytes,
                             std::span<const KeptFile> kept, WholeFileCalls& calls) {
    const Target target = resolve(path);
    if (std::string why = refusal_of(path, target, kept); !why.empty()) return why;
    const std::string as_was =
        target.exists ? " (the file there is as it was)" : " (nothing is written)";
    auto failed = [&](const char* doing, int error) {
        return "cannot write " + path + ": " + doing + std::strerror(error) + as_was;
    };

    Descriptor folder(::open(target.parts.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return failed("its folder: ", errno);
    // A replaced file keeps its mode; a new one is 0644 less the umask.
    const mode_t mode = target.exists ? (target.st.st_mode & 0777) : 0644;
    std::string temporary;
    Descriptor file;
    for (int tries = 0; tries < 100 && file.get() < 0; ++tries) {
        temporary = calls.temporary_name(target.parts.name);
        file.reset(::openat(folder.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            target.exists ? 0600 : mode));
        if (file.get() < 0 && errno != EEXIST) return failed("", errno);
    }
    if (file.get() < 0) return failed("", EEXIST);

    auto undone = [&](const char* doing) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return failed(doing, error);
    };
    if (target.exists) {
        // Root writing another's file gives it back to its owner; an
        // account that may not keeps it, which is no failure of the write.
        if (target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid())
            if (::fchown(file.get(), target.st.st_uid, target.st.st_gid) != 0) errno = 0;
        if (::fchmod(file.get(), mode) != 0) return undone("");
    }
    if (!write_all(calls, file.get(), bytes)) return undone("");
    if (calls.fsync(file.get()) != 0) return undone("");
    if (file.close() != 0) return undone("");
    // What stands at the name now is what was checked: a regular file or
    // none (a device node put there meanwhile is refused, never written).
    struct stat now {};
    const bool there =
        ::fstatat(folder.get(), target.parts.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (there ? !S_ISREG(now.st_mode) : errno != ENOENT) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return path +
               " was replaced by something other than a file while it was written: "
               "nothing is written";
    }
    if (calls.rename(folder.get(), temporary.c_str(), target.parts.name.c_str()) != 0)
        return undone("");
    (void)::fsync(folder.get());  // the new name on the disk too, where the folder allows
    return {};
}

std::string write_output(const std::string& path, std::string_view bytes,
                         std::span<const KeptFile> kept, std::FILE* standard_output,
                         WholeFileCalls& calls) {
    if (path != "-") return write_whole_file(path, bytes, kept, calls);
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), standard_output) == bytes.size();
    if (std::fflush(standard_output) != 0 || !written)
        return std::string("cannot write to standard output: ") + std::strerror(errno);
    return {};
}

void keep_log_files(std::vector<KeptFile>& kept, const std::string& log, const std::string& what) {
    kept.push_back({what, log});
    for (const char* part : {"-wal", "-shm"})
        kept.push_back({what + "'s " + part + " file", log + part});
}

}  // namespace pc
