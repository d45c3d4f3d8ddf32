/*
 * Shows a white balance on the text screen while it runs and turns keys into its stop signal. The
 * frame is drawn once; after the monitor wait, white_balance does the work and calls back after
 * each value sent and each reading, and the callback repaints the changing rows and looks for Esc.
 * Where the caller brings no pattern, the balance also calls back to have a field put up, and that
 * call blocks on the keyboard. The outcome is painted last, over the progress row, and a key ends
 * the screen.
 */
#include "colour/balance_screen.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "link/monitor_wait.h"
#include "platform/pc.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace colour {

namespace {

using namespace palette;

constexpr int kTargetRow = 4, kMeterRow = 5;  // 1-based
constexpr int kHeadingRow = 8, kFirstReadingRow = 9;
constexpr int kControlsRow = 19, kProgressRow = 20;
constexpr int kHelpRow = 23;
constexpr int kBarCells = 30;

constexpr int kEscKey = 27, kEnterKey = 13;

// Column and row count from 1 here, while GotoXY is given them from 0, hence the subtraction.
void put(int column, int row, int attribute, const std::string& text) {
    pc::textattr(attribute);
    GotoXY(column - 1, row - 1);
    pc::cputs(text.c_str());
}

// Row `row` inside the frames, columns 3 to 78, blank, then `text` on it.
void line(int row, int attribute, std::string text) {
    // Pads a short text and cuts a long one, so a repaint wipes the row's old words and never runs
    // into the frame.
    text.resize(76, ' ');
    put(3, row, attribute, text);
}

// Not padded, unlike line(): the key texts must stay close in length and end in blanks, so that
// each covers the words of the one before.
void help(const char* keys) { put(3, kHelpRow, kTextAttr, keys); }

void draw_frame(const BalanceScreen& screen, const BalanceRequest& request) {
    pc::window(1, 1, 80, 25);
    pc::textbackground(7);
    pc::clrscr();
    // At most 79 characters, so that the centred title keeps to its row.
    const std::string text = fmt::format(kBalanceTitle, screen.model).substr(0, 79);
    // A 49-character title gives 31 / 2 = 15 and starts at column 16; one of 79 starts at column
    // 1.
    put(1 + (80 - static_cast<int>(text.size())) / 2, 1, kTitleAttr, text);
    box(kFrameColour, kFrameBackground, 0, 2, 79, 5);
    box(kFrameColour, kFrameBackground, 0, 6, 79, 20);
    box(kFrameColour, kFrameBackground, 0, 21, 79, 23);
    const Target& t = request.target;
    std::string target =
        fmt::format(" COLOUR {}   TARGET  x {:.4f}  y {:.4f}", request.colour, t.x, t.y);
    if (t.luminance) target += fmt::format("  Y {:.1f} cd/m2", *t.luminance);
    target += fmt::format("   WITHIN {:.4f}", t.tolerance);
    if (t.luminance) target += fmt::format(", {:.0f} %", t.luminance_tolerance * 100);
    line(kTargetRow, kPromptAttr, target);
    std::string meter = " METER  " + screen.meter;
    if (!screen.unit.empty()) meter += "   UNIT  " + screen.unit;
    line(kMeterRow, kTextAttr, meter.substr(0, 76));
    line(kHeadingRow, kPromptAttr, kBalanceHeading);
}

std::string reading_row(std::size_t n, const BalanceReading& r) {
    // A luminance share of 0.031 reads +3.1%; the dash marks a reading whose luminance is not
    // judged, as in the black level stage.
    const std::string dY = r.luminance_checked ? fmt::format("{:+6.1f}%", r.dY * 100) : "    - ";
    return fmt::format("{:3}  {:<9} {:7.4f} {:7.4f} {:9.2f} {:8.4f} {:>7} {:5} {:5} {:5}", n,
                       r.field.words(), r.reading.yxy.x, r.reading.yxy.y, r.reading.yxy.Y,
                       r.distance(), dY.c_str(), r.values[0], r.values[1], r.values[2]);
}

std::string controls_row(const Balance& b) {
    std::string text =
        fmt::format(" DRIVES  R {}  G {}  B {}", b.drives[0], b.drives[1], b.drives[2]);
    if (b.drive_maxima[0] > 0) text += fmt::format("  of {}", b.drive_maxima[0]);
    // A negative first value leaves the black levels out; the balance fills them in only once
    // their stage has been run.
    if (b.black_levels[0] >= 0)
        text += fmt::format("     BLACK LEVELS  R {}  G {}  B {}", b.black_levels[0],
                            b.black_levels[1], b.black_levels[2]);
    return text;
}

void show(const Balance& b, const BalanceRequest& request) {
    const std::size_t count = b.readings.size();
    // With 13 readings first is 3, so numbers 4 to 13 fill the ten rows and the list scrolls by
    // being repainted.
    const std::size_t first = count > kReadingRows ? count - kReadingRows : 0;
    for (std::size_t i = first; i < count; ++i) {
        const BalanceReading& r = b.readings[i];
        line(kFirstReadingRow + static_cast<int>(i - first), r.within ? kOkAttr : kTextAttr,
             reading_row(i + 1, r));
    }
    line(kControlsRow, kTextAttr, controls_row(b));
    // Values can be sent before the first reading, and a balance can fail without one; back()
    // needs at least one.
    if (count == 0) return;
    const BalanceReading& last = b.readings.back();
    // The share of the bar is tolerance over distance: 0.003 against 0.010 gives 0.3, or 9 of 30
    // cells. Distance covers colour only, so a reading off in luminance alone can still fill the
    // bar.
    const double closeness =
        last.within ? 1.0 : std::min(1.0, request.target.tolerance / last.distance());
    const int cells = static_cast<int>(std::lround(closeness * kBarCells));
    std::string bar;
    for (int i = 0; i < kBarCells; ++i) bar += i < cells ? '\xDB' : '\xB0';
    line(kProgressRow, kTextAttr,
         " PROGRESS  " + bar +
             fmt::format("  reading {}, at most {} a stage", count, request.max_readings));
}

// A key at hand while the balance runs: Esc stops it; others are dropped.
bool esc_pressed() {
    while (pc::kbhit()) {
        const int key = pc::getch();
        // An extended key arrives as 0 and then a second code, which must be taken too or it could
        // pass for a key of its own.
        if (key == 0) {
            pc::getch();
            continue;
        }
        if (key == kEscKey) return true;
    }
    return false;
}

// The technician puts each field up: asked on the screen.
class AskedPattern : public instrument::Pattern {
public:
    // An empty return means the field is up; any other text makes the balance end with
    // PatternFault and that text as its reason.
    std::string show(const instrument::Field& field) override {
        line(kProgressRow, kPromptAttr, " Put " + field.words() + " up on the monitor, then Enter");
        help(kShowFieldKeys);
        for (;;) {
            const int key = pc::getch();
            if (key == 0) {
                pc::getch();
                continue;
            }
            if (key == kEnterKey) break;
            if (key == kEscKey) {
                stopped = true;
                return "stopped at the field " + field.words();
            }
        }
        help(kBalanceKeys);
        return {};
    }
    // Tells Esc at the prompt from a pattern's real failure, since both reach balance_screen as
    // PatternFault.
    bool stopped = false;
};

void show_outcome(const Balance& b, int colour) {
    switch (b.outcome) {
        case Balance::Outcome::Balanced: {
            // Balanced implies at least one reading, because a stage succeeds only after recording
            // one.
            const instrument::Yxy& last = b.readings.back().reading.yxy;
            std::string text =
                b.not_kept ? fmt::format(
                                 " BALANCED, not stored (no save listed):  x {:.4f}  y {:.4f}  "
                                 "Y {:.1f} cd/m2",
                                 last.x, last.y, last.Y)
                           : fmt::format(
                                 " BALANCED, stored in colour setting {}:  x {:.4f}  y {:.4f}  "
                                 "Y {:.1f} cd/m2",
                                 colour, last.x, last.y, last.Y);
            line(kProgressRow, kOkAttr, text);
            break;
        }
        case Balance::Outcome::Stopped:
            line(kProgressRow, kPromptAttr,
                 " STOPPED: the values are left as they were sent, nothing is stored");
            break;
        default:
            // The blank and 75 characters of the reason make up the row's 76.
            line(kProgressRow, kFailAttr, std::string(1, ' ').append(b.reason, 0, 75));
            break;
    }
    help(kLeaveKeys);
}

}  // namespace

