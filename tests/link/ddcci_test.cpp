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
// read at 0x6F of the 11-byte reply and one byte more (for a display that
// doubles its 6E); a code the monitor does not have is unsupported.
TEST(GetVcp, RequestWaitAndReadOnTheWire) {
    for (bool message_level : {false, true}) {
        auto t = machine(message_level);
        t->clock.sleeps.clear();
        EXPECT_EQ(get_vcp(0x12).current, 75u);
        const auto& record = t->monitor().record();
        ASSERT_GE(record.size(), 2u);
        EXPECT_EQ(values(record[record.size() - 2].transfer),
                  (Bytes{0x6E, 0x51, 0x82, 0x01, 0x12, 0xAE}));
        EXPECT_EQ(values(record.back().transfer), (Bytes{0x6F, 0x6E, 0x88, 0x02, 0x00, 0x12, 0x00,
                                                         0x00, 0x64, 0x00, 0x4B, 0x89, 0xFF}));
        EXPECT_EQ(t->clock.sleeps, std::vector<milliseconds>{milliseconds(40)});
        EXPECT_EQ(get_vcp(0x99).status, ReplyStatus::Unsupported);
    }
}

// A standard set goes with its 16-bit value and reads back, the next
// message 50 ms after the set; a reply read twice answers the next request
// with the last one's, which is tried again.
TEST(GetVcp, ASetReadsBackAndAStaleReplyIsTriedAgain) {
    auto t = machine(false);
    EXPECT_EQ(set_vcp_standard(0x20, 0x0123), 1);
    EXPECT_EQ(t->monitor().standard_value(0x20), 0x0123);
    t->clock.sleeps.clear();
    EXPECT_EQ(get_vcp(0x20).current, 0x0123u);
    ASSERT_FALSE(t->clock.sleeps.empty());
    EXPECT_GE(t->clock.sleeps.front(), milliseconds(49));  // what was left of the 50 ms

    auto twice = machine(true, test::faults([](bus::Faults& f) { f.reply_twice = true; }));
    EXPECT_EQ(get_vcp(0x10).status, ReplyStatus::Good);
    const VcpReply again = get_vcp(0x12);
    EXPECT_EQ(again.status, ReplyStatus::Good);
    EXPECT_EQ(again.code, 0x12);
    EXPECT_EQ(again.tries, 2);
}

// Each habit of a real monitor, on both levels: how the exchange ended and
// at which try. The waits before the reads grow with the tries, and with
// each null reply.
TEST(GetVcp, TriedAgainAsRealMonitorsNeed) {
    using S = ReplyStatus;
    struct Case {
        const char* sim;
        unsigned char code;
        ReplyStatus status;
        int tries;
    };
    for (const Case& c : std::vector<Case>{
             {"reply-late=60", 0x10, S::Good, 2},
             {"busy-nulls=2", 0x10, S::Good, 3},
             {"reply-late=60,busy-nulls=2", 0x10, S::Good, 3},
             {"busy-nulls=9", 0x10, S::Null, 4},  // 1 and 3 more: a null is not tried further
             {"null-reply", 0x10, S::Null, 4},
             {"reply-behind", 0x10, S::Good, 2},  // a null first: there was no request before
             {"zero-reads=2", 0x10, S::Good, 3},
             {"double-6e", 0x10, S::Good, 1},
             {"reply-checksum", 0x10, S::BadChecksum, 10},
             {"garbage-unlisted", 0x99, S::WrongSource, 10},
             {"unsupported=10", 0x10, S::Unsupported, 1},
             {"mute-reads", 0x10, S::NoAnswer, 1},  // the bus, not the reply: not tried again
         }) {
        for (bool message_level : {false, true}) {
            auto t = machine(message_level, std::get<bus::Faults>(bus::parse_faults(c.sim)));
            const VcpReply r = get_vcp(c.code);
            EXPECT_EQ(r.status, c.status) << c.sim << (message_level ? " (messages)" : "");
            EXPECT_EQ(r.tries, c.tries) << c.sim << (message_level ? " (messages)" : "");
            if (c.status == S::Good) {
                EXPECT_EQ(r.current, 50u) << c.sim;
            }
        }
    }
    // busy-nulls=2: 40 ms before the first read; the 50 ms after it; 80 and
    // 50 more for the null; 50; 120 and 100 for two nulls.
    auto t = machine(false, test::faults([](bus::Faults& f) { f.busy_nulls = 2; }));
    t->clock.sleeps.clear();
    EXPECT_EQ(get_vcp(0x10).status, ReplyStatus::Good);
    std::vector<long> waits;
    for (milliseconds m : t->clock.sleeps)
        if (m.count() >= 40) waits.push_back(m.count());
    EXPECT_EQ(waits, (std::vector<long>{40, 50, 130, 50, 220}));
}

