// The two ways onto the bus: the same messages and the same answers from
// the simulated monitor on the line level (the byte layer on the simulated
// adapter) and on the message level (one transfer each, through the i2c-dev
// seam and its bit-banging test adapter).
#include "link/transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "bus/messages.h"
#include "link/ddcout.h"
#include "link/lptport.h"
#include "link/monitor_wait.h"
#include "platform/pc.h"
#include "screen/screen.h"
#include "support/harness.h"

namespace {

using test::End;
using test::MessagePath;
using test::milliseconds;
using test::TestMachine;
using test::values;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    int presence;
    int vcp;
    std::optional<std::uint8_t> control;
    int presets;
    Bytes read_back;
    bool operator==(const Outcome&) const = default;
};

// A presence check, a control, a factory command, an EEPROM block with its
// read request and the block read back, on whatever path `t` has.
Outcome exercise(TestMachine& t) {
    Outcome o;
    o.presence = presence_chk();
    o.vcp = set_vcp(0x10, 0x2A);
    set_vcp(0xE0, 0);
    Bytes write = {0x6E, 0x50, 0x94, 0x03, 0xE8, 0xAC, 0xF0};
    for (int i = 0; i < 16; ++i) write.push_back(static_cast<std::uint8_t>(0x41 + i));
    write.push_back(bus::xor_of(write.data(), write.size()));
    send_frame(write.data(), static_cast<int>(write.size()));
    const unsigned char request[] = {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02};
    send_frame(request, 8);
    o.read_back.resize(16);
    read_block(0x6F, o.read_back.data(), 16);
    o.control = t.monitor().control(0x10);
    o.presets = t.monitor().factory().preset_starts;
    return o;
}

// Every fault of the monitor gives the same answers on both paths.
TEST(BothPaths, TheMonitorAndItsFaultsAnswerAlike) {
    struct Case {
        const char* name;
        bus::Faults faults;
        int presence;  // what both say
        bool control;  // the control arrived
        bool block;    // the EEPROM block arrived and came back
    };
    for (const Case& c : std::vector<Case>{
             {"healthy", {}, 0, true, true},
             {"absent", test::faults([](bus::Faults& f) { f.absent = true; }), 1, false, false},
             {"late=1", test::faults([](bus::Faults& f) { f.late = 1; }), 1, true, true},
             {"nack=0:1", test::faults([](bus::Faults& f) { f.nack_byte = 0, f.nack_count = 1; }),
              1, true, true},
             {"nack=5", test::faults([](bus::Faults& f) { f.nack_byte = 5; }), 0, false, false},
             {"nack=7:2", test::faults([](bus::Faults& f) { f.nack_byte = 7, f.nack_count = 2; }),
              0, false, true},
             {"stretch=40", test::faults([](bus::Faults& f) { f.stretch = 40; }), 0, true, true},
             {"scl-low", test::faults([](bus::Faults& f) { f.scl_low = true; }), 1, false, false},
             {"ignore-writes", test::faults([](bus::Faults& f) { f.ignore_writes = true; }), 0,
              false, false},
             {"alter", test::faults([](bus::Faults& f) {
                  f.altered = {{0xAC, 0xF3}};
              }),
              0, true, true},
         }) {
        Outcome lines, messages;
        {
            TestMachine t(c.faults);
            lines = exercise(t);
        }
        {
            // The kernel's tries again at an address aside (the test
            // adapter's own tests have them).
            TestMachine t(MessagePath{c.faults});
            t.i2c_adapter->retries = 0;
            messages = exercise(t);
        }
        EXPECT_EQ(lines, messages) << c.name;
        EXPECT_EQ(lines.presence, c.presence) << c.name;
        EXPECT_EQ(lines.control == 0x2A, c.control) << c.name;
        EXPECT_EQ(lines.read_back[0] == 0x41, c.block) << c.name;
    }
}

// The message level sends each message whole, as one transfer: the frame of
// the line level byte for byte, then the same pause.
TEST(MessageLevel, SetVcpIsOneTransferWithTheFullChecksum) {
    TestMachine t(MessagePath{});
    EXPECT_EQ(set_vcp(0xE4, 1), 1);
    ASSERT_EQ(t.monitor().record().size(), 1u);
    EXPECT_EQ(values(t.monitor().record().back().transfer),
              (Bytes{0x6E, 0x50, 0x84, 0x03, 0xE4, 0x00, 0x01, 0x5C}));
    EXPECT_EQ(t.clock.sleeps, std::vector<milliseconds>{milliseconds(5)});
    EXPECT_EQ(presence_chk(), 0);
    EXPECT_EQ(values(t.monitor().record().back().transfer), Bytes{0x6E});
    EXPECT_EQ(t.i2c_adapter->transfers, 2u);
}

