// Copies of the register: backup while another connection writes, check, restore, the program's
// daily copy, and full disks that must leave no partial file.
#include "core/fileops/backup.h"
#include "core/fileops/mdbreader.h"
#include "core/platform.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace {
const QString kTool = QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");

QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Runs kavro-db, under a shell that first runs shellPrefix when one is given, with typed as its input.
int run(const QStringList &args, QString *out = nullptr, const QString &shellPrefix = {}, const QByteArray &typed = {})
{
    QProcess p;
    if (shellPrefix.isEmpty()) {
        p.start(kTool, args);
    } else {
        QStringList quoted;
        for (const QString &a : args)
            quoted << "'" + a + "'";
        p.start("bash", {"-c", shellPrefix + "; exec '" + kTool + "' " + quoted.join(' ')});
    }
    p.write(typed);
    p.closeWriteChannel(); // nothing more typed: a command that asks for a password reads the end
    // One that has not ended (or not started) is no exit code of its own, never a 0.
    const bool ended = p.waitForFinished(120000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()) +
               (ended ? QString() : QStringLiteral("\n[not ended after 2 minutes: %1]").arg(p.errorString()));
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Rows with remarks of a few kilobytes, so that copies take many pages.
void addBulk(const TempRegister &reg, int rows)
{
    QVERIFY(reg.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO data (F_KH, F_BH, F_IP, F_BZ) SELECT '默认客户', 'B' || i, "
                                    "'172.16.' || (i / 250) || '.' || (i % 250 + 1), printf('%.*c', 3000, '备') FROM n")
                         .arg(rows)));
}

