// The standard DDC/CI exchanges: Get VCP Feature, the capabilities string,
// the standard Set VCP Feature and the save, from the host's source byte
// 0x51, with the standard's waits and tries (link/timing.h).
//
// A request is a frame of frame.h sent with send_frame, and its reply a
// block read at 0x6F with read_block, on whichever level the machine has
// (transfer.h): on the line level byte by byte through the byte layer, on the
// message level one transfer each. Replies come from the display's address:
//
//   VCP reply       6E 88 02 result vcp type max-hi max-lo cur-hi cur-lo checksum
//   fragment        6E (80+3+n) E3 offset-hi offset-lo n bytes    checksum
//   null message    6E 80 BE
//
// the checksum the XOR of 0x50 (the host's address as the display sees it)
// and every byte before it. Each read takes one byte more than the reply
// has (ddc::kReplySlack): a display that begins its replies with 6E twice is
// read whole, and the first 6E dropped.
//
// An exchange that does not come back well is tried again, a new request
// and a new read each time, with a longer wait before each read: up to
// kExchangeTries exchanges, of them at most kNullRetries more after a null
// reply. A request or a read the display does not acknowledge is not tried
// again (the bus, not the reply, is at fault). An exchange that needed more
// than one try says so to whoever watches the bus (pc::bus_note: the trace
// writes "# get VCP 10: try 3 answered, after null reply (1-2)").
#pragma once

#include <string>

#include "ddc/edid.h"
#include "ddc/protocol.h"
#include "link/capabilities.h"

// How a reply came back.
enum class ReplyStatus {
    Good,         // well framed, checked, for what was asked
    Unsupported,  // the display says it has no such control (result 01)
    Null,         // the null message: nothing to say
    NoAnswer,     // the request or the read was not acknowledged
    BadChecksum,  // the checksum does not match the bytes
    NoLength,     // the byte after the source is no length byte (bit 7 clear)
    Short,        // the length byte says fewer bytes than the reply has
    Long,         // ... more
    WrongSource,  // not from the display's address 6E
    WrongOpcode,  // not the reply asked for
    WrongCode,    // the reply to another control, or another fragment
    AllZero,      // every byte read was 00 (nothing drove the data line)
};

// The status in a few words, e.g. "unsupported code", "bad checksum".
const char* reply_word(ReplyStatus status);

struct VcpReply {
    ReplyStatus status = ReplyStatus::NoAnswer;
    unsigned char code = 0;
    unsigned char type = 0;  // 00 set parameter, 01 momentary
    unsigned maximum = 0;
    unsigned current = 0;
    int tries = 0;  // the exchange this reply came from: 1 the first
    // A reply the display meant: a value, or that it has no such control.
    bool answered() const {
        return status == ReplyStatus::Good || status == ReplyStatus::Unsupported;
    }
};

// The `count` bytes read after a Get VCP Feature for `code`, judged (a
// leading 6E given twice dropped).
VcpReply decode_vcp_reply(const unsigned char* bytes, int count, unsigned char code);

// Asks the display for control `code`: the request, the standard wait, the
// reply read and judged, tried again as above until it comes back well.
VcpReply get_vcp(unsigned char code);

// Waits out what is left of the wait after the last exchange, so that a
// caller timing the next one times the exchange alone.
void settle_standard();

// Sets control `code` to the 16-bit `value` with the standard frame, after
// what is left of the last exchange's wait; the next message waits
// kAfterSetMs. 1 = the display acknowledged every byte (the transfer went
// through), else 0.
int set_vcp_standard(unsigned char code, unsigned value);

// The standard controls of an alignment: luminance and contrast, the
// gains, the geometry with the linearities and the key balance, the audio
// volumes, the black levels (10 12, 16 18 1A, 20 22 24 26 2A 30 32 3A 40 42
// 44, 62 64, 6C 6E 70), the codes of a standard model's record: what a save
// reads when the display sends no capabilities string.
inline constexpr unsigned char kAlignmentCodes[] = {0x10, 0x12, 0x16, 0x18, 0x1A, 0x20, 0x22,
                                                    0x24, 0x26, 0x2A, 0x30, 0x32, 0x3A, 0x40,
                                                    0x42, 0x44, 0x62, 0x64, 0x6C, 0x6E, 0x70};

// How a display keeps what was set: by Save Current Settings (command 0C)
// where its capabilities list that command, else by VCP B0 = 01 where they
// list B0, else by neither (the values hold until it is switched off, or
// it keeps them of itself).
enum class SaveBy { SaveCommand, SettingsCode, Neither };
SaveBy save_by(const ParsedCapabilities& caps);
// "Save Current Settings (command 0C)", "B0 = 01", "neither".
const char* save_words(SaveBy by);
// Sends the save (nothing for Neither), then waits kAfterSaveMs: the
// display writes its memory. 1 = acknowledged; 0 not, or Neither.
int save_settings(SaveBy by);

// The EDID as a PC reads it, the offset 0 written at 0xA0, then the 128
// bytes read at 0xA1: on the line level byte by byte, the offset sent only
// once the EEPROM has acknowledged its address and the bytes read only once
// it has acknowledged the read address; on the message level by
// pc::i2c_read_edid. True when the EEPROM acknowledged all of that (the
// transfers went through); `edid` then holds the block.
bool read_edid(ddc::Edid& edid);

// One fragment of the capabilities string: at most 32 bytes, read whole
// (and the byte a doubled 6E takes).
inline constexpr int kFragmentReplyBytes = 6 + ddc::kFragmentBytes;

struct Fragment {
    ReplyStatus status = ReplyStatus::NoAnswer;
    std::string data;  // Good: the fragment's bytes (none: the string is over)
    int tries = 0;     // the exchange it came from
};

// The `count` bytes read after a capabilities request from `offset`, judged.
Fragment decode_fragment(const unsigned char* bytes, int count, unsigned offset);

// The longest capabilities string read: 16 KiB is many times any display's.
inline constexpr unsigned kCapabilitiesLimit = 16384;

struct Capabilities {
    ReplyStatus status = ReplyStatus::NoAnswer;  // of the fragment that ended it
    std::string text;                            // the fragments assembled (so far, when it failed)
    int fragments = 0;                           // read well
    unsigned failed_at = 0;                      // not Good: the offset of the fragment that failed
};

// The capabilities string, fragment after fragment from offset 0 until an
// empty one, each an exchange tried again as above; a string longer than
// kCapabilitiesLimit ends as Long.
Capabilities read_capabilities();
