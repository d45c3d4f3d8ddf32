#include "app/cli/arguments.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"

namespace app::cli {

namespace {

// The command one level above `name` ("log list" -> "log", "run" -> "").
std::string_view parent_name(std::string_view name) {
    std::size_t blank = name.rfind(' ');
    return blank == std::string_view::npos ? std::string_view() : name.substr(0, blank);
}

std::string_view last_word(std::string_view name) {
    std::size_t blank = name.rfind(' ');
    return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

std::string joined(std::string_view family, std::string_view word) {
    return family.empty() ? std::string(word) : std::string(family) + " " + std::string(word);
}

// "a", "a and b", "a, b and c".
std::string listed_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

// A help entry: its tag, then its lines beside it (from `column`, or two
// blanks after a longer tag) or, after an empty first line, under it.
std::string entry(std::string tag, std::string_view help, int column) {
    std::vector<std::string_view> lines = lines_of(help);
    const std::size_t margin = static_cast<std::size_t>(column);
    if (lines.front().empty())
        tag += "\n";
    else if (tag.size() < margin)
        tag.resize(margin, ' ');
    else
        tag += "  ";
    std::string text = tag + std::string(lines.front()) + (lines.front().empty() ? "" : "\n");
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += std::string(margin, ' ') + std::string(lines[i]) + "\n";
    return text;
}

}  // namespace

const Option* Command::option(std::string_view wanted) const {
    for (const Option* o : options)
        if (o->name == wanted) return o;
    return nullptr;
}

Reader::Reader(std::span<const Command> table, std::string_view family, int count,
               const char* const* words)
    : table_(table) {
    for (int i = 0; i < count; ++i) words_.emplace_back(words[i]);
    const Command* at = find(family);
    // Down the commands whose word comes first.
    std::size_t i = 0;
    for (; i < words_.size(); ++i) {
        const Command* below = find(joined(at->name, words_[i]));
        if (!below || below->place != Place::First) break;
        at = below;
    }
    family_ = at;
    command_ = at;
    at_ = i;
    // The first operand may be a command that stands among the options.
    for (std::size_t j = i; j < words_.size(); ++j) {
        std::string_view word = words_[j];
        if (looks_like_option(word)) {
            if (word.starts_with("--") && word.find('=') != std::string_view::npos) continue;
            const Option* o = anywhere(word);
            if (o && o->takes == Takes::Value && j + 1 < words_.size() &&
                !looks_like_option(words_[j + 1]))
                ++j;  // its value
            continue;
        }
        const Command* named = find(joined(at->name, word));
        if (named && named->place == Place::Operand) {
            command_ = named;
            command_word_ = j;
        }
        break;
    }
}

const Command* Reader::find(std::string_view name) const {
    for (const Command& c : table_)
        if (c.name == name) return &c;
    return nullptr;
}

const Option* Reader::anywhere(std::string_view name) const {
    for (const Command& c : table_)
        if (const Option* o = c.option(name)) return o;
    return nullptr;
}

// A word that is an option, not an operand or a value: "-" and a letter or
// more. A value after an option may begin with one "-" (a negative number
// the command then refuses), not with "--", nor be an option of the table.
bool Reader::looks_like_option(std::string_view word) const {
    if (word.size() < 2 || word[0] != '-') return false;
    return word.starts_with("--") || anywhere(word) != nullptr;
}

const Option* Reader::option_here(std::string_view name) const {
    if (const Option* o = command_->option(name)) return o;
    // A family that needs a command takes its commands' options before it
    // is known; the caller refuses the missing command.
    if (command_ == family_ && family_->needs_command)
        for (const Command& c : table_)
            if (c.name != family_->name && parent_name(c.name) == family_->name)
                if (const Option* o = c.option(name)) return o;
    return nullptr;
}

bool Reader::an_ancestors(std::string_view option) const {
    if (command_->name.empty()) return false;
    for (std::string_view name = parent_name(command_->name);; name = parent_name(name)) {
        const Command* c = find(name);
        if (c && c->option(option)) return true;
        if (name.empty()) return false;
    }
}

// The family of a command: the command of the first word below the
// program's own (run, log, report), or the program itself for the program
// and the commands that stand among its operands (get).
const Command* Reader::family_of(const Command* command) const {
    const Command* at = command;
    while (at && !at->name.empty()) {
        const Command* parent = find(parent_name(at->name));
        if (at->place == Place::First && parent && parent->name.empty()) return at;
        at = parent;
    }
    return at;
}

// The commands that take `option`: those of the command's family, else all.
std::string Reader::commands_taking(std::string_view option) const {
    const Command* family = family_of(command_);
    std::vector<std::string_view> near, all;
    for (const Command& c : table_) {
        if (!c.option(option) || c.name.empty()) continue;
        all.push_back(c.name);
        if (family_of(&c) == family) near.push_back(c.name);
    }
    return listed_words(near.empty() ? all : near);
}

std::optional<Arg> Reader::refuse(Refusal::Kind kind, std::string option, std::string text) {
    refusal_ = {kind, std::move(option), std::move(text)};
    at_ = words_.size();
    return std::nullopt;
}

std::optional<Arg> Reader::next() {
    while (at_ < words_.size() && !refused()) {
        const std::size_t j = at_++;
        if (command_word_ && j == *command_word_) continue;
        const std::string_view word = words_[j];
        if (word.size() < 2 || word[0] != '-') return Arg{nullptr, std::string(word), false};
        std::string_view name = word;
        std::string value;
        bool attached = false;
        if (std::size_t equals = word.find('=');
            word.starts_with("--") && equals != std::string_view::npos) {
            name = word.substr(0, equals);
            value = std::string(word.substr(equals + 1));
            attached = true;
        }
        const Option* option = option_here(name);
        if (!option) {
            if (!anywhere(name))
                return refuse(Refusal::Unknown, std::string(name),
                              "unknown option '" + std::string(name) + "'");
            if (an_ancestors(name))
                return refuse(Refusal::NotHere, std::string(name),
                              std::string(command_->name) + " takes no " + std::string(name));
            return refuse(Refusal::NotHere, std::string(name),
                          std::string(name) + " is for " + commands_taking(name));
        }
        if (!given_.insert(std::string(name)).second)
            return refuse(Refusal::Twice, std::string(name), std::string(name) + " given twice");
        switch (option->takes) {
            case Takes::Nothing:
                if (attached)
                    return refuse(Refusal::ValueGiven, std::string(name),
                                  std::string(name) + " takes no value");
                return Arg{option, "", false};
            case Takes::AttachedValue:
                return Arg{option, value, !value.empty()};
            case Takes::Value:
                if (!attached && at_ < words_.size() && !looks_like_option(words_[at_]) &&
                    !(command_word_ && at_ == *command_word_))
                    value = std::string(words_[at_++]);
                if (value.empty())
                    return refuse(
                        Refusal::NoValue, std::string(name),
                        std::string(name) + " needs " +
                            std::string(option->needs.empty() ? "a value" : option->needs));
                if (option->text)
                    if (std::string why = pc::utf8_refusal(name, value); !why.empty())
                        return refuse(Refusal::NotText, std::string(name), why);
                return Arg{option, value, true};
        }
    }
    return std::nullopt;
}

std::string option_help(std::span<const Option* const> options, int indent, int column) {
    std::string text;
    for (const Option* o : options) {
        if (!o->listed) continue;
        std::string tag(static_cast<std::size_t>(indent), ' ');
        tag.append(o->name);
        if (!o->meta.empty()) tag.append(" ").append(o->meta);
        text += entry(tag, o->help, column);
    }
    return text;
}

std::string command_help(std::span<const Command* const> commands, int indent, int column) {
    std::string text;
    for (const Command* c : commands) {
        std::string tag(static_cast<std::size_t>(indent), ' ');
        tag.append(last_word(c->name));
        if (!c->operands.empty()) tag.append(" ").append(c->operands);
        text += entry(tag, c->help, column);
    }
    return text;
}

std::vector<const Command*> family_commands(std::span<const Command> table,
                                            std::string_view family) {
    std::vector<const Command*> out;
    for (const Command& c : table)
        if (!c.name.empty() && c.name != family && parent_name(c.name) == family) out.push_back(&c);
    return out;
}

std::vector<const Option*> family_options(std::span<const Command> table, std::string_view family) {
    const Command* own = nullptr;
    for (const Command& c : table)
        if (c.name == family) own = &c;
    std::vector<const Option*> out;
    auto add = [&out](const Option* o) {
        if (!o->listed) return;
        for (const Option* seen : out)
            if (seen->name == o->name) return;
        out.push_back(o);
    };
    for (const Command* c : family_commands(table, family))
        for (const Option* o : c->options)
            if (!own || !own->option(o->name)) add(o);
    if (own)
        for (const Option* o : own->options) add(o);
    return out;
}

std::vector<const Option*> options_between(const Command& command, std::string_view first,
                                           std::string_view last) {
    std::vector<const Option*> out;
    bool inside = false;
    for (const Option* o : command.options) {
        inside = inside || o->name == first;
        if (inside) out.push_back(o);
        if (o->name == last) break;
    }
    return out;
}

std::vector<const Option*> options_not_in(const Command& command, const Command& other) {
    std::vector<const Option*> out;
    for (const Option* o : command.options)
        if (std::find(other.options.begin(), other.options.end(), o) == other.options.end())
            out.push_back(o);
    return out;
}

std::string one_line(std::string_view help) {
    std::string text;
    for (std::string_view line : lines_of(help)) {
        if (line.empty()) continue;
        if (!text.empty()) text += ' ';
        text += line;
    }
    return text;
}

}  // namespace app::cli