// A command line from a row of a table: whole arguments named in places replaced, and OUT inside an
// argument replaced by the folder new files go into.
QStringList commandLine(QStringList args, const QMap<QString, QString> &places, const QString &out)
{
    for (QString &a : args)
        a = places.contains(a) ? places.value(a) : QString(a).replace("OUT", out);
    return args;
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

class TstBackup : public QObject {
    Q_OBJECT
private slots:
    void init() { resetProgramState(); }

    void backupWhileAnotherConnectionWrites_data();
    void backupWhileAnotherConnectionWrites();
    void backupRefusesAnExistingTarget();
    void backupWaitsForTheLockOrSaysTheRegisterIsBusy();
    void check_data();
    void check();
    void restoreGoodAndRefuseDamaged_data();
    void restoreGoodAndRefuseDamaged();
    void dailyCopyOncePerDayKeepingFourteen();
    void fullDiskLeavesNoPartialFile_data();
    void fullDiskLeavesNoPartialFile();
    void stoppedCopyLeavesNothing();
    void restoreOntoItselfIsRefusedAtOnce();
    void aFolderIsNamedAsAFolder_data();
    void aFolderIsNamedAsAFolder();
    void passwordsInUrisAreNeverPrinted_data();
    void passwordsInUrisAreNeverPrinted();
    void killedCopyOrImportLeavesNothing_data();
    void killedCopyOrImportLeavesNothing();
    void programBacksUpAfterLogin();
    void programSaysWhenItsBackupFails();
};

void TstBackup::backupWhileAnotherConnectionWrites_data()
{
    QTest::addColumn<bool>("yieldToWriters");
    QTest::addColumn<int>("writes"); // pairs the writer adds, 0: until the copy is done
    // After a few restarts the rest is copied in one step under a read lock.
    QTest::newRow("the rest in one step") << false << 0;
    // The daily copy lets every write through and starts over until the writes stop.
    QTest::newRow("yielding to every write") << true << 150;
}

void TstBackup::backupWhileAnotherConnectionWrites()
{
    QFETCH(bool, yieldToWriters);
    QFETCH(int, writes);
    TempRegister reg;
    addBulk(reg, 300);
    // Another connection adds pairs of servers, each pair in one transaction, again and again.
    std::atomic_bool stop{false};
    std::atomic_int pairs{0}, failed{0};
    std::atomic_bool writerEnded{false};
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(platform::cPath(reg.dbPath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            writerEnded = true;
            return;
        }
        sqlite3_busy_timeout(db, 5000);
        for (int i = 0; !stop && (writes == 0 || i < writes);) {
            const QByteArray sql =
                QStringLiteral("BEGIN IMMEDIATE; INSERT INTO data (F_BH, F_JG) VALUES ('pair', '%1'); "
                               "INSERT INTO data (F_BH, F_JG) VALUES ('pair', '%1'); COMMIT;")
                    .arg(i)
                    .toUtf8();
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                ++pairs;
                ++i; // pair numbers without gaps: the copy can tell a missing one
            } else {
                ++failed;
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            QThread::usleep(200); // a busy desk, not a lock held for ever
        }
        sqlite3_close(db);
        writerEnded = true;
    });
    while (pairs < 20 && !writerEnded)
        QThread::msleep(1);
    if (writerEnded) {
        writer.join();
        QFAIL("the writer could not open the register");
    }
    RegisterCounts counts;
    const QString copy = reg.programDir() + "/copy.mdb";
    const Status status = backupRegister(reg.dbPath(), copy, &counts, BackupPace{8, 1, nullptr, yieldToWriters});
    stop = true;
    writer.join();
    QVERIFY2(status.ok(), qPrintable(status.reason));
    QVERIFY(pairs > 20);
    QCOMPARE(failed.load(), 0);
    if (writes > 0)
        QCOMPARE(pairs.load(), writes);
    // A state that existed: every pair whole, the bulk rows all there.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(platform::cPath(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT count(*) FROM data WHERE F_BH='pair'), "
                       "(SELECT count(*) FROM (SELECT F_JG FROM data WHERE F_BH='pair' GROUP BY F_JG "
                       "HAVING count(*) <> 2)), (SELECT count(*) FROM data WHERE F_BH LIKE 'B%'), "
                       "(SELECT max(CAST(F_JG AS INTEGER)) FROM data WHERE F_BH='pair')",
                       -1, &stmt, nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    const int copiedPairRows = sqlite3_column_int(stmt, 0);
    QCOMPARE(copiedPairRows % 2, 0);
    QCOMPARE(sqlite3_column_int(stmt, 1), 0);
    QCOMPARE(sqlite3_column_int(stmt, 2), 300);
    QCOMPARE(sqlite3_column_int(stmt, 3) + 1, copiedPairRows / 2); // pairs 0..n-1, none missing
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QCOMPARE(counts.servers, qint64(300 + copiedPairRows));
    QCOMPARE(checkRegister(copy).integrity, QStringLiteral("ok"));
}

