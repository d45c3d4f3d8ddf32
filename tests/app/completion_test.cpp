// The bash completion the build makes from the command tables, run by bash:
// the script sourced, COMP_WORDS and COMP_CWORD set as bash sets them for
// the words typed (bash makes "--name", "=" and "VALUE" of --name=VALUE),
// its function called, COMPREPLY read. Every command of both tables offers
// its options and each option with a fixed set its values; files where a
// file goes, and nothing after a command's last file operand.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "app/cli/completion.h"
#include "model_commands.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace {

using app::cli::Command;
using app::cli::Option;
using app::cli::Place;
using app::cli::Takes;
using Words = std::vector<std::string>;

const std::string kScripts = IICADJ_COMPLETION_DIR;

// What the script of `program` offers for the last of `words` (the word
// being completed; "" for none yet), in order.
Words offered(const std::string& program, const Words& words) {
    std::string function = "_" + program;
    std::replace(function.begin(), function.end(), '-', '_');
    std::string list;
    for (const std::string& w : words) list += " " + test::quote(w);
    const std::string script = "source " + test::quote(kScripts + "/" + program) +
                               " && COMP_WORDS=(" + list +
                               ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && " +
                               function + " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    int status = -1;
    Words out = test::lines_of(
        test::run("bash --norc --noprofile -c " + test::quote(script) + " 2>&1", &status));
    EXPECT_EQ(status, 0) << script;
    std::erase(out, "");
    std::sort(out.begin(), out.end());
    return out;
}

Words sorted(Words words) {
    std::sort(words.begin(), words.end());
    return words;
}

Words split(std::string_view text) {
    Words out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The words that name `command` after the program's name.
Words words_of(const Command& command) { return split(command.name); }

struct Program {
    std::string name;
    std::span<const Command> table;
};

// Both programs (asked for when the tests run: the tables are built as the
// program starts).
std::vector<Program> programs() {
    std::vector<Program> out = {{"iicadj", app::cli::iicadj_commands()},
                                {"iicadj-model", model_commands()}};
    for (const Program& p : out) EXPECT_GE(p.table.size(), 4u) << p.name;
    return out;
}

TEST(Completion, EveryCommandOffersItsListedOptions) {
    for (const Program& program : programs())
        for (const Command& command : program.table) {
            Words words = words_of(command);
            words.insert(words.begin(), program.name);
            words.push_back("-");
            Words listed;
            for (const Option* o : command.options)
                if (o->listed) listed.emplace_back(o->name);
            EXPECT_EQ(offered(program.name, words), sorted(listed))
                << program.name << " '" << command.name << "'";
        }
}

// Each option with a fixed set of values offers them after it, as a word of
// its own and after "=", and only those that begin with what is typed.
TEST(Completion, AnOptionsFixedValuesAreOffered) {
    int checked = 0;
    for (const Program& program : programs())
        for (const Command& command : program.table)
            for (const Option* o : command.options) {
                if (o->choices.empty()) continue;
                ++checked;
                Words words = words_of(command);
                words.insert(words.begin(), program.name);
                words.push_back(std::string(o->name));
                const Words choices = sorted(split(o->choices));
                Words apart = words;
                apart.push_back("");
                EXPECT_EQ(offered(program.name, apart), choices) << o->name;
                Words after_equals = words;
                after_equals.push_back("=");
                EXPECT_EQ(offered(program.name, after_equals), choices) << o->name;
                Words begun = after_equals;
                begun.push_back(choices.back().substr(0, 1));
                const Words beginning = offered(program.name, begun);
                EXPECT_FALSE(beginning.empty()) << o->name;
                for (const std::string& value : beginning)
                    EXPECT_EQ(value[0], choices.back()[0]) << o->name;
            }
    EXPECT_GE(checked, 3);  // --format, --outcome, --colorimeter
}

// The commands below a command's words: before any option all of them,
// after an option only those that stand among the options (get, log list);
// in an empty folder, so that a command's file operands offer nothing.
TEST(Completion, EveryCommandOffersTheCommandsBelowIt) {
    test::WorkDir empty;
    for (const Program& program : programs())
        for (const Command& command : program.table) {
            Words all, among_options;
            for (const Command* below : app::cli::family_commands(program.table, command.name)) {
                const std::string word = split(below->name).back();
                all.push_back(word);
                if (below->place == Place::Operand) among_options.push_back(word);
            }
            Words words = words_of(command);
            words.insert(words.begin(), program.name);
            Words first = words;
            first.push_back("");
            EXPECT_EQ(offered(program.name, first), sorted(all)) << "'" << command.name << "'";
            Words after_option = words;
            after_option.insert(after_option.end(), {"--help", ""});
            EXPECT_EQ(offered(program.name, after_option), sorted(among_options))
                << "'" << command.name << "'";
        }
}

TEST(Completion, CommandsWhereTheirWordsStand) {
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        {{"iicadj", "ca"}, {"caps"}},
        {{"iicadj", "--lpt", "/dev/parport0", "g"}, {"get"}},
        {{"iicadj", "--lpt", "/dev/parport0", "r"}, {"restore"}},  // not run, not report
        {{"iicadj", "--sim", "=", "absent", "g"}, {"get"}},
        {{"iicadj", "log", "--log", "units.db", "l"}, {"list"}},
        // After a command's one operand nothing more; a serial is no file.
        {{"iicadj", "get", "10", ""}, {}},
        {{"iicadj", "log", "show", ""}, {}},
        {{"iicadj", "log", "list", "--outcome", "b"}, {"bench-fault"}},
        {{"iicadj-model", "b"}, {"build"}},
        // A value in one word, where "=" does not break words.
        {{"iicadj", "run", "recipe.txt", "--format=t"}, {"--format=text"}},
        // A value that is no fixed set: nothing to offer.
        {{"iicadj", "run", "recipe.txt", "--serial", ""}, {}},
        // A word that begins as an option is one, not the value before it,
        // as the argument reader reads it: --log has no value here.
        {{"iicadj", "run", "recipe.txt", "--log", "--form"}, {"--format"}},
        {{"iicadj", "--trace", "--sim", "=", "absent", "g"}, {"get"}},
    };
    for (const Case& c : cases) {
        std::string typed;
        for (const std::string& w : c.words) typed += w + " ";
        EXPECT_EQ(offered(c.words[0], c.words), sorted(c.expected)) << typed;
    }
}

