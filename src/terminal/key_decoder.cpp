#include "terminal/key_decoder.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace terminal {

namespace {

// A key with the values the BIOS gives it alone and with Shift, Ctrl or Alt.
struct Forms {
    std::uint16_t plain, shift, ctrl, alt;
};

constexpr Forms kUp{0x4800, 0x4800, 0x8D00, 0x9800};
constexpr Forms kDown{0x5000, 0x5000, 0x9100, 0xA000};
constexpr Forms kRight{0x4D00, 0x4D00, 0x7400, 0x9D00};
constexpr Forms kLeft{0x4B00, 0x4B00, 0x7300, 0x9B00};
constexpr Forms kHome{0x4700, 0x4700, 0x7700, 0x9700};
constexpr Forms kEnd{0x4F00, 0x4F00, 0x7500, 0x9F00};
constexpr Forms kPgUp{0x4900, 0x4900, 0x8400, 0x9900};
constexpr Forms kPgDn{0x5100, 0x5100, 0x7600, 0xA100};
constexpr Forms kIns{0x5200, 0x5200, 0x9200, 0xA200};
constexpr Forms kDel{0x5300, 0x5300, 0x9300, 0xA300};
constexpr Forms kCentre{0x4C00, 0x4C00, 0x8F00, 0x4C00};  // keypad 5
constexpr Forms kShiftTab{0x0F00, 0x0F00, 0x0F00, 0x0F00};

constexpr Forms function_key(int n) {
    if (n == 11) return {0x8500, 0x8700, 0x8900, 0x8B00};
    if (n == 12) return {0x8600, 0x8800, 0x8A00, 0x8C00};
    auto at = [n](int base) { return static_cast<std::uint16_t>((base + n - 1) << 8); };
    return {at(0x3B), at(0x54), at(0x5E), at(0x68)};
}

constexpr Forms same(std::uint16_t key) { return {key, key, key, key}; }

// F11-F20 of the VT220 numbering, which the Linux console and rxvt send for
// Shift+F1-F10: the shifted key, and its Ctrl and Alt forms with a modifier.
constexpr Forms shifted_function_key(int n) {
    Forms f = function_key(n);
    return {f.shift, f.shift, f.ctrl, f.alt};
}

struct ByFinal {
    char final;
    Forms forms;
};

struct ByNumber {
    int number;
    Forms forms;
};

// CSI [1;m] <final>: xterm's cursor keys, Home/End, F1-F4 and Shift+Tab; the
// lower-case finals are rxvt's Shift+cursor keys.
constexpr ByFinal kCsiFinals[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'E', kCentre},
    {'G', kCentre},
    {'P', function_key(1)},
    {'Q', function_key(2)},
    {'R', function_key(3)},
    {'S', function_key(4)},
    {'Z', kShiftTab},
    {'a', same(0x4800)},
    {'b', same(0x5000)},
    {'c', same(0x4D00)},
    {'d', same(0x4B00)},
};

// CSI n [;m] ~ (and rxvt's n^ n$ n@): the VT220 editing and function keys.
// 7 and 8 are rxvt's Home and End. 23-34 are F11-F20, which the Linux
// console and rxvt send for Shift+F1-F10; 23 and 24 are also F11 and F12,
// which they win, so Shift+F1 and Shift+F2 cannot be told from F11 and F12
// there.
constexpr ByNumber kCsiNumbers[] = {
    {1, kHome},
    {2, kIns},
    {3, kDel},
    {4, kEnd},
    {5, kPgUp},
    {6, kPgDn},
    {7, kHome},
    {8, kEnd},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {23, function_key(11)},
    {24, function_key(12)},
    {25, shifted_function_key(3)},
    {26, shifted_function_key(4)},
    {28, shifted_function_key(5)},
    {29, shifted_function_key(6)},
    {31, shifted_function_key(7)},
    {32, shifted_function_key(8)},
    {33, shifted_function_key(9)},
    {34, shifted_function_key(10)},
};

// ESC O [m] <final>: application cursor keys, F1-F4, rxvt's Ctrl+cursor keys
// and the application keypad.
constexpr ByFinal kSs3[] = {
    {'A', kUp},
    {'B', kDown},
    {'C', kRight},
    {'D', kLeft},
    {'H', kHome},
    {'F', kEnd},
    {'E', kCentre},
    {'P', function_key(1)},
    {'Q', function_key(2)},
    {'R', function_key(3)},
    {'S', function_key(4)},
    {'a', same(0x8D00)},
    {'b', same(0x9100)},
    {'c', same(0x7400)},
    {'d', same(0x7300)},
    {'M', same(pc::key::kEnter)},
    {'j', same(0x372A)},  // keypad *
    {'k', same(0x4E2B)},  // keypad +
    {'l', same(0x332C)},  // keypad ,
    {'m', same(0x4A2D)},  // keypad -
    {'n', same(0x342E)},  // keypad .
    {'o', same(0x352F)},  // keypad /
    {'p', same(0x0B30)},
    {'q', same(0x0231)},
    {'r', same(0x0332)},
    {'s', same(0x0433)},
    {'t', same(0x0534)},
    {'u', same(0x0635)},
    {'v', same(0x0736)},
    {'w', same(0x0837)},
    {'x', same(0x0938)},
    {'y', same(0x0A39)},
};

