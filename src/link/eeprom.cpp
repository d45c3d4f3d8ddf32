#include "link/eeprom.h"

#include "link/ddcout.h"
#include "link/identity.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "model/fileio.h"
#include "platform/pc.h"
#include "shell/screen.h"

using namespace eeprom_dump;

namespace {

// The bytes of a block message before its data, after the address byte:
// source, length (n = 20: opcode, 0xE8, device, offset, 16 bytes), opcode,
// the block-write code.
constexpr unsigned char kWriteHead[] = {kSourceByte, 0x94, 0x03, 0xE8};
// The read request's: length n = 4, opcode, the read code.
constexpr unsigned char kRequestHead[] = {kSourceByte, 0x84, 0x03, 0xE7};
constexpr int kBlockBytes = 16;  // data bytes a message
constexpr int kDataAt = 7;       // the first data byte's place in a block message

constexpr unsigned char kEdidDevice = 0xAE;
constexpr unsigned char kEdidOffset = 0x80;
constexpr int kEdidBytes = 128;
constexpr unsigned char kIdDevice = 0xAC;
constexpr unsigned char kIdOffset = 0xF0;
constexpr int kIdBytes = 16;

// The read request's checksum: the XOR of every byte before it.
constexpr unsigned char request_checksum(unsigned char device, unsigned char offset) {
    unsigned char checksum = kMonitorAddress;
    for (unsigned char b : kRequestHead) checksum ^= b;
    return static_cast<unsigned char>(checksum ^ device ^ offset);
}
static_assert(request_checksum(kEdidDevice, kEdidOffset) == 0x70);
static_assert(request_checksum(kIdDevice, kIdOffset) == 0x02);

// Where the next cell of a dump goes: row r (1 = the first), column c.
struct DumpPlace {
    int r = 0;
    int c = 0;
    // Before byte a: a new row every ten bytes. True when a row begins.
    bool next(int a) {
        if (a % kCellsPerRow != 0) return false;
        ++r;
        c = 0;
        return true;
    }
    int row() const { return r + kFirstRow - 1; }
};

// The sent half of byte a's cell, and the row's label before its first byte.
void sent_cell(DumpPlace& place, int a, unsigned char byte) {
    if (place.next(a)) {
        GotoXY(kLabelColumn - 1, place.row() - 1);
        pc::stdout_printf("%03d  :", a);
    }
    GotoXY(kSentColumn + kCellWidth * place.c - 1, place.row() - 1);
    pc::textattr(kSentAttr);
    pc::cprintf("%02X", byte);
    pc::textattr(kColonAttr);
    pc::cputs(":");
    ++place.c;
}

void read_cell(DumpPlace& place, int a, unsigned char byte) {
    place.next(a);
    GotoXY(kReadColumn + kCellWidth * place.c - 1, place.row() - 1);
    pc::textattr(kReadAttr);
    pc::cprintf("%02X", byte);
    ++place.c;
}

struct Block {
    unsigned char device;
    unsigned char offset;  // of the first message; 16 more for each next one
    const unsigned char* data;
    int bytes;
    int report_column, report_row;
    const char* ok;
};

// The whole operation for one block: wait, frame, messages, request,
// read-back, count, report, key, clear.
int write_and_verify(const Block& block) {
    if (wait_monitor() == 0 || monitor_confirmed() == 0) return -1;
    box(1, 15, 3, 5, 72, 20);

    unsigned char read[kEdidBytes];
    DumpPlace place;
    for (int k = 0; k * kBlockBytes < block.bytes; ++k) {
        // 6E 50 94 03 E8 device offset, the 16 bytes, the XOR of them all.
        const int first = kBlockBytes * k;
        unsigned char frame[kDataAt + kBlockBytes + 1];
        int n = 0;
        frame[n++] = kMonitorAddress;
        for (unsigned char b : kWriteHead) frame[n++] = b;
        frame[n++] = block.device;
        frame[n++] = static_cast<unsigned char>(block.offset + first);
        for (int a = first; a < first + kBlockBytes; ++a) frame[n++] = block.data[a];
        unsigned char checksum = 0;
        for (int i = 0; i < n; ++i) checksum ^= frame[i];
        frame[n++] = checksum;
        // Each data byte's cell as soon as the byte has gone out.
        send_frame(frame, n, [&](int i) {
            if (i >= kDataAt && i < kDataAt + kBlockBytes) {
                int a = first + i - kDataAt;
                sent_cell(place, a, block.data[a]);
            }
        });
        pc::delay(link_timing::kEepromMessagePauseMs);
    }

    const unsigned char request[] = {kMonitorAddress, kRequestHead[0],
                                     kRequestHead[1], kRequestHead[2],
                                     kRequestHead[3], block.device,
                                     block.offset,    request_checksum(block.device, block.offset)};
    send_frame(request, sizeof request);
    pc::delay(link_timing::kEepromMessagePauseMs);

    // Every byte acknowledged but the last; each cell as soon as its byte is in.
    place = DumpPlace{};
    read_block(kMonitorAddress | 1, read, block.bytes,
               [&](int a) { read_cell(place, a, read[a]); });

    unsigned char errors = 0;
    for (int a = 0; a < block.bytes; ++a)
        if (read[a] != block.data[a]) ++errors;

    GotoXY(block.report_column - 1, block.report_row - 1);
    if (errors != 0) {
        pc::textattr(kErrorAttr);
        pc::cprintf(kErrorFormat, errors);
    } else {
        pc::textattr(kOkAttr);
        pc::cputs(block.ok);
    }

    if (pc::getch() == 0) pc::getch();  // an extended key is taken whole

    // Only the background changes: the cleared cells keep the report's
    // blink bit and foreground.
    pc::window(3, 6, 78, 21);
    pc::textbackground(7);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
    return errors;
}

}  // namespace

int kx4_edid() {
    unsigned char data[kEdidBytes];
    for (int a = 0; a < kEdidBytes; ++a)
        data[a] = static_cast<unsigned char>(FDATA.DDC_Data.DATA[a] & 0xFF);
    return write_and_verify(
        {kEdidDevice, kEdidOffset, data, kEdidBytes, kEdidReportColumn, kEdidReportRow, kEdidOk});
}

int kx4_7qf() {
    // The record holds the two strings interleaved; the message carries the
    // vendor string, then the model string.
    unsigned char data[kIdBytes];
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data[8 * half + i] = FDATA.MANUFAC_Data[i][half];
    return write_and_verify(
        {kIdDevice, kIdOffset, data, kIdBytes, kIdReportColumn, kIdReportRow, kIdOk});
}
