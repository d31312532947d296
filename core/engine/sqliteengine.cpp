#include "core/engine/sqliteengine.h"

#include "core/datetext.h"
#include "core/engine/driverlibrary.h"
#include "core/engine/listrules.h"
#include "core/engine/sqldialect.h"
#include "core/engine/sqlitefile.h"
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

// Rows a bulk store hands to one INSERT ... SELECT: a table-valued function of this connection
// alone (nothing stored; the module lives as long as the connection), reading the rows from the
// caller's memory as the statement asks for them.
constexpr const char *kRowsModule = "kavro_rows";
constexpr int kRowColumns = 16;
// Rows a statement. With the server table's triggers SQLite gathers a statement's rows before it
// stores the first, and its text index writes what it was given as each statement ends: ten
// thousand rows a statement write the index a twentieth as often as five hundred did, and leave
// the caller a word between statements (progress, cancel) every fraction of a second.
constexpr size_t kRowsPerStatement = 10000;

struct RowSource {
    size_t first, count; // rows first .. first + count - 1 of the caller's
    const std::function<QStringList(size_t)> *rowAt;
};

struct RowsCursor : sqlite3_vtab_cursor {
    RowSource *source = nullptr;
    size_t row = 0;
    size_t textsOf = SIZE_MAX; // the row whose texts are in `texts`
    std::vector<QByteArray> texts;
};

int rowsConnect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **out, char **)
{
    QByteArray ddl = "CREATE TABLE x(";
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
            if (!info->aConstraint[i].usable)
                return SQLITE_CONSTRAINT;
            info->aConstraintUsage[i].argvIndex = 1;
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
    delete static_cast<RowsCursor *>(cursor);
    return SQLITE_OK;
}

int rowsFilter(sqlite3_vtab_cursor *cursor, int, const char *, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<RowsCursor *>(cursor);
    c->source = argc > 0 ? static_cast<RowSource *>(sqlite3_value_pointer(argv[0], kRowsModule)) : nullptr;
    c->row = 0;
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
const sqlite3_module kRowsTable = rowsModule();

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

QString utf8Argument(sqlite3_value *value)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(value)) : QString();
}

// kavro_day(text): the date a stored text reads as, as the number yyyymmdd, or NULL when it is no
// date. A number sorts and compares faster than a text.
void sqlDay(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QDate date = p ? utf8ToDate(p, sqlite3_value_bytes(argv[0])) : QDate();
    if (!date.isValid())
        sqlite3_result_null(context);
    else
        sqlite3_result_int(context, dayNumber(date));
}

// kavro_due(expires, unracked, today): the day a server is due as yyyymmdd (dueDate), or NULL when
// its 到期时间 is no date or it is retired; today as yyyymmdd.
void sqlDue(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *e = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QDate expires = e ? utf8ToDate(e, sqlite3_value_bytes(argv[0])) : QDate();
    if (!expires.isValid()) {
        sqlite3_result_null(context);
        return;
    }
    const int todayNumber = sqlite3_value_int(argv[2]);
    const int due = dayNumber(expires);
    // Only a server past its term or due today can be retired: the 下架时间 is read only then.
    if (due <= todayNumber) {
        const auto *u = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        const QDate unracked = u ? utf8ToDate(u, sqlite3_value_bytes(argv[1])) : QDate();
        const QDate today(todayNumber / 10000, todayNumber / 100 % 100, todayNumber % 100);
        if (isRetired(expires, unracked, today)) {
            sqlite3_result_null(context);
            return;
        }
    }
    sqlite3_result_int(context, due);
}

// kavro_sortkey(text): the bytes a list sorts the text by.
void sqlSortKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const QByteArray key = chineseSortKey(utf8Argument(argv[0]));
    sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// kavro_ipv4(text): the IPv4 address a stored IP text is, as a number, or NULL when it is none
