#include "line/station.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "link/ddcout.h"
#include "model/edid_stamp.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace line {

namespace {

using namespace palette;
constexpr int kRefusedAttr = 0x4F;  // bright white on red, as the message boxes
constexpr int kHelpAttr = 0x1F;

constexpr int kStatusRow = 2;
constexpr int kStatusAttr = 0x70;                 // black on the screen's grey
constexpr int kSerialRow = 4, kSerialColumn = 5;  // 1-based
constexpr int kEntryWidth = 20;
constexpr int kRefusalColumn = 40;
constexpr int kFirstStepRow = 7, kStepRows = 14;
constexpr int kHelpRow = 23;
constexpr int kServerRow = 25;
constexpr int kServerAttr = 0x1E;        // yellow on blue
constexpr int kBackgroundAttr = 0x77;    // the screen's grey
constexpr unsigned kServerPollMs = 100;  // while the station waits for a serial

constexpr unsigned kToneHz = 880, kToneMs = 300;
constexpr unsigned kUnplugPollMs = 250;
constexpr int kUnplugMisses = 2;  // presence checks unanswered in a row
// Longer than a terminal waits to tell a lone Esc from a key's sequence.
constexpr std::chrono::milliseconds kTypedSettle{60};

constexpr std::uint16_t kEscKey = 27, kEnterKey = 13, kBackspaceKey = 8;
constexpr int kF2Scan = 0x3C;  // after the 0 of an extended key

// Takes 1-based columns and rows as the constants above give them; GotoXY counts from 0, hence the
// subtraction.
void put(int column, int row, int attribute, const std::string& text) {
    pc::textattr(attribute);
    GotoXY(column - 1, row - 1);
    pc::cputs(text.c_str());
}

// clrscr clears the current window, so the window is narrowed to the inside of the frame first and
// set back to the full screen after; left narrow, it would confine what is written next.
void clear_rows(int top, int bottom) {
    pc::window(3, top, 78, bottom);
    pc::textattr(kTextAttr);
    pc::clrscr();
    pc::window(1, 1, 80, 25);
}

// The help line, blanks after it over a longer one before.
void help(const char* keys) {
    std::string text = keys;
    text.resize(76, ' ');
    put(3, kHelpRow, kHelpAttr, text);
}

// The frame of the steps, drawn again over what a step's own screen (the
// EEPROM dump) left in it.
void steps_frame() { box(kFrameColour, kFrameBackground, 0, 5, 79, 20); }

void draw_screen(const std::string& model) {
    pc::window(1, 1, 80, 25);
    pc::textbackground(7);
    pc::clrscr();
    // At most 79 characters, so that the centred title keeps to its row.
    const std::string text = fmt::format(kStationTitle, model).substr(0, 79);
    put(1 + (80 - static_cast<int>(text.size())) / 2, 1, kTitleAttr, text);
    box(kFrameColour, kFrameBackground, 0, 2, 79, 4);
    steps_frame();
    box(kFrameColour, kFrameBackground, 0, 21, 79, 23);
}

// The server's news on the last row (79 columns: the 80th would scroll),
// when it changed since last shown; whether it was drawn.
bool show_server(const StationSetup& setup, std::optional<ServerNews>& shown) {
    if (!setup.server) return false;
    const ServerNews news = setup.server();
    if (shown && *shown == news) return false;
    shown = news;
    put(1, kServerRow, kBackgroundAttr, std::string(79, ' '));
    std::string text;
    int attribute = kServerAttr;
    if (!news.refused.empty()) {
        text = fmt::format(kServerRefused, news.waiting);
        attribute = kRefusedAttr;
    } else if (news.waiting > 0) {
        text = fmt::format(kServerWaiting, news.waiting);
    }
    if (!text.empty()) put(2, kServerRow, attribute, text.substr(0, 78));
    return true;
}

// The entry's prompt and its text's last kEntryWidth - 1 characters, the
// cursor after them.
void show_entry(const std::string& text, const char* prompt = kSerialPrompt) {
    put(3, kSerialRow, kTextAttr, std::string(kRefusalColumn - 3, ' '));
    put(kSerialColumn, kSerialRow, kPromptAttr, prompt);
    const int column = kSerialColumn + static_cast<int>(std::string(prompt).size());
    std::string field =
        text.size() < kEntryWidth ? text : text.substr(text.size() - (kEntryWidth - 1));
    const int cursor = static_cast<int>(field.size());
    field.resize(kEntryWidth, ' ');
    put(column, kSerialRow, kTextAttr, field);
    GotoXY(column - 1 + cursor, kSerialRow - 1);
}

void show_refusal(const std::string& why) {
    // Blanks the old refusal first; an empty text therefore just clears it.
    put(kRefusalColumn, kSerialRow, kTextAttr, std::string(78 - kRefusalColumn, ' '));
    if (!why.empty()) put(kRefusalColumn, kSerialRow, kRefusedAttr, " " + why + " ");
}

void tone() {
    pc::sound(kToneHz);
    pc::delay(kToneMs);
    pc::nosound();
}

// What the operator gave at the serial or the sign-in.
struct Entry {
    enum class Kind { Text, Esc, ChangeOperator };
    Kind kind = Kind::Text;
    std::string text;  // code page 437, as typed
};

// A line typed or scanned, up to Enter, whole (more than `longest`
// characters: `too_long_said`, and the field empty); Esc; F2. The keys come
// one at a time from the key source (StepKeys between units), never
// gathered into the machine's buffer, so a scan's burst is read to its end.
// A serial is printable ASCII; a name may hold the PC's letters above it.
Entry read_entry(const StationSetup& setup, std::optional<ServerNews>& shown, const char* prompt,
                 std::size_t longest, bool name, const char* too_long_said) {
    std::string text;
    bool too_long = false;
    show_entry(text, prompt);
    for (;;) {
        // While no key waits, the server's news is kept up to date.
        if (setup.server)
            while (!pc::kbhit()) {
                if (show_server(setup, shown)) show_entry(text, prompt);
                pc::delay(kServerPollMs);
            }
        int key = pc::getch();
        if (key == 0) {  // an extended key: its scan code follows
            if (pc::getch() == kF2Scan) return {Entry::Kind::ChangeOperator, {}};
            continue;
        }
        if (key == kEscKey) return {Entry::Kind::Esc, {}};
        if (key == kEnterKey) {
            if (too_long) {
                text.clear();
                too_long = false;
                show_refusal(too_long_said);
                tone();
                show_entry(text, prompt);
                continue;
            }
            if (!text.empty()) return {Entry::Kind::Text, text};
            continue;
        }
        if (key == kBackspaceKey) {
            if (!text.empty()) text.pop_back();
        } else if ((key >= 0x20 && key < 0x7F) || (name && key >= 0x80 && key < 0xFF)) {
            if (text.size() < longest)
                text += static_cast<char>(key);
            else
                too_long = true;
        }
        show_refusal("");
        show_entry(text, prompt);
    }
}

// A name as typed (code page 437) as the record keeps it, in UTF-8, the
// blanks a badge reader may send around it left off.
std::string name_utf8(const std::string& typed) {
    const std::size_t first = typed.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = typed.find_last_not_of(' ');
    std::string out;
    for (char c : typed.substr(first, last + 1 - first))
        out += pc::cp437_utf8(static_cast<std::uint8_t>(c));
    return out;
}

// UTF-8 text in the screen's code page: a character it lacks as '?'.
std::string screen_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t ch = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int n = 1; n < length && i + n < text.size(); ++n)
            ch = (ch << 6) | (static_cast<unsigned char>(text[i + n]) & 0x3F);
        i += static_cast<std::size_t>(length);
        const std::optional<std::uint8_t> code =
            ch >= 0x20 && ch < 0x7F ? std::optional<std::uint8_t>(ch) : pc::unicode_to_cp437(ch);
        out += code && *code >= 0x20 ? static_cast<char>(*code) : '?';
    }
    return out;
}

