// The bench check's judgements of what the monitor holds (steps 5 and 6):
// the EDID read from it against the model's, the model the program would
// load here, and the manufacturer ID read by step 6's one harmless message.
// Plain functions of what was read; nothing here touches a bus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/check/check_judgements.h"
#include "app/check/check_report.h"
#include "ddc/edid.h"
#include "ddc/factory.h"
#include "platform/transfer_status.h"

namespace app {

using IdBytes = std::array<std::uint8_t, ddc::kManufacturerIdBytes>;

// The model the work file names, as start-up finds it: the first token of
// MNT.WRK in the current directory, its last four characters replaced by
// ".SFD", either name found without regard to case. Its EDID and
// manufacturer ID when it is there whole.
struct ModelEdid {
    enum class Found { NoWorkFile, NoName, NameTooLong, NoModelFile, TooShort, Loaded, Standard };
    Found found = Found::NoWorkFile;
    std::string name;      // as the work file gives it
    std::string file;      // the model file
    std::size_t bytes{0};  // read from it (TooShort: fewer than a record)
    ddc::Edid edid{};
    IdBytes id{};  // as it goes on the bus: the vendor string, then the model string
};

// Step 5 (topic "model"): the model the program would load here; a FAIL
// when it would load none, or only part of one (it would then start with
// empty tables, and write them into a monitor's EEPROM).
Finding judge_model(const ModelEdid& model);

// Step 6's one harmless message: the EEPROM read request for the
// manufacturer ID block (device AC, offset F0), then the 16 bytes read at the
// monitor's read address. Neither writes anything.
struct IdRead {
    std::array<std::uint8_t, 8> request{};  // as sent, from its address byte
    // The line level: the request's bytes not acknowledged, by their place
    // (0: the address byte).
    std::vector<int> refused;
    // An I2C bus: how the request's transfer ended (it does not say at which
    // byte), and the read's.
    pc::TransferStatus request_status = pc::TransferStatus::Ok;
    pc::TransferStatus read_status = pc::TransferStatus::Ok;
    bool read_answered = false;  // the read address acknowledged, the transfer through
    IdBytes bytes{};
};

std::vector<Finding> judge_id_read(const IdRead& read, const ModelEdid& model,
                                   const BusWords& words);

// The findings on the EDID read from the monitor (nullopt: nothing answered
// at the EDID address), the model's beside it. `where` names the address as
// the bus knows it ("A0/A1" on the lines, "50" on an I2C bus);
// `lines_tested` says whether step 3 has shown the lines free (else bytes
// that all read 00 most likely come from SDA held low).
std::vector<Finding> judge_edid(const std::optional<ddc::Edid>& read, const ModelEdid& model,
                                const char* where = "A0/A1", bool lines_tested = true);

}  // namespace app
