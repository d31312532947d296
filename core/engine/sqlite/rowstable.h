#pragma once

#include <QStringList>
#include <cstddef>
#include <functional>

struct sqlite3;

// Rows a bulk store hands to one INSERT ... SELECT: a table-valued function of this connection
// alone (nothing stored; the module lives as long as the connection), reading the rows from the
// caller's memory as the statement asks for them.
inline constexpr const char *kRowsModule = "kavro_rows";
inline constexpr int kRowColumns = 16;
// Rows a statement. With the server table's triggers SQLite gathers a statement's rows before it
// stores the first, and its text index writes what it was given as each statement ends: ten
// thousand rows a statement write the index a twentieth as often as five hundred did, and leave
// the caller a word between statements (progress, cancel) every fraction of a second.
inline constexpr size_t kRowsPerStatement = 10000;

struct RowSource {
    size_t first, count; // rows first .. first + count - 1 of the caller's
    const std::function<QStringList(size_t)> *rowAt;
};

// Makes kavro_rows known to the connection (bound with sqlite3_bind_pointer(..., kRowsModule)).
void addRowsTable(sqlite3 *db);
