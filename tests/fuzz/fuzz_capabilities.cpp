// The capabilities parser on arbitrary strings: no crash; a string refused
// with a reason and a place within it, keeping nothing; one taken apart with
// every warning placed within it, each control once, and consistently: its
// sections written out again in the form parse to the same commands and
// controls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/capabilities.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool same(const ParsedCapabilities& a, const ParsedCapabilities& b) {
    if (a.commands != b.commands || a.controls.size() != b.controls.size()) return false;
    for (std::size_t i = 0; i < a.controls.size(); ++i)
        if (a.controls[i].code != b.controls[i].code ||
            a.controls[i].values != b.controls[i].values)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedCapabilities caps = parse_capabilities(text);
    if (!caps.ok) {
        check(!caps.error.empty() && caps.at <= size);
        check(caps.sections.empty() && caps.controls.empty() && caps.commands.empty() &&
              caps.warnings.empty());
        return 0;
    }
    check(!caps.sections.empty());
    check(caps.controls.size() <= 256 && caps.commands.size() <= 256);
    for (const CapsWarning& w : caps.warnings) check(w.at <= size && !w.text.empty());
    for (const CapsControl& c : caps.controls) check(caps.control(c.code) == &c);
    std::string again = "(";
    for (const CapsSection& s : caps.sections) {
        check(!s.name.empty());
        again += s.name + "(" + s.contents + ")";
    }
    again += ")";
    const ParsedCapabilities reparsed = parse_capabilities(again);
    check(reparsed.ok && same(caps, reparsed));
    return 0;
}
