/*
 * Turns the comma-separated fault list of the command line into a Faults value and looks up the
 * two lists it holds. parse_faults cuts the text at the commas and hands one item at a time to
 * apply, which sets or extends the matching field and says whether it understood the item. The
 * first item refused ends the parse with an error text, and the half-filled Faults is dropped with
 * it. The help text is kept apart from the parser, so the two lists of names have to be changed
 * together.
 */
#include "bus/faults.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace bus {

// Scans the (device, offset) pairs in the order given. A byte named twice gives the same answer as
// one named once: the second entry does not undo the inversion.
bool Faults::alters(std::uint8_t device, std::uint8_t offset) const {
    for (const auto& [d, o] : altered)
        if (d == device && o == offset) return true;
    return false;
}

// Compares the code as a raw byte. An empty list, the default, makes no code unsupported.
bool Faults::unsupports(std::uint8_t code) const {
    return std::find(unsupported.begin(), unsupported.end(), code) != unsupported.end();
}

namespace {

// A whole decimal number in [0, max].
bool number(std::string_view text, int max, int& out) {
    // The checks after the parse want the whole text used: "12x" stops at the x and is refused. A
    // minus sign does parse for an int, so "-1" is turned away by the range check instead.
    if (text.empty()) return false;
    // `out` is written before the range is checked, so a refused 300 with a maximum of 255 still
    // lands in it. That does no harm as long as the caller drops the Faults on failure, as
    // parse_faults does.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

// Two hex digits exactly.
bool hex_byte(std::string_view text, std::uint8_t& out) {
    // With the length fixed first, "6" and "06E" are refused. Base 16 takes digits of either case
    // but no 0x prefix, so "6e" and "6E" both give 110.
    if (text.size() != 2) return false;
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
    // The end must be reached too: "6G" parses as 6 without an error and stops at the G.
    if (error != std::errc() || end != text.data() + 2) return false;
    out = static_cast<std::uint8_t>(value);
    return true;
}

// Fits a 32-bit int, so a larger number is refused here or, past the int's own range, by
// from_chars.
constexpr int kMaxCount = 1000000000;
constexpr int kMaxBusyMs = 60000;
// A capabilities request's offset has 16 bits.
constexpr std::size_t kMaxCapabilities = 65535;

// Reads one item, "name" or "name=value", into its field and returns false for what it cannot
// read. The split is at the first '=', so a value may contain more of them: "caps=a=b" names the
// file "a=b". A fault given twice overwrites the earlier value, except for the lists, which grow.
bool apply(std::string_view item, Faults& f) {
    auto eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    // Tells "caps" from "caps=": both have an empty value, but the first is looked up among the
    // plain flags and the second among the faults that take a value.
    bool has_value = eq != std::string_view::npos;
    if (!has_value) {
        // The assignment yields true, so one statement sets the flag and reports success. A flag
        // given a value, such as "absent=1", skips this block, matches nothing further down and is
        // refused.
        if (name == "absent") return f.absent = true;
        if (name == "scl-low") return f.scl_low = true;
        if (name == "sda-low") return f.sda_low = true;
        if (name == "no-adapter") return f.no_adapter = true;
        if (name == "no-lpt") return f.no_lpt = true;
        if (name == "ignore-writes") return f.ignore_writes = true;
        if (name == "mute-reads") return f.mute_reads = true;
        if (name == "mid-read") return f.mid_read = true;
        if (name == "other-monitor") return f.other_monitor = true;
        if (name == "edid-stuck") return f.edid_stuck = true;
        if (name == "null-reply") return f.null_reply = true;
        if (name == "reply-checksum") return f.reply_checksum = true;
        if (name == "reply-twice") return f.reply_twice = true;
        if (name == "reply-behind") return f.reply_behind = true;
        if (name == "garbage-unlisted") return f.garbage_unlisted = true;
        if (name == "double-6e") return f.double_address = true;
        if (name == "ignore-b0") return f.ignore_settings = true;
        if (name == "noisy-meter") return f.noisy_meter = true;
        if (name == "no-meter") return f.no_meter = true;
        return false;
    }
    if (name == "unsupported") {
        std::uint8_t code = 0;
        if (!hex_byte(value, code)) return false;
        f.unsupported.push_back(code);
        return true;
    }
    if (name == "reply") {
        using Shape = Faults::Shape;
        // The comma operator makes the result true after the assignment, since a scoped enum does
        // not convert to bool.
        if (value == "short") return f.reply_shape = Shape::Short, true;
        if (value == "long") return f.reply_shape = Shape::Long, true;
        if (value == "source") return f.reply_shape = Shape::Source, true;
        if (value == "opcode") return f.reply_shape = Shape::Opcode, true;
        return false;
    }
    if (name == "caps-shape") {
        using S = Faults::CapsShape;
        if (value == "packed") return f.caps_shape = S::Packed, true;
        if (value == "bare") return f.caps_shape = S::Bare, true;
        if (value == "unclosed") return f.caps_shape = S::Unclosed, true;
        if (value == "capitals") return f.caps_shape = S::Capitals, true;
        if (value == "repeated") return f.caps_shape = S::Repeated, true;
        if (value == "garbage") return f.caps_shape = S::Garbage, true;
        return false;
    }
    if (name == "caps") {
        if (value.empty()) return false;
        // Opened in binary so that the bytes are kept as they are, a final newline included. The
        // name cannot contain a comma, because parse_faults has already cut the list there.
        std::ifstream file{std::string(value), std::ios::binary};
        if (!file) return false;
        std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (file.bad() || text.size() > kMaxCapabilities) return false;
        // An empty file still sets the optional, which gives an empty string rather than the
        // monitor's own.
        f.capabilities = std::move(text);
        return true;
    }
    if (name == "weak-gun") {
        // Here the comma operator matters most: returning the assignment itself would turn red's 0
        // into false, and the item would be refused.
        if (value == "red") return f.weak_gun = 0, true;
        if (value == "green") return f.weak_gun = 1, true;
        if (value == "blue") return f.weak_gun = 2, true;
        return false;
    }
    if (name == "late") return number(value, kMaxCount, f.late);
    if (name == "stretch") return number(value, kMaxCount, f.stretch);
    if (name == "busy") return number(value, kMaxBusyMs, f.busy);
    if (name == "reply-late") return number(value, kMaxBusyMs, f.reply_late);
    if (name == "busy-nulls") return number(value, kMaxCount, f.busy_nulls);
    // Zero is refused here, while the counts above accept it and then leave their field at its
    // default.
    if (name == "zero-reads") return number(value, kMaxCount, f.zero_reads) && f.zero_reads > 0;
    if (name == "nack") {
        auto colon = value.find(':');
        // Without a colon substr takes the whole value. "nack=2:3" gives byte 2 in the first 3
        // transfers, "nack=0" the address byte in all of them.
        if (!number(value.substr(0, colon), 255, f.nack_byte)) return false;
        if (colon == std::string_view::npos) {
            // Set explicitly, since an earlier item may have left a count: "nack=0:2,nack=1" must
            // end as byte 1 in all transfers. number() refuses negatives, so a user cannot type
            // this -1.
            f.nack_count = -1;
            return true;
        }
        return number(value.substr(colon + 1), kMaxCount, f.nack_count);
    }
    if (name == "alter") {
        std::uint8_t device = 0, offset = 0;
        // The length is tested first, which makes value[2] valid to read. "A0:1F" gives device A0
        // and offset 1F.
        if (value.size() != 5 || value[2] != ':') return false;
        if (!hex_byte(value.substr(0, 2), device) || !hex_byte(value.substr(3, 2), offset))
            return false;
        f.altered.emplace_back(device, offset);
        return true;
    }
    return false;
}

}  // namespace

// `item` and `list` are views into the caller's text, and the list shrinks from the front.
// "absent,late=2" gives "absent", then 7 characters are removed and "late=2" is left.
std::variant<Faults, std::string> parse_faults(std::string_view list) {
    Faults faults;
    if (list.empty()) return std::string("no fault named after --sim");
    while (true) {
        auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!apply(item, faults)) {
            // A caps item gets its own message because its name is right and the trouble lies with
            // the file.
            if (item.substr(0, 5) == "caps=")
                return "caps: cannot read '" + std::string(item.substr(5)) +
                       "' (or longer than 65535 bytes)";
            return "unknown or malformed fault '" + std::string(item) + "'";
        }
        // Tested after the item is applied, so the last one is not lost. A trailing comma leaves
        // an empty item for the next round, which apply refuses.
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return faults;
}

// One string literal, joined by the compiler, so the pointer stays valid for the whole run and the
// caller frees nothing.
const char* fault_help() {
    return "  absent         the monitor never answers\n"
           "  late=N         the monitor answers from its (N+1)th address byte on\n"
           "  nack=K[:M]     byte K of a transfer (0 = address) is not acknowledged,\n"
           "                 in every transfer or in the first M\n"
           "  stretch=US     the monitor holds SCL low for US microseconds before each\n"
           "                 acknowledge it gives and after each byte\n"
           "  scl-low        SCL stuck low\n"
           "  sda-low        SDA stuck low\n"
           "  no-adapter     the adapter is unplugged: nothing reaches the bus, and status\n"
           "                 bits 3, 4 and 6 read 1 (both lines low, the check bit set)\n"
           "  no-lpt         the machine has no LPT1 (BIOS word 0)\n"
           "  ignore-writes  messages are acknowledged but change nothing; the EEPROM\n"
           "                 reads back what it held\n"
           "  mute-reads     messages are taken, but a read gets no answer (SDA stays high)\n"
           "  mid-read       the monitor starts in the middle of a read, holding SDA low\n"
           "                 for its next bit, as after a program killed while reading\n"
           "  busy=MS        for MS milliseconds after each EEPROM block write the monitor\n"
           "                 answers nothing, as one that stores byte by byte\n"
           "  other-monitor  the EDID EEPROM holds another monitor's EDID (DEL A0F3), as a\n"
           "                 desktop monitor's does (on an I2C bus the program asks before\n"
           "                 its first factory write)\n"
           "  edid-stuck     the EDID EEPROM holds SCL low for a second once addressed for\n"
           "                 a read: the EDID cannot be read (on an I2C bus the program\n"
           "                 asks before its first factory write, as for another monitor)\n"
           "  alter=DD:OO    EEPROM byte at device DD, offset OO (hex) reads back inverted\n"
           "                 (may be given more than once)\n"
           "  unsupported=CC Get VCP of code CC (hex) is answered as unsupported (may be\n"
           "                 given more than once)\n"
           "  null-reply     Get VCP and capabilities requests get the null message\n"
           "  reply-checksum every reply to Get VCP or capabilities has a wrong checksum\n"
           "  reply-twice    each reply is read twice: the next read gets it again\n"
           "  reply=SHAPE    Get VCP replies out of the standard: short, long, source (not\n"
           "                 from 6E) or opcode (not 02)\n"
           "  caps=FILE      the capabilities string is the contents of FILE\n"
           "  reply-late=MS  a reply is ready MS ms after its request; a read before then\n"
           "                 gets the null message\n"
           "  busy-nulls=N   the first N reads after power-on and after each set or save\n"
           "                 get the null message, as a monitor busy with the set\n"
           "  reply-behind   each read gets the reply to the request before the last\n"
           "  garbage-unlisted  Get VCP of a code the monitor lacks is answered with garbage\n"
           "  double-6e      every reply begins with 6E twice\n"
           "  zero-reads=N   the first N reads of replies get all zeros\n"
           "  ignore-b0      VCP B0 = 01 is acknowledged and ignored: nothing is stored\n"
           "  caps-shape=KIND  the capabilities string out of the form: packed (codes\n"
           "                 without blanks), bare (model without parentheses), unclosed\n"
           "                 (no final parenthesis), capitals (VCP), repeated (a code\n"
           "                 listed twice) or garbage\n"
           "  weak-gun=GUN   the tube's red, green or blue gun gives half its light\n"
           "  noisy-meter    the simulated colorimeter's readings scatter ten times as much\n"
           "  no-meter       no simulated colorimeter is connected\n";
}

}  // namespace bus
