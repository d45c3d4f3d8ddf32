// The standard DDC/CI reads against the simulated monitor, on both ways onto
// the bus: every shape of reply judged as it is, the capabilities string
// assembled from its fragments.
#include "link/ddcci.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bus/monitor.h"
#include "support/harness.h"

namespace {

using test::MessagePath;
using test::milliseconds;
using test::TestMachine;
using test::values;
using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<TestMachine> machine(bool message_level, const bus::Faults& f = {}) {
    return message_level ? std::make_unique<TestMachine>(MessagePath{f})
                         : std::make_unique<TestMachine>(f);
}

// The table of replies to Get VCP Feature, each through the monitor's fault,
// on the line level and on the message level alike.
TEST(GetVcp, EveryReplyIsJudgedAsItCame) {
    using S = ReplyStatus;
    using Shape = bus::Faults::Shape;
    struct Case {
        const char* name;
        bus::Faults faults;
        ReplyStatus status;
    };
    for (const Case& c : std::vector<Case>{
             {"good", {}, S::Good},
             {"unsupported", test::faults([](bus::Faults& f) { f.unsupported = {0x10}; }),
              S::Unsupported},
             {"null", test::faults([](bus::Faults& f) { f.null_reply = true; }), S::Null},
             {"bad checksum", test::faults([](bus::Faults& f) { f.reply_checksum = true; }),
              S::BadChecksum},
             {"short", test::faults([](bus::Faults& f) { f.reply_shape = Shape::Short; }),
              S::Short},
             {"long", test::faults([](bus::Faults& f) { f.reply_shape = Shape::Long; }), S::Long},
             {"wrong source", test::faults([](bus::Faults& f) { f.reply_shape = Shape::Source; }),
              S::WrongSource},
             {"wrong opcode", test::faults([](bus::Faults& f) { f.reply_shape = Shape::Opcode; }),
              S::WrongOpcode},
             {"no monitor", test::faults([](bus::Faults& f) { f.absent = true; }), S::NoAnswer},
             {"request refused", test::faults([](bus::Faults& f) { f.nack_byte = 3; }),
              S::NoAnswer},
             {"read unanswered", test::faults([](bus::Faults& f) { f.mute_reads = true; }),
              S::NoAnswer},
         }) {
        for (bool message_level : {false, true}) {
            auto t = machine(message_level, c.faults);
            const VcpReply r = get_vcp(0x10);
            EXPECT_EQ(r.status, c.status) << c.name << (message_level ? " (messages)" : "");
            if (c.status == S::Good) {
                EXPECT_EQ(r.code, 0x10);
                EXPECT_EQ(r.type, 0);
                EXPECT_EQ(r.maximum, 100u);
                EXPECT_EQ(r.current, 50u);
            }
        }
    }
}

// The request from the host's source byte, the standard wait, then the
// 11-byte read at 0x6F; a code the monitor does not have is unsupported.
TEST(GetVcp, RequestWaitAndReadOnTheWire) {
    for (bool message_level : {false, true}) {
        auto t = machine(message_level);
        t->clock.sleeps.clear();
        EXPECT_EQ(get_vcp(0x12).current, 75u);
        const auto& record = t->monitor().record();
        ASSERT_GE(record.size(), 2u);
        EXPECT_EQ(values(record[record.size() - 2].transfer),
                  (Bytes{0x6E, 0x51, 0x82, 0x01, 0x12, 0xAE}));
        EXPECT_EQ(values(record.back().transfer),
                  (Bytes{0x6F, 0x6E, 0x88, 0x02, 0x00, 0x12, 0x00, 0x00, 0x64, 0x00, 0x4B, 0x89}));
        EXPECT_EQ(t->clock.sleeps, std::vector<milliseconds>{milliseconds(40)});
        EXPECT_EQ(get_vcp(0x99).status, ReplyStatus::Unsupported);
    }
}

// A standard set goes with its 16-bit value and reads back; a reply read
// twice answers the next request with the last one's, which is caught.
TEST(GetVcp, ASetReadsBackAndAStaleReplyIsCaught) {
    auto t = machine(false);
    EXPECT_EQ(set_vcp_standard(0x20, 0x0123), 1);
    EXPECT_EQ(t->monitor().standard_value(0x20), 0x0123);
    EXPECT_EQ(get_vcp(0x20).current, 0x0123u);

    auto twice = machine(true, test::faults([](bus::Faults& f) { f.reply_twice = true; }));
    EXPECT_EQ(get_vcp(0x10).status, ReplyStatus::Good);
    const VcpReply stale = get_vcp(0x12);
    EXPECT_EQ(stale.status, ReplyStatus::WrongCode);
    EXPECT_EQ(stale.code, 0x10);
}

// The string comes back whole however it falls into fragments of 32 bytes:
// the monitor's own, one that ends on a fragment's edge, an empty one.
TEST(Capabilities, AssembledFromTheFragments) {
    const std::string edge(64, 'x');
    struct Case {
        std::optional<std::string> text;
        int fragments;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, static_cast<int>((std::string(bus::kCapabilities).size() + 31) / 32)},
             {edge, 2},
             {std::string(), 0},
         }) {
        for (bool message_level : {false, true}) {
            auto t = machine(message_level,
                             test::faults([&](bus::Faults& f) { f.capabilities = c.text; }));
            const Capabilities caps = read_capabilities();
            EXPECT_EQ(caps.status, ReplyStatus::Good);
            EXPECT_EQ(caps.text, c.text.value_or(bus::kCapabilities));
            EXPECT_EQ(caps.fragments, c.fragments);
        }
    }
}

