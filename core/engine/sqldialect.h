#pragma once

#include "core/engine/schemaddl.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

struct TableSchema;

// Everything an engine's SQL says differently: the types and keys of its tables, its catalogue,
// its text index, the triggers that write the history, its snapshot and key counters, and the
// pieces of the list's conditions that differ. The register's tables are described once
// (core/schema.h); each dialect turns that description into its own statements, and the code
// above (schemaddl.cpp, listrules.h) never asks which engine it has.
class SqlDialect {
public:
    static const SqlDialect &of(Engine engine);
    static const SqlDialect &of(const QSqlDatabase &db);
    virtual ~SqlDialect() = default;
    virtual Engine engine() const = 0;

    // ---- tables ----
    // The column that keys a table's records and orders them as stored.
    virtual QString rowKey(const TableSchema &table) const = 0;
    // The column a table carries besides its described ones to key its records, or empty.
    virtual QString addedKeyColumn(const TableSchema &table) const = 0;
    // An integer key the database hands out (never one it handed out before, so a list row that
    // still shows an old key can never reach a different record), and any other integer.
    virtual QString keyType() const = 0;
    virtual QString integerType() const = 0;
    // The CREATE TABLE of a described table, made from these, and the statement adding one of
    // its columns to a table made without it.
    QString createTable(const TableSchema &table) const;
    QString addColumn(const TableSchema &table, const QString &column) const;
    // What a new register needs beyond its tables and their indexes.
    virtual QStringList afterTables() const { return {}; }
    // The columns an opened register's table must have (the added key included).
    QStringList neededColumns(const TableSchema &table) const;

    // ---- the catalogue ----
    virtual bool tableExists(QSqlDatabase &db, const QString &name) const = 0;
    virtual QStringList tableNames(QSqlDatabase &db, QString *error) const = 0;
    virtual bool indexExists(QSqlDatabase &db, const QString &name) const = 0;
    // The columns a table has; false with the reason when they cannot be read.
    virtual bool columnsOf(QSqlDatabase &db, const QString &table, QStringList *columns, QString *error) const = 0;
    // The register's schema as the history's functions name it.
    virtual bool schemaName(QSqlDatabase &db, QString *name, QString *error) const = 0;

    // ---- the text index (see textIndexName in listrules.h) ----
    virtual QStringList textIndexStatements() const = 0;
    virtual bool textIndexPresent(QSqlDatabase &db) const = 0;
    // Drops what another program left of an index (a part of it would answer wrongly).
    virtual bool dropTextIndexRemains(QSqlDatabase &db, QString *error) const = 0;
    // Drops the whole text index, to make it again over columns added since.
    virtual QStringList dropTextIndex() const = 0;
    // What kavro-db upgrade says it added.
    virtual QString textIndexDescription() const = 0;

    // ---- the change history ----
    // The history's triggers and functions (its table and indexes are the same everywhere),
    // naming the history in the register's schema.
    virtual QStringList historyStatements(const QString &schema) const = 0;
    virtual QStringList historyTriggers() const = 0;
    virtual QString dropTrigger(const QString &trigger) const = 0;
    virtual bool historyPresent(QSqlDatabase &db) const = 0;
    // Whether the history's functions are the safe ones, and making them so (see
    // postgresdialect.cpp); a file's triggers need nothing.
    virtual bool historyFunctionsCurrent(QSqlDatabase &) const { return true; }
    virtual bool secureHistory(QSqlDatabase &, bool *changed, QString *) const
    {
        *changed = false;
        return true;
    }

    // ---- accounts the database server checks ----
    // Makes the accounts' roles where the server keeps accounts of its own (see
    // postgresaccounts.h); nothing for a file.
    virtual bool addServerAccounts(QSqlDatabase &, QStringList *, QString *) const { return true; }

    // ---- carrying a whole register over ----
    virtual bool beginSnapshot(QSqlDatabase &db, QString *error) const = 0;
    virtual qint64 keysHandedOut(QSqlDatabase &db, const TableSchema &table) const = 0;
    virtual bool carryKeyCounter(QSqlDatabase &db, const TableSchema &table, qint64 handedOut,
                                 QString *error) const = 0;
    // See recordReader in schemaddl.h; here, through Qt's SQL layer.
    virtual std::unique_ptr<RecordReader> recordReader(QSqlDatabase &db, const QString &select) const;
    // See recordWriter in schemaddl.h; here, INSERT statements of many rows each.
    virtual std::unique_ptr<RecordWriter> recordWriter(QSqlDatabase &db, const QString &table,
                                                       const QStringList &columns) const;

    // ---- the list's conditions (see querySql in listrules.h) ----
    // expression with its ASCII letters in lower case, nothing else changed.
    virtual QString foldedSql(const QString &expression) const = 0;
    // Whether a stored text can hold a NUL character.
    virtual bool textsHoldNul() const = 0;
    // The condition (ending in " AND ") by which the text index narrows a search for text, with its
    // values appended.
    virtual QString textIndexCondition(const QString &text, QVariantList *values) const = 0;
    // The conditions only some engines can say in SQL, each with its values in order; none where
    // this one cannot (the rows are then asked ServerQuery::matches). functions says whether the
    // connection has the engine's own SQL functions. A condition that only narrows the rows says so.
    struct Condition {
        QString where;
        QVariantList values;
        bool narrowsOnly = false;
    };
    // Servers due by last (today bound where it counts), or with a 到期时间 by then, retired ones
    // too (withRetired).
    virtual std::optional<Condition> dueBy(const QDate &, const QDate &, bool /*withRetired*/, bool /*functions*/) const
    {
        return std::nullopt;
    }
    // Servers whose IP is an IPv4 address from low to high.
    virtual std::optional<Condition> ipWithin(quint32, quint32, bool /*functions*/) const { return std::nullopt; }
    // Servers one of whose columns holds text (given folded: ServerQuery::foldedForContains),
    // compared by a function of the engine's rather than a LIKE a column.
    virtual std::optional<Condition> containsIn(const QString &, const QStringList &, bool /*functions*/) const
    {
        return std::nullopt;
    }

    // Runs statements one by one; the first failure's reason.
    static bool run(QSqlDatabase &db, const QStringList &statements, QString *error);
};

const SqlDialect &sqliteDialect();
const SqlDialect &postgresDialect();
