#include "app/log_report/log_choice.h"

#include "log/bench_log.h"
#include "log/postgres_db.h"
#include "platform/utf8.h"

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
        auto ms = runrecord::parse_utc(value);
        if (!ms)
            return name + " '" + value + "' is no time: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], UTC";
        (name == "--since" ? filter.since_ms : filter.until_ms) = ms;
    } else if (name == "--station") {
        filter.station = value;
    }
    return "";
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

std::unique_ptr<runlog::Store> open_chosen_log(const LogChoice& choice) {
    std::string server = choice.server_given ? choice.server
                         : choice.file_given ? std::string()
                                             : runlog::default_log_server();
    if (!server.empty()) return runlog::open_server_log(server, false);
    return runlog::open_bench_log(choice.file_given ? choice.file : runlog::default_log_path(),
                                  false);
}

}  // namespace app
