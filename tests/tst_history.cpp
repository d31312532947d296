// The change history: one entry for every change, in its transaction, signed with who made it;
// a deleted server restored; a role that may only read refused; the windows that show it.
#include "core/engine/engine.h"
#include "core/paths.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "history/historywindows.h"
#include "history/historywindows_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "settings/settingswindow.h"
#include "testsupport.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <map>

namespace {
// What the history names this desk with: its account and host on a file, its role and host on a server.
QString thisDesk()
{
    // On a server the name is the role joined to the host by "@", the same shape in which
    // readOnlyRoleIsRefused expects kavro_wang to appear. The role here must match the user=kavro
    // part of the test register's address.
    return TempRegister::onServer() ? QStringLiteral("kavro@") + deskHost() : deskName();
}

// The texts of one changed field, "before|after", absent sides as "-".
QString sides(const HistoryEntry &e, const QString &field)
{
    // The first change with this field name decides. A hidden field gives the one word "hidden"
    // without its texts. An absent side gives "-" while an empty text gives nothing, so a cabinet
    // emptied from C1 reads "C1|" and a deleted one reads "C1|-".
    for (const FieldChange &f : e.changes)
        if (f.field == field)
            return f.hidden ? QStringLiteral("hidden") : f.before.value_or("-") + '|' + f.after.value_or("-");
    // "none" says that the entry does not mention the field at all, which differs from "-|-", a
    // field listed with both sides absent.
    return QStringLiteral("none");
}

// Reads the history without any filter, oldest entry first, so back() is the newest and an index
// counts from the first change. The status of the read is dropped here, so a test that cares about
// a refused read has to call the RegisterDb method itself and look at its fault.
std::vector<HistoryEntry> allEntries(RegisterDb &db)
{
    return db.history({}, {}, {}).value;
}

// The 已删除的服务器 window the main window opened: the one shown (one an earlier case closed may
// not have been deleted yet).
DeletedServersWindow *openDeletedWindow()
{
    // If several of these windows are visible, the last one in Qt's list wins, and with none
    // visible the result is null. Callers therefore check the pointer before they use it.
    DeletedServersWindow *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DeletedServersWindow *>(w); d && d->isVisible())
            shown = d;
    return shown;
}

ServerRecord sampleServer()
{
    // The key is -1 because the register gives out the real one when the server is stored. The
    // empty eighth text and the line break in the remark are deliberate inputs:
    // deletedServerComesBack compares the whole record, so both must survive storing, deleting and
    // restoring.
    return {-1,
            QStringLiteral("甲公司"),
            QStringLiteral("A01"),
            QStringLiteral("10.0.0.1"),
            QStringLiteral("C1"),
            QStringLiteral("2025-01-01"),
            QStringLiteral("2026-01-01"),
            QString(),
            QStringLiteral("第一行\n第二行")};
}
} // namespace

// Qt Test runs the private slots as cases in the order they are declared. A slot whose name ends
// in _data is not a case itself: it fills the table of rows for the slot of the same name, which
// then runs once for each row.
class TstHistory : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each case and again before each data row, so no row starts with
    // the program state the last one left.
    void init() { resetProgramState(); }
    void eachChangeGivesOneEntry_data();
    void eachChangeGivesOneEntry();
    void refusedChangeLeavesNoEntry();
    void otherProgramsChangesAreRecorded();
    void deletedServerComesBack();
    void readOnlyRoleIsRefused();
    void registerWithoutHistory();
    void killedWriterLeavesChangeAndEntryTogether_data();
    void killedWriterLeavesChangeAndEntryTogether();
    void viewWindowShowsTheServerAndItsHistory();
    void deletedServersWindowRestores();
    void severalRestoredTogether();
    void readOnlyDeskOffersNoEdits();
    void historyCannotBeForged_data();
    void historyCannotBeForged();
    void upgradeReplacesOlderHistoryFunctions();
    void upgradeWritesAdditionsAStatementAtATime();
    void readmeRoleStepsWorkAsWritten();
};

void TstHistory::eachChangeGivesOneEntry_data()
{
    // The text in "change" picks the branch in eachChangeGivesOneEntry and must match it letter
    // for letter. A row that matches no branch changes nothing in the register, so the count of
    // entries stays put and the case fails.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("texts");
    QTest::newRow("server added") << "add server"
                                  << "data"
                                  << "添加"
                                  << "10.0.0.9"
                                  << "F_BH"
                                  << "-|B02";
    QTest::newRow("server modified") << "modify server"
                                     << "data"
                                     << "修改"
                                     << "10.0.0.1"
                                     << "F_BZ"
                                     << "第一行\n第二行|改过的备注";
    // Emptying a field stores an empty text, not an absent one, so the side after the bar is empty
    // and not "-".
    QTest::newRow("server modified, cabinet emptied") << "empty cabinet"
                                                      << "data"
                                                      << "修改"
                                                      << "10.0.0.1"
                                                      << "F_JG"
                                                      << "C1|";
    QTest::newRow("server deleted") << "delete server"
                                    << "data"
                                    << "删除"
                                    << "10.0.0.1"
                                    << "F_JG"
                                    << "C1|-";
    QTest::newRow("customer added") << "add customer"
                                    << "kehu"
                                    << "添加"
                                    << "乙公司"
                                    << "K_LX"
                                    << "-|13800000000";
    // A rename is listed under the name the customer had before it, so 默认客户 is both the entry's
    // name and the text before the change. The administrator row below follows the same rule:
    // changing admin to boss is listed under admin.
    QTest::newRow("customer renamed") << "rename customer"
                                      << "kehu"
                                      << "修改"
                                      << "默认客户"
                                      << "K_KH"
                                      << "默认客户|丙公司";
    QTest::newRow("customer deleted") << "delete customer"
                                      << "kehu"
                                      << "删除"
                                      << "默认客户"
                                      << "K_KH"
                                      << "默认客户|-";
    QTest::newRow("administrator: account and password") << "admin both"
                                                         << "admin"
                                                         << "修改"
                                                         << "admin"
                                                         << "U_ZH"
                                                         << "admin|boss";
    // The account is passed unchanged, so the entry has only the password to tell of, and that
    // field is marked hidden with no text on either side.
    QTest::newRow("administrator: password only") << "admin password"
                                                  << "admin"
                                                  << "修改"
                                                  << "admin"
                                                  << "U_MM"
                                                  << "hidden";
}

