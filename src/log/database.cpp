#include "log/database.h"

namespace runlog {

const char* kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::None:
            return "none";
        case ErrorKind::Log:
            return "the log";
        case ErrorKind::BadServerName:
            return "bad server name";
        case ErrorKind::Unreachable:
            return "unreachable";
        case ErrorKind::LoginRefused:
            return "login refused";
        case ErrorKind::ServerRefused:
            return "server refused";
        case ErrorKind::RunRefused:
            return "run refused";
        case ErrorKind::NoClientLibrary:
            return "no client library";
    }
    return "the log";
}

std::vector<std::int64_t> Database::execute_all(const std::vector<Statement>& statements) {
    std::vector<std::int64_t> changed;
    changed.reserve(statements.size());
    Transaction transaction(*this);
    for (const Statement& statement : statements)
        changed.push_back(execute(statement.sql, statement.params));
    transaction.commit();
    return changed;
}

}  // namespace runlog