// Who is signed in and the figures of the shift since.
struct Shift {
    std::string name;  // UTF-8
    int units = 0;     // run since the sign-in, a retest too
    int judged = 0;    // units whose first run since passed or failed
    int first_passed = 0;
    std::set<std::string> seen;  // their serials

    void count(const runrecord::Run& run) {
        ++units;
        const bool judging =
            run.outcome == runrecord::Outcome::Pass || run.outcome == runrecord::Outcome::Fail;
        if (!judging || !seen.insert(run.serial).second) return;
        ++judged;
        if (run.outcome == runrecord::Outcome::Pass) ++first_passed;
    }
};

// Row 2: the operator, the shift's units and first-pass yield.
void show_shift(const Shift& shift) {
    put(1, kStatusRow, kStatusAttr, std::string(79, ' '));
    const std::string yield =
        shift.judged == 0 ? std::string(kNoYield)
                          : fmt::format("{:.1f} %", 100.0 * shift.first_passed / shift.judged);
    const std::string figures = fmt::format(kShiftStatus, shift.units, yield);
    const std::string who =
        fmt::format(kOperatorStatus, screen_text(shift.name)).substr(0, 78 - figures.size());
    put(1, kStatusRow, kStatusAttr, who);
    put(80 - static_cast<int>(figures.size()), kStatusRow, kStatusAttr, figures);
}

