#include "bus/monitor.h"

#include <algorithm>
#include <string_view>

namespace bus {

namespace {

// A desktop monitor's EDID, for the other-monitor fault: vendor DEL, product
// code A0F3, the name descriptor "DESKTOP 24", header and checksum right.
std::array<std::uint8_t, kEdidBytes> desktop_edid() {
    std::array<std::uint8_t, kEdidBytes> e{};
    const std::uint8_t head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC,
                                 0xF3, 0xA0, 0x39, 0x30, 0x00, 0x00, 0x0A, 0x14, 0x01, 0x03};
    std::copy(std::begin(head), std::end(head), e.begin());
    const char name[] = "DESKTOP 24\n  ";
    e[54 + 3] = 0xFC;
    for (int i = 0; i < 13; ++i) e[54 + 5 + i] = static_cast<std::uint8_t>(name[i]);
    std::uint8_t sum = 0;
    for (int i = 0; i < kEdidBytes - 1; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    e[kEdidBytes - 1] = static_cast<std::uint8_t>(0x100 - sum);
    return e;
}

}  // namespace

std::string shaped_capabilities(std::string_view text, Faults::CapsShape shape) {
    using S = Faults::CapsShape;
    std::string s(text);
    const std::size_t vcp = s.find("vcp(");
    // The end of the vcp section: its closing parenthesis.
    auto vcp_end = [&]() -> std::size_t {
        int depth = 0;
        for (std::size_t i = vcp + 3; i < s.size(); ++i) {
            if (s[i] == '(') ++depth;
            if (s[i] == ')' && --depth == 0) return i;
        }
        return std::string::npos;
    };
    switch (shape) {
        case S::Normal:
            break;
        case S::Packed:
            if (vcp != std::string::npos)
                if (const std::size_t end = vcp_end(); end != std::string::npos) {
                    std::string inside = s.substr(vcp + 4, end - vcp - 4);
                    std::erase(inside, ' ');
                    s = s.substr(0, vcp + 4) + inside + s.substr(end);
                }
            break;
        case S::Bare:
            if (const std::size_t model = s.find("model("); model != std::string::npos)
                if (const std::size_t close = s.find(')', model); close != std::string::npos) {
                    s[model + 5] = ' ';
                    s[close] = ' ';
                }
            break;
        case S::Unclosed:
            if (!s.empty() && s.back() == ')') s.pop_back();
            break;
        case S::Capitals:
            if (vcp != std::string::npos) {
                s[vcp] = 'V';
                s[vcp + 1] = 'C';
                s[vcp + 2] = 'P';
            }
            break;
        case S::Repeated:
            if (vcp != std::string::npos)
                if (const std::size_t end = vcp_end(); end != std::string::npos && end > vcp + 6)
                    s = s.substr(0, end) + ' ' + s.substr(vcp + 4, 2) + s.substr(end);
            break;
        case S::Garbage: {
            s.clear();
            unsigned x = 0x2B;
            for (std::size_t i = 0; i < text.size(); ++i) {
                x = (x * 109u + 89u) & 0xFFFFu;
                s.push_back(static_cast<char>(0x80 | (x >> 5)));
            }
            break;
        }
    }
    return s;
}

Monitor::Monitor(const Faults& faults)
    : faults_(faults),
      decoder_([this](const Transfer& t) { transfer_done(t); }),
      eeprom_(256 * 256, 0xFF),
      capabilities_(shaped_capabilities(
          faults.capabilities ? std::string_view(*faults.capabilities) : kCapabilities,
          faults.caps_shape)) {
    controls_.fill(-1);
    busy_reads_ = faults_.busy_nulls;
    zero_reads_ = faults_.zero_reads;
    if (faults_.mid_read) {
        // The first bit of a byte of zeros was read; the second is on SDA.
        phase_ = Phase::Send;
        reading_ = true;
        listening_ = true;
        index_ = 1;
        bits_ = 1;
        out_ = 0x00;
        drive_sda_ = true;
        sda_ = false;
    }
    if (faults_.other_monitor) {
        const auto edid = desktop_edid();
        for (int i = 0; i < kEdidBytes; ++i)
            set_eeprom(kEdidDevice, static_cast<std::uint8_t>(kEdidOffset + i), edid[i]);
    }
}

namespace {

const StandardControl* standard_control(std::uint8_t code) {
    for (const StandardControl& c : kStandardControls)
        if (c.code == code) return &c;
    return nullptr;
}

}  // namespace

std::optional<std::uint8_t> Monitor::control(std::uint8_t code) const {
    if (controls_[code] < 0) return std::nullopt;
    return static_cast<std::uint8_t>(controls_[code] & 0xFF);
}

std::optional<std::uint16_t> Monitor::standard_value(std::uint8_t code) const {
    if (controls_[code] >= 0) return static_cast<std::uint16_t>(controls_[code]);
    if (const StandardControl* c = standard_control(code)) return c->initial;
    return std::nullopt;
}

void Monitor::lines(Nanos time, bool scl, bool sda) {
    now_ = time;
    decoder_.lines(time, scl, sda);
    bool was_scl = scl_;
    bool was_sda = sda_;
    scl_ = scl;
    sda_ = sda;
    if (scl && was_scl && sda != was_sda) {
        // Start: listen for an address. Stop: back to idle. Either way the
        // monitor lets go of the lines.
        phase_ = sda ? Phase::Idle : Phase::Receive;
        bits_ = 0;
        shift_ = 0;
        index_ = 0;
        reading_ = false;
        listening_ = false;
        edid_ = false;
        drive_sda_ = false;
        return;
    }
    if (scl && !was_scl) {  // rising edge: sample
        if (phase_ == Phase::Receive) {
            shift_ = (shift_ << 1) | (sda ? 1u : 0u);
            ++bits_;
        } else if (phase_ == Phase::AckIn) {
            master_acked_ = !sda;
        }
        return;
    }
    if (!scl && was_scl) {  // falling edge: the monitor's turn to move SDA
        switch (phase_) {
            case Phase::Idle:
                break;
            case Phase::Receive:
                if (bits_ == 8) {
                    byte_received(shift_ & 0xFF);
                    phase_ = Phase::AckOut;
                    drive_sda_ = answer_;
                    // Deciding on the answer: a byte it listens to.
                    if (listening_ && !edid_) stretch(time);
                }
                break;
            case Phase::AckOut:
                drive_sda_ = false;
                if (!answer_ && index_ == 1) {
                    phase_ = Phase::Idle;  // not for this monitor: ignore until the next start
                    break;
                }
                if (!edid_) {
                    stretch(time);  // taking the byte in, or fetching the first to send
                } else if (reading_ && faults_.edid_stuck) {
                    stretching_ = true;  // an EEPROM stuck with the clock held
                    stretch_end_ = time + std::chrono::seconds(1);
                }
                bits_ = 0;
                shift_ = 0;
                if (reading_) {
                    phase_ = Phase::Send;
                    load_read_byte();
                    drive_bit();
                } else {
                    phase_ = Phase::Receive;
                }
                break;
            case Phase::Send:
                if (++bits_ < 8) {
                    drive_bit();
                } else {
                    drive_sda_ = false;  // the master answers
                    phase_ = Phase::AckIn;
                }
                break;
            case Phase::AckIn:
                if (master_acked_) {
                    if (!edid_) stretch(time);  // fetching the next byte
                    phase_ = Phase::Send;
                    bits_ = 0;
                    load_read_byte();
                    drive_bit();
                } else {
                    phase_ = Phase::Idle;  // the read is over
                }
                break;
        }
    }
}

void Monitor::stretch(Nanos time) {
    if (faults_.stretch <= 0) return;
    stretching_ = true;
    stretch_end_ = time + std::chrono::microseconds(faults_.stretch);
}

bool Monitor::release_clock(Nanos now) {
    if (!stretching_ || now < stretch_end_) return false;
    stretching_ = false;
    return true;
}

void Monitor::byte_received(unsigned value) {
    int index = index_++;
    if (index == 0 && (value & 0xFE) == kEdidAddress) {
        edid_ = true;
        reading_ = value & 1;
        listening_ = !faults_.absent;
        answer_ = listening_;
        return;
    }
    if (edid_) {
        // The byte after the address sets where reading starts; the EEPROM
        // takes nothing more from the bus.
        answer_ = index == 1;
        if (answer_) edid_pointer_ = static_cast<int>(value) % kEdidBytes;
        return;
    }
    bool nack_here = index == faults_.nack_byte &&
                     (faults_.nack_count < 0 || nacked_transfers_ < faults_.nack_count);
    if (nack_here) ++nacked_transfers_;
    if (index == 0) {
        answer_ = false;
        if ((value & 0xFE) != kWriteAddress) return;
        ++polls_;
        reading_ = value & 1;
        serving_reply_ = false;
        serving_stand_in_ = false;
        reply_at_ = 0;
        // A monitor that is there listens to its own address, even when a
        // fault makes it refuse the byte.
        listening_ = !faults_.absent && polls_ > faults_.late &&
                     !(reading_ && faults_.mute_reads) && now_ >= busy_until_;
        answer_ = listening_ && !nack_here;
        if (reading_ && answer_) serve_read();
        return;
    }
    answer_ = !nack_here;
}

void Monitor::load_read_byte() {
    if (edid_) {
        auto offset = static_cast<std::uint8_t>(kEdidOffset + edid_pointer_);
        out_ = eeprom(kEdidDevice, offset);
        if (faults_.alters(kEdidDevice, offset)) out_ = static_cast<std::uint8_t>(~out_);
        edid_pointer_ = (edid_pointer_ + 1) % kEdidBytes;
        return;
    }
    if (serving_reply_ || serving_stand_in_) {
        out_ = reply_at_ < serving_.size() ? serving_[reply_at_] : 0xFF;
        ++reply_at_;
        return;
    }
    out_ = eeprom(read_device_, read_offset_);
    if (faults_.alters(read_device_, read_offset_)) out_ = static_cast<std::uint8_t>(~out_);
    ++read_offset_;
}

void Monitor::drive_bit() { drive_sda_ = !(out_ & (0x80 >> bits_)); }

void Monitor::transfer_done(const Transfer& t) {
    Record r;
    r.transfer = t;
    if (serving_reply_ && !t.bytes.empty() && t.bytes[0].value == kReadAddress) read_done();
    if (t.bytes.size() >= 2 && t.bytes[0].value == kWriteAddress) {
        r.message = true;
        std::vector<std::uint8_t> raw;
        for (const WireByte& b : t.bytes) raw.push_back(b.value);
        r.decoded = decode_message(raw.data(), raw.size());
        // A monitor that did not answer its address did not listen, a byte
        // it refused was not taken, and a message is complete only at its
        // stop condition (a new start abandons it): none of these is acted
        // on.
        bool taken = t.stopped && std::all_of(t.bytes.begin(), t.bytes.end(),
                                              [](const WireByte& b) { return b.ack; });
        if (t.bytes[0].ack) {
            if (r.decoded.status != FrameStatus::Ok) {
                ++bad_frames_;
            } else if (taken &&
                       (!faults_.ignore_writes || r.decoded.command == Command::EepromReadRequest ||
                        r.decoded.command == Command::GetVcp ||
                        r.decoded.command == Command::CapabilitiesRequest)) {
                // Ignoring writes, it still answers the requests for a
                // read: the read-back shows what it held.
                act(r.decoded);
                r.acted = true;
            }
        }
    }
    record_.push_back(std::move(r));
    while (record_.size() > std::max<std::size_t>(record_limit, 1)) record_.pop_front();
}

// What the read beginning now sends, where a reply waits: zeros or the
// null message in its place while a fault says so, else the reply. Without
// a reply the read gets the EEPROM's bytes (a read request's).
void Monitor::serve_read() {
    if (!reply_) return;
    if (zero_reads_ > 0) {
        --zero_reads_;
        serving_.assign(kFragmentBytes * 2, 0x00);
        serving_stand_in_ = true;
        return;
    }
    if (busy_reads_ > 0 || now_ < ready_at_) {
        if (busy_reads_ > 0) --busy_reads_;
        serving_ = framed({kWriteAddress, 0x80});
        serving_stand_in_ = true;
        return;
    }
    serving_ = *reply_;
    serving_reply_ = true;
}

// A reply read: gone, unless the reply-twice fault gives it once more (and
// the reply to a newer request then takes its place).
void Monitor::read_done() {
    serving_reply_ = false;
    if (!reply_) return;
    if (faults_.reply_twice && ++reply_reads_ < 2) return;
    reply_ = std::move(next_reply_);
    next_reply_.reset();
    reply_reads_ = 0;
}

std::vector<std::uint8_t> Monitor::framed(std::vector<std::uint8_t> body) const {
    body = reply_frame(std::move(body));
    if (faults_.double_address) body.insert(body.begin(), kWriteAddress);
    return body;
}

// The next reads at 0x6F get `bytes` (framed, unless garbage): in place of
// what they got; with reply-behind, the reply before it instead; with
// reply-twice, after the reply still to be read again.
void Monitor::reply(std::vector<std::uint8_t> bytes, bool garbage) {
    if (!garbage) {
        if (faults_.null_reply) bytes = {kWriteAddress, 0x80};
        bytes = reply_frame(std::move(bytes));
        if (faults_.reply_checksum) bytes.back() = static_cast<std::uint8_t>(bytes.back() ^ 0x01);
        if (faults_.double_address) bytes.insert(bytes.begin(), kWriteAddress);
    }
    ready_at_ = now_ + std::chrono::milliseconds(faults_.reply_late);
    if (faults_.reply_behind) {
        std::vector<std::uint8_t> before =
            behind_ ? std::move(*behind_) : framed({kWriteAddress, 0x80});
        behind_ = std::move(bytes);
        bytes = std::move(before);
    }
    if (faults_.reply_twice && reply_ && reply_reads_ == 1) {
        next_reply_ = std::move(bytes);
        return;
    }
    reply_ = std::move(bytes);
    next_reply_.reset();
    reply_reads_ = 0;
}

void Monitor::vcp_reply(std::uint8_t code) {
    const StandardControl* known = standard_control(code);
    if (!known && faults_.garbage_unlisted) {
        // Bytes of no reply at all, the same for a code every time.
        std::vector<std::uint8_t> garbage;
        unsigned x = code * 7u + 13u;
        for (int i = 0; i < 11; ++i) {
            x = (x * 97u + 41u) & 0xFFFFu;
            garbage.push_back(static_cast<std::uint8_t>(x >> 3));
        }
        reply(std::move(garbage), true);
        return;
    }
    std::vector<std::uint8_t> b = {kWriteAddress, 0x88, kVcpReply, 0x00, code, 0, 0, 0, 0, 0};
    if (!known || faults_.unsupports(code)) {
        b[3] = 0x01;
    } else {
        const unsigned value = *standard_value(code);
        b[5] = known->type;
        b[6] = static_cast<std::uint8_t>(known->maximum >> 8);
        b[7] = static_cast<std::uint8_t>(known->maximum & 0xFF);
        b[8] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
        b[9] = static_cast<std::uint8_t>(value & 0xFF);
    }
    switch (faults_.reply_shape) {
        case Faults::Shape::Normal:
            break;
        case Faults::Shape::Short:  // the current value left out
            b[1] = 0x86;
            b.resize(8);
            break;
        case Faults::Shape::Long:  // a byte too many
            b[1] = 0x89;
            b.push_back(0x00);
            break;
        case Faults::Shape::Source:
            b[0] = kSource;
            break;
        case Faults::Shape::Opcode:
            b[2] = kCapabilitiesReply;
            break;
    }
    reply(std::move(b));
}

void Monitor::capabilities_reply(std::uint16_t offset) {
    const std::string_view text = capabilities_;
    const std::size_t from = std::min<std::size_t>(offset, text.size());
    const std::size_t n = std::min<std::size_t>(kFragmentBytes, text.size() - from);
    std::vector<std::uint8_t> b = {kWriteAddress, static_cast<std::uint8_t>(0x83 + n),
                                   kCapabilitiesReply, static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset & 0xFF)};
    b.insert(b.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
             text.begin() + static_cast<std::ptrdiff_t>(from + n));
    reply(std::move(b));
}

