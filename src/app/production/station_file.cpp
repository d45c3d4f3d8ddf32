/*
 * Fills in a station's options from a file of KEY = VALUE lines. The text is cut into settings
 * that remember their place, and each setting is turned into a command-line word such as
 * --timeout=10. Those words go in front of the ones really typed, and parse_options judges the
 * whole, so it rules on the file's values as it does on typed ones. What the command line already
 * gives is left out of the file's words. A refusal comes back as usage-error Options naming the
 * file and, for a fault inside it, line and column.
 */
#include "app/production/station_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/cli/arguments.h"
#include "app/cli/commands.h"
#include "log/postgres_db.h"
#include "log/store.h"
#include "platform/text_file.h"
#include "platform/utf8.h"

namespace app {

namespace {

// The refusal in read_whole spells this limit out as 64 KiB, so the two change together.
constexpr std::size_t kLargestFile = 64 * 1024;

// Line and columns count from 1, and columns count bytes, not characters. For "timeout = 10" the
// key is at column 1 and the value at 11.
struct Setting {
    std::string key, value;
    int line = 0, key_column = 0, value_column = 0;
};

// A refusal of the file, at a place of it.
struct Fault {
    int line = 0, column = 0;
    std::string why;
};

bool is_bus(std::string_view option) {
    return option == "--lpt" || option == "--i2c" || option == "--sim" || option == "--i2c-sim";
}

// The option of `station` a key stands for: one that takes a value and a
// technician sets (not --config: a file names no other).
const cli::Option* option_of(std::string_view key) {
    const cli::Command& station = cli::iicadj_command("station");
    // The name is compared without its first two characters, so the key timeout finds --timeout.
    // An option that takes no value gives nullptr, and the caller then reports an unknown key.
    for (const cli::Option* o : station.options)
        if (o->listed && o->takes == cli::Takes::Value && o->name.size() > 2 &&
            o->name.substr(2) == key && o->name != "--config")
            return o;
    return nullptr;
}

// The file whole, or why not. Only a regular file (a link to one too) is
// read: a FIFO or a device is refused at once, never waited on.
std::optional<std::string> read_whole(const std::string& path, std::string& why) {
    using Outcome = pc::TextFileRead::Outcome;
    pc::TextFileRead read = pc::read_text_file(path, kLargestFile);
    // Each `why` starts with a verb, because the caller puts the path and a colon before it.
    switch (read.outcome) {
        case Outcome::Read:
            return std::move(read.text);
        case Outcome::CannotOpen:
        case Outcome::ReadFailed:
            why = std::string("cannot be read: ") + std::strerror(read.error);
            return std::nullopt;
        case Outcome::Fifo:
        case Outcome::Folder:
        case Outcome::NotRegular:
            why = "is not a regular file: a station file is a file";
            return std::nullopt;
        case Outcome::TooLarge:
            why = "is larger than 64 KiB, which no station file is";
            return std::nullopt;
    }
    return std::nullopt;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The settings of the file's text, or the first fault in it.
std::optional<Fault> read_settings(std::string_view text, std::vector<Setting>& settings) {
    // The mark is valid UTF-8, so left in it would pass the check below and become part of the
    // first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);  // written on another system
        // Checked before the comment is cut off, so a bad byte inside a comment is refused too;
        // control characters are looked for only after the cut.
        if (const std::optional<std::size_t> at = pc::utf8_fault(line))
            return Fault{number, static_cast<int>(*at) + 1,
                         fmt::format("a station file is UTF-8 text; the byte 0x{:02X} here is none",
                                     static_cast<unsigned char>(line[*at]))};
        // There is no quoting: a # ends the line's text anywhere, even inside a value, so "recipe
        // = a#b" gives a.
        line = line.substr(0, line.find('#'));
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return Fault{number, static_cast<int>(i) + 1,
                             fmt::format("a control character (0x{:02X}) here", c)};
        }
        std::size_t first = 0;
        while (first < line.size() && blank(line[first])) ++first;
        if (first == line.size()) continue;
        // The first = divides the line and later ones belong to the value. Since it must come
        // after a non-blank character, the backward trim of the key below stops without a bounds
        // check.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == first)
            return Fault{number, static_cast<int>(first) + 1,
                         "a setting is KEY = VALUE, e.g. timeout = 10"};
        std::size_t key_end = equals;
        while (blank(line[key_end - 1])) --key_end;
        std::size_t value_at = equals + 1;
        while (value_at < line.size() && blank(line[value_at])) ++value_at;
        std::size_t value_end = line.size();
        while (value_end > value_at && blank(line[value_end - 1])) --value_end;
        settings.push_back(Setting{std::string(line.substr(first, key_end - first)),
                                   std::string(line.substr(value_at, value_end - value_at)), number,
                                   static_cast<int>(first) + 1, static_cast<int>(value_at) + 1});
    }
    return std::nullopt;
}

// What parse_options makes of a station's command line of `words`.
Options parse_station(const std::vector<std::string>& words) {
    std::vector<const char*> argv{"iicadj", "station"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parse_options(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

Options with_station_file(const Options& given, int argc, const char* const* argv,
                          const std::string& default_file) {
    const std::string path = given.config.empty() ? default_file : given.config;
    auto no_recipe = [&](const Options& o) {
        if (!o.recipe.empty()) return o;
        return usage_error("station needs a recipe file: give it, or recipe = FILE in " + path);
    };
    struct stat st {};
    // Only a missing default file is passed over. One named by --config, or a default that exists
    // but cannot be read, goes on to read_whole and is refused there.
    if (given.config.empty() && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return no_recipe(given);
    // `why` brings its own leading colon, giving either "FILE: reason" or "FILE:3:11: reason".
    auto refused = [&](const std::string& why) {
        Options o = usage_error(path + why);
        o.with_usage = false;
        return o;
    };

    std::string why;
    const std::optional<std::string> text = read_whole(path, why);
    if (!text) return refused(": " + why);
    std::vector<Setting> settings;
    if (std::optional<Fault> fault = read_settings(*text, settings))
        return refused(fmt::format(":{}:{}: {}", fault->line, fault->column, fault->why));

    // What the command line gives: its options, and whether it names a bus.
    std::vector<std::string> command_line;
    // The words after the program's name and the command; parse_station puts those two back.
    for (int i = 2; i < argc; ++i) command_line.emplace_back(argv[i]);
    std::set<std::string, std::less<>> given_options;
    bool bus_given = false;
    {
        cli::Reader reader(cli::iicadj_commands(), "", argc - 1, argv + 1);
        while (std::optional<cli::Arg> arg = reader.next())
            if (arg->option) {
                given_options.emplace(arg->option->name);
                bus_given = bus_given || is_bus(arg->option->name);
            }
    }

    // Each setting in turn is added to what the file gave before it and the
    // command line, so a value the option refuses, or one that does not go
    // with the rest, is blamed on its own line.
    std::vector<std::string> from_file;
    std::map<std::string, int, std::less<>> first_line;
    for (const Setting& s : settings) {
        auto fault = [&](int column, const std::string& text) {
            return refused(fmt::format(":{}:{}: {}", s.line, column, text));
        };
        const bool recipe = s.key == "recipe";
        const cli::Option* option = recipe ? nullptr : option_of(s.key);
        if (!recipe && !option)
            return fault(s.key_column,
                         fmt::format("unknown key '{}': a key is recipe or an option of iicadj "
                                     "station that takes a value, without its dashes",
                                     s.key));
        // Recorded before the command line's precedence is looked at, so a repeated key is refused
        // even where its value would be ignored.
        if (auto [at, fresh] = first_line.emplace(s.key, s.line); !fresh)
            return fault(s.key_column,
                         fmt::format("{} given twice (first on line {})", s.key, at->second));
        if (recipe) {
            if (!given.recipe.empty()) continue;
            if (s.value.empty()) return fault(s.value_column, "recipe needs a file");
            // The recipe goes in as a bare word, which with a leading dash would look like an
            // option.
            if (s.value[0] == '-')
                return fault(
                    s.value_column,
                    fmt::format("a recipe's name that begins with - is given as ./{}", s.value));
            from_file.insert(from_file.begin(), s.value);
            continue;
        }
        // One bus on the command line drops whatever bus the file names: with --lpt typed, an i2c
        // line is ignored rather than joined to it. A value dropped here is not checked.
        if (given_options.contains(option->name) || (bus_given && is_bus(option->name))) continue;
        // Called only for what it throws; its result is not used.
        if (option->name == "--log-server") {
            try {
                runlog::describe_server(s.value);  // a password in it is refused here
            } catch (const runlog::Error& error) {
                return fault(s.value_column, error.what());
            }
        }
        std::vector<std::string> words = from_file;
        // Name and value are one word, so a value that is empty or begins with a dash stays with
        // its option.
        words.push_back(std::string(option->name) + "=" + s.value);
        words.insert(words.end(), command_line.begin(), command_line.end());
        const Options tried = parse_station(words);
        if (tried.action == Action::Usage) return fault(s.value_column, tried.error);
        // The word just tried: `words` began as a copy of `from_file`, so it sits at the index
        // equal to that list's present size.
        from_file.push_back(words[from_file.size()]);
    }
    // Parsed once more, since a recipe line is added without a trial of its own and the file may
    // hold no settings at all.
    std::vector<std::string> words = from_file;
    words.insert(words.end(), command_line.begin(), command_line.end());
    Options merged = parse_station(words);
    merged.config = path;
    // Anything but a station to run, such as a usage error, goes back as it is, before a recipe is
    // asked for.
    if (merged.action != Action::Station) return merged;
    return no_recipe(merged);
}

}  // namespace app