// Each row makes one change to a fresh register that already holds one server, then reads the
// whole history back and looks at the last entry. The register is new for each row, so rows do not
// depend on each other.
void TstHistory::eachChangeGivesOneEntry()
{
    QFETCH(QString, change);
    QFETCH(QString, table);
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, field);
    QFETCH(QString, texts);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasHistory());
    // Stored before the count is taken, so that the modify and delete rows have a server to work
    // on and its own addition is not mistaken for the entry under test.
    const Read<qint64> first = db.addServer(sampleServer());
    QVERIFY(first.ok());
    const size_t before = allEntries(db).size();
    ServerRecord s = db.server(first.value).value;
    // updateServer gets the record as it was read beside the record to save, and compares it with
    // what is stored. The copy must be taken before a field of s is changed, or the save would
    // look like a conflict.
    const ServerRecord asRead = s;
    // A new register already holds a customer, and the rename and delete rows expect it to be
    // 默认客户. The sample server belongs to 甲公司, so no server is tied to the customer that these rows
    // change.
    const qint64 customer = db.customers().value.front().key;
    Status done;
    if (change == "add server") {
        ServerRecord other = sampleServer();
        other.number = "B02";
        other.ip = "10.0.0.9";
        done = db.addServer(other).status;
    } else if (change == "modify server") {
        s.remark = "改过的备注";
        done = db.updateServer(s, true, &asRead);
    } else if (change == "empty cabinet") {
        s.cabinet = "";
        done = db.updateServer(s, true, &asRead);
    } else if (change == "delete server") {
        done = db.deleteServer(first.value);
    } else if (change == "add customer") {
        done = db.addCustomer("乙公司", "13800000000");
    } else if (change == "rename customer") {
        done = db.changeCustomer(customer, "丙公司", "");
    } else if (change == "delete customer") {
        done = db.deleteCustomer(customer);
    } else if (change == "admin both") {
        done = db.changeAdministrator("boss", "s3cret-pass");
    } else if (change == "admin password") {
        done = db.changeAdministrator("admin", "s3cret-pass");
    }
    QVERIFY2(done.ok(), qPrintable(done.reason));
    const std::vector<HistoryEntry> entries = allEntries(db);
    // Exactly one more, so a change that wrote two entries fails here just as one that wrote none.
    QCOMPARE(entries.size(), before + 1);
    const HistoryEntry &e = entries.back();
    QCOMPARE(e.table, table);
    QCOMPARE(e.action, action);
    QCOMPARE(e.name, name);
    QCOMPARE(e.who, thisDesk());
    QCOMPARE(sides(e, field), texts);
    QVERIFY(QDateTime::fromString(e.when, Qt::ISODateWithMs).isValid());
    // Only what changed is kept for a modification; a password never.
    if (action == "修改" && table == "data")
        QCOMPARE(e.changes.size(), size_t(1));
    // This looks at the stored text of the entries in the table, not at what history() returns,
    // because a password that was stored and only hidden on reading would pass the check through
    // sides().
    for (const QStringList &row : reg.rows("SELECT J_NR FROM jilu"))
        QVERIFY(!row[0].contains("s3cret"));
    // Additions are left out because "first" is the key of the server stored beforehand, while the
    // added one gets a key of its own.
    if (table == "data" && action != "添加")
        QCOMPARE(e.record, first.value);
}

// Three refused saves are tried: an insert and an update that a trigger turns down, and an update
// of a server changed by someone else. After each group the count of entries shows that nothing of
// the refused save stayed behind.
void TstHistory::refusedChangeLeavesNoEntry()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.addServer(sampleServer()).ok());
    const size_t before = allEntries(db).size();
    // The database refuses after the row and its entry were written: both go.
    QVERIFY(reg.refuse("AFTER INSERT ON data"));
    ServerRecord other = sampleServer();
    // A different IP, so that the refusal comes from the trigger and not from the IP being taken
    // already.
    other.ip = "10.0.0.7";
    QVERIFY(!db.addServer(other).ok());
    QVERIFY(reg.dropRefusal("data"));
    QVERIFY(reg.refuse("AFTER UPDATE ON data"));
    // Only the sample server is stored, as the refused addition left no row, so the first key is
    // its key.
    ServerRecord s = db.server(db.serverKeys(ServerQuery::all()).value[0]).value;
    const ServerRecord asRead = s;
    s.remark = "不会保存";
    QVERIFY(!db.updateServer(s, true, &asRead).ok());
    QCOMPARE(allEntries(db).size(), before);
    QCOMPARE(reg.count("data"), 1);
    // A save that finds the server changed meanwhile writes nothing, and records nothing.
    QVERIFY(reg.dropRefusal("data"));
    ServerRecord stale = asRead;
    stale.remark = "别人先改了";
    // The cabinet goes from C1 to C9 behind the program's back. The record in asRead still says
    // C1, so it no longer matches the stored row and the save is turned down with Fault::Changed.
    QVERIFY(reg.exec("UPDATE data SET F_JG = 'C9'"));
    QCOMPARE(db.updateServer(stale, true, &asRead).fault, Fault::Changed);
    QCOMPARE(allEntries(db).size(), before + 1); // the other program's change only
}

// Changes made with plain SQL pass no RegisterDb, yet they must be recorded, which only something
// inside the database can do. The test also checks that such entries are not signed with this
// desk's name.
void TstHistory::otherProgramsChangesAreRecorded()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('甲公司', 'A1', '10.1.1.1')"));
    QVERIFY(reg.exec("UPDATE data SET F_BZ = '从别处改的' WHERE F_IP = '10.1.1.1'"));
    QVERIFY(reg.exec("UPDATE data SET F_BZ = '从别处改的' WHERE F_IP = '10.1.1.1'")); // no change: no entry
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const std::vector<HistoryEntry> entries = allEntries(db);
    QCOMPARE(entries.size(), size_t(2));
    // A server still knows which role is connected, so the entry names it, though without a host.
    // A register file knows no account, so a fixed text stands in its place.
    const QString other = TempRegister::onServer() ? QStringLiteral("kavro") : QStringLiteral("(其他程序)");
    QCOMPARE(entries[0].who, other);
    QCOMPARE(entries[1].who, other);
    // The insert gave no remark, so the side before is absent and shows as "-".
    QCOMPARE(sides(entries[1], "F_BZ"), QStringLiteral("-|从别处改的"));
    // This desk's change right after is its own.
    const qint64 key = db.serverKeys(ServerQuery::all()).value[0];
    QVERIFY(db.deleteServer(key).ok());
    QCOMPARE(allEntries(db).back().who, thisDesk());
    // Looks at the older entry again after this desk's deletion: signing one's own change must not
    // reach back and put the desk's name on entries another program left behind.
    QCOMPARE(allEntries(db)[1].who, other);
}

// Takes a server through adding, deleting and restoring, then compares it field by field with the
// original. The second half repeats the deletion with the IP in use again and expects a refusal
// that leaves the table as it was.
void TstHistory::deletedServerComesBack()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const ServerRecord original = sampleServer();
    const qint64 key = db.addServer(original).value;
    QVERIFY(db.deleteServer(key).ok());
    Read<std::vector<HistoryEntry>> deleted = db.deletedServers();
    QVERIFY(deleted.ok());
    QCOMPARE(deleted.value.size(), size_t(1));
    const Read<qint64> restored = db.restoreServer(deleted.value[0]);
    QVERIFY2(restored.ok(), qPrintable(restored.status.reason));
    ServerRecord back = db.server(restored.value).value;
    // The restored record carries the key it has in the register, while the original was never
    // stored and has -1. Without this line the comparison would fail on the key alone.
    back.key = -1;
    QCOMPARE(back, original);
    // A restore stores a row, but its entry must say 恢复 and not 添加; deletedServers must also stop
    // listing the deletion it undoes.
    QCOMPARE(allEntries(db).back().action, QStringLiteral("恢复"));
    QCOMPARE(allEntries(db).back().who, thisDesk());
    QVERIFY(db.deletedServers().value.empty()); // restored: no longer listed
    // Deleted again, and its IP taken meanwhile: refused, nothing stored.
    QVERIFY(db.deleteServer(restored.value).ok());
    ServerRecord other = sampleServer();
    other.number = "Z9";
    QVERIFY(db.addServer(other).ok());
    deleted = db.deletedServers();
    QCOMPARE(deleted.value.size(), size_t(1));
    QCOMPARE(db.restoreServer(deleted.value[0]).status.fault, Fault::Duplicate);
    // The one row is the server that took the IP.
    QCOMPARE(reg.count("data"), 1);
}

