/*
 * Turns recorded bus transfers into readable trace text, and the bytes of a command message into a
 * Message. Either form of trace_line() writes the bytes out and, save for a failed read, adds the
 * words of describe(), which picks them by the address byte. Writes to 6E go through
 * decode_message() and describe_message(), reads at 6F through reply_words() and reply_meaning().
 * A BusMessage is first rebuilt as a Transfer, so that both kinds share this path. Nothing is kept
 * between calls.
 */
#include "bus/messages.h"

#include <fmt/format.h>

#include <vector>

namespace bus {

namespace {

std::string read_words(std::size_t n) {
    return fmt::format("read {} byte{}", n, n == 1 ? "" : "s");
}

// A malformed frame gives its problem alone, since its command fields were never filled in. A bad
// checksum does not hide the command: its words come first, then the sum that was expected.
std::string describe_message(const Message& m) {
    if (m.status == FrameStatus::Malformed)
        return fmt::format("not a command message: {}", m.problem);
    std::string text;
    switch (m.command) {
        case Command::SetControl: {
            // The standard form carries two value bytes, so 00 and 32 print as 0032; the other
            // form shows its one byte.
            if (m.standard)
                text = fmt::format("set VCP {:02X} = {:04X}", m.code, m.value_high << 8 | m.value);
            else
                text = fmt::format("set control {:02X} = {:02X}", m.code, m.value);
            if (const char* name = command_name(m.code, m.value))
                text.append(fmt::format(" ({})", name));
            break;
        }
        case Command::EepromWrite:
            text = fmt::format("EEPROM write {:02X}:{:02X}, 16 bytes", m.device, m.offset);
            break;
        case Command::EepromReadRequest:
            text = fmt::format("EEPROM read request {:02X}:{:02X}", m.device, m.offset);
            break;
        case Command::GetVcp:
            text = fmt::format("get VCP {:02X}", m.code);
            break;
        case Command::CapabilitiesRequest:
            text = fmt::format("capabilities from {}", m.caps_offset);
            break;
        case Command::SaveSettings:
            text = "save current settings";
            break;
        case Command::Unknown:
            text = "unknown command";
            break;
    }
    if (m.status == FrameStatus::BadChecksum)
        text.append(fmt::format(", bad checksum (expected {:02X})", m.expected_checksum));
    return text;
}

// The meaning of a reply's bytes (from 6E on), as reply_words says it.
std::string reply_meaning(const std::vector<std::uint8_t>& b) {
    // A reply is 6E, 80 | n, n bytes and a checksum, n + 3 bytes in all. Three is thus the least,
    // with n = 0, and makes b[2] readable below.
    if (b.size() < 3 || b[0] != kWriteAddress || !(b[1] & 0x80)) return "";
    std::size_t n = b[1] & 0x7F;
    // With n = 0 the checksum itself stands at b[2]: 50 ^ 6E ^ 80 = BE.
    if (n == 0) return b[2] == reply_frame({b[0], b[1]})[2] ? ": null message" : "";
    // The size is tested first, which keeps the copied range and b[2 + n] inside the vector. Bytes
    // after the checksum are ignored.
    if (b.size() < n + 3 || reply_frame({b.begin(), b.begin() + 2 + n}).back() != b[2 + n])
        return "";
    // b[3] is the result code, b[4] the VCP code, b[6] and b[7] the maximum, b[8] and b[9] the
    // current value, high byte first.
    if (b[2] == kVcpReply && n == 8) {
        if (b[3] == 0x01) return fmt::format(": unsupported VCP {:02X}", b[4]);
        return fmt::format(": VCP {:02X} = {:04X} of {:04X}", b[4], b[8] << 8 | b[9],
                           b[6] << 8 | b[7]);
    }
    // n also counts the opcode and the two offset bytes: n = 35 means 32 bytes of text. Requiring
    // n >= 3 keeps the unsigned subtraction from wrapping.
    if (b[2] == kCapabilitiesReply && n >= 3)
        return fmt::format(": capabilities from {}, {} bytes", b[3] << 8 | b[4], n - 3);
    return "";
}

// What a read at 6F carried when it is a display's reply: ": VCP 10 = 0032
// of 0064", ": unsupported VCP 10", ": capabilities from 0, 32 bytes",
// ": null message"; nothing for any other bytes.
std::string reply_words(const Transfer& t) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 1; i < t.bytes.size(); ++i) b.push_back(t.bytes[i].value);
    // A display that begins its reply with 6E twice: read past the first.
    const bool doubled = b.size() >= 2 && b[0] == kWriteAddress && b[1] == kWriteAddress;
    // A length byte has its high bit set and 6E has not, so this can't cut into a well-formed
    // reply.
    if (doubled) b.erase(b.begin());
    const std::string words = reply_meaning(b);
    return doubled && !words.empty() ? words + " (6E twice)" : words;
}

}  // namespace

