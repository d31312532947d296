#include "core/engine/sqlite/sqliteengine.h"

#include "core/datetext.h"
#include "core/engine/driverlibrary.h"
#include "core/engine/listrules.h"
#include "core/engine/sqldialect.h"
#include "core/engine/sqlite/expirypass.h"
#include "core/engine/sqlite/rowstable.h"
#include "core/engine/sqlite/sqlfunctions.h"
#include "core/engine/sqlite/sqlitefile.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/sortkey.h"
#include "core/text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <string>

namespace {

// The journal a commit leaves beside the file: a save's fits many times over; a large import's
// is cut back to it.
constexpr int kKeptJournalBytes = 1 << 20;

// Whether the sqlite3 functions this program calls belong to the very library Qt's SQLite driver
// runs on. A driver built with its own copy of SQLite (as Qt's Windows and macOS builds are) would
// put two SQLite copies in one process: their file locks do not see each other, and handing one
// copy's handle to the other is undefined. Worked out once per process, after the driver is loaded.
DriverLibrary checkSameSqlite()
{
    return checkSameLibrary("qsqlite", "sqlite3_prepare_v2", reinterpret_cast<void *>(&sqlite3_prepare_v2),
                            "libsqlite3");
}

const DriverLibrary &sameSqlite()
{
    static const DriverLibrary same = checkSameSqlite();
    return same;
}

const DriverLibrary &fastPath()
{
    static const DriverLibrary path = [] {
        if (qEnvironmentVariableIntValue("KAVRO_SQLITE_FAST_PATH_OFF"))
            return DriverLibrary{false, QStringLiteral("turned off by KAVRO_SQLITE_FAST_PATH_OFF")};
        DriverLibrary p = sameSqlite();
        if (!p.usable)
            qWarning("reading through Qt's SQL layer only: %s", qPrintable(p.reason));
        return p;
    }();
    return path;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !fastPath().usable)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Records stepped through SQLite's own calls on the connection's handle: texts as stored.
class StatementReader : public RecordReader {
public:
    StatementReader(sqlite3 *db, const QString &select)
    {
        if (sqlite3_prepare_v2(db, select.toUtf8().constData(), -1, &m_stmt, nullptr) != SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(db));
        m_db = db;
        m_mended.resize(size_t(sqlite3_column_count(m_stmt)));
    }
    ~StatementReader() override { sqlite3_finalize(m_stmt); }

    bool next() override
    {
        if (!m_stmt)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }

    std::optional<QByteArrayView> text(int column) override
    {
        // As the list reads a stored value: SQLite's own text of it, bytes that are no UTF-8
        // replaced as Qt replaces them.
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        const QByteArrayView stored(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column)),
                                    sqlite3_column_bytes(m_stmt, column));
        if (stored.isValidUtf8())
            return stored;
        m_mended[size_t(column)] = QString::fromUtf8(stored).toUtf8();
        return QByteArrayView(m_mended[size_t(column)]);
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<QByteArray> m_mended; // by column: a value not stored as valid UTF-8, made so
};

QString textColumn(sqlite3_stmt *stmt, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt, i)) : QString();
}

// The first column of every row as a key; false (and no keys) when a step failed.
bool stepKeys(sqlite3_stmt *stmt, std::vector<qint64> *keys)
{
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        keys->push_back(sqlite3_column_int64(stmt, 0));
    if (rc == SQLITE_DONE)
        return true;
    keys->clear();
    return false;
}

} // namespace

std::unique_ptr<RecordReader> statementReader(QSqlDatabase &db, const QString &select)
{
    sqlite3 *handle = sqliteHandle(db);
    return handle ? std::make_unique<StatementReader>(handle, select) : nullptr;
}

bool driverSharesSqlite(QString *reason)
{
    if (!sameSqlite().usable && reason)
        *reason = sameSqlite().reason;
    return sameSqlite().usable;
}

QSqlDatabase addExistingFileConnection(const QString &connectionName, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(QLatin1String("file:") +
                       QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")) +
                       QLatin1String("?mode=rw"));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=3000"));
    return db;
}

SqliteEngine::SqliteEngine(const QString &path) : RegisterEngine(path) {}