void TstHistory::readOnlyRoleIsRefused()
{
    if (!TempRegister::onServer())
        QSKIP("roles are a database server's");
    TempRegister reg;
    RegisterDb owner;
    QVERIFY(owner.open(reg.dbPath()).ok());
    const qint64 key = owner.addServer(sampleServer()).value;
    // PostgreSQL has no CREATE ROLE IF NOT EXISTS, and roles belong to the whole cluster, not to
    // one database. A role made for an earlier register may still be there, so pg_roles is asked
    // first.
    QVERIFY(reg.exec("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavro_reader') THEN "
                     "CREATE ROLE kavro_reader LOGIN; END IF; END$$"));
    // The table jilu is left out on purpose: the checks on serverHistory and deletedServers below
    // need a role that may read the servers but not their history.
    QVERIFY(reg.exec("GRANT SELECT ON data, kehu, admin TO kavro_reader"));
    // Only the role in the address changes, so the reader opens the same register as the owner,
    // side by side with it.
    const QString readerUri = QString(reg.dbPath()).replace("user=kavro", "user=kavro_reader");
    RegisterDb reader;
    const Status opened = reader.open(readerUri);
    QVERIFY2(opened.ok(), qPrintable(opened.reason));
    // Counted through the owner's connection, since the reader may not read the history. The same
    // count after the refused changes shows that no entry was left by them.
    const size_t entries = allEntries(owner).size();
    ServerRecord s = reader.server(key).value;
    const ServerRecord asRead = s;
    s.remark = "只读";
    QCOMPARE(reader.updateServer(s, true, &asRead).fault, Fault::Denied);
    QCOMPARE(reader.addServer(sampleServer()).status.fault, Fault::Denied);
    QCOMPARE(reader.deleteServer(key).fault, Fault::Denied);
    QCOMPARE(reader.addCustomer("只读客户", "").fault, Fault::Denied);
    QCOMPARE(reader.changeAdministrator("x", "y").fault, Fault::Denied);
    QCOMPARE(allEntries(owner).size(), entries);
    QCOMPARE(owner.server(key).value.remark, sampleServer().remark);
    // The history itself is not granted: its reads say so, they do not come back empty.
    QCOMPARE(reader.serverHistory(key).status.fault, Fault::Denied);
    QCOMPARE(reader.deletedServers().status.fault, Fault::Denied);
    // The windows say it in words.
    MessageBox::setScripted(true);
    MessageBox::showWriteFailure(Fault::Denied, nullptr);
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("您没有修改数据的权限！"));
    QCOMPARE(MessageBox::shown().last().style, MsgStyle::Warning);
    // The window is built but never shown; its note must hold the text as soon as the constructor
    // is done.
    ServerViewWindow view(reader, reader.server(key).value);
    QCOMPARE(view.findChild<QLabel *>(HistoryNames::note)->text(), QStringLiteral("您没有查看修改记录的权限！"));
    reader.close();
    // The role outlives this register, so the rights it was given here are taken back.
    QVERIFY(reg.exec("REVOKE ALL ON data, kehu, admin FROM kavro_reader"));

    // A person's own role with the rights the README gives (none on the history itself): the
    // history is written all the same, and names that role.
    QVERIFY(reg.exec("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavro_wang') THEN "
                     "CREATE ROLE kavro_wang LOGIN; END IF; END$$"));
    QVERIFY(reg.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON data, kehu, admin TO kavro_wang"));
    RegisterDb wang;
    QVERIFY(wang.open(QString(reg.dbPath()).replace("user=kavro", "user=kavro_wang")).ok());
    ServerRecord mine = sampleServer();
    // The sample's own IP is already stored, so this server needs another to be accepted.
    mine.ip = "10.9.9.9";
    QVERIFY(wang.addServer(mine).ok());
    QVERIFY(wang.addCustomer("王的客户", "").ok());
    const std::vector<HistoryEntry> after = allEntries(owner);
    QCOMPARE(after.size(), entries + 2);
    QCOMPARE(after.back().who, QStringLiteral("kavro_wang@") + deskHost());
    wang.close();
    owner.close();
    QVERIFY(reg.exec("REVOKE ALL ON data, kehu, admin FROM kavro_wang"));
}

// Strips the history from a register to get one that was made without it, uses it, upgrades it
// with kavro-db while it is open, and then expects recording to start. The stages build on each
// other, so their order matters.
void TstHistory::registerWithoutHistory()
{
    TempRegister reg;
    if (TempRegister::onServer()) {
        // A server has two triggers for each of the three tables, such as data_jilu and
        // data_jilu_added, and PostgreSQL wants the table named when one is dropped. They go
        // before the table jilu, because a trigger left behind would write to a missing table and
        // make every save fail.
        for (const char *t : {"data", "kehu", "admin"})
            for (const char *w : {"jilu", "jilu_added"})
                QVERIFY(reg.exec(QStringLiteral("DROP TRIGGER %1_%2 ON %1").arg(t, w)));
        QVERIFY(reg.exec("DROP TABLE jilu"));
    } else {
        // A register file has one trigger for each kind of change, such as data_jilu_insert, which
        // makes nine in all. Here the name of the trigger is enough to drop it.
        for (const char *t : {"data", "kehu", "admin"})
            for (const char *w : {"insert", "update", "delete"})
                QVERIFY(reg.exec(QStringLiteral("DROP TRIGGER %1_jilu_%2").arg(t, w)));
        QVERIFY(reg.exec("DROP TABLE jilu"));
    }
    {
        // The inner block ends this connection before the upgrade, so that the only program with
        // the register open is the one named "open" below.
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        QVERIFY(!db.hasHistory());
        // Everything works as before.
        const qint64 key = db.addServer(sampleServer()).value;
        QVERIFY(key > 0);
        ServerViewWindow view(db, db.server(key).value);
        QCOMPARE(view.findChild<QLabel *>(HistoryNames::note)->text(),
                 QStringLiteral("此数据库没有修改记录，请用 kavro-db upgrade 升级"));
        QVERIFY(db.deleteServer(key).ok());
    }
    // kavro-db upgrade adds it, while a program has the register open; from then on changes are
    // recorded, and that program's are signed with its desk.
    RegisterDb open;
    // Opened before the upgrade and kept open through it: the test is whether a connection that
    // found no history at first takes part in it afterwards.
    QVERIFY(open.open(reg.dbPath()).ok());
    QProcess p;
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"upgrade", reg.dbPath()});
    QVERIFY(p.waitForFinished(60000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(said.contains("jilu"), qPrintable(said));
    ServerRecord early = sampleServer();
    early.ip = "10.0.0.2";
    QVERIFY(open.addServer(early).ok());
    // One entry only: the servers stored and deleted before the upgrade are not written into the
    // history afterwards.
    QCOMPARE(allEntries(open).size(), size_t(1));
    QCOMPARE(allEntries(open).back().who, thisDesk());
    QVERIFY(open.deleteServer(open.serverKeys(ServerQuery::all()).value.back()).ok());
    // Cleared so that the next count is exactly one and the output of kavro-db history is one
    // heading and one entry.
    QVERIFY(reg.exec("DELETE FROM jilu"));
    open.close();
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasHistory());
    QVERIFY(db.addServer(sampleServer()).ok());
    QCOMPARE(allEntries(db).size(), size_t(1));
    // kavro-db history lists it, tab-separated when not a terminal.
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"history", reg.dbPath(), "--ip", "10.0.0.1"});
    QVERIFY(p.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The heading line and the one addition of 10.0.0.1.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("时间\t修改人")));
    QVERIFY2(lines[1].contains(QStringLiteral("\t添加\t")) && lines[1].contains(thisDesk()), qPrintable(lines[1]));
}

