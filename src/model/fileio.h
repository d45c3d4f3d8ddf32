// The model record, the choice of the current model at start-up, and the two
// red message boxes shown there.
//
// SFD is the record of one monitor model and, byte for byte, the model file:
// 1127 bytes, no padding, little-endian. The struct is packed so that member
// offsets equal file offsets; members are always reached by name
// (FDATA.Cal_Mnt[r][c]), never through pointers, which a packed member's
// alignment would not support. The file is converted to and from the struct
// byte by byte (model/record.h), never by copying the struct's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/whole_file.h"

#pragma pack(push, 1)

// One display mode's entry of MData; the system carries it unread.
struct Mode_Save {
    std::uint8_t Address[2];
    float Frequency[2];  // 32-bit IEEE singles
    std::int8_t Polarity;
    std::int8_t Fac_Usr;
    std::int8_t Work;
};

// The monitor's EDID block. The bytes are signed: widen them as
// (FDATA.DDC_Data.DATA[n] & 0xFF).
struct DDC {
    std::int8_t DATA[128];
};

struct SFD {
    // Geometry: row 0 the values of mode 1, row m-1 the offsets of mode m
    // (2-30) from row 0; column c is adjustment index c (0-5).
    std::int16_t Cal_Mnt[30][6];
    // Adjustment table, column k = adjustment index (26-29 unused): row 0 the
    // control code, row 1 the maximum's high byte (shown only), row 2 the
    // maximum's low byte, which alone limits the control.
    std::uint8_t ADJ_Data[3][30];
    std::uint8_t Sys_Data[15][3];  // carried unread
    Mode_Save MData[30];           // carried unread
    DDC DDC_Data;
    std::uint8_t Color_Data[15][2];  // carried unread
    // Two 8-character strings, interleaved: MANUFAC_Data[i][j] is character
    // i of string j (0 the vendor, 1 the model); no terminator.
    std::uint8_t MANUFAC_Data[8][2];
    std::uint8_t QZSYNC_Data[3][22];  // carried unread
    std::uint8_t QZ_Data[2];          // carried unread
};

#pragma pack(pop)

inline constexpr std::size_t kSfdBytes = 1127;

static_assert(sizeof(float) == 4);
static_assert(sizeof(Mode_Save) == 13);
static_assert(offsetof(Mode_Save, Address) == 0);
static_assert(offsetof(Mode_Save, Frequency) == 2);
static_assert(offsetof(Mode_Save, Polarity) == 10);
static_assert(offsetof(Mode_Save, Fac_Usr) == 11);
static_assert(offsetof(Mode_Save, Work) == 12);
static_assert(sizeof(DDC) == 128);
static_assert(sizeof(SFD) == kSfdBytes);
static_assert(offsetof(SFD, Cal_Mnt) == 0);
static_assert(offsetof(SFD, ADJ_Data) == 360);
static_assert(offsetof(SFD, Sys_Data) == 450);
static_assert(offsetof(SFD, MData) == 495);
static_assert(offsetof(SFD, DDC_Data) == 885);
static_assert(offsetof(SFD, Color_Data) == 1013);
static_assert(offsetof(SFD, MANUFAC_Data) == 1043);
static_assert(offsetof(SFD, QZSYNC_Data) == 1059);
static_assert(offsetof(SFD, QZ_Data) == 1125);

// The current model; all zero until model_set loads it. Aligned so that the
// 16-bit values of Cal_Mnt sit at even addresses (only the unread floats of
// MData are unaligned).
alignas(4) extern SFD FDATA;

// The controls by their adjustment index k, the column of ADJ_Data (the
// bars of align/bars.h keep as many entries): each one's title as its bar
// shows it, with one blank either side; entries 26-34 are null.
inline constexpr int kAdjEntries = 35;
extern const char* const adjtitle[kAdjEntries];

// The current model's name as the work file gives it (at most 22
// characters), "NONAME.SFD" without a work file, empty at start.
inline constexpr int kWorkNameLength = 22;
extern char workname[kWorkNameLength + 1];

// What start-up reads of the files, without its boxes and title: the model
// the work file "MNT.WRK" in the current directory names, and its record from
// the model file, or why they could not be had. The model file is the name
// without its last four characters, followed by ".SFD"; both are found
// without regard to case. Changes no global and shows nothing; never writes
// a file.
struct ModelLoad {
    enum class Outcome {
        Loaded,       // the whole record read
        NoWorkFile,   // no work file here, or one that cannot be read
        NameTooLong,  // its first token is longer than kWorkNameLength
        NoModelFile,  // the model file cannot be opened or read
        TooShort,     // the model file is shorter than the record
    };
    Outcome outcome = Outcome::NoWorkFile;
    // The work file names a standard DDC/CI model (is_standard_model_name):
    // no model file is read, the record is standard_record(), Loaded.
    bool standard = false;
    // The work file holds no token: the name is empty and the model file
    // ".SFD", as the rule makes them of an empty name.
    bool unnamed = false;
    std::string name;       // the model's name, as the work file gives it
    std::string file;       // the model file's name
    std::size_t bytes = 0;  // read from the model file
    SFD record{};           // those bytes over a zero record
};
ModelLoad model_load();

// A standard DDC/CI model: a monitor that speaks the standard commands, not
// the factory's. The work file names it with the extension ".DDC" (e.g.
// "VX700.DDC", without regard to case) and there is no model file of that
// name (VX700.SFD): a factory model that happens to be named so keeps its
// model file. The 1127-byte model files are not touched by it. Its record is built in:
// row 0 of ADJ_Data the standard code of each control (0 for a control the
// standard has none for), row 2 a maximum of 255 until the monitor says
// its own; the rest zero, one colour setting.
bool is_standard_model_name(const std::string& name);
SFD standard_record();
// The current model is a standard one (set by model_use).
extern bool standard_model;

// Makes a load the current model as start-up does, without boxes or title:
// workname its name ("NONAME.SFD" without a work file or with a name too
// long), the bytes it read over the leading bytes of FDATA.
void model_use(const ModelLoad& load);

// Loads the model of the work file (model_load, model_use), shows why in a
// box when it could not be had, and writes the name into the title line.
// Start-up calls it once, with flag 0. Never writes a file.
void model_set(std::uint8_t flag);

// Reads up to 1127 bytes of `file_name` over the leading bytes of FDATA; a
// file that cannot be opened is reported in a box for one second, a file
// shorter than the record in a box until a key is pressed.
void data_load(const char* file_name);

// The name of the model file model_set would load, found in the work file
// as model_set finds it; empty when it would load none (no work file, a name
// too long). Changes nothing. For checks made before
// start-up, such as that a trace file of the program does not overwrite the
// model.
std::string model_file_name();

// The files start-up reads, as it finds them (find_file): the work file and
// the model file it names. No file the program writes whole may replace
// them (platform/whole_file.h).
void keep_startup_files(std::vector<pc::KeptFile>& kept);

// `comment` in bright white on red at column x + 1, row y + 1 (1-based), for
// one second (message) or until a key (message2); then the screen and the
// console window are as before and the attribute is 0x4F.
void message(std::int8_t x, std::int8_t y, const char* comment);
void message2(std::int8_t x, std::int8_t y, const char* comment);
