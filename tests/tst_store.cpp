// The store and the register layer on a real register: opening, reading and writing by key, look-ups, creation.
#include "core/engine/engine.h"
#include "core/engine/postgres/postgresengine.h"
#include "core/engine/schemaddl.h"
#include "core/engine/sqlite/sqliteengine.h"
#include "core/platform.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "core/statements.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {
QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// The column keying a table's records in this run's registers.
QString key(const char *table)
{
    return TempRegister::keyColumn(QString::fromLatin1(table));
}

class TstStore : public QObject {
    Q_OBJECT
private slots:
    void badFilesAreRefusedAndLeftAlone_data();
    void badFilesAreRefusedAndLeftAlone();
    void missingFileIsNotCreated();
    void pathsWithChineseBlanksAndHash();
    void initRefusesExistingFile();
    void initMakesSchemaAndDefaults();
    void recordsComeInStoredOrder();
    void equalSearchKeepsStoredOrder();
    void addsAndDeletesByKey();
    void unopenedRegisterFailsEveryOperationWithAReason();
    void lookups_data();
    void lookups();
    void hostileTextsRoundTrip_data();
    void hostileTextsRoundTrip();
    void sqlPathReadsKeysAndTexts();
    void executorReportsFailuresAndRowCounts();
    void transactionRollsBack();
    void shutdownRunsInOrder();
    void fastPathOnlyOnTheDriversOwnSqlite();
    void failedReadsComeBackWithTheirReason_data();
    void failedReadsComeBackWithTheirReason();
    void layerStoresAndReadsRecords();
    void twoProgramsSavingOneServer();
    void anotherProgramSavesWhileTheRegisterIsOpen();
    void customerNumberTakenMeanwhileIsDrawnAgain();
    void twoDesksAddingOneCustomerName();
    void openingUnderALockOpensEveryPathOrNone();
    void everyKeyInStoredOrderWithOrWithoutTheIpIndex();
    void lostServerConnectionIsMadeAgain();
    void connectionUrisAsLibpqReadsThem_data();
    void connectionUrisAsLibpqReadsThem();
};

void TstStore::badFilesAreRefusedAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sqlBeforehand");
    QByteArray access(4096, '\0');
    access.replace(4, 15, "Standard Jet DB");
    QTest::newRow("access file") << access << QString();
    QTest::newRow("text file") << QByteArray("servers:\n1 2 3\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("sqlite without tables") << QByteArray() << "CREATE TABLE other (x)";
    QTest::newRow("sqlite lacking admin") << QByteArray()
                                          << "CREATE TABLE data (F_ID,F_KH,F_BH,F_IP,F_JG,F_SJ,F_DQ,F_XJ,F_BZ);"
                                             "CREATE TABLE kehu (K_DD,K_KH,K_LX)";
    QTest::newRow("sqlite lacking a column") << QByteArray()
                                             << "CREATE TABLE data (F_ID,F_KH,F_BH,F_IP,F_JG,F_SJ,F_DQ,F_XJ);"
                                                "CREATE TABLE kehu (K_DD,K_KH,K_LX);CREATE TABLE admin (U_ZH,U_MM)";
}

void TstStore::badFilesAreRefusedAndLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, sqlBeforehand);
    SQLITE_FILE_ONLY();
    TempRegister reg(TempRegister::NoFile);
    {
        QFile f(reg.dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    for (const QString &sql : sqlBeforehand.split(';', Qt::SkipEmptyParts))
        QVERIFY(reg.exec(sql));
    const QByteArray before = fileDigest(reg.dbPath());
    const qint64 sizeBefore = QFileInfo(reg.dbPath()).size();

    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY(!db->open(&openError));
    QVERIFY(!db->isOpen());
    db->close();
    QCOMPARE(QFileInfo(reg.dbPath()).size(), sizeBefore);
    QCOMPARE(fileDigest(reg.dbPath()), before);
    QCOMPARE(QDir(reg.programDir() + "/db").entryList(QDir::Files), QStringList{"kavrodb.mdb"});
}

void TstStore::missingFileIsNotCreated()
{
    SQLITE_FILE_ONLY();
    TempRegister reg(TempRegister::NoFile);
    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY(!db->open(&openError));
    QVERIFY(!QFileInfo::exists(reg.dbPath()));
    QVERIFY(QDir(reg.programDir() + "/db").isEmpty());
}

void TstStore::pathsWithChineseBlanksAndHash()
{
#ifdef Q_OS_WIN
    // No file name holds '?' on Windows; a percent escape of one is what could be misread there.
    const QString uriLike = QStringLiteral("a#b%3Fmode=ro c");
#else
    const QString uriLike = QStringLiteral("a#b?mode=ro c");
#endif
    for (const QString &dir : {QStringLiteral("程序 目录"), uriLike}) {
        TempRegister reg(TempRegister::Initialised, dir);
        auto db = RegisterEngine::forLocation(reg.dbPath());
        QString openError;
        QVERIFY2(db->open(&openError), qPrintable(openError));
        QVERIFY(db->execute(adminUpdate("U_MM", "x")).ok);
        QCOMPARE(reg.rows("SELECT U_MM FROM admin"), QList<QStringList>{{"x"}});
    }
}

void TstStore::initRefusesExistingFile()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_IP) VALUES ('keep me')"));
    const QByteArray before = fileDigest(reg.dbPath());
    QString error;
    QVERIFY(!initRegisterDatabase(reg.dbPath(), &error));
    QVERIFY2(error.contains(TempRegister::onServer() ? "already holds data, kehu, admin" : "exists"),
             qPrintable(error));
    QCOMPARE(fileDigest(reg.dbPath()), before);
    QCOMPARE(reg.rows("SELECT F_IP FROM data"), QList<QStringList>{{"keep me"}});
    QCOMPARE(reg.count("admin"), 1);
}

