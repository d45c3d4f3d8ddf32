/*
 * Converts the model record to and from its 1127 file bytes, one field at a time, so the result
 * depends neither on the machine's byte order nor on the struct's memory. Writer and Reader each
 * keep a running offset that every access advances. The order of the loops is therefore the file
 * layout, and encode_sfd() and decode_sfd() must list the same fields in the same order.
 */
#include "model/record.h"

#include <bit>
#include <cassert>

namespace {

// Walks the bytes of a record in file order.
class Writer {
public:
    explicit Writer(SfdBytes& bytes) : bytes_(bytes) {}
    void u8(std::uint8_t v) { bytes_[at_++] = v; }
    void s8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
    // Low byte first: 0x1234 becomes 34 12. u32() does the same with its two halves.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    std::size_t at() const { return at_; }

private:
    SfdBytes& bytes_;
    std::size_t at_ = 0;
};

// The counterpart of Writer: each call takes the bytes that the call of the same name there puts
// down.
class Reader {
public:
    explicit Reader(const SfdBytes& bytes) : bytes_(bytes) {}
    std::uint8_t u8() { return bytes_[at_++]; }
    std::int8_t s8() { return static_cast<std::int8_t>(u8()); }
    std::uint16_t u16() {
        // Read in a statement of its own, because the two operands of | may be evaluated in either
        // order and both calls move the offset.
        std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | (u8() << 8));
    }
    std::uint32_t u32() {
        std::uint32_t low = u16();
        // Widened before the shift: a 16-bit value would be promoted to int, and its top bit would
        // be shifted into the sign.
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::size_t at() const { return at_; }

private:
    const SfdBytes& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

SfdBytes encode_sfd(const SFD& record) {
    SfdBytes bytes{};
    Writer w(bytes);
    // The cast keeps the bit pattern of negative offsets: -2 is written as FE FF, and decode_sfd()
    // casts it back to -2.
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 6; ++c) w.u16(static_cast<std::uint16_t>(record.Cal_Mnt[r][c]));
    for (const auto& row : record.ADJ_Data)
        for (std::uint8_t v : row) w.u8(v);
    for (const auto& row : record.Sys_Data)
        for (std::uint8_t v : row) w.u8(v);
    for (const Mode_Save& m : record.MData) {
        w.u8(m.Address[0]);
        w.u8(m.Address[1]);
        for (int k = 0; k < 2; ++k) {
            const float f = m.Frequency[k];  // a copy: the member is unaligned
            // Copies the bits of the float, not its value as a number, so the field comes back
            // unchanged.
            w.u32(std::bit_cast<std::uint32_t>(f));
        }
        w.s8(m.Polarity);
        w.s8(m.Fac_Usr);
        w.s8(m.Work);
    }
    for (std::int8_t v : record.DDC_Data.DATA) w.s8(v);
    for (const auto& row : record.Color_Data)
        for (std::uint8_t v : row) w.u8(v);
    for (const auto& row : record.MANUFAC_Data)
        for (std::uint8_t v : row) w.u8(v);
    for (const auto& row : record.QZSYNC_Data)
        for (std::uint8_t v : row) w.u8(v);
    for (std::uint8_t v : record.QZ_Data) w.u8(v);
    // Catches a field left out or written twice, in builds where assert is active.
    assert(w.at() == kSfdBytes);
    return bytes;
}

SFD decode_sfd(const SfdBytes& bytes) {
    SFD record{};
    Reader r(bytes);
    for (int row = 0; row < 30; ++row)
        for (int c = 0; c < 6; ++c) record.Cal_Mnt[row][c] = static_cast<std::int16_t>(r.u16());
    for (auto& row : record.ADJ_Data)
        for (auto& v : row) v = r.u8();
    for (auto& row : record.Sys_Data)
        for (auto& v : row) v = r.u8();
    for (Mode_Save& m : record.MData) {
        m.Address[0] = r.u8();
        m.Address[1] = r.u8();
        // The float is built from its bits and assigned by value, so no reference to the unaligned
        // member is needed.
        for (int k = 0; k < 2; ++k) m.Frequency[k] = std::bit_cast<float>(r.u32());
        m.Polarity = r.s8();
        m.Fac_Usr = r.s8();
        m.Work = r.s8();
    }
    for (auto& v : record.DDC_Data.DATA) v = r.s8();
    for (auto& row : record.Color_Data)
        for (auto& v : row) v = r.u8();
    for (auto& row : record.MANUFAC_Data)
        for (auto& v : row) v = r.u8();
    for (auto& row : record.QZSYNC_Data)
        for (auto& v : row) v = r.u8();
    for (auto& v : record.QZ_Data) v = r.u8();
    assert(r.at() == kSfdBytes);
    return record;
}
