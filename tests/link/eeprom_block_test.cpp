// The EEPROM block write and read-back as the EEPROM screens put them on the
// bus, through the byte layer, against the simulated monitor: the EDID block
// (device AE, eight messages at offsets 80..F0, 128 bytes read back) and the
// manufacturer ID (device AC, one message at F0, 16 bytes read back).
#include <gtest/gtest.h>

#include <vector>

#include "bus/messages.h"
#include "link/ddcout.h"
#include "link/lptport.h"
#include "platform/pc.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test::milliseconds;
using test::TestMachine;
using test::values;

struct Verify {
    Bytes sent;  // in sending order
    Bytes read;  // in reading order
    int errors = 0;
};

// Writes `data` in messages of 16 bytes at `device`, `offset` + 16 k (every
// byte in the checksum, acknowledges not looked at, 50 ms after each), asks
// for the block with a request carrying `request_checksum`, reads it back
// (the last byte not acknowledged) and counts the differing bytes.
Verify write_and_verify(std::uint8_t device, std::uint8_t offset, const Bytes& data,
                        std::uint8_t request_checksum) {
    Verify v;
    for (std::size_t k = 0; k * 16 < data.size(); ++k) {
        IIC_START(0x6E);
        unsigned char checksum = 0x6E;
        for (int b : {0x50, 0x94, 0x03, 0xE8, int(device), int(offset + 16 * k)}) {
            IIC_SEND(b);
            checksum ^= b;
        }
        for (std::size_t a = 16 * k; a < 16 * k + 16; ++a) {
            v.sent.push_back(data[a]);
            IIC_SEND(data[a]);
            checksum ^= data[a];
        }
        IIC_SEND(checksum);
        IIC_STOP();
        pc::delay(50);
    }
    IIC_START(0x6E);
    for (int b : {0x50, 0x84, 0x03, 0xE7, int(device), int(offset), int(request_checksum)})
        IIC_SEND(b);
    IIC_STOP();
    pc::delay(50);
    IIC_START(0x6F);
    for (std::size_t a = 0; a < data.size(); ++a)
        v.read.push_back(static_cast<std::uint8_t>(IIC_READ(a + 1 == data.size())));
    IIC_STOP();
    for (std::size_t a = 0; a < data.size(); ++a) v.errors += v.sent[a] != v.read[a];
    return v;
}

Verify edid(const Bytes& data) { return write_and_verify(0xAE, 0x80, data, 0x70); }
Verify manufacturer_id(const Bytes& data) { return write_and_verify(0xAC, 0xF0, data, 0x02); }

// An EDID-like block: header, then bytes that run through every value but FF.
Bytes edid_block() {
    Bytes b{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int a = 8; a < 128; ++a) b.push_back(static_cast<std::uint8_t>((a * 37) % 255));
    return b;
}

struct Block : testing::Test {
    explicit Block(const bus::Faults& f = {}) : t(f) {}
    const std::deque<bus::Record>& record() { return t.monitor().record(); }
    TestMachine t;
};

TEST_F(Block, AHealthyMonitorStoresTheEdidAndReturnsIt) {
    Bytes data = edid_block();
    Verify v = edid(data);
    EXPECT_EQ(v.sent, data);
    EXPECT_EQ(v.read, data);
    EXPECT_EQ(v.errors, 0);  // "EDID Write OK !!"
    for (int a = 0; a < 128; ++a) ASSERT_EQ(t.monitor().eeprom(0xAE, 0x80 + a), data[a]) << a;

    // Eight block writes, the request, the read; every one taken.
    ASSERT_EQ(record().size(), 10u);
    for (int k = 0; k < 8; ++k) {
        const bus::Record& r = record()[k];
        EXPECT_TRUE(r.acted) << k;
        EXPECT_EQ(r.decoded.command, bus::Command::EepromWrite) << k;
        EXPECT_EQ(r.decoded.device, 0xAE);
        EXPECT_EQ(r.decoded.offset, 0x80 + 16 * k);
        // The checksum: EF ^ offset ^ the 16 data bytes.
        EXPECT_EQ(r.decoded.checksum,
                  0xEF ^ (0x80 + 16 * k) ^ bus::xor_of(data.data() + 16 * k, 16))
            << k;
    }
    Bytes message3 = values(record()[3].transfer);
    EXPECT_EQ(message3[6], 0xB0);
    EXPECT_EQ(Bytes(message3.begin() + 7, message3.end() - 1),
              Bytes(data.begin() + 48, data.begin() + 64));
    EXPECT_EQ(values(record()[8].transfer),
              (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAE, 0x80, 0x70}));
    EXPECT_TRUE(record()[8].acted);

    // The read: 6F and 128 bytes, SDA held low on the ninth clock of each but
    // the last.
    const bus::Transfer& read = record()[9].transfer;
    ASSERT_EQ(read.bytes.size(), 129u);
    EXPECT_EQ(read.bytes[0].value, 0x6F);
    for (int a = 1; a < 128; ++a) ASSERT_TRUE(read.bytes[a].ack) << a;
    EXPECT_FALSE(read.bytes[128].ack);
    EXPECT_TRUE(read.stopped);
    EXPECT_TRUE(t.sim.scl() && t.sim.sda());
    EXPECT_EQ(t.clock.sleeps, std::vector<milliseconds>(9, milliseconds(50)));
}