// The operator signing in: the shift begun anew with the name given; false
// on Esc (at the station's start: it ends; later: the one signed in stays).
bool sign_in(const StationSetup& setup, std::optional<ServerNews>& shown, Shift& shift,
             bool first) {
    help(first ? kSignInKeys : kChangeKeys);
    for (;;) {
        const Entry entry =
            read_entry(setup, shown, kOperatorPrompt, kLongestOperator, true, kNameTooLong);
        if (entry.kind == Entry::Kind::Esc) {
            show_refusal("");
            return false;
        }
        if (entry.kind != Entry::Kind::Text) continue;
        std::string name = name_utf8(entry.text);
        if (name.empty()) continue;
        shift = Shift{};
        shift.name = std::move(name);
        show_shift(shift);
        show_refusal(kSignedIn);
        return true;
    }
}

// The step as its row shows it.
void show_step(const runrecord::Step& step, int row) {
    // A cell a character: cut to leave a blank before the result.
    std::string name = screen_text(step.step).substr(0, 33);
    name.resize(34, ' ');
    put(3, row, kTextAttr, fmt::format(" {:3}  {}", step.seq, name));
    const bool ok = step.ok;
    std::string result = ok ? "ok" : "FAIL";
    if (!ok && !step.reason.empty()) result += "  " + screen_text(step.reason);
    result.resize(36, ' ');
    put(43, row, ok ? kOkAttr : kFailAttr, result);
}

// Five rows of block letters.
const char* glyph(char letter, int row) {
    static const char* const kP[5] = {"#### ", "#   #", "#### ", "#    ", "#    "};
    static const char* const kA[5] = {" ### ", "#   #", "#####", "#   #", "#   #"};
    static const char* const kS[5] = {" ####", "#    ", " ### ", "    #", "#### "};
    static const char* const kF[5] = {"#####", "#    ", "#### ", "#    ", "#    "};
    static const char* const kI[5] = {"#####", "  #  ", "  #  ", "  #  ", "#####"};
    static const char* const kL[5] = {"#    ", "#    ", "#    ", "#    ", "#####"};
    switch (letter) {
        case 'P':
            return kP[row];
        case 'A':
            return kA[row];
        case 'S':
            return kS[row];
        case 'F':
            return kF[row];
        case 'I':
            return kI[row];
        default:
            return kL[row];
    }
}

