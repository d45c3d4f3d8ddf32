/*
 * Converts between a model record and its text description, in both directions, from one table of
 * sections. The table gives each member's kind of values, its place in the record and its rows and
 * columns in the text; address() turns a row and column into a byte offset for parsing and
 * printing alike, so the two can't disagree about the layout. parse_model_text feeds numbered
 * lines to a Parser, which fills an array of bytes that is decoded into the record once the last
 * line has passed. print_model_text encodes the record and writes its rows with comments that the
 * parser drops again.
 */
#include "model_text.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "model/edid_stamp.h"
#include "model/record.h"

namespace {

enum class Kind {
    Geometry,  // signed 16-bit decimal values, rows labelled by mode 1-30
    Controls,  // ADJ_Data, one row per adjustment index: its three bytes
    Hex,       // two-digit hexadecimal bytes
    Strings,   // MANUFAC_Data: the vendor and the model string
};

// Describes one member of the record as the text shows it. Rows and columns are those of the text,
// not of the member's array: ADJ_Data is 30 rows of 3 here, while the record stores it as 3 runs
// of 30.
struct Section {
    std::string_view name;
    Kind kind;
    std::size_t offset;  // in the record
    std::size_t bytes;   // of the record
    int rows;
    int columns;
    int first;  // label of the first row
};

// Each member where the record's layout puts it (model/fileio.h).
constexpr Section kSections[] = {
    {"Cal_Mnt", Kind::Geometry, offsetof(SFD, Cal_Mnt), sizeof SFD::Cal_Mnt, 30, 6, 1},
    {"ADJ_Data", Kind::Controls, offsetof(SFD, ADJ_Data), sizeof SFD::ADJ_Data, 30, 3, 0},
    {"Sys_Data", Kind::Hex, offsetof(SFD, Sys_Data), sizeof SFD::Sys_Data, 15, 3, 0},
    {"MData", Kind::Hex, offsetof(SFD, MData), sizeof SFD::MData, 30, 13, 0},
    {"DDC_Data", Kind::Hex, offsetof(SFD, DDC_Data), sizeof SFD::DDC_Data, 8, 16, 0},
    {"Color_Data", Kind::Hex, offsetof(SFD, Color_Data), sizeof SFD::Color_Data, 15, 2, 0},
    {"MANUFAC_Data", Kind::Strings, offsetof(SFD, MANUFAC_Data), sizeof SFD::MANUFAC_Data, 2, 8, 0},
    {"QZSYNC_Data", Kind::Hex, offsetof(SFD, QZSYNC_Data), sizeof SFD::QZSYNC_Data, 3, 22, 0},
    {"QZ_Data", Kind::Hex, offsetof(SFD, QZ_Data), sizeof SFD::QZ_Data, 1, 2, 0},
};
constexpr int kSectionCount = sizeof kSections / sizeof kSections[0];

// The rows of the sections cover the record, each member whole, in order.
constexpr bool sections_cover_the_record() {
    std::size_t at = 0;
    for (const Section& s : kSections) {
        // A geometry value takes two bytes, the other kinds one. Cal_Mnt thus has to hold 2 * 30 *
        // 6 = 360 bytes, which makes 360 the offset ADJ_Data must start at; padding between
        // members would fail the test.
        const std::size_t value = s.kind == Kind::Geometry ? sizeof(std::int16_t) : 1;
        if (s.offset != at || s.bytes != value * s.rows * s.columns) return false;
        at += s.bytes;
    }
    return at == kSfdBytes;
}
// A member added, resized or moved without a matching change in kSections stops the build. Without
// this, bytes could be missing from the text and lost on the way back.
static_assert(sections_cover_the_record());

constexpr std::string_view kStringLabels[] = {"vendor", "model"};

// Indexed by row of ADJ_Data. The titles are printed behind a '#', so the parser ignores them and
// a reworded title changes no model file.
constexpr const char* kControlTitles[30] = {
    "H-POSI",      "H-SIZE",      "V-POSI",      "V-SIZE",      "S_PCC",        "TRAPEZOID",
    "PIN BALANCE", "KEY BALANCE", "H LINEARITY", "V LINEARITY", "CONTRAST",     "BRIGHTNESS",
    "ABL",         "R-DRIVE",     "G-DRIVE",     "B-DRIVE",     "SUB CONTRAST", "R-BIAS",
    "G-BIAS",      "B-BIAS",      "SUB BRIGHT",  "TILT",        "AUDIO VOLUME", "MIC VOLUME",
    "COLOR CURVE", "DEGAUSSING",  "not used",    "not used",    "not used",     "not used"};

// Where value `column` of row `row` (0-based) of a section is in the record;
// a geometry value takes this byte and the next.
std::size_t address(const Section& s, int row, int column) {
    switch (s.kind) {
        case Kind::Geometry:
            // With 12 bytes a mode, V-POSI (column 2) of mode 2 (row 1) lies at 12 + 4 = 16.
            return s.offset + sizeof SFD::Cal_Mnt[0] * row + sizeof SFD::Cal_Mnt[0][0] * column;
        case Kind::Controls:  // a row is one column of the record's array
            // ADJ_Data starts at 360 in runs of 30 bytes, so the three values of row 10 are at
            // 370, 400 and 430.
            return s.offset + sizeof SFD::ADJ_Data[0] * column + row;
        case Kind::Strings:  // a row is one of the interleaved strings
            return s.offset + sizeof SFD::MANUFAC_Data[0] * column + row;
        case Kind::Hex:
            break;
    }
    return s.offset + static_cast<std::size_t>(row * s.columns + column);
}

// '\r' counts as a blank because lines are cut at '\n' alone: a text with CR LF line ends reads
// the same.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits at runs of blanks, so columns may be padded freely and no empty word comes out. The
// results are views into s and last no longer than its text.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_blank(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_blank(s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number with an optional minus sign, or hexadecimal after 0x.
std::optional<long> number(std::string_view s) {
    bool negative = false;
    int base = 10;
    // The minus sign and the 0x prefix exclude each other: in -0x10 the x is met in base 10 and
    // refused.
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // At most eight characters are taken once the sign or prefix is off, leading zeros included,
    // which bounds the value: 99999999 passes, 000000001 does not.
    if (s.empty() || s.size() > 8) return std::nullopt;
    long value = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
    }
    return negative ? -value : value;
}

