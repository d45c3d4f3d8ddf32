/*
 * Runs the log's SQL on a PostgreSQL server through libpq's non-blocking calls, with a deadline on
 * each exchange. The constructor checks the connection string, polls the connection to completion
 * and sets the session's time limits. A statement then goes through send, flush_out and next,
 * which wait in wait_for; execute_all does the same for a batch in pipeline mode. Failures split
 * in two: lost and wait_for close the connection, after which later statements fail at once, while
 * failed reports a statement's error and leaves a working connection open. Text from libpq passes
 * through clean before it enters a message.
 */
#include "log/postgres_db.h"

#include "log/libpq.h"

#include <fmt/format.h>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace runlog {

namespace {

using Clock = std::chrono::steady_clock;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// `?` placeholders to PostgreSQL's $1, $2 ... (the log's statements hold no
// `?` of their own in a literal).
std::string numbered(std::string_view sql) {
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c != '?') {
            out += c;
            continue;
        }
        // "a = ? AND b = ?" becomes "a = $1 AND b = $2"; numbers start at 1 and follow the order
        // of the params.
        out += '$';
        out += std::to_string(++n);
    }
    return out;
}

// "0.2 s", "5 s": a limit as messages give it.
std::string seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
    return fmt::format("{:.1f} s", static_cast<double>(limit.count()) / 1000.0);
}

// A value that is itself a connection string libpq may expand: a URL, or
// keywords with values.
bool looks_like_conninfo(const std::string& value) {
    // An rfind from position 0 matches only at the start of the value. The test for '=' may catch
    // an ordinary value too, which does no harm: parse_conninfo then fails to read it and reports
    // no password.
    return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0 ||
           value.find('=') != std::string::npos;
}

struct Parsed {
    bool readable = false;
    bool password = false;
    std::string host, port, dbname, user;
};

// The parts of a connection string messages show, and whether it holds a
// password anywhere libpq would take one from: password= and sslpassword=,
// a URL's userinfo and query, and a connection string given as a value
// (`dbname=postgresql://u:PW@h/db`), looked into in turn.
Parsed parse_conninfo(const std::string& conninfo, int depth = 0) {
    Parsed parsed;
    const Libpq& pq = libpq();
    char* error = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // libpq's reason may quote the string, password and all: not shown.
        if (error) pq.PQfreemem(error);
        return parsed;
    }
    parsed.readable = true;
    // libpq ends the array with a null keyword and leaves the value null for an option the string
    // does not give.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        std::string key = o->keyword, value = o->val;
        if (key == "password" || key == "sslpassword") parsed.password = true;
        // The outer string is depth 0, so nested strings are opened down to depth 3 and no
        // further, which bounds the recursion. Only the password flag is taken from a nested
        // string, not its host or user.
        if (depth < 3 && looks_like_conninfo(value) && parse_conninfo(value, depth + 1).password)
            parsed.password = true;
        if (key == "host" || key == "hostaddr") parsed.host = value;
        if (key == "port") parsed.port = value;
        if (key == "dbname") parsed.dbname = value;
        if (key == "user") parsed.user = value;
    }
    // Frees the option strings as well, which is why the parts were copied into Parsed first.
    pq.PQconninfoFree(options);
    return parsed;
}

// A URL's userinfo password ("postgresql://u:PW@h") blanked.
std::string without_url_password(std::string text) {
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        at += 3;
        std::size_t end = text.find_first_of("/@ \"'", at);
        if (end == std::string::npos || text[end] != '@') continue;
        std::size_t colon = text.find(':', at);
        if (colon != std::string::npos && colon < end) {
            text.replace(colon + 1, end - colon - 1, "***");
            // One past the colon plus the three stars, so the search for a further URL resumes
            // behind the replacement.
            at = colon + 4;
        }
    }
    return text;
}

std::string blanked(std::string text, const std::string& secret) {
    // An empty secret would be found at each position, and the loop would insert stars without
    // end.
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.replace(at, secret.size(), "***");
    return text;
}

// The kind of a statement's error by its SQLSTATE.
ErrorKind kind_of_state(const std::string& state) {
    // The first two characters of an SQLSTATE are its class: "23505" gives RunRefused, "40001"
    // Unreachable and "42501" ServerRefused. An empty state, when there was no result to take one
    // from, also ends as ServerRefused.
    std::string group = state.substr(0, 2);
    if (group == "22" || group == "23" || group == "54") return ErrorKind::RunRefused;
    if (group == "08" || group == "53" || group == "57" || group == "40" || group == "58")
        return ErrorKind::Unreachable;
    if (group == "28") return ErrorKind::LoginRefused;
    return ErrorKind::ServerRefused;
}

}  // namespace