SqliteEngine::~SqliteEngine()
{
    close();
}

QString SqliteEngine::rowKey(const TableSchema &table) const
{
    return sqliteDialect().rowKey(table);
}

bool SqliteEngine::afterOpen(QString *)
{
    m_fileIdentity = platform::fileIdentity(location());
    // Each commit leaves its journal beside the file with the header cleared, instead of deleting
    // it for the next save to make again: every save would otherwise wait for the folder to be
    // synced as well (a fifth of a save on a plain disk). SQLite reads such a journal as no
    // journal, in any program; one a large transaction grew is cut back afterwards. A file another
    // program put in WAL mode is left in it. Not where an open file cannot be deleted: SQLite then
    // holds the kept journal open between saves, and any other program in SQLite's default mode
    // could no longer save (its commit deletes the journal); such a system syncs no folder anyway.
    QSqlQuery mode(database());
    if (platform::othersMayDeleteOpenFiles() && mode.exec(QStringLiteral("PRAGMA main.journal_mode")) && mode.next() &&
        mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
        mode.exec(QStringLiteral("PRAGMA main.journal_mode = PERSIST"));
        mode.exec(QStringLiteral("PRAGMA main.journal_size_limit = %1").arg(kKeptJournalBytes));
    }
    const std::lock_guard<std::mutex> hold(m_interruptLock);
    m_interruptible = handle();
    return true;
}

ErrorMeaning SqliteEngine::meaningOf(const QSqlError &error) const
{
    // The extended result code; the primary one is its low byte.
    const QString code = error.nativeErrorCode();
    bool number = false;
    const int extended = code.size() <= 5 ? code.toInt(&number) : 0;
    ErrorMeaning meaning;
    // SQLITE_CONSTRAINT_UNIQUE or, from older drivers, the plain SQLITE_CONSTRAINT.
    meaning.unique =
        (number && extended == 2067) || (number && extended == 19 && error.text().contains(QLatin1String("UNIQUE")));
    meaning.denied = number && (extended & 0xFF) == 8;        // SQLITE_READONLY: a file this desk may only read
    meaning.diskFull = (number && (extended & 0xFF) == 13) || // SQLITE_FULL
                       error.text().contains(QLatin1String("database or disk is full"));
    return meaning;
}

QString SqliteEngine::engineName() const
{
    return QStringLiteral("SQLite %1").arg(QString::fromLatin1(sqlite3_libversion()));
}

SqlForm SqliteEngine::sqlForm() const
{
    return {&sqliteDialect(), handle() != nullptr, hasTextIndex()};
}

void SqliteEngine::interrupt()
{
    // sqlite3_interrupt may be called from any thread while the connection is open.
    const std::lock_guard<std::mutex> hold(m_interruptLock);
    if (m_interruptible)
        sqlite3_interrupt(m_interruptible);
}

void SqliteEngine::beforeClose()
{
    {
        const std::lock_guard<std::mutex> hold(m_interruptLock);
        m_interruptible = nullptr;
    }
    m_functionsOn = nullptr;
    sqlite3_finalize(m_serverByKey);
    m_serverByKey = nullptr;
    for (auto &[sql, stmt] : m_bulk)
        sqlite3_finalize(stmt);
    m_bulk.clear();
    sqlite3_finalize(m_serversInRange);
    m_serversInRange = nullptr;
}

sqlite3 *SqliteEngine::handle() const
{
    return isOpen() ? sqliteHandle(database()) : nullptr;
}

