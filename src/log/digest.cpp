/*
 * Computes SHA-256 over bytes in memory or over a file's contents. Input is gathered by update()
 * into 64-byte blocks, each folded by compress() into eight 32-bit words; hex() then pads the last
 * block and writes those words out. sha256_hex() feeds its input in one call and sha256_file()
 * piece by piece, which gives the same digest for the same bytes. A Sha256 object serves one
 * message: update() as often as needed, then hex() once, because the padding goes into the same
 * block and state.
 */
#include "log/digest.h"

#include <array>
#include <cstdint>
#include <fstream>

namespace runlog {

namespace {

// SHA-256 as FIPS 180-4 defines it (sections 4.1.2, 4.2.2, 5.1.1, 6.2).
class Sha256 {
public:
    void update(const unsigned char* bytes, std::size_t size) {
        length_ += size;
        while (size > 0) {
            // Takes what still fits: with 60 bytes held and 10 given, 4 complete the block and 6
            // start the next. A full block is compressed at once, so filled_ is below 64 whenever
            // update() returns and hex() has room for its 0x80.
            std::size_t take = std::min(size, block_.size() - filled_);
            std::copy(bytes, bytes + take, block_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            bytes += take;
            size -= take;
            if (filled_ == block_.size()) {
                compress();
                filled_ = 0;
            }
        }
    }
    std::string hex() {
        const std::uint64_t bits = length_ * 8;
        // A 1 bit, zeros up to 8 bytes short of a block, the length in bits.
        block_[filled_++] = 0x80;
        // The length needs bytes 56 to 63. A 55-byte message leaves filled_ at 56 and fits in one
        // block; a 56-byte one leaves 57, so this block is zeroed and compressed and the length
        // goes into another.
        if (filled_ > 56) {
            std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end(), 0);
            compress();
            filled_ = 0;
        }
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.begin() + 56, 0);
        for (int i = 0; i < 8; ++i)
            block_[static_cast<std::size_t>(56 + i)] =
                static_cast<unsigned char>(bits >> (56 - 8 * i));
        compress();
        static const char digits[] = "0123456789abcdef";
        std::string text;
        // Eight digits a word from the top four bits down, leading zeros kept, so the text has a
        // fixed 64 characters.
        for (std::uint32_t word : state_)
            for (int shift = 28; shift >= 0; shift -= 4) text += digits[(word >> shift) & 15];
        return text;
    }

private:
    // n must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
    // value.
    static std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress() {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = std::uint32_t{block_[static_cast<std::size_t>(4 * t)]} << 24 |
                   std::uint32_t{block_[static_cast<std::size_t>(4 * t + 1)]} << 16 |
                   std::uint32_t{block_[static_cast<std::size_t>(4 * t + 2)]} << 8 |
                   std::uint32_t{block_[static_cast<std::size_t>(4 * t + 3)]};
        for (int t = 16; t < 64; ++t) {
            std::uint32_t s0 = rotate(w[t - 15], 7) ^ rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
            std::uint32_t s1 = rotate(w[t - 2], 17) ^ rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
                      f = state_[5], g = state_[6], h = state_[7];
        for (int t = 0; t < 64; ++t) {
            std::uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) +
                               ((e & f) ^ (~e & g)) + k[t] + w[t];
            std::uint32_t t2 =
                (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // Moved from h down so that each variable takes its neighbour's value from before this
            // round; e must use d before d is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state_[0] += a;
        state_[1] += b;
        state_[2] += c;
        state_[3] += d;
        state_[4] += e;
        state_[5] += f;
        state_[6] += g;
        state_[7] += h;
    }

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<unsigned char, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 sum;
    sum.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return sum.hex();
}

std::optional<std::string> sha256_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 sum;
    char buffer[8192];
    // A short last read fails the stream, yet gcount() still counts its bytes: 10000 bytes come as
    // 8192 and then 1808. The read after that gets 0 and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        sum.update(reinterpret_cast<const unsigned char*>(buffer),
                   static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets failbit as well, so testing the stream itself would reject a file read
    // to its end; bad() singles out a read error.
    if (in.bad()) return std::nullopt;
    return sum.hex();
}

}  // namespace runlog
