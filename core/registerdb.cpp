/*
 * Reads and changes the servers, customers and administrator of a register through a
 * RegisterEngine, which supplies the connection and whatever differs between kinds of storage. An
 * operation on records first lets reconnectIfLost restore a dropped connection and then refuses to
 * go on unless the engine is open; public changes check the caller's permission before either.
 * Changes run in a transaction that is rolled back on any failure, so a call takes effect as a
 * whole or not at all. Outcomes travel back as a Status, or as a Read that pairs a Status with a
 * value. Open must have created the engine before the internal helpers are used, since they
 * dereference it unchecked.
 */
#include "core/registerdb.h"

#include "core/customerkey.h"
#include "core/engine/engine.h"
#include "core/engine/listrules.h"
#include "core/engine/schemaddl.h"
#include "core/listcolumns.h"
#include "core/schema.h"
#include "core/statements.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

namespace {

// What a change of a server sets: every field but its IP, and its customer only when asked.
std::vector<std::pair<QString, QString>> serverAssignments(const ServerRecord &s, bool withCustomer)
{
    std::vector<std::pair<QString, QString>> a;
    for (const ListColumn &c : listColumns())
        if (c.id != ServerField::Ip && c.id != ServerField::Customer)
            a.emplace_back(c.column, s.*c.field);
    // The customer goes last and only on request. The same list serves as the new values of an
    // update and as the values expected in the stored row, so both sides carry the same column
    // names.
    if (withCustomer)
        a.emplace_back(columnName(ServerField::Customer), s.customer);
    return a;
}

// The insert that stores a new server.
Statement serverInsert(const ServerRecord &s)
{
    // Names and values are matched by position, so recordColumnNames and recordValues must keep
    // the same order.
    return insertRow(serverTable().name, recordColumnNames(), recordValues(s));
}

// How often a bulk change asks whether to go on.
constexpr size_t kRowsBetweenAsks = 500;

// A statement that must change exactly one record, inside the caller's transaction.
Status changeOne(RegisterEngine &sql, const Statement &statement)
{
    // The count is checked after the statement has run, so a wrong count is undone only by the
    // caller's rollback. With 3 rows changed the result is NotUnique, and the caller must not
    // commit.
    const ExecResult r = sql.execute(statement);
    if (!r.ok)
        return Status::failed(r.error);
    if (r.rowsAffected == 0)
        return {Fault::NotFound, QStringLiteral("the record is no longer stored")};
    if (r.rowsAffected > 1)
        return {Fault::NotUnique, QStringLiteral("%1 records answered to one key").arg(r.rowsAffected)};
    return Status::done();
}

// What kind of failure the engine's last one was.
Fault failureFault(const RegisterEngine &sql)
{
    // A denial is looked for before a full disk, and anything else stays Failed. The answer
    // concerns the engine's latest failure, so ask before running another statement.
    return sql.lastDenied() ? Fault::Denied : sql.lastDiskFull() ? Fault::DiskFull : Fault::Failed;
}

} // namespace

// Runs work in one transaction: committed only when it returns done.
Status RegisterDb::inTransaction(RegisterEngine &sql, const std::function<Status()> &work)
{
    if (!sql.isOpen())
        return Status::failed(QStringLiteral("not connected"));
    // A transaction that did not begin needs no rollback, so this returns at once and work is not
    // called.
    if (!sql.begin())
        return Status::failed(sql.database().lastError().text());
    Status status = work();
    // Commit is tried only after work succeeded. Reaching the lines below with an ok status
    // therefore means that the commit itself failed.
    if (status.ok() && sql.commit())
        return status;
    if (status.ok())
        status = Status::failed(sql.database().lastError().text());
    // Only the general Failed is refined into Denied or DiskFull. Specific results such as
    // NotFound or Duplicate pass through unchanged, because callers branch on them. This happens
    // before the rollback, while the failure in question is still the engine's last.
    if (status.fault == Fault::Failed)
        status.fault = failureFault(sql);
    sql.rollback();
    return status;
}

// A null generator means the global one. The pointer is only borrowed, so a generator passed in
// must outlive this object.
RegisterDb::RegisterDb(QRandomGenerator *keys) : m_keys(keys ? keys : QRandomGenerator::global()) {}

RegisterDb::~RegisterDb()
{
    close();
}

namespace {
} // namespace

// Replaces whatever register was open before. After a failure the new engine stays in place
// unopened, so location can still be asked, but m_wanted stays false and reconnectIfLost does not
// retry a register that never opened.
Status RegisterDb::open(const QString &path)
{
    close();
    m_engine = RegisterEngine::forLocation(path);
    // The engine is new, so an actor set earlier has to be given again, and before the connection
    // is opened.
    if (m_actor)
        actFor(*m_actor);
    QString error;
    // A pause that grew while the former register was away must not delay reconnecting to this
    // one.
    m_pauseMs = 0;
    m_nextTryMs = 0;
    m_awaitingSignIn = false;
    if (m_engine->open(&error)) {
        m_wanted = true;
        return Status::done();
    }
    // The engine reports a pending sign-in through this exact error text, so the comparison breaks
    // if either side rewords it.
    m_awaitingSignIn = error == kAwaitingSignIn;
    return Status::failed(error);
}

