#include "core/fileops/registercopy.h"

#include "core/engine/engine.h"
#include "core/engine/schemaddl.h"
#include "core/files.h"
#include "core/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <optional>

namespace {

// One connection for the length of the copy, closed and removed however it ends.
class Link {
public:
    explicit Link(const QString &name) : m_name(name) {}
    ~Link()
    {
        if (m_db.isValid()) {
            m_db.close(); // a transaction still open ends with the connection, undone
            m_db = QSqlDatabase();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }
    void set(const QSqlDatabase &db) { m_db = db; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

Status queryFailure(const QSqlQuery &q, const QString &what)
{
    return Status::failed(QStringLiteral("%1: %2").arg(what, q.lastError().text()));
}

// Whether a column's values repeat, so that a unique index on it cannot be made.
bool repeats(QSqlDatabase &db, const QString &table, const QString &column, Status *status)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NOT NULL GROUP BY %2 HAVING count(*) > 1 LIMIT 1")
                    .arg(table, column))) {
        *status = queryFailure(q, QStringLiteral("reading %1").arg(table));
        return false;
    }
    return q.next();
}

// Copies one table's records in key order, keys included, the quickest way each engine has.
Status copyTable(QSqlDatabase &from, QSqlDatabase &to, const TableSchema &table, qint64 *copied)
{
    const QString fromKey = rowKeyOf(from, table);
    const QString toKey = rowKeyOf(to, table);
    QStringList columns;
    for (const QString &column : table.columns)
        if (column != table.keyColumn)
            columns << column;
    const std::unique_ptr<RecordReader> read =
        recordReader(from, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1")
                               .arg(fromKey, columns.join(QLatin1String(", ")), table.name));
    const std::unique_ptr<RecordWriter> writer = recordWriter(to, table.name, QStringList{toKey} + columns);
    auto failure = [&](const QString &what, const QString &error) {
        return Status::failed(QStringLiteral("%1 %2: %3").arg(what, table.name, error));
    };
    std::vector<std::optional<QByteArrayView>> values(size_t(columns.size()) + 1);
    QString error;
    while (read->next()) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = read->text(int(i));
        if (!writer->add(values, &error))
            return failure(QStringLiteral("writing"), error);
        ++*copied;
    }
    if (!read->error.isEmpty())
        return failure(QStringLiteral("reading"), read->error);
    if (!writer->finish(&error))
        return failure(QStringLiteral("writing"), error);
    return Status::done();
}

// A table's records and its key counter, as the source has them.
Status copyWithKeys(QSqlDatabase &from, QSqlDatabase &to, const TableSchema &table, qint64 *copied)
{
    Status status = copyTable(from, to, table, copied);
    QString error;
    if (status.ok() && !carryKeyCounter(to, table, keysHandedOut(from, table), &error))
        status = Status::failed(error);
    return status;
}

// A destination must hold none of the register's tables (*newTables then) or all three, empty.
Status takeDestination(QSqlDatabase &to, const QString &dest, const CopyReport &report, bool *newTables)
{
    QString error;
    const QStringList present = presentTables(to, &error);
    if (!error.isEmpty())
        return Status::failed(error);
    if (!to.transaction())
        return Status::failed(to.lastError().text());
    // Into new tables, the column indexes are made once the records are in.
    *newTables = present.isEmpty();
    if (*newTables) {
        if (!createSchema(to, &error, true, report.repeating, false))
            return Status::failed(QStringLiteral("cannot make the tables: %1").arg(error));
        return Status::done();
    }
    if (present.size() != int(registerTables().size()) || !checkSchema(to, &error))
        return Status::failed(
            QStringLiteral("%1 holds only some of the register's tables (%2)").arg(dest, present.join(", ")));
    for (const TableSchema &table : registerTables()) {
        QSqlQuery q(to);
        if (!q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table.name)))
            return queryFailure(q, QStringLiteral("reading %1").arg(dest));
        if (q.next())
            return Status::failed(
                QStringLiteral("%1 is not empty (table %2 holds records); it is left as it is").arg(dest, table.name));
    }
    return Status::done();
}

// The accounts come over as they are; a source without them gets them from its administrators
// (their passwords hashed), as kavro-db upgrade would. Before the history: what this changes in
// table admin is no change anybody made.
Status copyAccounts(QSqlDatabase &from, QSqlDatabase &to, const QString &dest, QStringList *accounts)
{
    QString error;
    if (!addAccounts(to, accounts, &error))
        return Status::failed(QStringLiteral("cannot make the accounts: %1").arg(error));
    if (!accountsPresent(from))
        return Status::done();
    QSqlQuery drop(to);
    if (!drop.exec(QStringLiteral("DELETE FROM %1").arg(accountTable().name)))
        return queryFailure(drop, QStringLiteral("clearing the accounts of %1").arg(dest));
    qint64 copied = 0;
    return copyWithKeys(from, to, accountTable(), &copied);
}

// The history comes over as it was: entries the copy itself made in a destination that kept one
// already are not changes anybody made. Into new tables the entries go into a bare history table,
// which is given its indexes and triggers after them.
Status copyHistory(QSqlDatabase &from, QSqlDatabase &to, const QString &dest, bool newTables)
{
    QString error;
    const bool historyFromSource = historyPresent(from);
    const bool historyLast = newTables && historyFromSource;
    bool historyAdded = false;
    if (historyLast ? !createHistoryTable(to, &error) : !addHistory(to, &historyAdded, &error))
        return Status::failed(QStringLiteral("cannot make the change history: %1").arg(error));
    QSqlQuery clear(to);
    if (!historyLast && !historyAdded && !clear.exec(QStringLiteral("DELETE FROM %1").arg(historyTable().name)))
        return queryFailure(clear, QStringLiteral("clearing the history of %1").arg(dest));
    if (historyFromSource) {
        qint64 entries = 0;
        if (const Status copied = copyWithKeys(from, to, historyTable(), &entries); !copied.ok())
            return copied;
    }
    if (historyLast && (!addHistory(to, &historyAdded, &error) || !historyAdded))
        return Status::failed(QStringLiteral("cannot make the change history: %1").arg(error));
    return Status::done();
}