void TstStore::initMakesSchemaAndDefaults()
{
    TempRegister reg;
    const QList<QStringList> admin = reg.rows("SELECT U_ZH, U_MM FROM admin");
    QCOMPARE(admin.size(), 1);
    QCOMPARE(admin[0][0], kDefaultAdminAccount);
    verifyPasswordHash(admin[0][1], kDefaultAdminPassword);
    QCOMPARE(reg.rows("SELECT Y_ZH, Y_JS, Y_TY, Y_GM FROM yonghu"),
             (QList<QStringList>{{kDefaultAdminAccount, "管理员", "", ""}}));
    const QList<QStringList> kehu = reg.rows("SELECT K_DD, K_KH, K_LX FROM kehu");
    QCOMPARE(kehu.size(), 1);
    QCOMPARE(kehu[0][1], QStringLiteral("默认客户"));
    QVERIFY(kehu[0][0].toInt() >= 10000 && kehu[0][0].toInt() <= 2000000);
    QCOMPARE(reg.count("data"), 0);
    const QList<QStringList> indexes = reg.rows(
        TempRegister::onServer()
            ? "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND indexname NOT LIKE '%pkey'"
            : "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name");
    // The four searched columns, 到期时间, the 下架时间 of the servers that have one, the two
    // customer columns, the history's two, the accounts' and the login throttle's, and on a server
    // the text index (in a file that one is a table of its own).
    QCOMPARE(indexes.size(), TempRegister::onServer() ? 13 : 12);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasTextIndex());
    QVERIFY(db.hasHistory());
    // The first rows are the register's own, not changes anybody made.
    QCOMPARE(reg.count("jilu"), 0);
    if (TempRegister::onServer())
        return;
    // The searched columns are served by their indexes, not by a scan of the table.
    for (const char *column : {"F_BH", "F_IP", "F_KH", "F_JG"}) {
        const QList<QStringList> plan =
            reg.rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid, * FROM data WHERE %1='x' ORDER BY rowid")
                         .arg(QLatin1String(column)));
        QVERIFY2(plan.last().last().contains("USING INDEX"), qPrintable(plan.last().last()));
    }
}

