// Built only with KAVRO_EXTRA_FIELD: a ninth field, 带宽 (F_DK), added as one row of the field
// table and nothing else. Everything a register does with a field must do it with this one too,
// and a register made by the build without it must be brought up to date by kavro-db upgrade.

#include "tempregister.h"

#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "core/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {
// The field's title, which is also how the history and the tool's output name it.
const QString kBandwidth = QStringLiteral("带宽");

// Result of one run of the tool. The code stays -1 when the program did not start or did not
// finish in time, so a check for 0 fails in that case too.
struct Run {
    int code = -1;
    QString out, err;
};

// kavro-db of this build, or of the build without the field (KAVRO_PLAIN_KAVRO_DB).
Run kavroDb(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    // Waits up to five minutes. On returning early, the QProcess destructor kills a program that
    // is still running.
    if (!p.waitForFinished(300000))
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
Run extraDb(const QStringList &args)
{
    return kavroDb(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), args);
}

ServerRecord server(const QString &ip, const QString &bandwidth)
{
    ServerRecord s;
    s.customer = QStringLiteral("默认客户");
    s.number = QStringLiteral("A-") + ip.section(QLatin1Char('.'), 3);
    s.ip = ip;
    s.cabinet = QStringLiteral("3F-07");
    s.racked = QStringLiteral("2025-03-01");
    s.expires = QStringLiteral("2027-03-01");
    s.remark = QStringLiteral("双路电源");
    s.bandwidth = bandwidth;
    return s;
}

// True only if every byte was accepted, so a partly written sheet is not passed on to an import.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The change of 带宽 an entry holds, as "before → after", or empty.
QString bandwidthChange(const HistoryEntry &e)
{
    // A value that was absent before or after is shown as empty text: setting 100M on a new server
    // gives " → 100M". The arrow is there whenever a change is found, so an empty result can only
    // mean that the entry has none for this field.
    for (const FieldChange &c : e.changes)
        if (c.title == kBandwidth)
            return c.before.value_or(QString()) + QStringLiteral(" → ") + c.after.value_or(QString());
    return {};
}
} // namespace

// There is no shared setup: each test that needs a register makes one of its own, so the tests do
// not depend on each other or on their order.
class TestExtraField : public QObject {
    Q_OBJECT
private slots:
    void theTableHasIt();
    void storedReadChangedFoundAndKept();
    void exportedAndUpdatedBySheet();
    void olderRegisterUpgraded();
};

void TestExtraField::theTableHasIt()
{
    // The eight usual fields plus this one.
    QCOMPARE(fieldCount(), 9);
    QCOMPARE(listColumn(ServerField::Bandwidth).column, QStringLiteral("F_DK"));
    QVERIFY(serverTable().columns.contains(QStringLiteral("F_DK")));
    QVERIFY(serverTable().indexed.contains(QStringLiteral("F_DK")));
}

void TestExtraField::storedReadChangedFoundAndKept()
{
    TempRegister reg;
    // Declared after the register, so the connection closes before the register is removed.
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const Read<qint64> key = db.addServer(server(QStringLiteral("10.20.0.1"), QStringLiteral("100M")));
    QVERIFY2(key.ok(), qPrintable(key.status.reason));
    QVERIFY(db.addServer(server(QStringLiteral("10.20.0.2"), QStringLiteral("10M"))).ok());
    // Read with plain SQL, so that a mistake made alike in writing and reading records cannot hide
    // itself.
    QCOMPARE(reg.rows(QStringLiteral("SELECT F_DK FROM data WHERE F_IP = '10.20.0.1'")),
             QList<QStringList>{{QStringLiteral("100M")}});

    // Read back by every way a record is read.
    Read<ServerRecord> one = db.server(key.value);
    QVERIFY(one.ok());
    QCOMPARE(one.value.bandwidth, QStringLiteral("100M"));
    const Read<std::vector<ServerRecord>> some = db.servers(std::vector<qint64>{key.value});
    QVERIFY(some.ok() && some.value.size() == 1);
    // The single read was checked above; the reads by key list and by IP only have to agree with
    // it.
    QCOMPARE(some.value[0], one.value);
    const Read<std::vector<ServerRecord>> byIp = db.serversWithIps({QStringLiteral("10.20.0.1")});
    QVERIFY(byIp.ok() && byIp.value.size() == 1);
    QCOMPARE(byIp.value[0], one.value);

    // Changed as read: another program's change of it is told apart.
    ServerRecord changed = one.value;
    changed.bandwidth = QStringLiteral("1G");
    // The last argument is the record as it was read. The update goes through because the stored
    // row still matches it.
    QVERIFY(db.updateServer(changed, false, &one.value).ok());
    QCOMPARE(db.server(key.value).value.bandwidth, QStringLiteral("1G"));
    ServerRecord stale = changed;
    stale.bandwidth = QStringLiteral("2G");
    // This update still claims that 100M is stored, while the row now holds 1G, so it must be
    // refused as changed by someone else.
    QCOMPARE(db.updateServer(stale, false, &one.value).fault, Fault::Changed);

    // Found by 包含文字, in either letter case, and only where it is.
    const Read<std::vector<qint64>> found = db.serverKeys(ServerQuery::containing(QStringLiteral("1g")));
    QVERIFY(found.ok());
    // Lower case "1g" finds 1G. The other server, with 10M, must not be in the result.
    QCOMPARE(found.value, std::vector<qint64>{key.value});

    // The history (newest first) names it, and a deleted server comes back with it.
    const Read<std::vector<HistoryEntry>> history = db.serverHistory(key.value);
    // One entry for adding and one for the accepted update; the refused update must leave none.
    QVERIFY(history.ok() && history.value.size() == 2);
    QCOMPARE(bandwidthChange(history.value[1]), QStringLiteral(" → 100M"));
    QCOMPARE(bandwidthChange(history.value[0]), QStringLiteral("100M → 1G"));
    QVERIFY(history.value[0].describe().contains(QStringLiteral("带宽：100M → 1G")));
    QVERIFY(db.deleteServer(key.value).ok());
    const Read<std::vector<HistoryEntry>> deleted = db.deletedServers();
    QVERIFY(deleted.ok() && deleted.value.size() == 1);
    const Read<qint64> restored = db.restoreServer(deleted.value[0]);
    QVERIFY2(restored.ok(), qPrintable(restored.status.reason));
    // Looked up by the key that the restore returned, with the value the server had when it was
    // deleted.
    QCOMPARE(db.server(restored.value).value.bandwidth, QStringLiteral("1G"));
}

