/*
 * Opens a register, held in a file or on a PostgreSQL server, as a named Qt SQL connection and
 * runs the reads and writes that need nothing engine-specific. Every open() passes through
 * openRegister and then the derived engine's hook; later calls fetch the connection again by its
 * name. Single writes go through execute, whose prepared queries live until close(), while the
 * reads build their SQL and finish in C++ what SQL cannot express. begin() opens a transaction
 * that commit() or rollback() ends. Failures come back in the returned results, and noteFailure
 * keeps the kind of the latest one it is given.
 */
#include "core/engine/engine.h"

#include "core/datetext.h"
#include "core/engine/listrules.h"
#include "core/engine/postgres/postgresengine.h"
#include "core/engine/sqlite/sqliteengine.h"
#include "core/sortkey.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <unordered_map>

namespace {
QString uniqueConnectionName()
{
    // Qt replaces a connection when its name is added again, so two engines must not share one.
    // The counter is atomic to hold that across threads; only uniqueness matters, so relaxed order
    // is enough.
    static QAtomicInt counter;
    return QStringLiteral("kavro-register-%1").arg(counter.fetchAndAddRelaxed(1));
}
} // namespace

std::unique_ptr<RegisterEngine> RegisterEngine::forLocation(const QString &location)
{
    if (isServerLocation(location))
        return std::make_unique<PostgresEngine>(location);
    return std::make_unique<SqliteEngine>(location);
}

RegisterEngine::RegisterEngine(const QString &location) : m_location(location), m_name(uniqueConnectionName()) {}

