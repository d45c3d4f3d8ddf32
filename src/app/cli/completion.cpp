/*
 * Writes a bash completion script from a command table. One pass over the table collects the
 * command words, options and values, and a second step prints them as associative arrays. Then
 * follows a fixed shell function that walks the words typed so far, finds the command they name
 * and looks up in the arrays what may come next. Names that bash would not read literally, and
 * options of one name that offer different values, end in an exception, so no partial script is
 * returned.
 */
#include "app/cli/completion.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace app::cli {

namespace {

// The walk over the words typed and the offer, the same for every program:
// @FN@ stands for the function's name, the arrays before it hold the table.
//   @FN@_first[.C]    the commands below C whose word comes first
//   @FN@_operand[.C]  those below C that stand as its first operand
//   @FN@_options[.C]  C's listed options
//   @FN@_files[.C]    how many of C's operands name files
//   @FN@_takes[O]     O takes the next word as its value
//   @FN@_file[O]      O's value names a file
//   @FN@_choices[O]   the fixed set of O's values
// (a command C by its words, "." before them: "." is the program itself).
constexpr std::string_view kWalk = R"(
# The file names that begin with the word being completed.
@FN@_filenames() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY+=($(compgen -f -- "$cur"))
}

@FN@() {
    local cur=${COMP_WORDS[COMP_CWORD]} value_of="" prefix="" last=$((COMP_CWORD - 1))
    COMPREPLY=()
    # --name=VALUE: bash makes three words of it where "=" breaks words,
    # one where it does not.
    if [[ $cur == "=" && $COMP_CWORD -ge 2 ]]; then
        value_of=${COMP_WORDS[COMP_CWORD - 1]} cur="" last=$((COMP_CWORD - 2))
    elif [[ $COMP_CWORD -ge 3 && ${COMP_WORDS[COMP_CWORD - 1]} == "=" ]]; then
        value_of=${COMP_WORDS[COMP_CWORD - 2]} last=$((COMP_CWORD - 3))
    elif [[ $cur == --*=* ]]; then
        value_of=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}
    elif [[ $last -ge 1 && ${COMP_WORDS[last]} == -?* && -n ${@FN@_takes[${COMP_WORDS[last]}]} &&
            $cur != -?* ]]; then
        # (a word that begins as an option is one, not the value before it)
        value_of=${COMP_WORDS[last]}
    fi

    # The command the words before name, and the operands it has been given.
    local command="" word below i first=1 operands=0
    for ((i = 1; i <= last; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == "=" ]]; then
            ((i++))
            continue
        fi
        if [[ $word == -?* ]]; then
            first=0
            if [[ -n ${@FN@_takes[$word]} && $i -lt $last && ${COMP_WORDS[i + 1]} != "=" &&
                  ${COMP_WORDS[i + 1]} != -?* ]]; then
                ((i++))
            fi
            continue
        fi
        below=${command:+$command }$word
        if [[ $first == 1 && " ${@FN@_first[.$command]} " == *" $word "* ]]; then
            command=$below
            continue
        fi
        first=0
        if [[ $operands == 0 && " ${@FN@_operand[.$command]} " == *" $word "* ]]; then
            command=$below
            continue
        fi
        ((operands++))
    done

    if [[ -n $value_of ]]; then
        if [[ -n ${@FN@_choices[$value_of]} ]]; then
            COMPREPLY=($(compgen -W "${@FN@_choices[$value_of]}" -- "$cur"))
        elif [[ -n ${@FN@_file[$value_of]} ]]; then
            @FN@_filenames
        fi
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${@FN@_options[.$command]}" -- "$cur"))
    else
        local words=""
        [[ $first == 1 ]] && words+=" ${@FN@_first[.$command]}"
        [[ $operands == 0 ]] && words+=" ${@FN@_operand[.$command]}"
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
        if [[ $operands -lt ${@FN@_files[.$command]:-0} ]]; then
            @FN@_filenames
        fi
    fi
    if [[ -n $prefix ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    fi
    return 0
}
)";

// For "log show" this gives "log". A name of one word gives the empty name, which is the program
// itself.
std::string_view parent_of(std::string_view name) {
    const std::size_t blank = name.rfind(' ');
    return blank == std::string_view::npos ? std::string_view() : name.substr(0, blank);
}

std::string_view last_word_of(std::string_view name) {
    const std::size_t blank = name.rfind(' ');
    return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

// A name as it stands in the script: only what bash reads as it is in a
// double-quoted word and compgen -W splits only at blanks.
std::string checked(std::string_view name) {
    // Quotes, dollar signs, backslashes and backquotes are among what is refused: inside the
    // double quotes of the script they would end the word or be expanded. Blanks pass, because
    // they part the words of a command name and of a list of choices.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == ' ' || c == ':'))
            throw std::invalid_argument("a name a completion script cannot hold: '" +
                                        std::string(name) + "'");
    return std::string(name);
}

// How many of a command's operands name files: each word of `operands`
// one, a word ending in "..." any number.
int file_operands(const Command& command) {
    // Operands that are no files, such as the codes of get, count as none, so completion offers no
    // file names for them.
    if (!command.file_operands) return 0;
    int count = 0;
    std::string_view words = command.operands;
    while (!words.empty()) {
        const std::size_t blank = words.find(' ');
        const std::string_view word = words.substr(0, blank);
        // Works as "no limit": the walk offers file names while the operands given are fewer than
        // this count. "FILE" gives 1, so file names stop after the first operand.
        if (word.ends_with("...")) return 1000;
        if (!word.empty()) ++count;
        // The last word has no blank after it, so all that is left is removed and the loop ends.
        words.remove_prefix(blank == std::string_view::npos ? words.size() : blank + 1);
    }
    return count;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// `text` with every `what` in it replaced by `with`.
std::string replaced(std::string_view text, std::string_view what, std::string_view with) {
    // The search goes on behind each match, so text put in is not searched again. `what` must not
    // be empty: it would be found at 0 every time and the loop would not end.
    std::string out;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what)) {
        out.append(text.substr(0, at)).append(with);
        text.remove_prefix(at + what.size());
    }
    return out.append(text);
}

}  // namespace