// Made must not be null: it is set to false before anything else, so every early return leaves it
// false.
Status RegisterDb::dailyBackup(const QString &backupDir, const QDate &today, bool *made, const BackupPace &pace) const
{
    *made = false;
    if (!m_engine)
        return Status::failed(QStringLiteral("no register is open"));
    return m_engine->dailyBackup(backupDir, today, kDailyBackupsKept, made, pace);
}

Read<qint64> RegisterDb::changeCounter()
{
    reconnectIfLost();
    if (!m_engine)
        return {notConnected(QStringLiteral("change counter")), {}};
    return m_engine->changeCounter();
}

QString RegisterDb::location() const
{
    return m_engine ? m_engine->location() : QString();
}

// The length is counted in code points, not in QChar units. One character outside the basic plane
// has a size() of 2 but counts as 1 here, so it cannot pass for a longer search text.
bool RegisterDb::textIndexServes(const ServerQuery &query) const
{
    return hasTextIndex() && query.field == ServerQuery::Field::Contains &&
           query.text.toUcs4().size() >= kTextIndexMinChars;
}

bool RegisterDb::hasTextIndex() const
{
    return isOpen() && m_engine->hasTextIndex();
}

void RegisterDb::interrupt()
{
    if (m_engine)
        m_engine->interrupt();
}

bool RegisterDb::isOpen() const
{
    return m_engine && m_engine->isOpen();
}

// Clearing m_wanted is what makes a deliberate close differ from a lost connection: without it the
// next operation would connect again. The engine object is kept, so its location remains known.
void RegisterDb::close()
{
    m_wanted = false;
    if (m_engine)
        m_engine->close();
}

// True only for a register that was opened successfully, has not been closed since, and lives on a
// database server. An engine that still counts as open but reports its connection lost qualifies
// too; a register that is not on a server never does.
bool RegisterDb::isReconnecting() const
{
    return m_wanted && m_engine && m_engine->connectsToServer() && (!m_engine->isOpen() || m_engine->lost());
}

Status RegisterDb::notConnected(const QString &what) const
{
    return Status::failed(QStringLiteral("%1: not connected").arg(what));
}

void RegisterDb::reconnectIfLost()
{
    // A database server that restarted, or a network that came back: the operation that found the
    // connection gone has failed and said so; the next one works on a fresh connection.
    if (!isReconnecting())
        return;
    // A server away for a while is not asked at every step: the pause between tries grows from
    // half a second to eight.
    static QElapsedTimer clock;
    // The clock is static and so shared by all RegisterDb objects, while m_nextTryMs is each
    // object's own reading of it. It starts once and is not reset, which keeps those readings
    // comparable.
    if (!clock.isValid())
        clock.start();
    // Within the pause this returns without connecting, and the caller finds out from its own
    // isOpen check. After an open m_nextTryMs is 0, so the first try after a loss is immediate.
    if (clock.elapsed() < m_nextTryMs)
        return;
    qWarning("the connection to the register was lost; connecting again");
    QString error;
    // On success m_nextTryMs may stay as it is: it already lies in the past, so a later loss is
    // again tried at once.
    if (m_engine->open(&error)) {
        m_pauseMs = 0;
        return;
    }
    // From 0 the clamp gives 500, then the doubling gives 1000, 2000, 4000 and 8000, where it
    // stays.
    m_pauseMs = std::clamp(m_pauseMs * 2, 500, 8000);
    // The clock is read again after the failed try, so the time spent waiting for that connection
    // does not eat into the pause.
    m_nextTryMs = clock.elapsed() + m_pauseMs;
    qWarning("connecting again failed (next try in %d ms): %s", m_pauseMs, qPrintable(error));
}

// Dereferences the engine without a check: call it only once isOpen has been confirmed.
QString RegisterDb::rowKey(const TableSchema &table) const
{
    return m_engine->rowKey(table);
}

// ---- servers ----

Read<std::vector<qint64>> RegisterDb::serverKeys(const ServerQuery &query, const ServerOrder &order)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("server list")), {}};
    return m_engine->serverKeys(query, order);
}

Read<ExpirySummary> RegisterDb::expirySummary()
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("expiry summary")), {}};
    // The day comes from this machine's local clock, not from the database server.
    return m_engine->expirySummary(QDate::currentDate());
}

Read<std::vector<ServerRecord>> RegisterDb::servers(std::span<const qint64> keys)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("servers")), {}};
    return m_engine->servers(keys);
}

