#include "link/ddcci.h"

#include "link/frame.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "platform/pc.h"

namespace {

constexpr unsigned char kReplySource = 0x6E;  // the display's address, as its replies begin
constexpr unsigned char kHostAddress = 0x50;  // enters every reply's checksum
constexpr unsigned char kVcpReplyOpcode = 0x02;
constexpr unsigned char kFragmentOpcode = 0xE3;
constexpr int kVcpReplyLength = 8;  // bytes from the opcode to the checksum
constexpr int kTries = 3;

// A reply's framing, the part every reply shares: the source, the null
// message, the length byte against `expected` (-1: any up to `most`), the
// checksum after the `length` bytes, and the opcode. Good when all hold.
ReplyStatus framing(const unsigned char* bytes, int count, int expected, int most,
                    unsigned char opcode, int& length) {
    if (bytes[0] != kReplySource) return ReplyStatus::WrongSource;
    length = bytes[1] & 0x7F;
    if (!(bytes[1] & 0x80)) return ReplyStatus::Short;
    if (length == 0)
        return bytes[2] == (kHostAddress ^ bytes[0] ^ bytes[1]) ? ReplyStatus::Null
                                                                : ReplyStatus::BadChecksum;
    if (expected >= 0 && length < expected) return ReplyStatus::Short;
    if ((expected >= 0 && length > expected) || length > most) return ReplyStatus::Long;
    if (2 + length >= count) return ReplyStatus::Long;
    unsigned char sum = kHostAddress;
    for (int i = 0; i < 2 + length; ++i) sum ^= bytes[i];
    if (sum != bytes[2 + length]) return ReplyStatus::BadChecksum;
    if (bytes[2] != opcode) return ReplyStatus::WrongOpcode;
    return ReplyStatus::Good;
}

}  // namespace

const char* reply_word(ReplyStatus status) {
    switch (status) {
        case ReplyStatus::Good:
            return "good";
        case ReplyStatus::Unsupported:
            return "unsupported code";
        case ReplyStatus::Null:
            return "null reply";
        case ReplyStatus::NoAnswer:
            return "no answer";
        case ReplyStatus::BadChecksum:
            return "bad checksum";
        case ReplyStatus::Short:
            return "reply too short";
        case ReplyStatus::Long:
            return "reply too long";
        case ReplyStatus::WrongSource:
            return "reply not from the display (source byte)";
        case ReplyStatus::WrongOpcode:
            return "not a reply to the request (opcode)";
        case ReplyStatus::WrongCode:
            return "reply for another code";
    }
    return "?";
}

VcpReply decode_vcp_reply(const unsigned char* bytes, unsigned char code) {
    VcpReply r;
    int length = 0;
    r.status =
        framing(bytes, kVcpReplyBytes, kVcpReplyLength, kVcpReplyLength, kVcpReplyOpcode, length);
    if (r.status != ReplyStatus::Good) return r;
    r.code = bytes[4];
    if (r.code != code) {
        r.status = ReplyStatus::WrongCode;
        return r;
    }
    if (bytes[3] == 0x01) {
        r.status = ReplyStatus::Unsupported;
        return r;
    }
    if (bytes[3] != 0x00) {
        r.status = ReplyStatus::WrongOpcode;  // a result code DDC/CI does not have
        return r;
    }
    r.type = bytes[5];
    r.maximum = static_cast<unsigned>(bytes[6] << 8 | bytes[7]);
    r.current = static_cast<unsigned>(bytes[8] << 8 | bytes[9]);
    return r;
}

VcpReply get_vcp(unsigned char code) {
    const Frame request = get_vcp_frame(code);
    VcpReply none;
    pc::BusHold held;  // the request and its reply with nobody between
    if (send_frame(request.bytes, request.count) != 0) return none;
    pc::delay(link_timing::kReplyWaitMs);
    unsigned char reply[kVcpReplyBytes];
    if (read_block(kMonitorAddress | 1, reply, kVcpReplyBytes) != 0) return none;
    return decode_vcp_reply(reply, code);
}

int set_vcp_standard(unsigned char code, unsigned value) {
    const Frame frame = set_vcp_standard_frame(code, value);
    const int r = send_frame(frame.bytes, frame.count);
    pc::delay(link_timing::kMessagePauseMs);
    return r == 0 ? 1 : 0;
}

bool read_edid(unsigned char (&edid)[kEdidReadBytes]) {
    const unsigned char from_start[] = {0xA0, 0x00};
    pc::BusHold held;
    if (send_frame(from_start, 2) != 0) return false;
    return read_block(0xA1, edid, kEdidReadBytes) == 0;
}

Fragment decode_fragment(const unsigned char* bytes, int count, unsigned offset) {
    Fragment f;
    int length = 0;
    f.status = framing(bytes, count, -1, 3 + kFragmentBytes, kFragmentOpcode, length);
    if (f.status != ReplyStatus::Good) return f;
    if (length < 3) {
        f.status = ReplyStatus::Short;
        return f;
    }
    if (static_cast<unsigned>(bytes[3] << 8 | bytes[4]) != offset) {
        f.status = ReplyStatus::WrongCode;
        return f;
    }
    f.data.assign(reinterpret_cast<const char*>(bytes + 5), static_cast<std::size_t>(length - 3));
    return f;
}

namespace {

Fragment read_fragment(unsigned offset) {
    const Frame request = capabilities_frame(offset);
    Fragment none;
    pc::BusHold held;
    if (send_frame(request.bytes, request.count) != 0) return none;
    pc::delay(link_timing::kCapabilitiesWaitMs);
    unsigned char reply[kFragmentReplyBytes];
    if (read_block(kMonitorAddress | 1, reply, kFragmentReplyBytes) != 0) return none;
    return decode_fragment(reply, kFragmentReplyBytes, offset);
}

}  // namespace

Capabilities read_capabilities() {
    Capabilities caps;
    for (;;) {
        const auto offset = static_cast<unsigned>(caps.text.size());
        Fragment f;
        for (int t = 0; t < kTries && f.status != ReplyStatus::Good; ++t) f = read_fragment(offset);
        if (f.status != ReplyStatus::Good) {
            caps.status = f.status;
            caps.failed_at = offset;
            return caps;
        }
        if (f.data.empty()) break;
        ++caps.fragments;
        caps.text += f.data;
        if (caps.text.size() > kCapabilitiesLimit) {
            caps.status = ReplyStatus::Long;
            caps.failed_at = offset;
            return caps;
        }
    }
    // A string ends at its NUL, where a display sends one.
    if (auto nul = caps.text.find('\0'); nul != std::string::npos) caps.text.resize(nul);
    caps.status = ReplyStatus::Good;
    return caps;
}