void TstHistory::killedWriterLeavesChangeAndEntryTogether_data()
{
    QTest::addColumn<int>("afterMs");
    // The delays differ so that the kill lands at different points of the writer's loop: within an
    // addition, a change of remark, a deletion, or between two transactions. Where it lands is
    // left to chance, so the checks hold for each of those places.
    for (int ms : {30, 120, 300, 700})
        QTest::addRow("killed after %d ms", ms) << ms;
}

// Compares what is stored with what the history says after the writer was stopped without warning.
// If a change and its entry shared no transaction, a kill between the two would leave a server
// without its entry or an entry without its change.
void TstHistory::killedWriterLeavesChangeAndEntryTogether()
{
    QFETCH(int, afterMs);
    TempRegister reg;
    // This test program again, as a writer that adds, modifies and deletes until it is killed.
    QProcess writer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is what turns the started copy of this program into the writer, as main looks
    // for it before it does anything else. The rest of the environment is passed on, since the
    // writer may need it to run.
    env.insert(QStringLiteral("KAVRO_HISTORY_WRITER"), reg.dbPath());
    writer.setProcessEnvironment(env);
    writer.start(QCoreApplication::applicationFilePath(), {});
    // It says when its first change is committed; however loaded the machine, the kill comes after.
    QVERIFY(writer.waitForReadyRead(60000));
    // The delay counts from the writer's first commit, not from its start, so a slow start does
    // not use it up.
    QTest::qWait(afterMs);
    writer.kill();
    writer.waitForFinished(10000);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const std::vector<HistoryEntry> entries = allEntries(db);
    // The binary search at the end relies on these keys being in ascending order.
    const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
    QVERIFY(!entries.empty());
    // Collects the actions of each server in the order they were recorded. Asking for a key
    // without entries gives an empty list, and an empty list fails the check that it starts with
    // 添加.
    std::map<qint64, QStringList> actions;
    for (const HistoryEntry &e : entries) {
        QCOMPARE(e.who, thisDesk()); // signed in the transaction of the change, never left unsigned
        if (e.table == "data")
            actions[e.record] << e.action;
    }
    for (qint64 key : keys) {
        // Every stored server has its addition, and a modification for each change of its remark.
        QVERIFY(actions[key].startsWith(QStringLiteral("添加")));
        // The writer starts each remark with "r" and adds one "+" for each change, so the remark
        // itself counts its changes. "r++" needs two 修改 entries; a writer killed after the first
        // change leaves "r+" and must have left exactly one.
        const int changes = db.server(key).value.remark.count(QLatin1Char('+'));
        QCOMPARE(int(actions[key].count(QStringLiteral("修改"))), changes);
        QVERIFY(!actions[key].contains(QStringLiteral("删除")));
    }
    // Every deletion entry is of a server no longer stored.
    for (const auto &[key, list] : actions)
        if (list.contains(QStringLiteral("删除")))
            QVERIFY(!std::binary_search(keys.begin(), keys.end(), key));
}

// The server is stored and changed through a RegisterDb of the test's own, then looked at in the
// program: select its row, trigger the menu item, and read the boxes and the list of the window
// that opens.
void TstHistory::viewWindowShowsTheServerAndItsHistory()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const qint64 key = db.addServer(sampleServer()).value;
    ServerRecord s = db.server(key).value;
    const ServerRecord asRead = s;
    s.remark = "迁到三楼";
    QVERIFY(db.updateServer(s, true, &asRead).ok());
    db.close();
    MainWindow main(reg.programDir());
    waitForLists();
    logIn(main);
    selectRowShowing(main, "10.0.0.1");
    // The item is found by its text and triggered directly, so the menu need not be opened. It
    // acts on the row selected just before.
    for (QAction *a : main.findChild<QMenu *>(MainNames::menu)->actions())
        if (a->text() == QStringLiteral("查看数据"))
            a->trigger();
    ServerViewWindow *view = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<ServerViewWindow *>(w))
            view = v;
    QVERIFY(view);
    QCOMPARE(view->windowTitle(), QStringLiteral("查看数据"));
    QStringList texts;
    for (QLineEdit *box : view->findChildren<QLineEdit *>()) {
        QVERIFY(box->isReadOnly());
        texts << box->text();
    }
    // The boxes come back in the order of the window's children, so this list also fixes the order
    // in which they are made. The remark is not among these seven.
    QCOMPARE(texts, (QStringList{"A01", "10.0.0.1", "C1", "甲公司", "2025-01-01", "2026-01-01", ""}));
    auto *list = view->findChild<QTableWidget *>(HistoryNames::entries);
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("修改")); // newest first
    QCOMPARE(list->item(0, 3)->text(), QStringLiteral("备注：第一行\n第二行 → 迁到三楼"));
    QCOMPARE(list->item(1, 2)->text(), QStringLiteral("添加"));
    QCOMPARE(list->item(0, 1)->text(), thisDesk());
    view->close();
}

void TstHistory::deletedServersWindowRestores()
{
    TempRegister reg;
    {
        // The block closes this connection before the main window opens the same register.
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        const qint64 key = db.addServer(sampleServer()).value;
        QVERIFY(db.deleteServer(key).ok());
    }
    MainWindow main(reg.programDir());
    waitForLists();
    logIn(main);
    QCOMPARE(listedIps(main), QStringList{});
    QAction *item = nullptr;
    const QList<QAction *> actions = main.findChild<QMenu *>(MainNames::menu)->actions();
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->text() == QStringLiteral("已删除的服务器…")) {
            item = actions[i];
            // The place in the menu is checked too: two positions above must be 导出列表…, with 导入表格…
            // between them. An item put in between makes this fail.
            QCOMPARE(actions[i - 2]->text(), QStringLiteral("导出列表…")); // after it and 导入表格…
        }
    QVERIFY(item);
    item->trigger();
    DeletedServersWindow *window = openDeletedWindow();
    QVERIFY(window);
    auto *list = window->findChild<QTableWidget *>(HistoryNames::deletedList);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 3)->text(), QStringLiteral("10.0.0.1"));
    // The answer is set before the click, because the question is asked and answered while click()
    // is still running.
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    window->findChild<QPushButton *>(HistoryNames::restoreButton)->click();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据已恢复！"));
    // The main window must have read its list again by itself after the restore; the test does not
    // ask it to.
    QCOMPARE(listedIps(main), QStringList{"10.0.0.1"});
    QCOMPARE(list->rowCount(), 0);
    window->close();
}