// Goes through servers with a span of one key. A successful read is relied on to hold an entry
// even for a key that is not stored; such an entry carries a negative key, which is turned into
// NotFound here.
Read<ServerRecord> RegisterDb::server(qint64 key)
{
    Read<std::vector<ServerRecord>> many = servers(std::span<const qint64>(&key, 1));
    Read<ServerRecord> out;
    out.status = many.status;
    if (many.ok()) {
        out.value = many.value.front();
        if (out.value.key < 0)
            out.status = {Fault::NotFound, QStringLiteral("no server with key %1").arg(key)};
    }
    return out;
}

Read<bool> RegisterDb::serverIpExists(const QString &ip)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("server IPs")), {}};
    Read<bool> out;
    // Compared byte for byte, as the index keeps them; an absent IP counts as the empty text.
    const QString column = columnName(ServerField::Ip);
    QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(serverTable().name, column);
    // An empty IP must also find rows whose column is NULL, because in SQL a comparison with NULL
    // is not true and "= ?" alone would skip them.
    if (ip.isEmpty())
        sql += QStringLiteral(" OR %1 IS NULL").arg(column);
    QSqlQuery q(m_engine->database());
    // The comma operator binds the value and then yields the result of exec, so a failed prepare
    // skips both. A null QString would be bound as SQL NULL and match nothing, hence the empty
    // text in its place.
    const bool ok = q.prepare(sql + QLatin1String(" LIMIT 1")) &&
                    (q.addBindValue(ip.isNull() ? QString(QLatin1String("")) : ip), q.exec());
    if (!ok)
        out.status = Status::failed(QStringLiteral("server IPs: %1").arg(q.lastError().text()));
    else
        out.value = q.next();
    return out;
}

// Returns those of the given IPs that are stored. An empty list runs no query and gives an empty
// set. It uses the engine's own connection, so when called inside a transaction it sees that
// transaction's changes.
Read<QSet<QString>> RegisterDb::storedIps(const QStringList &ips)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("server IPs")), {}};
    Read<QSet<QString>> out;
    // Five hundred a query, each through the IP index.
    constexpr qsizetype kPerQuery = 500;
    QSqlQuery q(m_engine->database());
    q.setForwardOnly(true);
    qsizetype prepared = 0; // the number of IPs the prepared query takes: every query but the last has as many
    for (qsizetype first = 0; first < ips.size(); first += kPerQuery) {
        const QStringList some = ips.mid(first, kPerQuery);
        bool ok = true;
        // The statement is prepared again only when the number of placeholders changes. For 1200
        // IPs the queries take 500, 500 and 200, so it is prepared twice and executed three times.
        if (some.size() != prepared) {
            QStringList marks(some.size(), QStringLiteral("?"));
            const QString column = columnName(ServerField::Ip);
            ok = q.prepare(QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3)")
                               .arg(serverTable().name, column, marks.join(QLatin1Char(','))));
            prepared = ok ? some.size() : 0;
        }
        for (qsizetype i = 0; i < some.size(); ++i)
            q.bindValue(int(i), some[i].isNull() ? QString(QLatin1String("")) : some[i]);
        ok = ok && q.exec();
        if (!ok) {
            out.status = Status::failed(QStringLiteral("server IPs: %1").arg(q.lastError().text()));
            // IPs found by earlier queries are dropped, so that a failure cannot be read as a
            // complete answer.
            out.value.clear();
            return out;
        }
        while (q.next())
            out.value.insert(q.value(0).toString());
    }
    return out;
}

Read<qint64> RegisterDb::addServer(const ServerRecord &s)
{
    // Permission is checked before the connection is touched, so a refused caller causes no
    // reconnecting. A key of -1 goes with every failure.
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return {refused, -1};
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("adding a server")), -1};
    return storeServer(s, QString());
}

namespace {
// A NUL character ends a text for most programs and a database server refuses it: no register stores one.
Status refuseNul(const ServerRecord &s)
{
    for (const ListColumn &c : listColumns())
        if ((s.*c.field).contains(QChar(0)))
            return Status::failed(
                QStringLiteral("the %1 holds a NUL character, which a register does not store").arg(c.column));
    return Status::done();
}
} // namespace

// Expects the caller to have checked permission and connection. An empty action leaves the change
// without a name of its own.
Read<qint64> RegisterDb::storeServer(const ServerRecord &s, const QString &action)
{
    if (Status nul = refuseNul(s); !nul.ok())
        return {nul, -1};
    // In a transaction of its own, so that the history's entry is signed with it.
    Read<qint64> out{{}, -1};
    out.status = inTransaction(*m_engine, [&] {
        // The name applies to the next change, so it has to be given before the insert.
        if (!action.isEmpty())
            m_engine->nameNextChange(action);
        const Read<qint64> added = m_engine->insertServer(serverInsert(s));
        out.value = added.value;
        return added.status;
    });
    // The insert may have yielded a key and the commit failed afterwards. That key belongs to no
    // stored row, so it is replaced by -1.
    if (!out.ok())
        out.value = -1;
    return out;
}

