/*
 * Breaks a display's capabilities string into named sections, and the cmds and vcp sections
 * further into command and control codes, noting each departure from the expected form with its
 * byte position. parse_capabilities runs one Reader over the text: whole() deals with the outer
 * parentheses and hands each name to section(), which cuts out the contents and passes the two
 * code lists to codes(). All of them write into the same ParsedCapabilities through a reference,
 * and a single position moves forward through the string. Trouble inside a section costs a warning
 * and the reading goes on; the result is refused only when no section with parentheses turned up.
 */
#include "link/capabilities.h"

#include <algorithm>
#include <cctype>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cast matters: the ctype functions are undefined for negative values other than EOF, and a
// plain char above 7F may be negative.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Expects a character that hex_digit accepted; anything else gives a meaningless number. 'C'
// becomes 'c' - 'a' + 10 = 12.
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string hex2(unsigned char value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0x0F]};
}

// `out` is a reference, so the result must outlive the Reader. peek() does not check for the end,
// so done() has to be tested before it.
struct Reader {
    std::string_view text;
    ParsedCapabilities& out;
    std::size_t at = 0;
    int parenthesised = 0;  // sections in their parentheses, as the form has them

    void warn(std::size_t where, std::string why) {
        // One warning of a kind at a place is enough.
        for (const CapsWarning& w : out.warnings)
            if (w.at == where && w.text == why) return;
        out.warnings.push_back({where, std::move(why)});
    }
    bool done() const { return at >= text.size(); }
    char peek() const { return text[at]; }
    void skip_blanks() {
        while (!done() && blank(peek())) ++at;
    }

    // Past the group that opens at `i` in `within` (a '('): past the
    // parenthesis that closes it (`closed` true), or the end.
    static std::size_t past_group(std::string_view within, std::size_t i, bool* closed = nullptr) {
        // Nested pairs are counted, so the match is the parenthesis that brings the depth back to
        // 0. In "14(05 08) B0", starting at index 2, the ')' is at 8 and the result is 9.
        int depth = 0;
        for (; i < within.size(); ++i) {
            if (within[i] == '(') ++depth;
            if (within[i] == ')' && --depth == 0) {
                if (closed) *closed = true;
                return i + 1;
            }
        }
        if (closed) *closed = false;
        return i;
    }

    // A list of codes of two hex digits in `within` (which starts at byte
    // `base` of the string), into `codes`; `what` names them in a warning.
    // With `values`, a code may have values in parentheses right after it.
    void codes(std::string_view within, std::size_t base, const char* what,
               std::vector<unsigned char>* commands, std::vector<CapsControl>* controls) {
        // Belongs to one call: a packed list is warned about once, at its first join, while a list
        // of values inside it keeps its own flag.
        bool packed = false;
        for (std::size_t i = 0;;) {
            while (i < within.size() && blank(within[i])) ++i;
            if (i >= within.size()) return;
            const std::size_t start = i;
            if (within[i] == '(' || within[i] == ')') {
                warn(base + i, within[i] == '(' ? "values without a code before them"
                                                : "a ')' without its '('");
                // A group with no code before it is dropped whole, so its digits are not taken for
                // codes of this list.
                i = within[i] == '(' ? past_group(within, i) : i + 1;
                continue;
            }
            if (i + 1 >= within.size() || !hex_digit(within[i]) || !hex_digit(within[i + 1])) {
                // The whole run up to a blank or parenthesis is dropped, so that reading resumes
                // at a likely code boundary and not in the middle of a bad word.
                warn(base + i, "expected a code of two hex digits");
                while (i < within.size() && !blank(within[i]) && within[i] != '(' &&
                       within[i] != ')')
                    ++i;
                if (i == start) ++i;
                continue;
            }
            const auto value =
                static_cast<unsigned char>(hex_value(within[i]) << 4 | hex_value(within[i + 1]));
            i += 2;
            // In "0203(10 00)0405" the digit after 02 raises the warning, yet 02 is kept and the
            // next pass starts at 03. That gives 02, 03 with values 10 and 00, 04 and 05.
            if (i < within.size() && hex_digit(within[i]) && !packed) {
                warn(base + i, "codes without blanks between them");
                packed = true;
            } else if (i < within.size() && !hex_digit(within[i]) && !blank(within[i]) &&
                       within[i] != '(' && within[i] != ')') {
                // Here the code already read is dropped together with its tail: "10x 12" yields
                // only 12.
                warn(base + i, "a code is two hex digits");
                while (i < within.size() && !blank(within[i]) && within[i] != '(' &&
                       within[i] != ')')
                    ++i;
                continue;
            }
            CapsControl control{value, {}};
            if (i < within.size() && within[i] == '(') {
                const std::size_t open = i;
                bool closed = false;
                const std::size_t end = past_group(within, i, &closed);
                if (!closed)
                    warn(base + open, std::string("the values of ") + what + " " + hex2(value) +
                                          " are not closed");
                // With a closing parenthesis, `end` is one past it and must step back; without
                // one, the values run to the end of the list and nothing is cut.
                const std::size_t inner_end = closed ? end - 1 : end;
                if (controls) {
                    std::vector<unsigned char> values;
                    // The inner call gets no `controls`, so parentheses among the values are only
                    // warned about and the recursion stops at one level. The shifted base keeps
                    // warning positions relative to the whole string.
                    codes(within.substr(open + 1, inner_end - open - 1), base + open + 1, "a value",
                          &values, nullptr);
                    control.values = std::move(values);
                } else {
                    warn(base + open, std::string("values after ") + what + " " + hex2(value));
                }
                i = end;
            }
            if (commands) {
                // The first listing wins. For a control this means the values given with a repeat
                // are discarded too.
                if (std::find(commands->begin(), commands->end(), value) != commands->end())
                    warn(base + start, std::string(what) + " " + hex2(value) + " listed twice");
                else
                    commands->push_back(value);
            } else if (controls) {
                const bool twice =
                    std::any_of(controls->begin(), controls->end(),
                                [&](const CapsControl& c) { return c.code == value; });
                if (twice)
                    warn(base + start, std::string(what) + " " + hex2(value) + " listed twice");
                else
                    controls->push_back(std::move(control));
            }
        }
    }

