/*
 * Turns what was read from the monitor, and the model found in the current folder, into findings
 * of steps 5 and 6. The two judges of the monitor's bytes first sort out the readings that leave
 * nothing to compare, return early on them, and only then set the bytes beside the model's. Both
 * lean on ModelEdid::found: unless it says Loaded they make no comparison, and judge_model alone
 * reports why. Nothing is kept between calls; the findings come back in the order in which they
 * are to be reported.
 */
#include "app/check/check_edid.h"

#include <fmt/format.h>

#include <algorithm>

#include "model/fileio.h"

namespace app {

// --- Step 5: the EDID ----------------------------------------------------------

std::vector<Finding> judge_edid(const std::optional<ddc::Edid>& read, const ModelEdid& model,
                                const char* where, bool lines_tested) {
    std::vector<Finding> out;
    // Every finding made here shares step 5 and the topic "edid", so only the mark, the text and
    // an optional fix vary.
    auto add = [&out](Mark mark, std::string text, std::string fix = "") {
        out.push_back({5, "edid", mark, std::move(text), std::move(fix)});
    };
    const std::string write_it = "write the model's EDID from the EEPROM menu (KX4 W_EDID)";
    // No answer is a Note and not a Fail, so it does not turn the verdict to "not ready".
    if (!read) {
        add(Mark::Note, fmt::format("nothing answers at the EDID address {}: this monitor keeps no "
                                    "EDID EEPROM on its DDC bus, so its EDID is not compared",
                                    where));
        return out;
    }
    const ddc::DisplayId f = ddc::display_id(*read);
    // This has to come before the header and checksum are judged: 128 bytes of FF add up to 80 in
    // the low byte, so an erased EEPROM would otherwise be reported as a damaged EDID.
    if (f.erased) {
        // Nothing to compare with the model: the EDID is simply not there.
        add(Mark::Note,
            fmt::format("128 bytes read at {}, all FF: the EDID EEPROM holds no EDID yet", where),
            write_it);
        return out;
    }
    // The checksum cannot catch this case, since 128 zeros add up to 00 and would count as right.
    // Hence the test of its own, ahead of the general one.
    if (std::all_of(read->begin(), read->end(), [](std::uint8_t b) { return b == 0; })) {
        // What a data line held low reads as, acknowledges and all: where
        // the lines could not be tested, the likeliest reading.
        if (lines_tested)
            add(Mark::Note,
                fmt::format("128 bytes read at {}, all 00: the EDID EEPROM holds no EDID", where),
                write_it);
        else
            add(Mark::Fail,
                fmt::format(
                    "128 bytes read at {}, all 00: SDA is most likely held low, which makes "
                    "every byte look acknowledged and every answer a fake",
                    where),
                "unplug the monitor's cable and check again; if it is still so, look for a "
                "short to ground in the cable, or a monitor without power clamping its bus");
        return out;
    }
    // Both tests must pass. A failure of either is only a Note, and the comparison with the model
    // below still takes place.
    bool sound = f.header_ok && f.sum == 0;
    // The arms of the inner choice must share one type, hence c_str() on the formatted text. The
    // temporary string behind it lives until the whole add() call is done.
    add(sound ? Mark::Ok : Mark::Note,
        fmt::format("128 bytes read at {}: header {}, checksum {}", where,
                    f.header_ok ? "right" : "wrong (not 00 FF FF FF FF FF FF 00)",
                    f.sum == 0
                        ? "right"
                        : fmt::format("wrong (the bytes add up to {:02X}, not 00)", f.sum).c_str()),
        sound ? "" : write_it);
    // The fields are shown on the header alone, so a block with a wrong checksum still gets this
    // Ok line after its Note.
    if (f.header_ok) {
        // A week outside 1 to 54 is left out: week 12 of 2001 reads "week 12 of 2001", week 0 only
        // "2001".
        std::string week = f.week >= 1 && f.week <= 54
                               ? fmt::format("week {} of {}", f.week, f.year)
                               : fmt::format("{}", f.year);
        std::string name = f.name.empty() ? "" : ", named \"" + f.name + "\"";
        add(Mark::Ok,
            fmt::format("vendor {}, product code {:04X}{}, serial {}, made {}", f.vendor.c_str(),
                        f.product, name.c_str(), f.serial, week.c_str()));
    }
    // A model not loaded is judge_model's to say.
    switch (model.found) {
        default:
            break;
        case ModelEdid::Found::Loaded: {
            int differ = 0, first = -1;
            // differ++ runs only for unequal bytes and yields 0 only at the first of them, so
            // `first` is set once. If bytes 8 and 127 differ, differ ends as 2 and first as 8,
            // counted from 0.
            for (std::size_t i = 0; i < read->size(); ++i)
                if ((*read)[i] != model.edid[i] && differ++ == 0) first = static_cast<int>(i);
            if (differ == 0)
                add(Mark::Ok,
                    "the EDID is the one of model " + model.name + " (" + model.file + ")");
            else
                add(Mark::Note,
                    fmt::format(
                        "the EDID differs from the one of model {} ({}) in {} of 128 bytes, "
                        "the first at byte {}",
                        model.name.c_str(), model.file.c_str(), differ, first),
                    write_it);
            break;
        }
    }
    return out;
}

// --- Steps 5 and 6: the model and its manufacturer ID ----------------------------

Finding judge_model(const ModelEdid& m) {
    // The common ending of the four cases where no model is loaded at all. TooShort has its own
    // wording, because there a part of the model is loaded.
    const std::string empty =
        ": the program would load no model and start with an empty one, whose tables it would "
        "write into a monitor's EEPROM";
    // Without a default label a compiler can warn when a new enumerator has no case here.
    switch (m.found) {
        case ModelEdid::Found::Loaded:
            return {5, "model", Mark::Ok,
                    "the program would load the model " + m.name + " from " + m.file, ""};
        case ModelEdid::Found::NoWorkFile:
            return {5, "model", Mark::Fail, "no work file MNT.WRK here" + empty,
                    "run the check, and the program, in the folder of the bench's MNT.WRK, or "
                    "put MNT.WRK and the model file here"};
        case ModelEdid::Found::NoName:
            return {5, "model", Mark::Fail, "the work file MNT.WRK names no model" + empty,
                    "write the model's name (such as CM1795.DAT) as the first word of MNT.WRK"};
        case ModelEdid::Found::NameTooLong:
            return {5, "model", Mark::Fail,
                    "the work file MNT.WRK names a model longer than " +
                        std::to_string(kWorkNameLength) + " characters" + empty,
                    "give the model a name of at most " + std::to_string(kWorkNameLength) +
                        " characters"};
        case ModelEdid::Found::NoModelFile:
            return {5, "model", Mark::Fail,
                    "the work file MNT.WRK names the model " + m.name + ", but its model file " +
                        m.file + " is missing" + empty,
                    "put " + m.file + " here (iicadj-model makes one from its text description)"};
        // No model file is needed here, so this is Ok. It still differs from Loaded: there are no
        // model bytes, and the EDID and the manufacturer ID are not compared.
        case ModelEdid::Found::Standard:
            return {5, "model", Mark::Ok,
                    "the program would use the standard DDC/CI model " + m.name +
                        " (no model file: its codes are the standard ones)",
                    ""};
        case ModelEdid::Found::TooShort:
            return {
                5, "model", Mark::Fail,
                fmt::format("the model file {} of {} holds only {} of {} bytes: the program "
                            "would load it with the rest of the model empty, and write that "
                            "into a monitor's EEPROM",
                            m.file.c_str(), m.name.c_str(), m.bytes, static_cast<int>(kSfdBytes)),
                "replace it with a whole model file"};
    }
    // Reached only by a value outside the enumerators; it fails rather than letting an unknown
    // state pass as ready.
    return {5, "model", Mark::Fail, "the model cannot be told", ""};
}

namespace {

// "41 42 43": bytes in hex.
template <std::size_t N>
std::string hex_bytes(const std::array<std::uint8_t, N>& bytes) {
    std::string s;
    // The string is empty only before the first byte, so blanks stand between bytes and not at
    // either end.
    for (std::uint8_t b : bytes) s += fmt::format("{}{:02X}", s.empty() ? "" : " ", b);
    return s;
}

// The block's two strings, as the viewers show them: ("ABCDEFGH" "12345678"),
// a byte that is no printable character as a dot.
std::string id_strings(const IdBytes& id) {
    std::string s = "(\"";
    for (std::size_t i = 0; i < id.size(); ++i) {
        // After eight bytes the first string is closed and the second opened.
        if (i == 8) s += "\" \"";
        // Printable means 20 to 7E here; each byte gives one character, so positions in the
        // strings match those in the hex dump.
        s += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '.';
    }
    return s + "\")";
}

}  // namespace

// Follows the exchange in its own order: the request's bytes, the request as a whole, the read,
// then the comparison. Each stage that settles the matter returns, so the result holds exactly one
// finding.
std::vector<Finding> judge_id_read(const IdRead& r, const ModelEdid& model, const BusWords& words) {
    std::vector<Finding> out;
    const std::string request = "the read request " + hex_bytes(r.request);
    const std::string refuses =
        "the monitor does not take the program's messages whole, so its adjustments and "
        "EEPROM writes would fail: switch it off and on and check again; if it stays so, check "
        "the plugs and the cable, or the monitor does not speak these messages";
    if (!r.refused.empty()) {
        std::string which;
        for (std::size_t k = 0; k < r.refused.size(); ++k) {
            // The place indexes the request unchecked, so it must lie within 0 to 7.
            int i = r.refused[k];
            // The test for k == 0 must come first, since a lone entry is also the last one and
            // would start with " and ". Places 0, 3 and 5 are joined as "0 (..), 3 (..) and 5
            // (..)".
            which += fmt::format("{}{} ({:02X})",
                                 k == 0                      ? ""
                                 : k + 1 == r.refused.size() ? " and "
                                                             : ", ",
                                 i, r.request[static_cast<std::size_t>(i)]);
        }
        out.push_back({6, "message", Mark::Fail,
                       request + ": byte" + (r.refused.size() > 1 ? "s " : " ") + which +
                           (r.refused.size() > 1 ? " were" : " was") + " not acknowledged",
                       refuses});
        return out;
    }
    // A Nack is the monitor's refusal and gets the same advice as refused bytes; other failures go
    // to transfer_trouble, which speaks of the adapter and the lines.
    if (r.request_status == pc::TransferStatus::Nack) {
        out.push_back({6, "message", Mark::Fail,
                       request + " was not acknowledged (the adapter does not say at which byte)",
                       refuses});
        return out;
    }
    if (r.request_status != pc::TransferStatus::Ok) {
        out.push_back(transfer_trouble(6, "message", r.request_status, request));
        return out;
    }
    const std::string read = fmt::format("the 16-byte read at {}", words.reads);
    if (!r.read_answered) {
        // Ok is let through too, because read_answered decides and the status may still hold its
        // default where only the lines were watched.
        if (r.read_status != pc::TransferStatus::Ok && r.read_status != pc::TransferStatus::Nack) {
            out.push_back(transfer_trouble(6, "message", r.read_status, read));
            return out;
        }
        out.push_back({6, "message", Mark::Fail,
                       request + " was taken, but " + read + " was not acknowledged",
                       "the monitor takes messages but does not answer reads: the EEPROM "
                       "writes' read-back would read FF throughout; switch it off and on and "
                       "check again"});
        return out;
    }
    std::string text = fmt::format("the manufacturer ID block (AC F0) read at {}: ", words.reads) +
                       hex_bytes(r.bytes) + " " + id_strings(r.bytes);
    if (model.found != ModelEdid::Found::Loaded) {
        out.push_back({6, "message", Mark::Ok, text + "; no model to compare it with", ""});
        return out;
    }
    int differ = 0;
    // Each comparison adds 0 or 1, so differ counts the unequal bytes.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) differ += r.bytes[i] != model.id[i];
    if (differ == 0) {
        out.push_back({6, "message", Mark::Ok, text + ", the same as the model's", ""});
        return out;
    }
    // A foreign ID is a Note: the exchange itself worked, which is what this message was to show.
    out.push_back({6, "message", Mark::Note,
                   text + "; the model's: " + hex_bytes(model.id) + " " + id_strings(model.id) +
                       fmt::format(", {} of 16 bytes differ", differ),
                   "write the model's manufacturer ID from the EEPROM menu (KX4 7QF)"});
    return out;
}

}  // namespace app