const char* command_name(std::uint8_t code, std::uint8_t value) {
    switch (code) {
        case 0xE0:
            return "preset start";
        case 0xE2:
            return "preset exit";
        case 0xE4:
            return value == 0 ? "EEPROM all clear" : value == 1 ? "user mode clear" : nullptr;
        case 0xEA:
            return "store geometry";
        case 0xEB:
            return "store colour";
        case 0xEC:
            return "store";
        default:
            return nullptr;
    }
}

std::uint8_t xor_of(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

// kSource goes into the sum though it is not in the body. The checksum ends up last, where
// reply_meaning() picks it up to compare.
std::vector<std::uint8_t> reply_frame(std::vector<std::uint8_t> body) {
    body.push_back(static_cast<std::uint8_t>(kSource ^ xor_of(body.data(), body.size())));
    return body;
}

// Each early return sets only `problem` and leaves the status as constructed. A status of Ok or
// BadChecksum is given only once length and source byte have passed.
Message decode_message(const std::uint8_t* bytes, std::size_t count) {
    Message m;
    if (count < 5) {
        m.problem = "too short";
        return m;
    }
    if (bytes[0] != kWriteAddress) {
        m.problem = "not addressed to 6E";
        return m;
    }
    if (!(bytes[2] & 0x80)) {
        m.problem = "no length byte";
        return m;
    }
    std::size_t n = bytes[2] & 0x7F;
    // n counts the opcode and its operands; address, source, length and checksum make the other
    // four. 6E 51 84 03 10 00 32 9A has n = 4 and 8 bytes. As n is at least 1 from here on, n - 1
    // can't wrap.
    if (n == 0 || count != n + 4) {
        m.problem = "length does not match";
        return m;
    }
    m.checksum = bytes[count - 1];
    m.expected_checksum = xor_of(bytes, count - 1);
    if (bytes[1] != kSource && bytes[1] != kStandardSource) {
        m.problem = "source byte is not 50 or 51";
        return m;
    }
    m.standard = bytes[1] == kStandardSource;
    const std::uint8_t* op = bytes + 4;  // n - 1 operands
    std::size_t operands = n - 1;
    if (m.standard) {
        if (bytes[3] == kGetVcp && operands == 1) {
            m.command = Command::GetVcp;
            m.code = op[0];
        } else if (bytes[3] == kCapabilitiesRequest && operands == 2) {
            m.command = Command::CapabilitiesRequest;
            m.caps_offset = static_cast<std::uint16_t>(op[0] << 8 | op[1]);
        } else if (bytes[3] == kSaveSettings && operands == 0) {
            m.command = Command::SaveSettings;
        } else if (bytes[3] == kOpcode && operands == 3) {
            m.command = Command::SetControl;
            m.code = op[0];
            m.value_high = op[1];
            m.value = op[2];
        }
        // Set whether or not a command matched above, so a sound frame with an unlisted opcode is
        // still Ok.
        m.status = m.checksum == m.expected_checksum ? FrameStatus::Ok : FrameStatus::BadChecksum;
        return m;
    }
    if (bytes[3] != kOpcode) {
        m.problem = "opcode is not 03";
        return m;
    }
    m.status = m.checksum == m.expected_checksum ? FrameStatus::Ok : FrameStatus::BadChecksum;
    // Tested before the set-control case, which also has three operands and would otherwise take
    // the read request for a control.
    if (operands == 3 && op[0] == kEepromReadRequest) {
        m.command = Command::EepromReadRequest;
        m.device = op[1];
        m.offset = op[2];
    } else if (operands == 3) {
        m.command = Command::SetControl;
        m.code = op[0];
        // op[1] is passed over: only the last operand is the value in this form.
        m.value = op[2];
    } else if (operands == 3 + kEepromBlock && op[0] == kEepromWrite) {
        m.command = Command::EepromWrite;
        m.device = op[1];
        m.offset = op[2];
        for (int i = 0; i < kEepromBlock; ++i) m.data[i] = op[3 + i];
    }
    return m;
}

std::string describe(const Transfer& t) {
    std::string text;
    if (t.bytes.empty()) {
        text = "start and stop, no byte";
    } else {
        std::uint8_t address = t.bytes[0].value;
        bool answered = t.bytes[0].ack;
        // The mask drops the read/write bit, so both directions land here.
        if ((address & 0xFE) == kEdidAddress) {
            // The address is not counted. In a write the first byte after it is the offset, hence
            // the further n - 1 for the data.
            std::size_t n = t.bytes.size() - 1;
            if (address & 1)
                text = fmt::format("EDID read {} byte{}", n, n == 1 ? "" : "s");
            else if (n == 0)
                text = "EDID presence check";
            else if (n == 1)
                text = fmt::format("EDID from offset {:02X}", t.bytes[1].value);
            else
                text = fmt::format("EDID write of {} bytes", n - 1);
        } else if (address == kWriteAddress && t.bytes.size() == 1) {
            text = "presence check";
        } else if (address == kWriteAddress) {
            // The address byte goes in too, because decode_message() checks it and includes it in
            // the checksum.
            std::vector<std::uint8_t> raw;
            for (const WireByte& b : t.bytes) raw.push_back(b.value);
            text = describe_message(decode_message(raw.data(), raw.size()));
        } else if (address == kReadAddress) {
            text = read_words(t.bytes.size() - 1);
            text += reply_words(t);
        } else {
            text = fmt::format("to address {:02X}", address);
        }
        // Looks at the address byte's answer only; a later byte refused shows just as '-' in
        // trace_line().
        if (!answered) text += " (no answer)";
    }
    if (!t.stopped) text += " (no stop)";
    return text;
}

std::string trace_line(const Transfer& t) {
    std::string line = "S";
    for (const WireByte& b : t.bytes)
        line.append(fmt::format(" {:02X}{}", b.value, b.ack ? '+' : '-'));
    if (t.stopped) line += " P";
    line.append("  ");
    line.append(describe(t));
    return line;
}

const char* transfer_word(pc::TransferStatus status) {
    switch (status) {
        case pc::TransferStatus::Ok:
            return "done";
        case pc::TransferStatus::Nack:
            return "not acknowledged";
        case pc::TransferStatus::Timeout:
            return "timed out";
        case pc::TransferStatus::BusError:
            return "bus error";
        case pc::TransferStatus::Unsupported:
            return "not supported by the adapter";
        case pc::TransferStatus::Failed:
            break;
    }
    return "failed";
}

std::string trace_line(const BusMessage& m) {
    Transfer t;
    t.stopped = true;
    t.bytes.push_back({m.address, true});
    // The acknowledges can't be seen here, so they are filled in as a completed transfer has them:
    // all '+', except the last byte of a read, which the reader leaves unacknowledged to end it.
    for (std::size_t i = 0; i < m.bytes.size(); ++i)
        t.bytes.push_back({m.bytes[i], !m.read() || i + 1 < m.bytes.size()});
    if (m.status == pc::TransferStatus::Ok) return trace_line(t);
    // For a write without data, a Nack can only concern the address, so the sign is certain.
    if (!m.read() && m.length == 0 && m.status == pc::TransferStatus::Nack) {
        t.bytes[0].ack = false;  // only the address went out: it was not answered
        return trace_line(t);
    }
    std::string line = "S";
    // Elsewhere it is unknown which byte failed, so the bytes are printed without '+' or '-'.
    for (const WireByte& b : t.bytes) line.append(fmt::format(" {:02X}", b.value));
    line.append(" P  ");
    // A failed read has no bytes to count, so the length asked for is named instead.
    line.append(m.read() ? read_words(m.length) : describe(t));
    line.append(fmt::format(" ({})", transfer_word(m.status)));
    return line;
}

}  // namespace bus