std::string without_password(std::string text, const std::string& used) {
    const char* password = std::getenv("PGPASSWORD");
    if (password) text = blanked(std::move(text), password);
    return without_url_password(blanked(std::move(text), used));
}

std::string describe_server(const std::string& conninfo) {
    Parsed parsed = parse_conninfo(conninfo);
    if (!parsed.readable)
        throw Error("the log server's connection string cannot be read", ErrorKind::BadServerName);
    if (parsed.password)
        throw Error(
            "the log server's connection string holds a password: give it in PGPASSWORD or "
            "libpq's password file (~/.pgpass) instead",
            ErrorKind::BadServerName);
    // Shows only what the string itself gives, since PQconninfoParse fills in no defaults: "host=h
    // port=5433 dbname=log" reads "the log server h:5433, database log".
    std::string text =
        "the log server " + (parsed.host.empty() ? std::string("localhost") : parsed.host);
    if (!parsed.port.empty()) text += ":" + parsed.port;
    if (!parsed.dbname.empty()) text += ", database " + parsed.dbname;
    if (!parsed.user.empty()) text += ", user " + parsed.user;
    return text;
}

// Owns one PGresult and clears it once. An empty one is meaningful: next returns it to say that a
// statement's results are over.
struct PostgresDatabase::Result {
    const Libpq* pq = nullptr;
    PGresult* result = nullptr;
    Result() = default;
    Result(const Libpq& library, PGresult* r) : pq(&library), result(r) {}
    Result(Result&& other) noexcept : pq(other.pq), result(other.result) { other.result = nullptr; }
    Result& operator=(Result&& other) noexcept {
        // Swapping hands the old result to the source, which clears it when it goes out of scope,
        // so run can assign to `kept` repeatedly.
        std::swap(pq, other.pq);
        std::swap(result, other.result);
        return *this;
    }
    ~Result() {
        if (result) pq->PQclear(result);
    }
};