Balance balance_screen(BalanceRequest request, const BalanceScreen& screen,
                       const pc::Clock& clock) {
    SetSegment();
    SizeCursor(1, 0);  // no cursor, as the program hides it
    draw_frame(screen, request);
    help(kBalanceKeys);
    Balance result;
    // Giving up here means white_balance is never entered, so no value has been sent.
    if (!wait_monitor()) {
        result.outcome = Balance::Outcome::Stopped;
        result.reason = "stopped while waiting for the monitor";
        show_outcome(result, request.colour);
    } else {
        AskedPattern asked;
        // The request is this function's own copy, so the pointer to the local pattern does not
        // reach the caller's; asked must outlive the white_balance call.
        if (!request.pattern) request.pattern = &asked;
        request.progress = [&request, &screen](const Balance& b) {
            if (screen.so_far != nullptr) {
                *screen.so_far = b;
                // The running balance is marked Stopped in the caller's copy alone, so that an
                // exit midway leaves a truthful outcome there.
                screen.so_far->outcome = Balance::Outcome::Stopped;
                screen.so_far->reason = "stopped before its end: the values are left as sent";
            }
            show(b, request);
            // False makes the balance stop before its next step; the answer to its last call, made
            // after storing, is ignored.
            return !esc_pressed();
        };
        result = white_balance(request, clock);
        if (result.outcome == Balance::Outcome::PatternFault && asked.stopped) {
            result.outcome = Balance::Outcome::Stopped;
            result.reason = "stopped: the values are left as sent, nothing is stored";
        }
        // Must come before show_outcome, as both write the progress row and the outcome has to
        // remain.
        show(result, request);
        show_outcome(result, request.colour);
    }
    // Handed over before the wait for a key, so the final result is kept even if the program ends
    // during that wait.
    if (screen.so_far != nullptr) *screen.so_far = result;
    if (pc::getch() == 0) pc::getch();
    return result;
}

}  // namespace colour
