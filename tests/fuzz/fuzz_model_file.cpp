// The model as start-up loads it (model_set(0) in a work folder of its own),
// on arbitrary files. Byte 0 picks which file the rest of the input is:
//   even: the model file M.SFD, named by a work file holding M.DAT. The
//         record then holds the file's leading bytes over zeros.
//   odd:  the work file MNT.WRK, beside a model file M.SFD of a known
//         pattern. Whatever the work file holds, the name is at most 22
//         characters, comes from the file or is NONAME.SFD, and the record is
//         either untouched or the pattern (or, for a name ending in .DDC
//         without a model file, the standard model's own).
// Either way start-up returns (with a key for each box that waits for one),
// the title line shows the name, and neither file changes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_machine.h"
#include "model/fileio.h"
#include "model/record.h"
#include "platform/keys.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

std::string work_folder;

void remove_work_folder() {
    ::unlink((work_folder + "/MNT.WRK").c_str());
    ::unlink((work_folder + "/M.SFD").c_str());
    ::rmdir(work_folder.c_str());
}

// A folder of its own for the whole run, made the current directory and
// removed at the end; in memory where the system has a tmpfs there, as the
// files are written anew for every input.
void enter_work_folder() {
    if (!work_folder.empty()) return;
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    std::string dir = shm ? "/dev/shm/iicadj-fuzz-model-XXXXXX" : "/tmp/iicadj-fuzz-model-XXXXXX";
    check(::mkdtemp(dir.data()) != nullptr && ::chdir(dir.c_str()) == 0);
    work_folder = dir;
    std::atexit(remove_work_folder);
}

void write_file(const char* name, std::string_view bytes) {
    std::FILE* f = std::fopen(name, "wb");
    check(f != nullptr);
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    check(std::fclose(f) == 0);
}

struct FileState {
    std::string bytes;
    struct timespec mtime {};
    bool operator==(const FileState& o) const {
        return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileState state_of(const char* name) {
    FileState s;
    struct stat st {};
    check(::stat(name, &st) == 0);
    s.mtime = st.st_mtim;
    std::ifstream in(name, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return s;
}

SfdBytes pattern() {
    SfdBytes p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return p;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    enter_work_folder();
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool work_file = data[0] & 1;
    static const SfdBytes known = pattern();
    if (work_file) {
        write_file("MNT.WRK", rest);
        write_file("M.SFD",
                   std::string_view(reinterpret_cast<const char*>(known.data()), known.size()));
    } else {
        write_file("MNT.WRK", "M.DAT\n");
        write_file("M.SFD", rest);
    }
    const FileState work_before = state_of("MNT.WRK");
    const FileState model_before = state_of("M.SFD");

    {
        fuzz::Machine t;
        for (int i = 0; i < 4; ++i) t.keys.type(pc::key::kEsc);
        check(t.run([] { model_set(0); }) == fuzz::End::Returned);

        const std::size_t length = std::strlen(workname);
        check(length <= kWorkNameLength);
        const SfdBytes record = encode_sfd(FDATA);
        if (work_file) {
            const std::string name(workname);
            check(name == "NONAME.SFD" ||
                  (rest.find(name) != std::string_view::npos &&
                   std::find_if(name.begin(), name.end(), is_space) == name.end()));
            // A name ending in .DDC without a model file of its own is a
            // standard DDC/CI model: its built-in record.
            check(!standard_model || is_standard_model_name(name));
            check(standard_model ? record == encode_sfd(standard_record())
                                 : record == SfdBytes{} || record == known);
        } else {
            check(std::string_view(workname) == "M.DAT");
            SfdBytes expected{};
            std::memcpy(expected.data(), rest.data(), std::min(rest.size(), kSfdBytes));
            check(record == expected);
        }
        // The title line's name field: right-aligned in 12 columns, or the
        // whole name from column 46 when it is longer.
        const std::string shown =
            t.text(46, 1, static_cast<int>(std::max<std::size_t>(12, length)));
        const std::string field = std::string(length < 12 ? 12 - length : 0, ' ') + workname;
        bool printable = true;
        for (char c : field) printable = printable && c >= 32 && c < 127;
        if (printable) check(shown == field);
    }

    check(state_of("MNT.WRK") == work_before);
    check(state_of("M.SFD") == model_before);
    return 0;
}
