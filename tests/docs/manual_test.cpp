// The manual pages say what --help says: every option (with its argument),
// every fault of the simulated monitor and every command of the model tool
// listed in one is listed in the other, and neither mentions an option that
// is not listed. Both sides are parsed: the programs' own --help output and
// the roff source of the pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_kit.h"

namespace {

using test::lines_of;
using test::read_file;
using test::run;

// toupper is undefined for a negative char, so each byte goes through unsigned char first, which
// matters for bytes above 127.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Blanks run together, none at the ends.
std::string squeeze(const std::string& text) {
    // A blank or tab is added as one space, and not at all while the result is empty or already
    // ends in one, so "  a \t b " comes out as "a b".
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// --- roff -------------------------------------------------------------------

// The escapes the pages use, as plain text; "\c" (join with the next line)
// is kept for the caller.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // This steps onto the escaped character, and the loop's own ++i then passes it. The
        // branches below move i further only for escapes longer than two characters.
        char next = text[++i];
        if (next == '-') {
            out += '-';
        } else if (next == 'e') {
            out += '\\';
        } else if (next == '&' || next == '%') {
        } else if (next == 'f' && i + 1 < text.size()) {
            ++i;  // a font change: \fB, \fI, \fR, \fP
        } else if (next == '(' && i + 2 < text.size()) {
            i += 2;  // a named glyph such as \(em: not part of any name
            out += ' ';
        } else if (next == 'c') {
            // Both characters stay in the output, because tags() looks for them at the end of the
            // text to know that the tag goes on with the next line.
            out += "\\c";
        } else {
            out += next;
        }
    }
    return out;
}

// The arguments of a macro line: blank-separated, "double quoted" ones whole.
std::vector<std::string> macro_arguments(const std::string& rest) {
    // Quotes keep the blanks inside them: `\-\-lpt " device"` gives the two arguments `\-\-lpt`
    // and ` device`, the second with its leading blank. Escapes are left alone here, since
    // roff_text() resolves them after the joining.
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i == rest.size()) break;
        std::string argument;
        if (rest[i] == '"') {
            // A quote that is never closed runs to the end of the line. The ++i after the loop
            // then takes i one past the size, which the outer condition still ends on.
            for (++i; i < rest.size() && rest[i] != '"'; ++i) argument += rest[i];
            ++i;
        } else {
            for (; i < rest.size() && rest[i] != ' '; ++i) argument += rest[i];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// One source line as the text it shows. The font macros of two letters
// (.BI, .BR, .IR, ...) join their arguments without blanks, .B and .I with.
std::string roff_text(const std::string& line) {
    // Lines that are not macros, those without a leading dot, are shown as they are apart from
    // their escapes.
    if (line.empty() || line[0] != '.') return unescape(line);
    std::size_t blank = line.find(' ');
    std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::vector<std::string> arguments = macro_arguments(rest);
    // The length of the macro's name decides the joining. `.BI \-\-lpt " device"` has a two-letter
    // name, so its arguments join to "--lpt device" with the blank from inside the quotes, while
    // `.B a b` gets its blank from here.
    std::string joint = macro.size() == 2 ? "" : " ";
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) out += (i ? joint : "") + arguments[i];
    // The escapes are resolved last, on the joined text. Done earlier, a glyph that turns into a
    // blank or an escape that yields a quote could change how the line is split.
    return unescape(out);
}

// The lines are kept as raw roff, because tags() needs to see the macros and roff_mentions() the
// escaped dashes.
struct ManPage {
    std::map<std::string, std::vector<std::string>> sections;  // title -> source lines
};

ManPage parse_man(const std::string& source) {
    ManPage page;
    // Points into the map at the section being filled, and is null until the first .SH, so the
    // lines before it are dropped. Adding further sections does not move existing map elements, so
    // the pointer stays good.
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : lines_of(source)) {
        // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
        // with" test.
        if (line.rfind(".SH ", 0) == 0) {
            std::string title = line.substr(4);
            title.erase(std::remove(title.begin(), title.end(), '"'), title.end());
            // A title met a second time finds its earlier entry, and the new lines are appended to
            // it.
            current = &page.sections[title];
        } else if (current) {
            current->push_back(line);
        }
    }
    return page;
}

