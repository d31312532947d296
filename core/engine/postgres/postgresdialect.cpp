#include "core/engine/listrules.h"
#include "core/engine/postgres/postgresaccounts.h"
#include "core/engine/postgres/postgresengine.h"
#include "core/engine/sqldialect.h"
#include "core/schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
// When and by whom, as the history writes them: the transaction's time to the microsecond (all
// of one action's entries bear it), the session's role and the desk's host.
QString entryTime()
{
    return QStringLiteral("pg_catalog.to_char(pg_catalog.timezone('UTC', pg_catalog.transaction_timestamp()), "
                          "'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')");
}

QString entryWho()
{
    return QStringLiteral(
        "CASE WHEN pg_catalog.current_setting('kavro.host', true) IS NULL OR "
        "pg_catalog.current_setting('kavro.host', true) = '' THEN session_user::text "
        "ELSE pg_catalog.concat(session_user::text, '@', pg_catalog.current_setting('kavro.host', true)) END");
}

// The functions the history's triggers run and the one that marks a restore. They run as their
// owner (a desk may change servers without the right to write the history), so each one is made
// safe the way PostgreSQL's manual says such functions must be: a fixed search path with pg_temp
// last, every function and operator that could be shadowed named with its schema, only the
// register's own table served (a trigger another role attaches to a table of its own is refused),
// and no EXECUTE for PUBLIC on the trigger functions. The history is named in schema: an
// unqualified name would be looked up in the schemas of whoever made the change.
QStringList historyFunctionStatements(const QString &schema)
{
    const QString h = schema + QLatin1Char('.') + historyTable().name;
    const QString columns = QStringList(historyTable().columns.mid(1)).join(QLatin1String(", "));
    const QString path = QStringLiteral("SET search_path = pg_catalog, %1, pg_temp").arg(schema);
    QStringList out;
    for (const TableSchema &table : registerTables()) {
        QStringList fields = table.columns;
        fields.removeAll(table.keyColumn);
        // A function a table, its columns compared one by one (a loop over the row as JSON costs a
        // save a third more); an addition's entry has every field given, from nothing to its value.
        QStringList pairs, given;
        for (const QString &f : fields) {
            const bool hidden = table.secret.contains(f);
            const QString hiddenSides = QStringLiteral("'[null, null]'::pg_catalog.jsonb");
            pairs << QStringLiteral("'%1', CASE WHEN o.%1 IS DISTINCT FROM n.%1 THEN %2 END")
                         .arg(f,
                              hidden ? hiddenSides : QStringLiteral("pg_catalog.jsonb_build_array(o.%1, n.%1)").arg(f));
            given << QStringLiteral("'%1', CASE WHEN n.%1 IS NOT NULL THEN %2 END")
                         .arg(f,
                              hidden ? hiddenSides : QStringLiteral("pg_catalog.jsonb_build_array(NULL, n.%1)").arg(f));
        }
        const QString own = schema + QLatin1Char('.') + table.name;
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %13.kavro_jilu_%1() RETURNS trigger LANGUAGE plpgsql "
                              "SECURITY DEFINER %10 AS $$\n"
                              "DECLARE o %14; n %14; changes pg_catalog.jsonb;\n"
                              "BEGIN\n"
                              "  IF TG_RELID <> '%14'::pg_catalog.regclass THEN\n"
                              "    RAISE EXCEPTION 'kavro_jilu_%1 serves the register''s own table only';\n"
                              "  END IF;\n"
                              "  IF TG_OP <> 'INSERT' THEN o := OLD; END IF;\n"
                              "  IF TG_OP <> 'DELETE' THEN n := NEW; END IF;\n"
                              "  changes := pg_catalog.jsonb_strip_nulls(pg_catalog.jsonb_build_object(%2));\n"
                              "  IF TG_OP = 'UPDATE' AND changes = '{}'::pg_catalog.jsonb THEN RETURN NULL; END IF;\n"
                              "  INSERT INTO %3 (%4) VALUES (\n"
                              "    %11,\n"
                              "    %12,\n"
                              "    TG_TABLE_NAME,\n"
                              "    CASE TG_OP WHEN 'INSERT' THEN '%5' WHEN 'UPDATE' THEN '%6' ELSE '%7' END,\n"
                              "    coalesce(n.%8, o.%8),\n"
                              "    CASE WHEN TG_OP = 'INSERT' THEN n.%9 ELSE o.%9 END,\n"
                              "    changes::text);\n"
                              "  RETURN NULL;\n"
                              "END $$")
                   .arg(table.name, pairs.join(QLatin1String(", ")), h, columns, kActionAdded, kActionChanged,
                        kActionDeleted, table.serverKey, table.nameColumn)
                   .arg(path, entryTime(), entryWho(), schema, own);
        out << QStringLiteral("REVOKE ALL ON FUNCTION %1.kavro_jilu_%2() FROM PUBLIC").arg(schema, table.name);
        // Additions are written once a statement, from the rows it added (its transition table):
        // a COPY or an INSERT of many rows writes all their entries in one INSERT ... SELECT
        // instead of running a function for each row. The entries read as the function above
        // would write them.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION %9.kavro_jilu_added_%1() RETURNS trigger LANGUAGE plpgsql "
                              "SECURITY DEFINER %6 AS $$\n"
                              "BEGIN\n"
                              "  IF TG_RELID <> '%10'::pg_catalog.regclass THEN\n"
                              "    RAISE EXCEPTION 'kavro_jilu_added_%1 serves the register''s own table only';\n"
                              "  END IF;\n"
                              "  INSERT INTO %3 (%4)\n"
                              "  SELECT %7, %8, TG_TABLE_NAME, '%5', n.%11, n.%12,\n"
                              "    pg_catalog.jsonb_strip_nulls(pg_catalog.jsonb_build_object(%2))::text\n"
                              "  FROM added n;\n"
                              "  RETURN NULL;\n"
                              "END $$")
                   .arg(table.name, given.join(QLatin1String(", ")), h, columns, kActionAdded, path, entryTime(),
                        entryWho(), schema)
                   .arg(own, table.serverKey, table.nameColumn);
        out << QStringLiteral("REVOKE ALL ON FUNCTION %1.kavro_jilu_added_%2() FROM PUBLIC").arg(schema, table.name);
    }
    // A restore is an addition that this session made in this transaction, marked by the program
    // through this function (a desk cannot write the history itself, nor name a deletion or a
    // change anything but what it is).
    out << QStringLiteral("CREATE OR REPLACE FUNCTION %8.kavro_mark_restored(keys bigint[]) RETURNS void "
                          "LANGUAGE sql SECURITY DEFINER %1 AS $$\n"
                          "  UPDATE %2 SET J_CZ = '%3' WHERE J_BIAO = '%4' AND J_JL = ANY (keys) "
                          "AND J_CZ = '%5' AND J_SJ = %6 AND J_REN = %7\n"
                          "$$")
               .arg(path, h, kActionRestored, serverTable().name, kActionAdded, entryTime(), entryWho(), schema);
    return out;
}

