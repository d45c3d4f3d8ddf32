// The station as the PC starts it: the package's systemd unit, its command
// line started the way systemd starts it where systemd cannot run here (a
// new session whose controlling terminal, and only terminal, is the
// console: a pseudo-terminal in its place; standard output and error a
// stream socket each, as the journal takes them; the environment systemd
// gives a service on a virtual console), and the unit checked by
// systemd-analyze where it is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_kit.h"
#include "support/json_kit.h"
#include "terminal/pty.h"

namespace {

using namespace e2e;

const std::string kUnit = IICADJ_STATION_UNIT;

// The unit's [Service] settings, a key's values in order.
std::map<std::string, std::vector<std::string>> service_settings(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    bool service = false;
    for (const std::string& line : lines_of(text)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            service = line == "[Service]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (service && equals != std::string::npos)
            out[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Reads what is there on `fd` into `into`, waiting up to `wait`; false at
// its end.
bool take(int fd, std::string& into, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// `command` started as systemd starts a service on a virtual console, in
// the folder `work`: a new session, the console its controlling terminal and
// standard input, standard output and error the journal's stream, the
// environment systemd gives it (no HOME, no login's locale, the console's
// terminal type).
struct Started {
    pid_t pid = -1;
    int journal = -1;  // the test's end of the stream
};
Started start_as_systemd(std::vector<std::string> command, const std::string& work,
                         const test::Pty& console) {
    int stream[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);  // a station that hangs fails the test instead of holding it
        ::setsid();
        if (::ioctl(console.slave, TIOCSCTTY, 0) != 0) ::_exit(96);
        ::dup2(console.slave, 0);
        ::dup2(stream[1], 1);
        ::dup2(stream[1], 2);
        ::close(console.slave);
        ::close(console.master);
        if (::chdir(work.c_str()) != 0) ::_exit(97);
        std::vector<char*> argv;
        for (std::string& w : command) argv.push_back(w.data());
        argv.push_back(nullptr);
        char path[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
        char term[] = "TERM=linux";
        char invocation[] = "INVOCATION_ID=0f1e2d3c4b5a69788796a5b4c3d2e1f0";
        char* env[] = {path, term, invocation, nullptr};
        ::execve(argv[0], argv.data(), env);
        ::_exit(98);
    }
    ::close(stream[1]);
    return {pid, stream[0]};
}

// The exit status of `started`, and the rest of what it wrote to the
// journal into `lines`.
int ended(const Started& started, std::string& lines) {
    int status = -1;
    ::waitpid(started.pid, &status, 0);
    while (take(started.journal, lines, 100ms)) {  // to its end: the station's is gone
    }
    ::close(started.journal);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StationService, TheUnitsCommandLineRunsOnAConsoleWithTheJournalForItsOutput) {
    const auto settings = service_settings(read_file(kUnit));
    // What makes the console the station's terminal and the journal its
    // output, and brings it back whenever it ends.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"StandardInput", "tty"},
                                                          {"StandardOutput", "journal"},
                                                          {"StandardError", "journal"},
                                                          {"TTYPath", "/dev/%I"},
                                                          {"WorkingDirectory", "/var/lib/iicadj"},
                                                          {"Restart", "always"},
                                                          {"RestartPreventExitStatus", "2"}}) {
        ASSERT_EQ(settings.count(key), 1u) << key;
        EXPECT_EQ(settings.at(key), std::vector<std::string>{value}) << key;
    }
    ASSERT_EQ(settings.count("ExecStart"), 1u);
    std::vector<std::string> command = words(settings.at("ExecStart").front());
    ASSERT_EQ(command.size(), 2u);
    EXPECT_EQ(std::filesystem::path(command[0]).filename(), "iicadj");
    EXPECT_EQ(command[1], "station");

    // The work folder the unit names, here the test's; the sample station
    // file in place of /etc/iicadj/station.conf.
    Folder folder;
    const std::string work = folder.path;
    for (const char* file : {"CM1795.SFD", "MNT.WRK", "CM1795-recipe.txt"})
        run("cp " + quote(std::string(IICADJ_DEMO_DIR) + "/" + file) + " " + quote(work));
    folder.write("station.conf", read_file(IICADJ_SAMPLE_STATION_FILE));
    command[0] = kBinary;
    command.insert(command.end(), {"--config", "station.conf"});

    test::Pty console;
    ASSERT_TRUE(console.ok());
    const Started station = start_as_systemd(command, work, console);
    ASSERT_GT(station.pid, 0);
    std::string screen, lines;
    auto until = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            screen += console.output(20ms);
            if (!take(station.journal, lines, 20ms)) break;
        }
        return done();
    };
    // The operator signs in first: the sample file names none.
    ASSERT_TRUE(until([&] { return screen.find("OPERATOR :") != std::string::npos; }))
        << screen << lines;
    console.type("Ann\r");
    ASSERT_TRUE(until([&] { return screen.find("SERIAL :") != std::string::npos; }))
        << screen << lines;
    console.type("7A1K40001\r");
    EXPECT_TRUE(until([&] { return lines.find("\"type\":\"run\"") != std::string::npos; }))
        << lines;
    EXPECT_TRUE(until([&] { return screen.find("\xE2\x96\x88") != std::string::npos; }));
    console.type("\x1b");  // Esc: the station ends, and systemd starts it again
    EXPECT_EQ(ended(station, lines), 0) << lines;

    // The journal has the unit's lines and the station's word at its end;
    // the console has the screen and none of them.
    std::string units;
    std::vector<std::string> said_at_end;
    for (const std::string& line : lines_of(lines))
        if (line.starts_with("{"))
            units += line + "\n";
        else
            said_at_end.push_back(line);
    EXPECT_EQ(said_at_end, std::vector<std::string>{"iicadj: this station ran its units on the "
                                                    "simulated monitor, not on real ones (no "
                                                    "--lpt or --i2c)"});
    const std::vector<test::Json> parsed = test::json_lines(units);
    ASSERT_EQ(parsed.size(), 6u) << lines;  // five steps and the run
    EXPECT_TRUE(test::is_run_line(parsed.back())) << parsed.back().dump();
    EXPECT_EQ(parsed.back()["serial"], "7A1K40001");
    EXPECT_EQ(parsed.back()["station"], "bench-1");  // from the station file
    EXPECT_EQ(parsed.back()["operator"], "Ann");     // signed in on the console
    EXPECT_EQ(parsed.back()["outcome"], "pass");
    EXPECT_EQ(screen.find("\"type\""), std::string::npos);
    // The log the station file names, in the work folder.
    EXPECT_TRUE(std::filesystem::exists(work + "/log.db"));

    // A station file it refuses: said in the journal, status 2, the one the
    // unit does not start again after.
    folder.write("station.conf", "recipe = CM1795-recipe.txt\ntimeout = soon\n");
    test::Pty second;
    const Started refused = start_as_systemd(command, work, second);
    std::string said;
    EXPECT_EQ(ended(refused, said), 2);
    EXPECT_EQ(said, "iicadj: station.conf:2:11: --timeout is the seconds to wait, 0.001 to 3600\n");
    EXPECT_EQ(second.output(), "");
}

// The unit as systemd reads it, the program where it names it replaced by
// the one built here: no warning, no unknown key.
TEST(StationService, SystemdFindsNothingWrongWithTheUnit) {
    int status = -1;
    run("systemd-analyze --version >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    Folder folder;
    const std::string unit = folder.path + "/iicadj-station@.service";
    std::string text = read_file(kUnit);
    const std::string installed = words(service_settings(text).at("ExecStart").front())[0];
    text.replace(text.find("ExecStart=" + installed), 10 + installed.size(),
                 "ExecStart=" + kBinary);
    {
        std::ofstream out(unit);
        out << text;
    }
    const std::string said = run("cd " + quote(folder.path) +
                                     " && systemd-analyze verify --man=no "
                                     "iicadj-station@tty2.service 2>&1",
                                 &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
    // The check sees a fault.
    {
        std::ofstream out(unit, std::ios::app);
        out << "TTYPaht=/dev/%I\n";
    }
    EXPECT_NE(run("cd " + quote(folder.path) +
                  " && systemd-analyze verify --man=no iicadj-station@tty2.service 2>&1"),
              "");
}

}  // namespace