Status SqliteEngine::failure(const QString &what) const
{
    sqlite3 *db = handle();
    return readFailure(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no SQLite handle"));
}

bool SqliteEngine::beginLocked(const TableSchema &, QString *error)
{
    // BEGIN IMMEDIATE takes the file's write lock at once (waiting for it as the busy timeout says).
    QSqlQuery q(database());
    m_lastDenied = false;
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (afterBegin())
            return true;
        *error = QStringLiteral("cannot read the change history");
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    noteFailure(q.lastError());
    *error = q.lastError().text();
    return false;
}

bool SqliteEngine::writable()
{
    if (!isOpen())
        return false;
    // The file and its folder (where the journal is written) must both take writes.
    const QFileInfo file(location());
    if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return false;
    sqlite3 *db = handle();
    return !db || sqlite3_db_readonly(db, "main") != 1;
}

bool SqliteEngine::startTransaction()
{
    // kavro-db upgrade may have added the history while this program had the file open: its
    // saves are signed from then on.
    if (!hasHistory()) {
        QSqlQuery version(database());
        if (version.exec(QStringLiteral("PRAGMA schema_version")) && version.next() &&
            version.value(0).toLongLong() != m_schemaVersion) {
            m_schemaVersion = version.value(0).toLongLong();
            version.finish();
            lookAtSchema();
        }
    }
    if (!hasHistory())
        return database().transaction();
    // The history's mark is read first thing: the write lock is taken before it (waiting for it
    // as the busy timeout says), or a reader turning writer could deadlock with another writer.
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    noteFailure(q.lastError());
    return false;
}

bool SqliteEngine::afterBegin()
{
    m_historyMark = -1;
    if (!hasHistory())
        return true;
    // Read inside the transaction: from here until it ends no other program can commit (it would
    // need the file to itself), so every entry past the mark is this transaction's own.
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT coalesce(max(%1), 0) FROM %2")
                    .arg(columnName(HistoryColumn::Id), historyTable().name)) ||
        !q.next())
        return false;
    m_historyMark = q.value(0).toLongLong();
    return true;
}

namespace {
// Now in UTC as the history writes it, with microseconds: two transactions of one desk never share it.
QString utcNowMicroseconds()
{
    const auto now = std::chrono::system_clock::now();
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC);
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1Z").arg(us % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

bool SqliteEngine::beforeCommit()
{
    if (m_historyMark < 0)
        return true;
    const ExecResult signedBy = execute(
        Statement{// Every entry of the transaction bears its time, to the microsecond: the changes are one action.
                  QStringLiteral("UPDATE %1 SET %2 = ?, %3 = coalesce(?, %3), %5 = ? WHERE %4 > ?")
                      .arg(historyTable().name, columnName(HistoryColumn::Who), columnName(HistoryColumn::Action),
                           columnName(HistoryColumn::Id), columnName(HistoryColumn::Time)),
                  {signer().isEmpty() ? deskName() : signer(),
                   m_action.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(m_action),
                   utcNowMicroseconds(), m_historyMark}});
    return signedBy.ok;
}

void SqliteEngine::afterEnd()
{
    m_historyMark = -1;
    m_action.clear();
}

Read<qint64> SqliteEngine::insertServer(Statement insert)
{
    Read<qint64> out;
    // The new row's rowid is its key; asked of this statement only.
    QSqlQuery q(database());
    bool ok = q.prepare(insert.sql);
    for (const QVariant &value : insert.values)
        q.addBindValue(value);
    ok = ok && q.exec();
    if (ok) {
        out.value = q.lastInsertId().toLongLong();
        return out;
    }
    const QString error = q.lastError().text();
    noteFailure(q.lastError());
    if (meaningOf(q.lastError()).unique)
        out.status = {Fault::Duplicate, QStringLiteral("a server has this IP: %1").arg(error)};
    else
        out.status = Status::failed(error);
    return out;
}

sqlite3_stmt *SqliteEngine::bulkStatement(sqlite3 *db, const QString &sql)
{
    auto found = m_bulk.find(sql);
    if (found == m_bulk.end()) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        found = m_bulk.emplace(sql, stmt).first;
    }
    return found->second;
}

ExecResult SqliteEngine::stepFailed(sqlite3 *db)
{
    // As Qt's driver words it, with the extended code meaningOf reads.
    ExecResult result;
    const QSqlError error(QStringLiteral("Unable to fetch row"), QString::fromUtf8(sqlite3_errmsg(db)),
                          QSqlError::StatementError, QString::number(sqlite3_extended_errcode(db)));
    result.error = error.text();
    result.uniqueViolated = meaningOf(error).unique;
    noteFailure(error);
    return result;
}

