#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>

struct TableSchema;
class SqlDialect;

// The two kinds of register: an SQLite file, and a PostgreSQL database on a server.
enum class Engine { Sqlite, Postgres };

// What an engine's SQL can say: its dialect, whether the connection has our SQL functions
// (kavro_day, kavro_ipv4), and whether the register has its text index.
struct SqlForm {
    const SqlDialect *dialect = nullptr;
    bool functions = false;
    bool textIndex = false;
};

// The column that keys a table's records and orders them as stored: rowid in SQLite files.
QString rowKeyColumn(const TableSchema &table, Engine engine);
Engine engineOf(const QSqlDatabase &db);

// The column keying a table's records on the engine of this open connection.
QString rowKeyOf(const QSqlDatabase &db, const TableSchema &table);

// Runs work in one transaction on db: committed when work succeeds, rolled back when it fails or
// the commit does (error then says why, if work did not).
bool inTransaction(QSqlDatabase &db, QString *error, const std::function<bool()> &work);

// Creates the three tables and their indexes on an open, empty database. Unique indexes are made
// unique only with uniqueIndexes (an import makes them so afterwards, where the data allows), and
// never for the columns named "table.column" in repeating. A PostgreSQL register also gets the
// triggers that tell listening desks about every change.
// Without indexesNow the column indexes are left for createIndexes, once the tables are filled
// (a whole register copied in: one index built from all its rows is far quicker than one kept in
// step with each).
bool createSchema(QSqlDatabase &db, QString *error, bool uniqueIndexes = true, const QStringList &repeating = {},
                  bool indexesNow = true);
bool createIndexes(QSqlDatabase &db, QString *error, bool uniqueIndexes = true, const QStringList &repeating = {});

// Whether the open register has the text index with everything that keeps it in step (see
// textIndexName in listrules.h).
bool textIndexPresent(QSqlDatabase &db);

// Adds the text index to a register that lacks it, filled from the servers stored, in the
// transaction the caller has begun; *added says whether anything was made. PostgreSQL needs the
// pg_trgm extension, which the database's owner may create.
bool addTextIndex(QSqlDatabase &db, bool *added, QString *error);
// Makes each column index the description names that the register lacks (never unique), saying
// which in added.
bool addIndexes(QSqlDatabase &db, QStringList *added, QString *error);

// Brings a register made earlier (or imported, or copied by an older kavro-db) up to what init
// makes today, in one transaction: what was added is named in *added (nothing when it was
// whole already). The tables and their records are never touched.
bool upgradeRegister(const QString &location, QStringList *added, QString *error);

// Whether the open register keeps accounts: the tables yonghu and denglu.
bool accountsPresent(QSqlDatabase &db);
// Adds what a register lacks of its accounts, in the caller's transaction: the two tables with
// their indexes, each administrator of table admin not yet an account as a 管理员, and every
// password table admin still keeps in clear replaced by its hash. *changed names what was done.
bool addAccounts(QSqlDatabase &db, QStringList *changed, QString *error);
// Where the database server keeps accounts of its own, makes the register's accounts its roles
// (see postgresaccounts.h); after the history, as the last step of init, upgrade, import and copy.
bool addServerAccounts(QSqlDatabase &db, QStringList *changed, QString *error);

// Whether the open register has the change history: its table and every trigger that fills it.
bool historyPresent(QSqlDatabase &db);
// Adds the change history (table, indexes, triggers) to a register that lacks it, in the caller's
// transaction; entries already there are kept, and a table made bare is given its indexes.
bool addHistory(QSqlDatabase &db, bool *added, QString *error);
// Only the history's table, without indexes or triggers: a copy fills it, then adds the rest.
bool createHistoryTable(QSqlDatabase &db, QString *error);
// On a server: replaces history trigger functions made by earlier versions with the safe ones
// (see historyFunctionStatements in schemaddl.cpp); changed says whether it did.
bool secureHistory(QSqlDatabase &db, bool *changed, QString *error);
// Whether the server's history functions are the safe ones (always on a file).
bool historyFunctionsCurrent(QSqlDatabase &db);
// The condition that picks the deletions and restores of servers out of the history, as its
// partial index is made with.
QString deletionsCondition();

// Which of the three tables exist in the open database.
QStringList presentTables(QSqlDatabase &db, QString *error);

// Makes the unique indexes of a filled register unique where its data allows it; the columns whose
// values repeat keep a plain index and are named in kept.
bool makeIndexesUnique(QSqlDatabase &db, QStringList *kept, QString *error);

// Whether the open database has the three tables with all their columns (names in any letter case).
// A register made before a field was added lacks its column: refused, error saying that kavro-db
// upgrade adds it, unless lacking is given, which is then told those columns.
bool checkSchema(QSqlDatabase &db, QString *error, QStringList *lacking = nullptr);
// Adds each column of the description that a table lacks (the field columns of a register made
// before they were), in the caller's transaction, naming them in added.
bool addColumns(QSqlDatabase &db, QStringList *added, QString *error);

// Creates a new register file at path, opened under connectionName (left open for the caller,
// who closes and removes it). Refuses when anything exists at path; on failure no file is left.
bool createRegisterFile(const QString &path, const QString &connectionName, QString *error, bool uniqueIndexes = true);

// A new register with its administrator row and the default customer, as `kavro-db init` makes it:
// a new file at a path, or the tables in an existing PostgreSQL database of a connection URI (which
// must not hold any of them yet), all in one transaction.
bool initRegisterDatabase(const QString &location, QString *error);

// ---- carrying a whole register over (kavro-db copy) ----

// Begins a read transaction that sees one snapshot of the database however long it lasts.
bool beginSnapshot(QSqlDatabase &db, QString *error);
// The highest key a table has ever handed out, deleted records included, where the database keeps
// that apart from the records (AUTOINCREMENT's sqlite_sequence, an identity's sequence); 0 otherwise.
qint64 keysHandedOut(QSqlDatabase &db, const TableSchema &table);
// Moves the key counter of a table past handedOut and past every stored key.
bool carryKeyCounter(QSqlDatabase &db, const TableSchema &table, qint64 handedOut, QString *error);

// Reads records one at a time as UTF-8 texts, the quickest way the engine has: SQLite's own calls
// on a file, Qt's SQL layer otherwise.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // Steps to the next record; false at the end, and when reading failed (error then says why).
    virtual bool next() = 0;
    // A value of the record stepped to, as valid UTF-8 text (an integer in decimals, a stored text
    // that was not valid UTF-8 with its wrong bytes replaced); none for NULL. Valid until next.
    virtual std::optional<QByteArrayView> text(int column) = 0;
    QString error;
};
// The records a SELECT gives.
std::unique_ptr<RecordReader> recordReader(QSqlDatabase &db, const QString &select);

// Writes many records into one table, keys included, in the transaction the caller has begun, the
// fastest way the engine has: COPY on a server, statements of many rows in a file. Nothing else may
// run on the connection until finish.
class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // One record: its values in the order of the columns named (none for NULL). False with the
    // reason when the database refused what was written so far.
    virtual bool add(std::span<const std::optional<QByteArrayView>> values, QString *error) = 0;
    // Writes what is held back; when true, every record added is in the table.
    virtual bool finish(QString *error) = 0;
    // The engine's own code for why it refused (a SQLSTATE), when it says.
    virtual QString failureCode() const { return {}; }
};
std::unique_ptr<RecordWriter> recordWriter(QSqlDatabase &db, const QString &table, const QStringList &columns);
