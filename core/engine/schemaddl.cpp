/*
 * Turns the table descriptions of registerTables() into a working database: tables, indexes, text
 * index, change history and accounts, on a file or a server. SqlDialect::of(db) supplies what
 * differs between the engines, so the functions here mostly decide what is lacking and in which
 * order it is made. The add functions look first and make only what they miss, which lets the same
 * steps serve a new register and the upgrade of an old one. They begin no transaction themselves;
 * initRegisterDatabase and upgradeRegister group them with inTransaction, so a failing step undoes
 * the earlier ones. A failure comes back as false with its reason in *error.
 */
#include "core/engine/schemaddl.h"

#include "core/accounts.h"
#include "core/customerkey.h"
#include "core/engine/engine.h"
#include "core/engine/listrules.h"
#include "core/engine/sqldialect.h"
#include "core/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

QString rowKeyColumn(const TableSchema &table, Engine engine)
{
    return SqlDialect::of(engine).rowKey(table);
}

Engine engineOf(const QSqlDatabase &db)
{
    return SqlDialect::of(db).engine();
}

QString rowKeyOf(const QSqlDatabase &db, const TableSchema &table)
{
    return SqlDialect::of(db).rowKey(table);
}

namespace {
// Table and column joined by an underscore, so admin and U_ZH give admin_U_ZH. addIndexes and
// makeIndexesUnique find an index again by this name alone; with another pattern they would take
// the indexes of existing registers for missing ones.
QString indexName(const TableSchema &table, const QString &column)
{
    return QStringLiteral("%1_%2").arg(table.name, column);
}

// The index of a table's column as the description has it.
QString createIndex(const TableSchema &table, const QString &column, bool unique, bool ifMissing = false)
{
    QString sql = QStringLiteral("CREATE %1INDEX %2%3 ON %4 (%5)")
                      .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                           ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString(), indexName(table, column),
                           table.name, column);
    // For a nonEmpty column the index leaves out rows holding the empty string. A unique index
    // then still lets many rows stay empty while refusing a repeated real value.
    if (table.nonEmpty.contains(column))
        sql += QStringLiteral(" WHERE %1 <> ''").arg(column);
    return sql;
}
} // namespace

namespace {
// Walks the indexed columns only, so a column listed in table.unique but not in table.indexed gets
// no index here. An index becomes unique when the caller asks for it, the description says so and
// the column is not named in repeating; with "admin.U_ZH" in repeating, that one column falls back
// to a plain index. The names are compared exactly, letter case included.
QStringList indexStatements(bool uniqueIndexes, const QStringList &repeating)
{
    QStringList statements;
    for (const TableSchema &table : registerTables())
        for (const QString &column : table.indexed) {
            // A unique IP index turns two desks adding one IP at once into a refusal, not two rows.
            const bool unique = uniqueIndexes && table.unique.contains(column) &&
                                !repeating.contains(QStringLiteral("%1.%2").arg(table.name, column));
            statements << createIndex(table, column, unique);
        }
    return statements;
}
} // namespace

bool createSchema(QSqlDatabase &db, QString *error, bool uniqueIndexes, const QStringList &repeating, bool indexesNow)
{
    // The statements carry no IF NOT EXISTS for the indexes, so this needs a database without
    // them. Tables come before the indexes that refer to them, and the dialect's afterTables
    // statements run last, whether or not the indexes are made now.
    const SqlDialect &dialect = SqlDialect::of(db);
    QStringList statements;
    for (const TableSchema &table : registerTables())
        statements << dialect.createTable(table);
    if (indexesNow)
        statements << indexStatements(uniqueIndexes, repeating);
    statements << dialect.afterTables();
    return SqlDialect::run(db, statements, error);
}

bool createIndexes(QSqlDatabase &db, QString *error, bool uniqueIndexes, const QStringList &repeating)
{
    // Completes a createSchema that was called with indexesNow false, and wants the same
    // uniqueIndexes and repeating. After a createSchema that already made the indexes it would
    // fail on the first name, which exists by then.
    return SqlDialect::run(db, indexStatements(uniqueIndexes, repeating), error);
}