// A fragment that never comes back well ends the read where it failed,
// with what came before it.
TEST(Capabilities, AFailedFragmentEndsTheRead) {
    struct Case {
        const char* name;
        bus::Faults faults;
        ReplyStatus status;
        unsigned failed_at;
    };
    for (const Case& c : std::vector<Case>{
             {"null", test::faults([](bus::Faults& f) { f.null_reply = true; }), ReplyStatus::Null,
              0},
             {"twice", test::faults([](bus::Faults& f) { f.reply_twice = true; }),
              ReplyStatus::WrongCode, 64},
             {"absent", test::faults([](bus::Faults& f) { f.absent = true; }),
              ReplyStatus::NoAnswer, 0},
         }) {
        auto t = machine(false, c.faults);
        const Capabilities caps = read_capabilities();
        EXPECT_EQ(caps.status, c.status) << c.name;
        EXPECT_EQ(caps.failed_at, c.failed_at) << c.name;
        EXPECT_EQ(caps.text, std::string(bus::kCapabilities).substr(0, c.failed_at)) << c.name;
    }
}

// Replies taken apart byte by byte where no monitor makes them: a fragment
// for another offset, a length past what was read, a result code DDC/CI
// does not have.
TEST(Replies, FramingOutsideWhatTheMonitorSends) {
    const unsigned char other_offset[] = {0x6E, 0x84, 0xE3, 0x00, 0x20, 'a', 0x00};
    unsigned char f1[8] = {};
    std::copy(std::begin(other_offset), std::end(other_offset), f1);
    f1[6] = static_cast<unsigned char>(0x50 ^ 0x6E ^ 0x84 ^ 0xE3 ^ 0x00 ^ 0x20 ^ 'a');
    EXPECT_EQ(decode_fragment(f1, 8, 0).status, ReplyStatus::WrongCode);
    EXPECT_EQ(decode_fragment(f1, 8, 0x20).data, "a");
    EXPECT_EQ(decode_fragment(f1, 6, 0x20).status, ReplyStatus::Long);

    unsigned char vcp[ddc::kVcpReplyBytes] = {0x6E, 0x88, 0x02, 0x05, 0x10, 0, 0, 100, 0, 50, 0};
    vcp[10] = 0x50;
    for (int i = 0; i < 10; ++i) vcp[10] ^= vcp[i];
    EXPECT_EQ(decode_vcp_reply(vcp, 0x10).status, ReplyStatus::WrongOpcode);
}

}  // namespace