void TestExtraField::exportedAndUpdatedBySheet()
{
    TempRegister reg;
    {
        // The inner block closes this connection before the tool opens the same register from
        // another process.
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        QVERIFY(db.addServer(server(QStringLiteral("10.30.0.1"), QStringLiteral("100M"))).ok());
        // An empty bandwidth must also survive the export and the update from the sheet.
        QVERIFY(db.addServer(server(QStringLiteral("10.30.0.2"), QString())).ok());
    }
    const QString dir = reg.programDir();
    for (const QString &ending : {QStringLiteral("csv"), QStringLiteral("xlsx")}) {
        // Exported with its title and texts, and read back by the update unchanged: nothing to do.
        const QString out = QDir(dir).filePath(QStringLiteral("list.") + ending);
        Run r = extraDb({QStringLiteral("export"), reg.dbPath(), out});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Only the CSV can be searched as text; the workbook is checked by importing it again
        // below.
        if (ending == QLatin1String("csv")) {
            const QString text = QString::fromUtf8(readFile(out));
            // Takes the text before the first line break, which is the title line.
            QVERIFY2(text.section(QLatin1Char('\n'), 0, 0).contains(kBandwidth), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("10.30.0.1,3F-07,2025-03-01,2027-03-01,,默认客户,双路电源,100M")),
                     qPrintable(text));
        }
        r = extraDb({QStringLiteral("import-sheet"), reg.dbPath(), out, QStringLiteral("--update")});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        // The update prints the fields it changes, so the title must not appear when an export is
        // read back as it was.
        QVERIFY2(!r.out.contains(kBandwidth), qPrintable(r.out));
    }

    // A sheet of the team's own: a new server with it, a stored one given it, one changed.
    const QString sheet = QDir(dir).filePath(QStringLiteral("带宽.csv"));
    // The heading 端口带宽 is not the field's own title, yet it must be taken for it. Columns such as
    // cabinet and remark are left out.
    QVERIFY(writeFile(sheet, QStringLiteral("服务器IP,端口带宽,客户,到期时间\r\n"
                                            "10.30.0.1,1G,默认客户,2027-03-01\r\n"
                                            "10.30.0.2,20M,默认客户,2027-03-01\r\n"
                                            "10.30.0.3,50M,默认客户,2027-06-01\r\n")
                                 .toUtf8()));
    const Run r = extraDb({QStringLiteral("import-sheet"), reg.dbPath(), sheet, QStringLiteral("--update")});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("10.30.0.1\t带宽\t100M\t1G")), qPrintable(r.out));
    // The fields are separated by tabs: IP, title, before, after. Two tabs in a row mean that the
    // value before was empty.
    QVERIFY2(r.out.contains(QStringLiteral("10.30.0.2\t带宽\t\t20M")), qPrintable(r.out));
    // The first two servers are updated and the third, which was not yet stored, is added.
    QCOMPARE(reg.rows(QStringLiteral("SELECT F_IP, F_DK FROM data ORDER BY F_IP")),
             (QList<QStringList>{{QStringLiteral("10.30.0.1"), QStringLiteral("1G")},
                                 {QStringLiteral("10.30.0.2"), QStringLiteral("20M")},
                                 {QStringLiteral("10.30.0.3"), QStringLiteral("50M")}}));
    const Run history =
        extraDb({QStringLiteral("history"), reg.dbPath(), QStringLiteral("--ip"), QStringLiteral("10.30.0.1")});
    QVERIFY2(history.out.contains(QStringLiteral("带宽：100M → 1G")), qPrintable(history.out));
}