namespace {
// The history table and its indexes, alike on every engine: 查看数据 reads one record's entries;
// 已删除的服务器 the deletions and restores of servers, which are few: a partial index holds just
// those, so that no other save pays for it.
QStringList historyIndexStatements()
{
    // IF NOT EXISTS matters because addHistory also runs these on a history table that was already
    // there and may have its indexes.
    const QString h = historyTable().name;
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS %1_J_JL ON %1 (J_BIAO, J_JL)").arg(h),
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1_J_CZ ON %1 (J_ID) WHERE %2").arg(h, deletionsCondition())};
}
} // namespace

bool createHistoryTable(QSqlDatabase &db, QString *error)
{
    return SqlDialect::run(db, {SqlDialect::of(db).createTable(historyTable())}, error);
}

bool historyPresent(QSqlDatabase &db)
{
    return SqlDialect::of(db).historyPresent(db);
}

// The text becomes part of an index in stored registers. If it changes, a register that has the
// index keeps the old condition, since IF NOT EXISTS looks at the name and not at the definition.
QString deletionsCondition()
{
    // Literal values: a partial index serves a query only where its condition is written out so.
    return QStringLiteral("J_BIAO = '%1' AND J_CZ IN ('%2', '%3')")
        .arg(serverTable().name, kActionDeleted, kActionRestored);
}

bool historyFunctionsCurrent(QSqlDatabase &db)
{
    return SqlDialect::of(db).historyFunctionsCurrent(db);
}

bool secureHistory(QSqlDatabase &db, bool *changed, QString *error)
{
    return SqlDialect::of(db).secureHistory(db, changed, error);
}

bool addHistory(QSqlDatabase &db, bool *added, QString *error)
{
    *added = false;
    const SqlDialect &dialect = SqlDialect::of(db);
    // A history that is whole is left untouched, and *added stays false.
    if (dialect.historyPresent(db))
        return true;
    // Triggers left without their table (or the reverse) are made again whole; entries kept.
    QStringList drops;
    // The triggers are dropped before historyStatements makes them again, so that ones surviving
    // from an incomplete history do not clash with the new ones.
    for (const QString &t : dialect.historyTriggers())
        drops << dialect.dropTrigger(t);
    QString schema;
    if (!SqlDialect::run(db, drops, error) || !dialect.schemaName(db, &schema, error))
        return false;
    QStringList statements;
    // An existing table is never dropped or made again, which is what keeps its entries.
    if (!dialect.tableExists(db, historyTable().name))
        statements << dialect.createTable(historyTable());
    statements << historyIndexStatements() << dialect.historyStatements(schema);
    if (!SqlDialect::run(db, statements, error))
        return false;
    *added = true;
    return true;
}

// Both tables must exist; a register with only one counts as having no accounts, and addAccounts
// then makes the other.
bool accountsPresent(QSqlDatabase &db)
{
    const SqlDialect &dialect = SqlDialect::of(db);
    return dialect.tableExists(db, accountTable().name) && dialect.tableExists(db, throttleTable().name);
}

