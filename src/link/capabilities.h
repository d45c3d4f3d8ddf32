// The capabilities string a DDC/CI display sends, taken apart:
//
//   (prot(monitor)type(crt)model(X17)cmds(01 02 03 F3)vcp(10 12 14(05 08) B0)mccs_ver(2.0))
//
// a list of sections in parentheses, each a name and its contents in
// parentheses (which may hold parentheses of their own, balanced). The
// commands (cmds) and controls (vcp) are codes of two hex digits apart by
// blanks; a control may have its values in parentheses after it. A string
// out of that form is reported with the place and the reason, never
// trusted: the parser reads only within the string and holds at most what
// the string holds.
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
    std::string name;
    std::string contents;  // as written, between its parentheses
};

struct ParsedCapabilities {
    bool ok = false;
    std::string error;   // not ok: why, e.g. "no closing parenthesis"
    std::size_t at = 0;  // not ok: the byte of the string where it showed
    std::vector<CapsSection> sections;
    std::vector<unsigned char> commands;  // cmds
    std::vector<CapsControl> controls;    // vcp, in the order listed
    // The control `code` as listed, or nullptr.
    const CapsControl* control(unsigned char code) const;
};

ParsedCapabilities parse_capabilities(std::string_view text);