QString RegisterDb::engineName() const
{
    return isOpen() ? m_engine->engineName() : QString();
}

// Asks for the actor's permission as well as writable storage; storageWritable answers for the
// storage alone.
bool RegisterDb::isWritable() const
{
    return isOpen() && may(Permission::ChangeServers) && m_engine->writable();
}

bool RegisterDb::storageWritable() const
{
    return isOpen() && m_engine->writable();
}

QStringList RegisterDb::securityWarnings() const
{
    return isOpen() ? m_engine->securityWarnings() : QStringList();
}

Read<qint64> RegisterDb::restoreServer(const HistoryEntry &deletion)
{
    const Read<std::vector<qint64>> restored = restoreServers({deletion});
    // One deletion in means one key out on success, so front() is reached only on a list that
    // holds an element.
    return {restored.status, restored.ok() ? restored.value.front() : -1};
}

// Stores the servers as they were before their deletion, all or none. The keys returned are in the
// order of the deletions given.
Read<std::vector<qint64>> RegisterDb::restoreServers(const std::vector<HistoryEntry> &deletions)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return {refused, {}};
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("restoring servers")), {}};
    std::vector<ServerRecord> servers;
    QStringList ips;
    for (const HistoryEntry &d : deletions) {
        servers.push_back(d.serverBefore());
        // Two deletions of one IP, such as a server deleted, added again and deleted again, cannot
        // both come back. The request is refused before a transaction starts, with the IP as the
        // reason.
        if (ips.contains(servers.back().ip))
            return {{Fault::Duplicate, servers.back().ip}, {}};
        ips << servers.back().ip;
    }
    Read<std::vector<qint64>> out;
    out.status = inTransaction(*m_engine, [&] {
        // Checked inside the transaction, so that no other desk stores one of the IPs in between.
        const Read<QSet<QString>> taken = storedIps(ips);
        if (!taken.ok())
            return taken.status;
        for (const QString &ip : ips)
            if (taken.value.contains(ip))
                return Status{Fault::Duplicate, ip};
        m_engine->nameNextChange(kActionRestored);
        for (const ServerRecord &s : servers) {
            const Read<qint64> added = m_engine->insertServer(serverInsert(s));
            // The engine's own text is replaced by the IP, so that the reason of a Duplicate is
            // the IP here too, as in the checks above.
            if (!added.ok())
                return added.status.fault == Fault::Duplicate ? Status{Fault::Duplicate, s.ip} : added.status;
            out.value.push_back(added.value);
        }
        return Status::done();
    });
    // Keys gathered before a later insert or the commit failed refer to rows that were rolled
    // back.
    if (!out.ok())
        out.value.clear();
    return out;
}

Status RegisterDb::updateServer(const ServerRecord &server, bool withCustomer, const ServerRecord *asRead)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("saving a server"));
    return inTransaction(*m_engine, [&] { return updateServerIn(server, withCustomer, asRead); });
}

// Each pair holds the record as it was read and as it should become. The first one that fails, for
// instance because another program saved it meanwhile, undoes those already written.
Status RegisterDb::modifyServers(const std::vector<std::pair<ServerRecord, ServerRecord>> &changes)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("saving servers"));
    return inTransaction(*m_engine, [&] {
        for (const auto &[asRead, changed] : changes)
            if (Status s = updateServerIn(changed, true, &asRead); !s.ok())
                return s;
        return Status::done();
    });
}

Status RegisterDb::deleteServers(const std::vector<qint64> &keys)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("deleting servers"));
    const TableSchema &table = serverTable();
    return inTransaction(*m_engine, [&] {
        // A key that is no longer stored undoes the whole deletion. The same holds for a key
        // listed twice: its second delete changes no row and comes back as NotFound.
        for (qint64 key : keys)
            if (Status s = changeOne(*m_engine, deleteByKey(table.name, key, rowKey(table))); !s.ok())
                return s;
        return Status::done();
    });
}

