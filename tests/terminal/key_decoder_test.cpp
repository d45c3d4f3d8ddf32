#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace {

using namespace std::chrono_literals;
using terminal::KeyDecoder;
using terminal::Time;

// Bytes read at a time (milliseconds after the start). `waiting`: they were
// already waiting in the terminal when the bytes before them were read (a
// read ended inside a key), so the reader found no quiet moment between.
struct Chunk {
    std::string bytes;
    int at_ms = 0;
    bool waiting = false;
};

struct Case {
    const char* name;
    std::vector<Chunk> input;
    std::vector<std::uint16_t> keys;
};

std::vector<std::uint16_t> decode(const std::vector<Chunk>& input,
                                  KeyDecoder decoder = KeyDecoder()) {
    std::vector<std::uint16_t> keys;
    for (const Chunk& chunk : input) {
        // The reader found nothing waiting until these bytes came.
        if (!chunk.waiting) decoder.expire(Time(chunk.at_ms * 1000));
        decoder.feed(chunk.bytes, Time(chunk.at_ms * 1000));
        while (auto key = decoder.next()) keys.push_back(*key);
    }
    decoder.expire(Time(std::chrono::hours(1)));
    while (auto key = decoder.next()) keys.push_back(*key);
    EXPECT_FALSE(decoder.deadline()) << "something still waits after the timeout";
    return keys;
}

std::string hex(const std::vector<std::uint16_t>& keys) {
    std::string out;
    for (auto key : keys) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04X ", key);
        out += buffer;
    }
    return out;
}

const std::string kEsc = "\x1b";
const std::string kCsi = "\x1b[";
const std::string kSs3 = "\x1bO";