TEST(Completion, FilesWhereAFileGoes) {
    test::WorkDir dir;
    dir.write("CM1795-recipe.txt", "");
    dir.write("CM1795.SFD", "");
    dir.write("units.db", "");
    const Words all = {"CM1795-recipe.txt", "CM1795.SFD", "units.db"};
    struct Case {
        Words words;
        Words expected;
    };
    const Case cases[] = {
        {{"iicadj", "run", ""}, all},
        {{"iicadj", "station", "C"}, {"CM1795-recipe.txt", "CM1795.SFD"}},
        {{"iicadj", "station", "--config", ""}, all},
        {{"iicadj", "station", "--log", "=", "u"}, {"units.db"}},
        {{"iicadj", "--trace", ""}, all},
        {{"iicadj", "run", "CM1795-recipe.txt", "--vcd", "u"}, {"units.db"}},
        {{"iicadj", "save", "u"}, {"units.db"}},
        {{"iicadj", "report", "-o", "u"}, {"units.db"}},
        {{"iicadj", "log", "list", "--log", "u"}, {"units.db"}},
        {{"iicadj-model", "build", "C"}, {"CM1795-recipe.txt", "CM1795.SFD"}},
        {{"iicadj-model", "dump", "CM1795.SFD", "u"}, {"units.db"}},
        {{"iicadj-model", "stamp", "CM1795.SFD", "-o", "u"}, {"units.db"}},
        // A command's operands counted: run takes one recipe, build two files.
        {{"iicadj", "run", "CM1795-recipe.txt", ""}, {}},
        {{"iicadj-model", "build", "a.txt", "b.SFD", ""}, {}},
        {{"iicadj-model", "stamp", "CM1795.SFD", "--serial", "u"}, {}},
    };
    for (const Case& c : cases) {
        std::string typed;
        for (const std::string& w : c.words) typed += w + " ";
        EXPECT_EQ(offered(c.words[0], c.words), sorted(c.expected)) << typed;
    }
}

// What the scripts are made from: options of one name offer the same in
// every command; a name bash would need quoted stops the build.
TEST(Completion, TheTablesMakeAScriptAndABadNameStopsIt) {
    for (const Program& program : programs())
        EXPECT_NO_THROW(app::cli::bash_completion(program.name, program.table)) << program.name;
    const Option plain{"--log", Takes::Value, "FILE", "a log"};
    Option file = plain;
    file.file = true;
    const Option quoted{"--lo$g", Takes::Value, "FILE", "a log"};
    const std::vector<Command> differing = {{"", "", "", Place::First, {&plain}},
                                            {"run", "", "", Place::First, {&file}}};
    const std::vector<Command> bad = {{"", "", "", Place::First, {&quoted}}};
    EXPECT_THROW(app::cli::bash_completion("x", differing), std::invalid_argument);
    EXPECT_THROW(app::cli::bash_completion("x", bad), std::invalid_argument);
}

}  // namespace
