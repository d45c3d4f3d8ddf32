// The key decoder on arbitrary input: bytes, with 0xFE followed by a pause
// in milliseconds after which nothing more had come, and 0xFD followed by
// one after which the next bytes were already waiting. It must never crash, never give key 0, never
// keep more than one sequence, and must have nothing left waiting once its timeout has passed.
#include <cstddef>
#include <cstdint>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    terminal::KeyDecoder decoder;
    terminal::Time now{0};
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && i + 1 < size) {
            now += std::chrono::milliseconds(data[++i]);
            decoder.expire(now);
        } else if (data[i] == 0xFD && i + 1 < size) {
            now += std::chrono::milliseconds(data[++i]);
        } else {
            decoder.feed(data[i], now);
        }
        if (auto deadline = decoder.deadline();
            deadline && *deadline > now + std::chrono::seconds(1))
            __builtin_trap();
        while (auto key = decoder.next())
            if (*key == 0) __builtin_trap();
    }
    decoder.expire(now + std::chrono::hours(1));
    if (decoder.deadline()) __builtin_trap();
    while (auto key = decoder.next())
        if (*key == 0) __builtin_trap();
    return 0;
}