// The parts one after the other (no operator+ chains: they trip a false
// -Wrestrict of GCC 12).
template <typename... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (out += ... += parts);
    return out;
}

std::string quoted(std::string_view s) {
    std::string out(1, '"');
    out += s;
    out += '"';
    return out;
}

// Drops a comment: '#' to the end of the line, outside a string.
std::string_view uncommented(std::string_view line) {
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Inside a string a backslash takes the next character with it, so \" does not end the
        // string and a '#' after it still belongs to the text.
        if (in_string && line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            in_string = !in_string;
        } else if (!in_string && line[i] == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

// Reads the text line by line and keeps what later lines depend on: the current section and where
// each row was given. It writes through references to the caller's bytes and error, so both must
// outlive it. After the first failure the caller has to stop and drop the bytes, which may be
// partly filled.
class Parser {
public:
    Parser(SfdBytes& bytes, TextError& error) : bytes_(bytes), error_(error) {}

    bool line(int number, std::string_view text) {
        line_ = number;
        text = trim(uncommented(text));
        if (text.empty()) return true;
        if (text.front() == '[') return header(text);
        if (section_ < 0) return fail("a row before the first [section]");
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return fail("expected \"label: values\"");
        const Section& s = kSections[section_];
        const std::optional<int> row = label(s, trim(text.substr(0, colon)));
        if (!row) return false;
        // These line numbers outlast a change of section. A section may therefore be opened again
        // to add rows, but a row given twice is refused even with other sections in between.
        if (const int earlier = given_[section_][*row]; earlier != 0)
            return fail(
                cat(where(s, *row), " was already given on line ", std::to_string(earlier)));
        given_[section_][*row] = line_;
        const std::string_view values = trim(text.substr(colon + 1));
        return s.kind == Kind::Strings ? string_row(s, *row, values) : value_row(s, *row, values);
    }

private:
    // Returns false so that a caller can record the error and give up in one statement; label()
    // drops the result, as it has to return an empty optional.
    bool fail(const std::string& message) {
        error_ = {line_, message};
        return false;
    }

    std::string where(const Section& s, int row) const {
        if (s.kind == Kind::Strings) return cat("[", s.name, "] ", kStringLabels[row]);
        // Names the row as the text labels it, not by its index: index 0 of Cal_Mnt is "[Cal_Mnt]
        // mode 1".
        return cat("[", s.name, s.kind == Kind::Geometry ? "] mode " : "] row ",
                   std::to_string(row + s.first));
    }

    bool header(std::string_view text) {
        if (text.back() != ']') return fail("a section header ends with ']'");
        // At least two characters are left here, since a lone '[' has failed the test for ']', so
        // size() - 2 can't wrap. An empty name matches no section and is refused below.
        const std::string_view name = trim(text.substr(1, text.size() - 2));
        for (int i = 0; i < kSectionCount; ++i)
            if (kSections[i].name == name) {
                section_ = i;
                return true;
            }
        return fail(cat("unknown section [", name, "]"));
    }

    std::optional<int> label(const Section& s, std::string_view text) {
        if (s.kind == Kind::Strings) {
            for (int i = 0; i < 2; ++i)
                if (text == kStringLabels[i]) return i;
            fail(cat("[MANUFAC_Data] has the rows \"vendor\" and \"model\", not ", quoted(text)));
            return std::nullopt;
        }
        const std::optional<long> n = number(text);
        const int last = s.first + s.rows - 1;
        if (!n || *n < s.first || *n > last) {
            fail(cat("the rows of [", s.name, "] are numbered ", std::to_string(s.first), " to ",
                     std::to_string(last), ", not ", quoted(text)));
            return std::nullopt;
        }
        // Turns the label into an index from 0: mode 30 becomes 29, the last slot of its row in
        // given_.
        return static_cast<int>(*n - s.first);
    }

    bool value_row(const Section& s, int row, std::string_view text) {
        const std::vector<std::string_view> values = words(text);
        if (static_cast<int>(values.size()) != s.columns)
            return fail(cat(where(s, row), ": expected ", std::to_string(s.columns),
                            " values, found ", std::to_string(values.size())));
        for (int c = 0; c < s.columns; ++c) {
            const std::string_view v = values[c];
            const std::size_t at = address(s, row, c);
            const auto bad = [&] {
                return cat(where(s, row), ", value ", std::to_string(c + 1), " ", quoted(v),
                           " is not ");
            };
            if (s.kind == Kind::Hex) {
                // Exactly two digits and no prefix: 0A is taken, A and 0x0A are not.
                if (v.size() != 2 || hex_digit(v[0]) < 0 || hex_digit(v[1]) < 0)
                    return fail(bad() + "a two-digit hexadecimal byte");
                bytes_[at] = static_cast<std::uint8_t>(hex_digit(v[0]) * 16 + hex_digit(v[1]));
            } else if (s.kind == Kind::Controls) {
                const std::optional<long> n = number(v);
                if (!n || *n < 0 || *n > 255)
                    return fail(bad() + "a byte (0 to 255, or 0x00 to 0xFF)");
                bytes_[at] = static_cast<std::uint8_t>(*n);
            } else {
                const std::optional<long> n = number(v);
                if (!n || *n < -32768 || *n > 32767 || v.starts_with("0x") || v.starts_with("0X"))
                    return fail(bad() + "a decimal number from -32768 to 32767");
                // The conversion to unsigned wraps modulo 65536, and the low byte goes first: -2
                // becomes 0xFFFE, stored as FE FF.
                const auto u = static_cast<std::uint16_t>(*n);
                bytes_[at] = static_cast<std::uint8_t>(u & 0xFF);
                bytes_[at + 1] = static_cast<std::uint8_t>(u >> 8);
            }
        }
        return true;
    }

    bool string_row(const Section& s, int row, std::string_view text) {
        const std::string what = where(s, row);
        if (text.empty() || text.front() != '"')
            return fail(what + ": expected a string in double quotes");
        std::string value;
        std::size_t i = 1;
        // Builds the string byte by byte with the escapes resolved, and stops at the first quote
        // that is not escaped. The escape branches move i to the escape's last character and the
        // loop steps past it; \x41 adds the one byte 'A'.
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                value += text[i];
                continue;
            }
            if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                value += text[++i];
            } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex_digit(text[i + 2]) >= 0 &&
                       hex_digit(text[i + 3]) >= 0) {
                value += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
                i += 3;
            } else {
                return fail(what + ": a backslash starts \\\\, \\\" or \\xHH");
            }
        }
        if (i >= text.size()) return fail(what + ": the string has no closing quote");
        if (i + 1 != text.size()) return fail(what + ": text after the string");
        // The length counts bytes after the escapes are resolved, so \xHH is one. Nothing is
        // padded: a shorter name needs its filling written out.
        if (value.size() != static_cast<std::size_t>(s.columns))
            return fail(cat(what, ": the string has ", std::to_string(value.size()),
                            " characters, not ", std::to_string(s.columns)));
        for (int c = 0; c < s.columns; ++c)
            bytes_[address(s, row, c)] = static_cast<std::uint8_t>(value[c]);
        return true;
    }

    SfdBytes& bytes_;
    TextError& error_;
    int line_ = 0;
    int section_ = -1;
    std::array<std::array<int, 30>, kSectionCount> given_{};  // line of each row, 0 if none
};

}  // namespace