void show_result(const runrecord::Run& run, const std::string& not_a_unit) {
    steps_frame();
    if (!not_a_unit.empty())
        put(1 + (80 - static_cast<int>(not_a_unit.size())) / 2, kFirstStepRow + 1, kPromptAttr,
            not_a_unit);
    const bool passed = run.outcome == runrecord::Outcome::Pass;
    const char* word = passed ? "PASS" : "FAIL";
    const int attribute = passed ? kOkAttr : kFailAttr;
    for (int row = 0; row < 5; ++row) {
        std::string line;
        for (int i = 0; i < 4; ++i) {
            for (const char* g = glyph(word[i], row); *g; ++g) line += *g == '#' ? '\xDB' : ' ';
            line += "  ";
        }
        put(29, kFirstStepRow + 2 + row, attribute, line);
    }
    put(30, kFirstStepRow + 8, kTextAttr, run.serial.substr(0, 48));
    if (!passed) {
        std::string why = screen_text(run.reason).substr(0, 74);
        put(1 + (80 - static_cast<int>(why.size())) / 2, kFirstStepRow + 10, kFailAttr, why);
    }
    // A command told of the result that failed: said, the unit's outcome
    // as it was.
    int row = kFirstStepRow + 12;
    for (const runrecord::Hook& hook : run.hooks)
        if (!hook.ok && hook.hook == "on-result" && row < kFirstStepRow + kStepRows) {
            std::string said = hook.hook;
            said.append(": ").append(hook.reason);
            said = fmt::format(" {} ", said.substr(0, 72));
            put(1 + (80 - static_cast<int>(said.size())) / 2, row++, kRefusedAttr, said);
        }
}

// The steps of `run` on their rows, the last kStepRows of them.
void show_steps(const runrecord::Run& run) {
    steps_frame();
    const std::size_t count = run.steps.size();
    const std::size_t first = count > kStepRows ? count - kStepRows : 0;
    for (std::size_t i = first; i < count; ++i)
        show_step(run.steps[i], kFirstStepRow + static_cast<int>(i - first));
}

// The operator's part of a unit: the adjustment screens of its align
// steps, its questions, its delays counted down.
class Operator : public AtStation {
public:
    void set_run(const runrecord::Run* run) { run_ = run; }

    void hand_over(const std::function<void()>& screen) override {
        help(kAlignKeys);
        screen();
        // What the screen left in the steps' area goes.
        clear_rows(kFirstStepRow, kFirstStepRow + kStepRows - 1);
        if (run_ != nullptr) show_steps(*run_);
        help(kRunKeys);
    }

    std::optional<bool> ask(const std::string& question) override {
        std::string row(1, ' ');
        row += screen_text(question);
        row += "  ";
        row += kAskKeys;
        row.resize(74, ' ');
        put(3, kHelpRow, kPromptAttr, row);
        std::optional<bool> answer;
        for (;;) {
            const int key = pc::getch();
            if (key == 0) {  // an extended key: its scan code follows
                pc::getch();
                continue;
            }
            if (key == 'y' || key == 'Y') answer = true;
            if (key == 'n' || key == 'N') answer = false;
            if (answer || key == kEscKey) break;
        }
        help(kRunKeys);
        return answer;
    }

    void count_down(int seconds_left) override {
        if (seconds_left <= 0) {
            help(kRunKeys);
            return;
        }
        std::string row = fmt::format(kDelayKeys, seconds_left);
        row.resize(70, ' ');
        put(3, kHelpRow, kHelpAttr, row);
    }

private:
    const runrecord::Run* run_ = nullptr;
};

// Presence checks until the monitor has been silent kUnplugMisses times in
// a row; false on Esc. Other keys are dropped, with a tone.
bool wait_unplugged() {
    int misses = 0;
    while (misses < kUnplugMisses) {
        misses = presence_chk() != 0 ? misses + 1 : 0;
        pc::delay(kUnplugPollMs);
        bool dropped = false;
        while (pc::kbhit()) {
            if (pc::getch() == kEscKey) return false;
            dropped = true;
        }
        if (dropped) tone();
    }
    return true;
}