ExecResult SqliteEngine::executeMany(const Statement &statement)
{
    // Qt binds each value as a QVariant and hands SQLite UTF-16, which it turns into the file's
    // UTF-8: for a few thousand values a statement that is much of a bulk store's time.
    sqlite3 *db = handle();
    if (!db)
        return execute(statement);
    ExecResult result;
    sqlite3_stmt *stmt = bulkStatement(db, statement.sql);
    if (!stmt)
        return execute(statement); // as Qt would report it
    int rc = SQLITE_OK;
    for (int i = 0; rc == SQLITE_OK && i < statement.values.size(); ++i) {
        const QVariant &value = statement.values[i];
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, i + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt, i + 1, value.toDouble());
            break;
        default:
            if (value.isNull()) {
                rc = sqlite3_bind_null(stmt, i + 1);
            } else {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, i + 1, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            }
        }
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        result.ok = true;
        result.rowsAffected = sqlite3_changes(db);
    } else {
        result = stepFailed(db);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
}

ExecResult SqliteEngine::storeRows(const QString &table, const QStringList &columns, size_t count,
                                   const std::function<QStringList(size_t)> &rowAt,
                                   const std::function<bool(size_t)> &goOn, std::pair<size_t, size_t> *clash)
{
    sqlite3 *db = handle();
    if (!db || columns.size() > kRowColumns)
        return RegisterEngine::storeRows(table, columns, count, rowAt, goOn, clash);
    registerFunctions(db);
    QStringList picked;
    for (qsizetype i = 0; i < columns.size(); ++i)
        picked << QStringLiteral("c%1").arg(i);
    sqlite3_stmt *stmt = bulkStatement(db, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4(?)")
                                               .arg(table, columns.join(QLatin1String(", ")),
                                                    picked.join(QLatin1String(", ")), QLatin1String(kRowsModule)));
    if (!stmt)
        return RegisterEngine::storeRows(table, columns, count, rowAt, goOn, clash);
    ExecResult result;
    result.ok = true;
    for (size_t first = 0; first < count && result.ok; first += kRowsPerStatement) {
        if (goOn && !goOn(first)) {
            result.ok = false;
            result.cancelled = true;
            break;
        }
        RowSource source{first, std::min(kRowsPerStatement, count - first), &rowAt};
        int rc = sqlite3_bind_pointer(stmt, 1, &source, kRowsModule, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            result.rowsAffected += sqlite3_changes(db);
        } else {
            result = stepFailed(db);
            if (result.uniqueViolated)
                *clash = {first, first + source.count};
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    return result;
}

bool SqliteEngine::reopenIfReplaced(Status *failure)
{
    if (platform::fileIdentity(location()) == m_fileIdentity)
        return false;
    // The connection still reads the file that was there: its rows must not be mixed with the new
    // file's. Whatever is at the path now is opened, or nothing is.
    qWarning("the register file was replaced; opening it again");
    close();
    ++m_reopened;
    m_fileIdentity = platform::fileIdentity(location());
    QString error;
    if (!open(&error)) {
        m_fileIdentity = platform::fileIdentity(location()); // not tried again until something else is put there
        *failure = Status::failed(QStringLiteral("the register file was replaced and cannot be opened: %1").arg(error));
    }
    return true;
}

Read<qint64> SqliteEngine::changeCounter()
{
    Read<qint64> out;
    if (reopenIfReplaced(&out.status) && !out.status.ok())
        return out;
    if (!isOpen()) {
        out.status = readFailure(QStringLiteral("change counter"), QStringLiteral("not connected"));
        return out;
    }
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) {
        out.status = Status::failed(QStringLiteral("change counter: %1").arg(q.lastError().text()));
        return out;
    }
    // Each file opened counts apart: the new file's own number may be the old one's.
    out.value = q.value(0).toLongLong() + (m_reopened << 40);
    return out;
}

Status SqliteEngine::dailyBackup(const QString &backupDir, const QDate &today, int keep, bool *made,
                                 const BackupPace &pace) const
{
    *made = false;
    QString reason;
    if (!driverSharesSqlite(&reason))
        return Status::failed(reason);
    return dailySqliteCopy(location(), backupDir, today, keep, made, pace);
}

Status SqliteEngine::backupTo(const QString &dest, RegisterCounts *counts, const BackupPace &pace) const
{
    return backupSqliteFile(location(), dest, counts, pace);
}

std::optional<CheckReport> SqliteEngine::checkStorage() const
{
    return checkSqliteFile(location());
}

Status SqliteEngine::restoreFrom(const QString &backup, QString *keptAs, RegisterCounts *counts) const
{
    if (isServerLocation(backup))
        return Status::failed(kRestoreBetweenFilesOnly);
    return restoreSqliteFile(backup, location(), keptAs, counts);
}

Read<std::vector<qint64>> SqliteEngine::serverKeys(const ServerQuery &query, const ServerOrder &order)
{
    Read<std::vector<qint64>> out;
    sqlite3 *db = handle();
    if (!db)
        return RegisterEngine::serverKeys(query, order);
    registerFunctions(db);
    if (query.field == ServerQuery::Field::All && order.isStored()) {
        Read<std::vector<qint64>> fast = allServerKeys(db);
        if (fast.ok())
            return fast;
    }
    if (query.field == ServerQuery::Field::All && !order.isStored() &&
        listColumnField(order.column) == ServerField::Expires) {
        if (std::optional<std::vector<qint64>> keys = allKeysByExpiry(db, order.descending)) {
            out.value = std::move(*keys);
            return out;
        }
    }
    const QDate today = QDate::currentDate();
    const QuerySql select = querySql(query, sqlForm(), today);
    QString sql = QStringLiteral("SELECT rowid FROM %1").arg(serverTable().name);
    if (!select.where.isEmpty())
        sql += QLatin1String(" WHERE ") + select.where;
    // rowid order is the order the servers were stored in; it also settles ties of a sort.
    sql += QLatin1String(" ORDER BY ");
    if (!order.isStored()) {
        const QString sortColumn = columnName(listColumnField(order.column));
        const QString direction = order.descending ? QStringLiteral(" DESC") : QString();
        if (listColumnField(order.column) == ServerField::Expires) {
            // A retired server sorts as one without a date.
            const QString due = dueSql().replace(QLatin1String("?"), QString::number(dayNumber(today)));
            sql += QStringLiteral("%1 IS NULL, %1%2, ").arg(due, direction);
        } else if (isDateColumn(order.column)) {
            sql += QStringLiteral("kavro_day(%1) IS NULL, kavro_day(%1)%2, ").arg(sortColumn, direction);
        } else
            sql += QStringLiteral("kavro_sortkey(%1)%2, ").arg(sortColumn, direction);
    }
    sql += QLatin1String("rowid");
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const bool prepared = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) == SQLITE_OK;
    bool bound = prepared;
    std::vector<QByteArray> texts; // alive until the statement is done
    for (int i = 0; bound && i < select.values.size(); ++i) {
        const QVariant &value = select.values[i];
        if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
            bound = sqlite3_bind_int64(stmt, i + 1, value.toLongLong()) == SQLITE_OK;
        } else {
            texts.push_back(value.toString().toUtf8());
            bound = sqlite3_bind_text(stmt, i + 1, texts.back().constData(), int(texts.back().size()),
                                      SQLITE_TRANSIENT) == SQLITE_OK;
        }
    }
    if (!bound) {
        out.status = failure(QStringLiteral("server list"));
        sqlite3_finalize(stmt);
        return out;
    }
    if (!stepKeys(stmt, &out.value))
        out.status = failure(QStringLiteral("server list"));
    sqlite3_finalize(stmt);
    return out;
}