void TestExtraField::olderRegisterUpgraded()
{
    const QString plain = qEnvironmentVariable("KAVRO_PLAIN_KAVRO_DB");
    // The other build of the tool is named by an environment variable; without it there is nothing
    // to make an older register with, so the test is skipped.
    if (plain.isEmpty())
        QSKIP("KAVRO_PLAIN_KAVRO_DB names no kavro-db built without the field");
    // No register is made here, because the plain build has to create it without the new column.
    TempRegister reg(TempRegister::NoFile);
    const QString location = TempRegister::onServer() ? TempRegister::newServerDatabase()
                                                      : QDir(reg.programDir()).filePath(QStringLiteral("旧.db"));
    QCOMPARE(kavroDb(plain, {QStringLiteral("init"), location}).code, 0);
    const QString sheet = QDir(reg.programDir()).filePath(QStringLiteral("old.csv"));
    QVERIFY(writeFile(sheet, "服务器IP,客户,到期时间\r\n10.40.0.1,默认客户,2027-01-05\r\n"));
    QCOMPARE(kavroDb(plain, {QStringLiteral("import-sheet"), location, sheet}).code, 0);

    // Not damaged, only older: check says so and the program refuses it until it is upgraded.
    Run r = extraDb({QStringLiteral("check"), location});
    // Exit code 0 although a column is lacking: an older register is reported but does not count
    // as damaged.
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("lacks the column F_DK (带宽)")) &&
                 r.out.contains(QStringLiteral("kavro-db upgrade")),
             qPrintable(r.out));
    {
        RegisterDb db;
        const Status opened = db.open(location);
        // Opening must not add the column by itself; the refusal has to name the command that
        // does.
        QVERIFY(!opened.ok());
        QVERIFY2(opened.reason.contains(QStringLiteral("kavro-db upgrade adds it")), qPrintable(opened.reason));
    }

    r = extraDb({QStringLiteral("upgrade"), location});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY2(r.out.contains(QStringLiteral("the column data.F_DK")) &&
                 r.out.contains(QStringLiteral("the index data_F_DK")),
             qPrintable(r.out));
    // A second upgrade must find nothing to do, so running the command again does no harm.
    r = extraDb({QStringLiteral("upgrade"), location});
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("nothing was changed")), qPrintable(r.out + r.err));
    r = extraDb({QStringLiteral("check"), location});
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("sound (0 warnings)")), qPrintable(r.out + r.err));

    // Now it is kept like any field: stored, found through the remade text index, in the history.
    RegisterDb db;
    QVERIFY(db.open(location).ok());
    const Read<std::vector<ServerRecord>> old = db.serversWithIps({QStringLiteral("10.40.0.1")});
    QVERIFY(old.ok() && old.value.size() == 1);
    // Rows stored before the upgrade read as empty in the new column.
    QCOMPARE(old.value[0].bandwidth, QString());
    ServerRecord given = old.value[0];
    given.bandwidth = QStringLiteral("300M");
    QVERIFY(db.updateServer(given, false, &old.value[0]).ok());
    QVERIFY(db.hasTextIndex());
    const ServerQuery contains = ServerQuery::containing(QStringLiteral("300m"));
    // Confirms that the text index answers this query. Without the check, the search could find
    // the row by another way and prove nothing about the index.
    QVERIFY(db.textIndexServes(contains));
    const Read<std::vector<qint64>> found = db.serverKeys(contains);
    QVERIFY(found.ok());
    QCOMPARE(found.value, std::vector<qint64>{given.key});
    const Read<std::vector<HistoryEntry>> history = db.serverHistory(given.key);
    QVERIFY(history.ok() && !history.value.empty());
    // The newest entry comes first, and the value before it was empty.
    QCOMPARE(bandwidthChange(history.value.front()), QStringLiteral(" → 300M"));
    QVERIFY(db.addServer(server(QStringLiteral("10.40.0.2"), QStringLiteral("1G"))).ok());
    // The server updated above now has 300M, so only the one just added matches.
    QCOMPARE(db.serverKeys(ServerQuery::containing(QStringLiteral("1G"))).value.size(), size_t(1));
}

// Needs only a core application, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestExtraField)
#include "tst_extrafield.moc"