PostgresDatabase::PostgresDatabase(const std::string& conninfo, const ServerTimes& times,
                                   int interrupt)
    : pq_(libpq()), where_(describe_server(conninfo)), times_(times), interrupt_(interrupt) {
    // Ours first: the string, expanded after them, may set its own (its
    // connect_timeout cannot outlast the deadline below).
    auto whole_seconds = [](std::chrono::milliseconds ms) {
        // Rounds up, so 1500 ms becomes 2 s, and never gives 0, which libpq takes as no limit for
        // connect_timeout.
        return std::to_string(std::max<long long>(1, (ms.count() + 999) / 1000));
    };
    // tcp_user_timeout is counted in milliseconds, unlike the other two, so it is passed
    // unrounded.
    const std::string connect = whole_seconds(times.connect), idle = whole_seconds(times.exchange),
                      user_timeout = std::to_string(times.exchange.count());
    const char* keys[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {connect.c_str(),  "1",    idle.c_str(), "1", "3", user_timeout.c_str(),
                            conninfo.c_str(), nullptr};
    // The final 1 lets libpq expand the dbname entry as a whole connection string. The call only
    // starts the connection; the loop below completes it.
    conn_ = pq_.PQconnectStartParams(keys, values, 1);
    if (!conn_) throw Error("cannot reach " + where_ + ": out of memory", ErrorKind::Unreachable);
    const auto deadline = Clock::now() + times.connect;
    // libpq asks callers to act before the first PQconnectPoll as if it had just returned
    // PGRES_POLLING_WRITING.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    try {
        while (pq_.PQstatus(conn_) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
               state != PGRES_POLLING_FAILED) {
            wait_for(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, times.connect,
                     "to a connection");
            state = pq_.PQconnectPoll(conn_);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // released here. After wait_for has closed it already, this second close does nothing.
        close();
        throw;
    }
    if (pq_.PQstatus(conn_) != CONNECTION_OK) {
        // The password must be known before clean is called, and all that is needed from the
        // connection must be copied before close frees it.
        if (const char* used = pq_.PQpass(conn_)) used_password_ = used;
        std::string why = clean(trimmed(pq_.PQerrorMessage(conn_)));
        bool needs_password = pq_.PQconnectionNeedsPassword(conn_);
        close();
        // Tested first because this text also contains "authentication failed", which the broader
        // test below would catch with a less helpful message.
        if (contains(why, "password authentication failed"))
            throw Error("cannot log in to " + where_ +
                            ": the server refused the password (PGPASSWORD or ~/.pgpass)",
                        ErrorKind::LoginRefused);
        if (needs_password || contains(why, "no password supplied") ||
            contains(why, "password is required"))
            throw Error("cannot log in to " + where_ +
                            ": the server asks for a password; give it in PGPASSWORD or "
                            "libpq's password file (~/.pgpass)",
                        ErrorKind::LoginRefused);
        if (contains(why, "pg_hba.conf") || contains(why, "authentication failed") ||
            (contains(why, "role \"") && contains(why, "does not exist")) ||
            (contains(why, "database \"") && contains(why, "does not exist")) ||
            contains(why, "permission denied for database"))
            throw Error("cannot log in to " + where_ + ": the server refused it: " + why,
                        ErrorKind::LoginRefused);
        throw Error("cannot reach " + where_ + ": " + why, ErrorKind::Unreachable);
    }
    if (const char* used = pq_.PQpass(conn_)) used_password_ = used;
    // Notices (e.g. "relation already exists, skipping") are not the
    // technician's business.
    pq_.PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // From here sending no longer blocks when the socket is full; what is left stays in libpq's
    // buffer until flush_out writes it.
    pq_.PQsetnonblocking(conn_, 1);
    // The server gives up a statement of its own that outlasts the bound
    // (one waiting for a lock), and a transaction of a bench that went
    // quiet in the middle of it, so that its half-sent runs do not hold
    // their ids there.
    execute("SET statement_timeout = " + std::to_string(times.exchange.count()), {});
    try {
        execute("SET idle_in_transaction_session_timeout = " +
                    std::to_string(2 * times.exchange.count()),
                {});
    } catch (const Error& error) {
        // The error is swallowed only while the connection still stands; if it broke meanwhile,
        // the object would be useless and the constructor fails.
        if (!connected()) throw;  // a server before 9.6 has none: no matter
    }
}

PostgresDatabase::~PostgresDatabase() { close(); }

void PostgresDatabase::close() noexcept {
    pq_.PQfinish(conn_);
    // A null conn_ is what run, execute_all, rollback and connected test for. It also makes close
    // repeatable, as PQfinish accepts null.
    conn_ = nullptr;
}

bool PostgresDatabase::connected() const { return conn_ && pq_.PQstatus(conn_) == CONNECTION_OK; }

std::string PostgresDatabase::clean(const std::string& text) const {
    return without_password(text, used_password_);
}

void PostgresDatabase::lost(const std::string& why) {
    // Closing frees libpq's own message, so `why` must already be a copy, as the strings made by
    // clean are.
    close();
    throw Error("lost the connection to " + where_ + (why.empty() ? "" : ": " + why),
                ErrorKind::Unreachable);
}

short PostgresDatabase::wait_for(short events, Clock::time_point deadline,
                                 std::chrono::milliseconds limit, const char* doing) {
    for (;;) {
        // Rounded up so that 0.4 ms left waits 1 ms instead of counting as expired. It is worked
        // out anew on each turn, so a signal that interrupts poll does not extend the limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            // An exchange given up midway may still have an answer on its way, which a next
            // statement would read as its own; closing rules that out.
            close();
            throw Error("no answer from " + where_ + " within " + seconds_text(limit) + " " +
                            doing + ": given up (the runs wait)",
                        ErrorKind::Unreachable);
        }
        // The socket is asked for each time, since libpq may change it while connecting.
        struct pollfd fds[2] = {{pq_.PQsocket(conn_), events, 0}, {interrupt_, POLLIN, 0}};
        int n = ::poll(fds, interrupt_ >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) lost(std::strerror(errno));
        // Checked before the socket, so the interrupt wins when both are ready. The descriptor is
        // not read here and stays readable for its owner.
        if (interrupt_ >= 0 && (fds[1].revents & POLLIN)) {
            close();
            throw Error("gave up on " + where_ + ": the bench is ending (the runs wait)",
                        ErrorKind::Unreachable);
        }
        // May hold POLLERR or POLLHUP, which were not asked for; the caller's next libpq call then
        // finds the failure.
        if (fds[0].revents) return fds[0].revents;
    }
}