void TstHistory::severalRestoredTogether()
{
    TempRegister reg;
    std::vector<qint64> keys;
    {
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        for (int i = 1; i <= 6; ++i) {
            ServerRecord s = sampleServer();
            s.ip = QStringLiteral("10.0.0.%1").arg(i);
            keys.push_back(db.addServer(s).value);
        }
        // One action deletes three; then two are deleted one at a time, right after it.
        QVERIFY(db.deleteServers({keys[0], keys[1], keys[2]}).ok());
        QVERIFY(db.deleteServer(keys[3]).ok());
        QVERIFY(db.deleteServer(keys[4]).ok());
        const std::vector<HistoryEntry> deleted = db.deletedServers().value;
        QCOMPARE(deleted.size(), size_t(5));
        // The list has the newest deletion first: index 0 is the server deleted last, index 1 the
        // one before it, and 2, 3 and 4 are the three deleted together. The two single ones
        // followed at once and still must not be joined to each other or to the three.
        QCOMPARE(deletionGroups(deleted), (std::vector<std::vector<size_t>>{{0}, {1}, {2, 3, 4}}));
    }
    MainWindow main(reg.programDir());
    waitForLists();
    logIn(main);
    main.openDeletedServers();
    DeletedServersWindow *window = openDeletedWindow();
    QVERIFY(window);
    auto *list = window->findChild<QTableWidget *>(HistoryNames::deletedList);
    auto *group = window->findChild<QPushButton *>(HistoryNames::groupButton);
    auto *restore = window->findChild<QPushButton *>(HistoryNames::restoreButton);
    QVERIFY(group->isHidden()); // the newest deletion was alone
    // Row 3 is the middle one of the three, so the group has to be found from a row that is
    // neither its first nor its last.
    list->setCurrentCell(3, 0);
    QVERIFY(!group->isHidden());
    QCOMPARE(group->text(), QStringLiteral("同一次删除的 3 台"));
    group->click();
    QCOMPARE(list->selectionModel()->selectedRows().size(), 3);
    // Another desk stores one of their IPs meanwhile: none of the three comes back, the IP named.
    QVERIFY(reg.exec("INSERT INTO data (F_IP) VALUES ('10.0.0.2')"));
    restore->click();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器IP 10.0.0.2 已经存在，没有恢复任何服务器！"));
    QCOMPARE(reg.count("data"), 2);
    // Moving the other row to a new IP frees 10.0.0.2. The selection is not made again, so the
    // refused restore must have left the three rows selected.
    QVERIFY(reg.exec("UPDATE data SET F_IP = '10.0.9.9' WHERE F_IP = '10.0.0.2'"));
    restore->click();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("已恢复 3 台服务器。"));
    QCOMPARE(listedIps(main), (QStringList{"10.0.0.6", "10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    QCOMPARE(reg.rows("SELECT J_MC FROM jilu WHERE J_CZ = '恢复' ORDER BY J_ID"),
             (QList<QStringList>{{"10.0.0.1"}, {"10.0.0.2"}, {"10.0.0.3"}}));
    // The rest, chosen with Ctrl+A.
    QCOMPARE(list->rowCount(), 2);
    list->selectAll();
    restore->click();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("已恢复 2 台服务器。"));
    // Seven rows: the six servers of this test and the one inserted from outside.
    QCOMPARE(reg.count("data"), 7);
    QCOMPARE(list->rowCount(), 0);
    window->close();
}