// Must run inside the caller's transaction. With asRead the update matches the row only while it
// still holds the values read; without it the key alone decides and the last save wins.
Status RegisterDb::updateServerIn(const ServerRecord &server, bool withCustomer, const ServerRecord *asRead)
{
    if (Status nul = refuseNul(server); !nul.ok())
        return nul;
    std::vector<std::pair<QString, QString>> expected;
    std::vector<std::pair<QString, QString>> assignments = serverAssignments(server, withCustomer);
    if (asRead) {
        // The customer is always among the expected values, even when it is not being written, so
        // a customer changed by another program also counts as a conflict.
        expected = serverAssignments(*asRead, true);
        // A text that was absent and still is (a 下架时间 never filled in by an older program) stays
        // absent rather than becoming an empty text.
        // (A record whose every text is absent has them written as empty texts: a statement sets something.)
        auto kept = assignments;
        // Drops an assignment only if the text is null both now and as read. A text that was null
        // and is now "a" is written, and so is one that was "a" and is now null.
        std::erase_if(kept, [&](const std::pair<QString, QString> &a) {
            const auto read = std::find_if(expected.begin(), expected.end(),
                                           [&](const std::pair<QString, QString> &e) { return e.first == a.first; });
            return a.second.isNull() && read != expected.end() && read->second.isNull();
        });
        if (!kept.empty())
            assignments = std::move(kept);
    }
    RegisterEngine &sql = *m_engine;
    Status status =
        changeOne(sql, updateByKey(serverTable().name, assignments, server.key, expected, rowKey(serverTable())));
    // Without asRead nothing but the key was compared, so NotFound already means that the row is
    // gone.
    if (status.fault != Fault::NotFound || !asRead)
        return status;
    // No row changed: the server is gone, or another program saved other values meanwhile.
    QSqlQuery count(sql.database());
    if (!count.prepare(
            QStringLiteral("select count(*) from %1 where %2 = ?").arg(serverTable().name, rowKey(serverTable()))))
        return Status::failed(count.lastError().text());
    count.addBindValue(server.key);
    if (!count.exec() || !count.next())
        return Status::failed(count.lastError().text());
    // The key was found but the guarded update matched nothing, so the stored values differ from
    // those read: that is Changed. A count of 0 leaves the NotFound from the update standing.
    const bool stillThere = count.value(0).toLongLong() > 0;
    if (stillThere)
        return Status{Fault::Changed, QStringLiteral("the server was saved by another program meanwhile")};
    return status;
}

// Checks no permission itself; deleteServer and deleteCustomer do so before calling it.
Status RegisterDb::deleteRecord(const TableSchema &table, qint64 key)
{
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("writing"));
    return inTransaction(*m_engine, [&] { return changeOne(*m_engine, deleteByKey(table.name, key, rowKey(table))); });
}

Status RegisterDb::deleteServer(qint64 key)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return refused;
    return deleteRecord(serverTable(), key);
}

// ---- customers ----

Read<std::vector<CustomerRecord>> RegisterDb::customers()
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("customers")), {}};
    Read<std::vector<CustomerRecord>> out;
    // In stored order, which is key order.
    const QString key = rowKey(customerTable());
    QSqlQuery q(m_engine->database());
    q.setForwardOnly(true);
    const bool ok = q.exec(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 ORDER BY %1")
                               .arg(key, columnName(CustomerColumn::Key), columnName(CustomerColumn::Name),
                                    columnName(CustomerColumn::Contact), customerTable().name));
    while (ok && q.next())
        out.value.push_back(
            {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    // next() returns false both at the end and on a failure, so the error is looked at after the
    // loop. A list cut short is emptied rather than returned as if complete.
    if (!ok || q.lastError().isValid()) {
        out.status = Status::failed(QStringLiteral("customers: %1").arg(q.lastError().text()));
        out.value.clear();
    }
    return out;
}

Read<QStringList> RegisterDb::customerNames()
{
    Read<QStringList> out;
    const Read<std::vector<CustomerRecord>> all = customers();
    out.status = all.status;
    for (const CustomerRecord &c : all.value)
        out.value << c.name;
    return out;
}

Status RegisterDb::addCustomer(const QString &name, const QString &contact)
{
    if (Status refused = refusedUnless(Permission::AddCustomers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("adding a customer"));
    RegisterEngine &sql = *m_engine;
    QSqlDatabase db = sql.database();
    // Three answers: taken, free, or empty when the query failed. The caller must not take the
    // last for free. The coalesce makes a NULL column compare as the empty text.
    auto exists = [&](CustomerColumn column, const QString &value) -> std::optional<bool> {
        QSqlQuery look(db);
        look.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE coalesce(%2, '') = ? LIMIT 1")
                         .arg(customerTable().name, columnName(column)));
        look.addBindValue(value.isNull() ? QString(QLatin1String("")) : value);
        if (!look.exec())
            return std::nullopt;
        return look.next();
    };
    // One attempt: the name check and the store in one transaction that holds the customers' write
    // lock from its start, so two desks adding one name at once take turns and the second finds the
    // name taken.
    auto attempt = [&](bool *numberTaken) -> Status {
        QString reason;
        // When the lock is not obtained there is nothing to roll back, and numberTaken stays
        // false, so the loop below gives up at once.
        if (!sql.beginLocked(customerTable(), &reason))
            return Status{failureFault(sql), reason};
        auto work = [&]() -> Status {
            bool unreadable = false;
            // The number is drawn before the name is checked, as the window has always done.
            const QString id = drawCustomerKey(*m_keys, [&](const QString &k) {
                const std::optional<bool> found = exists(CustomerColumn::Key, k);
                // The callback can only say taken or free. A failed look answers free so that it
                // does not prolong the draw, and this flag, once set, stays set so that the number
                // drawn is discarded afterwards.
                unreadable = unreadable || !found;
                return found.value_or(false);
            });
            const std::optional<bool> nameTaken = exists(CustomerColumn::Name, name);
            if (unreadable || !nameTaken)
                return Status::failed(QStringLiteral("reading the customers: %1").arg(db.lastError().text()));
            if (*nameTaken)
                return Status{Fault::Duplicate, QStringLiteral("a customer has this name")};
            const ExecResult r =
                sql.execute(insertRow(customerTable().name, customerTable().columns, {id, name, contact}));
            // A program that writes without the lock may still take the number meanwhile: where the
            // number index is unique that refuses the store, and a new number is drawn.
            *numberTaken = r.uniqueViolated;
            return r.ok ? Status::done() : Status::failed(r.error);
        };
        Status status = work();
        if (status.ok() && !sql.commit())
            status = Status::failed(db.lastError().text());
        if (!status.ok())
            sql.rollback();
        return status;
    };
    // Each attempt is a new transaction with a new number and a new name check. Only a number
    // refused by a unique index leads to another attempt; a duplicate name ends the loop
    // immediately. After 20 refusals the last error is returned.
    constexpr int kAttempts = 20;
    Status status;
    for (int i = 0; i < kAttempts; ++i) {
        bool numberTaken = false;
        status = attempt(&numberTaken);
        if (!numberTaken)
            break;
    }
    return status;
}

Status RegisterDb::addServersWithCustomers(const std::vector<ServerRecord> &servers, const QStringList &newCustomers,
                                           const std::function<bool(size_t)> &goOn)
{
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // std::function would then hand out a reference to a temporary that is already gone.
    return addServersWithCustomers(
        servers.size(), [&servers](size_t i) -> const ServerRecord & { return servers[i]; }, newCustomers, goOn);
}

Read<std::vector<ServerRecord>> RegisterDb::serversWithIps(const QStringList &ips)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("servers")), {}};
    return m_engine->serversWithIps(ips);
}

