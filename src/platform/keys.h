// PC key values as the BIOS keyboard service returns them: scan code in the
// high byte, ASCII in the low byte (0 for an extended key).
#pragma once

#include <cstdint>

namespace pc::key {

inline constexpr std::uint16_t kEnter = 0x1C0D;
inline constexpr std::uint16_t kEsc = 0x011B;
inline constexpr std::uint16_t kBackspace = 0x0E08;
inline constexpr std::uint16_t kTab = 0x0F09;
inline constexpr std::uint16_t kShiftTab = 0x0F00;
inline constexpr std::uint16_t kSpace = 0x3920;

inline constexpr std::uint16_t kUp = 0x4800;
inline constexpr std::uint16_t kDown = 0x5000;
inline constexpr std::uint16_t kLeft = 0x4B00;
inline constexpr std::uint16_t kRight = 0x4D00;
inline constexpr std::uint16_t kHome = 0x4700;
inline constexpr std::uint16_t kEnd = 0x4F00;
inline constexpr std::uint16_t kPgUp = 0x4900;
inline constexpr std::uint16_t kPgDn = 0x5100;
inline constexpr std::uint16_t kIns = 0x5200;
inline constexpr std::uint16_t kDel = 0x5300;

// F1-F10 are 0x3B00-0x4400, F11 and F12 0x8500 and 0x8600.
constexpr std::uint16_t f(int n) {
    return static_cast<std::uint16_t>(n <= 10 ? (0x3A + n) << 8 : (0x85 + n - 11) << 8);
}
// Shift+F1-F10 are 0x5400-0x5D00.
constexpr std::uint16_t shift_f(int n) { return static_cast<std::uint16_t>((0x53 + n) << 8); }
inline constexpr std::uint16_t kF10 = f(10);

// The key value a US keyboard gives for a printable ASCII character, with its
// scan code (e.g. 'a' 0x1E61, 'A' 0x1E41, '1' 0x0231).
std::uint16_t from_ascii(char ch);

}  // namespace pc::key

// The two bytes of a key value on their own: the ASCII byte console input
// delivers first, and the scan code that follows an extended key's 0.
namespace pc::ascii {
inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kSpace = 32;
}  // namespace pc::ascii

namespace pc::scan {
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPgUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPgDn = 81;
}  // namespace pc::scan