class PostgresDialect final : public SqlDialect {
public:
    Engine engine() const override { return Engine::Postgres; }

    // A server's tables carry their key where SQLite keeps the rowid.
    QString rowKey(const TableSchema &table) const override { return table.serverKey; }
    QString addedKeyColumn(const TableSchema &table) const override
    {
        return table.keyColumn.isEmpty() ? table.serverKey : QString();
    }
    // BY DEFAULT, so that a copy keeps every key as it was; like AUTOINCREMENT, an identity never
    // hands out a key twice.
    QString keyType() const override { return QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"); }
    QString integerType() const override { return QStringLiteral("BIGINT"); }

    // Every committed change is announced, so that other desks read their lists again.
    QStringList afterTables() const override
    {
        QStringList out{QStringLiteral("CREATE OR REPLACE FUNCTION kavro_changed() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$BEGIN PERFORM pg_notify('%1', ''); RETURN NULL; END$$")
                            .arg(kChangeChannel)};
        for (const TableSchema &table : registerTables())
            out << QStringLiteral("CREATE TRIGGER %1_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE "
                                  "ON %1 FOR EACH STATEMENT EXECUTE FUNCTION kavro_changed()")
                       .arg(table.name);
        return out;
    }

    bool tableExists(QSqlDatabase &db, const QString &name) const override
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                 "AND table_name = ?"));
        q.addBindValue(name);
        return q.exec() && q.next() && q.value(0).toInt() > 0;
    }

    QStringList tableNames(QSqlDatabase &db, QString *error) const override
    {
        QStringList names;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                   "WHERE table_schema = current_schema()")))
            *error = q.lastError().text();
        while (q.next())
            names << q.value(0).toString();
        return names;
    }

    bool indexExists(QSqlDatabase &db, const QString &name) const override
    {
        // Names written without quotes are kept in lower case.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"));
        q.addBindValue(name.toLower());
        return q.exec() && q.next();
    }

    bool columnsOf(QSqlDatabase &db, const QString &table, QStringList *columns, QString *error) const override
    {
        // The catalogue: information_schema shows only the columns this role may read, and a
        // password's hash is for a 管理员 only.
        QSqlQuery info(db);
        info.prepare(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON "
                                    "c.oid = a.attrelid WHERE c.relnamespace = current_schema()::regnamespace AND "
                                    "c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
        info.addBindValue(table);
        if (!info.exec()) {
            *error = info.lastError().text();
            return false;
        }
        while (info.next())
            *columns << info.value(0).toString();
        return true;
    }

    bool schemaName(QSqlDatabase &db, QString *name, QString *error) const override
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT quote_ident(current_schema())")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        *name = q.value(0).toString();
        return true;
    }

    QStringList textIndexStatements() const override
    {
        return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"),
                QStringLiteral("CREATE INDEX %1 ON %2 USING gin ((%3) gin_trgm_ops)")
                    .arg(textIndexName(), serverTable().name, joinedTextsSql())};
    }

    bool textIndexPresent(QSqlDatabase &db) const override
    {
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname = ?"));
        q.addBindValue(textIndexName());
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    // An index is whole or absent.
    bool dropTextIndexRemains(QSqlDatabase &, QString *) const override { return true; }

    QStringList dropTextIndex() const override
    {
        return {QStringLiteral("DROP INDEX IF EXISTS %1").arg(textIndexName())};
    }

    QString textIndexDescription() const override
    {
        return QStringLiteral("the text index %1 (pg_trgm, GIN)").arg(textIndexName());
    }

    QStringList historyStatements(const QString &schema) const override
    {
        return historyFunctionStatements(schema) << historyTriggerStatements();
    }

    QStringList historyTriggers() const override { return rowTriggers() << additionTriggers(); }

    QString dropTrigger(const QString &trigger) const override
    {
        return QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(trigger, trigger.section(QLatin1Char('_'), 0, 0));
    }

    // The catalogue, not information_schema: a role not allowed to read the history must still
    // learn that there is one (and be told it may not read it).
    // A register of an earlier version writes its additions a row at a time, through the trigger
    // that writes changes and deletions: a history all the same.
    bool historyPresent(QSqlDatabase &db) const override
    {
        const QStringList triggers = rowTriggers();
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE n.nspname = current_schema() AND c.relkind = 'r' AND c.relname = ?) + "
                           "(SELECT count(DISTINCT tgname) FROM pg_trigger WHERE tgname IN (%1) AND NOT tgisinternal)")
                .arg(QStringList(triggers.size(), QStringLiteral("?")).join(QLatin1String(", "))));
        q.addBindValue(historyTable().name);
        for (const QString &t : triggers)
            q.addBindValue(t);
        return q.exec() && q.next() && q.value(0).toInt() == 1 + triggers.size();
    }

    bool historyFunctionsCurrent(QSqlDatabase &db) const override
    {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON "
                                     "n.oid = p.pronamespace WHERE n.nspname = current_schema() AND "
                                     "p.proname = 'kavro_mark_restored'")) &&
               q.next() && q.value(0).toInt() > 0;
    }

    // Functions made by earlier versions (which read a restore's name from the session's settings)
    // are replaced whole, and so are the triggers of those that wrote additions a row at a time.
    bool secureHistory(QSqlDatabase &db, bool *changed, QString *error) const override
    {
        *changed = false;
        if (!historyPresent(db) || (historyFunctionsCurrent(db) && additionsByStatement(db)))
            return true;
        QString schema;
        if (!schemaName(db, &schema, error))
            return false;
        QStringList statements = historyFunctionStatements(schema);
        for (const QString &trigger : historyTriggers())
            statements << dropTrigger(trigger);
        if (!run(db, statements << historyTriggerStatements(), error))
            return false;
        *changed = true;
        return true;
    }

    bool addServerAccounts(QSqlDatabase &db, QStringList *changed, QString *error) const override
    {
        QString schema;
        return schemaName(db, &schema, error) && ::addServerAccounts(db, schema, changed, error);
    }

    bool beginSnapshot(QSqlDatabase &db, QString *error) const override
    {
        QSqlQuery q(db);
        if (db.transaction() && q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")))
            return true;
        *error = db.lastError().text() + q.lastError().text();
        return false;
    }

    qint64 keysHandedOut(QSqlDatabase &db, const TableSchema &table) const override
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence('%1', '%2')::regclass)")
                   .arg(table.name, table.serverKey.toLower()));
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    bool carryKeyCounter(QSqlDatabase &db, const TableSchema &table, qint64 handedOut, QString *error) const override
    {
        QSqlQuery q(db);
        const QString key = rowKey(table);
        const bool ok =
            q.prepare(QStringLiteral(
                          "SELECT setval(pg_get_serial_sequence('%1', '%2'), GREATEST(?, (SELECT max(%3) FROM %1), 1), "
                          "GREATEST(?, (SELECT max(%3) FROM %1), 0) > 0)")
                          .arg(table.name, key.toLower(), key)) &&
            (q.addBindValue(handedOut), q.addBindValue(handedOut), q.exec());
        if (!ok)
            *error = QStringLiteral("key counter of %1: %2").arg(table.name, q.lastError().text());
        return ok;
    }

    std::unique_ptr<RecordWriter> recordWriter(QSqlDatabase &db, const QString &table,
                                               const QStringList &columns) const override
    {
        if (std::unique_ptr<RecordWriter> copy = copyWriter(db, table, columns))
            return copy;
        return SqlDialect::recordWriter(db, table, columns);
    }

    // PostgreSQL's lower() would fold every letter its locale knows: the ASCII ones are spelt out.
    QString foldedSql(const QString &expression) const override
    {
        return QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')")
            .arg(expression);
    }
    bool textsHoldNul() const override { return false; }

    QString textIndexCondition(const QString &text, QVariantList *values) const override
    {
        *values << likePattern(marksAsLetters(text));
        return joinedTextsSql() + QLatin1String(" LIKE ? ESCAPE '!' AND ");
    }

    // Texts are ordered by the database's collation.