RegisterEngine::~RegisterEngine()
{
    // Not close(): a derived engine is already gone here; close() is called by its destructor.
    m_prepared.clear();
    // The prepared queries went first because removeDatabase() needs a connection that no query
    // still uses.
    if (m_open) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool RegisterEngine::open(QString *error)
{
    // Opening again starts afresh: the old connection and its prepared queries must be gone before
    // the same name is added once more.
    close();
    m_open = openRegister(m_name, m_location, error);
    // m_open is already set here, so the hook can use database(), which gives an invalid
    // connection while it is false. When the hook refuses, close() undoes the opening,
    // beforeClose() included.
    if (m_open && !afterOpen(error))
        close();
    if (m_open)
        lookAtSchema();
    return m_open;
}

void RegisterEngine::lookAtSchema()
{
    // open() calls this after afterOpen(), so both flags describe the schema as that hook left it.
    QSqlDatabase db = database();
    m_textIndex = textIndexPresent(db);
    m_history = historyPresent(db);
}

void RegisterEngine::close()
{
    if (!m_open)
        return;
    // The order matters: the queries are released first, then beforeClose() runs while the
    // connection is open and m_open is still true, so the hook can still reach database().
    m_prepared.clear();
    beforeClose();
    // The temporary handle dies at the end of this statement, so removeDatabase() finds no copy in
    // use.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
    m_open = false;
}

QSqlDatabase RegisterEngine::database() const
{
    // The false keeps Qt from opening a closed connection on its own.
    return m_open ? QSqlDatabase::database(m_name, false) : QSqlDatabase();
}

Status RegisterEngine::readFailure(const QString &what, const QString &reason) const
{
    // While closed, the given reason gives way to "not connected".
    return Status::failed(QStringLiteral("%1: %2").arg(what, m_open ? reason : QStringLiteral("not connected")));
}

ExecResult RegisterEngine::storeRows(const QString &table, const QStringList &columns, size_t count,
                                     const std::function<QStringList(size_t)> &rowAt,
                                     const std::function<bool(size_t)> &goOn, std::pair<size_t, size_t> *clash)
{
    // Several hundred rows a statement (well under every engine's limit on bound values).
    constexpr size_t kRowsPerStatement = 500;
    ExecResult r;
    // Set up front so that a count of 0 succeeds without running a statement.
    r.ok = true;
    for (size_t first = 0; first < count; first += kRowsPerStatement) {
        // Asked only between statements: a stop at first = 1000 comes after rows 0 to 999 were
        // handed over, and nothing here takes them back. An empty goOn means the run cannot be
        // cancelled.
        if (goOn && !goOn(first)) {
            r.ok = false;
            r.cancelled = true;
            return r;
        }
        const size_t end = std::min(count, first + kRowsPerStatement);
        std::vector<QStringList> rows;
        rows.reserve(end - first);
        for (size_t i = first; i < end; ++i)
            rows.push_back(rowAt(i));
        r = executeMany(insertRows(table, columns, rows));
        // Narrows the duplicate down to one statement's rows, the end not included: among 1200
        // rows, a clash in the last statement gives 1000 and 1200. clash must point somewhere
        // whenever the table can refuse a duplicate.
        if (r.uniqueViolated)
            *clash = {first, end};
        if (!r.ok)
            return r;
    }
    // The result of the last statement, not a sum over all of them.
    return r;
}

ExecResult RegisterEngine::execute(const Statement &statement)
{
    ExecResult result;
    if (!isOpen()) {
        result.error = QStringLiteral("database not open");
        return result;
    }
    // A statement prepared once is kept and run again with new values: on a database server that
    // saves a round trip for the preparation of every save.
    auto found = m_prepared.find(statement.sql);
    if (found == m_prepared.end()) {
        QSqlQuery prepared(database());
        // A query that fails to prepare is not kept, so the next call with the same SQL tries
        // again.
        if (!prepared.prepare(statement.sql)) {
            result.error = prepared.lastError().text();
            return result;
        }
        found = m_prepared.emplace(statement.sql, std::move(prepared)).first;
    }
    QSqlQuery &q = found->second;
    // Bound by position, the first value to the first placeholder. A reused query may still hold
    // values from its previous run, so a statement must bring one for each placeholder.
    for (int i = 0; i < statement.values.size(); ++i)
        q.bindValue(i, statement.values[i]);
    result.ok = q.exec();
    if (result.ok) {
        result.rowsAffected = q.numRowsAffected();
        // lastInsertId() is not asked: on PostgreSQL Qt's driver would run lastval(), whose failure
        // aborts the transaction the statement is part of. A statement that returns a key says it.
        if (q.isSelect() && q.next())
            result.returned = q.value(0);
        // Ends the read but keeps the query prepared; left active, a select could hold its lock on
        // an SQLite file. The returned key has to be taken before this.
        q.finish();
    } else {
        result.error = q.lastError().text();
        result.uniqueViolated = meaningOf(q.lastError()).unique;
        noteFailure(q.lastError());
    }
    return result;
}

void RegisterEngine::noteFailure(const QSqlError &error)
{
    const ErrorMeaning meaning = meaningOf(error);
    // Both flags are written each time, so a later failure of another kind clears what an earlier
    // one set.
    m_lastDenied = meaning.denied;
    m_lastDiskFull = meaning.diskFull;
}

Status RegisterEngine::failureOf(const QString &what, const QSqlError &error) const
{
    Status status = Status::failed(QStringLiteral("%1: %2").arg(what, error.text()));
    // Only a denial gets a fault of its own; any other error keeps the one Status::failed gives.
    if (meaningOf(error).denied)
        status.fault = Fault::Denied;
    return status;
}

bool RegisterEngine::begin()
{
    // Cleared before anything can fail, so that a flag found set afterwards belongs to this
    // attempt and not to an earlier transaction.
    m_lastDenied = false;
    m_lastDiskFull = false;
    if (!m_open || !startTransaction())
        return false;
    if (afterBegin())
        return true;
    // The transaction has already started when afterBegin() refuses, so it is ended here.
    // afterEnd() does not run on this path.
    database().rollback();
    return false;
}

bool RegisterEngine::commit()
{
    // The order of the conditions lets beforeCommit() stop the commit while the transaction is
    // still open. On false afterEnd() has not run; rollback() runs it.
    const bool done = m_open && beforeCommit() && database().commit();
    if (done)
        afterEnd();
    return done;
}

bool RegisterEngine::rollback()
{
    // Called before the connection is looked at, so the hook runs whether or not the rollback
    // succeeds.
    afterEnd();
    return m_open && database().rollback();
}

Read<std::vector<qint64>> RegisterEngine::serverKeys(const ServerQuery &query, const ServerOrder &order)
{
    // Without SQL functions of our own: equality in SQL, the day count and the sort here, by the
    // same rules.
    Read<std::vector<qint64>> out;
    if (!isOpen()) {
        out.status = readFailure(QStringLiteral("server list"), QStringLiteral("not connected"));
        return out;
    }
    // Where plain SQL cannot say the query, the column it needs is read and ServerQuery::matches
    // decides here, by the same rule the windows use.
    SqlForm form = sqlForm();
    form.functions = false; // Qt's connection: none of our SQL functions
    const QuerySql select = querySql(query, form, QDate::currentDate());
    const QString key = rowKey(serverTable());
    // Only the columns the query needs: a whole list in stored order reads nothing but keys. A
    // sort by 到期时间 reads 下架时间 too (a retired server sorts as one without a date).
    const bool byDue = !order.isStored() && listColumnField(order.column) == ServerField::Expires;
    QStringList selected{key};
    for (ServerField c : select.checkHere)
        selected << columnName(c);
    // The result columns are the key at 0, the checked columns from 1, then the sort column here,
    // followed by 下架时间 when byDue. With two checked columns sortAt is 3.
    const qsizetype sortAt = selected.size();
    if (!order.isStored())
        selected << columnName(listColumnField(order.column));
    if (byDue)
        selected << columnName(ServerField::Unracked);
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QLatin1String(", ")), serverTable().name);
    if (!select.where.isEmpty())
        sql += QLatin1String(" WHERE ") + select.where;
    // Key order is the stored order, and it also settles ties in the stable sort below.
    sql += QLatin1String(" ORDER BY ") + key;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (const QVariant &value : select.values)
        q.addBindValue(value);
    // A failed preparation skips both the run and the loop and ends in the one error check after
    // them.
    ok = ok && q.exec();
    struct Row {
        qint64 key;
        QByteArray sortKey;
        QDate date;
    };
    std::vector<Row> rows;
    ServerRecord candidate;
    // Pointers into candidate, which is filled anew for each row. They must stand in the order of
    // checkHere, as the position in this list gives the result column; a column that listColumns()
    // lacked would shift those after it.
    std::vector<QString *> checked;
    for (ServerField column : select.checkHere)
        for (const ListColumn &c : listColumns())
            if (c.id == column)
                checked.push_back(&(candidate.*c.field));
    const QDate today = QDate::currentDate();
    while (ok && q.next()) {
        if (!checked.empty()) {
            for (size_t i = 0; i < checked.size(); ++i)
                *checked[i] = q.value(int(i) + 1).toString();
            // candidate carries nothing but the checked fields, so checkHere has to name every
            // field matches() looks at for this query.
            if (!query.matches(candidate))
                continue;
        }
        Row row{q.value(0).toLongLong(), {}, {}};
        if (!order.isStored()) {
            const QString text = q.value(int(sortAt)).toString();
            if (byDue)
                row.date = dueDate(text, q.value(int(sortAt) + 1).toString(), today);
            else if (isDateColumn(order.column))
                row.date = textToDate(text);
            else
                row.sortKey = chineseSortKey(text);
        }
        rows.push_back(std::move(row));
    }
    // next() returns false at the end and on a failure alike. Asking for the error keeps a list
    // cut off halfway from passing as complete.
    if (!ok || q.lastError().isValid()) {
        out.status = Status::failed(QStringLiteral("server list: %1").arg(q.lastError().text()));
        return out;
    }
    if (!order.isStored()) {
        const bool dates = isDateColumn(order.column);
        const bool down = order.descending;
        std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
            if (dates) {
                if (a.date.isValid() != b.date.isValid())
                    return a.date.isValid(); // no date last, either way
                // Descending swaps the operands instead of reversing the result, so equal rows
                // stay equal and keep their key order: keys 3 and 7 with the same date come as 3,
                // 7 in both directions. Two rows without a date are equal too.
                return down ? b.date < a.date : a.date < b.date;
            }
            return down ? b.sortKey < a.sortKey : a.sortKey < b.sortKey;
        });
    }
    out.value.reserve(rows.size());
    for (const Row &row : rows)
        out.value.push_back(row.key);
    return out;
}