const std::vector<Case> kCases = {
    // Printable keys of a US keyboard and the control keys.
    {"letters", {{"aAyz"}}, {0x1E61, 0x1E41, 0x1579, 0x2C7A}},
    {"digits and punctuation",
     {{"1!-_=+[{;'`\\,./? ~"}},
     {0x0231, 0x0221, 0x0C2D, 0x0C5F, 0x0D3D, 0x0D2B, 0x1A5B, 0x1A7B, 0x273B, 0x2827, 0x2960,
      0x2B5C, 0x332C, 0x342E, 0x352F, 0x353F, 0x3920, 0x297E}},
    {"Enter as CR and as LF", {{"\r\n"}}, {0x1C0D, 0x1C0D}},
    {"Backspace as DEL and as BS", {{"\x7f\x08"}}, {0x0E08, 0x0E08}},
    {"Tab and Shift+Tab", {{"\t" + kCsi + "Z"}}, {0x0F09, 0x0F00}},
    {"Ctrl+letters", {{"\x01\x1a\x11\x13"}}, {0x1E01, 0x2C1A, 0x1011, 0x1F13}},
    {"Ctrl+2 and Ctrl+backslash", {{std::string(1, '\0') + "\x1c"}}, {0x0300, 0x2B1C}},
    // Esc alone, twice, and typed at once before a key (a terminal's Alt+key):
    // no screen uses Alt keys, so Esc and then the key.
    {"lone Esc", {{kEsc}}, {0x011B}},
    {"Esc then a key after the timeout", {{kEsc, 0}, {"a", 30}}, {0x011B, 0x1E61}},
    {"two Esc", {{kEsc + kEsc}}, {0x011B, 0x011B}},
    {"Esc and a letter in one read",
     {{kEsc + "t"}, {kEsc + "X", 100}},
     {0x011B, 0x1474, 0x011B, 0x2D58}},
    {"Esc and a digit", {{kEsc + "1" + kEsc + "="}}, {0x011B, 0x0231, 0x011B, 0x0D3D}},
    {"Esc and Backspace, Enter, a control, a character",
     {{kEsc + "\x7f" + kEsc + "\r" + kEsc + "\x02" + kEsc + "\xc3\xa9"}},
     {0x011B, 0x0E08, 0x011B, 0x1C0D, 0x011B, 0x3002, 0x011B, 0x0082}},
    {"Esc [ and Esc O alone are Esc and the character",
     {{kCsi}, {kSs3, 100}},
     {0x011B, 0x1A5B, 0x011B, 0x184F}},
    {"Esc and a string introducer alone",
     {{kEsc + "P"}, {kEsc + "]", 100}},
     {0x011B, 0x1950, 0x011B, 0x1B5D}},
    // Cursor keys in every common form.
    {"xterm normal cursor keys",
     {{kCsi + "A" + kCsi + "B" + kCsi + "C" + kCsi + "D"}},
     {0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"application cursor keys",
     {{kSs3 + "A" + kSs3 + "B" + kSs3 + "C" + kSs3 + "D"}},
     {0x4800, 0x5000, 0x4D00, 0x4B00}},
    {"Home and End, xterm",
     {{kCsi + "H" + kCsi + "F" + kSs3 + "H" + kSs3 + "F"}},
     {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"Home and End, VT220 and rxvt",
     {{kCsi + "1~" + kCsi + "4~" + kCsi + "7~" + kCsi + "8~"}},
     {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"Ins Del PgUp PgDn",
     {{kCsi + "2~" + kCsi + "3~" + kCsi + "5~" + kCsi + "6~"}},
     {0x5200, 0x5300, 0x4900, 0x5100}},
    // Function keys.
    {"F1-F4 as SS3",
     {{kSs3 + "P" + kSs3 + "Q" + kSs3 + "R" + kSs3 + "S"}},
     {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F5 as CSI n ~ (PuTTY, rxvt)",
     {{kCsi + "11~" + kCsi + "12~" + kCsi + "13~" + kCsi + "14~" + kCsi + "15~"}},
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F6-F12",
     {{kCsi + "17~" + kCsi + "21~" + kCsi + "23~" + kCsi + "24~"}},
     {0x4000, 0x4400, 0x8500, 0x8600}},
    {"Linux console F1-F5", {{kCsi + "[A" + kCsi + "[B" + kCsi + "[E"}}, {0x3B00, 0x3C00, 0x3F00}},
    {"xterm Shift+F1 and Shift+F6", {{kCsi + "1;2P" + kCsi + "17;2~"}}, {0x5400, 0x5900}},
    {"Shift+F10, older xterm Shift+F1", {{kCsi + "21;2~" + kSs3 + "2P"}}, {0x5D00, 0x5400}},
    // The Linux console and rxvt send Shift+F1-F10 as F11-F20 (CSI 23~ to CSI 34~): Shift+F1
    // and Shift+F2 cannot be told from F11 and F12; rxvt's Ctrl+Shift form is Ctrl+Fn.
    {"Linux console and rxvt Shift+F3-F10",
     {{kCsi + "25~" + kCsi + "26~" + kCsi + "28~" + kCsi + "29~" + kCsi + "31~" + kCsi + "34~"}},
     {0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5D00}},
    {"rxvt Ctrl+Shift+F6", {{kCsi + "29^"}}, {0x6300}},
    {"Ctrl and Alt function keys",
     {{kCsi + "1;5P" + kCsi + "1;3S" + kCsi + "24;5~"}},
     {0x5E00, 0x6B00, 0x8A00}},
    {"modified cursor keys",
     {{kCsi + "1;5C" + kCsi + "1;2A" + kCsi + "1;3D" + kCsi + "3;5~"}},
     {0x7400, 0x4800, 0x9B00, 0x9300}},
    {"rxvt modified keys",
     {{kSs3 + "a" + kCsi + "b" + kCsi + "3^" + kCsi + "2$"}},
     {0x8D00, 0x5000, 0x9300, 0x5200}},
    // One key however the bytes were split.
    {"sequence split across reads", {{kEsc, 0}, {"[", 5}, {"1", 10}, {"7;2~", 15}}, {0x5900}},
    {"Esc then a sequence", {{kEsc, 0}, {kCsi + "A", 40}}, {0x011B, 0x4800}},
    // Unknown and malformed input is dropped whole.
    {"unknown CSI n ~", {{kCsi + "99~a"}}, {0x1E61}},
    {"terminal replies and mouse reports",
     {{kCsi + "?1;2c" + kCsi + "<0;3;4M" + kCsi + "I" + "b"}},
     {0x3062}},
    {"unknown modifier", {{kCsi + "1;99A" + "c"}}, {0x2E63}},
    {"over-long sequence", {{kCsi + std::string(100, '1') + "~d"}}, {0x2064}},
    {"unfinished sequence at the timeout", {{kCsi + "1;", 0}, {"e", 50}}, {0x1265}},
    {"control inside a sequence", {{kCsi + "1\x01"}}, {0x1E01}},
    {"the rest of a sequence read long after, already waiting",
     {{kEsc, 0}, {"[C", 3000, true}, {kCsi + "1", 4000}, {";5C", 9000, true}},
     {0x4D00, 0x7400}},
    // Mouse reports, whatever mode sent them, and terminal replies: no key.
    {"mouse reports of the X10, normal and extended modes",
     {{kCsi + "M6!!" + kCsi + "M #\x7f" + kCsi + "M\xff\xfe\xfd" + kCsi + "M \xc4\x80\xdf\xbf" +
       "i"}},
     {0x1769}},
    {"mouse reports of the SGR and urxvt modes",
     {{kCsi + "<0;3;4M" + kCsi + "32;10;5M" + "j"}},
     {0x246A}},
    {"a colour reply ended by ST", {{"\x1b]11;rgb:0000/0000/0000\x1b\\k"}}, {0x256B}},
    {"an OSC string ended by BEL, DCS, SOS, PM and APC strings",
     {{"\x1b]10;rgb:ffff/ffff/ffff\a"
       "\x1bP1$r0;1m\x1b\\"
       "\x1bXsos\x1b\\"
       "\x1b^pm\x1b\\"
       "\x1b_apc\a"
       "l"}},
     {0x266C}},
    {"a reply split across reads",
     {{"\x1b]11;rgb:00", 0}, {"00/0000/0000\x1b", 2}, {"\\m", 4}},
     {0x326D}},
    {"a string cut short by a key's sequence, by CAN",
     {{"\x1b]11;rg" + kCsi + "A" + "\x1bPabc\x18" + "n"}},
     {0x4800, 0x316E}},
    {"an unfinished string at the timeout", {{"\x1b]11;rgb", 0}, {"o", 50}}, {0x186F}},
    {"ESC ending an unfinished string is Esc", {{"\x1b]11\x1b", 0}, {"p", 50}}, {0x011B, 0x1970}},
    {"an over-long string: what follows it is read",
     {{"\x1bP" + std::string(terminal::KeyDecoder::kMaxString, 'x') + "q"}},
     {0x1071}},
    // UTF-8.
    {"code page 437 characters", {{"\xe2\x95\x94\xc3\xa9\xe2\x96\x91"}}, {0x00C9, 0x0082, 0x00B0}},
    {"UTF-8 split across reads", {{"\xe2", 0}, {"\x95", 3}, {"\x94", 6}}, {0x00C9}},
    {"characters code page 437 lacks",
     {{"\xe2\x82\xac"
       "\xf0\x9f\x98\x80"
       "g"}},
     {0x2267}},
    {"invalid and over-long UTF-8",
     {{"\xc3("
       "\xc0\x80"
       "\xe0\x80\xaf"
       "\xff\x80"
       "h"}},
     {0x0A28, 0x2368}},
};

TEST(KeyDecoder, DecodesTheTable) {
    for (const Case& c : kCases) EXPECT_EQ(hex(decode(c.input)), hex(c.keys)) << c.name;
}

// Every key sequence and every reply or report the decoder drops, split at
// every position and read in two parts: the same keys whether the second
// part came at once, a little later, or long after but already waiting; and
// nothing of it ever acts as another key ('z' is typed after each).
TEST(KeyDecoder, ASequenceSplitAnywhereIsOneKey) {
    struct Whole {
        std::string bytes;
        std::vector<std::uint16_t> keys;
    };
    std::vector<Whole> wholes = {
        {kCsi + "A", {0x4800}},         {kCsi + "1;5C", {0x7400}},
        {kCsi + "17;2~", {0x5900}},     {kCsi + "3^", {0x9300}},
        {kCsi + "2$", {0x5200}},        {kCsi + "[B", {0x3C00}},
        {kCsi + "Z", {0x0F00}},         {kSs3 + "D", {0x4B00}},
        {kSs3 + "2P", {0x5400}},        {kSs3 + "M", {pc::key::kEnter}},
        {"\xe2\x95\x94", {0x00C9}},     {kCsi + "M6!!", {}},
        {kCsi + "M \xc4\x80!", {}},     {kCsi + "<0;3;4m", {}},
        {kCsi + "?1;2c", {}},           {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
        {"\x1b]11;rgb:ffff/0/0\a", {}}, {"\x1bP1$r0m\x1b\\", {}},
        {"\x1b_x\x1b\\", {}},
    };
    const std::uint16_t z = 0x2C7A;
    for (const Whole& whole : wholes) {
        std::vector<std::uint16_t> want = whole.keys;
        want.push_back(z);
        for (std::size_t at = 1; at < whole.bytes.size(); ++at) {
            std::string first = whole.bytes.substr(0, at), rest = whole.bytes.substr(at) + "z";
            for (Chunk second : {Chunk{rest, 0}, Chunk{rest, 20}, Chunk{rest, 5000, true}}) {
                EXPECT_EQ(hex(decode({{first, 0}, second})), hex(want))
                    << "split after " << at << " bytes of " << hex({whole.keys}) << ", rest "
                    << (second.waiting ? "waiting" : "after ") << second.at_ms << " ms";
            }
        }
    }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
    KeyDecoder decoder(40ms);
    decoder.feed(0x1B, Time(1000));
    ASSERT_TRUE(decoder.deadline());
    EXPECT_EQ(*decoder.deadline(), Time(41000));
    decoder.expire(Time(40999));
    EXPECT_FALSE(decoder.next()) << "Esc delivered before its timeout";
    decoder.expire(Time(41000));
    EXPECT_EQ(decoder.next(), pc::key::kEsc);
    EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoder, TimeoutCountsFromTheLastByte) {
    // A slow sequence still decodes when no gap reaches the timeout.
    EXPECT_EQ(hex(decode({{kEsc, 0}, {"[", 20}, {"A", 40}})), hex({pc::key::kUp}));
    EXPECT_EQ(hex(decode({{kEsc, 0}, {"[", 25}})), hex({0x011B, 0x1A5B}));
}

}  // namespace