// Adds customers, applies changes and stores new rows in one transaction. serverAt is asked for
// the same index several times, for the check, the storing and the naming of a clash, so it must
// give the same record each time.
Status RegisterDb::addServersWithCustomers(size_t count, const std::function<const ServerRecord &(size_t)> &serverAt,
                                           const QStringList &newCustomers, const std::function<bool(size_t)> &goOn,
                                           const std::vector<std::pair<ServerRecord, ServerRecord>> &changes)
{
    if (Status refused = refusedUnless(Permission::ChangeServers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("importing"));
    // All new rows are checked before the lock is taken, so a bad text holds up no other desk. The
    // changed records are checked one by one in updateServerIn.
    for (size_t i = 0; i < count; ++i)
        if (Status nul = refuseNul(serverAt(i)); !nul.ok())
            return nul;
    RegisterEngine &sql = *m_engine;
    QSqlDatabase db = sql.database();
    QString reason;
    if (!sql.beginLocked(customerTable(), &reason))
        return Status{failureFault(sql), reason};
    auto exists = [&](CustomerColumn column, const QString &value) -> std::optional<bool> {
        QSqlQuery look(db);
        look.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE coalesce(%2, '') = ? LIMIT 1")
                         .arg(customerTable().name, columnName(column)));
        look.addBindValue(value);
        if (!look.exec())
            return std::nullopt;
        return look.next();
    };
    std::pair<size_t, size_t> clash{0, 0}; // the rows of a statement a unique index refused
    auto work = [&]() -> Status {
        for (const QString &name : newCustomers) {
            const std::optional<bool> there = exists(CustomerColumn::Name, name);
            if (!there)
                return Status::failed(QStringLiteral("reading the customers: %1").arg(db.lastError().text()));
            // This also covers a name given twice in newCustomers: the second look finds the row
            // that this transaction has just inserted.
            if (*there)
                continue; // another desk made it meanwhile
            bool unreadable = false;
            const QString id = drawCustomerKey(*m_keys, [&](const QString &k) {
                const std::optional<bool> found = exists(CustomerColumn::Key, k);
                unreadable = unreadable || !found;
                return found.value_or(false);
            });
            if (unreadable)
                return Status::failed(QStringLiteral("reading the customers: %1").arg(db.lastError().text()));
            const ExecResult r = sql.execute(
                insertRow(customerTable().name, customerTable().columns, {id, name, QString(QLatin1String(""))}));
            if (!r.ok)
                return Status::failed(r.error);
        }
        // Each change guarded by the values read, as a window's save is.
        for (size_t i = 0; i < changes.size(); ++i) {
            // goOn is asked before the first change and then every 500: with 1200 changes, at 0,
            // 500 and 1000. A false answer becomes a failure, so everything done so far is rolled
            // back.
            if (goOn && i % kRowsBetweenAsks == 0 && !goOn(i))
                return Status::failed(QStringLiteral("cancelled"));
            const auto &[asRead, changed] = changes[i];
            const Status s = updateServerIn(changed, true, &asRead);
            // Whether the server was changed or deleted meanwhile, the import reports Changed,
            // with the IP as it was read so that the row can be identified.
            if (s.fault == Fault::Changed || s.fault == Fault::NotFound)
                return Status{Fault::Changed, asRead.ip};
            if (!s.ok())
                return s;
        }
        std::function<bool(size_t)> stored;
        // Rows are counted on from the changes, giving the caller one rising figure: after 1200
        // changes, 300 stored rows are reported as 1500.
        if (goOn)
            stored = [&](size_t done) { return goOn(changes.size() + done); };
        const ExecResult r = sql.storeRows(
            serverTable().name, recordColumnNames(), count, [&](size_t i) { return recordValues(serverAt(i)); }, stored,
            &clash);
        if (r.cancelled)
            return Status::failed(QStringLiteral("cancelled"));
        // Names the first row of the refused statement for now. The statement may hold many rows,
        // so the search after the rollback looks for the one that really clashed.
        if (r.uniqueViolated)
            return Status{Fault::Duplicate, serverAt(clash.first).ip};
        if (!r.ok)
            return Status::failed(r.error);
        // The last chance to cancel, with the full total, while nothing has been committed yet.
        if (goOn && !goOn(changes.size() + count))
            return Status::failed(QStringLiteral("cancelled"));
        return Status::done();
    };
    Status status = work();
    if (status.ok() && !sql.commit())
        status = Status::failed(db.lastError().text());
    if (!status.ok()) {
        // The kind of failure is read before the rollback, as in inTransaction, which is not used
        // here because this transaction has to start with the customers' lock.
        if (status.fault == Fault::Failed)
            status.fault = failureFault(sql);
        sql.rollback();
    }
    // Another desk stored one of a statement's IPs since the check: name it.
    if (clash.second > clash.first) {
        // The range is half open: a clash of 500 and 1000 covers rows 500 to 999. The look comes
        // after the rollback, so the import's own rows are gone and only IPs stored by others are
        // found.
        QStringList ips;
        for (size_t i = clash.first; i < clash.second; ++i)
            ips << serverAt(i).ip;
        const Read<QSet<QString>> taken = storedIps(ips);
        const auto first =
            std::find_if(ips.begin(), ips.end(), [&](const QString &ip) { return taken.value.contains(ip); });
        // If the look fails or finds none of them, the reason set earlier stays.
        if (first != ips.end())
            status.reason = *first;
    }
    return status;
}

