// The model text parser and the record codec on arbitrary input: no crash,
// and whatever parses or decodes comes back exactly through the text form.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/record.h"
#include "model_text.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// The record printed and parsed again is the same record.
void round_trip(const SFD& record) {
    SFD again;
    TextError error;
    check(parse_model_text(print_model_text(record), again, error));
    check(encode_sfd(again) == encode_sfd(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a text description.
    SFD record;
    TextError error;
    if (parse_model_text({reinterpret_cast<const char*>(data), size}, record, error))
        round_trip(record);
    else
        check(error.line >= 1 && !error.message.empty());

    // As a model file: its leading bytes over a zero record.
    SfdBytes bytes{};
    std::memcpy(bytes.data(), data, std::min(size, kSfdBytes));
    const SFD decoded = decode_sfd(bytes);
    check(encode_sfd(decoded) == bytes);
    round_trip(decoded);
    return 0;
}