// The tags of the .TP entries of a section, as plain text.
std::vector<std::string> tags(const ManPage& page, const std::string& section) {
    std::vector<std::string> out;
    auto found = page.sections.find(section);
    // A page without the section gives an empty list, not a failure; the callers decide whether
    // that counts as a difference.
    if (found == page.sections.end()) return out;
    const std::vector<std::string>& lines = found->second;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The line has to be exactly ".TP"; one with an indentation argument after it is not taken
        // as an entry.
        if (lines[i] != ".TP") continue;
        std::string tag;
        // The tag is the line after .TP, plus each further line for as long as the text so far
        // ends in "\c". The marker is cut off before the next piece is added, so the pieces meet
        // without a blank.
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            tag += roff_text(lines[j]);
            if (tag.size() < 2 || tag.substr(tag.size() - 2) != "\\c") break;
            tag.resize(tag.size() - 2);
        }
        out.push_back(squeeze(tag));
    }
    return out;
}

// Every "--name" written in `source` (roff writes it \-\-name, a dash
// inside the name \- too).
std::set<std::string> roff_mentions(const std::string& source) {
    std::set<std::string> out;
    // The name's first part is followed by any number of dashed parts, each dash with or without
    // its backslash. From `\-\-no\-such` the group takes `no\-such`, which unescape() turns into
    // "no-such". A dash with no letter or digit after it is not part of the name.
    static const std::regex option(R"(\\-\\-([a-z][a-z0-9]*(?:\\?-[a-z0-9]+)*))");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), option);
         it != std::sregex_iterator(); ++it)
        out.insert("--" + unescape((*it)[1].str()));
    return out;
}

// Puts the section's raw lines back together for roff_mentions(). A section that does not exist
// gives an empty text, hence no mentions.
std::string section_source(const ManPage& page, const std::string& section) {
    std::string out;
    auto found = page.sections.find(section);
    if (found != page.sections.end())
        for (const std::string& line : found->second) out += line + '\n';
    return out;
}

// --- help text --------------------------------------------------------------