void TstStore::recordsComeInStoredOrder()
{
    // Servers and customers come in stored order, which is key order, gaps and all.
    TempRegister reg(TempRegister::EmptyTables);
    QVERIFY(reg.exec("INSERT INTO data (F_ID, F_IP) VALUES (5, 'a'), (9, 'b'), (20, 'c')"));
    QVERIFY(reg.exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('1', '甲', ''), ('2', '乙', ''), ('3', '丙', '')"));
    QVERIFY(reg.exec("DELETE FROM kehu WHERE K_KH='乙'"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
    QCOMPARE(keys, (std::vector<qint64>{5, 9, 20}));
    const Read<std::vector<ServerRecord>> servers = db.servers(keys);
    QVERIFY(servers.ok());
    QStringList ips;
    for (const ServerRecord &s : servers.value)
        ips << s.ip;
    QCOMPARE(ips, (QStringList{"a", "b", "c"}));
    QCOMPARE(db.server(6).status.fault, Fault::NotFound);
    const std::vector<CustomerRecord> customers = db.customers().value;
    QCOMPARE(customers.size(), size_t(2));
    QCOMPARE(customers[0].name, QStringLiteral("甲"));
    QCOMPARE(customers[1].name, QStringLiteral("丙"));
    QVERIFY(customers[0].key < customers[1].key);
}

void TstStore::equalSearchKeepsStoredOrder()
{
    TempRegister reg(TempRegister::EmptyTables);
    // Index order of F_KH would put 'a' rows before 'z' rows; the list must keep stored order.
    QVERIFY(reg.exec(
        "INSERT INTO data (F_ID, F_KH, F_IP) VALUES (1, 'z', '1'), (2, 'a', '2'), (3, 'z', '3'), (4, 'a', '4')"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QCOMPARE(db.serverKeys(ServerQuery::equal(ServerQuery::Field::Customer, "z")).value, (std::vector<qint64>{1, 3}));
    QCOMPARE(db.serverKeys(ServerQuery::equal(ServerQuery::Field::Customer, "a")).value, (std::vector<qint64>{2, 4}));
}

void TstStore::addsAndDeletesByKey()
{
    TempRegister reg(TempRegister::EmptyTables);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    std::vector<qint64> keys;
    for (const char *ip : {"a", "b", "c"}) {
        ServerRecord s;
        s.ip = ip; // every other text absent: stored as the empty text
        keys.push_back(db.addServer(s).value);
    }
    QCOMPARE(keys, (std::vector<qint64>{1, 2, 3}));
    QCOMPARE(reg.rows(QStringLiteral("SELECT %1, F_IP, CASE WHEN F_BZ IS NULL THEN 1 ELSE 0 END FROM data ORDER BY %1")
                          .arg(key("data"))),
             (QList<QStringList>{{"1", "a", "0"}, {"2", "b", "0"}, {"3", "c", "0"}}));
    QVERIFY(db.deleteServer(2).ok());
    QCOMPARE(reg.rows(QStringLiteral("SELECT F_IP FROM data ORDER BY %1").arg(key("data"))),
             (QList<QStringList>{{"a"}, {"c"}}));
    // A server deleted behind the register's back is reported, not silently "deleted" again.
    QVERIFY(reg.exec("DELETE FROM data WHERE F_IP='a'"));
    QCOMPARE(db.deleteServer(1).fault, Fault::NotFound);
    // Keys are never handed out again, even after the newest server is deleted.
    QVERIFY(reg.exec("DELETE FROM data"));
    ServerRecord d;
    d.ip = "d";
    QCOMPARE(db.addServer(d).value, 4);
}

void TstStore::unopenedRegisterFailsEveryOperationWithAReason()
{
    // A register that was never opened: every operation fails and says so.
    RegisterDb db;
    const qint64 key = 1;
    ServerRecord s;
    const Status failures[] = {db.serverKeys(ServerQuery::all()).status,
                               db.servers(std::span<const qint64>(&key, 1)).status,
                               db.customers().status,
                               db.administrator().status,
                               db.serverIpExists("x").status,
                               db.addServer(s).status,
                               db.deleteServer(1),
                               db.addCustomer("x", ""),
                               db.changeAdministrator("a", "b"),
                               db.changeCounter().status,
                               db.expirySummary().status};
    for (const Status &f : failures) {
        QCOMPARE(f.fault, Fault::Failed);
        QVERIFY(!f.reason.isEmpty());
    }
}

void TstStore::lookups_data()
{
    QTest::addColumn<QString>("rowsSql");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("found");
    QTest::newRow("empty table") << ""
                                 << "" << false;
    QTest::newRow("exact") << "INSERT INTO data (F_IP) VALUES ('10.0.0.1')"
                           << "10.0.0.1" << true;
    QTest::newRow("case differs") << "INSERT INTO data (F_IP) VALUES ('host-A')"
                                  << "host-a" << false;
    QTest::newRow("trailing blank") << "INSERT INTO data (F_IP) VALUES ('203.0.113.5 ')"
                                    << "203.0.113.5" << false;
    QTest::newRow("leading zero") << "INSERT INTO data (F_IP) VALUES ('10.0.0.1')"
                                  << "10.0.0.01" << false;
    QTest::newRow("empty stored empty") << "INSERT INTO data (F_IP) VALUES ('')"
                                        << "" << true;
    QTest::newRow("absent counts as empty") << "INSERT INTO data (F_BH) VALUES ('x')"
                                            << "" << true;
    QTest::newRow("quote") << "INSERT INTO data (F_IP) VALUES ('a''b')"
                           << "a'b" << true;
}

void TstStore::lookups()
{
    QFETCH(QString, rowsSql);
    QFETCH(QString, ip);
    QFETCH(bool, found);
    TempRegister reg(TempRegister::EmptyTables);
    if (!rowsSql.isEmpty())
        QVERIFY(reg.exec(rowsSql));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const Read<bool> taken = db.serverIpExists(ip);
    QVERIFY(taken.ok());
    QCOMPARE(taken.value, found);
    // Customer names: exactly, a quote and all.
    QVERIFY(reg.exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('12345', 'O''Neil 数据', '')"));
    QCOMPARE(db.addCustomer("O'Neil 数据", "").fault, Fault::Duplicate);
    QVERIFY(db.addCustomer("o'neil 数据", "").ok());
}

void TstStore::hostileTextsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("single quotes") << "it's 'quoted'";
    QTest::newRow("injection") << "'; DROP TABLE data; --";
    QTest::newRow("backslashes") << "C:\\db\\kavrodb.mdb \\' \\\\";
    QTest::newRow("CR LF") << "line one\r\nline two\r\n";
    QTest::newRow("double quotes and comma") << "say \"hi\", then go";
    QTest::newRow("outside GBK") << QString::fromUtf8("emoji \xF0\x9F\x98\x80 and \xE2\x82\xAC\xE2\x80\x8B");
    QTest::newRow("percent and underscore") << "100% _x_";
    QTest::newRow("1 MB") << QString(1024 * 1024, QChar(u'文'));
}

void TstStore::hostileTextsRoundTrip()
{
    QFETCH(QString, text);
    if (TempRegister::onServer() && text.size() > 2000)
        QSKIP("a database server's index holds texts of up to about 2,700 bytes; longer IPs are refused");
    TempRegister reg(TempRegister::EmptyTables);
    // A server still configured the old way, where a backslash in a literal is an escape.
    if (TempRegister::onServer())
        QVERIFY(reg.exec("DO $$BEGIN EXECUTE format('ALTER DATABASE %I SET standard_conforming_strings = off', "
                         "current_database()); END$$"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // Stored as IP and remark, found by the IP, changed as number and cabinet, read back.
    ServerRecord s;
    s.ip = text;
    s.remark = text;
    const Read<qint64> added = db.addServer(s);
    QVERIFY2(added.ok(), qPrintable(added.status.reason));
    QCOMPARE(db.serverIpExists(text).value, true);
    QCOMPARE(db.serverKeys(ServerQuery::equal(ServerQuery::Field::Ip, text)).value, std::vector<qint64>{added.value});
    ServerRecord read = db.server(added.value).value;
    QCOMPARE(read.remark, text);
    ServerRecord changed = read;
    changed.number = text;
    changed.cabinet = text + text;
    QVERIFY(db.updateServer(changed, true, &read).ok());
    read = db.server(added.value).value;
    QCOMPARE(read.number, text);
    QCOMPARE(read.cabinet, text + text);
    QCOMPARE(read.ip, text);
    QCOMPARE(reg.count("data"), 1);
    QCOMPARE(reg.count("kehu"), 0); // every table still there
    QCOMPARE(reg.count("admin"), 0);
}

void TstStore::sqlPathReadsKeysAndTexts()
{
    SQLITE_FILE_ONLY(); // the shapes of older files
    TempRegister reg(TempRegister::NoFile);
    // A table whose key column holds a fractional number, as an older file may: servers are keyed
    // by the row itself.
    QVERIFY(reg.exec("CREATE TABLE data (F_ID REAL, F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ)"));
    QVERIFY(reg.exec("CREATE TABLE kehu (K_DD, K_KH, K_LX)"));
    QVERIFY(reg.exec("CREATE TABLE admin (U_ZH, U_MM)"));
    QVERIFY(reg.exec("INSERT INTO data VALUES (12.7, 'k', 'b', 'ip', 'j', NULL, '', 'x', 'r1\r\nr2')"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
    QCOMPARE(keys.size(), size_t(1));
    const ServerRecord s = db.server(keys.front()).value;
    QCOMPARE(s.racked, QString());
    QCOMPARE(s.remark, QStringLiteral("r1\r\nr2"));
    QCOMPARE(s.ip, QStringLiteral("ip"));
}

void TstStore::executorReportsFailuresAndRowCounts()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_IP, F_BH) VALUES ('a', '1'), ('b', '2')"));
    QVERIFY(reg.exec("INSERT INTO admin (U_ZH, U_MM) VALUES ('second', 'pw2')"));
    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY2(db->open(&openError), qPrintable(openError));
    QCOMPARE(db->execute(updateByKey("data", {{"F_BH", "x"}}, 1, {}, key("data"))).rowsAffected, 1);
    QCOMPARE(db->execute(updateByKey("data", {{"F_BH", "x"}}, 99, {}, key("data"))).rowsAffected, 0);
    // The administrator change reaches every row.
    QCOMPARE(db->execute(adminUpdate("U_ZH", "new")).rowsAffected, 2);
    QCOMPARE(reg.rows("SELECT U_ZH FROM admin"), (QList<QStringList>{{"new"}, {"new"}}));
    // A refusal by the database is reported.
    if (TempRegister::onServer())
        QVERIFY(reg.exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$BEGIN RAISE EXCEPTION 'refused'; END$$") &&
                reg.exec("CREATE TRIGGER refuse BEFORE UPDATE ON data FOR EACH ROW EXECUTE FUNCTION refuse()"));
    else
        QVERIFY(reg.exec("CREATE TRIGGER refuse BEFORE UPDATE ON data BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const ExecResult refused = db->execute(updateByKey("data", {{"F_BH", "y"}}, 2, {}, key("data")));
    QVERIFY(!refused.ok);
    QVERIFY(refused.error.contains("refused"));
    QVERIFY(!db->execute(Statement{"update nosuchtable set a = 1", {}}).ok);
    QCOMPARE(reg.rows("SELECT F_BH FROM data ORDER BY F_ID"), (QList<QStringList>{{"x"}, {"2"}}));
}

void TstStore::transactionRollsBack()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_IP, F_BH, F_JG) VALUES ('a', '1', 'j')"));
    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY2(db->open(&openError), qPrintable(openError));
    QVERIFY(db->begin());
    QVERIFY(db->execute(updateByKey("data", {{"F_BH", "changed"}}, 1, {}, key("data"))).ok);
    QVERIFY(db->rollback());
    QCOMPARE(reg.rows("SELECT F_BH FROM data ORDER BY F_ID"), QList<QStringList>{{"1"}});
    QVERIFY(db->begin());
    QVERIFY(db->execute(updateByKey("data", {{"F_BH", "kept"}}, 1, {}, key("data"))).ok);
    QVERIFY(db->commit());
    QCOMPARE(reg.rows("SELECT F_BH FROM data ORDER BY F_ID"), QList<QStringList>{{"kept"}});
}

void TstStore::shutdownRunsInOrder()
{
    TempRegister reg;
    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY2(db->open(&openError), qPrintable(openError));
    db->close();
    QVERIFY(!db->isOpen());
    QVERIFY(QSqlDatabase::connectionNames().isEmpty()); // the connection closed and removed
    QVERIFY(!db->isOpen());
    db->close(); // a second shutdown closes closed objects without effect
}

void TstStore::fastPathOnlyOnTheDriversOwnSqlite()
{
    if (TempRegister::onServer()) {
        // Debian's PostgreSQL driver runs on the system libpq, the one this program calls.
        TempRegister reg;
        auto db = RegisterEngine::forLocation(reg.dbPath());
        QString openError;
        QVERIFY2(db->open(&openError), qPrintable(openError));
        QVERIFY(dynamic_cast<PostgresEngine &>(*db).libpqUsable());
        return;
    }
    TempRegister reg;
    auto db = RegisterEngine::forLocation(reg.dbPath());
    QString openError;
    QVERIFY2(db->open(&openError), qPrintable(openError));
    if (qEnvironmentVariableIntValue("KAVRO_SQLITE_FAST_PATH_OFF")) {
        QVERIFY(!dynamic_cast<SqliteEngine &>(*db).handle()); // reads go through Qt's SQL layer
    } else {
        // Debian's driver runs on the system libsqlite3, the one this program calls.
        sqlite3 *handle = dynamic_cast<SqliteEngine &>(*db).handle();
        QVERIFY(handle);
        QCOMPARE(QFileInfo(QString::fromUtf8(sqlite3_db_filename(handle, "main"))).canonicalFilePath(),
                 QFileInfo(reg.dbPath()).canonicalFilePath());
    }
    // Either way the same rows are read.
    RegisterDb layer;
    QVERIFY(layer.open(reg.dbPath()).ok());
    QCOMPARE(layer.customerNames().value, QStringList{"默认客户"});
}

void TstStore::failedReadsComeBackWithTheirReason_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("server table gone") << "ALTER TABLE data RENAME TO d2"
                                       << "no such table|does not exist";
    QTest::newRow("customer table gone") << "ALTER TABLE kehu RENAME TO k2"
                                         << "no such table|does not exist";
    QTest::newRow("administrator table gone") << "ALTER TABLE admin RENAME TO a2"
                                              << "no such table|does not exist";
}

void TstStore::failedReadsComeBackWithTheirReason()
{
    QFETCH(QString, sabotage);
    QFETCH(QString, reason);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(reg.exec(sabotage));
    QList<Status> failures;
    failures << db.serverKeys(ServerQuery::all()).status << db.customers().status << db.administrator().status;
    bool found = false;
    for (const Status &status : failures) {
        if (status.ok())
            continue;
        found = true;
        QCOMPARE(status.fault, Fault::Failed);
        QVERIFY2(status.reason.contains(QRegularExpression(reason)), qPrintable(status.reason));
    }
    QVERIFY(found);
    // Without a connection every read fails too, and says why.
    RegisterDb closed;
    QCOMPARE(closed.serverKeys(ServerQuery::all()).status.fault, Fault::Failed);
    QVERIFY(closed.servers(std::vector<qint64>{1}).status.reason.contains("not connected"));
}

void TstStore::layerStoresAndReadsRecords()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    ServerRecord s{-1, "甲", "A1", "10.0.0.1", "C1", "2008-11-23", "", "soon", "it's\r\n"};
    const Read<qint64> key = db.addServer(s);
    QVERIFY(key.ok());
    s.key = key.value;
    QCOMPARE(db.server(key.value).value, s);
    QCOMPARE(db.serverKeys(ServerQuery::equal(ServerQuery::Field::Ip, "10.0.0.1")).value,
             std::vector<qint64>{key.value});
    QVERIFY(db.serverKeys(ServerQuery::equal(ServerQuery::Field::Ip, "10.0.0.2")).value.empty());
    // An update without the customer keeps it.
    ServerRecord changed = s;
    changed.customer = "乙";
    changed.number = "A2";
    QVERIFY(db.updateServer(changed, false).ok());
    QCOMPARE(db.server(key.value).value.customer, QStringLiteral("甲"));
    QCOMPARE(db.server(key.value).value.number, QStringLiteral("A2"));
    // Keys above 2^31 are kept whole.
    QVERIFY(reg.exec("INSERT INTO data (F_ID, F_IP) VALUES (5000000000, 'big')"));
    QCOMPARE(db.serverKeys(ServerQuery::all()).value, (std::vector<qint64>{key.value, 5000000000LL}));
    QCOMPARE(db.server(5000000000LL).value.ip, QStringLiteral("big"));
    QVERIFY(db.deleteServer(5000000000LL).ok());
    QCOMPARE(db.deleteServer(5000000000LL).fault, Fault::NotFound);
    ServerRecord missing;
    missing.key = 5000000000LL;
    QCOMPARE(db.updateServer(missing, true).fault, Fault::NotFound);
    QCOMPARE(db.server(5000000000LL).status.fault, Fault::NotFound);
    // The administrator: replaced by one row, read back as the last row.
    QVERIFY(reg.exec("INSERT INTO admin (U_ZH, U_MM) VALUES ('two', '2')"));
    QCOMPARE(db.administrator().value->account, QStringLiteral("two"));
    QVERIFY(db.replaceAdministrator("ops", "pw").ok());
    QCOMPARE(reg.rows("SELECT U_ZH, U_MM FROM admin"), (QList<QStringList>{{"ops", "pw"}}));
    QVERIFY(reg.exec("DELETE FROM admin"));
    const Read<std::optional<AdminRecord>> none = db.administrator();
    QVERIFY(none.ok() && !none.value);
}

void TstStore::twoProgramsSavingOneServer()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('甲', 'A1', '10.0.0.1')"));
    RegisterDb first, second;
    QVERIFY(first.open(reg.dbPath()).ok() && second.open(reg.dbPath()).ok());
    const ServerRecord readByFirst = first.server(1).value;
    const ServerRecord readBySecond = second.server(1).value;
    ServerRecord a = readByFirst, b = readBySecond;
    a.number = "first";
    b.number = "second";
    QVERIFY(first.updateServer(a, true, &readByFirst).ok());
    const Status refused = second.updateServer(b, true, &readBySecond);
    QCOMPARE(refused.fault, Fault::Changed);
    QCOMPARE(reg.rows("SELECT F_BH FROM data"), QList<QStringList>{{"first"}}); // the first value kept
    // Two programs adding one IP: the one that comes second is refused by the unique index.
    ServerRecord added;
    added.ip = "10.0.0.2";
    QVERIFY(first.addServer(added).ok());
    QCOMPARE(second.addServer(added).status.fault, Fault::Duplicate);
    QCOMPARE(reg.rows("SELECT count(*) FROM data WHERE F_IP='10.0.0.2'"), QList<QStringList>{{"1"}});
    // Read again, the second goes through; a deleted server is NotFound, not Changed.
    const ServerRecord fresh = second.server(1).value;
    QVERIFY(second.updateServer(b, true, &fresh).ok());
    QVERIFY(reg.exec("DELETE FROM data"));
    QCOMPARE(first.updateServer(a, true, &fresh).fault, Fault::NotFound);
}

void TstStore::anotherProgramSavesWhileTheRegisterIsOpen()
{
    // Another program on the file (SQLite's default journal mode: deleted at each commit) saves
    // between this program's saves, and each sees the other's.
    SQLITE_FILE_ONLY();
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(platform::cPath(reg.dbPath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    for (int round = 0; round < 3; ++round) {
        ServerRecord mine;
        mine.ip = QStringLiteral("10.0.1.%1").arg(round);
        QVERIFY(db.addServer(mine).ok());
        // Kept beside the file only where the other program may still delete it.
        QCOMPARE(QFile::exists(reg.dbPath() + "-journal"), platform::othersMayDeleteOpenFiles());
        const QByteArray theirs = QStringLiteral("INSERT INTO data (F_IP) VALUES ('10.0.2.%1')").arg(round).toUtf8();
        QCOMPARE(sqlite3_exec(other, theirs.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery::all());
        QVERIFY(keys.ok());
        QCOMPARE(int(keys.value.size()), 2 * (round + 1));
    }
    sqlite3_close(other);
    db.close();
    QCOMPARE(reg.rows("SELECT count(*) FROM data"), QList<QStringList>{{"6"}});
}

void TstStore::customerNumberTakenMeanwhileIsDrawnAgain()
{
    TempRegister reg;
    QRandomGenerator probe(11);
    const QString first = QString::number(probe.bounded(10000, 2000001));
    const QString second = QString::number(probe.bounded(10000, 2000001));
    // Another desk stores the first number drawn between this program's check and its store.
    if (TempRegister::onServer())
        QVERIFY(reg.exec(QStringLiteral("CREATE FUNCTION other_desk() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                                        "IF NEW.K_DD='%1' AND NEW.K_KH <> 'theirs' THEN INSERT INTO kehu (K_DD, K_KH, "
                                        "K_LX) VALUES ('%1', 'theirs', ''); END IF; RETURN NEW; END$$")
                             .arg(first)) &&
                reg.exec("CREATE TRIGGER other_desk BEFORE INSERT ON kehu FOR EACH ROW EXECUTE FUNCTION other_desk()"));
    else
        QVERIFY(reg.exec(QStringLiteral("CREATE TRIGGER other_desk BEFORE INSERT ON kehu WHEN NEW.K_DD='%1' AND "
                                        "NEW.K_KH <> 'theirs' BEGIN INSERT INTO kehu VALUES ('%1', 'theirs', ''); END")
                             .arg(first)));
    QRandomGenerator seeded(11);
    RegisterDb db(&seeded);
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.addCustomer("新客户", "").ok());
    QCOMPARE(reg.rows("SELECT K_DD FROM kehu WHERE K_KH='新客户'"), QList<QStringList>{{second}});
}

void TstStore::twoDesksAddingOneCustomerName()
{
    TempRegister reg;
    // The other desk has stored the name in a transaction it has not yet committed, holding the
    // customers' write lock as this program's own adds do.
    QString error;
    QVERIFY2(openRegister("other-desk", reg.dbPath(), &error), qPrintable(error));
    {
        QSqlDatabase other = QSqlDatabase::database("other-desk", false);
        QSqlQuery q(other);
        if (TempRegister::onServer())
            QVERIFY(other.transaction() && q.exec("LOCK TABLE kehu IN SHARE ROW EXCLUSIVE MODE"));
        else
            QVERIFY(q.exec("BEGIN IMMEDIATE"));
        QVERIFY(q.exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('55555', '同名客户', '')"));
        // This desk adds the same name meanwhile; the other commits a moment later.
        Status added;
        std::thread desk([&] {
            RegisterDb db;
            if (db.open(reg.dbPath()).ok())
                added = db.addCustomer("同名客户", "");
            else
                added = Status::failed("not opened");
        });
        QThread::msleep(300);
        QVERIFY(other.commit());
        desk.join();
        QCOMPARE(added.fault, Fault::Duplicate);
    }
    QSqlDatabase::removeDatabase("other-desk");
    QCOMPARE(reg.rows("SELECT count(*) FROM kehu WHERE K_KH='同名客户'"), QList<QStringList>{{"1"}});
}

void TstStore::openingUnderALockOpensEveryPathOrNone()
{
    SQLITE_FILE_ONLY();
    TempRegister reg;
    // Another program holds the file's exclusive lock for a few seconds while this one opens it.
    std::atomic_bool locked{false};
    std::thread holder([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(platform::cPath(reg.dbPath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        locked = true;
        QThread::msleep(4000);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    while (!locked)
        QThread::msleep(1);
    RegisterDb db;
    const Status opened = db.open(reg.dbPath());
    holder.join();
    // Opened: then writing works too. Not opened: it said why.
    if (opened.ok()) {
        ServerRecord s;
        s.ip = "10.9.9.9";
        const Read<qint64> added = db.addServer(s);
        QVERIFY2(added.ok(), qPrintable(added.status.reason));
    } else {
        QVERIFY(!opened.reason.isEmpty());
        QVERIFY(!db.isOpen());
    }
}

void TstStore::everyKeyInStoredOrderWithOrWithoutTheIpIndex()
{
    TempRegister reg;
    // IPs in the opposite order of storing, and a gap in the keys.
    QVERIFY(reg.exec("INSERT INTO data (F_ID, F_IP) VALUES (3, 'c'), (7, 'b'), (8, 'a'), (20, '')"));
    const std::vector<qint64> stored = {3, 7, 8, 20};
    for (bool index : {true, false}) {
        if (!index)
            QVERIFY(reg.exec("DROP INDEX data_F_IP"));
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery::all());
        QVERIFY(keys.ok());
        QCOMPARE(keys.value, stored);
    }
}

void TstStore::lostServerConnectionIsMadeAgain()
{
    if (!TempRegister::onServer())
        QSKIP("a file has no connection to lose");
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.serverKeys(ServerQuery::all()).ok());
    const qint64 seen = db.changeCounter().value;
    // The server drops the program's connections, as a restart does.
    QVERIFY(reg.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                     "AND pid <> pg_backend_pid()"));
    QTest::ignoreMessage(QtWarningMsg, "the connection to the register was lost; connecting again");
    const Read<std::vector<qint64>> failed = db.serverKeys(ServerQuery::all());
    QCOMPARE(failed.status.fault, Fault::Failed); // said, not hidden
    const Read<std::vector<qint64>> again = db.serverKeys(ServerQuery::all());
    QVERIFY2(again.ok(), qPrintable(failed.status.reason + " / " + again.status.reason));
    ServerRecord s;
    s.ip = "10.9.9.9";
    QVERIFY(db.addServer(s).ok());
    QCOMPARE(reg.count("data"), 1);
    // What happened while there was no connection is not known: the list is read again.
    const Read<qint64> counter = db.changeCounter();
    QVERIFY(counter.ok());
    QVERIFY(counter.value != seen);
}

void TstStore::connectionUrisAsLibpqReadsThem_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("expected"); // host, port, database, user, then the options
    QTest::addColumn<QString>("refusal");
    QTest::newRow("host, port, TLS") << "postgresql://ops@db.example:6432/kavro?sslmode=require&application_name=desk 1"
                                     << QStringList{"db.example", "6432", "kavro", "ops",
                                                    "application_name='desk 1';sslmode='require';connect_timeout=10;"
                                                    "options='-c client_min_messages=warning'"}
                                     << "";
    QTest::newRow("socket folder, own timeout")
        << "postgres:///团队?host=/run/postgresql&connect_timeout=3"
        << QStringList{"/run/postgresql", "-1", "团队", "",
                       "connect_timeout='3';options='-c client_min_messages=warning'"}
        << "";
    QTest::newRow("percent-encoded socket, quote in a value")
        << "postgresql://%2Fvar%2Frun%2Fpg/kavro?options=-c%20search_path%3Dit's"
        << QStringList{"/var/run/pg", "-1", "kavro", "",
                       "connect_timeout=10;options='-c client_min_messages=warning -c search_path=it\\'s'"}
        << "";
    QTest::newRow("password inside") << "postgresql://ops:secret@db.example/kavro" << QStringList{}
                                     << "holds a password";
    QTest::newRow("not a URI") << "postgresql://[::1/kavro" << QStringList{} << "libpq";
    QTest::newRow("semicolon in a setting") << "postgresql:///kavro?application_name=a;b" << QStringList{} << "';'";
}

void TstStore::connectionUrisAsLibpqReadsThem()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, expected);
    QFETCH(QString, refusal);
    QVERIFY(isServerLocation(uri));
    QString error;
    {
        const QSqlDatabase db = addRegisterConnection("uri", uri, &error);
        if (!refusal.isEmpty()) {
            QVERIFY(!db.isValid());
            QVERIFY2(error.contains(refusal), qPrintable(error));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(db.driverName(), QStringLiteral("QPSQL"));
            // The options in any order.
            auto sorted = [](const QString &options) {
                QStringList list = options.split(';');
                list.sort();
                return list.join(';');
            };
            QCOMPARE((QStringList{db.hostName(), QString::number(db.port()), db.databaseName(), db.userName(),
                                  sorted(db.connectOptions())}),
                     expected.mid(0, 4) << sorted(expected[4]));
        }
    }
    QSqlDatabase::removeDatabase("uri");
    QVERIFY(!QSqlDatabase::contains("uri"));
    QVERIFY(!isServerLocation("/srv/postgresql://x/db/kavrodb.mdb"));
}

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