namespace {
// Runs a prepared query of the record key and the eight texts, handing each server to take; false
// (the query's error left in it) when it fails.
bool eachServer(QSqlQuery &q, const std::function<void(ServerRecord &&)> &take)
{
    if (!q.exec())
        return false;
    while (q.next()) {
        ServerRecord r;
        r.key = q.value(0).toLongLong();
        // These pointers lead into r, so they are fetched for each record and used before it is
        // moved away. Their order must be that of recordColumnNames(), which the callers put after
        // the key in their SELECT.
        const auto fields = recordFields(r);
        for (qsizetype i = 0; i < fields.size(); ++i)
            *fields[i] = q.value(int(i) + 1).toString();
        take(std::move(r));
    }
    return !q.lastError().isValid();
}
} // namespace

// The records come in no promised order, and an address without a server adds nothing. An address
// given twice brings its servers once within one statement, but again when the two fall into
// different statements.
Read<std::vector<ServerRecord>> RegisterEngine::serversWithIps(const QStringList &ips)
{
    Read<std::vector<ServerRecord>> out;
    if (!isOpen()) {
        out.status = readFailure(QStringLiteral("servers"), QStringLiteral("not connected"));
        return out;
    }
    const QStringList columns = recordColumnNames();
    const QString key = rowKey(serverTable());
    const QString ipColumn = columnName(ServerField::Ip);
    // Five hundred a statement, each through the IP index.
    constexpr qsizetype kPerStatement = 500;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    for (qsizetype first = 0; first < ips.size(); first += kPerStatement) {
        const qsizetype end = std::min(ips.size(), first + kPerStatement);
        // The last statement may be shorter: 1100 addresses make lists of 500, 500 and 100 marks.
        const QStringList marks(end - first, QStringLiteral("?"));
        bool ok = q.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IN (%5)")
                                .arg(key, columns.join(QLatin1String(", ")), serverTable().name, ipColumn,
                                     marks.join(QLatin1Char(','))));
        // A null QString would be bound as SQL NULL, which IN never matches; as empty text it
        // finds the servers stored with an empty address.
        for (qsizetype i = first; ok && i < end; ++i)
            q.addBindValue(ips[i].isNull() ? QString(QLatin1String("")) : ips[i]);
        if (!ok || !eachServer(q, [&](ServerRecord &&r) { out.value.push_back(std::move(r)); })) {
            out.status = Status::failed(QStringLiteral("servers: %1").arg(q.lastError().text()));
            // Drops what earlier statements brought, so a failed read hands out no partial list.
            out.value = {};
            return out;
        }
    }
    return out;
}