void TstBackup::backupWaitsForTheLockOrSaysTheRegisterIsBusy()
{
    TempRegister reg;
    // A tight loop of writes, without a pause: every backup meanwhile still goes through.
    std::atomic_bool stop{false};
    std::atomic_int writes{0};
    std::atomic_bool writerEnded{false};
    std::thread writer([&] {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(platform::cPath(reg.dbPath()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            writerEnded = true;
            return;
        }
        sqlite3_busy_timeout(db, 5000);
        for (int i = 0; !stop; ++i) {
            const QByteArray sql =
                QStringLiteral("BEGIN IMMEDIATE; INSERT INTO data (F_IP) VALUES ('loop %1'); COMMIT;").arg(i).toUtf8();
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                ++writes;
            else
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            QThread::usleep(50); // as fast as a script that writes row after row
        }
        sqlite3_close(db);
        writerEnded = true;
    });
    while (writes < 20 && !writerEnded)
        QThread::msleep(1);
    if (writerEnded) {
        writer.join();
        QFAIL("the writer could not open the register");
    }
    QStringList failures;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 40; ++i) {
        RegisterCounts counts;
        const Status status =
            backupRegister(reg.dbPath(), reg.programDir() + QStringLiteral("/copy%1.mdb").arg(i), &counts);
        if (!status.ok())
            failures << status.reason;
    }
    stop = true;
    writer.join();
    t.restart();
    QCOMPARE(failures, QStringList());
    // A lock that is never let go: the backup says the register is busy, and writes nothing.
    sqlite3 *holder = nullptr;
    sqlite3_open_v2(platform::cPath(reg.dbPath()).constData(), &holder, SQLITE_OPEN_READWRITE, nullptr);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QString out;
    QCOMPARE(run({"backup", reg.dbPath(), reg.programDir() + "/held.mdb"}, &out), 1);
    QVERIFY2(out.contains("the register is busy"), qPrintable(out));
    QVERIFY(!QFileInfo::exists(reg.programDir() + "/held.mdb"));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

void TstBackup::backupRefusesAnExistingTarget()
{
    TempRegister reg;
    const QString target = reg.programDir() + "/there.mdb";
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    QString out;
    QCOMPARE(run({"backup", reg.dbPath(), target}, &out), 1);
    QVERIFY(out.contains("already exists"));
    QCOMPARE(QFile(target).size(), 7);
    QCOMPARE(run({"backup", reg.dbPath(), reg.programDir() + "/new.mdb"}, &out), 0);
    QVERIFY2(out.contains("1 customers") && out.contains("integrity_check ok"), qPrintable(out));
}

void TstBackup::check_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("sound") << "" << 0 << QStringList{"integrity_check: ok", "is sound (0 warnings)"};
    QTest::newRow("findings about the data")
        << "INSERT INTO data (F_KH, F_IP, F_SJ, F_DQ) VALUES ('默认客户', '10.0.0.1', '2020/1/5', 'soon'), "
           "('无名', '10.0.0.1', '', '2009年13月1日'), ('默认客户', '合计', '20261204', '2026.12.4'); "
           "INSERT INTO kehu VALUES ('1', '默认客户', '')"
        << 0
        << QStringList{"servers sharing the IP 10.0.0.1: 2",
                       "customer 无名 is not among the customers: 1",
                       "customers sharing the name 默认客户: 2",
                       "1 server IP(s) are no IPv4 or IPv6 address",
                       "2 date text(s) are no date",
                       "server 合计: the IP is no address",
                       "到期时间 \"soon\" is no date",
                       "到期时间 \"2009年13月1日\" is no date",
                       "is sound (8 warnings)"};
    // A program killed in the middle of a save: part of it written to the file, the journal that
    // undoes it beside it. A journal a finished save left (its header cleared) undoes nothing: the
    // file is as sound or as damaged as it reads.
    QTest::newRow("a write cut short") << "cut short" << 0
                                       << QStringList{"a write was cut short", "integrity_check: ok", "is sound"};
    QTest::newRow("a save's journal kept") << "saved" << 0 << QStringList{"is sound (0 warnings)"};
    QTest::newRow("a save's journal kept, a page overwritten")
        << "saved, page" << 1 << QStringList{"damaged or not a register"};
    QTest::newRow("a page overwritten") << "page" << 1 << QStringList{"damaged or not a register"};
    QTest::newRow("truncated") << "truncate" << 1 << QStringList{"damaged or not a register"};
    QTest::newRow("a text file") << "text" << 1 << QStringList{"damaged or not a register"};
    QTest::newRow("a table missing") << "DROP TABLE kehu" << 1 << QStringList{"table kehu is missing"};
    QTest::newRow("no such file") << "missing" << 1 << QStringList{"does not exist"};
}