Read<std::vector<qint64>> SqliteEngine::allServerKeys(sqlite3 *db)
{
    // Every key in stored order. The table itself holds whole rows (a million servers are some
    // 500 MB); the IP index holds every key in a few per cent of that. Read from there and put in
    // order here, which is about twice as fast; a register without that index reads the table.
    Read<std::vector<qint64>> out;
    const QByteArray sql = QStringLiteral("SELECT rowid FROM %1 INDEXED BY %1_%2")
                               .arg(serverTable().name, columnName(ServerField::Ip))
                               .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        out.status = failure(QStringLiteral("server list"));
        return out;
    }
    if (!stepKeys(stmt, &out.value))
        out.status = failure(QStringLiteral("server list"));
    sqlite3_finalize(stmt);
    std::sort(out.value.begin(), out.value.end());
    return out;
}

qint64 SqliteEngine::passesReadInHalves()
{
    return passesReadInTwo();
}

std::optional<std::vector<qint64>> SqliteEngine::allKeysByExpiry(sqlite3 *db, bool descending)
{
    // Every server by the day it is due (dueDate: retired servers and texts that are no date last,
    // ties in stored order).
    const QDate today = QDate::currentDate();
    const std::shared_ptr<const ExpiryPass> pass =
        currentExpiryPass(db, location(), m_fileIdentity, [this] { return historyKeptNow(); });
    if (!pass)
        return std::nullopt;
    // The index gives each text's servers in stored order: the pass is a run of keys rising for
    // each text, and the servers of a day are those of its runs, most days one run (two when the day
    // is written two ways: 2009-03-09, 2009/3/9). So the runs are put in order by their day, a few
    // thousand of them, and a day's servers taken run by run, merged when there are more than one.
    // Retired servers (only one due no later than today can be) and texts that are no date go last.
    const qint64 todayDay = today.toJulianDay();
    const std::vector<qint32> &days = pass->days;
    const std::vector<qint64> &passKeys = pass->keys;
    struct Run {
        size_t from, to;
        qint64 day;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < days.size();) {
        size_t j = i + 1;
        while (j < days.size() && days[j] == days[i] && passKeys[j] > passKeys[j - 1])
            ++j;
        runs.push_back({i, j, days[i]});
        i = j;
    }
    std::stable_sort(runs.begin(), runs.end(), [descending](const Run &a, const Run &b) {
        if (a.day == kNoDay || b.day == kNoDay)
            return a.day != kNoDay && b.day == kNoDay;
        return descending ? a.day > b.day : a.day < b.day;
    });
    std::vector<qint64> keys(passKeys.size());
    std::vector<qint64> last, scratch;
    auto out = keys.begin();
    for (size_t r = 0; r < runs.size();) {
        size_t s = r;
        const auto dayStart = out;
        for (; s < runs.size() && runs[s].day == runs[r].day; ++s) {
            const Run &run = runs[s];
            if (run.day == kNoDay) {
                last.insert(last.end(), passKeys.begin() + ptrdiff_t(run.from), passKeys.begin() + ptrdiff_t(run.to));
            } else if (run.day > todayDay) {
                out = std::copy(passKeys.begin() + ptrdiff_t(run.from), passKeys.begin() + ptrdiff_t(run.to), out);
            } else {
                for (size_t i = run.from; i < run.to; ++i) {
                    if (pass->retired(i, today))
                        last.push_back(passKeys[i]);
                    else
                        *out++ = passKeys[i];
                }
            }
        }
        if (s - r > 1)
            putInKeyOrder(dayStart, out, &scratch);
        r = s;
    }
    putInKeyOrder(last.begin(), last.end(), &scratch);
    std::copy(last.begin(), last.end(), out);
    return keys;
}

