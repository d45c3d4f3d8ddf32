#include "model/fileio.h"

#include <cstdio>
#include <cstring>

#include "model/record.h"
#include "platform/files.h"
#include "platform/global_state.h"
#include "platform/pc.h"
#include "shell/screen.h"

alignas(4) SFD FDATA;
char workname[kWorkNameLength + 1];

static pc::GlobalState fileio_state([] {
    FDATA = SFD{};
    std::memset(workname, 0, sizeof workname);
});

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

void model_set(std::uint8_t /*flag*/) {
    char filename2[kWorkNameLength + 1];
    switch (read_work_file(workname)) {
        case WorkFile::Named:
            model_file_of(workname, filename2);
            data_load(filename2);
            break;
        case WorkFile::Missing:
            message2(20, 10, " Can't Open Model File ");
            std::strcpy(workname, "NONAME.SFD");
            break;
        case WorkFile::NameTooLong:
            message2(20, 10, " Model Name Too Long ");
            std::strcpy(workname, "NONAME.SFD");
            break;
    }
    GotoXY(45, 0);
    pc::textattr(0x75);
    pc::cprintf("%12s", workname);
}

void data_load(const char* file_name) {
    std::FILE* file = pc::open_file(file_name, "rb");
    if (file != nullptr) {
        std::uint8_t read[kSfdBytes];
        const std::size_t got = std::fread(read, 1, sizeof read, file);
        const bool unreadable = got == 0 && std::ferror(file) != 0;
        std::fclose(file);
        if (!unreadable) {
            // The bytes read replace the leading bytes of the record; the
            // rest keeps what it held.
            SfdBytes bytes = encode_sfd(FDATA);
            std::memcpy(bytes.data(), read, got);
            FDATA = decode_sfd(bytes);
            // The rest of the record keeps what it held, zero at start-up,
            // and the EEPROM screens would write that into a monitor.
            if (got < kSfdBytes) message2(20, 10, " Model File Too Short ");
            return;
        }
    }
    message(20, 10, " Can't Open File ");
}

std::string model_file_name() {
    char name[kWorkNameLength + 1] = "";  // workname at start-up
    if (read_work_file(name) != WorkFile::Named) return {};
    char filename2[kWorkNameLength + 1];
    model_file_of(name, filename2);
    return filename2;
}

void message(std::int8_t x, std::int8_t y, const char* comment) {
    show_box(x, y, comment, [] { pc::delay(1000); });
}

void message2(std::int8_t x, std::int8_t y, const char* comment) {
    show_box(x, y, comment, [] {
        if (pc::getch() == 0) pc::getch();  // an extended key's scan code
    });
}