// Why the station refuses `serial`, or empty: `passed` is the serial of the
// unit before when it passed (after a failure its serial again is a retest).
std::string refusal(const Recipe& recipe, const Unit& unit, const std::string& serial,
                    const std::string& passed) {
    if (serial == passed) return kTwiceRefused;
    if (!serial_fits(recipe, serial)) return kPatternRefused;
    for (const Step& s : recipe.steps)
        if (s.kind == StepKind::EdidWrite || s.kind == StepKind::EdidRead) {
            Unit u = unit;
            u.serial = serial;
            auto stamped = unit_edid(FDATA, recipe, u);
            if (auto* why = std::get_if<std::string>(&stamped)) return why->substr(0, 38);
            break;
        }
    return {};
}

}  // namespace

std::optional<Stop> station_loop(const Recipe& recipe, const StationSetup& setup,
                                 const pc::Clock& clock, StepKeys& keys, BusWatch& watch,
                                 const std::function<void(runrecord::Run&)>& unit_done) {
    SetSegment();
    SizeCursor(6, 7);
    draw_screen(setup.model);
    std::optional<ServerNews> shown;  // the server's news on the screen
    std::string passed;               // the serial of the unit before, if it passed
    std::string failed;               // ... if it did not
    Operator at_station;              // the unit's steps done by hand
    Shift shift;
    shift.name = setup.operator_name;
    show_shift(shift);
    show_server(setup, shown);
    if (shift.name.empty() && !sign_in(setup, shown, shift, true)) return std::nullopt;
    for (;;) {
        help(kSerialKeys);
        show_server(setup, shown);
        const Entry entry =
            read_entry(setup, shown, kSerialPrompt, kLongestSerial, false, kTooLong);
        if (entry.kind == Entry::Kind::Esc) return std::nullopt;
        if (entry.kind == Entry::Kind::ChangeOperator) {
            show_refusal("");
            sign_in(setup, shown, shift, false);
            continue;
        }
        const std::optional<std::string> serial = entry.text;
        if (const std::string why = refusal(recipe, setup.unit, *serial, passed); !why.empty()) {
            show_refusal(why);
            tone();
            show_entry("");
            continue;
        }
        show_refusal("");
        if (*serial == failed) put(kRefusalColumn, kSerialRow, kPromptAttr, kRetest);
        clear_rows(kFirstStepRow, kFirstStepRow + kStepRows - 1);
        help(kRunKeys);
        put(5, kFirstStepRow, kPromptAttr, kWaitingUnit);

        Unit unit = setup.unit;
        unit.serial = *serial;
        unit.station = &at_station;
        if (setup.light && (needs_meter(recipe) || needs_pattern(recipe)))
            unit.light = setup.light(*serial);
        runrecord::Run run;
        if (setup.unit_starting) {
            run = setup.unit_starting(*serial, shift.name);
        } else {
            run.serial = *serial;
            run.operator_name = shift.name;
        }
        at_station.set_run(&run);
        // Each step as it ends, the last kStepRows of them.
        if (!setup.before_unit || setup.before_unit(run))
            run_recipe(recipe, unit, clock, keys, watch, run, [&](const runrecord::Step& step) {
                if (setup.step_done) setup.step_done(run, step);
                show_steps(run);
            });
        at_station.set_run(nullptr);
        if (unit_done) unit_done(run);
        // Keys typed while the unit ran (and its commands after it) are not
        // the next unit's.
        keys.drain_machine();
        const int dropped = keys.drop_typed(kTypedSettle);
        shift.count(run);
        show_shift(shift);
        const bool pass = run.outcome == runrecord::Outcome::Pass;
        passed = pass ? *serial : std::string();
        failed = pass ? std::string() : *serial;
        show_result(run, setup.not_a_unit);
        show_entry("");
        if (std::optional<Stop> stop = keys.stop()) return stop;
        if (setup.wait_unplug) {
            help(kUnplugKeys);
            put(kRefusalColumn, kSerialRow, kPromptAttr, kUnplugUnit);
            if (!wait_unplugged()) return std::nullopt;
            show_refusal("");
        }
        if (dropped > 0) show_refusal(kKeysDropped);
    }
}

}  // namespace line
