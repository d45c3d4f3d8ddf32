// The capabilities string a DDC/CI display sends, taken apart:
//
//   (prot(monitor)type(crt)model(X17)cmds(01 02 03 0C F3)vcp(10 12 14(05 08) B0)mccs_ver(2.0))
//
// a list of sections in parentheses, each a name and its contents in
// parentheses (which may hold parentheses of their own, balanced). The
// commands (cmds) and controls (vcp) are codes of two hex digits apart by
// blanks; a control may have its values in parentheses after it.
//
// Real displays send strings out of that form, and what can be read is
// read: codes packed without blanks (vcp(0203(10 00)0405)), a section
// without parentheses (model LCDPB287), a missing final parenthesis or
// none around the whole, VCP in capitals, a code or a section given twice
// (the first kept, a second section's codes added), stray characters. Each
// such place is a warning with the byte where it shows. Only a string in
// which no section can be found at all (empty, or garbage) is refused, with
// the place and the reason. The parser reads only within the string and
// holds at most what the string holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct CapsControl {
    unsigned char code = 0;
    std::vector<unsigned char> values;  // as listed after it, if any
};

struct CapsSection {
    std::string name;      // as written
    std::string contents;  // as written, between its parentheses (a bare one's word)
};

// A place where the string leaves the form: its byte, and what is wrong
// there, e.g. "codes without blanks between them".
struct CapsWarning {
    std::size_t at = 0;
    std::string text;
};

struct ParsedCapabilities {
    bool ok = false;                      // something was taken apart: at least one section
    std::string error;                    // not ok: why, e.g. "no section of the form name(...)"
    std::size_t at = 0;                   // not ok: the byte of the string where it showed
    std::vector<CapsWarning> warnings;    // ok: where the string leaves the form
    std::vector<CapsSection> sections;    // in the order given (a repeated one twice)
    std::vector<unsigned char> commands;  // cmds, each once
    std::vector<CapsControl> controls;    // vcp, in the order listed, each once
    // The control `code` as listed, or nullptr.
    const CapsControl* control(unsigned char code) const;
};

ParsedCapabilities parse_capabilities(std::string_view text);