// (the rule of ServerQuery::ipv4Of).
void sqlIpv4(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    qsizetype bytes = sqlite3_value_bytes(argv[0]);
    // Blanks around an address are ignored, however many; what is left is an address only when
    // it is short (a text of megabytes is not decoded for it).
    if (p) {
        const QByteArrayView trimmed = trimmedUtf8(QByteArrayView(p, bytes));
        p = trimmed.data();
        bytes = trimmed.size();
    }
    const std::optional<quint32> address =
        p && bytes <= 64 ? ServerQuery::ipv4Of(QString::fromUtf8(p, bytes)) : std::nullopt;
    if (address)
        sqlite3_result_int64(context, qint64(*address));
    else
        sqlite3_result_null(context);
}

// kavro_contains(text, t1, ..., tn): 1 when any of t1..tn holds text, ASCII letters of the t
// compared in lower case (text is given folded so: ServerQuery::foldedForContains). Bytes of UTF-8
// hold bytes of UTF-8 exactly where the characters hold the characters.
void sqlContains(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const size_t length = size_t(sqlite3_value_bytes(argv[0]));
    if (!needle) {
        sqlite3_result_int(context, 0);
        return;
    }
    const bool letters = std::any_of(needle, needle + length, [](char c) { return c >= 'a' && c <= 'z'; });
    thread_local std::string folded;
    for (int i = 1; i < argc; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
        if (!text)
            continue;
        size_t bytes = size_t(sqlite3_value_bytes(argv[i]));
        if (letters) {
            folded.assign(text, bytes);
            for (char &c : folded)
                if (c >= 'A' && c <= 'Z')
                    c = char(c + ('a' - 'A'));
            text = folded.data();
        }
        if (platform::findBytes(text, bytes, needle, length)) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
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
            const QString due = dueSql(today).replace(QLatin1String("?"), QString::number(dayNumber(today)));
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

namespace {
// Read from the two indexes of the dates instead of the whole table (a million servers are some
// 1.2 GB): the 到期时间 index holds every key with its text, the 下架时间 index only the servers that
// have one. None of this when either index is missing: the callers then ask SQL.
constexpr qint32 kNoDay = std::numeric_limits<qint32>::max();
constexpr qint32 kNoUnrackedDay = std::numeric_limits<qint32>::min();

sqlite3_stmt *prepared(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// A column's text read as a date, as its Julian day; none for NULL or a text that is no date.
std::optional<qint64> columnDay(sqlite3_stmt *stmt, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QDate date = p ? utf8ToDate(p, sqlite3_column_bytes(stmt, column)) : QDate();
    return date.isValid() ? std::optional<qint64>(date.toJulianDay()) : std::nullopt;
}

// The 下架时间 that are dates, as a Julian day by key.
std::optional<std::vector<qint32>> unrackedDays(sqlite3 *db)
{
    const QString unracked = columnName(ServerField::Unracked);
    sqlite3_stmt *stmt = prepared(
        db,
        QStringLiteral("SELECT rowid, %2 FROM %1 INDEXED BY %1_%2 WHERE %2 <> ''").arg(serverTable().name, unracked));
    if (!stmt)
        return std::nullopt;
    std::vector<qint32> days;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(stmt, 0);
        const std::optional<qint64> day = columnDay(stmt, 1);
        if (!day)
            continue;
        if (key < 0 || key >= (qint64(1) << 26)) {
            sqlite3_finalize(stmt);
            return std::nullopt; // past what a table by key holds
        }
        if (days.size() <= size_t(key))
            days.resize(size_t(key) + 1, kNoUnrackedDay);
        days[size_t(key)] = qint32(*day);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return days;
}

// What one pass over the two date indexes read: every key in the 到期时间 index's order with its
// day (kNoDay for a text that is no date), and the 下架时间 days by key.
struct ExpiryPass {
    std::vector<qint64> keys;
    std::vector<qint32> days;
    std::vector<qint32> unracked;

    // Whether the server at this place in the pass is retired today. Only the few servers with a
    // 下架时间 are asked isRetired.
    bool retired(size_t at, const QDate &today) const
    {
        const qint64 key = keys[at];
        return key >= 0 && size_t(key) < unracked.size() && unracked[size_t(key)] != kNoUnrackedDay &&
               isRetired(QDate::fromJulianDay(days[at]), QDate::fromJulianDay(unracked[size_t(key)]), today);
    }
};

QByteArray firstText(sqlite3 *db, const char *sql)
{
    QByteArray text;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        text = p ? QByteArray(p, sqlite3_column_bytes(stmt, 0)) : QByteArray("");
    }
    sqlite3_finalize(stmt);
    return text;
}

// Takes (到期时间, key) pairs in the index's order onto the end of keys and days; each distinct text
// is read as a date once.
struct ExpiryTaker {
    std::vector<qint64> *keys;
    std::vector<qint32> *days;
    QByteArray previous;
    qint32 day = kNoDay;
    bool first = true;

    void take(const char *p, int n, qint64 key)
    {
        if (first || !p || n != previous.size() || std::memcmp(p, previous.constData(), size_t(n)) != 0) {
            const QDate date = p ? utf8ToDate(p, n) : QDate();
            day = date.isValid() ? qint32(date.toJulianDay()) : kNoDay;
            previous = p ? QByteArray(p, n) : QByteArray();
            first = !p;
        }
        keys->push_back(key);
        days->push_back(day);
    }
};

// kavro_take_expiry(taker, text, key): the pair taken by the taker bound to the statement, inside
// SQLite's own loop over the index, so that no row comes back to be stepped; always false.
constexpr char kTakerType[] = "kavro_expiry_taker";

void sqlTakeExpiry(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (auto *taker = static_cast<ExpiryTaker *>(sqlite3_value_pointer(argv[0], kTakerType)))
        taker->take(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])), sqlite3_value_bytes(argv[1]),
                    sqlite3_value_int64(argv[2]));
    sqlite3_result_int(context, 0);
}