// Fills record only when the whole text was read without an error; on failure record stays as it
// was, and error holds the line and the message. On success error is not touched.
bool parse_model_text(std::string_view text, SFD& record, TextError& error) {
    // Zeroed, which is what makes a row or a whole section left out read as zero.
    SfdBytes bytes{};
    Parser parser(bytes, error);
    int number = 0;
    while (!text.empty() || number == 0) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!parser.line(++number, line)) return false;
    }
    record = decode_sfd(bytes);
    return true;
}

// The output can be read back by parse_model_text: apart from blank lines, whatever is not a
// header or a row starts with '#', and each value is written in a form the parser accepts for its
// kind.
std::string print_model_text(const SFD& record) {
    const SfdBytes bytes = encode_sfd(record);
    std::string out =
        "# Model description for iicadj-model: build turns it into the 1127-byte\n"
        "# model file, dump turns a model file back into it. '#' starts a comment.\n"
        "# Rows are \"label: values\"; a row left out is all zero.\n";
    for (const Section& s : kSections) {
        out += cat("\n[", s.name, "]\n");
        switch (s.kind) {
            case Kind::Geometry:
                out +=
                    "# Geometry, signed decimal. Mode 1 holds the values; modes 2-30 hold\n"
                    "# offsets added to mode 1.\n"
                    "#mode  H-POSI  H-SIZE  V-POSI  V-SIZE   S_PCC TRAPEZOID\n";
                break;
            case Kind::Controls:
                out +=
                    "# Adjustment table: control code, maximum high byte, maximum low byte\n"
                    "# (decimal, or hexadecimal after 0x). The low byte alone limits the\n"
                    "# control; for COLOR CURVE it is the highest colour setting.\n"
                    "#   k   code  high   low    control\n";
                break;
            case Kind::Strings:
                out +=
                    "# Manufacturer ID: two strings of exactly 8 characters; \\xHH is any\n"
                    "# byte, \\\\ and \\\" stand for themselves.\n";
                break;
            case Kind::Hex:
                if (s.name == "DDC_Data") {
                    out += "# EDID block, 8 rows of 16 hexadecimal bytes.\n";
                    // The checksum note is a comment and is not read back: after an edit of the
                    // block, the byte itself, the last of row 7, has to be changed too.
                    const ddc::Edid edid = model_edid(record);
                    const std::uint8_t stored = edid[ddc::kEdidChecksum.first];
                    const std::uint8_t wanted = ddc::edid_checksum(edid);
                    if (stored == wanted)
                        out += fmt::format("# Checksum byte 127: {:02X}, correct.\n", stored);
                    else
                        out += fmt::format(
                            "# Checksum byte 127: {:02X}, the block adds up with {:02X}.\n", stored,
                            wanted);
                } else if (s.name == "MData") {
                    out +=
                        "# Carried unread: 13 hexadecimal bytes a row (Address 2, Frequency\n"
                        "# 2 x 4 float bytes little-endian, Polarity, Fac_Usr, Work).\n";
                } else {
                    out += "# Carried unread: hexadecimal bytes.\n";
                }
                break;
        }
        for (int row = 0; row < s.rows; ++row) {
            if (s.kind == Kind::Strings) {
                out += fmt::format("{:<7} \"", cat(kStringLabels[row], ":"));
                for (int c = 0; c < s.columns; ++c) {
                    const std::uint8_t b = bytes[address(s, row, c)];
                    // Quotes and backslashes are escaped, and so are bytes outside printable
                    // ASCII: 0 is written \x00. A '#' needs no escape, since uncommented() leaves
                    // strings alone.
                    if (b == '"' || b == '\\')
                        out += fmt::format("\\{:c}", b);
                    else if (b >= 0x20 && b < 0x7F)
                        out += static_cast<char>(b);
                    else
                        out += fmt::format("\\x{:02X}", b);
                }
                out += "\"\n";
                continue;
            }
            out += fmt::format("{:4}:", row + s.first);
            for (int c = 0; c < s.columns; ++c) {
                const std::size_t at = address(s, row, c);
                // The two bytes are joined low first and the cast brings back the sign: FE FF
                // gives 65534, then -2.
                if (s.kind == Kind::Geometry)
                    out += fmt::format(" {:7}",
                                       static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
                else if (s.kind == Kind::Controls)
                    out += c == 0 ? fmt::format("   0x{:02X}", bytes[at])
                                  : fmt::format(" {:5}", bytes[at]);
                else
                    out += fmt::format(" {:02X}", bytes[at]);
            }
            if (s.kind == Kind::Controls) out += fmt::format("    # {}", kControlTitles[row]);
            out += "\n";
        }
    }
    return out;
}
