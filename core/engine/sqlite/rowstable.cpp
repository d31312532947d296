/*
 * Lets an SQL statement read rows from the caller's memory as if they were a table, through an
 * SQLite virtual table. The statement's argument is a RowSource pointer: rowsFilter puts it in the
 * cursor, rowsNext and rowsEof walk the row numbers from 0 to count - 1, and rowsColumn calls back
 * for the texts. The source is only borrowed, so it and its rowAt function must outlive the
 * statement's run.
 */
#include "core/engine/sqlite/rowstable.h"

#include <QByteArray>
#include <sqlite3.h>
#include <vector>

namespace {

struct RowsCursor : sqlite3_vtab_cursor {
    RowSource *source = nullptr;
    size_t row = 0;
    size_t textsOf = SIZE_MAX; // the row whose texts are in `texts`
    std::vector<QByteArray> texts;
};

int rowsConnect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **out, char **)
{
    QByteArray ddl = "CREATE TABLE x(";
    // The columns are c0 to c15, so the hidden one has index 16, kRowColumns, by which
    // rowsBestIndex and rowsColumn know it.
    for (int i = 0; i < kRowColumns; ++i)
        ddl += "c" + QByteArray::number(i) + ", ";
    ddl += "source HIDDEN)";
    if (const int rc = sqlite3_declare_vtab(db, ddl.constData()); rc != SQLITE_OK)
        return rc;
    auto *table = static_cast<sqlite3_vtab *>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!table)
        return SQLITE_NOMEM;
    std::memset(table, 0, sizeof *table);
    *out = table;
    return SQLITE_OK;
}

int rowsDisconnect(sqlite3_vtab *table)
{
    sqlite3_free(table);
    return SQLITE_OK;
}

// Read only with its rows given: kavro_rows(?) binds them to the hidden column.
int rowsBestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    for (int i = 0; i < info->nConstraint; ++i)
        if (info->aConstraint[i].iColumn == kRowColumns && info->aConstraint[i].op == SQLITE_INDEX_CONSTRAINT_EQ) {
            // The join order tried here has no value for the argument yet; SQLITE_CONSTRAINT makes
            // the planner drop that plan.
            if (!info->aConstraint[i].usable)
                return SQLITE_CONSTRAINT;
            // Makes the bound pointer argv[0] of rowsFilter.
            info->aConstraintUsage[i].argvIndex = 1;
            // A second check of the equality could not hold, as rowsColumn gives NULL for the
            // hidden column.
            info->aConstraintUsage[i].omit = 1;
            info->estimatedCost = 1;
            return SQLITE_OK;
        }
    return SQLITE_CONSTRAINT;
}

int rowsOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    *out = new RowsCursor();
    return SQLITE_OK;
}

int rowsClose(sqlite3_vtab_cursor *cursor)
{
    // The base struct has no virtual destructor, so the cast is needed to free the texts.
    delete static_cast<RowsCursor *>(cursor);
    return SQLITE_OK;
}

int rowsFilter(sqlite3_vtab_cursor *cursor, int, const char *, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<RowsCursor *>(cursor);
    // A value not bound under the name kRowsModule gives null here, and rowsEof then ends the scan
    // without rows.
    c->source = argc > 0 ? static_cast<RowSource *>(sqlite3_value_pointer(argv[0], kRowsModule)) : nullptr;
    c->row = 0;
    // A cursor can be filtered again with another source, whose row 0 must not get the texts kept
    // from the last one.
    c->textsOf = SIZE_MAX;
    return SQLITE_OK;
}

int rowsNext(sqlite3_vtab_cursor *cursor)
{
    ++static_cast<RowsCursor *>(cursor)->row;
    return SQLITE_OK;
}

int rowsEof(sqlite3_vtab_cursor *cursor)
{
    const auto *c = static_cast<RowsCursor *>(cursor);
    return !c->source || c->row >= c->source->count;
}

int rowsColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    auto *c = static_cast<RowsCursor *>(cursor);
    if (!c->source || column >= kRowColumns) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    // rowAt is called once for a row, not once for each column. With first = 10000, row 3 asks for
    // the caller's row 10003.
    if (c->textsOf != c->row) {
        const QStringList values = (*c->source->rowAt)(c->source->first + c->row);
        c->texts.resize(size_t(values.size()));
        for (qsizetype i = 0; i < values.size(); ++i)
            c->texts[size_t(i)] = values[i].toUtf8();
        c->textsOf = c->row;
    }
    // A null text is stored as an empty one, as every statement of the register binds it.
    const QByteArray text = size_t(column) < c->texts.size() ? c->texts[size_t(column)] : QByteArray();
    sqlite3_result_text64(context, text.isEmpty() ? "" : text.constData(), sqlite3_uint64(text.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
    return SQLITE_OK;
}

int rowsRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = sqlite3_int64(static_cast<RowsCursor *>(cursor)->row);
    return SQLITE_OK;
}

// Eponymous only (no xCreate): it is never written into a register's schema.
sqlite3_module rowsModule()
{
    sqlite3_module m{};
    m.xConnect = rowsConnect;
    m.xBestIndex = rowsBestIndex;
    m.xDisconnect = rowsDisconnect;
    m.xOpen = rowsOpen;
    m.xClose = rowsClose;
    m.xFilter = rowsFilter;
    m.xNext = rowsNext;
    m.xEof = rowsEof;
    m.xColumn = rowsColumn;
    m.xRowid = rowsRowid;
    return m;
}
// SQLite keeps the pointer to the module, so it must outlive the connections.
const sqlite3_module kRowsTable = rowsModule();

} // namespace

void addRowsTable(sqlite3 *db)
{
    sqlite3_create_module_v2(db, kRowsModule, &kRowsTable, nullptr, nullptr);
}