void Monitor::act(const Message& m) {
    switch (m.command) {
        case Command::GetVcp:
            vcp_reply(m.code);
            break;
        case Command::CapabilitiesRequest:
            capabilities_reply(m.caps_offset);
            break;
        case Command::SetControl:
            if (m.standard) {
                busy_reads_ = faults_.busy_nulls;
                if (m.code == 0xB0 && faults_.ignore_settings) break;
                controls_[m.code] = m.value_high << 8 | m.value;
                if (m.code == 0xB0 && m.value_high == 0 && m.value == 1) ++standard_stores_;
                break;
            }
            controls_[m.code] = m.value;
            switch (m.code) {
                case 0xE0:
                    factory_.preset_mode = true;
                    ++factory_.preset_starts;
                    break;
                case 0xE2:
                    factory_.preset_mode = false;
                    ++factory_.preset_exits;
                    break;
                case 0xE4:
                    if (m.value == 1) ++factory_.user_mode_clears;
                    if (m.value == 0) {
                        ++factory_.eeprom_clears;
                        std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
                    }
                    break;
                case 0xEA:
                    ++factory_.geometry_stores;
                    break;
                case 0xEB:
                    ++factory_.colour_stores;
                    factory_.last_colour = m.value;
                    break;
                case 0xEC:
                    ++factory_.stores;
                    break;
                default:
                    break;
            }
            break;
        case Command::EepromWrite:
            for (int i = 0; i < kEepromBlock; ++i)
                set_eeprom(m.device, static_cast<std::uint8_t>(m.offset + i), m.data[i]);
            busy_until_ = now_ + std::chrono::milliseconds(faults_.busy);
            break;
        case Command::SaveSettings:
            busy_reads_ = faults_.busy_nulls;
            ++standard_stores_;
            break;
        case Command::EepromReadRequest:
            reply_.reset();
            next_reply_.reset();
            behind_.reset();
            reply_reads_ = 0;
            read_device_ = m.device;
            read_offset_ = m.offset;
            break;
        case Command::Unknown:
            break;
    }
}

}  // namespace bus