bool addAccounts(QSqlDatabase &db, QStringList *changed, QString *error)
{
    // Works in three steps: make the missing tables, read table admin into one hash for each
    // account, then write that hash back over clear passwords and insert the accounts not there
    // yet. It may run again: existing tables are skipped, hashed rows are not matched by the
    // UPDATE and existing accounts are left alone.
    const SqlDialect &dialect = SqlDialect::of(db);
    for (const TableSchema *table : {&accountTable(), &throttleTable()}) {
        if (dialect.tableExists(db, table->name))
            continue;
        // The table and its unique indexes are made together; when the table exists, its indexes
        // are not looked at.
        QStringList statements{dialect.createTable(*table)};
        for (const QString &column : table->unique)
            statements << createIndex(*table, column, true);
        if (!SqlDialect::run(db, statements, error))
            return false;
        *changed << QStringLiteral("the table %1").arg(table->name);
    }
    // Each administrator once, the last row of an account giving its password (as the login read it).
    const QString account = columnName(AdminColumn::Account), password = columnName(AdminColumn::Password);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The order by row key decides which password wins, because a later row overwrites the hash of
    // an earlier one. For two rows of account a with the passwords x and then y, admins ends with
    // one entry for a holding the hash of y, and both rows receive that hash below.
    if (!q.exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4")
                    .arg(account, password, adminTable().name, rowKeyOf(db, adminTable())))) {
        *error = q.lastError().text();
        return false;
    }
    std::vector<std::pair<QString, QString>> admins; // account, its hash
    while (q.next()) {
        const QString name = q.value(0).toString(), stored = q.value(1).toString();
        auto same = std::find_if(admins.begin(), admins.end(), [&](const auto &a) { return a.first == name; });
        // A value that is already a hash is taken as it is; hashing it again would make the
        // password unusable at login.
        const QString hash = isPasswordHash(stored) ? stored : hashPassword(stored);
        // An empty result means that hashing failed. Stopping here keeps an empty password from
        // being written over the stored one.
        if (hash.isEmpty()) {
            *error = QStringLiteral("the password of %1 could not be hashed (out of memory)").arg(name);
            return false;
        }
        if (same == admins.end())
            admins.emplace_back(name, hash);
        else
            same->second = hash;
    }
    // Ends the SELECT on table admin before the loop below updates the same table.
    q.finish();
    int hashed = 0;
    for (const auto &[name, hash] : admins) {
        // Every row of this account: its password in clear gives way to the hash.
        QSqlQuery u(db);
        // The NOT LIKE leaves rows that already hold a hash as they are, even where it differs
        // from the one chosen. A row whose password is NULL is not matched either, as NULL NOT
        // LIKE gives NULL.
        u.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %2 NOT LIKE '$argon2id$%'")
                      .arg(adminTable().name, password, account));
        u.addBindValue(hash);
        u.addBindValue(name);
        if (!u.exec()) {
            *error = u.lastError().text();
            return false;
        }
        // Counts rows, not accounts, so an administrator stored twice in clear adds 2. Qt returns
        // -1 when the number is unknown, which must not lower the sum.
        hashed += u.numRowsAffected() > 0 ? u.numRowsAffected() : 0;
        QSqlQuery has(db);
        has.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                        .arg(accountTable().name, columnName(AccountColumn::Account)));
        has.addBindValue(name);
        if (!has.exec()) {
            *error = has.lastError().text();
            return false;
        }
        // An account that exists keeps its own role and password; table admin does not overwrite
        // them.
        if (has.next())
            continue;
        QSqlQuery add(db);
        // The values are matched to accountTable().columns by position: the first is the account,
        // the third its role, the sixth its hash, and the other three are empty. A column added to
        // or moved in that description needs the same change here.
        add.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, '', ?, '', '', ?)")
                        .arg(accountTable().name, accountTable().columns.join(QLatin1String(", "))));
        add.addBindValue(name);
        add.addBindValue(roleName(Role::Admin));
        add.addBindValue(hash);
        if (!add.exec()) {
            *error = add.lastError().text();
            return false;
        }
        *changed << QStringLiteral("the administrator %1 made an account (管理员)").arg(name);
    }
    if (hashed > 0)
        *changed << QStringLiteral("%1 password(s) of table %2 kept in clear replaced by their hash")
                        .arg(hashed)
                        .arg(adminTable().name);
    return true;
}

bool addServerAccounts(QSqlDatabase &db, QStringList *changed, QString *error)
{
    return SqlDialect::of(db).addServerAccounts(db, changed, error);
}

bool textIndexPresent(QSqlDatabase &db)
{
    return SqlDialect::of(db).textIndexPresent(db);
}

bool addTextIndex(QSqlDatabase &db, bool *added, QString *error)
{
    *added = false;
    const SqlDialect &dialect = SqlDialect::of(db);
    if (dialect.textIndexPresent(db))
        return true;
    // Parts left from an incomplete text index are cleared first, so that the statements making it
    // whole do not meet them.
    if (!dialect.dropTextIndexRemains(db, error) || !SqlDialect::run(db, dialect.textIndexStatements(), error))
        return false;
    *added = true;
    return true;
}

