// The EEPROM block writes of the EEPROM pull-down, each with its read-back
// and a hex dump of what was sent beside what came back.
//
// kx4_edid writes the model's EDID block (FDATA.DDC_Data, 128 bytes) in eight
// messages of 16 bytes at device byte 0xAE, offsets 0x80 + 16 k; kx4_7qf
// writes the manufacturer ID (FDATA.MANUFAC_Data, the vendor string then the
// model string) in one message at device byte 0xAC, offset 0xF0. Each
// message is 6E 50 94 03 E8 device offset, 16 bytes, then the XOR of every
// byte before it; 50 ms follow it. Then the read request 6E 50 84 03 E7
// device offset checksum, 50 ms, and the block is read at 0x6F (every byte
// acknowledged but the last). Acknowledges are not looked at: the count of
// bytes that came back different is the only check. The model is only read.
//
// The dump frame covers 1-based columns 4-73, rows 6-21; cells of ten bytes
// a row from row 7, the sent byte written as soon as it went on the bus, the
// byte read as soon as it came back. After the report a key (discarded)
// clears columns 3-78, rows 6-21.
#pragma once

// Both wait for the monitor first (wait_monitor), then make sure of it
// (monitor_confirmed, identity.h); Esc in the wait, or N or Esc to the
// question about another monitor, leaves at once, with nothing drawn or
// sent, and returns -1. Otherwise they return the count
// of differing bytes once a key has been pressed after the report.
int kx4_edid();
int kx4_7qf();

// What one block write and verify came to.
struct EepromResult {
    bool sent = false;  // false: Esc during the wait, nothing sent
    int messages = 0;   // block messages sent: 8 for the EDID, 1 for the ID
    // Whether each block message, the read request and the read's address
    // went through acknowledged (on the line level every byte of it).
    bool acknowledged[8] = {};
    bool request_acknowledged = false;
    bool read_acknowledged = false;
    int errors = 0;  // bytes read back different, as the report counts them
};

// The last write's result, kept for whoever asks after the screen is gone
// (a command run without a terminal); as at start before the first write.
extern EepromResult eeprom_result;

// kx4_edid and kx4_7qf up to their report: the wait, the dump and the
// report drawn, no key waited for and nothing cleared after it. For a
// caller without a screen (the dump is drawn into video memory all the
// same); also kept in eeprom_result.
EepromResult edid_write();
EepromResult id_write();

// The dump and its reports (1-based columns and rows; attribute bytes).
namespace eeprom_dump {
inline constexpr int kLabelColumn = 6;  // "%03d  :", in the colours already there
inline constexpr int kSentColumn = 13;  // + 6 c: "%02X" then ":"
inline constexpr int kReadColumn = 16;  // + 6 c: "%02X"
inline constexpr int kFirstRow = 7;     // the row of bytes 0-9
inline constexpr int kCellsPerRow = 10;
inline constexpr int kCellWidth = 6;
inline constexpr int kSentAttr = 0x1F;   // bright white on blue
inline constexpr int kColonAttr = 0x13;  // cyan on blue
inline constexpr int kReadAttr = 0x1D;   // light magenta on blue
inline constexpr int kErrorAttr = 0x9D;  // blinking light magenta on blue
inline constexpr int kOkAttr = 0x9F;     // blinking bright white on blue
inline constexpr const char* kErrorFormat = "Error bytes = %3d";
inline constexpr const char* kEdidOk = "EDID Write OK !!";
inline constexpr const char* kIdOk = "Manufacture ID Write OK !!";
inline constexpr int kEdidReportColumn = 62, kEdidReportRow = 20;
inline constexpr int kIdReportColumn = 26, kIdReportRow = 15;
}  // namespace eeprom_dump
