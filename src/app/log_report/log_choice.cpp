/*
 * Turns the log and time options of a reading command into an open store. Option values are
 * gathered into a `LogChoice` and a `RunFilter`; the caller then has the server choice checked,
 * opens the log from the same `LogChoice`, and after reading has the misread values reported.
 * Refused option values come back as text, a refused server is printed here, and a log that cannot
 * be opened reaches the caller as `runlog::Error`.
 */
#include "app/log_report/log_choice.h"

#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "log/sqlite_db.h"
#include "platform/utf8.h"
#include "runrecord/local_time.h"

namespace app {

std::string take_log_option(const std::string& name, const std::string& value, LogChoice& choice,
                            runlog::RunFilter& filter) {
    if (name == "--log") {
        choice.file = value;
        choice.file_given = true;
    } else if (name == "--log-server") {
        choice.server = value;
        choice.server_given = true;
    } else if (name == "--since" || name == "--until") {
        auto ms = run_time(value, runrecord::utc_now_ms());
        if (!ms)
            return name + " '" + value +
                   "' is no time: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), or today, "
                   "yesterday, 7d (local days)";
        (name == "--since" ? filter.since_ms : filter.until_ms) = ms;
    } else if (name == "--station") {
        filter.station = value;
    }
    return "";
}

std::optional<std::int64_t> run_time(const std::string& text, std::int64_t now_ms) {
    if (text == "today") return runrecord::local_at(now_ms, 0);
    if (text == "yesterday") return runrecord::local_at(now_ms, -1);
    // At most five digits stand before the `d`, so `std::stoi` cannot overflow, and the first
    // character that is no digit must be that `d`, which keeps out signs and spaces. `7d` gives 1
    // - 7 = -6, six days back; `1d` gives 0, the same as `today`; `0d` goes on to `parse_utc`.
    if (text.size() >= 2 && text.size() <= 6 && text.back() == 'd' &&
        text.find_first_not_of("0123456789") == text.size() - 1 && text[0] != '0')
        return runrecord::local_at(now_ms, 1 - std::stoi(text.substr(0, text.size() - 1)));
    return runrecord::parse_utc(text);
}

bool server_choice_refused(const LogChoice& choice, std::FILE* err) {
    if (!choice.server_given) {
        // The server the environment names: UTF-8 text, as --log-server's.
        const std::string why = pc::variable_refusal("IICADJ_LOG_SERVER");
        if (!why.empty()) std::fprintf(err, "iicadj: %s\n", why.c_str());
        return !why.empty();
    }
    try {
        runlog::describe_server(choice.server);  // a password in it is refused here
        return false;
    } catch (const runlog::Error& error) {
        std::fprintf(err, "iicadj: %s\n", error.what());
        return true;
    }
}

std::unique_ptr<runlog::Store> open_chosen_log(const LogChoice& choice, std::FILE* err) {
    // `--log-server` goes before `--log`, and a given `--log` keeps the default server from being
    // asked for. An empty text here means the bench's file.
    std::string server = choice.server_given ? choice.server
                         : choice.file_given ? std::string()
                                             : runlog::default_log_server();
    if (!server.empty()) return runlog::open_server_log(server, false);
    std::unique_ptr<runlog::Store> log =
        runlog::open_bench_log(choice.file_given ? choice.file : runlog::default_log_path(), false);
    if (auto* file = dynamic_cast<runlog::SqliteDatabase*>(&log->database()))
        if (!file->read_as_is().empty())
            std::fprintf(err, "iicadj: note: the log %s: %s, read only\n", file->where().c_str(),
                         file->read_as_is().c_str());
    return log;
}

void say_problems(const runlog::Store& log, std::FILE* err) {
    const runlog::Problems& problems = log.problems();
    if (problems.count() == 0) return;
    std::fprintf(err,
                 "iicadj: the log %s holds %ld value%s that %s not what its tables say, each "
                 "read as none (0) and the rest read:\n",
                 log.database().where().c_str(), problems.count(), problems.count() == 1 ? "" : "s",
                 problems.count() == 1 ? "is" : "are");
    for (const std::string& said : problems.said()) {
        std::string line;
        // The cast keeps UTF-8 bytes above 0x7F, negative where `char` is signed, from counting as
        // control characters.
        for (char c : said) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        std::fprintf(err, "  %s\n", line.c_str());
    }
    // The count can exceed the texts kept: 25 problems with 20 texts end in "and 5 more".
    if (problems.count() > static_cast<long>(problems.said().size()))
        std::fprintf(err, "  and %ld more\n",
                     problems.count() - static_cast<long>(problems.said().size()));
}

}  // namespace app