bool addIndexes(QSqlDatabase &db, QStringList *added, QString *error)
{
    const SqlDialect &dialect = SqlDialect::of(db);
    // The names come back as the description spells them, so the exact comparison in the loop is
    // enough even if the database reports another letter case.
    const QStringList present = presentTables(db, error);
    for (const TableSchema &table : registerTables()) {
        if (!present.contains(table.name))
            continue;
        for (const QString &column : table.indexed) {
            // Asked separately although the statement says IF NOT EXISTS, because the statement
            // alone would not tell whether an index was made and belongs in added. An index found
            // under the name is kept, unique or not.
            if (dialect.indexExists(db, indexName(table, column)))
                continue;
            // Not unique: a register made without the index may hold repeats (kavro-db check says so).
            if (!SqlDialect::run(db, {createIndex(table, column, false, true)}, error))
                return false;
            *added << QStringLiteral("the index %1").arg(indexName(table, column));
        }
    }
    return true;
}

namespace {
// After columns were added to the server table: its text index and the history's triggers name
// every column, so both are made again over all of them (where the register has them).
bool remakeOverColumns(QSqlDatabase &db, QString *error)
{
    // Remakes only what is present; a register without a text index or history gets them from
    // addTextIndex and addHistory, which follow in upgradeRegister. The history's table is not
    // touched, only its triggers are replaced.
    const SqlDialect &dialect = SqlDialect::of(db);
    QStringList statements;
    if (dialect.textIndexPresent(db))
        statements << dialect.dropTextIndex() << dialect.textIndexStatements();
    if (dialect.historyPresent(db)) {
        QString schema;
        if (!dialect.schemaName(db, &schema, error))
            return false;
        for (const QString &trigger : dialect.historyTriggers())
            statements << dialect.dropTrigger(trigger);
        statements << dialect.historyStatements(schema);
    }
    return SqlDialect::run(db, statements, error);
}
} // namespace

bool upgradeRegister(const QString &location, QStringList *added, QString *error)
{
    added->clear();
    const QString name = QStringLiteral("kavro-upgrade");
    QStringList lacking;
    // lacking is handed over but not read afterwards; addColumns works out again, inside the
    // transaction, what to add.
    bool ok = openRegister(name, location, error, &lacking);
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        bool indexAdded = false, historyAdded = false, secured = false;
        QStringList columns, indexes, accounts;
        // The order matters. Columns come first because the text index and the triggers name them;
        // remakeOverColumns runs only when a column was really added. The history must exist
        // before secureHistory, and the accounts before addServerAccounts. The first false skips
        // the rest and rolls everything back.
        ok = inTransaction(db, error, [&] {
            return addColumns(db, &columns, error) && (columns.isEmpty() || remakeOverColumns(db, error)) &&
                   addIndexes(db, &indexes, error) && addTextIndex(db, &indexAdded, error) &&
                   addHistory(db, &historyAdded, error) && secureHistory(db, &secured, error) &&
                   addAccounts(db, &accounts, error) && addServerAccounts(db, &accounts, error);
        });
        // The steps report into local lists that reach the caller only after the commit, so an
        // upgrade that was rolled back names nothing as added.
        if (ok)
            *added << columns << indexes << accounts;
        if (ok && indexAdded)
            *added << SqlDialect::of(db).textIndexDescription();
        if (ok && historyAdded)
            *added << QStringLiteral("the change history %1 with its triggers").arg(historyTable().name);
        if (ok && secured)
            *added << QStringLiteral("the history's trigger functions made safe (fixed search path, the register's "
                                     "own tables only, no EXECUTE for PUBLIC; a restore marked by the program) and "
                                     "additions written to it a statement at a time");
        db.close();
    }
    // Runs after the block has destroyed its QSqlDatabase copy, since Qt warns about removing a
    // connection that is still in use. It also clears the name when opening failed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QStringList presentTables(QSqlDatabase &db, QString *error)
{
    QStringList present;
    const QStringList tables = SqlDialect::of(db).tableNames(db, error);
    // Keeps the order and spelling of the description: a table described as kehu and listed by the
    // database as KEHU is returned as kehu.
    for (const TableSchema &table : registerTables())
        if (tables.contains(table.name, Qt::CaseInsensitive))
            present << table.name;
    return present;
}