void TstBackup::check()
{
    QFETCH(QString, damage);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    TempRegister reg;
    addBulk(reg, 50);
    QString path = reg.dbPath();
    QTemporaryDir cutShort;
    if (damage == "cut short") {
        // A cache of one page spills the save's pages to the file, its journal written first; the
        // two are copied as they are at that moment, then the save is rolled back.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(platform::cPath(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN; UPDATE data SET F_BZ = F_BZ || '改'", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        const QString copy = cutShort.filePath("kavrodb.mdb");
        QVERIFY(QFile::copy(path, copy) && QFile::copy(path + "-journal", copy + "-journal"));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QVERIFY(digest(copy) != digest(path)); // the copy holds part of the save
        path = copy;
    } else if (damage.startsWith("saved")) {
        // A finished save by a program that keeps its journal, as this one does where the system
        // allows it, on any system.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(platform::cPath(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA journal_mode = PERSIST; INSERT INTO data (F_KH, F_IP) VALUES ('默认客户', "
                              "'10.1.1.1')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(QFileInfo(path + "-journal").size() > 0);
    }
    if (damage.endsWith("page") || damage == "truncate" || damage == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (damage.endsWith("page")) {
            f.seek(8 * 4096);
            f.write(QByteArray(4096, '\x5a'));
        } else if (damage == "truncate") {
            f.resize(f.size() / 2);
        } else {
            f.resize(0);
            f.write("not a database at all\n");
        }
    } else if (damage == "missing") {
        QFile::remove(path);
    } else if (!damage.isEmpty() && damage != "cut short" && !damage.startsWith("saved")) {
        QVERIFY(reg.allowRepeatedIps());
        for (const QString &sql : damage.split("; "))
            QVERIFY(reg.exec(sql));
    }
    const QByteArray before = digest(path);
    QString out;
    QCOMPARE(run({"check", path}, &out), exitCode);
    for (const QString &s : said)
        QVERIFY2(out.contains(s), qPrintable(out));
    QCOMPARE(out.contains("cut short"), damage == "cut short");
    if (damage != "missing")
        QCOMPARE(digest(path), before);      // never written
    QCOMPARE(run({"check", path, path}), 2); // one register at a time (none: the program's own)
}

void TstBackup::restoreGoodAndRefuseDamaged_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a good copy") << "";
    QTest::newRow("a truncated copy") << "truncate";
    QTest::newRow("a corrupt copy") << "page";
    QTest::newRow("not a register") << "text";
}

void TstBackup::restoreGoodAndRefuseDamaged()
{
    QFETCH(QString, damage);
    TempRegister reg;
    addBulk(reg, 40);
    const QString copy = reg.programDir() + "/copy.mdb";
    QCOMPARE(run({"backup", reg.dbPath(), copy}), 0);
    // Work after the copy, then a restore.
    QVERIFY(reg.exec("DELETE FROM data WHERE F_BH IN ('B1', 'B2')"));
    QVERIFY(reg.exec("INSERT INTO data (F_IP) VALUES ('added later')"));
    if (!damage.isEmpty()) {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (damage == "truncate")
            f.resize(f.size() * 2 / 3);
        else if (damage == "page") {
            f.seek(5 * 4096);
            f.write(QByteArray(4096, '\x33'));
        } else {
            f.resize(0);
            f.write("hello");
        }
    }
    const QByteArray before = digest(reg.dbPath());
    const QStringList filesBefore = filesIn(reg.programDir() + "/db");
    QString out;
    const int code = run({"restore", copy, reg.dbPath()}, &out);
    if (!damage.isEmpty()) {
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("nothing was changed"), qPrintable(out));
        QCOMPARE(digest(reg.dbPath()), before);
        QCOMPARE(filesIn(reg.programDir() + "/db"), filesBefore);
        return;
    }
    QCOMPARE(code, 0);
    QCOMPARE(reg.count("data"), 40);
    QCOMPARE(reg.rows("SELECT count(*) FROM data WHERE F_IP='added later'"), QList<QStringList>{{"0"}});
    // The register as it was before the restore is kept beside it.
    const QStringList kept =
        filesIn(reg.programDir() + "/db").filter(QRegularExpression("^kavrodb\\.mdb\\.before-restore-\\d{8}-\\d{6}$"));
    QCOMPARE(kept.size(), 1);
    QVERIFY(out.contains(kept.first()));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(platform::cPath(reg.programDir() + "/db/" + kept.first()).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM data WHERE F_IP='added later'", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    QCOMPARE(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // A second restore keeps another file, never overwriting the first.
    QCOMPARE(run({"restore", copy, reg.dbPath()}), 0);
    QVERIFY(filesIn(reg.programDir() + "/db").filter("before-restore").size() == 2);
}