// The kernel's adapter stops at the byte refused; the message counts as not
// acknowledged, and the monitor does not act on it.
TEST(MessageLevel, AByteRefusedEndsTheTransfer) {
    TestMachine t(MessagePath{test::faults([](bus::Faults& f) { f.nack_byte = 2; })});
    EXPECT_EQ(set_vcp(0x10, 7), 0);
    const bus::Record& r = t.monitor().record().back();
    EXPECT_EQ(values(r.transfer), (Bytes{0x6E, 0x50, 0x84}));
    EXPECT_TRUE(r.transfer.stopped);
    EXPECT_FALSE(t.monitor().control(0x10));
}

// A block not sent reads as the released line reads: 0xFF, on both paths.
TEST(BothPaths, AReadNobodyAnswersGivesFFs) {
    for (bool message_level : {false, true}) {
        auto absent = test::faults([](bus::Faults& f) { f.absent = true; });
        std::unique_ptr<TestMachine> t = message_level
                                             ? std::make_unique<TestMachine>(MessagePath{absent})
                                             : std::make_unique<TestMachine>(absent);
        unsigned char bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(read_block(0x6F, bytes, 4), 1);
        for (unsigned char b : bytes) EXPECT_EQ(b, 0xFF) << message_level;
    }
}

// Each byte is told as it is done: on the line level between the bytes of
// the transfer, on the message level once it is over, in order.
TEST(BothPaths, BytesAreToldInOrderDuringOrAfterTheTransfer) {
    for (bool message_level : {false, true}) {
        std::unique_ptr<TestMachine> t = message_level
                                             ? std::make_unique<TestMachine>(MessagePath{})
                                             : std::make_unique<TestMachine>();
        const unsigned char request[] = {0x6E, 0x50, 0x84, 0x03, 0xE7, 0xAC, 0xF0, 0x02};
        std::vector<int> told;
        std::vector<std::size_t> recorded;  // transfers the monitor had seen by then
        send_frame(request, 8, [&](int i) {
            told.push_back(i);
            recorded.push_back(t->monitor().record().size());
        });
        EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(recorded.front(), message_level ? 1u : 0u);
        std::vector<int> got;
        unsigned char block[3];
        read_block(0x6F, block, 3, [&](int i) { got.push_back(i); });
        EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    }
}

// No adapter on LPT1 to check, and nothing waits for it: port_chk is silent
// and takes no key; the wait on the monitor tries at once and names no
// adapter.
TEST(MessageLevel, NoParallelPortIsLookedFor) {
    // Silent for two presence checks (each address byte tried 1 + 3 times).
    TestMachine t(MessagePath{test::faults([](bus::Faults& f) { f.late = 8; })});
    EXPECT_EQ(t.run([] { EXPECT_EQ(port_chk(), 1); }).end, End::Returned);
    EXPECT_EQ(wport, 0);
    EXPECT_FALSE(t.machine.screen_in_use());  // nothing printed
    int r = 0;
    EXPECT_EQ(t.run([&] { r = wait_monitor(); }).end, End::Returned);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.monitor().address_polls(), 9);
    EXPECT_EQ(t.clock.sleeps,
              (std::vector<milliseconds>{milliseconds(5), milliseconds(50), milliseconds(5),
                                         milliseconds(50), milliseconds(5)}));
}

TEST(MessageLevel, AnAbsentMonitorIsWaitedForUntilEsc) {
    TestMachine t(MessagePath{test::faults([](bus::Faults& f) { f.absent = true; })});
    video_seg = pc::video_memory(0xB800);
    t.type_after(milliseconds(1500), pc::key::kEsc);
    int r = 1;
    EXPECT_EQ(t.run([&] { r = repeat_vcp(0xE0, 0); }).end, End::Returned);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t.monitor().factory().preset_starts, 0);
    EXPECT_GT(t.monitor().address_polls(), 100);
}

}  // namespace
