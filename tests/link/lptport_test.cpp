// The line driver against a port whose status register reads what the test
// says, counting every access.
#include "link/lptport.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/global_state.h"
#include "platform/pc.h"
#include "support/harness.h"

namespace {

using test::End;
using test::TestMachine;

class CountingPort : public pc::PortBackend {
public:
    std::uint16_t lpt1_base() override { return 0x378; }
    std::uint8_t read(unsigned offset) override {
        if (offset == 1) ++status_reads;
        return status;
    }
    void write(unsigned offset, std::uint8_t value) override {
        if (offset == 0) writes.push_back(value);
    }
    void pause(std::chrono::microseconds us) override { pauses.push_back(us); }

    std::uint8_t status = 0x00;
    int status_reads = 0;
    std::vector<std::uint8_t> writes;
    std::vector<std::chrono::microseconds> pauses;
};

struct Driver : testing::Test {
    CountingPort port;
    TestMachine t{port};
};

TEST_F(Driver, PortChkTakesTheBaseFromTheBiosAndSaysNothingWhenTheAdapterAnswers) {
    pc::reset_global_state();  // as at start-up: no port found yet
    t.type({pc::key::from_ascii('x')});
    EXPECT_EQ(t.run([] { EXPECT_EQ(port_chk(), 1); }).end, End::Returned);
    EXPECT_EQ(wport, 0x378);
    EXPECT_EQ(rport, 0x379);
    EXPECT_EQ(port.status_reads, 1);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(t.keys.remaining(), 1u);  // no key taken
}

TEST_F(Driver, PortChkShowsItsMessageOnALineOfItsOwnAndHoldsItForAKey) {
    port.status = 0x10;
    pc::bios_set_cursor(3, 2);  // the screen is in use, as after the video check
    EXPECT_EQ(t.run([] { port_chk(); }).end, End::Stopped);  // waits for a key
    EXPECT_TRUE(t.shows(1, 4, {"Sorry, LPT1 not installed!"}));

    // An extended key is taken whole: nothing of it is left for the menus.
    t.type({pc::key::f(1), pc::key::from_ascii('y')});
    EXPECT_EQ(t.run([] { EXPECT_EQ(port_chk(), 1); }).end, End::Returned);
    EXPECT_EQ(t.keys.remaining(), 1u);
    EXPECT_EQ(pc::getch(), 'y');
}

// At the start of a line the message stays there; else it starts the next
// line, and on the bottom line the screen scrolls up.
TEST(PortChk, TheMessageStartsALine) {
    struct Case {
        int column, row;  // the cursor before, 0-based
        int shown_row;    // where the message starts, column 1
    };
    for (Case c :
         {Case{0, 0, 1}, Case{0, 5, 6}, Case{57, 0, 2}, Case{79, 3, 5}, Case{10, 24, 25}}) {
        test::EmptyPort no_adapter;  // the adapter check bit reads 1
        TestMachine t(no_adapter);
        pc::bios_set_cursor(c.column, c.row);
        EXPECT_EQ(t.run([] { port_chk(); }).end, End::Stopped);  // waits for a key
        EXPECT_TRUE(t.shows(1, c.shown_row, {"Sorry, LPT1 not installed!"}))
            << c.column << "," << c.row;
    }
}

TEST(PortChk, NoLpt1GivesAddresses0And1WhichNeverReachThePort) {
    test::EmptyPort none;
    none.base = 0;
    TestMachine t(none);
    pc::reset_global_state();  // as at start-up: no port found yet
    pc::bios_set_cursor(0, 0);
    t.type({pc::key::kEnter});
    EXPECT_EQ(t.run([] { port_chk(); }).end, End::Returned);
    EXPECT_EQ(wport, 0);
    EXPECT_EQ(rport, 1);
    EXPECT_TRUE(t.shows(1, 1, {"Sorry, LPT1 not installed!"}));
}

TEST_F(Driver, LineReadsFollowTheInvertedStatusBitsAndKeepTheByte) {
    struct Case {
        std::uint8_t status;
        int scl, sda;
    };
    for (Case c : {Case{0x00, 1, 1}, Case{0x08, 0, 1}, Case{0x40, 1, 0}, Case{0xFF, 0, 0},
                   Case{0xB7, 1, 1}}) {
        port.status = c.status;
        EXPECT_EQ(getSCL(), c.scl) << int(c.status);
        EXPECT_EQ(rdata, c.status);  // zero-extended, never negative
        EXPECT_EQ(getSDA(), c.sda) << int(c.status);
    }
}

TEST_F(Driver, SclHiWritesNothingWhenSclAlreadyReadsHigh) {
    wdata = 0x03;     // both lines pulled
    port.status = 0;  // ... yet both read high
    SCL_HI();
    EXPECT_EQ(port.status_reads, 1);
    EXPECT_TRUE(port.writes.empty());
    SDA_HI();  // the cleared clock bit goes out with the next write
    EXPECT_EQ(port.writes, std::vector<std::uint8_t>{0x00});
}

TEST_F(Driver, ClockWaitsGiveUpAfter1000ReadsAnd999Writes) {
    port.status = 0x08;  // SCL held low for good
    wdata = 0x03;
    SCL_HI();
    EXPECT_EQ(port.status_reads, 1000);
    ASSERT_EQ(port.writes.size(), 999u);
    for (auto w : port.writes) ASSERT_EQ(w, 0x02);

    port.status_reads = 0;
    port.writes.clear();
    port.status = 0x00;  // SCL never reads low
    wdata = 0;
    SCL_LO();
    EXPECT_EQ(port.status_reads, 1000);
    ASSERT_EQ(port.writes.size(), 999u);
    for (auto w : port.writes) ASSERT_EQ(w, 0x01);
}

TEST_F(Driver, DataLinesTakeOneWriteAndNoRead) {
    wdata = 0x01;
    SDA_LO();
    SDA_HI();
    EXPECT_EQ(port.writes, (std::vector<std::uint8_t>{0x03, 0x01}));
    EXPECT_EQ(port.status_reads, 0);
}

TEST_F(Driver, DelayIsTwiceAStandardModeHalfPeriod) {
    EXPECT_EQ(Delay(), 1);
    ASSERT_EQ(port.pauses.size(), 1u);
    // A half period is 5 us (tLOW 4.7 us the longest); twice that leaves
    // slow edges on a long cable their margin.
    EXPECT_GE(port.pauses[0].count(), 10);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(port.status_reads, 0);
}

}  // namespace
