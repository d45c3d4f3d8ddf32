/*
 * Prepares a line's PostgreSQL database for use as a shared log: brings its tables to this
 * program's version, makes the bench and reader roles where they are absent, then sets what each
 * may do. The grants name tables that the migrations create, so migrating comes first. A repeated
 * run keeps existing roles and sets the table rights afresh.
 */
#include "log/server_setup.h"

#include "log/schema.h"

namespace runlog {

namespace {

// The tables a sync reads and writes; what a bench may do to each.
constexpr const char* kReadTables =
    "schema_version, log_identity, runs, steps, eeprom_blocks, controls, measurements, "
    "hooks, first_runs";
// Leaves out schema_version and log_identity, which a bench may read but not write.
constexpr const char* kAddTables =
    "runs, steps, eeprom_blocks, controls, measurements, hooks, first_runs";
// A unit's first run is replaced by an earlier one when it arrives.
constexpr const char* kFirstRunColumns = "run, started_at, station, model, passed";

bool role_exists(Database& db, const char* role) {
    return !db.query("SELECT 1 FROM pg_roles WHERE rolname = ?", {std::string(role)}).empty();
}

}  // namespace

ServerSetup init_server(const std::string& conninfo, const ServerTimes& times) {
    PostgresDatabase db(conninfo, times);
    ServerSetup setup;
    setup.where = db.where();
    migrate(db);
    setup.version = schema_version(db);
    // Roles belong to the whole PostgreSQL cluster, so one may exist already from another
    // database; roles_made counts only those made here, 0 to 2.
    for (const char* role : {kBenchRole, kReaderRole}) {
        if (role_exists(db, role)) continue;
        try {
            db.execute(std::string("CREATE ROLE ") + role + " NOLOGIN", {});
            ++setup.roles_made;
        } catch (const Error& error) {
            // Another setup of the same cluster made it meanwhile.
            if (!role_exists(db, role))
                throw Error("cannot make the role " + std::string(role) + " on " + setup.where +
                                " (a login that may create roles makes it): " + error.what(),
                            ErrorKind::ServerRefused);
        }
    }
    // Quoted by the server because the name is spliced into the GRANT text, where an identifier
    // cannot be a bound parameter.
    auto rows = db.query("SELECT quote_ident(current_schema())", {});
    const std::string schema = rows.at(0).at(0).value_or("public");
    const std::string both = std::string(kBenchRole) + ", " + kReaderRole;
    // One transaction, so that no bench at work sees its rights revoked and not yet granted again.
    Transaction transaction(db);
    // The REVOKE must precede the table grants, or it would take them away. ALL TABLES covers only
    // tables that exist now, so a table added by a later migration needs this run again.
    for (const std::string& sql : {
             "GRANT USAGE ON SCHEMA " + schema + " TO " + both,
             "REVOKE ALL ON ALL TABLES IN SCHEMA " + schema + " FROM " + both,
             "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + kReaderRole,
             std::string("GRANT SELECT ON ") + kReadTables + " TO " + kBenchRole,
             std::string("GRANT INSERT ON ") + kAddTables + " TO " + kBenchRole,
             std::string("GRANT UPDATE (") + kFirstRunColumns + ") ON first_runs TO " + kBenchRole,
         }) {
        try {
            db.execute(sql, {});
        } catch (const Error& error) {
            throw Error("cannot grant the roles their rights on " + setup.where +
                            " (the owner of the log's tables does): " + error.what(),
                        ErrorKind::ServerRefused);
        }
    }
    transaction.commit();
    return setup;
}

}  // namespace runlog
