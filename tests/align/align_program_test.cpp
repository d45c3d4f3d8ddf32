// The four adjustment screens reached from the menus of the whole program,
// one after the other, on a model file: each with its help context, each
// store command in its turn, and the program back in its pull-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/dataout.h"
#include "align_kit.h"
#include "model/fileio.h"
#include "model/record.h"
#include "platform/keys.h"
#include "shell/adjust.h"
#include "shell/menu.h"
#include "support/work_dir.h"

namespace {

using namespace pc::key;
using test::code_of;
using test::Sent;

TEST(AlignProgram, EveryAdjustmentScreenFromItsMenuItem) {
    test::ScreenMachine f;  // its model, written to a model file below
    SfdBytes bytes = encode_sfd(FDATA);
    test::WorkDir dir;
    dir.write("MNT.WRK", "ALIGN.WRK\n");
    dir.write("ALIGN.SFD", std::string(bytes.begin(), bytes.end()));

    f.t.type({kEnter, kEnter});          // DIST. ADJ, FOS.  ADJ
    f.t.type({kEnter, kRight, kEnter});  //   mode 1, H-POSI + 1, store
    f.t.type({from_ascii('t')});         // TILT  ADJ
    f.t.type({kRight, kEnter});          //   + 1, store
    f.t.type({kRight, kEnter});          // COLOR ADJ, DRIVE ADJ
    f.t.type({kEnter, kEnd, kEnter});    //   colour 1, R-DRIVE to 255, store
    f.t.type({kDown, kEnter});           // LUMINANCE
    f.t.type({kPgUp, kEnter});           //   CONTRAST + 10, store
    // At each screen's first key: its heading and its help context (2 names
    // "Select : ", 1 does not).
    struct Seen {
        std::string heading;
        bool select;
    };
    std::vector<Seen> seen;
    f.hooked.before = [&](int n) {
        if (n == 3 || n == 6 || n == 11 || n == 15)
            seen.push_back({n == 6 ? f.t.text(46, 15, 21) : f.t.text(44, 6, 26),
                            f.t.text(28, 24, 9) == "Select : "});
    };
    auto result = f.t.run(system_main);
    ASSERT_EQ(result.end, test::End::Stopped) << result << "\n" << f.t.dump();
    EXPECT_EQ(f.t.keys.remaining(), 0u);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].heading.substr(0, 21), "<< FOS  ADJUSTMENT >>");
    EXPECT_TRUE(seen[0].select);
    EXPECT_EQ(seen[1].heading, "<< TILT ADJUSTMENT >>");
    EXPECT_FALSE(seen[1].select);
    EXPECT_EQ(seen[2].heading.substr(0, 22), "<< DRIVE ADJUSTMENT >>");
    EXPECT_TRUE(seen[2].select);
    EXPECT_EQ(seen[3].heading, "<< LUMINANCE ADJUSTMENT >>");
    EXPECT_FALSE(seen[3].select);

    std::vector<Sent> stores;
    for (const Sent& s : f.sent())
        if (s.code >= 0xEA) stores.push_back(s);
    EXPECT_EQ(stores, (std::vector<Sent>{{0xEA, 0}, {0xEC, 0}, {0xEB, 1}, {0xEC, 0}}));
    EXPECT_EQ(f.t.monitor().control(code_of(0)), 101);
    EXPECT_EQ(f.t.monitor().control(code_of(21)), 128);
    EXPECT_EQ(f.t.monitor().control(code_of(13)), 255);
    EXPECT_EQ(f.t.monitor().control(code_of(10)), 10);
    EXPECT_EQ(FDATA.Cal_Mnt[0][0], 101);
    // Back in " COLOR ADJ " on its second item.
    EXPECT_EQ(frame[2].active, 1);
    EXPECT_EQ(arrow_choice, 1);
    EXPECT_TRUE(f.area_cleared());
}

}  // namespace