bool makeIndexesUnique(QSqlDatabase &db, QStringList *kept, QString *error)
{
    QSqlQuery q(db);
    for (const TableSchema &table : registerTables()) {
        for (const QString &column : table.unique) {
            const QString index = indexName(table, column);
            // The index is dropped first because its successor takes the same name.
            if (!q.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(index))) {
                *error = q.lastError().text();
                return false;
            }
            // Creating the index is itself the test for repeats. If two rows share a value, the
            // statement fails, the column goes into kept as "table.column" and a plain index of
            // the same name is made below. That is also the form the repeating argument of
            // createSchema takes.
            if (q.exec(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(index, table.name, column)))
                continue;
            *kept << QStringLiteral("%1.%2").arg(table.name, column);
            if (!q.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index, table.name, column))) {
                *error = q.lastError().text();
                return false;
            }
        }
    }
    return true;
}

bool checkSchema(QSqlDatabase &db, QString *error, QStringList *lacking)
{
    const SqlDialect &dialect = SqlDialect::of(db);
    for (const TableSchema &table : registerTables()) {
        QStringList present;
        if (!dialect.columnsOf(db, table.name, &present, error))
            return false;
        // An empty column list is how a missing table shows itself.
        if (present.isEmpty()) {
            *error = QStringLiteral("table %1 is missing").arg(table.name);
            return false;
        }
        // Only the server table may lack columns added later. The table is recognised by its
        // address, so registerTables() has to yield the same object that serverTable() returns.
        const QStringList laterFields = &table == &serverTable() ? lackingFieldColumns(present) : QStringList();
        for (const QString &column : dialect.neededColumns(table)) {
            // A column missing for another reason is an error even when the caller passed lacking.
            if (!present.contains(column, Qt::CaseInsensitive) && !laterFields.contains(column)) {
                *error = QStringLiteral("column %1.%2 is missing").arg(table.name, column);
                return false;
            }
        }
        if (laterFields.isEmpty())
            continue;
        if (!lacking) {
            *error = lackingColumnsNote(laterFields);
            return false;
        }
        *lacking << laterFields;
    }
    return true;
}

bool addColumns(QSqlDatabase &db, QStringList *added, QString *error)
{
    const SqlDialect &dialect = SqlDialect::of(db);
    for (const TableSchema &table : registerTables()) {
        QStringList present;
        if (!dialect.columnsOf(db, table.name, &present, error))
            return false;
        // A table that does not exist is passed over here; checkSchema is what reports it.
        if (present.isEmpty())
            continue;
        for (const QString &column : table.columns) {
            // PostgreSQL folds unquoted names to lower case, so a column described as U_ZH can be
            // reported as u_zh. An exact comparison would try to add it a second time.
            if (present.contains(column, Qt::CaseInsensitive))
                continue;
            if (!SqlDialect::run(db, {dialect.addColumn(table, column)}, error))
                return false;
            *added << QStringLiteral("the column %1.%2").arg(table.name, column);
        }
    }
    return true;
}

bool createRegisterFile(const QString &path, const QString &connectionName, QString *error, bool uniqueIndexes)
{
    const QFileInfo info(path);
    // exists() follows a symbolic link and is false for one whose target is gone, hence the
    // separate question about links.
    if (info.exists() || info.isSymLink()) {
        *error = QStringLiteral("%1 already exists; it is left as it is").arg(path);
        return false;
    }
    // Claim the name first: NewOnly fails if another file appears there meanwhile.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    // Leaves an empty file, which SQLite accepts as an empty database.
    file.close();
    bool ok;
    {
        // The file was just claimed empty; opening it must not create another elsewhere.
        QSqlDatabase db = addExistingFileConnection(connectionName, path);
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        ok = ok && createSchema(db, error, uniqueIndexes);
        // Closed here so that the file is no longer open when it is removed below. On success the
        // connection stays open under connectionName.
        if (!ok)
            db.close();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(connectionName);
        // NewOnly made sure that this call created the file, so the removal cannot hit one that
        // was there before.
        QFile::remove(path);
    }
    return ok;
}

