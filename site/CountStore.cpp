/*
 * Chooses the store from the database string: empty means SQLite, a PostgreSQL URI that server,
 * and anything else throws.
 */
#include "CountStore.h"

#include "PostgresCountStore.h"
#include "SqliteCountStore.h"

namespace site {

bool isPostgresUri(const std::string& database) {
    // Searching back from position 0 matches only at the start, a case-sensitive prefix test.
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<CountStore> openCountStore(const std::string& database, const std::filesystem::path& sqliteFile) {
    if (database.empty()) return std::make_unique<SqliteCountStore>(sqliteFile);
    if (isPostgresUri(database)) return std::make_unique<PostgresCountStore>(database);
    throw std::runtime_error("unknown kind of database (only postgresql:// is known): " + database);
}

}  // namespace site