TEST_F(Block, TheManufacturerIdGoesOutVendorFirstAndComesBackInThatOrder) {
    // MANUFAC_Data holds the strings interleaved: A,1, B,2, ...
    std::uint8_t manufac[8][2];
    for (int i = 0; i < 8; ++i) {
        manufac[i][0] = static_cast<std::uint8_t>('A' + i);
        manufac[i][1] = static_cast<std::uint8_t>('1' + i);
    }
    Bytes data;
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i) data.push_back(manufac[i][half]);
    Verify v = manufacturer_id(data);
    EXPECT_EQ(v.errors, 0);  // "Manufacture ID Write OK !!"
    EXPECT_EQ(v.read, Bytes(std::begin("ABCDEFGH12345678"), std::end("ABCDEFGH12345678") - 1));

    ASSERT_EQ(record().size(), 3u);
    Bytes message = values(record()[0].transfer);
    ASSERT_EQ(message.size(), 24u);
    EXPECT_EQ(Bytes(message.begin(), message.begin() + 7),
              (Bytes{0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAC, 0xF0}));
    EXPECT_EQ(message.back(), 0x1D ^ bus::xor_of(data.data(), 16));
    EXPECT_EQ(values(record()[1].transfer),
              (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02}));
    const bus::Transfer& read = record()[2].transfer;
    ASSERT_EQ(read.bytes.size(), 17u);
    for (int a = 1; a < 16; ++a) EXPECT_TRUE(read.bytes[a].ack) << a;
    EXPECT_FALSE(read.bytes[16].ack);
}

// What the verify counts on a monitor with each fault that bears on it.
TEST(BlockFaults, TheCountOfDifferingBytes) {
    Bytes data = edid_block();
    int not_ff = 0, not_ff_first16 = 0;
    for (int a = 0; a < 128; ++a) {
        not_ff += data[a] != 0xFF;
        if (a < 16) not_ff_first16 += data[a] != 0xFF;
    }
    struct Case {
        const char* name;
        bus::Faults faults;
        int edid_errors;
        int id_errors;
    };
    auto altered = test::faults([](bus::Faults& f) {
        f.altered = {{0xAE, 0x80}, {0xAE, 0xC5}, {0xAE, 0xFF}, {0xAC, 0xF7}, {0xAE, 0x7F}};
    });
    for (const Case& c : std::vector<Case>{
             {"healthy", {}, 0, 0},
             {"altered", altered, 3, 1},  // AE:7F lies outside the block
             {"absent", test::faults([](bus::Faults& f) { f.absent = true; }), not_ff, 16},
             {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), not_ff,
              16},
             {"nack=9:1", test::faults([](bus::Faults& f) {
                  f.nack_byte = 9;
                  f.nack_count = 1;
              }),
              not_ff_first16, 0},  // the first message is refused, the next ones taken
         }) {
        TestMachine t(c.faults);
        EXPECT_EQ(edid(data).errors, c.edid_errors) << c.name;
        Bytes id(std::begin("ABCDEFGH12345678"), std::end("ABCDEFGH12345678") - 1);
        EXPECT_EQ(manufacturer_id(id).errors, c.id_errors) << c.name;
    }
}

}  // namespace