// On success the result has one record for each key, in the order of keys, whatever order the
// database answers in. A key without a row leaves a default ServerRecord at its place, so callers
// can match by position but must expect such gaps.
Read<std::vector<ServerRecord>> RegisterEngine::servers(std::span<const qint64> keys)
{
    Read<std::vector<ServerRecord>> out;
    if (!isOpen()) {
        out.status = readFailure(QStringLiteral("servers"), QStringLiteral("not connected"));
        return out;
    }
    const QStringList columns = recordColumnNames();
    out.value.resize(keys.size());
    const QString key = rowKey(serverTable());
    constexpr size_t kKeysPerStatement = 500;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    for (size_t first = 0; first < keys.size(); first += kKeysPerStatement) {
        const size_t end = std::min(keys.size(), first + kKeysPerStatement);
        QStringList marks;
        // From a key back to its places in the result; a multimap because a key may be asked for
        // twice. For the keys 7, 9, 7 the single row of 7 fills places 0 and 2.
        std::unordered_multimap<qint64, size_t> positions;
        for (size_t i = first; i < end; ++i) {
            marks << QStringLiteral("?");
            positions.emplace(keys[i], i);
        }
        // A few hundred keys a statement, bound: one round trip to a database server each.
        const QString sql =
            QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
                .arg(key, columns.join(QLatin1String(", ")), serverTable().name, marks.join(QLatin1Char(',')));
        bool ok = q.prepare(sql);
        for (size_t i = first; ok && i < end; ++i)
            q.addBindValue(keys[i]);
        const bool read = ok && eachServer(q, [&](ServerRecord &&r) {
                              const auto [from, to] = positions.equal_range(r.key);
                              for (auto it = from; it != to; ++it)
                                  out.value[it->second] = r;
                          });
        if (!read) {
            out.status = Status::failed(QStringLiteral("servers: %1").arg(q.lastError().text()));
            out.value = {};
            return out;
        }
        // Ends this read before the same query object is prepared for the next group of keys.
        q.finish();
    }
    return out;
}