void TstBackup::dailyCopyOncePerDayKeepingFourteen()
{
    TempRegister reg;
    const QString folder = reg.programDir() + "/db/backup";
    QDir().mkpath(folder);
    // Files of the user's own in the folder, which the daily copy never removes.
    const QStringList others{"notes.txt",
                             "kavrodb-2026.mdb",
                             "kavrodb-20261201.mdb.keep",
                             "kavrodb-x.mdb",
                             "kavrodb-2026110x.mdb",
                             "kavrodb-202611011.mdb",
                             "a-kavrodb-20261101.mdb"};
    for (const QString &other : others) {
        QFile f(folder + "/" + other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QDate first(2026, 11, 1);
    for (int day = 0; day < 15; ++day) {
        bool made = false;
        QVERIFY(dailyBackup(reg.dbPath(), folder, first.addDays(day), kDailyBackupsKept, &made).ok());
        QVERIFY(made);
        // A second login the same day writes nothing new.
        const QByteArray copy = digest(folder + "/kavrodb-" + first.addDays(day).toString("yyyyMMdd") + ".mdb");
        QVERIFY(reg.exec(QStringLiteral("INSERT INTO data (F_IP) VALUES ('day %1')").arg(day)));
        QVERIFY(dailyBackup(reg.dbPath(), folder, first.addDays(day), kDailyBackupsKept, &made).ok());
        QVERIFY(!made);
        QCOMPARE(digest(folder + "/kavrodb-" + first.addDays(day).toString("yyyyMMdd") + ".mdb"), copy);
    }
    const QStringList copies = filesIn(folder).filter(QRegularExpression("^kavrodb-\\d{8}\\.mdb$"));
    QCOMPARE(copies.size(), 14);
    QCOMPARE(copies.first(), QStringLiteral("kavrodb-20261102.mdb")); // the oldest went
    for (const QString &other : others)
        QVERIFY(filesIn(folder).contains(other));
    QCOMPARE(checkRegister(folder + "/kavrodb-20261115.mdb").counts.servers, 14); // as it was that day
}

void TstBackup::fullDiskLeavesNoPartialFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("backup") << "backup";
    QTest::newRow("restore") << "restore";
    QTest::newRow("export") << "export";
}

void TstBackup::fullDiskLeavesNoPartialFile()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file-size limit (ulimit -f) to stand in for a full disk");
#endif
    QFETCH(QString, command);
    TempRegister reg;
    addBulk(reg, 400); // about 2.5 MB
    const QString copy = reg.programDir() + "/copy.mdb";
    if (command == "restore")
        QCOMPARE(run({"backup", reg.dbPath(), copy}), 0);
    const QByteArray before = digest(reg.dbPath());
    const QStringList filesBefore = filesIn(reg.programDir()) + filesIn(reg.programDir() + "/db");
    // Files may grow to 256 KiB only: as on a disk that is full.
    const QString limit = QStringLiteral("ulimit -f 256");
    QString out;
    int code = -2;
    if (command == "backup")
        code = run({"backup", reg.dbPath(), reg.programDir() + "/full.mdb"}, &out, limit);
    else if (command == "restore")
        code = run({"restore", copy, reg.dbPath()}, &out, limit);
    else
        code = run({"export", reg.dbPath(), reg.programDir() + "/full.csv"}, &out, limit);
    QCOMPARE(code, 1);
    QVERIFY(!out.isEmpty());
    QCOMPARE(filesIn(reg.programDir()) + filesIn(reg.programDir() + "/db"), filesBefore);
    QCOMPARE(digest(reg.dbPath()), before);
}

