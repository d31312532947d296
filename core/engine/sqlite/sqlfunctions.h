#pragma once

#include "core/listcolumns.h"

#include <QString>

struct sqlite3;

// The SQL functions the program's statements call on a file (kavro_day, kavro_due, kavro_sortkey,
// kavro_ipv4, kavro_contains): deterministic, of this connection only, so that no stored schema,
// index or view uses them and the file opens in any other SQLite tool.
void addSqlFunctions(sqlite3 *db);

// The day a server is due as the number yyyymmdd (NULL when none: see dueDate), through
// kavro_due; today is bound as its first value.
inline QString dueSql()
{
    return QStringLiteral("kavro_due(%1, %2, ?)")
        .arg(columnName(ServerField::Expires), columnName(ServerField::Unracked));
}
