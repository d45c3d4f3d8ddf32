#include "link/ddcci.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ddc/mccs.h"
#include "ddc/protocol.h"
#include "link/frame.h"
#include "link/iic.h"
#include "link/timing.h"
#include "link/transfer.h"
#include "platform/global_state.h"
#include "platform/pc.h"

namespace {

constexpr int kVcpReplyLength = 8;  // bytes from the opcode to the checksum
constexpr int kVcpRead = ddc::kVcpReplyBytes + ddc::kReplySlack;
constexpr int kFragmentRead = kFragmentReplyBytes + ddc::kReplySlack;

// The machine's time (ms) before which no standard message goes: the wait
// after the last exchange, kept by the next one.
std::uint64_t quiet_until = 0;

pc::GlobalState ddcci_state([] { quiet_until = 0; });

// Waits out what is left of the last exchange's wait.
void wait_quiet() {
    const std::uint64_t now = pc::milliseconds();
    if (now < quiet_until) pc::delay(static_cast<unsigned>(quiet_until - now));
}

// The next standard message waits `ms` from now (or longer, if it must
// already).
void quiet_for(unsigned ms) { quiet_until = std::max(quiet_until, pc::milliseconds() + ms); }

// A reply as read, a leading 6E given twice taken away.
struct Read {
    const unsigned char* bytes;
    int count;
};
Read unslack(const unsigned char* bytes, int count) {
    if (count >= 2 && bytes[0] == ddc::kMonitorAddress && bytes[1] == ddc::kMonitorAddress)
        return {bytes + 1, count - 1};
    return {bytes, count};
}

bool all_zero(const unsigned char* bytes, int count) {
    return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

// A reply's framing, the part every reply shares: the source, the null
// message, the length byte against `expected` (-1: any up to `most`), the
// checksum after the `length` bytes, and the opcode. Good when all hold.
ReplyStatus framing(const unsigned char* bytes, int count, int expected, int most,
                    unsigned char opcode, int& length) {
    if (all_zero(bytes, count)) return ReplyStatus::AllZero;
    if (bytes[0] != ddc::kMonitorAddress) return ReplyStatus::WrongSource;
    length = bytes[1] & 0x7F;
    if (!(bytes[1] & ddc::kLengthFlag)) return ReplyStatus::NoLength;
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

// One exchange: what is left of the last one's wait, the request, `wait_ms`,
// the read of `count` bytes into `reply`, with nobody between on a message
// bus; the next message waits kAfterReplyMs. False when the request or the
// read was not acknowledged.
bool exchange(const Frame& request, unsigned wait_ms, unsigned char* reply, int count) {
    wait_quiet();
    pc::BusHold held;  // the request and its reply with nobody between
    if (send_frame(request.bytes, request.count) != 0) return false;
    pc::delay(wait_ms);
    const bool read = read_block(ddc::kMonitorRead, reply, count) == 0;
    quiet_for(link_timing::kAfterReplyMs);
    return read;
}

// The failures of the tries before the last, in runs: "null reply (1-2),
// bad checksum (3)".
std::string failures_text(const std::vector<ReplyStatus>& failed) {
    std::string text;
    for (std::size_t i = 0; i < failed.size();) {
        std::size_t j = i;
        while (j + 1 < failed.size() && failed[j + 1] == failed[i]) ++j;
        if (!text.empty()) text.append(", ");
        text.append(reply_word(failed[i])).append(" (").append(std::to_string(i + 1));
        if (j > i) text.append("-").append(std::to_string(j + 1));
        text.append(")");
        i = j + 1;
    }
    return text;
}

// An exchange tried until `judge` finds its reply answered (or, for a
// fragment, good), as the header says: try n waits n times `wait_ms` before
// its read, and kNullStepMs more for each null reply so far. `what` names
// the exchange in the note. The last try's judgement, with its number in
// `tries`.
template <typename Result>
Result tried(const Frame& request, unsigned wait_ms, int count, const std::string& what,
             const std::function<Result(const unsigned char*, int)>& judge,
             const std::function<bool(const Result&)>& done) {
    std::vector<ReplyStatus> failed;
    int nulls = 0;
    Result r;
    for (int t = 1; t <= link_timing::kExchangeTries; ++t) {
        const unsigned wait = wait_ms * static_cast<unsigned>(t) +
                              link_timing::kNullStepMs * static_cast<unsigned>(nulls);
        unsigned char reply[kFragmentRead];
        r = exchange(request, wait, reply, count) ? judge(reply, count) : Result{};
        r.tries = t;
        if (done(r) || r.status == ReplyStatus::NoAnswer) break;
        if (r.status == ReplyStatus::Null && ++nulls > link_timing::kNullRetries) break;
        if (t < link_timing::kExchangeTries) failed.push_back(r.status);
    }
    if (r.tries > 1) {
        std::string note = what;
        if (done(r)) {
            note.append(": try ").append(std::to_string(r.tries)).append(" answered, after ");
        } else {
            note.append(": no try answered well in ").append(std::to_string(r.tries));
            note.append(" tries: ");
            failed.push_back(r.status);
        }
        note.append(failures_text(failed));
        pc::bus_note(note);
    }
    return r;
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
        case ReplyStatus::NoLength:
            return "no length byte";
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
        case ReplyStatus::AllZero:
            return "reply of zeros";
    }
    return "?";
}

VcpReply decode_vcp_reply(const unsigned char* raw, int raw_count, unsigned char code) {
    VcpReply r;
    const auto [bytes, count] = unslack(raw, raw_count);
    int length = 0;
    r.status = framing(bytes, count, kVcpReplyLength, kVcpReplyLength, ddc::kVcpReply, length);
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
    return tried<VcpReply>(
        get_vcp_frame(code), link_timing::kReplyWaitMs, kVcpRead,
        fmt::format("get VCP {:02X}", code),
        [code](const unsigned char* bytes, int count) {
            return decode_vcp_reply(bytes, count, code);
        },
        [](const VcpReply& r) { return r.answered(); });
}

void settle_standard() { wait_quiet(); }

int set_vcp_standard(unsigned char code, unsigned value) {
    const Frame frame = set_vcp_standard_frame(code, value);
    wait_quiet();
    const int r = send_frame(frame.bytes, frame.count);
    quiet_for(link_timing::kAfterSetMs);
    return r == 0 ? 1 : 0;
}

SaveBy save_by(const ParsedCapabilities& caps) {
    if (std::find(caps.commands.begin(), caps.commands.end(), ddc::kSaveSettings) !=
        caps.commands.end())
        return SaveBy::SaveCommand;
    if (caps.control(ddc::kSettingsCode)) return SaveBy::SettingsCode;
    return SaveBy::Neither;
}

const char* save_words(SaveBy by) {
    switch (by) {
        case SaveBy::SaveCommand:
            return "Save Current Settings (command 0C)";
        case SaveBy::SettingsCode:
            return "B0 = 01";
        case SaveBy::Neither:
            break;
    }
    return "neither";
}

int save_settings(SaveBy by) {
    if (by == SaveBy::Neither) return 0;
    const Frame frame = by == SaveBy::SaveCommand
                            ? save_settings_frame()
                            : set_vcp_standard_frame(ddc::kSettingsCode, ddc::kStoreSettings);
    wait_quiet();
    const int r = send_frame(frame.bytes, frame.count);
    pc::delay(link_timing::kAfterSaveMs);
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

Fragment decode_fragment(const unsigned char* raw, int raw_count, unsigned offset) {
    Fragment f;
    const auto [bytes, count] = unslack(raw, raw_count);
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

Capabilities read_capabilities() {
    Capabilities caps;
    for (;;) {
        const auto offset = static_cast<unsigned>(caps.text.size());
        const Fragment f = tried<Fragment>(
            capabilities_frame(offset), link_timing::kCapabilitiesWaitMs, kFragmentRead,
            fmt::format("capabilities from {}", offset),
            [offset](const unsigned char* bytes, int count) {
                return decode_fragment(bytes, count, offset);
            },
            [](const Fragment& r) { return r.status == ReplyStatus::Good; });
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