Status RegisterDb::changeCustomer(qint64 key, const QString &name, const QString &contact, CustomerRenamed *renamed)
{
    if (Status refused = refusedUnless(Permission::AddCustomers); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("writing"));
    RegisterEngine &sql = *m_engine;
    const QString customers = customerTable().name;
    const QString nameColumn = columnName(CustomerColumn::Name);
    const QString key_ = rowKey(customerTable());
    // Filled inside the transaction but copied to the caller only after the commit, so a failure
    // leaves the caller's object untouched. Renamed may be null.
    CustomerRenamed outcome;
    const Status status = inTransaction(sql, [&] {
        QSqlQuery q(sql.database());
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(nameColumn, customers, key_)))
            return Status::failed(q.lastError().text());
        q.addBindValue(key);
        if (!q.exec())
            return Status::failed(q.lastError().text());
        if (!q.next())
            return Status{Fault::NotFound, QStringLiteral("the record is no longer stored")};
        const QString old = q.value(0).toString();
        // The name is compared with the one stored now, read in this same transaction, not with
        // what the caller last saw. Changing only the contact thus needs no right to rename.
        if (old != name)
            if (Status refused = refusedUnless(Permission::RenameCustomers); !refused.ok())
                return refused;
        // The name is written only when it changes: a contact's change is no rename, and a server
        // that keeps renames for a 管理员 lets an operator make it.
        std::vector<std::pair<QString, QString>> values{{columnName(CustomerColumn::Contact), contact}};
        if (old != name)
            values.insert(values.begin(), {nameColumn, name});
        if (Status s = changeOne(sql, updateByKey(customers, values, key, {}, key_)); !s.ok())
            return s;
        if (old == name)
            return Status::done();
        // Servers refer to a customer by name, not by key. If another customer also bears the old
        // name, nobody can tell whose servers they are: with two customers "A", renaming one to
        // "B" leaves every server at "A" and sets nameShared.
        QSqlQuery shared(sql.database());
        if (!shared.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE coalesce(%2, '') = ? AND %3 <> ? LIMIT 1")
                                .arg(customers, nameColumn, key_)))
            return Status::failed(shared.lastError().text());
        shared.addBindValue(old);
        shared.addBindValue(key);
        if (!shared.exec())
            return Status::failed(shared.lastError().text());
        if (shared.next()) {
            outcome.nameShared = true;
            return Status::done();
        }
        // Moves the servers in the same transaction as the customer's own row, so no reader sees
        // servers under a name that was already given up.
        const ExecResult moved = sql.execute(Statement{QStringLiteral("update %1 set %2 = ? where %2 = ?")
                                                           .arg(serverTable().name, columnName(ServerField::Customer)),
                                                       {name, old}});
        if (!moved.ok)
            return Status::failed(moved.error);
        outcome.servers = int(moved.rowsAffected);
        return Status::done();
    });
    if (renamed && status.ok())
        *renamed = outcome;
    return status;
}

