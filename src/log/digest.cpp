/*
 * Computes SHA-256 digests as lower-case hex, from memory or from a file read in blocks. Both
 * functions feed one Sha256 object through update and end with a single hex, which finishes the
 * context, so nothing can be added after it.
 */
#include "log/digest.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

namespace runlog {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One SHA-256 through libcrypto's EVP interface; ok() false once the
// library has refused a call.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    // A refused call leaves ok_ false for good: later blocks are skipped and hex returns nothing.
    void update(const char* bytes, std::size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes, size) == 1;
    }
    std::optional<std::string> hex() {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_.get(), sum, &length) != 1) return std::nullopt;
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += digits[sum[i] >> 4];
            text += digits[sum[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
    bool ok_ = false;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 sum;
    sum.update(bytes.data(), bytes.size());
    return sum.hex().value_or("");
}

std::optional<std::string> sha256_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 sum;
    char buffer[8192];
    // A short last block fails the stream but still counts in gcount: 10000 bytes arrive as 8192,
    // then 1808, then 0 ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        sum.update(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return sum.hex();
}

}  // namespace runlog