// Only for statements this program prepares: no schema, trigger or view can call it.
void addTakeExpiry(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "kavro_take_expiry", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, sqlTakeExpiry,
                               nullptr, nullptr, nullptr);
}

// A part of the 到期时间 index in its order: the whole index, its servers with no text (which the
// index puts first), or those whose text sorts before a given one, or not before it. Each part is a
// range of the index, read with no test of its own on each row, its pairs taken as SQLite reads
// them (kavro_take_expiry).
enum class IndexPart { Whole, NoText, Before, From };

bool readIndexPart(sqlite3 *db, IndexPart part, const QByteArray &text, std::vector<qint64> *keys,
                   std::vector<qint32> *days)
{
    const QString expires = columnName(ServerField::Expires);
    const QString range = part == IndexPart::Whole    ? QString()
                          : part == IndexPart::NoText ? expires + QLatin1String(" IS NULL AND ")
                          : part == IndexPart::Before ? expires + QLatin1String(" < ?2 AND ")
                                                      : expires + QLatin1String(" >= ?2 AND ");
    sqlite3_stmt *stmt =
        prepared(db, QStringLiteral("SELECT 1 FROM %1 INDEXED BY %1_%2 WHERE %3kavro_take_expiry(?1, %2, rowid)")
                         .arg(serverTable().name, expires, range));
    if (!stmt)
        return false;
    ExpiryTaker taker{keys, days, {}, kNoDay, true};
    sqlite3_bind_pointer(stmt, 1, &taker, kTakerType, nullptr);
    if (part == IndexPart::Before || part == IndexPart::From)
        sqlite3_bind_text(stmt, 2, text.constData(), int(text.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

// Where a file's pass may be read in two parts at once, the second on a connection of its own: a
// file not in WAL mode, whose first connection holds its read lock all through (no commit can come
// between the two connections' reads), and the 100 bytes of header that connection read.
struct SecondReader {
    QString path;
    platform::FileIdentity opened;
    QByteArray header;
};

std::atomic<qint64> g_passesInHalves{0};

// Below this many keys one connection reads the whole index sooner than two can start.
constexpr qint64 kHalvesFrom = 100000;
// The most keys a pass makes room for before it reads them.
constexpr qint64 kRoomMost = qint64(1) << 23;

// The text the 到期时间 index is read apart at: of the texts of some servers spread over the keys,
// the one a little before the middle (ordered byte by byte, as the index orders them), for the
// first part is read along with the 下架时间 index. Any text would do; this one shares the work
// about evenly unless most servers share a few texts. None for a small table.
std::optional<QByteArray> splitText(sqlite3 *db, qint64 *keySpan)
{
    // Each of min and max alone is one step down the table; together they would scan it.
    sqlite3_stmt *stmt = prepared(
        db, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(serverTable().name));
    if (!stmt)
        return std::nullopt;
    qint64 low = 0, high = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        low = sqlite3_column_int64(stmt, 0);
        high = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    *keySpan = high - low + 1;
    if (high - low < kHalvesFrom)
        return std::nullopt;
    stmt = prepared(db, QStringLiteral("SELECT %2 FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1")
                            .arg(serverTable().name, columnName(ServerField::Expires)));
    if (!stmt)
        return std::nullopt;
    constexpr int kSamples = 64;
    std::vector<QByteArray> sample;
    for (int i = 0; i < kSamples; ++i) {
        sqlite3_bind_int64(stmt, 1, low + (high - low) / kSamples * i + (high - low) / (2 * kSamples));
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
            sample.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                sqlite3_column_bytes(stmt, 0));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (sample.size() < kSamples / 2)
        return std::nullopt; // mostly no text: nothing to share
    const auto at = sample.begin() + ptrdiff_t(sample.size() * 9 / 20);
    std::nth_element(sample.begin(), at, sample.end());
    return *at;
}

// The part from the split text on, read on a connection of its own, when that connection sees the
// very file and commit the first one holds.
bool readSecondPart(const SecondReader &reader, const QByteArray &split, std::vector<qint64> *keys,
                    std::vector<qint32> *days)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(platform::cPath(reader.path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    bool done = false;
    addTakeExpiry(db);
    // Reading the schema's version takes the read lock; it fails at once should a writer wait.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        !firstText(db, "PRAGMA main.schema_version").isNull()) {
        sqlite3_file *file = nullptr;
        QByteArray header(100, '\0');
        const bool same = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
                          file->pMethods &&
                          file->pMethods->xRead(file, header.data(), int(header.size()), 0) == SQLITE_OK &&
                          header == reader.header && platform::fileIdentity(reader.path) == reader.opened;
        done = same && readIndexPart(db, IndexPart::From, split, keys, days);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    return done;
}

// Steps the 下架时间 index, then the 到期时间 index in its order. With a second reader and a large
// table, the index's later part is read on another thread meanwhile (on a connection of its own),
// and read here should that fail.
std::optional<ExpiryPass> readExpiryPass(sqlite3 *db, const std::optional<SecondReader> &second)
{
    ExpiryPass pass;
    qint64 keySpan = 0;
    const std::optional<QByteArray> split = second ? splitText(db, &keySpan) : std::nullopt;
    std::vector<qint64> laterKeys;
    std::vector<qint32> laterDays;
    if (split) {
        // Room for every key in each part's vectors, so that nothing is moved as they fill. Room
        // left unfilled is never touched, and the system gives no page of it any memory.
        const size_t room = size_t(std::min(keySpan, kRoomMost));
        for (std::vector<qint64> *keys : {&pass.keys, &laterKeys})
            keys->reserve(room);
        for (std::vector<qint32> *days : {&pass.days, &laterDays})
            days->reserve(room);
    }
    std::future<bool> later;
    if (split)
        later = std::async(std::launch::async, [&] { return readSecondPart(*second, *split, &laterKeys, &laterDays); });
    // Whatever happens here, the other thread is done before its vectors go.
    struct Join {
        std::future<bool> &f;
        ~Join()
        {
            if (f.valid())
                f.wait();
        }
    } join{later};
    std::optional<std::vector<qint32>> unracked = unrackedDays(db);
    if (!unracked)
        return std::nullopt;
    pass.unracked = std::move(*unracked);
    if (!split) {
        if (!readIndexPart(db, IndexPart::Whole, {}, &pass.keys, &pass.days))
            return std::nullopt;
        return pass;
    }
    if (!readIndexPart(db, IndexPart::NoText, {}, &pass.keys, &pass.days) ||
        !readIndexPart(db, IndexPart::Before, *split, &pass.keys, &pass.days))
        return std::nullopt;
    if (later.get()) {
        ++g_passesInHalves;
        pass.keys.insert(pass.keys.end(), laterKeys.begin(), laterKeys.end());
        pass.days.insert(pass.days.end(), laterDays.begin(), laterDays.end());
    } else if (!readIndexPart(db, IndexPart::From, *split, &pass.keys, &pass.days)) {
        return std::nullopt;
    }
    return pass;
}

// The last pass made in this program, kept for the next sort or count of the same file as it then
// stands: the file (device and inode, or Windows' file ID), its size and time of last change, and
// the first 100 bytes of its header, read while the connection holds its read lock. SQLite adds one
// to the header's change counter at every commit that changes the file, by any connection or
// program, in every journal mode but WAL, where the header is not kept up to date: a file in WAL
// mode is read each time. A sort after a save thus waits for no second pass over the register when
// the summary has counted since.
struct PassStamp {
    platform::FileIdentity file;
    qint64 size = 0;
    QDateTime modified;
    QByteArray header;
    bool operator==(const PassStamp &) const = default;
};

// Where the history stood when a pass was read or last brought up to date: its last entry, as
// written. The history's triggers write an entry naming the server for every row added, changed or
// removed, by this program or any other, and its numbers are never given twice: the entries past
// this one name every server saved since. The entry itself must still be there as it was, or the
// file holds another history (a copy put back in its place) and the pass is read again. (One way
// past the triggers is left to other programs: a row an INSERT OR REPLACE pushes out of a unique
// index fires none unless recursive triggers are on; the text index misses it the same way.)
struct HistoryMark {
    qint64 id = 0;
    QByteArray entry;
};

struct KeptPass {
    PassStamp stamp;
    std::optional<HistoryMark> history; // none: read again after any change
    std::shared_ptr<const ExpiryPass> pass;
};

std::mutex g_keptPassLock;
KeptPass g_keptPass;

// A read transaction of its own around the pass, when the connection has none, so that both
// indexes and the header are read as of one commit.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3 *db)
        : m_db(db),
          m_began(sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~ReadTransaction()
    {
        if (m_began && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    bool began() const { return m_began; }

private:
    sqlite3 *m_db;
    bool m_began;
};

// The stamp of the file as this connection's read transaction sees it; none in WAL mode or when
// any part cannot be read.
std::optional<PassStamp> stampUnderReadLock(sqlite3 *db, const QString &path,
                                            const std::optional<platform::FileIdentity> &opened)
{
    if (!opened)
        return std::nullopt;
    const QByteArray mode = firstText(db, "PRAGMA main.journal_mode").toLower();
    // Reading the schema's version takes the read lock, held until the transaction ends.
    if (mode.isEmpty() || mode == "wal" || firstText(db, "PRAGMA main.schema_version").isNull())
        return std::nullopt;
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    PassStamp stamp;
    stamp.header.resize(100);
    if (file->pMethods->xRead(file, stamp.header.data(), int(stamp.header.size()), 0) != SQLITE_OK)
        return std::nullopt;
    const QFileInfo info(path);
    if (platform::fileIdentity(path) != opened)
        return std::nullopt; // another file has been put in its place
    stamp.file = *opened;
    stamp.size = info.size();
    stamp.modified = info.lastModified();
    return stamp;
}

// The entry a history row is compared by: its number, time, desk, table, action, key and changes.
QString historyEntrySelect()
{
    QStringList columns;
    for (HistoryColumn c : {HistoryColumn::Id, HistoryColumn::Time, HistoryColumn::Who, HistoryColumn::Table,
                            HistoryColumn::Action, HistoryColumn::Record, HistoryColumn::Changes})
        columns << columnName(c);
    return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1String(", ")), historyTable().name);
}

QByteArray historyEntry(sqlite3_stmt *stmt)
{
    QByteArray entry;
    for (int c = 1; c < 7; ++c) {
        // The type before the text, the text before its length: each call may convert the value.
        entry += QByteArray::number(sqlite3_column_type(stmt, c));
        entry += ':';
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        entry += QByteArray(text, sqlite3_column_bytes(stmt, c));
        entry += '\x1f';
    }
    return entry;
}

// The history's last entry, when there is one; read inside the pass's read transaction.
std::optional<HistoryMark> historyMark(sqlite3 *db)
{
    sqlite3_stmt *stmt = prepared(
        db, historyEntrySelect() + QStringLiteral(" ORDER BY %1 DESC LIMIT 1").arg(columnName(HistoryColumn::Id)));
    std::optional<HistoryMark> mark;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        mark = HistoryMark{sqlite3_column_int64(stmt, 0), historyEntry(stmt)};
    sqlite3_finalize(stmt);
    return mark;
}

// Whether two stamps are of one file whose tables, indexes and triggers are as they were: the
// header's fixed part and its schema cookie (which every change of the schema, and VACUUM, moves).
bool sameSchema(const PassStamp &a, const PassStamp &b)
{
    return a.file == b.file && a.header.size() == 100 && b.header.size() == 100 &&
           a.header.first(24) == b.header.first(24) && a.header.mid(40, 20) == b.header.mid(40, 20);
}

// The kept pass brought up to the register as it stands from the history entries written since
// its mark: each server they name read again by key, and put back in (at the end: the sort orders
// each day's servers by key) or left out when it is gone. None when the mark's entry is no longer
// there as it was, or when so many servers changed that reading the indexes again costs less.
std::optional<ExpiryPass> broughtUpToDate(sqlite3 *db, const ExpiryPass &kept, const HistoryMark &mark,
                                          HistoryMark *newMark)
{
    const qint64 most = std::max<qint64>(1000, qint64(kept.keys.size()) / 32);
    sqlite3_stmt *stmt =
        prepared(db, historyEntrySelect() +
                         QStringLiteral(" WHERE %1 >= ? ORDER BY %1 LIMIT ?").arg(columnName(HistoryColumn::Id)));
    if (!stmt)
        return std::nullopt;
    sqlite3_bind_int64(stmt, 1, mark.id);
    sqlite3_bind_int64(stmt, 2, most + 2);
    const QByteArray servers = serverTable().name.toUtf8();
    std::vector<qint64> changed;
    bool first = true, same = false;
    qint64 entries = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++entries;
        const qint64 id = sqlite3_column_int64(stmt, 0);
        if (first) {
            same = id == mark.id && historyEntry(stmt) == mark.entry;
            first = false;
            if (!same)
                break;
        }
        *newMark = HistoryMark{id, historyEntry(stmt)};
        const auto *table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3));
        if (id != mark.id && table && servers == table)
            changed.push_back(sqlite3_column_int64(stmt, 5));
    }
    sqlite3_finalize(stmt);
    if (!same || (rc != SQLITE_DONE && rc != SQLITE_ROW) || entries > most)
        return std::nullopt;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (!changed.empty() && (changed.front() < 0 || changed.back() >= (qint64(1) << 26)))
        return std::nullopt;

    ExpiryPass pass;
    pass.unracked = kept.unracked;
    std::vector<bool> isChanged(changed.empty() ? 0 : size_t(changed.back()) + 1);
    for (qint64 key : changed)
        isChanged[size_t(key)] = true;
    pass.keys.reserve(kept.keys.size() + changed.size());
    pass.days.reserve(kept.keys.size() + changed.size());
    for (size_t i = 0; i < kept.keys.size(); ++i) {
        const qint64 key = kept.keys[i];
        if (key >= 0 && size_t(key) < isChanged.size() && isChanged[size_t(key)])
            continue;
        pass.keys.push_back(key);
        pass.days.push_back(kept.days[i]);
    }
    stmt =
        prepared(db, QStringLiteral("SELECT %2, %3 FROM %1 WHERE rowid = ?")
                         .arg(serverTable().name, columnName(ServerField::Expires), columnName(ServerField::Unracked)));
    if (!stmt)
        return std::nullopt;
    for (qint64 key : changed) {
        sqlite3_bind_int64(stmt, 1, key);
        rc = sqlite3_step(stmt);
        std::optional<qint64> unracked;
        if (rc == SQLITE_ROW) {
            pass.keys.push_back(key);
            pass.days.push_back(qint32(columnDay(stmt, 0).value_or(kNoDay)));
            unracked = columnDay(stmt, 1);
            rc = sqlite3_step(stmt);
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        if (unracked && pass.unracked.size() <= size_t(key))
            pass.unracked.resize(size_t(key) + 1, kNoUnrackedDay);
        if (size_t(key) < pass.unracked.size())
            pass.unracked[size_t(key)] = unracked ? qint32(*unracked) : kNoUnrackedDay;
    }
    sqlite3_finalize(stmt);
    return pass;
}

// The pass over the file as it stands: the one kept when its stamp is still the file's, brought up
// to date when only servers changed since, else read. historyKept says, inside the pass's read
// transaction, whether the register's history and all its triggers are there; without them a pass
// cannot be brought up to date.
std::shared_ptr<const ExpiryPass> expiryPass(sqlite3 *db, const QString &path,
                                             const std::optional<platform::FileIdentity> &opened,
                                             const std::function<bool()> &historyKept)
{
    const ReadTransaction transaction(db);
    std::optional<PassStamp> stamp;
    if (transaction.began())
        stamp = stampUnderReadLock(db, path, opened);
    KeptPass kept;
    if (stamp) {
        const std::lock_guard<std::mutex> hold(g_keptPassLock);
        if (g_keptPass.pass && g_keptPass.stamp == *stamp)
            return g_keptPass.pass;
        kept = g_keptPass;
    }
    std::shared_ptr<const ExpiryPass> pass;
    std::optional<HistoryMark> mark;
    if (stamp && kept.pass && kept.history && sameSchema(kept.stamp, *stamp)) {
        HistoryMark newMark = *kept.history;
        if (std::optional<ExpiryPass> patched = broughtUpToDate(db, *kept.pass, *kept.history, &newMark)) {
            pass = std::make_shared<const ExpiryPass>(std::move(*patched));
            mark = newMark;
        }
    }
    if (!pass) {
        std::optional<SecondReader> second;
        if (stamp)
            second = SecondReader{path, stamp->file, stamp->header};
        std::optional<ExpiryPass> read = readExpiryPass(db, second);
        if (!read)
            return nullptr;
        pass = std::make_shared<const ExpiryPass>(std::move(*read));
        if (stamp && historyKept())
            mark = historyMark(db);
    }
    if (stamp) {
        const std::lock_guard<std::mutex> hold(g_keptPassLock);
        g_keptPass = {*stamp, mark, pass};
    }
    return pass;
}
} // namespace

qint64 SqliteEngine::passesReadInHalves()
{
    return g_passesInHalves.load();
}

std::optional<std::vector<qint64>> SqliteEngine::allKeysByExpiry(sqlite3 *db, bool descending)
{
    // Every server by the day it is due (dueDate: retired servers and texts that are no date last,
    // ties in stored order).
    const QDate today = QDate::currentDate();
    const std::shared_ptr<const ExpiryPass> pass =
        expiryPass(db, location(), m_fileIdentity, [this] { return historyKeptNow(); });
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
            expiryPass(db, location(), m_fileIdentity, [this] { return historyKeptNow(); })) {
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
    // Deterministic functions of this connection only: no stored schema, index or view uses them,
    // so the file opens in any other SQLite tool.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "kavro_day", 1, flags, nullptr, sqlDay, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_due", 3, flags, nullptr, sqlDue, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_sortkey", 1, flags, nullptr, sqlSortKey, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_ipv4", 1, flags, nullptr, sqlIpv4, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_contains", -1, flags, nullptr, sqlContains, nullptr, nullptr, nullptr);
    addTakeExpiry(db);
    sqlite3_create_module_v2(db, kRowsModule, &kRowsTable, nullptr, nullptr);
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
        for (size_t i = 0; i < fields.size(); ++i)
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
