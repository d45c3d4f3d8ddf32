// The one writer of every file the program writes whole: a save file, a
// report page, a unit's stamped EDID, a model file built from its text. The
// bytes go into a new file of a name nobody can guess in the target's
// folder (made with O_EXCL, so a link planted there is never followed), are
// synced to the disk, and the file is then renamed over the target: a
// failed write (a full disk) leaves the file that was there as it was.
//
// The target is never opened. It is refused when it is not a regular file
// or absent (a device node such as /dev/null, a FIFO, a folder, a link to
// one of them or to nothing), and when it is, by device and inode after
// its links are followed, one of the files the caller keeps (the work file,
// the model file, a recipe, the log and its -wal and -shm). A link to a
// regular file is written through: the file it leads to is replaced, the
// link stays. A replaced file keeps its mode (and, where the process may
// give it, its owner); a new one gets 0644 less the umask.
//
// The traces and the production log keep their own rules (app/bench/
// trace_files.h, log/).
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// A file that no whole-file write may replace: what it is in words ("the
// model file") and its name.
struct KeptFile {
    std::string what;
    std::string path;
};

// The calls of a write that can fail on a sound target, and the temporary
// file's name: the seam tests replace. Each call returns what the system
// call returns (-1 with errno set).
class WholeFileCalls {
public:
    virtual ~WholeFileCalls() = default;
    // A name for the temporary file beside `name` in its folder: a new one
    // each call, that nobody can guess (".NAME." and 12 random letters and
    // digits).
    virtual std::string temporary_name(std::string_view name);
    virtual long write(int fd, const void* bytes, std::size_t count);
    virtual int fsync(int fd);
    // renameat(2) within the folder open on `folder`.
    virtual int rename(int folder, const char* from, const char* to);
};

// The system's calls.
WholeFileCalls& system_file_calls();

// Why `path` may not be written whole, or empty: the sentence, without the
// program's name or a line end ("/dev/null is a character device, not a
// file: nothing is written to it").
std::string whole_file_refusal(const std::string& path, std::span<const KeptFile> kept);

// Writes `bytes` as the whole of `path`. Empty when done; else why not (as
// whole_file_refusal, or the call that failed), the file that was there as
// it was and no temporary file left.
std::string write_whole_file(const std::string& path, std::string_view bytes,
                             std::span<const KeptFile> kept,
                             WholeFileCalls& calls = system_file_calls());

// The same, with "-" for `standard_output` (written and flushed there).
std::string write_output(const std::string& path, std::string_view bytes,
                         std::span<const KeptFile> kept, std::FILE* standard_output,
                         WholeFileCalls& calls = system_file_calls());

// The names of the production log's files: the log and its -wal and -shm,
// each as `what` ("the log").
void keep_log_files(std::vector<KeptFile>& kept, const std::string& log, const std::string& what);

}  // namespace pc
