#include "check_kit.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "bus/simulated_bus.h"
#include "bus/simulated_i2c.h"
#include "model/fileio.h"
#include "support/doubles.h"

namespace check_kit {

namespace {

// A transfer that is the read request for the manufacturer ID, or a part of
// it from its start (a transfer cut short at a byte refused), or the one
// byte 00 that a presence probe on an I2C bus writes before it reads again:
// it writes nothing.
bool reads_only(const bus::Record& rec) {
    const auto& bytes = rec.transfer.bytes;
    if (bytes.size() == 2 && bytes[0].value == 0x6E && bytes[1].value == 0x00) return true;
    const std::uint8_t request[] = {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02};
    if (rec.transfer.bytes.size() > sizeof request) return false;
    for (std::size_t i = 0; i < rec.transfer.bytes.size(); ++i)
        if (rec.transfer.bytes[i].value != request[i]) return false;
    return true;
}

}  // namespace

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The findings of one step with `mark`.
std::vector<Finding> of(const std::vector<Finding>& all, int step, Mark mark) {
    std::vector<Finding> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [&](const Finding& f) { return f.step == step && f.mark == mark; });
    return out;
}

bool says(const std::vector<Finding>& findings, const std::string& part) {
    return std::any_of(findings.begin(), findings.end(),
                       [&](const Finding& f) { return has(f.text, part); });
}

// A model EDID: its header, vendor ABC, product 1234, serial 01020304,
// week 12 of 2001, the checksum right.
ddc::Edid sample_edid() {
    ddc::Edid e{};
    const std::uint8_t head[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x04, 0x43,
                                 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 12,   11,   0x01, 0x03};
    std::copy(std::begin(head), std::end(head), e.begin());
    for (int i = 20; i < 127; ++i) e[i] = static_cast<std::uint8_t>(i * 3);
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + e[i]);
    e[127] = static_cast<std::uint8_t>(-sum);
    return e;
}

// A work folder naming MODEL.DAT, its model file holding `edid` and the
// sample manufacturer ID (the record keeps its two strings interleaved).
void work_folder(const test::WorkDir& dir, const ddc::Edid& edid) {
    dir.write("MNT.WRK", "MODEL.DAT\r\n");
    std::string record(kSfdBytes, '\0');
    std::copy(edid.begin(), edid.end(), record.begin() + offsetof(SFD, DDC_Data));
    for (int k = 0; k < 16; ++k)
        record[offsetof(SFD, MANUFAC_Data) + 2 * (k % 8) + k / 8] = kSampleId[k];
    dir.write("MODEL.SFD", record);
}

// The monitor's EEPROM holding the sample EDID and manufacturer ID.
void load_edid(bus::Monitor& m) {
    ddc::Edid e = sample_edid();
    for (int i = 0; i < 128; ++i)
        m.set_eeprom(bus::kEdidDevice, static_cast<std::uint8_t>(bus::kEdidOffset + i), e[i]);
    for (int i = 0; i < 16; ++i)
        m.set_eeprom(0xAC, static_cast<std::uint8_t>(0xF0 + i),
                     static_cast<std::uint8_t>(kSampleId[i]));
}

// The check on the simulated adapter and monitor, or (`i2c`) on the
// simulated monitor behind the test I2C adapter; in a work folder of the
// sample model unless the test is in a folder of its own.
SimRun check_sim(const bus::Faults& faults, const std::function<void(bus::Monitor&)>& prepare,
                 bool i2c, bool sample_folder) {
    std::optional<test::WorkDir> dir;
    if (sample_folder && !std::filesystem::exists("MNT.WRK")) {
        dir.emplace();
        work_folder(*dir, sample_edid());
    }
    app::Options options;
    options.action = app::Action::Check;
    options.faults = faults;
    options.i2c_sim = i2c;
    auto eeprom = [](const bus::Monitor& monitor) {
        std::vector<std::uint8_t> bytes;
        for (int d = 0; d < 256; ++d)
            for (int o = 0; o < 256; ++o)
                bytes.push_back(
                    monitor.eeprom(static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(o)));
        return bytes;
    };
    std::vector<std::uint8_t> before;
    SimRun r;
    const CheckedBench checked = check_bench(
        options,
        [&](bus::Monitor& monitor) {
            monitor.record_limit = 100000;
            if (prepare) prepare(monitor);
            before = eeprom(monitor);
        },
        [&](bus::Monitor& monitor) {
            // A message the monitor took whole and that writes something
            // (not the read request the check sends, nor the address byte a
            // kernel adapter sends again after a clock held too long, which
            // the monitor still holding the clock sees as a byte of the
            // transfer before).
            bool acted = std::any_of(
                monitor.record().begin(), monitor.record().end(), [](const bus::Record& rec) {
                    return (rec.acted || (rec.message && rec.transfer.stopped)) && !reads_only(rec);
                });
            bool controls = false;
            for (int c = 0; c < 256; ++c)
                controls |= monitor.control(static_cast<std::uint8_t>(c)).has_value();
            r.wrote_nothing = before == eeprom(monitor) && !acted && !controls;
        });
    EXPECT_EQ(checked.opened, !faults.no_lpt);
    r.status = checked.status;
    r.out = checked.out;
    r.findings = checked.findings;
    return r;
}

}  // namespace check_kit