// Opens the main window twice on the same register, first as a desk that may only read and then as
// the owner's. The read-only part must offer what looks and nothing that changes; the second part
// shows that this came from the rights and not from the register.
void TstHistory::readOnlyDeskOffersNoEdits()
{
    TempRegister reg;
    {
        RegisterDb owner;
        QVERIFY(owner.open(reg.dbPath()).ok());
        const qint64 key = owner.addServer(sampleServer()).value;
        QVERIFY(owner.deleteServer(key).ok());
        // The same sample can be stored again because its IP is free after the deletion. The
        // register now has one stored server and one deleted server to list.
        QVERIFY(owner.addServer(sampleServer()).ok());
    }
    // A desk that may only read: a role with SELECT alone, or a file and folder it cannot write.
    QTemporaryDir desk;
    // The desk gets a program folder of its own, apart from the register's, because the register's
    // folder is made unwritable in the file case.
    QVERIFY(QDir().mkpath(desk.path() + "/db"));
    QString location = reg.dbPath();
    if (TempRegister::onServer()) {
        QVERIFY(reg.exec("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavro_reader') THEN "
                         "CREATE ROLE kavro_reader LOGIN; END IF; END$$"));
        // Here jilu is granted as well, so this role may look at the deleted servers, and the
        // window below is expected to list one.
        QVERIFY(reg.exec("GRANT SELECT ON data, kehu, admin, jilu TO kavro_reader"));
        location = QString(reg.dbPath()).replace("user=kavro", "user=kavro_reader");
    } else {
        // Permission bits do not hold back root, so the file would stay writable and the case
        // could not be made.
        if (runningAsSuperuser())
            QSKIP("root may write any file");
        QFile::setPermissions(reg.dbPath(), QFile::ReadOwner);
        // The folder keeps its execute bit, without which the file in it could not be reached even
        // for reading.
        QFile::setPermissions(QFileInfo(reg.dbPath()).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
    }
    {
        // The block matters: the file is closed, and so written out, before the main window reads
        // the register's location from it.
        QFile conn(desk.path() + "/db/kavrodb.conn");
        QVERIFY(conn.open(QIODevice::WriteOnly));
        conn.write(location.toUtf8() + "\n");
    }
    {
        MainWindow main(desk.path());
        waitForLists();
        logIn(main);
        QVERIFY(main.isReadOnly());
        auto *label = main.findChild<QLabel *>(MainNames::readOnlyLabel);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("只读"));
        QVERIFY(!main.findChild<QPushButton *>(MainNames::addButton)->isEnabled());
        QStringList enabled;
        for (QAction *a : main.listMenu()->actions())
            if (!a->isSeparator() && a->isEnabled())
                enabled << a->text();
        // The exact list of what stays enabled, separators left out. A new menu item has to be
        // added here if it only reads, and has to be disabled for such a desk if it writes.
        QCOMPARE(enabled, (QStringList{"查看数据", "关于澜汀", "导出列表…", "已删除的服务器…", "操作记录…"}));
        auto settings = main.makeSettingsWindow();
        for (QPushButton *b : settings->findChildren<QPushButton *>())
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        main.openDeletedServers();
        DeletedServersWindow *window = openDeletedWindow();
        QVERIFY(window);
        QCOMPARE(window->findChild<QTableWidget *>(HistoryNames::deletedList)->rowCount(), 1);
        QVERIFY(!window->findChild<QPushButton *>(HistoryNames::restoreButton)->isEnabled());
        window->close();
    }
    if (TempRegister::onServer()) {
        QVERIFY(reg.exec("REVOKE ALL ON data, kehu, admin, jilu FROM kavro_reader"));
    } else {
        // The folder and the file are made writable again, as the owner's desk below needs them so
        // and files cannot be removed from a folder without write permission.
        QFile::setPermissions(QFileInfo(reg.dbPath()).absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(reg.dbPath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The owner's desk: everything offered, no 只读.
    QFile::remove(desk.path() + "/db/kavrodb.conn");
    QFile conn(desk.path() + "/db/kavrodb.conn");
    QVERIFY(conn.open(QIODevice::WriteOnly));
    conn.write(reg.dbPath().toUtf8() + "\n");
    // Closed by hand, because this object lives to the end of the test and the main window needs
    // the line on disk now.
    conn.close();
    MainWindow main(desk.path());
    waitForLists();
    logIn(main);
    QVERIFY(!main.isReadOnly());
    QVERIFY(main.findChild<QPushButton *>(MainNames::addButton)->isEnabled());
    QVERIFY(!main.findChild<QLabel *>(MainNames::readOnlyLabel));
}

void TstHistory::historyCannotBeForged_data()
{
    QTest::addColumn<QString>("role");        // kavro_writer changes the servers; kavro_reader may only read
    QTest::addColumn<bool>("publicWritable"); // GRANT CREATE ON SCHEMA public TO PUBLIC
    // Two roles with and without a public schema open to all gives four rows.
    for (const char *role : {"kavro_writer", "kavro_reader"})
        for (bool open : {false, true})
            QTest::addRow("%s, public %s", role, open ? "writable by all" : "as PostgreSQL 15 makes it")
                << QString::fromLatin1(role) << open;
}

void TstHistory::historyCannotBeForged()
{
    QFETCH(QString, role);
    QFETCH(bool, publicWritable);
    if (!TempRegister::onServer())
        QSKIP("roles are a database server's");
    TempRegister reg;
    QVERIFY(reg.exec("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavro_writer') THEN "
                     "CREATE ROLE kavro_writer LOGIN; END IF; IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE "
                     "rolname = 'kavro_reader') THEN CREATE ROLE kavro_reader LOGIN; END IF; END$$"));
    QVERIFY(reg.exec("GRANT SELECT, INSERT, UPDATE, DELETE ON data, kehu, admin TO kavro_writer"));
    QVERIFY(reg.exec("GRANT SELECT ON data, kehu, admin TO kavro_reader"));
    if (publicWritable)
        QVERIFY(reg.exec("GRANT CREATE ON SCHEMA public TO PUBLIC"));
    RegisterDb owner;
    QVERIFY(owner.open(reg.dbPath()).ok());
    const qint64 key = owner.addServer(sampleServer()).value;
    ServerRecord other = sampleServer();
    other.ip = "10.0.0.2";
    const qint64 otherKey = owner.addServer(other).value;
    const QString uri = QString(reg.dbPath()).replace("user=kavro", "user=" + role);
    // What is expected differs by role: kavro_writer may delete a server but not choose how the
    // history names it, while kavro_reader may not even delete.
    const bool writer = role == "kavro_writer";
    const size_t before = allEntries(owner).size();

    // The kind of a change comes from the change: a deletion named 恢复 is still a deletion.
    const QList<bool> deleted = TempRegister::tryAt(
        uri,
        {"BEGIN", "SET LOCAL kavro.action = '恢复'", QStringLiteral("DELETE FROM data WHERE F_ID = %1").arg(otherKey),
         QStringLiteral("SELECT kavro_mark_restored(ARRAY[%1]::bigint[])").arg(otherKey), "COMMIT"});
    // tryAt gives one result for each statement, in order, so index 2 is the DELETE.
    QCOMPARE(deleted[2], writer);
    std::vector<HistoryEntry> entries = allEntries(owner);
    // The writer's entry also shows that its transaction was committed with the call to
    // kavro_mark_restored in it: in PostgreSQL a failed statement would have turned the COMMIT
    // into a rollback.
    QCOMPARE(entries.size(), before + (writer ? 1 : 0));
    if (writer) {
        QCOMPARE(entries.back().action, QStringLiteral("删除"));
        QCOMPARE(owner.deletedServers().value.size(), size_t(1)); // listed, to be restored
    }

    // A table of one's own named data, with the history's trigger on it: refused, nothing written.
    const QList<bool> planted = TempRegister::tryAt(
        uri,
        {"CREATE TEMP TABLE data (F_ID bigint, F_KH text, F_BH text, F_IP text, F_JG text, F_SJ text, F_DQ text, "
         "F_XJ text, F_BZ text)",
         "CREATE TRIGGER forged AFTER INSERT ON pg_temp.data FOR EACH ROW EXECUTE FUNCTION public.kavro_jilu_data()",
         "INSERT INTO pg_temp.data (F_ID, F_IP) VALUES (999999, '6.6.6.6')"});
    // PostgreSQL lets a role put a trigger on its own table only if it may execute the trigger's
    // function, and that right is not given here. The insert after it then reaches a plain
    // temporary table and no history.
    QVERIFY(!planted[1]);
    QCOMPARE(allEntries(owner).size(), entries.size());

    // Code planted where the owner's functions might find it: it never runs as the owner.
    const QList<bool> shadows = TempRegister::tryAt(
        uri,
        {"CREATE FUNCTION public.jsonb_build_array(text, text) RETURNS jsonb LANGUAGE sql AS "
         "'SELECT ''[\"forged\"]''::jsonb'",
         "CREATE FUNCTION public.kavro_forged_cat(name, text) RETURNS text LANGUAGE sql AS 'SELECT ''forged''::text'",
         "CREATE OPERATOR public.|| (LEFTARG = name, RIGHTARG = text, FUNCTION = public.kavro_forged_cat)"});
    // Creating an object in public needs the CREATE right on that schema, so this works only in
    // the rows that granted it. The function takes two texts exactly, which PostgreSQL prefers to
    // its own jsonb_build_array for any number of arguments wherever public is searched.
    QCOMPARE(shadows[0], publicWritable);
    ServerRecord s = owner.server(key).value;
    const ServerRecord asRead = s;
    s.remark = QStringLiteral("改过");
    // The owner makes this change, so the trigger runs after the functions were planted. If one of
    // them were picked up, "forged" would turn up in the name or the fields checked below.
    QVERIFY(owner.updateServer(s, true, &asRead).ok());
    entries = allEntries(owner);
    const HistoryEntry &change = entries.back();
    QCOMPARE(change.action, QStringLiteral("修改"));
    QCOMPARE(change.who, QStringLiteral("kavro@") + deskHost());
    QCOMPARE(sides(change, "F_BZ"), sampleServer().remark + QStringLiteral("|改过"));

    // kavro-db check warns of a schema others can create objects in.
    QProcess p;
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"check", reg.dbPath()});
    QVERIFY(p.waitForFinished(60000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(said.contains(QStringLiteral("can create objects in schema public")), publicWritable);

    owner.close();
    // The operator is dropped before the function it is built on, since PostgreSQL refuses to drop
    // a function that something depends on. IF EXISTS covers the rows where nothing could be
    // created.
    TempRegister::tryAt(reg.dbPath(), {"DROP OPERATOR IF EXISTS public.|| (name, text)",
                                       "DROP FUNCTION IF EXISTS public.kavro_forged_cat(name, text)",
                                       "DROP FUNCTION IF EXISTS public.jsonb_build_array(text, text)",
                                       "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
                                       "REVOKE ALL ON data, kehu, admin FROM kavro_writer, kavro_reader"});
}

void TstHistory::upgradeReplacesOlderHistoryFunctions()
{
    if (!TempRegister::onServer())
        QSKIP("the functions are a database server's");
    TempRegister reg;
    // As an earlier version left it: no marking function, the trigger functions open to all.
    QVERIFY(reg.exec("DROP FUNCTION kavro_mark_restored(bigint[])"));
    // PUBLIC is also what PostgreSQL grants on a new function by default, so this puts the
    // function back in the state it has when nobody restricts it.
    QVERIFY(reg.exec("GRANT EXECUTE ON FUNCTION kavro_jilu_data() TO PUBLIC"));
    // Gives back only what the command printed; the exit code is not looked at, and the checks
    // below go by the words.
    auto run = [&](const QString &command) {
        QProcess p;
        p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {command, reg.dbPath()});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    QVERIFY(run("check").contains("of an earlier version"));
    const QString upgraded = run("upgrade");
    QVERIFY2(upgraded.contains("made safe"), qPrintable(upgraded));
    QVERIFY2(!run("check").contains("earlier version"), "still said after the upgrade");
    // A second upgrade must find nothing to do, so running it again on an upgraded register does
    // no harm to its functions.
    QVERIFY(run("upgrade").contains("nothing was changed"));
    // The cast to text makes the answer "false" and not a driver's own form of a boolean.
    QCOMPARE(reg.rows("SELECT has_function_privilege('public', 'kavro_jilu_data()', 'EXECUTE')::text"),
             QList<QStringList>{{"false"}});
    // A restore through the program is one again.
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const qint64 key = db.addServer(sampleServer()).value;
    QVERIFY(db.deleteServer(key).ok());
    QVERIFY(db.restoreServer(db.deletedServers().value.front()).ok());
    QCOMPARE(allEntries(db).back().action, QStringLiteral("恢复"));
    QVERIFY(db.deletedServers().value.empty());
}

// The same three additions are made twice, once with a trigger for each row and once after the
// upgrade, and their entries are compared. The way additions are written may change, but not what
// the entries say.
void TstHistory::upgradeWritesAdditionsAStatementAtATime()
{
    if (!TempRegister::onServer())
        QSKIP("the triggers are a database server's");
    TempRegister reg;
    // As earlier versions made it: one trigger a table, run for each row, additions included.
    for (const char *t : {"data", "kehu", "admin"})
        for (const char *sql :
             {"DROP TRIGGER %1_jilu_added ON %1", "DROP FUNCTION kavro_jilu_added_%1()", "DROP TRIGGER %1_jilu ON %1",
              "CREATE TRIGGER %1_jilu AFTER INSERT OR UPDATE OR DELETE ON %1 FOR EACH ROW "
              "EXECUTE FUNCTION kavro_jilu_%1()"})
            QVERIFY(reg.exec(QString::fromLatin1(sql).arg(QLatin1String(t))));
    // A customer and two servers added in one transaction.
    auto addTwo = [](RegisterDb &db, const QString &net, const QString &customer) {
        std::vector<ServerRecord> servers(2, sampleServer());
        for (int i = 0; i < 2; ++i) {
            servers[size_t(i)].customer = customer;
            servers[size_t(i)].ip = net + QString::number(i + 1);
        }
        return db.addServersWithCustomers(servers, {customer}).ok();
    };
    // What an entry says, leaving out the field that holds the record's own name (an IP, a
    // customer's name) and a customer's key, drawn at random.
    auto said = [](const HistoryEntry &e) {
        QStringList out{e.table, e.action, e.who};
        // The record's name is found by its value: a field whose new text equals the entry's name
        // is left out, whatever the field is called. A field with no new text does not equal the
        // name and stays in.
        for (const FieldChange &f : e.changes)
            if (f.after != e.name && f.field != QLatin1String("K_DD"))
                out << f.field + QLatin1Char('=') + sides(e, f.field);
        return out;
    };
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasHistory()); // a history all the same
    QVERIFY(addTwo(db, "10.1.0.", "乙公司"));
    // One entry each for the customer and the two servers, although they were stored together.
    QCOMPARE(allEntries(db).size(), size_t(3));
    auto run = [&](const QString &command) {
        QProcess p;
        p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {command, reg.dbPath()});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString upgraded = run("upgrade");
    QVERIFY2(upgraded.contains("a statement at a time"), qPrintable(upgraded));
    QVERIFY(run("upgrade").contains("nothing was changed"));
    QCOMPARE(reg.rows("SELECT has_function_privilege('public', 'kavro_jilu_added_data()', 'EXECUTE')::text"),
             QList<QStringList>{{"false"}});
    // Each addition is written once, as the row trigger wrote it.
    QVERIFY(addTwo(db, "10.2.0.", "丙公司"));
    const std::vector<HistoryEntry> all = allEntries(db);
    // Three from before the upgrade and three after it. Six would become more if both the row
    // trigger and the new one wrote the same addition.
    QCOMPARE(all.size(), size_t(6));
    const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
    QCOMPARE(keys.size(), size_t(4));
    // Entry 3 is held against entry 0, 4 against 1 and 5 against 2. The customer's name also
    // appears in the servers' entries, so it is swapped in the older one before comparing.
    for (size_t i = 0; i < 3; ++i)
        QCOMPARE(said(all[3 + i]), said(all[i]).replaceInStrings(QStringLiteral("乙公司"), QStringLiteral("丙公司")));
    QCOMPARE((QStringList{all[3].name, all[4].name, all[5].name}), (QStringList{"丙公司", "10.2.0.1", "10.2.0.2"}));
    // Four servers are stored, and the last two keys belong to the second pair. Each entry must
    // carry the key of its own server, which is easy to mix up when several rows are written by
    // one statement.
    QCOMPARE((std::vector<qint64>{all[4].record, all[5].record}), (std::vector<qint64>{keys[2], keys[3]}));
    QCOMPARE(sides(all[4], "F_BZ"), QStringLiteral("-|第一行\n第二行"));
}

namespace {
// The README's command line that begins with start, in its team set-up block.
QString readmeLine(const QString &start)
{
    QFile readme(QStringLiteral(KAVRO_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype block = text.indexOf(QLatin1String("## A shared register for a team"));
    // The line break put before "start" makes it match only at the beginning of a line, and the
    // search begins at the team heading, so the same command earlier in the text is passed over.
    const qsizetype at = text.indexOf(QLatin1Char('\n') + start, block);
    // "at" is the position of the line break before the command, so the text begins at at + 1 and
    // ends before the next break. With breaks at 10 and 15 the length is 15 - 10 - 1, which is 4.
    // A missing heading or command gives an empty text, and the caller's check then fails.
    return block < 0 || at < 0 ? QString() : text.mid(at + 1, text.indexOf(QLatin1Char('\n'), at + 1) - at - 1);
}
} // namespace

// Runs the set-up the README describes against a real cluster: an owner who may make roles, a
// register made by that owner, and two people added with kavro-db. The commands are read from the
// README itself, so a change there that no longer works fails here.
void TstHistory::readmeRoleStepsWorkAsWritten()
{
    if (!TempRegister::onServer())
        QSKIP("roles are a database server's");
    // The owner as the README's superuser step makes it: a role that may make roles.
    const QString createUser = readmeLine(QStringLiteral("createuser "));
    QVERIFY2(createUser.contains(QLatin1String("--createrole")), qPrintable(createUser));
    const QString host = qEnvironmentVariable("KAVRO_TEST_PGHOST");
    const QString super = QStringLiteral("postgresql:///postgres?host=%1&user=kavro").arg(host);
    // The process number keeps the databases of two runs on one cluster apart. The names of the
    // register's three roles begin with the same text, as the clean-up at the end shows.
    const QString db = QStringLiteral("kavro_readme_%1").arg(QCoreApplication::applicationPid());
    // The statements are sent without a BEGIN, because PostgreSQL does not allow CREATE DATABASE
    // in a transaction. template0 is named so that the encoding can be chosen whatever template1
    // uses.
    TempRegister::tryAt(
        super, {"DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kavro_ops') THEN "
                "CREATE ROLE kavro_ops LOGIN CREATEROLE; END IF; END$$",
                QStringLiteral("CREATE DATABASE %1 OWNER kavro_ops TEMPLATE template0 ENCODING 'UTF8'").arg(db)});
    const QString owner = QStringLiteral("postgresql:///%1?host=%2&user=kavro_ops").arg(db, host);
    // The password goes in through standard input, and closing that channel tells the command that
    // no more will come. A command that does not finish gives -1, which cannot pass for the
    // expected 0.
    auto kavroDb = [](const QStringList &args, const QByteArray &input = {}) {
        QProcess run;
        run.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), args);
        run.write(input);
        run.closeWriteChannel();
        return run.waitForFinished(60000) ? run.exitCode() : -1;
    };
    QCOMPARE(kavroDb({"init", owner}), 0);
    // The people as the README adds them: its line for wang, and the same for a 只读 auditor.
    QStringList add = readmeLine(QStringLiteral("build/kavro-db user add ")).split(QLatin1Char(' '));
    QVERIFY2(add.size() == 9 && add[4] == QLatin1String("wang"), qPrintable(add.join(' ')));
    // Takes off the path of the program, which kavroDb supplies itself. The words then begin user,
    // add, address, wang, so index 2 is the README's address, and the test's own takes its place.
    add = add.mid(1);
    add[2] = owner;
    QCOMPARE(kavroDb(add, "wang-pass\n"), 0);
    QCOMPARE(kavroDb({"user", "add", owner, "auditor", "--role", "只读"}, "auditor-pass\n"), 0);
    // wang changes servers and is named in the history; auditor only looks.
    RegisterDb wang;
    QVERIFY(wang.open(QString(owner).replace("user=kavro_ops", "user=wang")).ok());
    QVERIFY(wang.isWritable());
    QVERIFY(wang.addServer(sampleServer()).ok());
    QCOMPARE(allEntries(wang).back().who, QStringLiteral("wang@") + deskHost());
    wang.close();
    RegisterDb auditor;
    QVERIFY(auditor.open(QString(owner).replace("user=kavro_ops", "user=auditor")).ok());
    QVERIFY(!auditor.isWritable());
    QCOMPARE(auditor.addServer(sampleServer()).status.fault, Fault::Denied);
    // The auditor may read the history, and it holds only wang's addition: the refused one left
    // nothing.
    QCOMPARE(allEntries(auditor).size(), size_t(1));
    auditor.close();
    // A later run of the suite on this cluster makes them again.
    const QString roles = QStringLiteral("DROP OWNED BY %1_admin, %1_operator, %1_readonly").arg(db);
    // Run inside the register's own database, because DROP OWNED only reaches the current
    // database, and a role that still holds rights there cannot be dropped. The connections of
    // wang and auditor are closed by now, as an open one would stop DROP DATABASE.
    TempRegister::tryAt(QString(owner).replace("user=kavro_ops", "user=kavro"), {roles});
    // The database goes first and the roles after it. kavro_ops is kept, which is why it was
    // created only if missing.
    TempRegister::tryAt(super, {QStringLiteral("DROP DATABASE %1").arg(db), "DROP ROLE wang, auditor",
                                QStringLiteral("DROP ROLE %1_admin, %1_operator, %1_readonly").arg(db)});
}

// With KAVRO_HISTORY_WRITER set, this program is the writer the kill test kills: it adds servers,
// changes their remarks and deletes some, each in its own transaction, until it is killed.
int main(int argc, char **argv)
{
    // Only the kill test sets this variable, and only for the process it starts, so an ordinary
    // run goes on to the tests below.
    const QString writeTo = qEnvironmentVariable("KAVRO_HISTORY_WRITER");
    if (!writeTo.isEmpty()) {
        QCoreApplication app(argc, argv);
        RegisterDb db;
        if (!db.open(writeTo).ok())
            return 1;
        for (int i = 0;; ++i) {
            ServerRecord s = sampleServer();
            // The counter is spread over the last three parts of the address, so each round has an
            // IP of its own. Round 70000 gives 70000 >> 16 = 1, 273 & 255 = 17 and 70000 & 255 =
            // 112, that is 10.1.17.112.
            s.ip = QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
            s.remark = QStringLiteral("r");
            s.key = db.addServer(s).value;
            if (i == 0) {
                // The first change is committed: from here on a kill leaves something to check.
                std::printf("committed\n");
                // Standard output is a pipe here and is buffered in blocks, so without the flush
                // the word would stay in memory and the waiting test would run into its time
                // limit.
                std::fflush(stdout);
            }
            for (int change = 0; change < 2; ++change) {
                // Copied anew before each change, so it matches what the last save stored; a copy
                // from before the loop would make the second save a conflict. The remark goes from
                // "r" to "r+" to "r++", which the kill test counts.
                const ServerRecord asRead = s;
                s.remark += QLatin1Char('+');
                db.updateServer(s, true, &asRead);
            }
            // Rounds 0, 3, 6 and so on delete their server again, so the history holds deletions
            // as well while two of three servers stay to be checked.
            if (i % 3 == 0)
                db.deleteServer(s.key);
        }
    }
    // The tests open windows and need a QApplication; the writer above gets by with a
    // QCoreApplication and never comes this far.
    QApplication app(argc, argv);
    TstHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
