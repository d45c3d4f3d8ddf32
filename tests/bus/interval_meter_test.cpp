// The standard-mode intervals from line levels, on a timeline in
// microseconds.
#include "bus/interval_meter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using bus::IntervalMeter;
using std::chrono::microseconds;

struct Edge {
    int at;  // us
    bool scl;
    bool sda;
};

void play(IntervalMeter& m, std::initializer_list<Edge> edges) {
    for (const Edge& e : edges) m.lines(microseconds(e.at), e.scl, e.sda);
}

// A start, two bits (SDA moved while SCL is low), a stop, the next start
// and a repeated one: each interval measured once or more, the shortest and
// the longest kept. The clock high across the stop and the idle bus is no
// tHIGH.
TEST(IntervalMeter, MeasuresEveryBoundedInterval) {
    IntervalMeter m;
    m.start();
    play(m, {
                {10, true, false},   // start
                {15, false, false},  // SCL falls: start held 5
                {17, false, true},   // data
                {20, true, true},    // SCL rises: low 5, data set up 3
                {26, false, true},   // high 6
                {27, false, false},  // data
                {31, true, false},   // low 5, set up 4
                {35, true, true},    // stop: set up 4
                {45, true, false},   // start: bus free 10
                {52, false, false},  // start held 7 (no high: the bus was idle)
                {53, false, true},   // data
                {60, true, true},    // low 8, set up 7
                {66, true, false},   // a repeated start: set up 6
                {75, false, false},  // high 15, start held 9
            });
    struct Case {
        IntervalMeter::Interval interval;
        int shortest;
        int longest;
        int count;
    };
    for (const Case& c : {
             Case{IntervalMeter::Low, 5, 8, 3},
             Case{IntervalMeter::High, 6, 15, 2},
             Case{IntervalMeter::HoldStart, 5, 9, 3},
             Case{IntervalMeter::SetupStart, 6, 6, 1},
             Case{IntervalMeter::SetupStop, 4, 4, 1},
             Case{IntervalMeter::BusFree, 10, 10, 1},
             Case{IntervalMeter::SetupData, 3, 7, 3},
         }) {
        SCOPED_TRACE(IntervalMeter::kStandardMode[c.interval].name);
        ASSERT_TRUE(m.shortest(c.interval));
        EXPECT_EQ(*m.shortest(c.interval), microseconds(c.shortest));
        EXPECT_EQ(*m.longest(c.interval), microseconds(c.longest));
        EXPECT_EQ(m.count(c.interval), c.count);
    }
}

// Outside start() and stop() nothing is counted, and an interval never
// reaches back past start(): the lines are followed all the same.
TEST(IntervalMeter, CountsOnlyWhileMeasuring) {
    IntervalMeter m;
    play(m, {{0, false, true}, {1, true, true}, {2, false, true}});  // before start()
    m.start();
    play(m, {{100, true, true}});  // SCL rises: its fall came before start()
    EXPECT_FALSE(m.shortest(IntervalMeter::Low));
    play(m, {{110, false, true}, {130, true, true}});
    EXPECT_EQ(m.shortest(IntervalMeter::High), microseconds(10));
    EXPECT_EQ(m.shortest(IntervalMeter::Low), microseconds(20));
    m.stop();
    play(m, {{131, false, true}, {132, true, true}});
    EXPECT_EQ(m.count(IntervalMeter::Low), 1);
    EXPECT_EQ(m.count(IntervalMeter::High), 1);
}

}  // namespace