private:
    static QStringList rowTriggers()
    {
        QStringList names;
        for (const TableSchema &table : registerTables())
            names << table.name + QLatin1String("_jilu");
        return names;
    }

    static QStringList additionTriggers()
    {
        QStringList names;
        for (const TableSchema &table : registerTables())
            names << table.name + QLatin1String("_jilu_added");
        return names;
    }

    static QStringList historyTriggerStatements()
    {
        QStringList out;
        for (const TableSchema &table : registerTables()) {
            out << QStringLiteral("CREATE TRIGGER %1_jilu AFTER UPDATE OR DELETE ON %1 FOR EACH ROW "
                                  "EXECUTE FUNCTION kavro_jilu_%1()")
                       .arg(table.name);
            out << QStringLiteral("CREATE TRIGGER %1_jilu_added AFTER INSERT ON %1 REFERENCING NEW TABLE AS added "
                                  "FOR EACH STATEMENT EXECUTE FUNCTION kavro_jilu_added_%1()")
                       .arg(table.name);
        }
        return out;
    }

    static bool additionsByStatement(QSqlDatabase &db)
    {
        const QStringList triggers = additionTriggers();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT count(DISTINCT t.tgname) FROM pg_trigger t JOIN pg_class c ON c.oid = "
                                 "t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                                 "current_schema() AND t.tgname IN (%1) AND NOT t.tgisinternal")
                      .arg(QStringList(triggers.size(), QStringLiteral("?")).join(QLatin1String(", "))));
        for (const QString &t : triggers)
            q.addBindValue(t);
        return q.exec() && q.next() && q.value(0).toInt() == triggers.size();
    }
};
} // namespace

const SqlDialect &postgresDialect()
{
    static const PostgresDialect dialect;
    return dialect;
}
