#include "link/ddcci.h"

#include "ddc/protocol.h"
#include "link/frame.h"
#include "link/iic.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "platform/pc.h"

namespace {

constexpr int kVcpReplyLength = 8;  // bytes from the opcode to the checksum
constexpr int kTries = 3;

// A reply's framing, the part every reply shares: the source, the null
// message, the length byte against `expected` (-1: any up to `most`), the
// checksum after the `length` bytes, and the opcode. Good when all hold.
ReplyStatus framing(const unsigned char* bytes, int count, int expected, int most,
                    unsigned char opcode, int& length) {
    if (bytes[0] != ddc::kMonitorAddress) return ReplyStatus::WrongSource;
    length = bytes[1] & 0x7F;
    if (!(bytes[1] & ddc::kLengthFlag)) return ReplyStatus::Short;
    if (length == 0)
        return bytes[2] == (ddc::kHostAddress ^ bytes[0] ^ bytes[1]) ? ReplyStatus::Null
                                                                     : ReplyStatus::BadChecksum;
    if (expected >= 0 && length < expected) return ReplyStatus::Short;
    if ((expected >= 0 && length > expected) || length > most) return ReplyStatus::Long;
    if (2 + length >= count) return ReplyStatus::Long;
    unsigned char sum = ddc::kHostAddress;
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
    r.status = framing(bytes, ddc::kVcpReplyBytes, kVcpReplyLength, kVcpReplyLength, ddc::kVcpReply,
                       length);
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
    unsigned char reply[ddc::kVcpReplyBytes];
    if (read_block(ddc::kMonitorRead, reply, ddc::kVcpReplyBytes) != 0) return none;
    return decode_vcp_reply(reply, code);
}

int set_vcp_standard(unsigned char code, unsigned value) {
    const Frame frame = set_vcp_standard_frame(code, value);
    const int r = send_frame(frame.bytes, frame.count);
    pc::delay(link_timing::kMessagePauseMs);
    return r == 0 ? 1 : 0;
}

bool read_edid(ddc::Edid& edid) {
    if (pc::message_bus()) return pc::i2c_read_edid(edid) == pc::TransferStatus::Ok;
    const bool addressed = IIC_START(ddc::kEdidAddress) == 0 && IIC_SEND(0) == 0;
    IIC_STOP();
    if (!addressed) return false;
    const bool answered = IIC_START(ddc::kEdidRead) == 0;
    if (answered)
        for (std::size_t i = 0; i < edid.size(); ++i)
            edid[i] = static_cast<std::uint8_t>(IIC_READ(i == edid.size() - 1));
    IIC_STOP();
    return answered;
}

Fragment decode_fragment(const unsigned char* bytes, int count, unsigned offset) {
    Fragment f;
    int length = 0;
    f.status = framing(bytes, count, -1, 3 + ddc::kFragmentBytes, ddc::kCapabilitiesReply, length);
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
    if (read_block(ddc::kMonitorRead, reply, kFragmentReplyBytes) != 0) return none;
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
