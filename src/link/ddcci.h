// The standard DDC/CI reads: Get VCP Feature and the capabilities string,
// and the standard Set VCP Feature, from the host's source byte 0x51.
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
// and every byte before it.
#pragma once

#include <string>

#include "ddc/edid.h"
#include "ddc/protocol.h"

// How a reply came back.
enum class ReplyStatus {
    Good,         // well framed, checked, for what was asked
    Unsupported,  // the display says it has no such control (result 01)
    Null,         // the null message: nothing to say
    NoAnswer,     // the request or the read was not acknowledged
    BadChecksum,  // the checksum does not match the bytes
    Short,        // the length byte says fewer bytes than the reply has
    Long,         // ... more
    WrongSource,  // not from the display's address 6E
    WrongOpcode,  // not the reply asked for
    WrongCode,    // the reply to another control, or another fragment
};

// The status in a few words, e.g. "unsupported code", "bad checksum".
const char* reply_word(ReplyStatus status);

struct VcpReply {
    ReplyStatus status = ReplyStatus::NoAnswer;
    unsigned char code = 0;
    unsigned char type = 0;  // 00 set parameter, 01 momentary
    unsigned maximum = 0;
    unsigned current = 0;
};

// The 11 bytes read after a Get VCP Feature for `code`, judged.
VcpReply decode_vcp_reply(const unsigned char* bytes, unsigned char code);

// Asks the display for control `code`: the request, the standard wait, the
// reply read and judged.
VcpReply get_vcp(unsigned char code);

// Sets control `code` to the 16-bit `value` with the standard frame. 1 = the
// display acknowledged every byte (the transfer went through), else 0.
int set_vcp_standard(unsigned char code, unsigned value);

// The standard controls of an alignment: luminance and contrast, the
// gains, the geometry, the black levels (10 12, 16 18 1A, 20 22 24 26 30 32
// 42 43 44, 6C 6E 70): what a save reads when the display sends no
// capabilities string.
inline constexpr unsigned char kAlignmentCodes[] = {0x10, 0x12, 0x16, 0x18, 0x1A, 0x20,
                                                    0x22, 0x24, 0x26, 0x30, 0x32, 0x42,
                                                    0x43, 0x44, 0x6C, 0x6E, 0x70};
// The standard save: Set VCP B0 = 01 stores the current settings.
inline constexpr unsigned char kSettingsCode = 0xB0;

// The EDID as a PC reads it, the offset 0 written at 0xA0, then the 128
// bytes read at 0xA1: on the line level byte by byte, the offset sent only
// once the EEPROM has acknowledged its address and the bytes read only once
// it has acknowledged the read address; on the message level by
// pc::i2c_read_edid. True when the EEPROM acknowledged all of that (the
// transfers went through); `edid` then holds the block.
bool read_edid(ddc::Edid& edid);

// One fragment of the capabilities string: at most 32 bytes, read whole.
inline constexpr int kFragmentReplyBytes = 6 + ddc::kFragmentBytes;

struct Fragment {
    ReplyStatus status = ReplyStatus::NoAnswer;
    std::string data;  // Good: the fragment's bytes (none: the string is over)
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
// empty one. A fragment that does not come back well is asked for again, up
// to three times in all; a string longer than kCapabilitiesLimit ends as
// Long.
Capabilities read_capabilities();
