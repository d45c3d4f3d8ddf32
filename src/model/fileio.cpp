#include "model/fileio.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "model/record.h"
#include "platform/files.h"
#include "platform/global_state.h"
#include "platform/pc.h"
#include "screen/screen.h"

alignas(4) SFD FDATA;

const char* const adjtitle[kAdjEntries] = {
    " H-POSI ",     " H-SIZE ",       " V-POSI ",       " V-SIZE ",      " S_PCC ",
    " TRAPEZOID ",  " PIN BALANCE ",  " KEY BALANCE ",  " H LINEARITY ", " V LINEARITY ",
    " CONTRAST ",   " BRIGHTNESS ",   " ABL ",          " R-DRIVE ",     " G-DRIVE ",
    " B-DRIVE ",    " SUB CONTRAST ", " R-BIAS ",       " G-BIAS ",      " B-BIAS ",
    " SUB BRIGHT ", " TILT ",         " AUDIO VOLUME ", " MIC VOLUME ",  " COLOR CURVE ",
    " DEGAUSSING ",
};

char workname[kWorkNameLength + 1];
bool standard_model;

static pc::GlobalState fileio_state([] {
    FDATA = SFD{};
    std::memset(workname, 0, sizeof workname);
    standard_model = false;
});

bool is_standard_model_name(const std::string& name) {
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".DDC";
}

SFD standard_record() {
    // Adjustment index, its standard code (MCCS 2.0): the geometry
    // (positions, sizes, pincushion, keystone and their balances, the
    // linearities), contrast and brightness, the gains as drive, the black
    // levels as bias, rotation as tilt, and the speaker and microphone
    // volumes. KEY BALANCE is 40 (43 is the vertical keystone).
    static constexpr std::pair<int, unsigned char> kCodes[] = {
        {0, 0x20},  {1, 0x22},  {2, 0x30},  {3, 0x32},  {4, 0x24},  {5, 0x42},  {6, 0x26},
        {7, 0x40},  {8, 0x2A},  {9, 0x3A},  {10, 0x12}, {11, 0x10}, {13, 0x16}, {14, 0x18},
        {15, 0x1A}, {17, 0x6C}, {18, 0x6E}, {19, 0x70}, {21, 0x44}, {22, 0x62}, {23, 0x64},
    };
    SFD record{};
    for (const auto& [index, code] : kCodes) {
        record.ADJ_Data[0][index] = code;
        record.ADJ_Data[2][index] = 255;
    }
    record.ADJ_Data[2][24] = 1;  // one colour setting
    return record;
}

namespace {

enum class WorkFile { Named, Missing, NameTooLong };

// The first token of "MNT.WRK" into `name`. A file without a token leaves
// `name` as it was. A token too long for `name` changes nothing and is
// reported; a work file that cannot be opened or read counts as missing.
WorkFile read_work_file(char (&name)[kWorkNameLength + 1]) {
    std::FILE* work = pc::open_file("MNT.WRK", "r");
    if (work == nullptr) return WorkFile::Missing;
    // Room for one character more than the name holds, so that a longer
    // token shows by its length and is never cut to a name it is not.
    char token[kWorkNameLength + 2];
    static_assert(sizeof token == 24, "the width in the format below");
    const int got = std::fscanf(work, "%23s", token);
    const bool failed = std::ferror(work) != 0;
    std::fclose(work);
    if (failed) return WorkFile::Missing;
    if (got == 1) {
        if (std::strlen(token) > kWorkNameLength) return WorkFile::NameTooLong;
        std::strcpy(name, token);
    }
    return WorkFile::Named;
}

// The model file's name for a model's name: the name without its
// four-character extension (a name shorter than four characters leaves
// nothing), followed by ".SFD".
void model_file_of(const char* name, char (&filename2)[kWorkNameLength + 1]) {
    char filename1[kWorkNameLength + 1];
    const int len = static_cast<int>(std::strlen(name));
    const int keep = len - 4 > 0 ? len - 4 : 0;
    std::memcpy(filename1, name, static_cast<std::size_t>(keep));
    filename1[keep] = '\0';
    // filename1 followed by ".SFD": at most 18 + 4 characters.
    std::memcpy(filename2, filename1, static_cast<std::size_t>(keep));
    std::memcpy(filename2 + keep, ".SFD", 5);
}

// Up to a record's bytes of the model file `file_name` into `read`: how many,
// or nothing when the file cannot be opened, or read at all.
std::optional<std::size_t> read_model_file(const char* file_name, std::uint8_t (&read)[kSfdBytes]) {
    std::FILE* file = pc::open_file(file_name, "rb");
    if (file == nullptr) return std::nullopt;
    const std::size_t got = std::fread(read, 1, sizeof read, file);
    const bool unreadable = got == 0 && std::ferror(file) != 0;
    std::fclose(file);
    if (unreadable) return std::nullopt;
    return got;
}

// `record` with its leading `count` bytes replaced by `bytes`.
SFD over(const SFD& record, const std::uint8_t* bytes, std::size_t count) {
    SfdBytes all = encode_sfd(record);
    std::memcpy(all.data(), bytes, count);
    return decode_sfd(all);
}

// The red box: the rectangle around `comment` saved, the text shown in
// bright white on red, `wait`, the rectangle and the console window put back.
void show_box(std::int8_t x, std::int8_t y, const char* comment, void (*wait)()) {
    pc::TextInfo before;
    pc::gettextinfo(&before);
    pc::window(1, 1, 80, 25);
    const int len = static_cast<int>(std::strlen(comment));
    pc::Buffer save = pc::allocate(static_cast<std::size_t>(len + 3) * 3 * 2);
    if (!save) pc::exit_no_memory("a message");
    // A rectangle off the screen is neither saved nor, later, put back.
    const int saved = pc::gettext(x, y, x + len + 2, y + 2, save.get());
    pc::textbackground(4);
    pc::textcolor(15);
    pc::gotoxy(x + 1, y + 1);
    pc::cprintf("%s", comment);
    wait();
    if (saved) pc::puttext(x, y, x + len + 2, y + 2, save.get());
    save.reset();
    pc::window(before.left, before.top, before.right, before.bottom);
}

}  // namespace

