#include "link/monitor_wait.h"

#include <cstdint>

#include "link/ddcout.h"
#include "link/identity.h"
#include "link/iic.h"
#include "link/lptport.h"
#include "link/timing.h"
#include "platform/adapter_wiring.h"
#include "platform/pc.h"
#include "screen/screen.h"

namespace {

// Row 24, columns 3-78: the part of the help line that gethelp rewrites.
constexpr int kHelpRow = 24;
constexpr int kHelpLeft = 3;
constexpr int kHelpRight = 78;
constexpr int kLabelColumn = 5;
constexpr int kCancelColumn = 61;

// The hint on the help line, and what it covered.
class WaitHint {
public:
    explicit WaitHint(int helpno) : helpno_(helpno) {}

    // Shows the hint with `label`, or changes its label.
    void show(const char* label) {
        if (shown_ && label == label_) return;
        if (!shown_) save();
        shown_ = true;
        label_ = label;
        pc::window(kHelpLeft, kHelpRow, kHelpRight, kHelpRow);
        pc::textbackground(3);
        pc::clrscr();
        pc::window(1, 1, 80, 25);
        pc::textcolor(14);
        GotoXY(kLabelColumn - 1, kHelpRow - 1);
        pc::cputs(label);
        GotoXY(kCancelColumn - 1, kHelpRow - 1);
        pc::cputs(kCancelLabel);
        pc::textcolor(10);
        pc::cputs(kCancelKey);
    }

    void put_back() {
        if (!shown_) return;
        shown_ = false;
        if (helpno_ >= 0)
            gethelp(helpno_);
        else
            pc::puttext(kHelpLeft, kHelpRow, kHelpRight, kHelpRow, cells_);
        pc::window(info_.left, info_.top, info_.right, info_.bottom);
        pc::textattr(info_.attribute);
        pc::bios_set_cursor(cursor_column_, cursor_row_);
    }

private:
    void save() {
        pc::gettextinfo(&info_);
        pc::bios_cursor(&cursor_column_, &cursor_row_);
        pc::gettext(kHelpLeft, kHelpRow, kHelpRight, kHelpRow, cells_);
    }

    int helpno_;
    bool shown_ = false;
    const char* label_ = nullptr;
    pc::TextInfo info_{};
    int cursor_column_ = 0;
    int cursor_row_ = 0;
    std::uint8_t cells_[2 * (kHelpRight - kHelpLeft + 1)]{};
};

// The status bits of the adapter (see lptport.h): SCL low, SDA low, and the
// check bit that reads 0 while the adapter is connected.
constexpr int kSclLowBit = pc::kAdapter.get_scl.mask;
constexpr int kSdaLowBit = pc::kAdapter.get_sda.mask;
constexpr int kNoAdapterBit = pc::kAdapter.present.mask;

// What keeps a try from going out, from one read of the status register
// (between tries the bus is idle: both lines released). Nothing, or the hint
// that says what is wrong:
//  - no adapter: the status register then reads whatever the port floats
//    to, commonly all ones; both lines read low and every byte looks
//    acknowledged, so a wait would end at once on a monitor not there;
//  - a line that reads low though nobody should pull it (a shorted cable, a
//    monitor without power clamping the bus): SDA low looks like an answer
//    to every byte, SCL low lets no bit through.
// A message-level bus has neither: its adapter and lines are the kernel's.
const char* bus_trouble() {
    if (pc::message_bus()) return nullptr;
    int status = pc::inportb(static_cast<unsigned short>(rport));
    if (status & kNoAdapterBit) return kNoAdapterLabel;
    bool scl_low = status & kSclLowBit;
    bool sda_low = status & kSdaLowBit;
    if (scl_low && sda_low) return kBusLowLabel;
    if (scl_low) return kSclLowLabel;
    // SDA alone low may be a monitor left in the middle of a read: clocked
    // free first, and blamed only when it holds on.
    if (sda_low && IIC_RECOVER() == 0) return kSdaLowLabel;
    return nullptr;
}

// Tries until `attempt` succeeds (1) or Esc is pressed (0), pausing
// `pause_ms` between tries. No try is made while bus_trouble() names a
// fault: nothing could reach the monitor, or its answer could not be told.
template <typename Attempt>
int wait_until(Attempt attempt, unsigned pause_ms, int helpno) {
    std::uint64_t start = pc::milliseconds();
    WaitHint hint(helpno);
    int result = 1;
    for (;;) {
        const char* trouble = bus_trouble();
        if (!trouble && attempt()) break;
        if (pc::milliseconds() - start >= link_timing::kWaitHintAfterMs)
            hint.show(trouble ? trouble : kWaitLabel);
        // In trouble, look again at the pace of the presence poll.
        unsigned pause = trouble ? link_timing::kPresencePollMs : pause_ms;
        if (pause > 0) pc::delay(pause);
        // The keyboard last, so that a key pressed during the pause stops
        // the next try from going out. Keys other than Esc stay for the
        // screen.
        if (pc::take_keys_through_esc()) {
            result = 0;
            break;
        }
    }
    hint.put_back();
    return result;
}

}  // namespace

int wait_monitor(int helpno) {
    return wait_until([] { return presence_chk() == 0; }, link_timing::kPresencePollMs, helpno);
}

int repeat_vcp(unsigned char vcp, unsigned char vcp_val, int helpno) {
    if (!monitor_confirmed()) return 0;
    return wait_until([vcp, vcp_val] { return set_vcp(vcp, vcp_val) == 1; }, 0, helpno);
}

WaitEnd wait_monitor_for(unsigned limit_ms) {
    const std::uint64_t start = pc::milliseconds();
    WaitEnd end;
    for (;;) {
        end.trouble = bus_trouble();
        if (!end.trouble && presence_chk() == 0) {
            end.answered = true;
            return end;
        }
        if (pc::milliseconds() - start >= limit_ms) return end;
        pc::delay(link_timing::kPresencePollMs);
    }
}
