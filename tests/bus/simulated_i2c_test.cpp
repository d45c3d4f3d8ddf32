// The test adapter: i2c-dev requests clocked out bit by bit to the simulated
// monitor, as a kernel bit-banging adapter makes them.
#include "bus/simulated_i2c.h"

#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <vector>

#include "bus/messages.h"
#include "bus_helpers.h"
#include "support/harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The adapter and the bus opened on it.
struct Adapter {
    explicit Adapter(const bus::Faults& faults = {},
                     bus::KernelDriver driver = bus::KernelDriver::AlgoBit)
        : sim(faults, &clock, bus::SimulatedI2cAdapter::kDevice, driver) {
        auto opened = bus::I2cDev::open(bus::SimulatedI2cAdapter::kDevice, sim);
        dev = std::move(std::get<std::unique_ptr<bus::I2cDev>>(opened));
    }
    // A message as the system frames it, address byte first.
    pc::TransferStatus send(const Bytes& frame) {
        return dev->write(frame[0] >> 1, frame.data() + 1, frame.size() - 1);
    }
    test::VirtualClock clock;
    bus::SimulatedI2cAdapter sim;
    std::unique_ptr<bus::I2cDev> dev;
};

const Bytes kPresetStart = {0x6E, 0x50, 0x84, 0x03, 0xE0, 0x00, 0x00, 0x59};

