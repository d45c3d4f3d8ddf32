// The station file: its settings fill in what the station's command line
// leaves out, the command line winning; a bad key or value is refused with
// its line and column, status 2 and no usage after it.
#include "app/production/station_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/options.h"
#include "support/shell_kit.h"
#include "support/work_dir.h"

namespace {

// The station's command line `words` (after "iicadj station") read with the
// station file `file` (none: a default file that is not there).
app::Options station(const std::vector<std::string>& words, const std::string& file = "") {
    std::vector<const char*> argv{"iicadj", "station"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    const int argc = static_cast<int>(argv.size());
    // Parsed once without the file. A missing recipe must pass at this point, since the station
    // file may still supply it.
    const app::Options given = app::parse_options(argc, argv.data());
    EXPECT_EQ(given.action, app::Action::Station) << given.error;
    // The name used when none is given does not exist, and that is accepted: a default file may be
    // missing. A file named by --config may not, as the test of missing.conf shows.
    return app::with_station_file(given, argc, argv.data(),
                                  file.empty() ? "no-such-station.conf" : file);
}

// What the program says of `options` on standard error, and its status.
std::string said(const app::Options& options, int* status) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    *status = app::answer(options, out, err);
    // Standard output is read but not compared; the tests judge only the messages and the status.
    test::captured(out);
    return test::captured(err);
}

TEST(StationFile, GivesWhatTheCommandLineLeavesOut) {
    test::WorkDir dir;
    // A byte-order mark, lines ended as on another system, blanks and tabs
    // around the key and the value, comments on lines of their own and after
    // a value.
    dir.write("station.conf",
              "\xEF\xBB\xBF# bench 4, line 2\r\n"
              "recipe = CM1795-recipe.txt\r\n"
              "\r\n"
              "  station\t=  bench 4   # by the window\n"
              "operator=Ann\n"
              "timeout = 2.5\n"
              "format = text\n"
              "lpt = /dev/parport0\n"
              "bus-delay = 50\n"
              "trace = bus.txt\n"
              "log = units.db\n"
              "log-server = postgresql://line@db.example/iicadj\n"
              "colorimeter = spotread:-y c\n"
              "pattern-command = patgen --port '/dev/tty USB0'\n"
              "before-unit = mes-check 'operation 40'\n"
              "on-result = label-print zebra1\n");
    const app::Options o = station({"--config", "station.conf"});
    ASSERT_EQ(o.action, app::Action::Station) << o.error;
    EXPECT_EQ(o.recipe, "CM1795-recipe.txt");
    // The blank inside the name is kept, while the tab and blanks around it and the comment after
    // it are dropped.
    EXPECT_EQ(o.station_name, "bench 4");
    EXPECT_EQ(o.operator_name, "Ann");
    EXPECT_EQ(o.timeout_seconds, 2.5);
    EXPECT_TRUE(o.text_format);
    EXPECT_EQ(o.lpt, "/dev/parport0");
    EXPECT_EQ(o.bus_delay, 50u);
    EXPECT_EQ(o.trace, "bus.txt");
    EXPECT_EQ(o.log, "units.db");
    EXPECT_EQ(o.log_server, "postgresql://line@db.example/iicadj");
    EXPECT_EQ(o.config, "station.conf");
    EXPECT_EQ(o.colorimeter.kind, app::Options::Colorimeter::Kind::Spotread);
    // The part before the colon chose the kind of instrument; what follows it is split at blanks
    // into separate options.
    EXPECT_EQ(o.colorimeter.options, (std::vector<std::string>{"-y", "c"}));
    // Single quotes keep a blank inside one word, so the device's path stays whole and the quotes
    // themselves are gone.
    EXPECT_EQ(o.pattern_command, (std::vector<std::string>{"patgen", "--port", "/dev/tty USB0"}));
    EXPECT_EQ(o.before_unit, (std::vector<std::string>{"mes-check", "operation 40"}));
    EXPECT_EQ(o.on_result, (std::vector<std::string>{"label-print", "zebra1"}));

    // The default file, read when --config names none.
    const app::Options by_default = station({}, (dir.path() / "station.conf").string());
    EXPECT_EQ(by_default.recipe, "CM1795-recipe.txt");
    EXPECT_EQ(by_default.station_name, "bench 4");
}

TEST(StationFile, TheCommandLineWins) {
    test::WorkDir dir;
    dir.write("station.conf",
              "recipe = CM1795-recipe.txt\n"
              "station = bench-4\n"
              "operator = Ann\n"
              "lpt = /dev/parport0\n"
              "timeout = 20\n"
              "on-result = label-print zebra1\n");
    // The value of --on-result is one word of the command line here and is split into command and
    // argument later, like a value from the file.
    const app::Options o =
        station({"other-recipe.txt", "--config=station.conf", "--station", "bench-9", "--sim",
                 "absent", "--on-result", "label-print zebra2"});
    ASSERT_EQ(o.action, app::Action::Station) << o.error;
    EXPECT_EQ(o.recipe, "other-recipe.txt");
    EXPECT_EQ(o.station_name, "bench-9");
    // The command line says nothing of the operator, so the file's value stands.
    EXPECT_EQ(o.operator_name, "Ann");
    // The command line's bus instead of the file's.
    EXPECT_TRUE(o.lpt.empty());
    EXPECT_TRUE(o.faults.absent);
    EXPECT_EQ(o.timeout_seconds, 20);
    // The command line's command replaces the file's as a whole; the two are not joined or both
    // kept.
    EXPECT_EQ(o.on_result, (std::vector<std::string>{"label-print", "zebra2"}));
    // The recipe given among the options, not first.
    EXPECT_EQ(station({"--config", "station.conf", "third.txt"}).recipe, "third.txt");
}

TEST(StationFile, ABadKeyOrValueIsRefusedWithItsPlace) {
    test::WorkDir dir;
    struct Case {
        std::string text;
        std::vector<std::string> command_line;  // after the file
        std::string refusal;                    // after "station.conf:"
    };
    // Places are line and column, both counted from 1. In "timeout = 0" the value is at column 11.
    // An empty value is placed just after the equals sign, so "station =" gives column 10. In the
    // first case the literal is split before the 4, because \xE94 would be read as a single
    // escape.
    const Case cases[] = {
        {"recipe = r.txt\nstation = B\xE9"
         "4\n",
         {},
         "2:12: a station file is UTF-8 text; the byte 0xE9 here is none"},
        {"station = B\x01\n", {}, "1:12: a control character (0x01) here"},
        {"timeout 10\n", {}, "1:1: a setting is KEY = VALUE, e.g. timeout = 10"},
        {"  = 10\n", {}, "1:3: a setting is KEY = VALUE, e.g. timeout = 10"},
        {"# the unit\nserial = 7A1K40001\n",
         {},
         "2:1: unknown key 'serial': a key is recipe or an option of iicadj station that takes "
         "a value, without its dashes"},
        {"config = other.conf\n",
         {},
         "1:1: unknown key 'config': a key is recipe or an option of iicadj station that takes "
         "a value, without its dashes"},
        {"help = yes\n",
         {},
         "1:1: unknown key 'help': a key is recipe or an option of iicadj station that takes a "
         "value, without its dashes"},
        {"timeout = 10\n\n  timeout = 20\n", {}, "3:3: timeout given twice (first on line 1)"},
        {"timeout = 0\n", {}, "1:11: --timeout is the seconds to wait, 0.001 to 3600"},
        {"timeout = 10 s\n", {}, "1:11: --timeout is the seconds to wait, 0.001 to 3600"},
        {"format = xml\n", {}, "1:10: --format is json or text"},
        {"station =\n", {}, "1:10: --station needs a name"},
        {"sim = nosuch\n", {}, "1:7: --sim: unknown or malformed fault 'nosuch'"},
        {"lpt = /dev/parport0\ni2c = 3\n", {}, "2:7: --lpt and --i2c exclude each other"},
        // A setting that does not go with the command line's bus.
        {"bus-delay = 50\n",
         {"--i2c", "3"},
         "1:13: --bus-delay cannot be used with --i2c: the kernel's adapter times that bus"},
        {"log-server = host=db.example password=Hunter2\n",
         {},
         "1:14: the log server's connection string holds a password: give it in PGPASSWORD or "
         "libpq's password file (~/.pgpass) instead"},
        {"recipe = -r.txt\n", {}, "1:10: a recipe's name that begins with - is given as ./-r.txt"},
        {"recipe =\n", {}, "1:9: recipe needs a file"},
        {"on-result = lp 'open\n", {}, "1:13: --on-result: a single quote left open"},
    };
    for (const Case& c : cases) {
        // One name for all cases, written over each time, so the expected messages can share the
        // same beginning.
        dir.write("station.conf", c.text);
        std::vector<std::string> words = {"--config", "station.conf"};
        // The case's own words follow --config, so a setting in the file can be made to clash with
        // an option of the command line, as bus-delay does with --i2c.
        words.insert(words.end(), c.command_line.begin(), c.command_line.end());
        const app::Options o = station(words);
        int status = 0;
        // The whole of standard error is compared, so a second message or a usage text would fail
        // the case. The call also fills in status, which is why the check of the status comes
        // after it.
        EXPECT_EQ(said(o, &status), "iicadj: station.conf:" + c.refusal + "\n") << c.text;
        EXPECT_EQ(status, 2) << c.text;
    }
}

TEST(StationFile, OnlyARegularFileIsRead) {
    test::WorkDir dir;
    // Opening a FIFO for reading waits for a writer, so the program has to look at the kind of
    // file before it opens it in the ordinary way, or this test would hang.
    ASSERT_EQ(::mkfifo("fifo.conf", 0600), 0);
    ::mkdir("folder.conf", 0700);
    // 65537 bytes, one more than 64 KiB. They are all # and so would be one harmless comment: the
    // size is the only reason to refuse the file.
    dir.write("large.conf", std::string(64 * 1024 + 1, '#'));
    struct Case {
        const char* file;
        const char* refusal;
    };
    const Case cases[] = {
        {"missing.conf", "iicadj: missing.conf: cannot be read: No such file or directory\n"},
        {"fifo.conf", "iicadj: fifo.conf: is not a regular file: a station file is a file\n"},
        {"folder.conf", "iicadj: folder.conf: is not a regular file: a station file is a file\n"},
        {"large.conf", "iicadj: large.conf: is larger than 64 KiB, which no station file is\n"},
    };
    for (const Case& c : cases) {
        int status = 0;
        // A recipe is given on the command line, so the refusal can only come from the file.
        EXPECT_EQ(said(station({"r.txt", "--config", c.file}), &status), c.refusal) << c.file;
        EXPECT_EQ(status, 2);
    }
}

// Without a file, as before: the recipe from the command line, or a
// refusal with the usage that says where else it may come from.
TEST(StationFile, NoFileNoRecipeIsRefused) {
    test::WorkDir dir;
    EXPECT_EQ(station({"r.txt", "--station", "B4"}).station_name, "B4");
    // Must be written before the table below, whose options are read from it while the table is
    // being built.
    dir.write("station.conf", "station = B4\n");
    // The file named in the refusal is the one that was looked at: the default name in the first
    // case, though that file does not exist, and the one from --config in the second, which gives
    // a station but no recipe.
    const struct {
        app::Options options;
        const char* file;
    } cases[] = {{station({}), "no-such-station.conf"},
                 {station({"--config", "station.conf"}), "station.conf"}};
    for (const auto& c : cases) {
        int status = 0;
        const std::string err = said(c.options, &status);
        EXPECT_EQ(status, 2);
        // Only the first line is compared, since the usage text follows it. A bad value in the
        // file, by contrast, gives its one line alone.
        EXPECT_EQ(
            err.substr(0, err.find('\n')),
            std::string("iicadj: station needs a recipe file: give it, or recipe = FILE in ") +
                c.file);
        EXPECT_NE(err.find("usage: iicadj"), std::string::npos) << err;
    }
}

}  // namespace