std::string bash_completion(std::string_view program, std::span<const Command> table) {
    std::string function = "_";
    // A dash cannot stand in a bash variable name, and the function's name also begins the names
    // of the arrays. A program my-tool gets _my_tool.
    for (char c : checked(program)) function += c == '-' ? '_' : c;

    // One line an entry of an array, in the table's order.
    std::map<std::string, std::vector<std::string>> first, operand;
    // Kept beside the maps because those sort by key; this list gives the arrays the table's
    // order.
    std::vector<std::string> commands;  // ".run", in order
    std::map<std::string, std::string> options, files;
    // What completion needs to know of an option's value. The arrays are keyed by the option's
    // name alone, not by command, so one name can hold only one Offer.
    struct Offer {
        bool takes = false, file = false;
        std::string choices;
        bool operator==(const Offer&) const = default;
    };
    std::vector<std::string> option_names;
    std::map<std::string, Offer> offers;
    for (const Command& c : table) {
        // The leading dot gives the program itself the key ".", since bash does not accept an
        // empty subscript in an associative array.
        const std::string key = std::string(".").append(checked(c.name));
        commands.push_back(key);
        if (!c.name.empty()) {
            // "log show" is filed as "show" under ".log". Only keys of commands in the table are
            // printed, so a subcommand whose parent has no entry would be lost.
            const std::string parent = std::string(".").append(parent_of(c.name));
            (c.place == Place::First ? first : operand)[parent].push_back(
                std::string(last_word_of(c.name)));
        }
        std::vector<std::string> listed;
        for (const Option* o : c.options) {
            if (o->listed) listed.push_back(checked(o->name));
            // An option with an attached value counts as taking none here: its value is part of
            // the same word, and the walk must not skip the next word for it.
            Offer offer{o->takes == Takes::Value, o->file, checked(o->choices)};
            // The first option of a name sets the Offer and its place in the order; later ones are
            // only compared with it.
            auto [at, fresh] = offers.emplace(std::string(o->name), offer);
            if (fresh)
                option_names.emplace_back(o->name);
            else if (!(at->second == offer))
                throw std::invalid_argument("the options " + std::string(o->name) +
                                            " offer different values");
        }
        options[key] = joined(listed);
        // A count of 0 is left out, and the walk reads a missing entry as 0.
        if (int n = file_operands(c); n > 0) files[key] = std::to_string(n);
    }

    // Prints one array, leaving out keys with an empty value, as in [".log"]="show list export
    // stats sync init-server". The -g keeps the arrays global even when the script is loaded from
    // inside a shell function.
    auto array = [&](const std::string& name, const std::vector<std::string>& keys,
                     auto&& value_of) {
        std::string text = "declare -gA " + function + "_" + name + "=(\n";
        for (const std::string& key : keys) {
            const std::string value = value_of(key);
            if (!value.empty()) text += "    [\"" + key + "\"]=\"" + value + "\"\n";
        }
        return text + ")\n";
    };
    // The function returned keeps a reference to the map, which therefore has to outlive it; the
    // maps here are locals that last until the script is done.
    auto words_below = [](const std::map<std::string, std::vector<std::string>>& below) {
        return [&below](const std::string& key) {
            auto found = below.find(key);
            return found == below.end() ? std::string() : joined(found->second);
        };
    };
    auto in = [](const std::map<std::string, std::string>& map) {
        return [&map](const std::string& key) {
            auto found = map.find(key);
            return found == map.end() ? std::string() : found->second;
        };
    };

    std::string script =
        "# bash completion for " + std::string(program) +
        ", made by the build from its command table (the\n"
        "# one its argument reader reads by): its commands, their options, and the\n"
        "# values of the options that take a file or one of a fixed set.\n\n";
    script += array("first", commands, words_below(first));
    script += array("operand", commands, words_below(operand));
    script += array("options", commands, in(options));
    script += array("files", commands, in(files));
    script += array("takes", option_names,
                    [&](const std::string& o) { return offers[o].takes ? "1" : ""; });
    // A file flag or choices on an option that takes no separate value are dropped, so the walk
    // never finds them for a word it does not treat as a value.
    script += array("file", option_names, [&](const std::string& o) {
        return offers[o].takes && offers[o].file ? "1" : "";
    });
    script += array("choices", option_names, [&](const std::string& o) {
        return offers[o].takes ? offers[o].choices : std::string();
    });
    // The walk is the same text for any program; only the marker for the function's name is filled
    // in, which also ties it to the arrays printed above.
    script += replaced(kWalk, "@FN@", function);
    script += "complete -F " + function + " " + std::string(program) + "\n";
    return script;
}

}  // namespace app::cli
