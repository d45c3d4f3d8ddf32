// iicadj-model: builds a model file from its text description, and dumps a
// model file as that text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "model/record.h"
#include "model_text.h"

namespace {

constexpr const char* kUsage =
    "usage: iicadj-model build TEXT MODEL.SFD   write the model file described by TEXT\n"
    "       iicadj-model dump MODEL.SFD [TEXT]  write the description of a model file\n"
    "                                           (to standard output without TEXT)\n"
    "       iicadj-model --help\n"
    "       iicadj-model --version\n"
    "\n"
    "A model file is the 1127-byte record the alignment tool loads: the name in its\n"
    "work file MNT.WRK with the last four characters replaced by .SFD. The text\n"
    "names each member of the record in a [section] of \"label: values\" rows; dump\n"
    "writes every section with comments that explain it, and build turns that text\n"
    "back into exactly the same bytes.\n";

// The whole file, or nothing with a message.
std::optional<std::string> read_all(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "iicadj-model: %s: %s\n", path, std::strerror(errno));
        return std::nullopt;
    }
    std::string data;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "iicadj-model: %s: cannot be read\n", path);
        return std::nullopt;
    }
    return data;
}

bool write_all(const char* path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "iicadj-model: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "iicadj-model: %s: could not be written completely\n", path);
        return false;
    }
    return true;
}

int build(const char* text_path, const char* model_path) {
    const std::optional<std::string> text = read_all(text_path);
    if (!text) return 1;
    SFD record;
    TextError error;
    if (!parse_model_text(*text, record, error)) {
        std::fprintf(stderr, "%s:%d: %s\n", text_path, error.line, error.message.c_str());
        return 1;
    }
    const std::uint8_t stored = record.DDC_Data.DATA[127] & 0xFF;
    if (stored != edid_checksum(record))
        std::fprintf(stderr,
                     "iicadj-model: warning: %s: EDID checksum byte is %02X, the block adds up "
                     "with %02X\n",
                     text_path, stored, edid_checksum(record));
    const SfdBytes bytes = encode_sfd(record);
    return write_all(model_path, bytes.data(), bytes.size()) ? 0 : 1;
}

int dump(const char* model_path, const char* text_path) {
    const std::optional<std::string> data = read_all(model_path);
    if (!data) return 1;
    if (data->size() > kSfdBytes) {
        std::fprintf(stderr, "iicadj-model: %s: %zu bytes, a model file has exactly %zu\n",
                     model_path, data->size(), kSfdBytes);
        return 1;
    }
    // A short file is shown as the alignment tool loads it: the record's
    // leading bytes, the rest zero.
    if (data->size() < kSfdBytes)
        std::fprintf(stderr,
                     "iicadj-model: warning: %s: %zu bytes, a model file has %zu; the rest is "
                     "shown as zero, as the alignment tool loads it\n",
                     model_path, data->size(), kSfdBytes);
    SfdBytes bytes{};
    std::memcpy(bytes.data(), data->data(), data->size());
    const std::string text = print_model_text(decode_sfd(bytes));
    if (text_path != nullptr) return write_all(text_path, text.data(), text.size()) ? 0 : 1;
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version" && argc == 2) {
        std::fputs("iicadj-model " IICADJ_VERSION "\n", stdout);
        return 0;
    }
    if (command == "build" && argc == 4) return build(argv[2], argv[3]);
    if (command == "dump" && (argc == 3 || argc == 4))
        return dump(argv[2], argc == 4 ? argv[3] : nullptr);
    std::fputs(kUsage, stderr);
    return 2;
}