std::set<std::string> plain_mentions(const std::string& text) {
    std::set<std::string> out;
    static const std::regex option(R"(--[a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

// The usage lines: everything before the first empty line.
std::string usage_part(const std::string& help) {
    // Without an empty line find() returns npos, and substr() then takes the whole text as usage.
    std::size_t end = help.find("\n\n");
    return help.substr(0, end);
}

// An entry of the option list, indented by two blanks: "--name" with its
// argument in capitals if it has one ("--lpt DEVICE"), or a fault, "name" or
// "name=ARG"; the description follows after one blank or more.
bool listed_entry(const std::string& line, std::string& entry, bool& option) {
    // Group 1 is the name, group 2 the argument, which must start with a capital exactly one blank
    // or "=" after the name. "  --vcd FILE  text" gives both groups; in "  --xml  XML" the second
    // blank makes XML part of the description. A description set one blank after an option without
    // an argument must therefore not begin with a capital.
    static const std::regex option_entry(
        R"(^  (--[a-z][a-z0-9-]*|-[a-z])(?:[ =]([A-Z][^ ]*))?(?: .*)?$)");
    // A lower-case letter must follow the two blanks directly, so lines indented deeper are passed
    // over, and so are options, which start with a dash.
    static const std::regex fault_entry(R"(^  ([a-z][a-z0-9-]*(?:=[^ ]+)?)(?: .*)?$)");
    std::smatch match;
    if (std::regex_match(line, match, option_entry)) {
        entry = match[1].str();
        // The argument is always put after one blank, so "--name=ARG" and "--name ARG" become the
        // same entry, in the form the page's tags have.
        if (match[2].matched) entry.append(" ").append(match[2].str());
        option = true;
        return true;
    }
    if (std::regex_match(line, match, fault_entry)) {
        entry = match[1].str();
        option = false;
        return true;
    }
    return false;
}

// --- comparisons ------------------------------------------------------------

// Says what one side lists and the other does not, for `what` (options,
// faults, commands), compared without regard to case.
void compare_lists(const std::string& what, const std::vector<std::string>& help,
                   const std::vector<std::string>& man, std::vector<std::string>& differences) {
    // Case is ignored because --help writes an argument as DEVICE where the page has device. The
    // sets also make order and repetition irrelevant, while the messages quote each item as its
    // own side spells it.
    std::set<std::string> in_help, in_man;
    for (const auto& item : help) in_help.insert(upper(item));
    for (const auto& item : man) in_man.insert(upper(item));
    for (const auto& item : help)
        if (!in_man.count(upper(item)))
            differences.push_back(what + " '" + item + "' is in --help, not in the manual page");
    for (const auto& item : man)
        if (!in_help.count(upper(item)))
            differences.push_back(what + " '" + item + "' is in the manual page, not in --help");
}

// This goes one way: a mentioned name has to be listed, but a listed one need not be mentioned
// elsewhere.
void mentions_listed(const std::string& where, const std::set<std::string>& mentions,
                     const std::vector<std::string>& listed,
                     std::vector<std::string>& differences) {
    std::set<std::string> names;
    // The name ends at the first blank, so "--lpt DEVICE" is entered as "--lpt"; an entry without
    // an argument is taken whole.
    for (const auto& item : listed) names.insert(item.substr(0, item.find(' ')));
    for (const auto& name : mentions)
        if (!names.count(name)) differences.push_back(where + " mentions " + name + ", no option");
}

// Everything in which `iicadj --help` and the page iicadj(1) differ.
std::vector<std::string> compare_iicadj(const std::string& help, const std::string& man_source) {
    std::vector<std::string> differences;
    std::vector<std::string> help_options, help_faults;
    for (const std::string& line : lines_of(help)) {
        std::string entry;
        bool option = false;
        if (listed_entry(line, entry, option))
            (option ? help_options : help_faults).push_back(entry);
    }
    ManPage page = parse_man(man_source);
    std::vector<std::string> man_options = tags(page, "OPTIONS");
    std::vector<std::string> man_faults = tags(page, "FAULTS");
    if (help_options.empty()) differences.push_back("--help lists no option");
    if (man_options.empty()) differences.push_back("the manual page lists no option");
    compare_lists("option", help_options, man_options, differences);
    // The read-back commands are listed like faults in --help: an entry the
    // page lists under READ-BACK COMMANDS (by its first word) is a command.
    std::vector<std::string> man_commands, help_commands;
    for (const std::string& tag : tags(page, "READ-BACK COMMANDS"))
        man_commands.push_back(tag.substr(0, tag.find(' ')));
    std::erase_if(help_faults, [&](const std::string& entry) {
        if (std::find(man_commands.begin(), man_commands.end(), entry) == man_commands.end())
            return false;
        help_commands.push_back(entry);
        return true;
    });
    compare_lists("fault", help_faults, man_faults, differences);
    compare_lists("command", help_commands, man_commands, differences);

    mentions_listed("--help", plain_mentions(help), help_options, differences);
    mentions_listed("the manual page", roff_mentions(man_source), man_options, differences);
    std::set<std::string> usage = plain_mentions(usage_part(help));
    std::set<std::string> synopsis = roff_mentions(section_source(page, "SYNOPSIS"));
    for (const auto& name : usage)
        if (!synopsis.count(name))
            differences.push_back("the usage shows " + name + ", the SYNOPSIS does not");
    for (const auto& name : synopsis)
        if (!usage.count(name))
            differences.push_back("the SYNOPSIS shows " + name + ", the usage does not");
    return differences;
}

// Everything in which `iicadj-model --help` and iicadj-model(1) differ.
std::vector<std::string> compare_model_tool(const std::string& help,
                                            const std::string& man_source) {
    std::vector<std::string> differences;
    std::vector<std::string> help_commands;
    // The command is matched as short as possible and ends at two or more blanks, where its
    // description starts, or at the end of the line. A greedy match would swallow the description
    // too.
    static const std::regex usage_line(R"(^(?:usage:)?\s+iicadj-model (.*?)(?:\s{2,}.*)?$)");
    // A command too long for one line goes on with its options, indented.
    static const std::regex more_options(R"(^\s+(\[.*?)(?:\s{2,}.*)?$)");
    // A line opening with "[" is added to the command before it, and ignored if there is none yet.
    // The command pattern is tried first, so a line naming the program always starts a new entry.
    for (const std::string& line : lines_of(usage_part(help))) {
        std::smatch match;
        if (std::regex_match(line, match, usage_line))
            help_commands.push_back(squeeze(match[1]));
        else if (!help_commands.empty() && std::regex_match(line, match, more_options))
            help_commands.back().append(" ").append(squeeze(match[1]));
    }
    std::vector<std::string> man_commands = tags(parse_man(man_source), "COMMANDS");
    // The help side alone needs this check: if just the page's list is empty, compare_lists()
    // reports every command of the help as missing from it.
    if (help_commands.empty()) differences.push_back("--help lists no command");
    compare_lists("command", help_commands, man_commands, differences);
    return differences;
}

// No differences give an empty string, so a test that compares with "" prints the whole list when
// it fails.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + '\n';
    return out;
}

const std::string kIicadjPage = std::string(IICADJ_MAN_DIR) + "/iicadj.1";
const std::string kModelPage = std::string(IICADJ_MAN_DIR) + "/iicadj-model.1";
const std::string kLogPage = std::string(IICADJ_MAN_DIR) + "/iicadj-log.1";
const std::string kReportPage = std::string(IICADJ_MAN_DIR) + "/iicadj-report.1";

// Declared ahead because the test of the log page uses both before their definitions further down.
std::string with_after(std::string text, const std::string& anchor, const std::string& added);
bool reports(const std::vector<std::string>& differences, const std::string& part);

std::string iicadj_help() { return run(std::string(IICADJ_BINARY) + " --help"); }
std::string model_help() { return run(std::string(IICADJ_MODEL_TOOL) + " --help"); }

// --- the pages as built -----------------------------------------------------

TEST(ManualPages, IicadjListsWhatHelpLists) {
    const std::string help = iicadj_help();
    const std::string man = read_file(kIicadjPage);
    // Checks that the program ran and printed its options before anything is compared, and shows
    // the output if it did not.
    ASSERT_NE(help.find("--lpt"), std::string::npos) << help;
    ASSERT_FALSE(man.empty()) << kIicadjPage;
    EXPECT_EQ(joined(compare_iicadj(help, man)), "");
}

// `iicadj log --help` and iicadj-log(1): the same rules, its commands
// aside (the page's COMMANDS, the help's one-blank list).
TEST(ManualPages, LogCommandsListWhatHelpLists) {
    const std::string help = run(std::string(IICADJ_BINARY) + " log --help");
    const std::string man = read_file(kLogPage);
    ASSERT_NE(help.find("--log-server URL"), std::string::npos) << help;
    ASSERT_FALSE(man.empty()) << kLogPage;
    EXPECT_EQ(joined(compare_iicadj(help, man)), "");
    // The text goes in right after "  --csv ", so that option's description ends up on the new
    // line. The quote closing '--xml' in the expected message also proves that XML, two blanks
    // away, was not taken as an argument.
    EXPECT_TRUE(reports(compare_iicadj(with_after(help, "  --csv ", "\n  --xml  XML"), man),
                        "'--xml' is in --help"));
}

TEST(ManualPages, ReportListsWhatHelpLists) {
    const std::string help = run(std::string(IICADJ_BINARY) + " report --help");
    const std::string man = read_file(kReportPage);
    ASSERT_NE(help.find("--line"), std::string::npos) << help;
    ASSERT_FALSE(man.empty()) << kReportPage;
    EXPECT_EQ(joined(compare_iicadj(help, man)), "");
}

TEST(ManualPages, ModelToolListsWhatHelpLists) {
    const std::string help = model_help();
    const std::string man = read_file(kModelPage);
    ASSERT_NE(help.find("iicadj-model build"), std::string::npos) << help;
    ASSERT_FALSE(man.empty()) << kModelPage;
    EXPECT_EQ(joined(compare_model_tool(help, man)), "");
}

// The parsers see what is there: the real pages yield the known entries.
TEST(ManualPages, ParsersFindTheEntries) {
    ManPage page = parse_man(read_file(kIicadjPage));
    std::vector<std::string> options = tags(page, "OPTIONS");
    // The tags keep the page's own lower case here, since upper-casing happens later, in
    // compare_lists().
    EXPECT_NE(std::find(options.begin(), options.end(), "--lpt device"), options.end());
    EXPECT_NE(std::find(options.begin(), options.end(), "--version"), options.end());
    std::vector<std::string> faults = tags(page, "FAULTS");
    EXPECT_NE(std::find(faults.begin(), faults.end(), "nack=K[:M]"), faults.end());
    std::vector<std::string> commands = tags(parse_man(read_file(kModelPage)), "COMMANDS");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "dump model.SFD [text]"), commands.end());
}

