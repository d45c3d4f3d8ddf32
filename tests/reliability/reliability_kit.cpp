/*
 * Captures the on-disk state of files so that a test can compare it before and after a run, and
 * prepares the sample model that the screen tests drive. The bench copies the demo files into its
 * own folder, stamps the model there, then decodes the record from the stamped bytes. The table at
 * the end steers the key driver to each screen.
 */
#include "reliability_kit.h"

#include <fstream>
#include <iterator>

#include "model/record.h"

namespace test {

namespace fs = std::filesystem;

bool FileStamp::operator==(const FileStamp& o) const {
    return exists == o.exists && link_mode == o.link_mode && mode == o.mode && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec && bytes == o.bytes;
}

FileStamp stamp(const fs::path& path) {
    FileStamp s;
    struct stat link {};
    // lstat does not follow links, so a dangling link still counts as existing, with mode and size
    // left at 0.
    if (::lstat(path.c_str(), &link) != 0) return s;
    s.exists = true;
    s.link_mode = link.st_mode;
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        s.mode = target.st_mode;
        // A device's times move with whatever else uses it.
        if (!S_ISCHR(target.st_mode) && !S_ISBLK(target.st_mode)) {
            s.size = target.st_size;
            s.mtime = target.st_mtim;
            s.ctime = target.st_ctim;
        }
        // Only regular files are read, since opening a FIFO could block.
        if (S_ISREG(target.st_mode)) s.bytes = read_bytes(path);
    }
    return s;
}

std::ostream& operator<<(std::ostream& out, const FileStamp& s) {
    if (!s.exists) return out << "(no file)";
    // The bytes are not printed, so stamps differing only there look alike.
    return out << "mode " << std::oct << s.link_mode << "/" << s.mode << std::dec << ", " << s.size
               << " bytes, mtime " << s.mtime.tv_sec << "." << s.mtime.tv_nsec << ", ctime "
               << s.ctime.tv_sec << "." << s.ctime.tv_nsec;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

SampleBench::SampleBench() {
    const fs::path demo(IICADJ_DEMO_DIR);
    dir.write("MNT.WRK", read_bytes(demo / "MNT.WRK"));
    dir.write("CM1795.SFD", read_bytes(demo / "CM1795.SFD"));
    model_file = dir.path() / "CM1795.SFD";
    model_stamp = stamp(model_file);
    SfdBytes bytes{};
    // Taken from the stamp, so the decoded model and the later comparison rest on the same read.
    const std::string file = model_stamp.bytes;
    std::copy(file.begin(), file.end(), bytes.begin());
    model = decode_sfd(bytes);
}

// The numbers are key presses: {2, 2} means Right twice, Enter, Down twice, Enter. Code 0xE4
// serves two dialogs, told apart by value.
const std::vector<MonitorScreen> kMonitorScreens = {
    {"geometry", 0, 0, ScreenKind::Prompted},
    {"tilt", 0, 1, ScreenKind::Adjust},
    {"drive", 1, 0, ScreenKind::Prompted},
    {"luminance", 1, 1, ScreenKind::Adjust},
    {"preset_start", 2, 0, ScreenKind::Dialog, 0xE0, 0},
    {"preset_exit", 2, 1, ScreenKind::Dialog, 0xE2, 0},
    {"user_mode_clear", 2, 2, ScreenKind::Dialog, 0xE4, 1},
    {"eeprom_clear", 4, 0, ScreenKind::Dialog, 0xE4, 0},
    {"manufacturer_id", 4, 1, ScreenKind::Eeprom},
    {"edid", 4, 2, ScreenKind::Eeprom},
};

}  // namespace test
