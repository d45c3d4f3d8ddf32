/*
 * Parses a capabilities string in one forward pass with a cursor, section by section, and decodes
 * the contents of cmds and vcp into codes as it meets them. The first thing out of form stops the
 * parse: its reason and byte position are stored, and false is handed up through the callers. The
 * decoders work on a section's contents alone and are given its offset, so that a position they
 * report still counts from the start of the whole string. A failed parse returns its error with
 * empty lists, never a partial result.
 */
#include "link/capabilities.h"

#include <cctype>

namespace {

// Sections may nest parentheses this deep inside their contents.
constexpr int kDeepest = 16;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F can be.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character hex_digit has accepted; 'F' becomes 'f' - 'a' + 10 = 15.
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// The members are filled in this order by parse_capabilities. The result is held by reference, so
// it must outlive the reader.
struct Reader {
    std::string_view text;
    std::size_t at = 0;
    ParsedCapabilities& out;

    // Records the cursor as the place of the error, so a caller that means another place moves it
    // first. Returns false so that it can be returned directly.
    bool fail(const char* why) {
        out.ok = false;
        out.error = why;
        out.at = at;
        return false;
    }
    void skip_blanks() {
        while (at < text.size() && blank(text[at])) ++at;
    }
    bool done() const { return at >= text.size(); }
    // Needs a character at the cursor: check done() first.
    char peek() const { return text[at]; }

    // Two hex digits, followed by a blank, a parenthesis or the end.
    bool code(std::string_view within, std::size_t& i, unsigned char& value, std::size_t base) {
        if (i + 2 > within.size() || !hex_digit(within[i]) || !hex_digit(within[i + 1])) {
            at = base + i;
            return fail("expected a code of two hex digits");
        }
        // The first digit is the high half: "F3" gives 15 << 4 | 3 = 0xF3.
        value = static_cast<unsigned char>(hex_value(within[i]) << 4 | hex_value(within[i + 1]));
        i += 2;
        // Catches a code run together with more text: "123" fails at the 3 instead of passing as
        // 12 with something left over. The index has already moved past the two digits.
        if (i < within.size() && !blank(within[i]) && within[i] != '(' && within[i] != ')') {
            at = base + i;
            return fail("a code is two hex digits");
        }
        return true;
    }

    // The codes of a cmds section, starting at `base` in the string.
    bool codes(std::string_view within, std::size_t base, std::vector<unsigned char>& list) {
        for (std::size_t i = 0;;) {
            while (i < within.size() && blank(within[i])) ++i;
            if (i >= within.size()) return true;
            unsigned char value = 0;
            if (!code(within, i, value, base)) return false;
            if (i < within.size() && within[i] == '(') {
                at = base + i;
                return fail("a command takes no values");
            }
            list.push_back(value);
        }
    }

    // The controls of a vcp section, each with its values.
    bool controls(std::string_view within, std::size_t base) {
        for (std::size_t i = 0;;) {
            while (i < within.size() && blank(within[i])) ++i;
            if (i >= within.size()) return true;
            CapsControl control;
            if (!code(within, i, control.code, base)) return false;
            if (out.control(control.code)) {
                // The index stands just past the code, so two back is its first digit.
                at = base + i - 2;
                return fail("a control listed twice");
            }
            // The parenthesis must follow the code directly, as in "14(05 08)"; empty parentheses
            // leave the control without values.
            if (i < within.size() && within[i] == '(') {
                ++i;
                for (;;) {
                    while (i < within.size() && blank(within[i])) ++i;
                    if (i >= within.size()) {
                        at = base + i;
                        return fail("a control's values are not closed");
                    }
                    if (within[i] == ')') {
                        ++i;
                        break;
                    }
                    unsigned char value = 0;
                    if (!code(within, i, value, base)) return false;
                    if (i < within.size() && within[i] == '(') {
                        at = base + i;
                        return fail("a value takes no values of its own");
                    }
                    control.values.push_back(value);
                }
            }
            out.controls.push_back(std::move(control));
        }
    }

    // name(contents): the contents up to the parenthesis that closes them.
    bool section() {
        const std::size_t name_at = at;
        while (!done() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_')) ++at;
        if (at == name_at) return fail("expected the name of a section");
        CapsSection s;
        s.name.assign(text.substr(name_at, at - name_at));
        skip_blanks();
        if (done() || peek() != '(') return fail("expected '(' after the section's name");
        // The first byte of the contents, just past the parenthesis, and the offset given to the
        // decoders.
        const std::size_t open = ++at;
        int depth = 1;
        while (!done() && depth > 0) {
            // Depth starts at 1 for the section's own parenthesis, so the one that would make it
            // 17 is refused, with the cursor still on it.
            if (peek() == '(' && ++depth > kDeepest) return fail("parentheses nested too deep");
            if (peek() == ')') --depth;
            ++at;
        }
        if (depth > 0) {
            // Points at the parenthesis left open, not at the end of the string, where the scan
            // ran out.
            at = open - 1;
            return fail("a section's parenthesis is not closed");
        }
        // The cursor is one past the closing parenthesis, which the length leaves out. In "(vcp(10
        // 12))" open is 5 and the cursor 11, so the length is 5.
        s.contents.assign(text.substr(open, at - 1 - open));
        for (const CapsSection& other : out.sections)
            if (other.name == s.name) {
                at = name_at;
                return fail("a section given twice");
            }
        // Names are compared exactly, case included; a section with another name is kept as text
        // and its contents are not checked.
        if (s.name == "cmds" && !codes(s.contents, open, out.commands)) return false;
        if (s.name == "vcp" && !controls(s.contents, open)) return false;
        out.sections.push_back(std::move(s));
        return true;
    }

    // Blanks may stand around the outer parentheses and between sections but are not required.
    // "()" is accepted and has no sections.
    bool whole() {
        skip_blanks();
        if (done() || peek() != '(') return fail("the string does not begin with '('");
        ++at;
        for (;;) {
            skip_blanks();
            if (done()) return fail("no closing parenthesis at the end");
            if (peek() == ')') break;
            if (!section()) return false;
        }
        ++at;
        skip_blanks();
        if (!done()) return fail("something after the closing parenthesis");
        return true;
    }
};

}  // namespace

// The pointer leads into the controls vector and is good only while that vector lives unchanged.
// At most one entry can match after a parse, since repeated controls are refused.
const CapsControl* ParsedCapabilities::control(unsigned char code) const {
    for (const CapsControl& c : controls)
        if (c.code == code) return &c;
    return nullptr;
}

ParsedCapabilities parse_capabilities(std::string_view text) {
    ParsedCapabilities out;
    Reader reader{text, 0, out};
    out.ok = reader.whole();
    // Sections and codes read before the error are already in the result, so they are removed
    // here; error and position stay.
    if (!out.ok) {
        out.sections.clear();
        out.commands.clear();
        out.controls.clear();
    }
    return out;
}