// --- a change on one side only is caught ------------------------------------

std::string with_after(std::string text, const std::string& anchor, const std::string& added) {
    // Just the first occurrence counts. If the anchor is missing the text comes back unchanged,
    // and the expected difference then fails to appear, so a stale anchor shows up as a failed
    // test.
    std::size_t at = text.find(anchor);
    if (at == std::string::npos) return text;
    return text.insert(at + anchor.size(), added);
}

bool reports(const std::vector<std::string>& differences, const std::string& part) {
    return std::any_of(differences.begin(), differences.end(),
                       [&](const std::string& d) { return d.find(part) != std::string::npos; });
}

TEST(ManualPages, ADifferenceOnEitherSideIsReported) {
    const std::string help = iicadj_help();
    const std::string man = read_file(kIicadjPage);
    // The unaltered texts must agree first; otherwise a difference found below might not come from
    // the alteration.
    ASSERT_TRUE(compare_iicadj(help, man).empty());
    struct Case {
        const char* name;
        std::string help;
        std::string man;
        // A part of the message expected. The quotes or the comma in it pin down where the name
        // ends: "--no-such," would not be found if the name had been cut at "--no".
        const char* reported;
    };
    const Case cases[] = {
        {"a new option in --help only",
         with_after(help, "  --vcd FILE", "\n  --slow N       slower bus"), man, "'--slow N'"},
        {"a new option in --help only, its text one blank after it",
         with_after(help, "  --vcd FILE", "\n  --bus-speed HZ the bus clock"), man,
         "'--bus-speed HZ'"},
        {"a new option in the page only", help,
         with_after(man, ".SH OPTIONS\n", ".TP\n.BI \\-\\-extra \" n\"\nMore.\n"), "'--extra n'"},
        {"an option's argument renamed", help,
         std::regex_replace(man, std::regex(R"(\.BI \\-\\-lpt " device")"),
                            ".BI \\-\\-lpt \" port\""),
         "'--lpt port'"},
        {"a new fault in --help only",
         with_after(help, "  absent         the monitor never answers\n",
                    "  flaky=N        every Nth byte is lost\n"),
         man, "'flaky=N'"},
        {"a fault in the page only", help, with_after(man, ".SH FAULTS\n", ".TP\n.B slow\nSlow.\n"),
         "'slow'"},
        {"the page mentions an option that is gone", help,
         with_after(man, ".SH DESCRIPTION\n", "Use \\-\\-old here.\n"), "--old"},
        {"the page mentions a dashed option that is gone", help,
         with_after(man, ".SH DESCRIPTION\n", "Use \\-\\-no\\-such here.\n"), "--no-such,"},
        {"the usage leaves out an option the synopsis shows",
         std::regex_replace(help, std::regex(R"( \[--vcd FILE\])"), ""), man,
         "the SYNOPSIS shows --vcd, the usage does not"},
    };
    for (const Case& c : cases) {
        // The expected message has to be among the differences, not the only one. Renaming an
        // argument gives two, for instance: '--lpt DEVICE' missing from the page and '--lpt port'
        // missing from the help.
        std::vector<std::string> differences = compare_iicadj(c.help, c.man);
        EXPECT_TRUE(reports(differences, c.reported)) << c.name << ":\n" << joined(differences);
    }
}

