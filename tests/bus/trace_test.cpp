// The bus trace and the Value Change Dump, written from the simulated bus
// while the system's own master talks; and the decoder on a port that is
// only seen when read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "bus/i2c_decoder.h"
#include "bus/text_out.h"
#include "bus/trace.h"
#include "bus/vcd.h"
#include "bus_helpers.h"

namespace {

using namespace bustest;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What a writer has handed on for good (flushed), apart from what it wrote.
struct Recorder : bus::TextOut {
    void write(std::string_view text) override { written.append(text); }
    void flush() override { flushed = written; }
    std::string written, flushed;
};

TEST(Trace, OneLineATransferAsOnTheWire) {
    test::TestMachine t;
    std::ostringstream out;
    bus::TraceWriter trace(out);
    t.sim.attach(&trace);
    presence_chk();
    set_vcp(0xE0, 0);
    send(read_request(0xAC, 0xF0));
    read_block(2);
    t.sim.finish();
    EXPECT_EQ(lines_of(out.str()),
              (std::vector<std::string>{
                  "S 6E+ P  presence check",
                  "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)",
                  "S 6E+ 50+ 84+ 03+ E7+ AC+ F0+ 02+ P  EEPROM read request AC:F0",
                  "S 6F+ FF+ FF- P  read 2 bytes",
              }));
}

TEST(Trace, AnAbsentMonitorShowsAsUnacknowledged) {
    test::TestMachine t(test::faults([](bus::Faults& f) { f.absent = true; }));
    std::ostringstream out;
    bus::TraceWriter trace(out);
    t.sim.attach(&trace);
    set_vcp(0xE2, 0);
    t.sim.finish();
    EXPECT_EQ(out.str(),
              "S 6E- 50- 84- 03- E2- 00- 00- 00- P  set control E2 = 00 (preset exit), bad "
              "checksum (expected 5B) (no answer)\n");
}

// A run may end at any moment (a signal): each line is handed on as its
// transfer ends, not at the end of the run.
TEST(Trace, EachLineIsWrittenOutWhenItsTransferEnds) {
    test::TestMachine t;
    Recorder out;
    bus::TraceWriter trace(out);
    t.sim.attach(&trace);
    set_vcp(0xE0, 0);
    EXPECT_EQ(out.flushed,
              "S 6E+ 50+ 84+ 03+ E0+ 00+ 00+ 59+ P  set control E0 = 00 (preset start)\n");
    presence_chk();
    EXPECT_EQ(lines_of(out.flushed).size(), 2u);
    IIC_START(0x6E);  // under way: nothing to say yet
    EXPECT_EQ(out.written, out.flushed);
}

// A port seen only when read may show both lines moved at once.
TEST(I2cDecoder, TakesTwoLinesMovedAtOnceInTheOrderTheBusReadsThem) {
    std::vector<bus::Transfer> got;
    bus::I2cDecoder d([&](const bus::Transfer& t) { got.push_back(t); });
    bus::Nanos t{0};
    auto at = [&](bool scl, bool sda) { d.lines(t += bus::Nanos(1000), scl, sda); };
    at(true, false);  // start
    // 0x6E = 0110 1110: each bit seen as "SCL low with the new data", then
    // "SCL high"; for bit 3 the data moved and the clock rose between two
    // reads, and the decoder must take the data first.
    bool bits[8] = {0, 1, 1, 0, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) {
        at(false, i == 3 ? bits[i - 1] : bits[i]);
        at(true, bits[i]);
    }
    at(false, false);
    at(true, false);  // ninth clock: acknowledged
    at(false, false);
    at(true, false);  // the stop's own clock, then SDA rises
    at(true, true);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].bytes.size(), 1u);
    EXPECT_EQ(got[0].bytes[0].value, 0x6E);
    EXPECT_TRUE(got[0].bytes[0].ack);
    EXPECT_TRUE(got[0].stopped);
}

struct Change {
    long long time;
    char id;
    char value;
};