Read<ExpirySummary> SqliteEngine::expirySummary(const QDate &today)
{
    sqlite3 *db = handle();
    if (!db)
        return RegisterEngine::expirySummary(today);
    registerFunctions(db);
    Read<ExpirySummary> out;
    // From the indexes of the two dates when the register has them (no row of the table read).
    if (const std::shared_ptr<const ExpiryPass> pass =
            currentExpiryPass(db, location(), m_fileIdentity, [this] { return historyKeptNow(); })) {
        const qint64 todayDay = today.toJulianDay();
        ExpirySummary s;
        s.servers = qint64(pass->keys.size());
        for (size_t i = 0; i < pass->keys.size(); ++i) {
            const qint64 day = pass->days[i];
            if (day == kNoDay || pass->retired(i, today))
                continue;
            const Expiry e = expiryInDays(day - todayDay);
            s.expired += e.state == Expiry::Expired;
            s.soon += e.state == Expiry::Soon;
        }
        out.value = s;
        return out;
    }
    const QString sql =
        QStringLiteral("SELECT %1, %2, count(*) FROM %3 GROUP BY %1, %2")
            .arg(columnName(ServerField::Expires), columnName(ServerField::Unracked), serverTable().name);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        out.status = failure(QStringLiteral("expiry summary"));
        sqlite3_finalize(stmt);
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        auto text = [&](int column) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            const QDate date = p ? utf8ToDate(p, sqlite3_column_bytes(stmt, column)) : QDate();
            return date.isValid() ? dateToText(date) : QString();
        };
        countExpiry(&out.value, text(0), text(1), sqlite3_column_int64(stmt, 2), today);
    }
    if (rc != SQLITE_DONE) {
        out.status = failure(QStringLiteral("expiry summary"));
        out.value = {};
    }
    sqlite3_finalize(stmt);
    return out;
}

