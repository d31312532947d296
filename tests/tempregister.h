#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A register in a temporary program directory: db/kavrodb.mdb made as `kavro-db init` makes it,
// with statements and reads that go straight to the register, past the program's own store.
// With KAVRO_TEST_ENGINE=postgres the register is instead a new database on the test cluster
// (socket folder in KAVRO_TEST_PGHOST), named by db/kavrodb.conn as a desk of a team has it.
class TempRegister {
public:
    enum Contents { Initialised, EmptyTables, NoFile };
    explicit TempRegister(Contents contents = Initialised, const QString &dirName = QStringLiteral("程序 目录"));
    ~TempRegister();
    TempRegister(const TempRegister &) = delete;
    TempRegister &operator=(const TempRegister &) = delete;

    // Whether this run's registers are PostgreSQL databases.
    static bool onServer();
    // A connection URI to a new, empty database on the test cluster.
    static QString newServerDatabase();

    QString programDir() const { return m_programDir; }
    // Where the register is: the file's path, or the database's connection URI.
    QString dbPath() const;
    // The column keying a table's rows as stored: rowid in a file.
    static QString keyColumn(const QString &table);

    bool exec(const QString &sql) const;
    // A statement on the register at a location (a file's path or a connection URI); fatal when refused.
    static void execAt(const QString &location, const QString &sql);
    // Statements one after another in one session at a location; which of them the database took.
    static QList<bool> tryAt(const QString &location, const QStringList &statements);
    // A trigger named refuse that makes the database refuse what `when` names ("BEFORE DELETE ON
    // data"), with the message "no"; dropRefusal takes it away again.
    bool refuse(const QString &when, const QString &rowCondition = {}) const;
    bool dropRefusal(const QString &table) const;
    // Gives the IP column a plain index, as registers brought over from Access with repeated IPs have.
    bool allowRepeatedIps() const;
    QList<QStringList> rows(const QString &sql) const;
    int count(const QString &table) const;

private:
    QTemporaryDir m_tmp;
    QString m_programDir;
    QString m_uri;
};

// For cases about an SQLite file as such (its bytes, locks, handles, path): skipped on a server.
#define SQLITE_FILE_ONLY()                                                                                             \
    do {                                                                                                               \
        if (TempRegister::onServer())                                                                                  \
            QSKIP("about the SQLite file itself");                                                                     \
    } while (false)