TEST(ManualPages, AModelToolCommandOnOneSideOnlyIsReported) {
    const std::string help = model_help();
    const std::string man = read_file(kModelPage);
    ASSERT_TRUE(compare_model_tool(help, man).empty());
    std::string more_help =
        with_after(help, "       iicadj-model --help\n", "       iicadj-model check MODEL.SFD\n");
    EXPECT_TRUE(reports(compare_model_tool(more_help, man), "'check MODEL.SFD'"));
    // The two arguments of .BI join to "edit model.SFD", the blank coming from inside the quotes.
    std::string more_man = with_after(man, ".SH COMMANDS\n", ".TP\n.BI edit \" model.SFD\"\nX.\n");
    EXPECT_TRUE(reports(compare_model_tool(help, more_man), "'edit model.SFD'"));
}

// --- the guide ----------------------------------------------------------------

// A synopsis entry by entry: a line that begins with "iicadj" (after
// "usage:") begins one, an indented line goes on with it; a note after
// three blanks or more is left out, blanks run together.
std::vector<std::string> synopsis_entries(const std::string& block) {
    std::vector<std::string> entries;
    for (std::string line : lines_of(block)) {
        if (line.rfind("usage:", 0) == 0) line = line.substr(6);
        const std::size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) continue;
        line = line.substr(text);
        if (std::size_t note = line.find("   "); note != std::string::npos) line.resize(note);
        if (line.rfind("iicadj", 0) == 0 || entries.empty())
            entries.push_back(squeeze(line));
        else
            entries.back().append(" ").append(squeeze(line));
    }
    return entries;
}

