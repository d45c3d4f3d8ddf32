// The one argument reader and the subcommand table it reads by: every
// option of every command by the same rule (--name VALUE and --name=VALUE
// alike, a missing value refused with the option's name), the refusals, the
// command found among the options, and the help texts made from the table.
#include "app/cli/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/options.h"
#include "app/log_report/log_command.h"
#include "app/log_report/report_command.h"
#include "support/work_dir.h"

namespace {

using app::cli::Arg;
using app::cli::Command;
using app::cli::iicadj_commands;
using app::cli::Option;
using app::cli::Reader;
using app::cli::Refusal;
using app::cli::Takes;

struct Read {
    std::string command;
    std::vector<std::string> args;  // "--name=value", "--flag", or the operand
    Refusal refusal;
};

// The words after the program's name, as the program reads them.
Read read(const std::vector<std::string>& words, std::string_view family = "") {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    Reader reader(iicadj_commands(), family, static_cast<int>(argv.size()), argv.data());
    Read out{std::string(reader.command().name), {}, {}};
    while (std::optional<Arg> arg = reader.next()) {
        if (!arg->option)
            out.args.push_back(arg->value);
        else if (arg->option->takes == Takes::Nothing)
            out.args.emplace_back(arg->option->name);
        else
            out.args.push_back(std::string(arg->option->name) + "=" + arg->value);
    }
    out.refusal = reader.refusal();
    return out;
}

// The words that name `command`, with the operands it cannot do without.
std::vector<std::string> words_of(const Command& command) {
    std::vector<std::string> words;
    std::string_view name = command.name;
    while (!name.empty()) {
        std::size_t blank = name.find(' ');
        words.emplace_back(name.substr(0, blank));
        name = blank == std::string_view::npos ? "" : name.substr(blank + 1);
    }
    if (!command.operands.empty() && command.name != "report") words.emplace_back("X");
    return words;
}

std::vector<std::string> plus(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Options of one name take a value alike wherever they are (the reader
// finds a command among the options by that); each has what the help and
// the refusals need.
TEST(Arguments, TheTableHoldsOneRuleForEveryOption) {
    std::map<std::string_view, Takes> takes;
    std::map<std::string_view, int> commands;
    for (const Command& c : iicadj_commands()) {
        ++commands[c.name];
        if (!c.name.empty()) {
            const std::size_t blank = c.name.rfind(' ');
            const std::string_view parent =
                blank == std::string_view::npos ? "" : c.name.substr(0, blank);
            EXPECT_TRUE(commands.count(parent)) << c.name << " comes before its parent";
        }
        std::map<std::string_view, int> names;
        for (const Option* o : c.options) {
            EXPECT_EQ(++names[o->name], 1) << c.name << ": " << o->name << " twice";
            auto [at, fresh] = takes.emplace(o->name, o->takes);
            EXPECT_EQ(at->second, o->takes) << o->name << " takes a value in one command only";
            EXPECT_TRUE(!o->listed || !o->help.empty()) << o->name;
            EXPECT_TRUE(o->takes == Takes::Nothing || !o->meta.empty()) << o->name;
            EXPECT_TRUE(o->takes != Takes::Value || !o->needs.empty()) << o->name;
        }
        EXPECT_TRUE(c.option("--help")) << c.name << " has no --help";
    }
    for (const auto& [name, count] : commands) EXPECT_EQ(count, 1) << name;
}

TEST(Arguments, EveryOptionTakesItsValueEitherWay) {
    int tried = 0;
    for (const Command& c : iicadj_commands()) {
        for (const Option* o : c.options) {
            if (o->takes != Takes::Value) continue;
            const std::string name(o->name);
            SCOPED_TRACE(std::string(c.name) + " " + name);
            const std::vector<std::string> before = words_of(c);
            Read apart = read(plus(before, {name, "v-1"}));
            EXPECT_EQ(apart.command, c.name);
            EXPECT_EQ(apart.refusal.kind, Refusal::None) << apart.refusal.text;
            ASSERT_FALSE(apart.args.empty());
            EXPECT_EQ(apart.args.back(), name + "=v-1");
            if (!name.starts_with("--")) continue;  // -o FILE: the next word only
            Read joined = read(plus(before, {name + "=v-1"}));
            EXPECT_EQ(joined.args, apart.args);
            EXPECT_EQ(joined.refusal.kind, Refusal::None) << joined.refusal.text;
            ++tried;
        }
    }
    EXPECT_GT(tried, 20);
}

// At the end, before another option, empty after "=" or given empty: the
// option named, and what its value is.
TEST(Arguments, AMissingValueIsRefusedWithTheOptionsName) {
    for (const Command& c : iicadj_commands()) {
        for (const Option* o : c.options) {
            if (o->takes != Takes::Value) continue;
            const std::string name(o->name);
            const std::string said = std::string(name).append(" needs ").append(o->needs);
            const std::vector<std::string> before = words_of(c);
            for (const std::vector<std::string>& missing : std::vector<std::vector<std::string>>{
                     {name}, {name, "--help"}, {name, "--version=2"}, {name + "="}, {name, ""}}) {
                if (missing[0].find('=') != std::string::npos && !name.starts_with("--")) continue;
                Read r = read(plus(before, missing));
                SCOPED_TRACE(std::string(c.name) + ": " + missing[0] + " " +
                             (missing.size() > 1 ? missing[1] : ""));
                EXPECT_EQ(r.refusal.kind, Refusal::NoValue) << r.refusal.text;
                EXPECT_EQ(r.refusal.text, said);
                EXPECT_EQ(r.refusal.option, name);
            }
        }
    }
}

TEST(Arguments, RefusalsNameTheOptionAndWhereItBelongs) {
    const struct {
        std::vector<std::string> words;
        Refusal::Kind kind;
        const char* text;
    } cases[] = {
        {{"--bogus"}, Refusal::Unknown, "unknown option '--bogus'"},
        {{"run", "R", "--bogus=1"}, Refusal::Unknown, "unknown option '--bogus'"},
        {{"-x"}, Refusal::Unknown, "unknown option '-x'"},
        {{"run", "R", "--check"}, Refusal::NotHere, "run takes no --check"},
        {{"get", "10", "--keytest"}, Refusal::NotHere, "get takes no --keytest"},
        {{"log", "show", "X", "--lpt", "/dev/parport0"},
         Refusal::NotHere,
         "log show takes no --lpt"},
        {{"get", "10", "--force"}, Refusal::NotHere, "--force is for restore"},
        {{"--force", "get", "10"}, Refusal::NotHere, "--force is for restore"},
        {{"station", "R", "--serial-number=1"}, Refusal::NotHere, "--serial-number is for run"},
        {{"--on-result", "lp"}, Refusal::NotHere, "--on-result is for run and station"},
        {{"run", "R", "--csv"}, Refusal::NotHere, "--csv is for log export"},
        // Within a family, its own commands; else every command that takes it.
        {{"log", "stats", "--outcome", "pass"},
         Refusal::NotHere,
         "--outcome is for log list and log export"},
        {{"--timeout", "1"}, Refusal::NotHere, "--timeout is for run and station"},
        {{"--check=yes"}, Refusal::ValueGiven, "--check takes no value"},
        {{"log", "export", "--csv=1"}, Refusal::ValueGiven, "--csv takes no value"},
        // Given twice, in either form: one value each, never the last one
        // silently.
        {{"--trace", "a", "--trace=b"}, Refusal::Twice, "--trace given twice"},
        {{"run", "R", "--station", "A", "--station", "B"}, Refusal::Twice, "--station given twice"},
        {{"run", "R", "--serial=A", "--serial", "B"}, Refusal::Twice, "--serial given twice"},
        {{"log", "list", "--since", "2026-01-01", "--since=2026-02-01"},
         Refusal::Twice,
         "--since given twice"},
        {{"report", "-o", "a.html", "U", "-o", "b.html"}, Refusal::Twice, "-o given twice"},
        {{"--check", "--check"}, Refusal::Twice, "--check given twice"},
        {{"restore", "f", "--force", "--force"}, Refusal::Twice, "--force given twice"},
    };
    for (const auto& c : cases) {
        Read r = read(c.words);
        EXPECT_EQ(r.refusal.kind, c.kind) << c.text << ": " << r.refusal.text;
        EXPECT_EQ(r.refusal.text, c.text);
    }
}

// The command's word stands first (run, log, report) or as the first
// operand among the options (get, log list); a word that is an option's
// value is no command.
TEST(Arguments, TheCommandIsFoundAmongTheOptions) {
    const struct {
        std::vector<std::string> words;
        const char* command;
        std::vector<std::string> args;
    } cases[] = {
        {{}, "", {}},
        {{"--trace", "t", "get", "10"}, "get", {"--trace=t", "10"}},
        {{"--trace", "get"}, "", {"--trace=get"}},
        {{"--trace=get", "caps"}, "caps", {"--trace=get"}},
        {{"--i2c-sim", "save", "f"}, "save", {"--i2c-sim=", "f"}},
        {{"--i2c-sim=gmbus", "caps"}, "caps", {"--i2c-sim=gmbus"}},
        {{"run", "get", "--serial", "A"}, "run", {"get", "--serial=A"}},
        {{"station", "R.txt"}, "station", {"R.txt"}},
        {{"log", "--log", "f.db", "list"}, "log list", {"--log=f.db"}},
        {{"log", "show", "U1"}, "log show", {"U1"}},
        {{"log", "frobnicate"}, "log", {"frobnicate"}},
        // A family that needs its command takes its commands' options
        // meanwhile: the command's caller says which is missing.
        {{"log", "--since", "2026-01-01"}, "log", {"--since=2026-01-01"}},
        {{"report", "U1", "-o", "u.html"}, "report", {"U1", "-o=u.html"}},
        // A value may begin with one "-"; "-" alone is an operand; a value
        // beginning with "--" goes after "=".
        {{"--bus-delay", "-20"}, "", {"--bus-delay=-20"}},
        {{"--lpt=--odd"}, "", {"--lpt=--odd"}},
        {{"get", "-"}, "get", {"-"}},
    };
    for (const auto& c : cases) {
        Read r = read(c.words);
        EXPECT_EQ(r.command, c.command) << c.command;
        EXPECT_EQ(r.args, c.args) << c.command;
        EXPECT_EQ(r.refusal.kind, Refusal::None) << c.command << ": " << r.refusal.text;
    }
    // The commands of log read the same words from their own family.
    Read own = read({"--log", "f.db", "list"}, "log");
    EXPECT_EQ(own.command, "log list");
    EXPECT_EQ(own.args, std::vector<std::string>{"--log=f.db"});
}

TEST(Arguments, HelpEntriesBesideOrUnderTheirNames) {
    constexpr Option kShort{"--lpt", Takes::Value, "DEVICE", "a port\non two lines", "a device"};
    constexpr Option kLong{"--operator", Takes::Value, "NAME", "\nwho runs it", "a name"};
    constexpr Option kLonger{"--log-server", Takes::Value, "URL", "the server", "a URL"};
    constexpr Option kFlag{"--check", Takes::Nothing, "", "check"};
    constexpr Option kHidden{"--keytest", Takes::Nothing, "", "keys", "", false};
    const std::vector<const Option*> options = {&kShort, &kLong, &kLonger, &kFlag, &kHidden};
    EXPECT_EQ(app::cli::option_help(options, 2, 17),
              "  --lpt DEVICE   a port\n"
              "                 on two lines\n"
              "  --operator NAME\n"
              "                 who runs it\n"
              "  --log-server URL  the server\n"
              "  --check        check\n");
    const Command& get = app::cli::iicadj_command("get");
    const Command* commands[] = {&get};
    EXPECT_EQ(app::cli::command_help(commands, 1, 15),
              " get CODE...   Get VCP Feature of each code (hex, e.g. get 10 12): a line a\n"
              "               code, its type, current value and maximum\n");
    EXPECT_EQ(app::cli::one_line(kLong.help), "who runs it");
}

// Each help lists every option its commands take, as "  --name META", and
// nothing the table does not hold.
TEST(Arguments, EachHelpListsTheOptionsOfItsCommands) {
    const struct {
        std::string help;
        std::vector<std::string_view> commands;
    } helps[] = {
        {app::help_text(), {"", "run", "station", "get", "caps", "save", "restore"}},
        {app::log_help_text(),
         {"log", "log show", "log list", "log export", "log stats", "log sync"}},
        {app::report_help_text(), {"report"}},
    };
    for (const auto& h : helps) {
        for (std::string_view name : h.commands) {
            for (const Option* o : app::cli::iicadj_command(name).options) {
                std::string entry = "\n  ";
                entry.append(o->name);
                if (!o->meta.empty()) entry.append(" ").append(o->meta);
                const std::size_t at = h.help.find(entry);
                const bool found = at != std::string::npos && (h.help[at + entry.size()] == ' ' ||
                                                               h.help[at + entry.size()] == '\n');
                EXPECT_EQ(found, o->listed) << name << ": " << entry.substr(1);
            }
        }
    }
}

// Each of these was taken before: an empty value, none at all at the end of
// the line, or the next option as the value (run with an empty station or
// the operator "--station", a serial refused later as one that does not fit
// the recipe's pattern, the log's filters as if not given). Refused now,
// the option named, status 2.
TEST(Arguments, CommandsThatTookAnEmptyValueRefuseIt) {
    const struct {
        std::vector<const char*> argv;
        const char* said;
    } program[] = {
        {{"iicadj", "run", "R.txt", "--station"}, "--station needs a name"},
        {{"iicadj", "run", "R.txt", "--station="}, "--station needs a name"},
        {{"iicadj", "run", "R.txt", "--operator", "--station"}, "--operator needs a name"},
        {{"iicadj", "run", "R.txt", "--serial"}, "--serial needs one serial text"},
        {{"iicadj", "run", "R.txt", "--serial", ""}, "--serial needs one serial text"},
        {{"iicadj", "station", "R.txt", "--operator="}, "--operator needs a name"},
    };
    for (const auto& c : program) {
        const app::Options o = app::parse_options(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(o.action, app::Action::Usage) << c.said;
        EXPECT_EQ(o.error, c.said);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(app::answer(o, out, err), 2) << c.said;
        std::fclose(out);
        std::fclose(err);
    }
    test::WorkDir dir;  // no log is opened, nor a page written
    const struct {
        std::vector<const char*> argv;  // from the command's own word
        const char* said;
    } readers[] = {
        {{"log", "list", "--log", "l.db", "--station="}, "--station needs a name"},
        {{"log", "list", "--log", "l.db", "--serial", ""}, "--serial needs a serial"},
        {{"report", "--line", "--station=", "--log", "l.db", "-o", "p.html"},
         "--station needs a name"},
    };
    for (const auto& c : readers) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int argc = static_cast<int>(c.argv.size());
        const int status = std::string(c.argv[0]) == "log"
                               ? app::log_main(argc, c.argv.data(), out, err)
                               : app::report_main(argc, c.argv.data(), out, err);
        EXPECT_EQ(status, 2) << c.said;
        std::rewind(err);
        char line[200] = {};
        EXPECT_NE(std::fgets(line, sizeof line, err), nullptr);
        EXPECT_EQ(std::string(line).rfind(std::string("iicadj: ") + c.said, 0), 0u) << line;
        std::fclose(out);
        std::fclose(err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "l.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "p.html"));
}

}  // namespace