// A statement's values as libpq takes them: text, each of its type (a
// whole number int8, a real float8, bytes bytea in its hex form, text left
// for the server to read by its place), so that a value in a VALUES list
// has its type too. Good while the params are.
struct PostgresDatabase::Values {
    // The pointers in `values` lead into these strings or into the caller's params. The vector
    // gets its full size at the start, because growing it could move the strings and leave
    // pointers dangling.
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<unsigned> types;
    explicit Values(const std::vector<Param>& params)
        : texts(params.size()), values(params.size(), nullptr), types(params.size(), 0) {
        constexpr unsigned kInt8 = 20, kFloat8 = 701, kBytea = 17;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            // A null pointer is how libpq takes an SQL NULL, and type 0 leaves the type to the
            // server.
            if (std::holds_alternative<std::nullptr_t>(p)) continue;
            if (auto* n = std::get_if<std::int64_t>(&p)) {
                texts[i] = std::to_string(*n);
                types[i] = kInt8;
            } else if (auto* d = std::get_if<double>(&p)) {
                // Seventeen significant digits are enough for a double to read back as the same
                // value.
                texts[i] = fmt::format("{:.17g}", *d);
                types[i] = kFloat8;
            } else if (auto* b = std::get_if<Blob>(&p)) {
                static constexpr char kDigits[] = "0123456789abcdef";
                texts[i].reserve(2 + 2 * b->size());
                texts[i] = "\\x";
                for (std::uint8_t byte : *b) {
                    // High half first: the byte 0x1a adds "1a".
                    texts[i] += kDigits[byte >> 4];
                    texts[i] += kDigits[byte & 0xF];
                }
                types[i] = kBytea;
            } else {
                values[i] = std::get<std::string>(p).c_str();
                continue;
            }
            values[i] = texts[i].c_str();
        }
    }
};

bool PostgresDatabase::send(std::string_view sql, const std::vector<Param>& params) {
    Values v(params);
    // libpq copies the statement and values into its own buffer, so `v` may go at the return. The
    // final 0 asks for results as text, the form query reads.
    return pq_.PQsendQueryParams(conn_, numbered(sql).c_str(), static_cast<int>(params.size()),
                                 v.types.data(), v.values.data(), nullptr, nullptr, 0) != 0;
}

