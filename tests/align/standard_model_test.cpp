// The adjustment screens on a standard DDC/CI model: they start from the
// monitor's values and say so, send by the standard Set VCP Feature and
// store by the standard save the monitor's capabilities list, against each
// habit of real monitors; the factory commands are not available.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "align/dataout.h"
#include "align_kit.h"
#include "bus/faults.h"
#include "bus/monitor.h"
#include "model/fileio.h"
#include "platform/keys.h"
#include "shell/adjust.h"

namespace {

using namespace pc::key;

// The standard requests the monitor took, in the words of the trace.
std::vector<std::string> standard_requests(test::ScreenMachine& m) {
    std::vector<std::string> out;
    for (const bus::Record& r : m.t.monitor().record())
        if (r.message && r.acted && r.decoded.standard) out.push_back(bus::describe(r.transfer));
    return out;
}

struct Standard : test::ScreenMachine {
    explicit Standard(const bus::Faults& f = {}) : test::ScreenMachine(f) {
        FDATA = standard_record();
        standard_model = true;
    }
};

// Each screen: its controls read from the monitor before the first key, the
// bars at the monitor's values and maxima, the note on the frame, one step
// sent by the standard frame, Enter the standard save (Save Current
// Settings: the monitor lists command 0C).
TEST(StandardModel, EachScreenStartsFromTheMonitorAndStoresByTheStandardSave) {
    struct Case {
        const char* name;
        void (*screen)();
        std::vector<std::string> asked;  // before the first key
        const char* first_value;         // the selected bar's, 1-based row 9
        int note_row;                    // 1-based
        const char* step;                // what Right sends
    };
    for (const Case& c : std::vector<Case>{
             {"geometry",
              fos_adj,
              {"get VCP 20", "get VCP 22", "get VCP 30", "get VCP 32", "get VCP 24", "get VCP 42",
               "set VCP 20 = 002F"},
              " 47",
              21,
              "set VCP 20 = 0030"},
             {"drive",
              drive_adj,
              {"get VCP 16", "get VCP 18", "get VCP 1A"},
              "180",
              17,
              "set VCP 16 = 00B5"},
             {"luminance",
              luminance_adj,
              {"get VCP 12", "get VCP 10"},
              " 75",
              15,
              "set VCP 12 = 004C"},
         }) {
        Standard m;
        m.t.type({0, kRight, kEnter});
        std::vector<std::string> before_key;
        bool note = false;
        m.hooked.before = [&](int n) {
            if (n != 0) return;
            before_key = standard_requests(m);
            note = m.t.text(c.note_row).find(kFromMonitor) != std::string::npos;
            EXPECT_EQ(m.value_at(9), c.first_value) << c.name << "\n" << m.t.dump();
        };
        m.run(c.screen);
        EXPECT_EQ(before_key, c.asked) << c.name;
        EXPECT_TRUE(note) << c.name;
        const std::vector<std::string> all = standard_requests(m);
        ASSERT_GE(all.size(), 2u) << c.name;
        EXPECT_NE(std::find(all.begin(), all.end(), c.step), all.end()) << c.name;
        EXPECT_EQ(all.back(), "save current settings") << c.name;
        EXPECT_EQ(m.t.monitor().standard_stores(), 1) << c.name;
        EXPECT_EQ(m.t.monitor().factory().stores + m.t.monitor().factory().geometry_stores +
                      m.t.monitor().factory().colour_stores,
                  0)
            << c.name;
        EXPECT_TRUE(m.area_cleared()) << c.name;
    }
}

// The luminance screen against each habit of real monitors: every value
// still read from the monitor, the step sent, and the values stored by what
// the capabilities list however their string is written; a string of
// garbage lists no save, and the box says the values may not be kept.
TEST(StandardModel, EachHabitOfRealMonitorsStillAlignsAndStores) {
    struct Case {
        const char* sim;
        int stores;     // by the monitor's count
        bool not_kept;  // the box shown
    };
    for (const Case& c : std::vector<Case>{
             {"reply-late=60", 1, false},
             {"busy-nulls=2", 1, false},
             {"reply-behind", 1, false},
             {"reply-twice", 1, false},
             {"garbage-unlisted", 1, false},
             {"double-6e", 1, false},
             {"zero-reads=2", 1, false},
             {"ignore-b0", 1, false},
             {"caps-shape=packed", 1, false},
             {"caps-shape=bare", 1, false},
             {"caps-shape=unclosed", 1, false},
             {"caps-shape=capitals", 1, false},
             {"caps-shape=repeated", 1, false},
             {"caps-shape=garbage", 0, true},
         }) {
        Standard m(std::get<bus::Faults>(bus::parse_faults(c.sim)));
        m.t.type({0, kRight, kEnter});
        bool note = false, box = false;
        m.hooked.before = [&](int n) {
            if (n == 0) note = m.t.text(15).find(kFromMonitor) != std::string::npos;
        };
        // A look at the screen at every pause: the box shows for a second.
        test::WatchedClock watched(
            m.t.clock, [&] { box = box || m.t.text(11).find(kNotKept) != std::string::npos; });
        m.t.machine.devices().clock = &watched;
        m.run(luminance_adj);
        m.t.machine.devices().clock = &m.t.clock;
        EXPECT_TRUE(note) << c.sim << "\n" << m.t.dump();
        EXPECT_EQ(m.t.monitor().standard_value(0x12), 76) << c.sim;  // 75 and a step
        EXPECT_EQ(m.t.monitor().standard_stores(), c.stores) << c.sim;
        EXPECT_EQ(box, c.not_kept) << c.sim;
    }
}

// Tilt sends nothing before a key: a monitor aligned already keeps its own.
// The maximum is the monitor's; a control that does not answer keeps its
// value and the note says how many did.
TEST(StandardModel, TiltSendsNothingFirstAndTheNoteCountsTheAnswers) {
    Standard m(test::faults([](bus::Faults& f) { f.unsupported = {0x22}; }));
    m.t.type({kEsc});
    m.run(tilt_adj);
    EXPECT_EQ(standard_requests(m), (std::vector<std::string>{"get VCP 44", "set VCP 44 = 0032"}));
    EXPECT_EQ(FDATA.ADJ_Data[2][21], 100);  // the monitor's maximum

    adjdat[1] = 7;
    m.hooked.before = [&](int n) {
        if (n != 0) return;
        EXPECT_NE(m.t.text(21).find(" 5 of 6 values from the monitor "), std::string::npos)
            << m.t.dump();
    };
    m.t.type({kEsc});
    m.run(fos_adj);
    EXPECT_EQ(adjdat[1], 7);  // H-SIZE did not answer
    EXPECT_EQ(adjdat[0], 47);
}

// The factory commands and EEPROM writes: a box, nothing sent.
TEST(StandardModel, FactoryCommandsAndEepromWritesAreNotAvailable) {
    for (int k : {3, 5})
        for (int r = 0; r < 3; ++r) {
            Standard m;
            m.t.type({kEnter});
            bool boxed = false;
            m.hooked.before = [&](int n) {
                if (n == 0) boxed = m.t.text(11).find(kNotAvailable) != std::string::npos;
            };
            m.run(dispatch[k][r].screen);
            EXPECT_TRUE(boxed) << k << "/" << r << "\n" << m.t.dump();
            EXPECT_TRUE(m.t.monitor().record().empty()) << k << "/" << r;
        }
}

}  // namespace