// The xterm modifier parameter m: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
std::uint16_t with_modifier(const Forms& forms, int modifier) {
    int bits = modifier - 1;
    if (bits & 4) return forms.ctrl;
    if (bits & (2 | 8)) return forms.alt;
    if (bits & 1) return forms.shift;
    return forms.plain;
}

// Parameters "a;b;..." as numbers, -1 for an empty one; nothing if any is
// not a plain decimal number.
std::optional<std::vector<int>> numbers(std::string_view params) {
    std::vector<int> out;
    if (params.empty()) return out;
    int value = -1;
    for (char c : params) {
        if (c == ';') {
            out.push_back(value);
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    out.push_back(value);
    return out;
}

// Modifier from parameter `index` (1 when absent); 0 if out of range.
int modifier_at(const std::vector<int>& params, std::size_t index) {
    if (params.size() <= index || params[index] < 0) return 1;
    return params[index] >= 1 && params[index] <= 16 ? params[index] : 0;
}

// The key a PC gives for Ctrl + the ASCII control code `byte` (0x00-0x1F).
std::uint16_t control_key(std::uint8_t byte) {
    switch (byte) {
        case 0x0D:
        case 0x0A:
            return pc::key::kEnter;
        case 0x08:
            return pc::key::kBackspace;
        case 0x09:
            return pc::key::kTab;
        case 0x1B:
            return pc::key::kEsc;
        case 0x00:
            return 0x0300;  // Ctrl+2
        case 0x1C:
            return 0x2B1C;  // Ctrl+Backslash
        case 0x1D:
            return 0x1B1D;  // Ctrl+]
        case 0x1E:
            return 0x071E;  // Ctrl+6
        case 0x1F:
            return 0x0C1F;  // Ctrl+-
        default:            // Ctrl+A-Z: the letter's scan code with the control code
            return static_cast<std::uint16_t>((pc::key::from_ascii(char('a' + byte - 1)) & 0xFF00) |
                                              byte);
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Time now) {
    for (char c : bytes) feed(static_cast<std::uint8_t>(c), now);
}

void KeyDecoder::feed(std::uint8_t byte, Time now) {
    last_ = now;
    switch (state_) {
        case State::kGround:
            ground(byte);
            return;
        case State::kEscape:
            escape(byte);
            return;
        case State::kCsi:
            if (sequence_.empty() && byte == '[') {
                state_ = State::kLinuxF;
            } else if (sequence_.empty() && byte == 'M') {
                // A mouse report of the X10 and normal modes: three coded
                // bytes of any value follow.
                state_ = State::kMouse;
                mouse_left_ = 3;
                mouse_pair_ = false;
            } else if (byte >= 0x20 && byte <= 0x3F && byte != '$') {
                sequence_ += static_cast<char>(byte);
                if (sequence_.size() > kMaxSequence) state_ = State::kDiscard;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                finish_csi(byte);
            } else if (byte == '$') {
                finish_csi(byte);  // rxvt's Shift form, CSI n $
            } else {
                reset();  // a malformed sequence: drop it, read the byte afresh
                ground(byte);
            }
            return;
        case State::kLinuxF:
            if (byte >= 'A' && byte <= 'E') emit(function_key(byte - 'A' + 1).plain);
            reset();
            return;
        case State::kSs3:
            if ((byte >= '0' && byte <= '9') || byte == ';') {
                sequence_ += static_cast<char>(byte);
                if (sequence_.size() > kMaxSequence) state_ = State::kDiscard;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                finish_ss3(byte);
            } else {
                reset();
                ground(byte);
            }
            return;
        case State::kDiscard:
            if (byte >= 0x40 && byte <= 0x7E) {
                reset();
            } else if (byte < 0x20 || byte >= 0x7F) {
                reset();
                ground(byte);
            }
            return;
        case State::kUtf8:
            if ((byte & 0xC0) != 0x80) {
                reset();  // an unfinished character: drop it
                ground(byte);
                return;
            }
            code_point_ = (code_point_ << 6) | (byte & 0x3F);
            if (--utf8_left_ == 0) finish_utf8();
            return;
        case State::kMouse:
            // The extended mode (1005) codes a value above 95 as a two-byte
            // UTF-8 character: its second byte belongs to the same value.
            if (mouse_pair_ && (byte & 0xC0) == 0x80) {
                mouse_pair_ = false;
                if (mouse_left_ == 0) reset();
                return;
            }
            mouse_pair_ = false;
            if (mouse_left_ == 0) {
                reset();
                ground(byte);
                return;
            }
            --mouse_left_;
            mouse_pair_ = byte >= 0xC2 && byte <= 0xDF;
            if (mouse_left_ == 0 && !mouse_pair_) reset();
            return;
        case State::kString:
            if (byte == 0x07 || byte == 0x18 || byte == 0x1A) {
                reset();  // the end (BEL), or a cancel (CAN, SUB)
            } else if (byte == 0x1B) {
                state_ = State::kStringEscape;
            } else if (++string_length_ > kMaxString) {
                reset();
                ground(byte);
            }
            return;
        case State::kStringEscape:
            reset();
            // ESC \ (ST) ends the string; any other escape cuts it short and
            // begins anew.
            if (byte != '\\') {
                state_ = State::kEscape;
                escape(byte);
            }
            return;
    }
}

void KeyDecoder::escape(std::uint8_t byte) {
    if (byte == '[') {
        state_ = State::kCsi;
    } else if (byte == 'O') {
        state_ = State::kSs3;
    } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        state_ = State::kString;  // OSC, DCS, SOS, PM, APC
        string_introducer_ = byte;
        string_length_ = 0;
    } else {
        // Esc typed just before another key: Esc, then the key.
        emit(pc::key::kEsc);
        reset();
        ground(byte);
    }
}

void KeyDecoder::ground(std::uint8_t byte) {
    if (byte == 0x1B) {
        state_ = State::kEscape;
    } else if (byte < 0x20) {
        emit(control_key(byte));
    } else if (byte < 0x7F) {
        emit(pc::key::from_ascii(static_cast<char>(byte)));
    } else if (byte == 0x7F) {
        emit(pc::key::kBackspace);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = State::kUtf8;
        utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        utf8_min_ = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
        code_point_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    }
    // Any other byte (a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF) is no
    // key.
}

void KeyDecoder::finish_csi(std::uint8_t final) {
    std::string params = sequence_;
    reset();
    auto values = numbers(params);
    if (!values) return;
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        if (values->empty() || (*values)[0] < 0) return;
        int modifier = modifier_at(*values, 1);
        if (values->size() > 2 || modifier == 0) return;
        if (final == '^') modifier = 5;  // rxvt Ctrl
        if (final == '$') modifier = 2;  // rxvt Shift
        if (final == '@') modifier = 6;  // rxvt Ctrl+Shift
        for (const auto& entry : kCsiNumbers)
            if (entry.number == (*values)[0]) emit(with_modifier(entry.forms, modifier));
        return;
    }
    // CSI <final> or CSI 1;m <final>.
    if (values->size() > 2) return;
    if (!values->empty() && (*values)[0] > 1) return;
    int modifier = modifier_at(*values, 1);
    if (modifier == 0) return;
    for (const auto& entry : kCsiFinals)
        if (entry.final == final) emit(with_modifier(entry.forms, modifier));
}

void KeyDecoder::finish_ss3(std::uint8_t final) {
    std::string params = sequence_;
    reset();
    auto values = numbers(params);
    if (!values || values->size() > 2) return;
    // ESC O m <final> (older xterm) or ESC O 1;m <final>.
    int modifier = 1;
    if (values->size() == 1) modifier = modifier_at(*values, 0);
    if (values->size() == 2) modifier = modifier_at(*values, 1);
    if (modifier == 0) return;
    for (const auto& entry : kSs3)
        if (entry.final == final) emit(with_modifier(entry.forms, modifier));
}

void KeyDecoder::finish_utf8() {
    char32_t ch = code_point_;
    reset();
    // Over-long forms and surrogates are not characters.
    bool valid = ch >= utf8_min_ && !(ch >= 0xD800 && ch <= 0xDFFF) && ch <= 0x10FFFF;
    if (!valid) return;
    // A character code page 437 has comes as that code with no scan code, as
    // Alt+keypad entry gave it on the PC.
    if (auto code = pc::unicode_to_cp437(ch)) emit(*code);
}

void KeyDecoder::expire(Time now) {
    if (state_ == State::kGround || now < last_ + timeout_) return;
    // An introducer with nothing after it was Esc typed before a key.
    std::uint8_t introducer = 0;
    if (state_ == State::kCsi && sequence_.empty()) introducer = '[';
    if (state_ == State::kSs3 && sequence_.empty()) introducer = 'O';
    if (state_ == State::kString && string_length_ == 0) introducer = string_introducer_;
    // ESC at the end of an unfinished string, or alone: a lone Esc.
    if (state_ == State::kEscape || state_ == State::kStringEscape || introducer)
        emit(pc::key::kEsc);
    reset();
    if (introducer) ground(introducer);
}

std::optional<Time> KeyDecoder::deadline() const {
    if (state_ == State::kGround) return std::nullopt;
    return last_ + timeout_;
}

std::optional<std::uint16_t> KeyDecoder::next() {
    if (keys_.empty()) return std::nullopt;
    std::uint16_t key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace terminal
