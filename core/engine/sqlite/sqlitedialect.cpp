/*
 * Supplies the SQL that is particular to SQLite: catalog lookups, key counters, the text index,
 * the history triggers and the conditions that narrow a list. The text index and the history each
 * have one method that gives the creating statements, one that checks by name in sqlite_master
 * that the parts are there, and texts to drop them. The list conditions carry their values in the
 * order of their question marks, and their functions argument says whether the connection knows
 * the kavro_ SQL functions. The dialect has no fields; what it learns of a file it reads from the
 * database it is handed.
 */
#include "core/engine/listrules.h"
#include "core/engine/sqldialect.h"
#include "core/engine/sqlite/sqlfunctions.h"
#include "core/engine/sqlite/sqliteengine.h"
#include "core/schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// textIndexStatements writes these suffixes out again. If the two differ, textIndexPresent counts
// too few and dropTextIndex leaves a trigger behind.
const char *const kTextIndexTriggers[] = {"_insert", "_delete", "_update"};
// historyStatements spells these out as well; historyPresent finds the triggers only while both
// agree.
const char *const kHistoryTriggers[] = {"_jilu_insert", "_jilu_update", "_jilu_delete"};

class SqliteDialect final : public SqlDialect {
public:
    Engine engine() const override { return Engine::Sqlite; }

    // SQLite accepts rowid as a name for an INTEGER PRIMARY KEY column too, so one name serves
    // tables with and without a key column, and no column has to be added.
    QString rowKey(const TableSchema &) const override { return QStringLiteral("rowid"); }
    QString addedKeyColumn(const TableSchema &) const override { return {}; }
    // AUTOINCREMENT: a deleted record's key is never handed to a later one.
    QString keyType() const override { return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"); }
    QString integerType() const override { return QStringLiteral("INTEGER"); }

    bool tableExists(QSqlDatabase &db, const QString &name) const override
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
        q.addBindValue(name);
        // A query that fails reads as a table that is not there.
        return q.exec() && q.next() && q.value(0).toInt() > 0;
    }

    QStringList tableNames(QSqlDatabase &db, QString *) const override { return db.tables(); }

    bool indexExists(QSqlDatabase &db, const QString &name) const override
    {
        QSqlQuery q(db);
        // SQLite takes index names without regard to ASCII case, so a name that differs only in
        // case is already in use.
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE"));
        q.addBindValue(name);
        return q.exec() && q.next();
    }

    bool columnsOf(QSqlDatabase &db, const QString &table, QStringList *columns, QString *error) const override
    {
        QSqlQuery info(db);
        if (!info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
            *error = info.lastError().text();
            return false;
        }
        while (info.next())
            *columns << info.value(1).toString();
        return true;
    }

    bool schemaName(QSqlDatabase &, QString *name, QString *) const override
    {
        *name = QStringLiteral("main");
        return true;
    }

