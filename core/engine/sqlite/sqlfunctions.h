#pragma once

struct sqlite3;

// The SQL functions the program's statements call on a file (kavro_day, kavro_due, kavro_sortkey,
// kavro_ipv4, kavro_contains): deterministic, of this connection only, so that no stored schema,
// index or view uses them and the file opens in any other SQLite tool.
void addSqlFunctions(sqlite3 *db);
