// The one argument reader of every command, and the table it reads by: each
// command's name, its operands and its options (name, whether it takes a
// value, the value's name and the help line), from which the help texts and
// the shell's completion (app/cli/completion.h) are made.
//
// The rule, the same for every command:
//   --name VALUE and --name=VALUE alike; a short option (-o) takes its value
//     as the next word; a value that may be left out (--i2c-sim[=ITEMS]) is
//     given after "=" only;
//   an option without its value (at the end, before another option, or
//     empty) is refused with its name: "--trace needs a file"; a value that
//     begins with "--" is given as --name=VALUE;
//   an unknown option is refused with its name ("unknown option '--x'"), an
//     option of another command with the commands it is for ("run takes no
//     --check", "--force is for restore"), a flag given a value, any
//     option given twice, and the value of a text option that is not UTF-8
//     ("--operator is not UTF-8 text (byte 4 is 0xE9)");
//   a word that does not begin with "-" (or is "-" alone) is an operand.
// A command's word stands first (run, log) or as the first operand, options
// before it or not (get, log list). What a refusal means is the caller's:
// every command makes it exit status 2.
//
//   app::cli::Reader reader(app::cli::iicadj_commands(), "", argc - 1, argv + 1);
//   while (std::optional<app::cli::Arg> arg = reader.next()) {
//       if (arg->is("--trace")) trace = arg->value; ...
//   }
//   if (reader.refused()) return usage_error(reader.refusal().text);
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app::cli {

enum class Takes {
    Nothing,  // a flag: --check
    Value,    // --lpt DEVICE or --lpt=DEVICE
    // A value that may be left out, so given only as --name=VALUE
    // (--i2c-sim[=ITEMS]).
    AttachedValue,
};

struct Option {
    std::string_view name;  // "--lpt", "-o"
    Takes takes = Takes::Nothing;
    std::string_view meta;  // the value's name in the help: "DEVICE"
    // The help's lines for the option, '\n' between them, as the help text
    // shows them beside (or, when the first line is empty, under) the name.
    std::string_view help;
    // The value in words, for the refusal of a missing one ("--lpt needs
    // " + needs); empty: "a value".
    std::string_view needs = {};
    bool listed = true;  // false: left out of the help and the completion
    // The value is text the program records or shows (a serial, a name, a
    // connection string): one that is not UTF-8 is refused with the
    // option's name (platform/utf8.h).
    bool text = false;
    // For a shell's completion: the value names a file (offered file
    // names), or is one of a fixed set (`choices`, blank-separated: "json
    // text", offered as they are).
    bool file = false;
    std::string_view choices = {};
};

// Where a command's word stands in the words of its family.
enum class Place {
    First,    // the first word after its parent's: run, log, report
    Operand,  // the first operand, options before it or not: get, log list
};

struct Command {
    // The words after the program's name ("", "run", "log list").
    std::string_view name;
    std::string_view operands;  // "RECIPE", "CODE...", "" for none
    std::string_view help;      // lines, as an option's
    Place place = Place::First;
    std::vector<const Option*> options;
    // A family (log) that does nothing without one of its commands: its
    // commands' options are taken before the command is known.
    bool needs_command = false;
    // Its operands name files (a recipe, a save file): a shell offers file
    // names for them.
    bool file_operands = false;

    const Option* option(std::string_view name) const;
};

// One argument: an option with its value, or an operand.
struct Arg {
    const Option* option = nullptr;  // null: an operand
    std::string value;               // the option's value (empty for a flag), the operand
    bool has_value = false;          // Takes::AttachedValue: a value was given

    bool is(std::string_view name) const { return option && option->name == name; }
};

struct Refusal {
    enum Kind { None, Unknown, NotHere, NoValue, ValueGiven, Twice, NotText };
    Kind kind = None;
    std::string option;  // the option as named
    std::string text;    // "--trace needs a file", "unknown option '--bogus'"
};

class Reader {
public:
    // Reads `words` (`count` of them) as the words after the name of
    // `family`, a command of `table` ("" for the program itself): the
    // command they name is known at once, the arguments come one by one.
    Reader(std::span<const Command> table, std::string_view family, int count,
           const char* const* words);

    const Command& command() const { return *command_; }

    // The next argument, or nothing at the end of the words or at a refusal
    // (refused() says which); the command's own word is not one of them.
    std::optional<Arg> next();

    bool refused() const { return refusal_.kind != Refusal::None; }
    const Refusal& refusal() const { return refusal_; }

private:
    const Command* find(std::string_view name) const;
    const Option* anywhere(std::string_view name) const;  // in any command of the table
    std::optional<Arg> refuse(Refusal::Kind kind, std::string option, std::string text);
    const Command* family_of(const Command* command) const;
    std::string commands_taking(std::string_view option) const;
    const Option* option_here(std::string_view name) const;  // the command's own
    bool an_ancestors(std::string_view option) const;
    bool looks_like_option(std::string_view word) const;

    std::span<const Command> table_;
    const Command* family_ = nullptr;
    const Command* command_ = nullptr;
    std::vector<std::string_view> words_;
    std::size_t at_ = 0;
    std::optional<std::size_t> command_word_;  // the index of the command's word
    std::set<std::string, std::less<>> given_;
    Refusal refusal_;
};

// --- help --------------------------------------------------------------------

// The help's entries of `options`: "  --name META" (`indent` blanks before
// it), the help's first line beside it from column `column` (0-based) or,
// when the first line is empty, its lines under it at that column; each
// entry's further lines at that column too.
std::string option_help(std::span<const Option* const> options, int indent, int column);

// The same for commands: their last word and their operands ("get CODE...").
std::string command_help(std::span<const Command* const> commands, int indent, int column);

// The listed options of the commands of `family` ("log": log show, log list,
// ...), each once, in the order the commands list them.
std::vector<const Option*> family_options(std::span<const Command> table, std::string_view family);

// The commands of `family`, one level below it, in the table's order.
std::vector<const Command*> family_commands(std::span<const Command> table,
                                            std::string_view family);

// The options of `command` from `first` to `last` (their names), in its
// order; those of `command` that `other` does not take as the same option
// (an option of the same name with a help of its own is another).
std::vector<const Option*> options_between(const Command& command, std::string_view first,
                                           std::string_view last);
std::vector<const Option*> options_not_in(const Command& command, const Command& other);

// The help's lines as one line, for a list that gives a line an entry.
std::string one_line(std::string_view help);

}  // namespace app::cli
