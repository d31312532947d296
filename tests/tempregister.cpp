/*
 * Makes a register for one test case and gives the case direct SQL access to it, on an SQLite file
 * or on a new PostgreSQL database as the environment chooses. The constructor lays out a program
 * folder and fills the register; dbPath then yields the one location string that exec and rows
 * open. Each statement helper opens a named connection, does its work and removes the connection
 * again. A setup that fails ends the run through qFatal, whereas exec and rows warn and report
 * back. The destructor clears the roles that PostgreSQL keeps outside the database.
 */
#include "tempregister.h"

#include "core/engine/engine.h"
#include "core/engine/schemaddl.h"
#include "core/paths.h"
#include "core/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

bool TempRegister::onServer()
{
    // Read afresh at each call. An unset variable, or a value other than exactly postgres, means
    // SQLite files.
    return qgetenv("KAVRO_TEST_ENGINE") == "postgres";
}

QString TempRegister::newServerDatabase()
{
    const QString host = qEnvironmentVariable("KAVRO_TEST_PGHOST");
    if (host.isEmpty())
        qFatal("KAVRO_TEST_ENGINE=postgres needs the test cluster's socket folder in KAVRO_TEST_PGHOST "
               "(scripts/test.sh starts one)");
    auto uri = [&](const QString &db) { return QStringLiteral("postgresql:///%1?host=%2&user=kavro").arg(db, host); };
    static int made = 0;
    // The process id keeps test programs running side by side apart, the counter the registers of
    // one program: process 4711 makes kavro_4711_1, then kavro_4711_2.
    const QString name = QStringLiteral("kavro_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    const QString connection = QStringLiteral("test-cluster");
    {
        QString error;
        // CREATE DATABASE needs a session in a database that already exists, here postgres. The
        // inner scope ends the handle and the query before removeDatabase, which would otherwise
        // warn that the connection is still in use.
        QSqlDatabase db = addRegisterConnection(connection, uri(QStringLiteral("postgres")), &error);
        if (!db.open())
            qFatal("cannot reach the test cluster: %s %s", qPrintable(error), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // template0: nobody is ever connected to it, so desks of parallel test programs can copy it at once.
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name)))
            qFatal("cannot make a test database: %s", qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return uri(name);
}

TempRegister::TempRegister(Contents contents, const QString &dirName)
{
    m_programDir = QDir(m_tmp.path()).filePath(dirName);
    QDir().mkpath(m_programDir + QStringLiteral("/db"));
    QString error;
    if (onServer()) {
        // Without a register no database is made and m_uri stays empty, which tells the destructor
        // that there are no roles to clear. On a file, NoFile passes both branches below and
        // leaves just the db folder.
        if (contents == NoFile)
            return;
        m_uri = newServerDatabase();
        QFile conn(connectionFilePath(m_programDir));
        if (!conn.open(QIODevice::WriteOnly) || conn.write(m_uri.toUtf8() + '\n') < 0)
            qFatal("cannot write %s", qPrintable(conn.fileName()));
    }
    if (contents == Initialised) {
        if (!initRegisterDatabase(dbPath(), &error))
            qFatal("cannot make test register: %s", qPrintable(error));
    } else if (contents == EmptyTables) {
        const QString name = QStringLiteral("test-create");
        if (onServer()) {
            QSqlDatabase db = addRegisterConnection(name, m_uri, &error);
            if (!db.open() || !createSchema(db, &error))
                qFatal("cannot make test register: %s %s", qPrintable(error), qPrintable(db.lastError().text()));
        } else if (!createRegisterFile(dbPath(), name, &error))
            qFatal("cannot make test register: %s", qPrintable(error));
        // Passing false fetches the connection without opening it. The handle is a temporary, gone
        // by the time the name is removed.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

TempRegister::~TempRegister()
{
    // Cleared through tryAt, so that a refusal here does not abort the run as execAt would.
    // Members go before their groups, superusers are passed over, and DROP OWNED precedes each
    // group's DROP ROLE, because PostgreSQL refuses to drop a role that still holds privileges.
    if (m_uri.isEmpty())
        return;
    // The roles of a register's accounts are the cluster's, not the database's: they go with the
    // register, so that the next one may make the same names.
    tryAt(m_uri, {QStringLiteral(
                     "DO $$ DECLARE r record; g text; BEGIN\n"
                     "  FOR r IN SELECT DISTINCT m.rolname FROM pg_auth_members a JOIN pg_roles m ON m.oid = a.member "
                     "JOIN pg_roles p ON p.oid = a.roleid WHERE p.rolname IN (current_database() || '_admin', "
                     "current_database() || '_operator', current_database() || '_readonly') AND NOT m.rolsuper LOOP\n"
                     "    EXECUTE format('DROP ROLE %I', r.rolname);\n"
                     "  END LOOP;\n"
                     "  FOREACH g IN ARRAY ARRAY[current_database() || '_admin', current_database() || '_operator', "
                     "current_database() || '_readonly'] LOOP\n"
                     "    IF EXISTS (SELECT FROM pg_roles WHERE rolname = g) THEN\n"
                     "      EXECUTE format('DROP OWNED BY %I', g); EXECUTE format('DROP ROLE %I', g);\n"
                     "    END IF;\n"
                     "  END LOOP;\n"
                     "END $$")});
}

QString TempRegister::dbPath() const
{
    return onServer() ? m_uri : m_programDir + QStringLiteral("/db/kavrodb.mdb");
}

QString TempRegister::keyColumn(const QString &table)
{
    // The table must be one that tableNamed finds, as the result is dereferenced at once.
    const TableSchema *schema = tableNamed(table);
    return rowKeyColumn(*schema, onServer() ? Engine::Postgres : Engine::Sqlite);
}

namespace {
// Runs work on a fresh connection to the register and returns its result, whose type must be
// default-constructible. The connection name is fixed, so work must not call exec or rows itself:
// that would replace the connection it is using.
template <typename F> auto withConnection(const QString &path, F &&work)
{
    const QString name = QStringLiteral("test-direct");
    decltype(work(std::declval<QSqlDatabase &>())) result;
    {
        QString error;
        QSqlDatabase db = TempRegister::onServer() ? addRegisterConnection(name, path, &error)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (!TempRegister::onServer())
            db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error + db.lastError().text()));
        result = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
} // namespace

void TempRegister::execAt(const QString &location, const QString &sql)
{
    const QString name = QStringLiteral("test-at");
    {
        QString error;
        QSqlDatabase db = addRegisterConnection(name, location, &error);
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(location), qPrintable(error + db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A refused statement does not stop those after it: the answer has one entry per statement, in
// their order. No transaction is opened here, so what the database took stays.
QList<bool> TempRegister::tryAt(const QString &location, const QStringList &statements)
{
    QList<bool> took;
    const QString name = QStringLiteral("test-try-at");
    {
        QString error;
        QSqlDatabase db = addRegisterConnection(name, location, &error);
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(location), qPrintable(error + db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            took << q.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return took;
}

bool TempRegister::exec(const QString &sql) const
{
    return withConnection(dbPath(), [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    });
}

bool TempRegister::refuse(const QString &when, const QString &rowCondition) const
{
    const QString only = rowCondition.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(rowCondition);
    if (!onServer())
        return exec(QStringLiteral("CREATE TRIGGER refuse %1 FOR EACH ROW%2 BEGIN SELECT RAISE(ABORT, 'no'); END")
                        .arg(when, only));
    // A PostgreSQL trigger calls a function, which must exist before the trigger names it; when
    // the function cannot be made, the trigger is not tried.
    return exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$BEGIN RAISE EXCEPTION 'no'; END$$")) &&
           exec(QStringLiteral("CREATE TRIGGER refuse %1 FOR EACH ROW%2 EXECUTE FUNCTION refuse()").arg(when, only));
}

bool TempRegister::dropRefusal(const QString &table) const
{
    // PostgreSQL names triggers per table and so needs the table; SQLite finds one by its name
    // alone, and the argument goes unused there.
    return exec(onServer() ? QStringLiteral("DROP TRIGGER refuse ON %1").arg(table)
                           : QStringLiteral("DROP TRIGGER refuse"));
}

bool TempRegister::allowRepeatedIps() const
{
    return exec(QStringLiteral("DROP INDEX data_F_IP")) &&
           exec(QStringLiteral("CREATE INDEX data_F_IP ON data (F_IP)"));
}

QList<QStringList> TempRegister::rows(const QString &sql) const
{
    return withConnection(dbPath(), [&](QSqlDatabase &db) {
        QList<QStringList> out;
        QSqlQuery q(db);
        // A refused query warns and then yields no rows, so the list alone does not tell it from
        // an empty result. NULL comes out as empty text.
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row;
        }
        return out;
    });
}

int TempRegister::count(const QString &table) const
{
    const QList<QStringList> r = rows(QStringLiteral("SELECT count(*) FROM ") + table);
    // A count gives one row even for an empty table. No row therefore means the query was refused,
    // reported as -1 and not as 0.
    return r.isEmpty() ? -1 : r.first().first().toInt();
}
