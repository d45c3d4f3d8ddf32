/*
 * Puts the standard DDC/CI requests to a monitor and judges the answers. probe_standard does all
 * the talking and fills a StandardProbe; judge_standard turns that into findings without touching
 * the bus. The order of the requests matters: the capabilities string decides which unlisted code
 * is tried and which listed ones are asked, and the first harmless reply decides whether the
 * optional set may run. The set comes last and puts the old value back.
 */
#include "app/check/check_ddcci.h"

#include <fmt/format.h>

#include <chrono>

#include "ddc/mccs.h"

namespace app {

namespace {

// The first code from 0x80 up (past the codes a CRT has) that the string
// does not list; 0xFF when it lists them all.
unsigned char unlisted_code(const ParsedCapabilities& parsed) {
    // A string that lists 80 and 81 but not 82 gives 82. The loop stops short of FF, which is the
    // fallback and is returned without a look at whether it is listed.
    for (unsigned code = 0x80; code < 0xFF; ++code)
        if (!parsed.control(static_cast<unsigned char>(code)))
            return static_cast<unsigned char>(code);
    return 0xFF;
}

}  // namespace

StandardProbe probe_standard(pc::Clock& clock, bool write) {
    StandardProbe p;
    for (int i = 0; i < 2; ++i) {
        settle_standard();  // the wait after the last exchange is not this one's
        // Taken after the settling, so the time covers the request and its reply alone. It is
        // stored for a failed reply too, but the findings quote it only for a good one.
        const auto before = clock.now();
        p.harmless[i] = get_vcp(kHarmlessCodes[i]);
        p.took[i] = std::chrono::duration_cast<bus::Nanos>(clock.now() - before);
    }
    p.caps = read_capabilities();
    // A string that was not read to its end is not parsed, since a cut-off one would be blamed for
    // faults of form it may not have.
    if (p.caps.status == ReplyStatus::Good) p.parsed = parse_capabilities(p.caps.text);
    p.unlisted_code = unlisted_code(p.parsed);
    p.unlisted = get_vcp(p.unlisted_code);
    if (p.parsed.ok)
        for (const CapsControl& c : p.parsed.controls) {
            // Write-only codes are remembered instead of asked: a host may not read them, so a
            // poor answer would prove nothing. The findings name them, so that the count of codes
            // asked can be understood.
            if (ddc::write_only(c.code)) {
                p.write_only.push_back(c.code);
                continue;
            }
            const VcpReply r = get_vcp(c.code);
            if (r.status != ReplyStatus::Good) p.listed_failing.push_back({c.code, r.status});
        }
    const VcpReply& first = p.harmless[0];
    // Without a good reading there would be no value to put back, and with a maximum of 0 there is
    // no neighbouring value to step to.
    if (write && first.status == ReplyStatus::Good && first.maximum > 0) {
        p.wrote = true;
        p.original = first.current;
        // One step up, or down from the top: 50 of 100 becomes 51, 100 of 100 becomes 99. The step
        // down cannot wrap below zero, because the value is then at least the maximum, which is
        // above 0.
        p.stepped = first.current < first.maximum ? first.current + 1 : first.current - 1;
        // A value that reads back different is read once more: a stale
        // reply passes for the value before the set.
        auto read_back = [](unsigned wanted) {
            VcpReply r = get_vcp(kHarmlessCodes[0]);
            // Only a good reply with the wrong value earns a second read; a failed one is returned
            // as it is. The second answer stands whatever it says.
            if (r.status == ReplyStatus::Good && r.current != wanted)
                r = get_vcp(kHarmlessCodes[0]);
            return r;
        };
        set_vcp_standard(kHarmlessCodes[0], p.stepped);
        p.after_step = read_back(p.stepped);
        // Sent even when the step failed to read back, since the display may have taken the value
        // all the same and must not be left with it.
        set_vcp_standard(kHarmlessCodes[0], p.original);
        p.after_restore = read_back(p.original);
    }
    return p;
}

std::vector<Finding> judge_standard(const StandardProbe& p) {
    // Findings follow the order of the tests, and the set is judged before the capabilities
    // because a bad string ends the function early.
    std::vector<Finding> out;
    const char* topic = "ddc/ci";
    for (int i = 0; i < 2; ++i) {
        const VcpReply& r = p.harmless[i];
        const unsigned code = kHarmlessCodes[i];
        if (r.status == ReplyStatus::Good)
            out.push_back({kStandardStep, topic, Mark::Ok,
                           fmt::format("Get VCP {:02X}: reply framed and checked, {} of {}, in {}",
                                       code, r.current, r.maximum, duration(p.took[i]).c_str()),
                           ""});
        else
            out.push_back({kStandardStep, topic, Mark::Fail,
                           fmt::format("Get VCP {:02X}: {}", code, reply_word(r.status)),
                           "the reply must be 6E 88 02 00 code type max cur checksum, the "
                           "checksum the XOR of 50 and the bytes before it"});
    }
    // Only "unsupported" is the right answer to a code that is not listed. A good reply is just a
    // note, since the display works and its string merely leaves the code out; the null reply has
    // a case of its own to explain the difference.
    switch (p.unlisted.status) {
        case ReplyStatus::Unsupported:
            out.push_back(
                {kStandardStep, topic, Mark::Ok,
                 fmt::format("Get VCP {:02X}, a code the capabilities do not list: answered "
                             "as unsupported",
                             p.unlisted_code),
                 ""});
            break;
        case ReplyStatus::Null:
            out.push_back(
                {kStandardStep, topic, Mark::Fail,
                 fmt::format("Get VCP {:02X}, a code the capabilities do not list: a null "
                             "reply",
                             p.unlisted_code),
                 "a code the display does not have is answered with result code 01 "
                 "(unsupported), not with the null message"});
            break;
        case ReplyStatus::Good:
            out.push_back(
                {kStandardStep, topic, Mark::Note,
                 fmt::format("Get VCP {:02X} answered though the capabilities do not list "
                             "it",
                             p.unlisted_code),
                 ""});
            break;
        default:
            out.push_back({kStandardStep, topic, Mark::Fail,
                           fmt::format("Get VCP {:02X}, a code the capabilities do not list: {}",
                                       p.unlisted_code, reply_word(p.unlisted.status)),
                           "a code the display does not have is answered with result code 01"});
            break;
    }
    if (p.wrote) {
        // What a read after a set came to: "read back", or what it read.
        auto read = [](const VcpReply& r, unsigned wanted) -> std::string {
            // The status is looked at first, as the value in a failed reply means nothing.
            if (r.status != ReplyStatus::Good) return reply_word(r.status);
            if (r.current == wanted) return "read back";
            return fmt::format("reads {}", r.current);
        };
        const std::string stepped = read(p.after_step, p.stepped);
        const std::string restored = read(p.after_restore, p.original);
        // The verdict compares the very words the lambda returns, so "read back" must be changed
        // in both places or not at all. Both the step and the restore have to succeed.
        const bool good = stepped == "read back" && restored == "read back";
        out.push_back(
            {kStandardStep, topic, good ? Mark::Ok : Mark::Fail,
             fmt::format("set VCP {:02X} to {}: {}; put back to {}: {}", kHarmlessCodes[0],
                         p.stepped, stepped.c_str(), p.original, restored.c_str()),
             good ? "" : "a Set VCP Feature must change the value Get VCP Feature reports"});
    }
    // Without a whole string nothing below can be judged, so its failure is the last finding.
    if (p.caps.status != ReplyStatus::Good) {
        out.push_back({kStandardStep, topic, Mark::Fail,
                       fmt::format("capabilities: {} at offset {}", reply_word(p.caps.status),
                                   p.caps.failed_at),
                       "each fragment is 6E (80+3+n) E3 offset n bytes checksum, an empty one "
                       "past the end"});
        return out;
    }
    const char* form = "(prot(monitor)type(crt)model(...)cmds(...)vcp(...)mccs_ver(...))";
    if (!p.parsed.ok) {
        out.push_back({kStandardStep, topic, Mark::Fail,
                       fmt::format("capabilities string malformed at byte {}: {}", p.parsed.at,
                                   p.parsed.error),
                       form});
        return out;
    }
    // Warnings are departations from the form that still let the string be taken apart, so each is
    // a failure of its own and the codes are judged all the same.
    for (const CapsWarning& w : p.parsed.warnings)
        out.push_back(
            {kStandardStep, topic, Mark::Fail,
             fmt::format("capabilities string out of the form at byte {}: {}", w.at, w.text),
             fmt::format("{}, codes of two hex digits apart by blanks, each once", form)});
    // The write-only codes listed, not asked.
    std::string skipped;
    for (unsigned char code : p.write_only)
        skipped += fmt::format("{}{:02X}", skipped.empty() ? "" : " ", code);
    if (!skipped.empty()) skipped = "; write-only, not asked: " + skipped;
    // The write-only codes were picked from these same controls, so the difference cannot go below
    // zero: 12 listed with 2 write-only leaves 10 asked. A probe filled by hand must keep to that,
    // as the unsigned result would wrap.
    const std::size_t asked = p.parsed.controls.size() - p.write_only.size();
    if (p.listed_failing.empty()) {
        out.push_back({kStandardStep, topic, Mark::Ok,
                       fmt::format("capabilities string {}, {} bytes in {} fragments; each of "
                                   "its {} readable codes answers{}",
                                   p.parsed.warnings.empty() ? "well formed" : "taken apart",
                                   p.caps.text.size(), p.caps.fragments, asked, skipped),
                       ""});
        return out;
    }
    // One finding gathers all the failing codes, each with its own reason in brackets, since the
    // fix is the same for all of them.
    std::string failing;
    for (const auto& [code, status] : p.listed_failing)
        failing +=
            fmt::format("{}{:02X} ({})", failing.empty() ? "" : ", ", code, reply_word(status));
    out.push_back({kStandardStep, topic, Mark::Fail,
                   "codes the capabilities string lists that do not answer well: " + failing,
                   "list only the codes the display has, or answer each of them"});
    return out;
}

}  // namespace app