namespace {
// The administrator row and the default customer of a new register, inside the caller's transaction.
bool addFirstRows(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    // The steps are chained through ok, so after a failure no later statement runs and q still
    // holds the error that counts. addAccounts later reads the row inserted here to make the
    // administrator's account.
    bool ok = q.prepare(QStringLiteral("INSERT INTO admin (U_ZH, U_MM) VALUES (?, ?)"));
    q.addBindValue(kDefaultAdminAccount);
    q.addBindValue(hashPassword(kDefaultAdminPassword));
    ok = ok && q.exec();
    ok = ok && q.prepare(QStringLiteral("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES (?, ?, '')"));
    // The function passed in answers that no key is taken, which holds because the customer table
    // of a new register is still empty.
    q.addBindValue(drawCustomerKey(*QRandomGenerator::global(), [](const QString &) { return false; }));
    q.addBindValue(kDefaultCustomerName);
    ok = ok && q.exec();
    if (!ok)
        *error = q.lastError().text();
    return ok;
}

bool initServerRegister(const QString &uri, QString *error)
{
    const QString name = QStringLiteral("kavro-init");
    bool ok = false;
    {
        // An invalid connection takes neither branch below; its reason is already in *error from
        // addRegisterConnection, and ok stays false.
        QSqlDatabase db = addRegisterConnection(name, uri, error);
        if (db.isValid() && !db.open())
            *error = QStringLiteral("cannot connect: %1").arg(db.lastError().text());
        else if (db.isOpen()) {
            // An empty list can mean no tables or a failed listing, and only *error tells them
            // apart. It must therefore be empty on entry, which initRegisterDatabase sees to.
            const QStringList present = presentTables(db, error);
            if (!present.isEmpty())
                *error = QStringLiteral("the database already holds %1; it is left as it is")
                             .arg(present.join(QLatin1String(", ")));
            else if (error->isEmpty()) {
                // Tables, indexes, triggers and the first rows stand or fall together.
                bool added = false;
                // The first rows go in before addHistory, so they leave no entries in the history,
                // and before addAccounts, which needs the administrator's row.
                ok = inTransaction(db, error, [&] {
                    QStringList accounts;
                    return createSchema(db, error) && addFirstRows(db, error) && addTextIndex(db, &added, error) &&
                           addHistory(db, &added, error) && addAccounts(db, &accounts, error) &&
                           addServerAccounts(db, &accounts, error);
                });
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
} // namespace

bool initRegisterDatabase(const QString &location, QString *error)
{
    error->clear();
    if (isServerLocation(location))
        return initServerRegister(location, error);
    const QString &path = location;
    const QString name = QStringLiteral("kavro-init");
    // Creates the tables and indexes too, outside the transaction below. A later failure is undone
    // by deleting the whole file, not by the rollback alone.
    if (!createRegisterFile(path, name, error))
        return false;
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        bool added = false;
        ok = inTransaction(db, error, [&] {
            QStringList accounts;
            return addFirstRows(db, error) && addTextIndex(db, &added, error) && addHistory(db, &added, error) &&
                   addAccounts(db, &accounts, error);
        });
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // The connection is closed and removed by now, so the file can be deleted.
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool inTransaction(QSqlDatabase &db, QString *error, const std::function<bool()> &work)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // A commit that fails falls through to the rollback in the same way as work that returned
    // false.
    if (work() && db.commit())
        return true;
    // The reason given by work comes first. The text is read before rollback(), which may replace
    // lastError(). *error should be empty on entry, or an old text would hide why the commit
    // failed.
    if (error->isEmpty())
        *error = db.lastError().text();
    db.rollback();
    return false;
}

bool beginSnapshot(QSqlDatabase &db, QString *error)
{
    return SqlDialect::of(db).beginSnapshot(db, error);
}

qint64 keysHandedOut(QSqlDatabase &db, const TableSchema &table)
{
    return SqlDialect::of(db).keysHandedOut(db, table);
}

bool carryKeyCounter(QSqlDatabase &to, const TableSchema &table, qint64 handedOut, QString *error)
{
    // Takes the value keysHandedOut gave for the source. If the source handed out keys up to 120
    // and its highest remaining record is 100, new records in the copy begin above 120, so the
    // keys of deleted records are not used again.
    return SqlDialect::of(to).carryKeyCounter(to, table, handedOut, error);
}

std::unique_ptr<RecordReader> recordReader(QSqlDatabase &db, const QString &select)
{
    return SqlDialect::of(db).recordReader(db, select);
}

std::unique_ptr<RecordWriter> recordWriter(QSqlDatabase &db, const QString &table, const QStringList &columns)
{
    return SqlDialect::of(db).recordWriter(db, table, columns);
}