// The guide's section `title` ("## The command line"), to the next one.
std::string guide_section(const std::string& guide, const std::string& title) {
    const std::size_t at = guide.find(std::string("\n").append(title).append("\n"));
    if (at == std::string::npos) return "";
    const std::size_t end = guide.find("\n## ", at + 1);
    return guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The first block of code in `text`, between its ``` lines.
std::string first_block(const std::string& text) {
    const std::size_t open = text.find("```\n");
    if (open == std::string::npos) return "";
    const std::size_t close = text.find("\n```", open + 4);
    return text.substr(open + 4, close == std::string::npos ? 0 : close - open - 4);
}

std::vector<std::string> guide_synopsis(const std::string& guide) {
    return synopsis_entries(first_block(guide_section(guide, "## The command line")));
}

TEST(Guide, ItsSynopsisIsTheUsage) {
    const std::string guide = read_file(IICADJ_GUIDE);
    const std::vector<std::string> usage = synopsis_entries(usage_part(iicadj_help()));
    ASSERT_GE(usage.size(), 8u);
    EXPECT_EQ(joined(guide_synopsis(guide)), joined(usage));
    // An option the guide leaves out is seen.
    std::string short_of_one = guide;
    const std::size_t option = short_of_one.find(" [--any-monitor]");
    ASSERT_NE(option, std::string::npos);
    short_of_one.erase(option, 16);
    EXPECT_NE(joined(guide_synopsis(short_of_one)), joined(usage));
}

// Where the guide says what the package installs, it names every manual
// page the build makes.
TEST(Guide, ItNamesEveryManualPage) {
    const std::string installing = guide_section(read_file(IICADJ_GUIDE), "## Installing");
    ASSERT_FALSE(installing.empty());
    std::istringstream pages(IICADJ_MAN_PAGES);
    int count = 0;
    for (std::string page; pages >> page; ++count) {
        const std::string name = page.substr(0, page.rfind('.'));
        EXPECT_NE(installing.find(std::string("`man ").append(name).append("`")), std::string::npos)
            << name;
    }
    EXPECT_EQ(count, 4);
}

}  // namespace