void TstBackup::stoppedCopyLeavesNothing()
{
    // The program closing while its daily copy runs: the copy gives up and leaves no file.
    TempRegister reg;
    addBulk(reg, 300);
    const QString folder = reg.programDir() + "/db/backup";
    std::atomic_bool stop{false};
    bool made = true;
    Status status;
    std::thread copying([&] {
        status =
            dailyBackup(reg.dbPath(), folder, QDate(2026, 12, 10), kDailyBackupsKept, &made, BackupPace{1, 2, &stop});
    });
    QThread::msleep(20);
    stop = true;
    copying.join();
    QVERIFY(!status.ok());
    QVERIFY(!made);
    QVERIFY(filesIn(folder).isEmpty());
}

void TstBackup::passwordsInUrisAreNeverPrinted_data()
{
    QTest::addColumn<QStringList>("args"); // URI stands for the connection URI
    QTest::newRow("check") << QStringList{"check", "URI"};
    QTest::newRow("expiring") << QStringList{"expiring", "URI"};
    QTest::newRow("export") << QStringList{"export", "URI", "OUT/x.csv"};
    QTest::newRow("set-admin") << QStringList{"set-admin", "URI", "ops"};
    QTest::newRow("copy from") << QStringList{"copy", "URI", "OUT/x.mdb"};
    QTest::newRow("copy to") << QStringList{"copy", "FILE", "URI"};
    QTest::newRow("backup") << QStringList{"backup", "URI", "OUT/x.dump"};
}

void TstBackup::passwordsInUrisAreNeverPrinted()
{
    QFETCH(QStringList, args);
    TempRegister reg;
    for (const QString &uri : {QStringLiteral("postgresql://kavro:S3cretPW@localhost/kavro"),
                               QStringLiteral("postgres://localhost/kavro?user=kavro&password=S3cretPW")}) {
        const QStringList filled = commandLine(args, {{"URI", uri}, {"FILE", reg.dbPath()}}, reg.programDir());
        QString out;
        // set-admin reads a password before it opens the register.
        const int code = run(filled, &out, {}, args.first() == "set-admin" ? QByteArray("pw\n") : QByteArray());
        QVERIFY2(code != 0, qPrintable(out));
        QVERIFY2(!out.contains("S3cretPW"), qPrintable(out));
        QVERIFY2(out.contains("***"), qPrintable(out));
    }
}

void TstBackup::aFolderIsNamedAsAFolder_data()
{
    QTest::addColumn<QStringList>("args"); // DIR stands for a folder, OUT for a new file's folder
    QTest::newRow("check") << QStringList{"check", "DIR"};
    QTest::newRow("expiring") << QStringList{"expiring", "DIR"};
    QTest::newRow("export") << QStringList{"export", "DIR", "OUT/x.csv"};
    QTest::newRow("backup") << QStringList{"backup", "DIR", "OUT/x.mdb"};
    QTest::newRow("copy") << QStringList{"copy", "DIR", "OUT/x.mdb"};
    QTest::newRow("import") << QStringList{"import", "DIR", "OUT/x.mdb"};
}

void TstBackup::aFolderIsNamedAsAFolder()
{
    QFETCH(QStringList, args);
    TempRegister reg;
    QString out;
    QCOMPARE(run(commandLine(args, {{"DIR", reg.programDir() + "/db"}}, reg.programDir()), &out), 1);
    QVERIFY2(out.contains("is a folder") && !out.contains("does not exist"), qPrintable(out));
}

void TstBackup::restoreOntoItselfIsRefusedAtOnce()
{
    TempRegister reg;
    const QString hard = reg.programDir() + "/hard.mdb";
    QString error;
    QVERIFY2(platform::addHardLink(reg.dbPath(), hard, &error) == platform::LinkResult::Linked, qPrintable(error));
    QStringList names{reg.dbPath(), hard};
#ifndef Q_OS_WIN
    // A symbolic link (Windows makes a shortcut file instead, which is no second name).
    const QString link = reg.programDir() + "/link.mdb";
    QVERIFY(QFile::link(reg.dbPath(), link));
    names << link;
#endif
    const QByteArray before = digest(reg.dbPath());
    for (const QString &backup : names) {
        QString out;
        QCOMPARE(run({"restore", backup, reg.dbPath()}, &out), 1);
        QVERIFY2(out.contains("are the same file; nothing was changed"), qPrintable(out));
    }
    QCOMPARE(digest(reg.dbPath()), before);
    QCOMPARE(filesIn(reg.programDir() + "/db"), QStringList{"kavrodb.mdb"});
}

void TstBackup::killedCopyOrImportLeavesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("killAfterMs");
    for (const char *command : {"copy", "import", "init"})
        for (int ms : {0, 20, 50, 70, 100, 150, 200, 250, 400, 800})
            QTest::addRow("%s killed after %d ms", command, ms) << QString::fromLatin1(command) << ms;
}

void TstBackup::killedCopyOrImportLeavesNothing()
{
    QFETCH(QString, command);
    QFETCH(int, killAfterMs);
    TempRegister reg;
    const bool copy = command == "copy", init = command == "init";
    const QString source = copy   ? reg.dbPath()
                           : init ? QString()
                                  : QStringLiteral(KAVRO_SOURCE_DIR "/../shared/fixtures/legacy-5000.mdb");
    if (!init && !QFileInfo::exists(source))
        QSKIP("fixtures not present");
    if (!copy && !init && !MdbReader::available())
        QSKIP("this build reads no Access files");
    if (copy)
        addBulk(reg, 3000);
    const int servers = copy ? 3000 : init ? 0 : 5006;
    const QString dir = reg.programDir() + "/out";
    QVERIFY(QDir().mkpath(dir));
    const QString target = dir + "/new.mdb";
    const QStringList args = init ? QStringList{command, target} : QStringList{command, source, target};
    QProcess p;
    p.start(kTool, args);
    QVERIFY(p.waitForStarted());
    QThread::msleep(killAfterMs);
    p.kill();
    p.waitForFinished();
    auto countIn = [](const QString &path, const char *sql) {
        sqlite3 *db = nullptr;
        int n = -1;
        if (sqlite3_open_v2(platform::cPath(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                n = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return n;
    };
    // A whole register: its servers, its administrator and its history's triggers.
    auto whole = [&](const QString &path) {
        return countIn(path, "SELECT count(*) FROM data") == servers &&
               countIn(path, "SELECT count(*) FROM admin") == 1 &&
               countIn(path, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%jilu%'") == 9;
    };
    // Under the target's name there is a whole register or nothing.
    const bool made = QFileInfo::exists(target);
    if (made)
        QVERIFY(whole(target));
    // The next run removes whatever the killed one left and makes (or, when there, refuses) the target.
    QCOMPARE(run(args), made ? 1 : 0);
    QVERIFY(whole(target));
    QCOMPARE(filesIn(dir), QStringList{"new.mdb"});
}

void TstBackup::programBacksUpAfterLogin()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    QVERIFY(!QFileInfo::exists(reg.programDir() + "/db/backup")); // nothing at start
    logIn(main);
    QTRY_VERIFY(!main.isBackingUp());
    const QString today = reg.programDir() + "/db/backup/kavrodb-" + QDate::currentDate().toString("yyyyMMdd") + ".mdb";
    QVERIFY(QFileInfo::exists(today));
    QVERIFY(checkRegister(today).sound);
    QVERIFY(!child<QStatusBar>(&main, MainNames::statusBar)->currentMessage().contains("自动备份失败"));
}

void TstBackup::programSaysWhenItsBackupFails()
{
    TempRegister reg;
    // Something that is not a folder where the copies go.
    QFile blocker(reg.programDir() + "/db/backup");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MainWindow main(reg.programDir());
    waitForLists();
    logIn(main);
    QVERIFY(main.isVisible()); // the user works on
    QTRY_VERIFY(child<QStatusBar>(&main, MainNames::statusBar)->currentMessage().startsWith("自动备份失败："));
    QVERIFY(!main.isBackingUp());
}

QTEST_MAIN(TstBackup)
#include "tst_backup.moc"