// Everything of the register, in the destination's one transaction, committed when whole.
Status copyInto(QSqlDatabase &from, QSqlDatabase &to, const QString &dest, CopyReport *report)
{
    bool newTables = false;
    if (const Status taken = takeDestination(to, dest, *report, &newTables); !taken.ok())
        return taken;
    qint64 *counts[] = {&report->servers, &report->customers, &report->administrators};
    for (size_t i = 0; i < registerTables().size(); ++i)
        if (const Status copied = copyWithKeys(from, to, registerTables()[i], counts[i]); !copied.ok())
            return copied;
    QString error;
    if (newTables && !createIndexes(to, &error, true, report->repeating))
        return Status::failed(QStringLiteral("cannot make the indexes: %1").arg(error));
    // The index that finds any part of a text, filled from what was copied (a destination that has
    // it already kept it in step while rows went in).
    bool indexAdded = false;
    if (!addTextIndex(to, &indexAdded, &error))
        return Status::failed(QStringLiteral("cannot make the text index: %1").arg(error));
    QStringList accounts;
    if (const Status copied = copyAccounts(from, to, dest, &accounts); !copied.ok())
        return copied;
    if (const Status copied = copyHistory(from, to, dest, newTables); !copied.ok())
        return copied;
    if (!addServerAccounts(to, &accounts, &error))
        return Status::failed(QStringLiteral("cannot make the accounts' roles: %1").arg(error));
    if (!to.commit())
        return Status::failed(QStringLiteral("cannot commit: %1").arg(to.lastError().text()));
    return Status::done();
}

} // namespace

Status copyRegister(const QString &source, const QString &dest, CopyReport *report)
{
    *report = {};
    if (source == dest)
        return Status::failed(QStringLiteral("the source and the destination are the same register"));
    const bool destFile = !RegisterEngine::forLocation(dest)->connectsToServer();
    if (destFile)
        removeStaleTemporaries(dest, {QStringLiteral("partial")}); // of a copy killed half-way, also when refused
    if (destFile && (QFileInfo::exists(dest) || QFileInfo(dest).isSymLink()))
        return Status::failed(QStringLiteral("%1 already exists; it is left as it is").arg(dest));

    Link from(QStringLiteral("kavro-copy-from"));
    {
        QString error;
        if (!openRegister(from.name(), source, &error))
            return Status::failed(QStringLiteral("cannot open %1: %2").arg(source, error));
        from.set(QSqlDatabase::database(from.name(), false));
    }
    // One snapshot of the source, however long the copy takes and whoever writes meanwhile.
    QString snapshotError;
    if (!beginSnapshot(from.db(), &snapshotError))
        return Status::failed(QStringLiteral("cannot read %1 consistently: %2").arg(source, snapshotError));
    Status status;
    for (const TableSchema &table : registerTables())
        for (const QString &column : table.unique)
            if (repeats(from.db(), table.name, column, &status))
                report->repeating << QStringLiteral("%1.%2").arg(table.name, column);
    if (!status.ok())
        return status;

    Link to(QStringLiteral("kavro-copy-to"));
    // A file is written under a temporary name beside its target and given the target's name only
    // when complete: a copy killed half-way leaves no register that looks whole, and the next copy
    // removes what it left.
    std::optional<FileBeingWritten> partial;
    {
        QString error;
        if (destFile) {
            partial.emplace(dest);
            QFile claim(partial->path());
            if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return Status::failed(QStringLiteral("cannot create %1: %2").arg(dest, claim.errorString()));
            claim.close();
        }
        QSqlDatabase db = addRegisterConnection(to.name(), destFile ? partial->path() : dest, &error);
        if (db.isValid() && !db.open())
            error = db.lastError().text();
        if (!error.isEmpty())
            return Status::failed(QStringLiteral("cannot open %1: %2").arg(dest, error));
        to.set(db);
    }
    status = copyInto(from.db(), to.db(), dest, report);
    from.db().commit(); // only read: ends the snapshot
    if (!status.ok())
        to.db().rollback();
    if (destFile) {
        to.db().close();
        QString cause;
        if (status.ok() && !partial->finish(false, &cause))
            status = Status::failed(QStringLiteral("cannot create %1: %2").arg(dest, cause));
    }
    if (!status.ok())
        *report = {};
    return status;
}

Status createRegister(const QString &location)
{
    QString error;
    if (RegisterEngine::forLocation(location)->connectsToServer()) {
        if (!initRegisterDatabase(location, &error))
            return Status::failed(error);
        return Status::done();
    }
    const QFileInfo target(location);
    if (target.exists() || target.isSymLink())
        return Status::failed(QStringLiteral("%1 already exists; it is left as it is").arg(location));
    FileBeingWritten partial(location);
    if (!initRegisterDatabase(partial.path(), &error))
        return Status::failed(error);
    if (!partial.finish(false, &error))
        return Status::failed(QStringLiteral("cannot create %1: %2").arg(location, error));
    return Status::done();
}