TEST(SimulatedI2c, OffersPlainI2cAndAnswersOnlyItsDevice) {
    bus::SimulatedI2cAdapter sim;
    EXPECT_EQ(sim.open("/dev/i2c-0"), -1);
    EXPECT_EQ(errno, ENOENT);
    int fd = sim.open(bus::SimulatedI2cAdapter::kDevice);
    ASSERT_GE(fd, 0);
    unsigned long functions = 0;
    ASSERT_EQ(sim.ioctl(fd, I2C_FUNCS, &functions), 0);
    EXPECT_TRUE(functions & I2C_FUNC_I2C);
    EXPECT_TRUE(functions & I2C_FUNC_SMBUS_QUICK);
    EXPECT_EQ(sim.ioctl(fd, I2C_SMBUS, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    i2c_rdwr_ioctl_data none{nullptr, 0};
    EXPECT_EQ(sim.ioctl(fd, I2C_RDWR, &none), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sim.close(fd), 0);
    EXPECT_EQ(sim.ioctl(fd, I2C_FUNCS, &functions), -1);
    EXPECT_EQ(errno, EBADF);
}

// The monitor sees the very bytes the line level sends, acknowledged, in one
// transfer ended by a stop, and acts on them.
TEST(SimulatedI2c, AMessageReachesTheMonitorAsOneTransfer) {
    Adapter a;
    EXPECT_EQ(a.send(kPresetStart), pc::TransferStatus::Ok);
    ASSERT_EQ(a.sim.monitor().record().size(), 1u);
    const bus::Record& r = a.sim.monitor().record().back();
    EXPECT_EQ(test::values(r.transfer), kPresetStart);
    for (const bus::WireByte& b : r.transfer.bytes) EXPECT_TRUE(b.ack);
    EXPECT_TRUE(r.transfer.stopped);
    EXPECT_TRUE(r.acted);
    EXPECT_TRUE(a.sim.monitor().factory().preset_mode);
}

// About 50 kHz: nine clocks of 2 x 10 us for the address byte, plus the
// start, the stop and 1 us for each access to the simulated adapter.
TEST(SimulatedI2c, ClocksAtHalfPeriodsOfUdelay) {
    Adapter a;
    EXPECT_EQ(a.dev->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    const bus::Transfer& t = a.sim.monitor().record().back().transfer;
    auto took = t.end - t.start;
    EXPECT_GE(took, std::chrono::microseconds(9 * 20));
    EXPECT_LE(took, std::chrono::microseconds(9 * 25 + 45));
}

TEST(SimulatedI2c, TheBlockReadBackIsAcknowledgedByTheMasterButItsLastByte) {
    Adapter a;
    Bytes data;
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(3 * i + 1));
    EXPECT_EQ(a.send(bustest::eeprom_write(0xAC, 0xF0, data)), pc::TransferStatus::Ok);
    EXPECT_EQ(a.send(bustest::read_request(0xAC, 0xF0)), pc::TransferStatus::Ok);
    Bytes back(16);
    EXPECT_EQ(a.dev->read(0x37, back.data(), 16), pc::TransferStatus::Ok);
    EXPECT_EQ(back, data);
    const bus::Transfer& t = a.sim.monitor().record().back().transfer;
    ASSERT_EQ(t.bytes.size(), 17u);
    EXPECT_EQ(t.bytes[0].value, 0x6F);
    for (std::size_t i = 1; i < 16; ++i) EXPECT_TRUE(t.bytes[i].ack) << i;
    EXPECT_FALSE(t.bytes[16].ack);
}

// Every fault of the monitor answers the way a kernel adapter reports it.
TEST(SimulatedI2c, TheMonitorsFaultsBecomeTheKernelsErrors) {
    struct Case {
        const char* name;
        bus::Faults faults;
        int error;  // 0: the transfer goes through
        std::size_t bytes_on_wire;
    };
    for (const Case& c : std::vector<Case>{
             // The address tried 1 + 3 times.
             {"absent", test::faults([](bus::Faults& f) { f.absent = true; }), ENXIO, 4},
             {"nack=0", test::faults([](bus::Faults& f) { f.nack_byte = 0; }), ENXIO, 4},
             // The adapter bails out at the byte refused, and the monitor
             // does not act on a message cut short.
             {"nack=3", test::faults([](bus::Faults& f) { f.nack_byte = 3; }), EIO, 4},
             {"scl-low", test::faults([](bus::Faults& f) { f.scl_low = true; }), ETIMEDOUT, 0},
             {"stretch=100", test::faults([](bus::Faults& f) { f.stretch = 100; }), 0, 8},
             {"stretch=5000", test::faults([](bus::Faults& f) { f.stretch = 5000; }), ETIMEDOUT, 2},
         }) {
        Adapter a(c.faults);
        pc::TransferStatus status = a.send(kPresetStart);
        EXPECT_EQ(status, bus::transfer_status(c.error)) << c.name;
        if (c.error) {
            EXPECT_EQ(a.dev->last_error(), c.error) << c.name;
        }
        EXPECT_EQ(a.sim.monitor().factory().preset_mode, c.error == 0) << c.name;
        std::size_t seen = 0;
        for (const bus::Record& r : a.sim.monitor().record()) seen += r.transfer.bytes.size();
        if (c.bytes_on_wire == 2) {
            EXPECT_LE(seen, 2u) << c.name;  // given up in the first bytes
        } else {
            EXPECT_EQ(seen, c.bytes_on_wire) << c.name;
        }
    }
}

TEST(SimulatedI2c, AnAddressNotAnsweredIsTriedAgainRetriesTimes) {
    Adapter a(test::faults([](bus::Faults& f) { f.late = 5; }));
    EXPECT_EQ(a.sim.retries, 3);  // as the kernel sets it for i2c-algo-bit
    EXPECT_EQ(a.dev->write(0x37, nullptr, 0), pc::TransferStatus::Nack);
    EXPECT_EQ(a.sim.monitor().address_polls(), 4);
    a.sim.retries = 0;
    EXPECT_EQ(a.dev->write(0x37, nullptr, 0), pc::TransferStatus::Nack);
    EXPECT_EQ(a.dev->write(0x37, nullptr, 0), pc::TransferStatus::Ok);
    EXPECT_EQ(a.sim.monitor().address_polls(), 6);
}

// The same monitor behind each kernel driver: how each reports a fault,
// how often it tries, and the zero-length message the AMD display core
// makes up.
TEST(SimulatedI2c, EachKernelDriverReportsTheMonitorsFaultsItsOwnWay) {
    using bus::KernelDriver;
    const auto absent = test::faults([](bus::Faults& f) { f.absent = true; });
    const auto byte_refused = test::faults([](bus::Faults& f) { f.nack_byte = 3; });
    const auto once_refused = test::faults([](bus::Faults& f) {
        f.nack_byte = 3;
        f.nack_count = 1;
    });
    const auto held = test::faults([](bus::Faults& f) { f.stretch = 5000; });
    struct Case {
        const char* name;
        KernelDriver driver;
        bus::Faults faults;
        bool zero_length;  // the presence check's zero-length message, else the preset start
        int error;
        int address_bytes;  // 0x6E/0x6F on the wire
    } cases[] = {
        {"algo-bit, absent", KernelDriver::AlgoBit, absent, false, ENXIO, 4},
        {"algo-bit, a byte refused", KernelDriver::AlgoBit, byte_refused, false, EIO, 1},
        {"algo-bit, once refused", KernelDriver::AlgoBit, once_refused, false, EIO, 1},
        {"algo-bit, zero-length, absent", KernelDriver::AlgoBit, absent, true, ENXIO, 4},
        {"algo-bit, clock held", KernelDriver::AlgoBit, held, false, ETIMEDOUT, 1},
        {"gmbus, absent", KernelDriver::Gmbus, absent, false, ENXIO, 2},
        {"gmbus, a byte refused", KernelDriver::Gmbus, byte_refused, false, ENXIO, 2},
        {"gmbus, once refused: the second try goes through", KernelDriver::Gmbus, once_refused,
         false, 0, 2},
        {"gmbus, clock held", KernelDriver::Gmbus, held, false, ETIMEDOUT, 1},
        {"amdgpu, absent", KernelDriver::Amdgpu, absent, false, EIO, 1},
        {"amdgpu, a byte refused", KernelDriver::Amdgpu, byte_refused, false, EIO, 1},
        {"amdgpu, clock held", KernelDriver::Amdgpu, held, false, EIO, 1},
        {"amdgpu, zero-length, absent: made up", KernelDriver::Amdgpu, absent, true, 0, 0},
    };
    for (const Case& c : cases) {
        Adapter a(c.faults, c.driver);
        pc::TransferStatus status =
            c.zero_length ? a.dev->probe_zero_length(0x37) : a.send(kPresetStart);
        EXPECT_EQ(status, bus::transfer_status(c.error)) << c.name;
        if (c.error) {
            EXPECT_EQ(a.dev->last_error(), c.error) << c.name;
        }
        EXPECT_EQ(a.sim.monitor().address_polls(), c.address_bytes) << c.name;
    }
    // Only the bit-banging adapter's zero-length message is taken for real.
    EXPECT_TRUE(Adapter({}, KernelDriver::AlgoBit).dev->zero_length());
    EXPECT_FALSE(Adapter({}, KernelDriver::Gmbus).dev->zero_length());
    EXPECT_FALSE(Adapter({}, KernelDriver::Amdgpu).dev->zero_length());
}

}  // namespace
