#include "log/postgres_db.h"

#include <fmt/format.h>

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace runlog {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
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
        out += '$';
        out += std::to_string(++n);
    }
    return out;
}

}  // namespace

std::string without_password(std::string text) {
    const char* password = std::getenv("PGPASSWORD");
    if (!password || !*password) return text;
    std::size_t length = std::strlen(password);
    for (std::size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at))
        text.replace(at, length, "***");
    return text;
}

std::string describe_server(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // libpq's reason may quote the string, password and all: not shown.
        if (error) PQfreemem(error);
        throw Error("the log server's connection string cannot be read");
    }
    std::string host, port, dbname, user;
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val) continue;
        std::string key = o->keyword;
        if (key == "password") password = true;
        if (key == "host" || key == "hostaddr") host = o->val;
        if (key == "port") port = o->val;
        if (key == "dbname") dbname = o->val;
        if (key == "user") user = o->val;
    }
    PQconninfoFree(options);
    if (password)
        throw Error(
            "the log server's connection string holds a password: give it in PGPASSWORD or "
            "libpq's password file (~/.pgpass) instead");
    std::string text = "the log server " + (host.empty() ? std::string("localhost") : host);
    if (!port.empty()) text += ":" + port;
    if (!dbname.empty()) text += ", database " + dbname;
    if (!user.empty()) text += ", user " + user;
    return text;
}

struct PostgresDatabase::Result {
    PGresult* result = nullptr;
    ~Result() { PQclear(result); }
};

PostgresDatabase::PostgresDatabase(const std::string& conninfo, int connect_seconds)
    : where_(describe_server(conninfo)) {
    // The time-out goes first: the string, expanded after it, may set its
    // own.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    std::string timeout = std::to_string(connect_seconds);
    const char* values[] = {timeout.c_str(), conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw Error("cannot reach " + where_ + ": out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string why = without_password(trimmed(PQerrorMessage(conn_)));
        PQfinish(conn_);
        conn_ = nullptr;
        if (why.find("password authentication failed") != std::string::npos)
            throw Error("cannot log in to " + where_ +
                        ": the server refused the password (PGPASSWORD or ~/.pgpass)");
        if (why.find("no password supplied") != std::string::npos ||
            why.find("password is required") != std::string::npos)
            throw Error("cannot log in to " + where_ +
                        ": the server asks for a password; give it in PGPASSWORD or "
                        "libpq's password file (~/.pgpass)");
        throw Error("cannot reach " + where_ + ": " + why);
    }
    // Notices (e.g. "relation already exists, skipping") are not the
    // technician's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PostgresDatabase::~PostgresDatabase() { PQfinish(conn_); }

bool PostgresDatabase::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

PostgresDatabase::Result PostgresDatabase::run(std::string_view sql,
                                               const std::vector<Param>& params) {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        if (std::holds_alternative<std::nullptr_t>(p)) continue;
        if (auto* n = std::get_if<std::int64_t>(&p))
            texts[i] = std::to_string(*n);
        else if (auto* d = std::get_if<double>(&p)) {
            texts[i] = fmt::format("{:.17g}", *d);
        } else
            texts[i] = std::get<std::string>(p);
        values[i] = texts[i].c_str();
    }
    Result result;
    result.result = PQexecParams(conn_, numbered(sql).c_str(), static_cast<int>(params.size()),
                                 nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType status = result.result ? PQresultStatus(result.result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string why = without_password(trimmed(PQerrorMessage(conn_)));
        if (PQstatus(conn_) != CONNECTION_OK)
            throw Error("lost the connection to " + where_ + ": " + why);
        throw Error(where_ + ": " + why);
    }
    return result;
}

std::vector<Row> PostgresDatabase::query(std::string_view sql, const std::vector<Param>& params) {
    Result result = run(sql, params);
    int rows = PQntuples(result.result), columns = PQnfields(result.result);
    std::vector<Row> out(static_cast<std::size_t>(rows), Row(static_cast<std::size_t>(columns)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(result.result, r, c))
                out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    std::string(PQgetvalue(result.result, r, c),
                                static_cast<std::size_t>(PQgetlength(result.result, r, c)));
    return out;
}

std::int64_t PostgresDatabase::execute(std::string_view sql, const std::vector<Param>& params) {
    Result result = run(sql, params);
    const char* changed = PQcmdTuples(result.result);
    return changed && *changed ? std::stoll(changed) : 0;
}

void PostgresDatabase::begin() { execute("BEGIN", {}); }
void PostgresDatabase::commit() { execute("COMMIT", {}); }
void PostgresDatabase::rollback() noexcept {
    if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        PGresult* result = PQexec(conn_, "ROLLBACK");
        PQclear(result);
    }
}

}  // namespace runlog
