// Terminal input bytes -> PC key values (scan code in the high byte, ASCII in
// the low byte). A pure function of the bytes, the times they were read and
// the times nothing more had come: nothing here reads the terminal or a
// clock.
//
// Esc followed by a key is Esc and then that key (no screen of the program
// uses Alt keys; a terminal's Alt is Esc + key). What no key is — a terminal's
// replies (CSI ... c, OSC, DCS, SOS, PM and APC strings up to their BEL or
// ST), mouse reports of every mode, unknown sequences — is dropped whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

using Time = std::chrono::microseconds;  // on any monotonic timeline

class KeyDecoder {
public:
    // `escape_timeout`: how long an Esc (or the start of a sequence) waits
    // for the bytes that would make it part of a longer key.
    explicit KeyDecoder(std::chrono::milliseconds escape_timeout = std::chrono::milliseconds(25))
        : timeout_(escape_timeout) {}

    // Bytes read at `now` (never earlier than the previous ones). However
    // long after the earlier bytes they come, they continue what those
    // began: the reader calls expire() only when nothing more is waiting.
    void feed(std::uint8_t byte, Time now);
    void feed(std::string_view bytes, Time now);
    // Nothing more has come by `now`: once the escape timeout has passed
    // since the last byte, a waiting Esc becomes a key (Esc and the
    // introducer's character for ESC [, ESC O and a string introducer with
    // nothing after them); an unfinished sequence is dropped.
    void expire(Time now);
    // When expire() will have something to do, if anything is waiting.
    std::optional<Time> deadline() const;

    // The next decoded key, oldest first.
    std::optional<std::uint16_t> next();
    bool has_key() const { return !keys_.empty(); }

    // Bytes of one sequence kept at most; a longer one is dropped whole.
    static constexpr std::size_t kMaxSequence = 32;
    // Bytes of an OSC, DCS, SOS, PM or APC string at most (a terminal's
    // replies are far shorter); beyond, the string is dropped and what
    // follows read as keys.
    static constexpr std::size_t kMaxString = 512;

private:
    enum class State {
        kGround,
        kEscape,        // ESC seen
        kCsi,           // ESC [ ... collecting parameters
        kLinuxF,        // ESC [ [ : the Linux console's F1-F5
        kSs3,           // ESC O ... collecting parameters
        kDiscard,       // inside an over-long sequence: drop up to its end
        kUtf8,          // inside a multi-byte UTF-8 character
        kMouse,         // the three coded bytes of a mouse report, ESC [ M b x y
        kString,        // an OSC, DCS, SOS, PM or APC string, up to BEL or ST
        kStringEscape,  // ESC inside such a string: ST if '\\' follows
    };

    void ground(std::uint8_t byte);
    void escape(std::uint8_t byte);
    void finish_csi(std::uint8_t final);
    void finish_ss3(std::uint8_t final);
    void finish_utf8();
    void reset() {
        state_ = State::kGround;
        sequence_.clear();
    }
    void emit(std::uint16_t key) {
        if (key != 0) keys_.push_back(key);
    }

    std::chrono::milliseconds timeout_;
    State state_ = State::kGround;
    std::string sequence_;  // bytes of the sequence so far, after ESC [ or ESC O
    Time last_{0};
    char32_t code_point_ = 0;
    int utf8_left_ = 0;
    char32_t utf8_min_ = 0;    // below it the character was encoded over-long
    int mouse_left_ = 0;       // coded bytes of the report still to come
    bool mouse_pair_ = false;  // inside a two-byte (UTF-8 coded) coordinate
    std::size_t string_length_ = 0;
    std::uint8_t string_introducer_ = 0;  // ']', 'P', 'X', '^' or '_'
    std::deque<std::uint16_t> keys_;
};

}  // namespace terminal
