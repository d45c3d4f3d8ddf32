// Terminal input bytes -> PC key values (scan code in the high byte, ASCII in
// the low byte). A pure function of the bytes and the times they arrived:
// nothing here reads the terminal or a clock.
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

    // One byte, arrived at `now` (never earlier than the previous one).
    void feed(std::uint8_t byte, Time now);
    void feed(std::string_view bytes, Time now);
    // Time has reached `now` with no further byte: a waiting Esc becomes a
    // key; an unfinished sequence is dropped.
    void expire(Time now);
    // When expire() will have something to do, if anything is waiting.
    std::optional<Time> deadline() const;

    // The next decoded key, oldest first.
    std::optional<std::uint16_t> next();
    bool has_key() const { return !keys_.empty(); }

    // Bytes of one sequence kept at most; a longer one is dropped whole.
    static constexpr std::size_t kMaxSequence = 32;

private:
    enum class State {
        kGround,
        kEscape,   // ESC seen
        kCsi,      // ESC [ ... collecting parameters
        kLinuxF,   // ESC [ [ : the Linux console's F1-F5
        kSs3,      // ESC O ... collecting parameters
        kDiscard,  // inside an over-long sequence: drop up to its end
        kUtf8,     // inside a multi-byte UTF-8 character
    };

    void ground(std::uint8_t byte);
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
    char32_t utf8_min_ = 0;  // below it the character was encoded over-long
    std::deque<std::uint16_t> keys_;
};

}  // namespace terminal