// The changes of a VCD body, after $enddefinitions and the initial values.
std::vector<Change> changes(const std::string& vcd) {
    std::vector<Change> out;
    auto body = vcd.find("$end\n", vcd.find("$dumpvars"));
    std::istringstream in(vcd.substr(body + 5));
    long long now = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '#')
            now = std::stoll(line.substr(1));
        else
            out.push_back({now, line[1], line[0]});
    }
    return out;
}

TEST(Vcd, HeaderAndLevelChangesOnTheSyntheticTimeline) {
    test::TestMachine t;
    std::ostringstream out;
    bus::VcdWriter vcd(out, t.sim.scl(), t.sim.sda());
    t.sim.attach(&vcd);
    set_vcp(0x10, 0x55);
    t.sim.finish();
    std::string text = out.str();
    EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(text.find("$var wire 1 ! scl $end"), std::string::npos);
    EXPECT_NE(text.find("$var wire 1 \" sda $end"), std::string::npos);
    EXPECT_NE(text.find("$dumpvars\n1!\n1\"\n$end"), std::string::npos);

    std::vector<Change> c = changes(text);
    ASSERT_GT(c.size(), 8u * 9u * 2u);
    std::map<char, char> level{{'!', '1'}, {'"', '1'}};
    long long last_time = 0, scl_rise = -1;
    int short_highs = 0;
    for (const Change& ch : c) {
        EXPECT_GT(ch.time, last_time);  // each change its own instant
        EXPECT_NE(level[ch.id], ch.value) << "a value written though the level did not change";
        level[ch.id] = ch.value;
        last_time = ch.time;
        if (ch.id == '!' && ch.value == '1') scl_rise = ch.time;
        // Every clock high lasts at least a standard-mode half period.
        if (ch.id == '!' && ch.value == '0' && scl_rise >= 0 && ch.time - scl_rise < 4000)
            ++short_highs;
    }
    EXPECT_EQ(short_highs, 0);
    EXPECT_EQ(level['!'], '1');  // idle after the stop
    EXPECT_EQ(level['"'], '1');
}

// The VCD is handed on at every stop: at most the transfer under way behind.
TEST(Vcd, IsWrittenOutAtEveryStop) {
    test::TestMachine t;
    Recorder out;
    bus::VcdWriter vcd(out, t.sim.scl(), t.sim.sda());
    EXPECT_EQ(out.flushed, out.written);  // the header
    t.sim.attach(&vcd);
    set_vcp(0x10, 0x20);
    EXPECT_EQ(out.flushed, out.written);
    IIC_START(0x6E);
    EXPECT_GT(out.written.size(), out.flushed.size());  // the transfer under way
    IIC_STOP();
    EXPECT_EQ(out.flushed, out.written);
}

// A trace file keeps its text where a signal handler can write it out.
TEST(OutputFile, WritesOutOnFlushOnEmergencyAndWhenItsBufferIsFull) {
    auto path = std::filesystem::temp_directory_path() /
                ("iicadj-output-" + std::to_string(::getpid()) + ".txt");
    auto slurp = [&] {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    {
        auto opened = bus::OutputFile::open(path.c_str());
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<bus::OutputFile>>(opened));
        auto& file = *std::get<std::unique_ptr<bus::OutputFile>>(opened);
        file.write("one\n");
        EXPECT_EQ(slurp(), "");  // held
        file.flush();
        EXPECT_EQ(slurp(), "one\n");
        file.write("two\n");
        file.emergency_flush();
        file.emergency_flush();  // nothing twice
        EXPECT_EQ(slurp(), "one\ntwo\n");
        std::string big(bus::OutputFile::kCapacity + 10, 'x');
        file.write(big);  // more than the buffer holds: written out as it comes
        EXPECT_EQ(slurp().size(), 8 + bus::OutputFile::kCapacity);
        file.write("three\n");
    }
    EXPECT_EQ(slurp().size(), 8 + bus::OutputFile::kCapacity + 10 + 6);  // its end flushes
    std::filesystem::remove(path);
    auto refused = bus::OutputFile::open("/nonexistent-dir/x");
    ASSERT_TRUE(std::holds_alternative<int>(refused));
    EXPECT_EQ(std::get<int>(refused), ENOENT);
}

}  // namespace