void PostgresDatabase::flush_out(Clock::time_point deadline) {
    for (;;) {
        int flushed = pq_.PQflush(conn_);
        if (flushed == 0) return;
        if (flushed < 0) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
        // Reading while writing avoids a standstill in a long pipeline: a server that cannot
        // deliver its answers may stop taking in more statements.
        if (wait_for(POLLIN | POLLOUT, deadline, times_.exchange, "to a statement") & POLLIN)
            if (!pq_.PQconsumeInput(conn_)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    }
}

PostgresDatabase::Result PostgresDatabase::next(Clock::time_point deadline) {
    // PQgetResult would block past the deadline while libpq is busy, so it is called only once a
    // result is complete.
    while (pq_.PQisBusy(conn_)) {
        wait_for(POLLIN, deadline, times_.exchange, "to a statement");
        if (!pq_.PQconsumeInput(conn_)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    }
    return Result(pq_, pq_.PQgetResult(conn_));
}

void PostgresDatabase::failed(const Result& failed) {
    std::string why = clean(trimmed(failed.result ? pq_.PQresultErrorMessage(failed.result)
                                                  : pq_.PQerrorMessage(conn_)));
    // A broken connection comes first, whatever the result says; the message was copied above,
    // before lost closes the connection.
    if (pq_.PQstatus(conn_) != CONNECTION_OK) lost(why);
    const char* state =
        failed.result ? pq_.PQresultErrorField(failed.result, PG_DIAG_SQLSTATE) : nullptr;
    std::string code = state ? state : "";
    // Unlike a deadline passed in wait_for, this is a complete answer from the server, so the
    // connection stays open and usable.
    if (code == "57014")  // the server's statement_timeout
        throw Error("no answer from " + where_ + " within " + seconds_text(times_.exchange) +
                        " to a statement: " + why,
                    ErrorKind::Unreachable);
    throw Error(where_ + ": " + why, kind_of_state(code));
}

PostgresDatabase::Result PostgresDatabase::run(std::string_view sql,
                                               const std::vector<Param>& params) {
    if (!conn_) lost("");
    // One deadline covers sending the statement and reading all its results.
    const auto deadline = Clock::now() + times_.exchange;
    if (!send(sql, params)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    flush_out(deadline);
    // Then every result, the first error kept.
    Result kept, error;
    for (;;) {
        Result result = next(deadline);
        // The results must be read to the empty one, or libpq refuses the next statement.
        if (!result.result) break;
        ExecStatusType status = pq_.PQresultStatus(result.result);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            kept = std::move(result);
        else if (!error.result)
            error = std::move(result);
    }
    // With neither a result nor an error kept, failed falls back on the connection's own message.
    if (error.result || !kept.result) failed(error);
    return kept;
}

std::vector<std::int64_t> PostgresDatabase::execute_all(const std::vector<Statement>& statements) {
    if (statements.empty()) return {};
    if (!conn_) lost("");
    // The whole batch shares this one limit, however many statements it holds.
    const auto deadline = Clock::now() + times_.exchange;
    if (!pq_.PQenterPipelineMode(conn_)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    for (const Statement& statement : statements)
        if (!send(statement.sql, statement.params)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    // The sync ends the implicit transaction and marks where the server resumes after an error.
    if (!pq_.PQpipelineSync(conn_)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    flush_out(deadline);
    // Each statement's results up to its end, then the sync's; after an
    // error the server runs none of the rest (each says it was aborted)
    // and rolls the pipeline's transaction back.
    std::vector<std::int64_t> changed;
    Result error;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        std::int64_t rows = 0;
        // If the second of three statements fails, the results are OK, end, error, end, aborted,
        // end. Each statement still has its own end, so the loop stays in step with the server.
        for (Result result = next(deadline); result.result; result = next(deadline)) {
            ExecStatusType status = pq_.PQresultStatus(result.result);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                const char* count = pq_.PQcmdTuples(result.result);
                rows = count && *count ? std::strtoll(count, nullptr, 10) : 0;
            } else if (status != PGRES_PIPELINE_ABORTED && !error.result) {
                error = std::move(result);
            }
        }
        changed.push_back(rows);
    }
    Result sync = next(deadline);
    // The sync's result has no empty one after it. Anything else here means results and statements
    // no longer match up, so the connection is dropped.
    if (!sync.result || pq_.PQresultStatus(sync.result) != PGRES_PIPELINE_SYNC)
        lost("the server's answer to a pipeline ended out of order");
    if (!pq_.PQexitPipelineMode(conn_)) lost(clean(trimmed(pq_.PQerrorMessage(conn_))));
    // Thrown only after pipeline mode is left, so that the connection can take ordinary statements
    // again.
    if (error.result) failed(error);
    return changed;
}

namespace {

// A bytea in the server's text form ("\\x0a1b") as the bytes themselves.
std::string bytes_of(std::string_view text) {
    // Digits sort before letters, and setting bit 0x20 folds 'A' to 'a', so both give 10.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    // Text without the prefix is not in hex form and is returned unchanged.
    if (text.substr(0, 2) != "\\x") return std::string(text);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(digit(text[i]) << 4 | digit(text[i + 1]));
    return bytes;
}

}  // namespace

std::vector<Row> PostgresDatabase::query(std::string_view sql, const std::vector<Param>& params) {
    constexpr unsigned kBytea = 17;
    Result result = run(sql, params);
    int rows = pq_.PQntuples(result.result), columns = pq_.PQnfields(result.result);
    // The cells start out empty, so a NULL, skipped below, stays distinct from an empty string.
    std::vector<Row> out(static_cast<std::size_t>(rows), Row(static_cast<std::size_t>(columns)));
    for (int c = 0; c < columns; ++c) {
        const bool bytea = pq_.PQftype(result.result, c) == kBytea;
        for (int r = 0; r < rows; ++r) {
            if (pq_.PQgetisnull(result.result, r, c)) continue;
            // The view points into the result's memory, so the cell is copied out before `result`
            // is cleared.
            std::string_view text(pq_.PQgetvalue(result.result, r, c),
                                  static_cast<std::size_t>(pq_.PQgetlength(result.result, r, c)));
            out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                bytea ? bytes_of(text) : std::string(text);
        }
    }
    return out;
}

std::int64_t PostgresDatabase::execute(std::string_view sql, const std::vector<Param>& params) {
    Result result = run(sql, params);
    const char* changed = pq_.PQcmdTuples(result.result);
    // The count is an empty string for commands such as SET or BEGIN, which gives 0.
    return changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
}

void PostgresDatabase::begin() { execute("BEGIN", {}); }
void PostgresDatabase::commit() { execute("COMMIT", {}); }
void PostgresDatabase::rollback() noexcept {
    // There is nothing to undo on a closed connection or outside a transaction; a transaction
    // already in error is not idle and still gets its ROLLBACK.
    if (!conn_ || pq_.PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    try {
        execute("ROLLBACK", {});
    } catch (const Error&) {
        // The connection is closed then; the server rolls back by itself.
    }
}

}  // namespace runlog