    // An FTS5 table over the server table's own texts (nothing stored twice), of trigrams without
    // positions: a lookup may name a few rows too many, which the exact comparison drops.
    QStringList textIndexStatements() const override
    {
        const QString table = serverTable().name;
        const QString index = textIndexName();
        const QStringList columns = recordColumnNames();
        const QString list = columns.join(QLatin1String(", "));
        QStringList oldValues, newValues;
        for (const QString &c : columns) {
            oldValues << QLatin1String("old.") + c;
            newValues << QLatin1String("new.") + c;
        }
        // The index keeps no copy of the texts, so FTS5 must be given the old values to know which
        // entries to take out. They must be exactly the values that were indexed, or stale entries
        // stay behind.
        const QString remove = QStringLiteral("INSERT INTO %1 (%1, rowid, %2) VALUES ('delete', old.rowid, %3);")
                                   .arg(index, list, oldValues.join(QLatin1String(", ")));
        const QString add = QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (new.rowid, %3);")
                                .arg(index, list, newValues.join(QLatin1String(", ")));
        // The order counts: the table must exist before 'rebuild' fills it from the rows already
        // stored, and the triggers carry on from there. The update trigger removes the old texts
        // before it adds the new ones under the same rowid.
        return {QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='%3', content_rowid='rowid', "
                               "tokenize='trigram', detail=none, columnsize=0)")
                    .arg(index, list, table),
                QStringLiteral("INSERT INTO %1 (%1) VALUES ('rebuild')").arg(index),
                // Every save adds a small segment; merging them 16 at a time instead of 4 halves what
                // the index adds to a save, and a lookup reads a few more small segments.
                QStringLiteral("INSERT INTO %1 (%1, rank) VALUES ('automerge', 16)").arg(index),
                QStringLiteral("CREATE TRIGGER %1_insert AFTER INSERT ON %2 BEGIN %3 END").arg(index, table, add),
                QStringLiteral("CREATE TRIGGER %1_delete AFTER DELETE ON %2 BEGIN %3 END").arg(index, table, remove),
                QStringLiteral("CREATE TRIGGER %1_update AFTER UPDATE ON %2 BEGIN %3 %4 END")
                    .arg(index, table, remove, add)};
    }

    // The table and the three triggers that keep it in step: without them it would answer wrongly.
    bool textIndexPresent(QSqlDatabase &db) const override
    {
        const QString index = textIndexName();
        QSqlQuery q(db);
        // sqlite_master lists a virtual table with type 'table', so a complete index counts 1 + 3
        // = 4; anything less is taken as no index.
        q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR "
                                 "(type = 'trigger' AND name IN (?, ?, ?))"));
        q.addBindValue(index);
        for (const char *suffix : kTextIndexTriggers)
            q.addBindValue(index + QLatin1String(suffix));
        return q.exec() && q.next() && q.value(0).toInt() == 4;
    }

    bool dropTextIndexRemains(QSqlDatabase &db, QString *error) const override
    {
        // IF EXISTS in each statement lets this clear an index of which only some parts are left.
        return run(db, dropTextIndex(), error);
    }

    QStringList dropTextIndex() const override
    {
        const QString index = textIndexName();
        QStringList statements;
        // Triggers go first: one that outlived the index table would make writes to the server
        // table fail.
        for (const char *suffix : kTextIndexTriggers)
            statements << QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(index, QLatin1String(suffix));
        statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(index);
        return statements;
    }

    QString textIndexDescription() const override
    {
        return QStringLiteral("the text index %1 (FTS5 trigrams, kept in step by triggers)").arg(textIndexName());
    }

    // For each register table, three triggers write one history row for each record added, changed
    // or deleted. The changes are a JSON object that gives each field an [old, new] pair: a field
    // going from a to b is stored as ["a","b"], an added one as [null,"b"], a deleted one as
    // ["a",null].
    QStringList historyStatements(const QString &) const override
    {
        const QString h = historyTable().name;
        // The first history column is left out, so SQLite fills it by itself. The seven values in
        // entry must keep the order of the columns that remain.
        const QString columns = QStringList(historyTable().columns.mid(1)).join(QLatin1String(", "));
        // Evaluated when the trigger fires, in UTC with milliseconds, a form whose text order is
        // the order in time.
        const QString now = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
        const QString password = columnName(AdminColumn::Password);
        QStringList out;
        for (const TableSchema &table : registerTables()) {
            QStringList fields = table.columns;
            // The key has its own column in the history row, so it is not listed among the
            // changes.
            fields.removeAll(table.keyColumn);
            const QString nameField = table.nameColumn;
            // A password's old and new texts never reach the history. The pair is [null, null],
            // which still shows that the field changed.
            auto pairOf = [&](const QString &f, const QString &o, const QString &n) {
                return f == password ? QStringLiteral("json_array(NULL, NULL)")
                                     : QStringLiteral("json_array(%1, %2)").arg(o, n);
            };
            QStringList added, removed, pairs, differs;
            for (const QString &f : fields) {
                added
                    << QStringLiteral("'%1', %2").arg(f, pairOf(f, QStringLiteral("NULL"), QLatin1String("new.") + f));
                removed
                    << QStringLiteral("'%1', %2").arg(f, pairOf(f, QLatin1String("old.") + f, QStringLiteral("NULL")));
                // One small SELECT for each field: its name k, its pair v, and d, whether it
                // differs. IS NOT treats NULL as a value, so NULL to 'x' counts as a change and
                // NULL to NULL does not; with <> both would give NULL.
                pairs << QStringLiteral("SELECT '%1' AS k, %2 AS v, old.%1 IS NOT new.%1 AS d")
                             .arg(f, pairOf(f, QLatin1String("old.") + f, QLatin1String("new.") + f));
                // Joined with OR these make the trigger's WHEN, so an UPDATE that sets the values
                // already there leaves no history row.
                differs << QStringLiteral("old.%1 IS NOT new.%1").arg(f);
            }
            auto entry = [&](const QString &action, const QString &key, const QString &name, const QString &changes) {
                // All nine texts go in with one arg call; with chained calls, a %1 inside an
                // inserted text would be taken for a placeholder.
                return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, '%4', '%5', '%6', %7, %8, %9);")
                    .arg(h, columns, now, kOtherProgram, table.name, action, key, name, changes);
            };
            out << QStringLiteral("CREATE TRIGGER %1_jilu_insert AFTER INSERT ON %1 BEGIN %2 END")
                       .arg(table.name,
                            entry(kActionAdded, QStringLiteral("new.rowid"), QLatin1String("new.") + nameField,
                                  QStringLiteral("json_object(%1)").arg(added.join(QLatin1String(", ")))));
            // The pair comes out of the subquery as plain text, and json(v) makes it JSON again;
            // without it the object would hold a quoted string instead of an array. The row
            // carries the old name, so a renamed record appears under the name it had before the
            // change.
            out << QStringLiteral("CREATE TRIGGER %1_jilu_update AFTER UPDATE ON %1 WHEN %2 BEGIN %3 END")
                       .arg(table.name, differs.join(QLatin1String(" OR ")),
                            entry(kActionChanged, QStringLiteral("new.rowid"), QLatin1String("old.") + nameField,
                                  QStringLiteral("(SELECT json_group_object(k, json(v)) FROM (%1) WHERE d)")
                                      .arg(pairs.join(QLatin1String(" UNION ALL ")))));
            out << QStringLiteral("CREATE TRIGGER %1_jilu_delete AFTER DELETE ON %1 BEGIN %2 END")
                       .arg(table.name,
                            entry(kActionDeleted, QStringLiteral("old.rowid"), QLatin1String("old.") + nameField,
                                  QStringLiteral("json_object(%1)").arg(removed.join(QLatin1String(", ")))));
        }
        return out;
    }

    QStringList historyTriggers() const override
    {
        QStringList names;
        for (const TableSchema &table : registerTables())
            for (const char *suffix : kHistoryTriggers)
                names << table.name + QLatin1String(suffix);
        return names;
    }

    QString dropTrigger(const QString &trigger) const override
    {
        return QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger);
    }

    bool historyPresent(QSqlDatabase &db) const override
    {
        const QStringList triggers = historyTriggers();
        QSqlQuery q(db);
        // One question mark for each trigger name, after the one for the table, so the values are
        // bound in that order. Two register tables, for example, need 1 + 6 = 7 names found.
        q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name = ?) OR "
                                 "(type = 'trigger' AND name IN (%1))")
                      .arg(QStringList(triggers.size(), QStringLiteral("?")).join(QLatin1String(", "))));
        q.addBindValue(historyTable().name);
        for (const QString &t : triggers)
            q.addBindValue(t);
        return q.exec() && q.next() && q.value(0).toInt() == 1 + triggers.size();
    }

    std::unique_ptr<RecordReader> recordReader(QSqlDatabase &db, const QString &select) const override
    {
        // The base class's reader steps in when statementReader returns null.
        if (std::unique_ptr<RecordReader> own = statementReader(db, select))
            return own;
        return SqlDialect::recordReader(db, select);
    }

    bool beginSnapshot(QSqlDatabase &db, QString *error) const override
    {
        if (db.transaction())
            return true;
        *error = db.lastError().text();
        return false;
    }

    // AUTOINCREMENT keeps the highest key handed out in sqlite_sequence.
    qint64 keysHandedOut(QSqlDatabase &db, const TableSchema &table) const override
    {
        // The result is 0 when the table has no row there yet and also when the query fails, for
        // instance because the file has no sqlite_sequence. carryKeyCounter does nothing for 0.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        q.addBindValue(table.name);
        return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    }

    // Raises the table's key counter to at least handedOut, so that keys of deleted records are
    // not given out again. The counter never goes down: with seq 120 and handedOut 100 it stays
    // 120, and the next key is 121.
    bool carryKeyCounter(QSqlDatabase &db, const TableSchema &table, qint64 handedOut, QString *error) const override
    {
        if (table.keyColumn.isEmpty() || handedOut <= 0)
            return true; // SQLite hands out rowids past the highest stored one by itself
        QSqlQuery q(db);
        auto exec = [&](const QString &sql) {
            if (!q.prepare(sql))
                return false;
            // Both statements take the number first and the name second, which is why the INSERT
            // lists seq before name.
            q.addBindValue(handedOut);
            q.addBindValue(table.name);
            return q.exec();
        };
        // sqlite_sequence has no unique name column for an upsert to rely on, so the INSERT runs
        // only when the UPDATE found no row. An UPDATE that leaves seq as it was still counts its
        // row, so no second one is added.
        const bool ok =
            exec(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?")) &&
            (q.numRowsAffected() > 0 || exec(QStringLiteral("INSERT INTO sqlite_sequence (seq, name) VALUES (?, ?)")));
        if (!ok)
            *error = QStringLiteral("key counter of %1: %2").arg(table.name, q.lastError().text());
        return ok;
    }

    // SQLite's lower() folds ASCII letters only.
    QString foldedSql(const QString &expression) const override { return QStringLiteral("lower(%1)").arg(expression); }
    bool textsHoldNul() const override { return true; }

    QString textIndexCondition(const QString &text, QVariantList *values) const override
    {
        *values << trigramMatch(text);
        // The condition ends in AND: the caller must add the exact comparison after it, and bind
        // that comparison's values after the MATCH text.
        return QStringLiteral("rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?) AND ").arg(textIndexName());
    }

    // The program's SQL functions of the connection (see sqlfunctions.h): kavro_day gives NULL
    // for a text that is no date, kavro_due also for a retired server (dueDate).
    std::optional<Condition> dueBy(const QDate &today, const QDate &last, bool withRetired,
                                   bool functions) const override
    {
        if (!functions)
            return std::nullopt;
        // Without the retired rule today plays no part, so one value is bound. There is no lower
        // limit in either form: servers already past their day are included.
        if (withRetired)
            return Condition{QStringLiteral("kavro_day(%1) <= ?").arg(columnName(ServerField::Expires)),
                             {dayNumber(last)}};
        // dueSql brings the question mark for today, so today is bound before last. A NULL from
        // kavro_due makes the comparison NULL, which drops the row.
        return Condition{dueSql() + QLatin1String(" <= ?"), {dayNumber(today), dayNumber(last)}};
    }

    // Every address of the block begins with the parts its first and last address share, and the
    // IP index orders texts byte by byte: it reads only the texts that begin so, and those that
    // may begin with a blank: below '0' (the ASCII blanks) or from U+0080 on (the no-break,
    // ideographic and other Unicode spaces; UTF-8 keeps the order of characters). kavro_ipv4
    // then decides; without it the rows are checked by the caller.
    std::optional<Condition> ipWithin(quint32 low, quint32 high, bool functions) const override
    {
        const QString ip = columnName(ServerField::Ip);
        QStringList shared;
        // Counts the leading parts that low and high share and stops at the first that differs. If
        // they agree in 10 and 1 but not in the third part, shared is 10, 1. If even the first
        // part differs it stays empty, and no index range is made.
        for (int shift = 24; shift >= 0 && (low >> shift) == (high >> shift); shift -= 8)
            shared << QString::number((low >> shift) & 0xFF);
        Condition c;
        if (!shared.isEmpty()) {
            QString prefix = shared.join(QLatin1Char('.'));
            // The closing dot keeps the prefix 10.1 from also taking in 10.10 to 10.19. A single
            // address has all four parts and gets no dot, since blanks may follow it; longer
            // numbers that begin alike are left to the exact check.
            if (shared.size() < 4)
                prefix += QLatin1Char('.');
            QString past = prefix;
            // The upper end is the prefix with its last character raised by one: "10.1." gives
            // "10.1/", as the slash follows the dot. Texts from prefix up to but not including
            // past are exactly those that begin with prefix.
            past.back() = QChar(past.back().unicode() + 1);
            // Three ranges of the index, read as such (an OR of them would scan the table).
            c.where = QStringLiteral("rowid IN (SELECT rowid FROM %2 WHERE %1 >= ? AND %1 < ? UNION ALL "
                                     "SELECT rowid FROM %2 WHERE %1 < '0' UNION ALL "
                                     "SELECT rowid FROM %2 WHERE %1 >= ?)")
                          .arg(ip, serverTable().name);
            c.values << prefix << past << QString(QChar(0x80));
        }
        if (!functions) {
            // The ranges also let through texts that are outside the block or no address, so
            // narrowsOnly tells the caller to check each row. With no shared part there is nothing
            // to narrow by.
            c.narrowsOnly = true;
            return c.where.isEmpty() ? std::nullopt : std::optional(c);
        }
        if (!c.where.isEmpty())
            c.where += QLatin1String(" AND ");
        // Both ends belong to the block. A text that is no address gives NULL and drops out. These
        // two values come after the three of the ranges, as their question marks do.
        c.where += QStringLiteral("kavro_ipv4(%1) BETWEEN ? AND ?").arg(ip);
        c.values << qint64(low) << qint64(high);
        return c;
    }

    // One call a row that looks at the texts' bytes, instead of a LIKE a column.
    std::optional<Condition> containsIn(const QString &text, const QStringList &columns, bool functions) const override
    {
        if (!functions)
            return std::nullopt;
        // The text must arrive with its ASCII letters in lower case, because kavro_contains folds
        // only the columns. It is bound as the first argument, ahead of the column names.
        return Condition{QStringLiteral("kavro_contains(?, %1)").arg(columns.join(QLatin1String(", "))), {text}};
    }
};
} // namespace

const SqlDialect &sqliteDialect()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const SqliteDialect dialect;
    return dialect;
}