    // Characters where a section's name is expected: skipped to the next
    // name, parenthesis or blank.
    void junk() {
        const std::size_t start = at;
        if (peek() == '(') {
            warn(at, "parentheses without a section's name");
            // The group is skipped with everything in it, so names inside are not read as
            // sections.
            at = past_group(text, at);
            return;
        }
        while (!done() && !name_char(peek()) && !blank(peek()) && peek() != '(' && peek() != ')')
            ++at;
        if (at == start) ++at;
        warn(start, "expected the name of a section");
    }

    // name(contents), or a name and a word without parentheses.
    void section() {
        // Called with the position on a name character, so the name is never empty and the
        // position always advances.
        const std::size_t name_at = at;
        while (!done() && name_char(peek())) ++at;
        CapsSection s;
        s.name.assign(text.substr(name_at, at - name_at));
        skip_blanks();
        std::size_t contents_at = at;
        // The word may be empty, when a parenthesis or the end follows the name directly.
        if (done() || peek() != '(') {
            // model LCDPB287: the word after the name is its contents.
            warn(name_at, "section '" + s.name + "' without parentheses");
            contents_at = at;
            while (!done() && !blank(peek()) && peek() != '(' && peek() != ')') ++at;
            s.contents.assign(text.substr(contents_at, at - contents_at));
        } else {
            const std::size_t open = at;
            bool closed = false;
            const std::size_t end = past_group(text, open, &closed);
            contents_at = open + 1;
            // Counts unclosed sections as well, but not bare words; whole() relies on this to tell
            // a capabilities string from plain text.
            ++parenthesised;
            if (!closed) warn(open, "section '" + s.name + "': its parenthesis is not closed");
            s.contents.assign(text.substr(contents_at, (closed ? end - 1 : end) - contents_at));
            at = end;
        }
        // Sections are matched without regard to case, so "VCP(...)" is still read as controls;
        // the capitals are warned about for these two names only.
        const std::string name = lower(s.name);
        if ((name == "vcp" || name == "cmds") && s.name != name)
            warn(name_at, "section '" + s.name + "' not in lower case");
        // Must run before the section is stored below, or it would find itself.
        for (const CapsSection& other : out.sections)
            if (lower(other.name) == name) {
                warn(name_at, "section '" + s.name + "' given twice");
                break;
            }
        // `contents_at` maps an index in the copied contents back to the string. In "(vcp(10 1x))"
        // the contents start at byte 5, so the bad code at index 3 is reported at byte 8. A
        // repeated section appends to the same lists, where codes already present are skipped.
        if (name == "cmds") codes(s.contents, contents_at, "command", &out.commands, nullptr);
        if (name == "vcp") codes(s.contents, contents_at, "control", nullptr, &out.controls);
        // Moved only after codes() has finished, since that call reads through a view of
        // s.contents.
        out.sections.push_back(std::move(s));
    }

    void whole() {
        skip_blanks();
        // A string of blanks alone is refused too, with its length as the place.
        if (done()) {
            out.error = "the string is empty";
            out.at = at;
            return;
        }
        const bool outer = peek() == '(';
        const std::size_t first = at;
        if (outer)
            ++at;
        else
            warn(at, "the string does not begin with '('");
        // Each branch either leaves the loop or moves the position on, so the loop ends. The
        // parentheses of a section are consumed by section(), so a ')' met here closes the outer
        // pair or is a stray one.
        for (;;) {
            skip_blanks();
            if (done()) {
                if (outer) warn(at, "no closing parenthesis at the end");
                break;
            }
            if (peek() == ')') {
                if (outer) {
                    ++at;
                    skip_blanks();
                    // Whatever follows the outer parenthesis is reported but not read.
                    if (!done()) warn(at, "something after the closing parenthesis");
                    break;
                }
                warn(at, "a ')' without its '('");
                ++at;
                continue;
            }
            if (name_char(peek()))
                section();
            else
                junk();
        }
        // "hello world" gets this far as a section "hello" holding "world", but without
        // parentheses it does not count, and the error points at its first character that is not
        // blank.
        if (parenthesised == 0) {
            out.error = "no section of the form name(...)";
            out.at = first;
            return;
        }
        out.ok = true;
    }
};

}  // namespace

// The pointer leads into `controls`, so it holds only while this object lives and that vector is
// not changed.
const CapsControl* ParsedCapabilities::control(unsigned char code) const {
    for (const CapsControl& c : controls)
        if (c.code == code) return &c;
    return nullptr;
}

ParsedCapabilities parse_capabilities(std::string_view text) {
    ParsedCapabilities out;
    Reader reader{text, out};
    reader.whole();
    // Bare words may have left sections, codes and warnings behind before the refusal. They are
    // cleared so that a refused result carries only its error and place.
    if (!out.ok) {
        out.warnings.clear();
        out.sections.clear();
        out.commands.clear();
        out.controls.clear();
    }
    // Warnings are not raised in order of position: for "VCP(10" the unclosed parenthesis at byte
    // 3 is noted before the capitals at byte 0. std::sort is not stable, so warnings at the same
    // byte may come in any order.
    std::sort(out.warnings.begin(), out.warnings.end(),
              [](const CapsWarning& a, const CapsWarning& b) { return a.at < b.at; });
    return out;
}
