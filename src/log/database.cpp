/*
 * Supplies the fallbacks a backend inherits unless it overrides them: row views built on each_row,
 * and a batch run statement by statement inside one Transaction. Values stay text until a number
 * is asked for.
 */
#include "log/database.h"

#include "log/values.h"

namespace runlog {

namespace {

// A row of text values as a view.
class TextRow : public RowView {
public:
    // Keeps a reference, not a copy: the row must outlive the view, which each_view ensures by
    // building it for the one call of `take`.
    explicit TextRow(const Row& row) : row_(row) {}
    std::size_t size() const override { return row_.size(); }
    bool null(std::size_t column) const override { return !row_[column]; }
    // NULL and an empty string both give an empty view; only null() tells them apart.
    std::string_view text(std::size_t column) const override {
        return row_[column] ? std::string_view(*row_[column]) : std::string_view();
    }
    std::optional<std::int64_t> whole(std::size_t column) const override {
        return whole_number(row_[column]);
    }

private:
    const Row& row_;
};

}  // namespace

void Database::each_view(std::string_view sql, const std::vector<Param>& params,
                         const std::function<void(const RowView&)>& take) {
    each_row(sql, params, [&](const Row& row) { take(TextRow(row)); });
}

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
    // Reached only by a value that is none of the enumerators.
    return "the log";
}

std::vector<std::int64_t> Database::execute_all(const std::vector<Statement>& statements) {
    std::vector<std::int64_t> changed;
    changed.reserve(statements.size());
    // If a statement throws, the destructor rolls back the earlier ones and their counts are lost
    // with `changed`.
    Transaction transaction(*this);
    for (const Statement& statement : statements)
        changed.push_back(execute(statement.sql, statement.params));
    transaction.commit();
    return changed;
}

}  // namespace runlog