Read<ExpirySummary> RegisterEngine::expirySummary(const QDate &today)
{
    Read<ExpirySummary> out;
    if (!isOpen()) {
        out.status = readFailure(QStringLiteral("expiry summary"), QStringLiteral("not connected"));
        return out;
    }
    // One pass: each distinct pair of 到期时间 and 下架时间 texts with its count, the texts then
    // read as dates here.
    QSqlQuery q(database());
    q.setForwardOnly(true);
    bool ok = q.exec(QStringLiteral("SELECT %1, %2, count(*) FROM %3 GROUP BY %1, %2")
                         .arg(columnName(ServerField::Expires), columnName(ServerField::Unracked), serverTable().name));
    // Three hundred servers sharing both texts arrive as one row with the count 300, so their
    // dates are parsed once.
    while (ok && q.next())
        countExpiry(&out.value, q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(), today);
    if (!ok || q.lastError().isValid()) {
        out.status = Status::failed(QStringLiteral("expiry summary: %1").arg(q.lastError().text()));
        // Counts gathered before the failure would look like a full summary, so they are thrown
        // away.
        out.value = {};
    }
    return out;
}

// ---- locations ----

bool locationIsFile(const QString &location)
{
    return !isServerLocation(location);
}

bool isServerLocation(const QString &location)
{
    // The comparison minds upper and lower case, and whatever has neither prefix, an empty
    // location included, is taken for a file.
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

QSqlDatabase addRegisterConnection(const QString &connectionName, const QString &location, QString *error)
{
    if (isServerLocation(location))
        return addServerConnection(connectionName, location, error);
    return addExistingFileConnection(connectionName, location);
}

std::optional<QStringList> lackingColumnsAt(const QString &location)
{
    // A fixed name, so two of these calls must not overlap: the second would replace the first
    // one's connection.
    const QString name = QStringLiteral("kavro-lacking");
    QString error;
    QStringList lacking;
    const bool opened = openRegister(name, location, &error, &lacking);
    if (opened)
        QSqlDatabase::database(name, false).close();
    // Needed after a success, when openRegister leaves the connection registered; for a name that
    // is already gone it does nothing.
    QSqlDatabase::removeDatabase(name);
    // No value means the register could not be opened, whereas an empty list means it opened and
    // nothing was reported lacking.
    return opened ? std::optional(lacking) : std::nullopt;
}

// On success the connection stays open and registered under connectionName, and closing and
// removing it falls to the caller. error must not be null and should come in empty, since a text
// already in it is kept over the driver's own.
bool openRegister(const QString &connectionName, const QString &location, QString *error, QStringList *lacking)
{
    const bool server = isServerLocation(location);
    // Qt's SQLite driver would create a missing file: the file must exist, and is opened in mode=rw.
    const QFileInfo info(location);
    if (!server && info.isDir()) {
        *error = QStringLiteral("%1 is a folder, not a register file").arg(location);
        return false;
    }
    if (!server && (!info.exists() || !info.isFile())) {
        *error = QStringLiteral("database file %1 does not exist").arg(location);
        return false;
    }
    {
        // Held in a block of its own so that this handle is destroyed before removeDatabase()
        // below, which needs the connection to be out of use.
        QSqlDatabase db = addRegisterConnection(connectionName, location, error);
        if (!db.isValid())
            return false;
        if (db.open() && checkSchema(db, error, lacking))
            return true;
        // A reason given by checkSchema stays; the driver's text steps in when there is none, as
        // when open() itself fails.
        if (error->isEmpty())
            *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return false;
}