ModelLoad model_load() {
    ModelLoad load;
    char name[kWorkNameLength + 1] = "";  // workname at start-up
    switch (read_work_file(name)) {
        case WorkFile::Missing:
            load.outcome = ModelLoad::Outcome::NoWorkFile;
            return load;
        case WorkFile::NameTooLong:
            load.outcome = ModelLoad::Outcome::NameTooLong;
            return load;
        case WorkFile::Named:
            break;
    }
    load.unnamed = name[0] == '\0';
    load.name = name;
    char filename2[kWorkNameLength + 1];
    model_file_of(name, filename2);
    load.file = filename2;
    std::uint8_t read[kSfdBytes];
    const std::optional<std::size_t> got = read_model_file(filename2, read);
    if (!got && is_standard_model_name(load.name)) {
        // No model file of its own: a standard DDC/CI model.
        load.standard = true;
        load.record = standard_record();
        load.bytes = kSfdBytes;
        load.outcome = ModelLoad::Outcome::Loaded;
        return load;
    }
    if (!got) {
        load.outcome = ModelLoad::Outcome::NoModelFile;
        return load;
    }
    load.bytes = *got;
    load.record = over(SFD{}, read, *got);
    load.outcome = *got < kSfdBytes ? ModelLoad::Outcome::TooShort : ModelLoad::Outcome::Loaded;
    return load;
}

void model_use(const ModelLoad& load) {
    standard_model = load.standard;
    switch (load.outcome) {
        case ModelLoad::Outcome::NoWorkFile:
        case ModelLoad::Outcome::NameTooLong:
            std::strcpy(workname, "NONAME.SFD");
            return;
        case ModelLoad::Outcome::Loaded:
        case ModelLoad::Outcome::TooShort:
            // The bytes read replace the leading bytes of the record, as
            // data_load has it.
            FDATA = over(FDATA, encode_sfd(load.record).data(), load.bytes);
            break;
        case ModelLoad::Outcome::NoModelFile:
            break;
    }
    // A work file without a token names nothing: the name stays.
    if (!load.unnamed) std::strcpy(workname, load.name.c_str());
}

void model_set(std::uint8_t /*flag*/) {
    const ModelLoad load = model_load();
    model_use(load);
    switch (load.outcome) {
        case ModelLoad::Outcome::Loaded:
            break;
        case ModelLoad::Outcome::NoWorkFile:
            message2(20, 10, " Can't Open Model File ");
            break;
        case ModelLoad::Outcome::NameTooLong:
            message2(20, 10, " Model Name Too Long ");
            break;
        case ModelLoad::Outcome::NoModelFile:
            message(20, 10, " Can't Open File ");
            break;
        case ModelLoad::Outcome::TooShort:
            // The rest of the record stays zero, and the EEPROM screens
            // would write that into a monitor.
            message2(20, 10, " Model File Too Short ");
            break;
    }
    GotoXY(45, 0);
    pc::textattr(0x75);
    pc::cprintf("%12s", workname);
}

void data_load(const char* file_name) {
    std::uint8_t read[kSfdBytes];
    const std::optional<std::size_t> got = read_model_file(file_name, read);
    if (!got) {
        message(20, 10, " Can't Open File ");
        return;
    }
    // The bytes read replace the leading bytes of the record; the rest
    // keeps what it held, zero at start-up, and the EEPROM screens would
    // write that into a monitor.
    FDATA = over(FDATA, read, *got);
    if (*got < kSfdBytes) message2(20, 10, " Model File Too Short ");
}

std::string model_file_name() {
    char name[kWorkNameLength + 1] = "";  // workname at start-up
    if (read_work_file(name) != WorkFile::Named) return {};
    char filename2[kWorkNameLength + 1];
    model_file_of(name, filename2);
    return filename2;
}

void keep_startup_files(std::vector<pc::KeptFile>& kept) {
    const std::string work = pc::find_file("MNT.WRK");
    if (!work.empty()) kept.push_back({"the work file", work});
    if (const std::string model = model_file_name(); !model.empty()) {
        const std::string found = pc::find_file(model);
        kept.push_back({"the model file", found.empty() ? model : found});
    }
}

void message(std::int8_t x, std::int8_t y, const char* comment) {
    show_box(x, y, comment, [] { pc::delay(1000); });
}

void message2(std::int8_t x, std::int8_t y, const char* comment) {
    show_box(x, y, comment, [] {
        if (pc::getch() == 0) pc::getch();  // an extended key's scan code
    });
}
