#include "link/eeprom.h"

#include "ddc/factory.h"
#include "link/ddcout.h"
#include "link/frame.h"
#include "link/identity.h"
#include "link/monitor_wait.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "model/edid_stamp.h"
#include "model/fileio.h"
#include "platform/global_state.h"
#include "platform/pc.h"
#include "screen/screen.h"

using namespace eeprom_dump;

namespace {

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

// The operation for one block up to its report: wait, make sure of the
// monitor, frame, messages, request, read-back, count, report.
EepromResult write_and_verify(const Block& block) {
    EepromResult result;
    eeprom_result = result;
    if (wait_monitor() == 0 || monitor_confirmed() == 0) return result;
    result.sent = true;
    box(1, 15, 3, 5, 72, 20);
    // The block's messages, its read request and read-back with no other
    // program's message between (a desktop's brightness applet).
    pc::BusHold held;

    unsigned char read[ddc::kEdidBytes];  // the longest block
    DumpPlace place;
    for (int k = 0; k * ddc::kEepromBlockBytes < block.bytes; ++k) {
        // 6E 50 94 03 E8 device offset, the 16 bytes, the XOR of them all.
        const int first = ddc::kEepromBlockBytes * k;
        const Frame frame = eeprom_block_frame(
            block.device, static_cast<unsigned char>(block.offset + first), block.data + first);
        // Each data byte's cell as soon as the byte has gone out. A message
        // after a block waits for the monitor to have stored it.
        const unsigned wait = k == 0 ? 0 : link_timing::kEepromPollMs;
        result.acknowledged[k] =
            send_frame_when_heard(frame.bytes, frame.count, wait, [&](int i) {
                if (i >= kEepromDataAt && i < kEepromDataAt + ddc::kEepromBlockBytes) {
                    int a = first + i - kEepromDataAt;
                    sent_cell(place, a, block.data[a]);
                }
            }) == 0;
        ++result.messages;
        pc::delay(link_timing::kEepromMessagePauseMs);
    }

    const Frame request = eeprom_request_frame(block.device, block.offset);
    result.request_acknowledged =
        send_frame_when_heard(request.bytes, request.count, link_timing::kEepromPollMs) == 0;
    pc::delay(link_timing::kEepromMessagePauseMs);

    // Every byte acknowledged but the last; each cell as soon as its byte is in.
    place = DumpPlace{};
    result.read_acknowledged = read_block(ddc::kMonitorRead, read, block.bytes,
                                          [&](int a) { read_cell(place, a, read[a]); }) == 0;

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
    result.errors = errors;
    eeprom_result = result;
    return result;
}

// The screens' operation: the write and verify, then a key after the
// report, and the dump cleared. The count of differing bytes, -1 for none
// sent.
int write_verify_and_clear(const Block& block) {
    const EepromResult result = write_and_verify(block);
    if (!result.sent) return -1;
    if (pc::getch() == 0) pc::getch();  // an extended key is taken whole

    // Only the background changes: the cleared cells keep the report's
    // blink bit and foreground.
    pc::window(3, 6, 78, 21);
    pc::textbackground(7);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
    return result.errors;
}

// The EDID block of the model, its bytes copied into `data`.
Block edid_block(ddc::Edid& data) {
    data = model_edid(FDATA);
    return {ddc::kEdidDevice,  ddc::kEdidOffset, data.data(), static_cast<int>(data.size()),
            kEdidReportColumn, kEdidReportRow,   kEdidOk};
}

// The manufacturer ID block of the model. The record holds the two strings
// interleaved; the message carries the vendor string, then the model string.
using IdData = unsigned char[ddc::kManufacturerIdBytes];
Block id_block(IdData& data) {
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data[8 * half + i] = FDATA.MANUFAC_Data[i][half];
    return {ddc::kManufacturerIdDevice,
            ddc::kManufacturerIdOffset,
            data,
            ddc::kManufacturerIdBytes,
            kIdReportColumn,
            kIdReportRow,
            kIdOk};
}

}  // namespace

EepromResult eeprom_result;

static pc::GlobalState eeprom_state([] { eeprom_result = EepromResult{}; });

int kx4_edid() {
    ddc::Edid data;
    return write_verify_and_clear(edid_block(data));
}

int kx4_7qf() {
    IdData data;
    return write_verify_and_clear(id_block(data));
}

EepromResult edid_write() {
    ddc::Edid data;
    return write_and_verify(edid_block(data));
}

EepromResult id_write() {
    IdData data;
    return write_and_verify(id_block(data));
}