// Counts by the customer's name, so customers who share a name get the same count. A key that is
// not stored makes the inner select NULL, which matches no server and gives 0 without an error.
Read<int> RegisterDb::customerServerCount(qint64 key)
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("customers")), 0};
    Read<int> out;
    QSqlQuery q(m_engine->database());
    const bool ok =
        q.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = (SELECT %3 FROM %4 WHERE %5 = ?)")
                      .arg(serverTable().name, columnName(ServerField::Customer), columnName(CustomerColumn::Name),
                           customerTable().name, rowKey(customerTable()))) &&
        (q.addBindValue(key), q.exec()) && q.next();
    if (!ok)
        out.status = Status::failed(QStringLiteral("customers: %1").arg(q.lastError().text()));
    else
        out.value = q.value(0).toInt();
    return out;
}

Status RegisterDb::deleteCustomer(qint64 key)
{
    if (Status refused = refusedUnless(Permission::DeleteCustomers); !refused.ok())
        return refused;
    // Only the customer's row is named in the delete; no statement is issued for the servers that
    // carry the name.
    return deleteRecord(customerTable(), key);
}

// ---- administrator ----

Read<std::optional<AdminRecord>> RegisterDb::administrator()
{
    reconnectIfLost();
    if (!isOpen())
        return {notConnected(QStringLiteral("administrator")), {}};
    // No administrator row is not a failure: the status stays ok and the optional stays empty.
    Read<std::optional<AdminRecord>> out;
    QSqlQuery q(m_engine->database());
    q.setForwardOnly(true);
    const bool ok = q.exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4 DESC LIMIT 1")
                               .arg(columnName(AdminColumn::Account), columnName(AdminColumn::Password),
                                    adminTable().name, rowKey(adminTable())));
    // With several rows, the last one stored.
    if (ok && q.next())
        out.value = AdminRecord{q.value(0).toString(), q.value(1).toString()};
    if (!ok || q.lastError().isValid())
        out.status = Status::failed(QStringLiteral("administrator: %1").arg(q.lastError().text()));
    return out;
}

Status RegisterDb::changeAdministrator(const QString &account, const QString &password)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("writing"));
    RegisterEngine &sql = *m_engine;
    return inTransaction(sql, [&] {
        // One statement for both, so that the history keeps one change of the administrator.
        auto given = [](const QString &t) { return t.isNull() ? QString(QLatin1String("")) : t; };
        // There is no WHERE, so if the table holds several rows each gets the new account and
        // password, and administrator reads the same pair whichever row is last.
        const ExecResult a = sql.execute(
            Statement{QStringLiteral("update %1 set %2 = ?, %3 = ?")
                          .arg(adminTable().name, columnName(AdminColumn::Account), columnName(AdminColumn::Password)),
                      {given(account), given(password)}});
        if (!a.ok)
            return Status::failed(a.error);
        if (a.rowsAffected > 0)
            return Status::done();
        // An empty table gets its administrator row, or the change would vanish unseen.
        const ExecResult i = sql.execute(insertRow(adminTable().name, adminTable().columns, {account, password}));
        return i.ok ? Status::done() : Status::failed(i.error);
    });
}

// Unlike changeAdministrator, which keeps the rows there are, this leaves a single row. Delete and
// insert share a transaction, so a failed insert brings the former rows back.
Status RegisterDb::replaceAdministrator(const QString &account, const QString &password)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("writing"));
    RegisterEngine &sql = *m_engine;
    return inTransaction(sql, [&] {
        const ExecResult d = sql.execute(Statement{QStringLiteral("delete from %1").arg(adminTable().name), {}});
        if (!d.ok)
            return Status::failed(d.error);
        const ExecResult i = sql.execute(insertRow(adminTable().name, adminTable().columns, {account, password}));
        return i.ok ? Status::done() : Status::failed(i.error);
    });
}