bool SqliteEngine::historyKeptNow() const
{
    QSqlDatabase db = database();
    return sqliteDialect().historyPresent(db);
}

void SqliteEngine::registerFunctions(sqlite3 *db)
{
    if (m_functionsOn == db)
        return;
    addSqlFunctions(db);
    addPassFunction(db);
    addRowsTable(db);
    m_functionsOn = db;
}

Read<std::vector<ServerRecord>> SqliteEngine::servers(std::span<const qint64> keys)
{
    sqlite3 *db = handle();
    if (!db)
        return RegisterEngine::servers(keys);
    Read<std::vector<ServerRecord>> out;
    const QStringList columns = recordColumnNames();
    const QString byKey =
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(columns.join(QLatin1String(", ")), serverTable().name);
    if (!m_serverByKey) {
        const QByteArray sql = byKey.toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_serverByKey, nullptr) != SQLITE_OK) {
            out.status = failure(QStringLiteral("servers"));
            beforeClose();
            return out;
        }
    }
    out.value.reserve(keys.size());
    auto fill = [](ServerRecord &r, sqlite3_stmt *stmt, int first) {
        const auto fields = recordFields(r);
        for (qsizetype i = 0; i < fields.size(); ++i)
            *fields[i] = textColumn(stmt, first + int(i));
    };
    // Keys close together in stored order (a page of the list, an export of a whole list) are read
    // in one range scan rather than one look-up each.
    const bool ascending = keys.size() > 8 && std::is_sorted(keys.begin(), keys.end()) &&
                           std::adjacent_find(keys.begin(), keys.end()) == keys.end() &&
                           keys.back() - keys.front() < 2 * qint64(keys.size());
    if (ascending) {
        if (!m_serversInRange) {
            const QByteArray sql =
                QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid")
                    .arg(columns.join(QLatin1String(", ")), serverTable().name)
                    .toUtf8();
            if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_serversInRange, nullptr) != SQLITE_OK) {
                out.status = failure(QStringLiteral("servers"));
                beforeClose();
                return out;
            }
        }
        sqlite3_reset(m_serversInRange);
        sqlite3_bind_int64(m_serversInRange, 1, keys.front());
        sqlite3_bind_int64(m_serversInRange, 2, keys.back());
        size_t next = 0;
        int rc;
        while ((rc = sqlite3_step(m_serversInRange)) == SQLITE_ROW) {
            const qint64 key = sqlite3_column_int64(m_serversInRange, 0);
            while (next < keys.size() && keys[next] < key) {
                out.value.emplace_back(); // no longer stored
                ++next;
            }
            if (next < keys.size() && keys[next] == key) {
                ServerRecord &r = out.value.emplace_back();
                r.key = key;
                fill(r, m_serversInRange, 1);
                ++next;
            }
        }
        sqlite3_reset(m_serversInRange);
        if (rc != SQLITE_DONE) {
            out.status = failure(QStringLiteral("servers"));
            out.value = {};
            return out;
        }
        out.value.resize(keys.size());
        return out;
    }
    for (const qint64 key : keys) {
        sqlite3_reset(m_serverByKey);
        sqlite3_bind_int64(m_serverByKey, 1, key);
        const int rc = sqlite3_step(m_serverByKey);
        ServerRecord &r = out.value.emplace_back();
        if (rc == SQLITE_ROW) {
            r.key = key;
            fill(r, m_serverByKey, 0);
        } else if (rc != SQLITE_DONE) {
            out.status = failure(QStringLiteral("servers"));
            out.value = {};
            break;
        }
    }
    sqlite3_reset(m_serverByKey);
    return out;
}