// The save the capabilities list: command 0C before B0, neither said; it
// waits the standard's 200 ms. A monitor that acknowledges B0 and ignores
// it still stores by Save Current Settings.
TEST(Save, ByWhatTheCapabilitiesListThenTheStandardsWait) {
    EXPECT_EQ(save_by(parse_capabilities("(cmds(01 0C F3)vcp(10 B0))")), SaveBy::SaveCommand);
    EXPECT_EQ(save_by(parse_capabilities("(cmds(01 F3)vcp(10 B0(01)))")), SaveBy::SettingsCode);
    EXPECT_EQ(save_by(parse_capabilities("(cmds(01 F3)vcp(10 12))")), SaveBy::Neither);
    EXPECT_EQ(save_by(ParsedCapabilities{}), SaveBy::Neither);
    for (bool message_level : {false, true}) {
        auto t =
            machine(message_level, test::faults([](bus::Faults& f) { f.ignore_settings = true; }));
        t->clock.sleeps.clear();
        EXPECT_EQ(save_settings(SaveBy::SettingsCode), 1);  // acknowledged ...
        EXPECT_EQ(t->monitor().standard_stores(), 0);       // ... and ignored
        ASSERT_FALSE(t->clock.sleeps.empty());
        EXPECT_EQ(t->clock.sleeps.back(), milliseconds(200));
        EXPECT_EQ(save_settings(SaveBy::SaveCommand), 1);
        EXPECT_EQ(t->monitor().standard_stores(), 1);
        EXPECT_EQ(save_settings(SaveBy::Neither), 0);
        EXPECT_EQ(t->monitor().standard_stores(), 1);
    }
}

// A reply that begins 6E 6E is taken as the reply after it; one without a
// length byte, or of zeros, is named so.
TEST(Replies, ADoubledAddressIsTakenAndTheRestNamed) {
    unsigned char doubled[ddc::kVcpReplyBytes + 1] = {0x6E, 0x6E, 0x88, 0x02, 0x00, 0x10,
                                                      0x00, 0x00, 100,  0x00, 50};
    doubled[11] = 0x50;
    for (int i = 1; i < 11; ++i) doubled[11] ^= doubled[i];
    const VcpReply r = decode_vcp_reply(doubled, sizeof doubled, 0x10);
    EXPECT_EQ(r.status, ReplyStatus::Good);
    EXPECT_EQ(r.current, 50u);
    const unsigned char no_length[ddc::kVcpReplyBytes] = {0x6E, 0x08, 0x02};
    EXPECT_EQ(decode_vcp_reply(no_length, sizeof no_length, 0x10).status, ReplyStatus::NoLength);
    const unsigned char zeros[ddc::kVcpReplyBytes] = {};
    EXPECT_EQ(decode_vcp_reply(zeros, sizeof zeros, 0x10).status, ReplyStatus::AllZero);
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

// Each fragment is an exchange tried again: a monitor that answers one
// request late, or doubles its 6E, still gives its string whole.
TEST(Capabilities, EachFragmentTriedAgainAsNeeded) {
    for (const char* sim : {"reply-twice", "reply-behind", "double-6e", "busy-nulls=2"})
        for (bool message_level : {false, true}) {
            auto t = machine(message_level, std::get<bus::Faults>(bus::parse_faults(sim)));
            const Capabilities caps = read_capabilities();
            EXPECT_EQ(caps.status, ReplyStatus::Good) << sim;
            EXPECT_EQ(caps.text, bus::kCapabilities) << sim;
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
    EXPECT_EQ(decode_vcp_reply(vcp, ddc::kVcpReplyBytes, 0x10).status, ReplyStatus::WrongOpcode);
}

}  // namespace
