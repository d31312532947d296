// The main window's server list: loading, search, customer filters, deletion, context menu, relayout.
#include "core/appstate.h"
#include "core/datetext.h"
#include "core/platform.h"
#include "core/records.h"
#include "editors/servereditwindow.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "mainwin/serverlistmodel.h"
#include "testsupport.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

namespace {
// Five servers, two customers sharing cabinet C1, one with an empty number, one of a customer
// named 服务器列表 and one whose customer name holds a quote.
const char *kServers = "INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) VALUES "
                       "('甲公司', 'A01', '10.0.0.1', 'C1', '2008-11-23', '2009-11-23', '', '第一行\r\n第二行'),"
                       "('乙公司', '',    '10.0.0.2', 'C2', '2008年11月23日', '', '', ''),"
                       "('甲公司', 'A03', '10.0.0.3', 'C1', '2010/3/9', '', '', ''),"
                       "('服务器列表', 'A04', '10.0.0.4', 'C3', '', '', '', ''),"
                       "('O''Neil 数据', 'A05', '10.0.0.5', 'C1', '', '', '', 'it''s')";
// The customers in the order the choosers must offer them. One of them is called 服务器列表, the very
// text that a chooser takes as the wish to see every server, and one holds a quote, doubled here
// for SQL.
const char *kCustomers = "INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '甲公司', ''), ('20002', '乙公司', ''),"
                         "('20003', '服务器列表', ''), ('20004', 'O''Neil 数据', '')";
const QStringList kAll = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};

// Asks the register itself and not the window, so that a test can tell what is stored from what is
// shown. Ordered by key, the result can be compared with kAll directly.
QStringList storedIps(const TempRegister &reg)
{
    QStringList ips;
    for (const QStringList &row : reg.rows("SELECT F_IP FROM data ORDER BY F_ID"))
        ips << row.first();
    return ips;
}

// Finds an item of the list's menu by its whole text, whether or not it is visible at the moment.
// Callers use the result at once, so the text given must be exactly that of an existing item; for
// any other the result is null.
QAction *menuItem(MainWindow &main, const QString &text)
{
    for (QAction *a : child<QMenu>(&main, MainNames::menu)->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// Each test starts with a new register of five servers and four customers and a new window on it,
// made by init and taken down by cleanup. Most tests change the register behind the window through
// m_reg, act on the window through m_main, and compare what is listed, stored and said.
class TstServerList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readFailureClearsAtTheNextGoodRead();

    void listsEveryServerInStoredOrder();
    void search_data();
    void search();
    void searchWithNoFieldChosenDoesNothing();
    void customerFilter_data();
    void customerFilter();
    void filterStaysAcrossAdditionsDeletionsAndSqlReload();
    void deletion_data();
    void deletion();
    void cancelledDeletionChangesNothing();
    void deletingTheLastServerLeavesAnEmptyList();
    void deletionWithoutSelectionAsksNothing();
    void failedDeletionIsReported_data();
    void failedDeletionIsReported();
    void contextMenuAnywhereOnTheList();
    void modifyHandOffNeedsANumberedRow();
    void readFailuresAreSaidAndKeepTheRows_data();
    void readFailuresAreSaidAndKeepTheRows();
    void listFollowsAnotherProgramOnReturn();
    void registerFileReplacedMeanwhile();
    void ownChangesReadNothingAgain();
    void containsTextSearch_data();
    void containsTextSearch();
    void containsFollowsTyping();
    void ipRangeSearch_data();
    void ipRangeSearch();
    void registerWithoutTextIndexSaysSoOnce();
    void relayout_data();
    void relayout();
    void commandButtonsOpenModalWindows_data();
    void commandButtonsOpenModalWindows();
    void keysOnTheList_data();
    void keysOnTheList();
    void bulkItemsOnlyWithSeveralRows();
    void bulkDeletion_data();
    void bulkDeletion();
    void bulkRenewal_data();
    void bulkRenewal();
    void bulkCustomerChange();
    void menuFromTheKeyboard_data();
    void menuFromTheKeyboard();
    void bulkRetirement_data();
    void bulkRetirement();
    void aboutNamesVersionLocationAndEngine();
    void layoutKeptAcrossRestart();
    void unusableLayoutIsNotKept_data();
    void unusableLayoutIsNotKept();
    void customerChoosersCompleteWhatIsTyped();

private:
    void selectRows(const QStringList &ips);
    // Declared before m_main so that, being destroyed in reverse order, the window goes before the
    // register it works on. cleanup keeps the same order.
    std::unique_ptr<TempRegister> m_reg;
    std::unique_ptr<MainWindow> m_main;
};

// The order matters: the state shared by the whole program is put back first, then the rows are
// stored, and only then is the window made, so that its first load already finds them.
// waitForLists lets that load finish before the test begins.
void TstServerList::init()
{
    resetProgramState();
    m_reg = std::make_unique<TempRegister>();
    QVERIFY(m_reg->exec(kServers));
    QVERIFY(m_reg->exec(kCustomers));
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
}

// The window has the register open, so it must be gone before the register is.
void TstServerList::cleanup()
{
    m_main.reset();
    m_reg.reset();
}

// The list is filled in two ways, by the load at the start and by reloadServerListBySql, and both
// must give the same cells, order and row values.
void TstServerList::listsEveryServerInStoredOrder()
{
    MainWindow &main = *m_main;
    QCOMPARE(listedIps(main), kAll);
    // The columns as shown, which are not in the order of the table: the customer, first in the
    // INSERT, is the seventh column here. The remark keeps its line break.
    const QStringList first = {"A01", "10.0.0.1", "C1", "2008-11-23", "2009-11-23", "", "甲公司", "第一行\r\n第二行"};
    for (int c = 0; c < 8; ++c)
        QCOMPARE(main.serverList()->cellText(0, c), first[c]);
    QCOMPARE(main.serverList()->cellText(1, 3), QStringLiteral("2008年11月23日")); // stored text, unformatted
    // Each row carries the key of its server, which is how a command on a row finds the record:
    // the third row has key 3.
    QCOMPARE(main.serverList()->itemValue(2), 3);
    main.reloadServerListBySql();
    QCOMPARE(listedIps(main), kAll);
    for (int c = 0; c < 8; ++c)
        QCOMPARE(main.serverList()->cellText(0, c), first[c]);
    QCOMPARE(main.serverList()->itemValue(4), 5);
    QStringList names;
    auto *combo = child<QComboBox>(&main, MainNames::customerCombo);
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    // Two entries stand before the customers, neither of them among the rows init stored in kehu:
    // the invitation to choose and the default customer. The others follow in stored order.
    QCOMPARE(names, (QStringList{"请选择客户", "默认客户", "甲公司", "乙公司", "服务器列表", "O'Neil 数据"}));
}

// Fields 0 to 3 are number, IP, customer and cabinet. They compare the whole text exactly, so
// case, a missing part or one blank too many finds nothing, unlike the search for a part of a text
// tested further down.
void TstServerList::search_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ips");
    QTest::newRow("number") << 0 << "A01" << QStringList{"10.0.0.1"};
    QTest::newRow("number, other case") << 0 << "a01" << QStringList{};
    // An empty text is a value like any other here: it finds the one server whose number is empty
    // instead of listing all.
    QTest::newRow("empty text lists empty numbers only") << 0 << "" << QStringList{"10.0.0.2"};
    QTest::newRow("ip") << 1 << "10.0.0.3" << QStringList{"10.0.0.3"};
    QTest::newRow("partial ip") << 1 << "10.0" << QStringList{};
    QTest::newRow("ip with trailing blank") << 1 << "10.0.0.3 " << QStringList{};
    QTest::newRow("customer") << 2 << "甲公司" << QStringList{"10.0.0.1", "10.0.0.3"};
    QTest::newRow("customer with quote") << 2 << "O'Neil 数据" << QStringList{"10.0.0.5"};
    QTest::newRow("cabinet") << 3 << "C1" << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5"};
    // The quotes are part of the text looked for. Were the text pasted into the SQL, the condition
    // would be true for every row and all five servers would be listed.
    QTest::newRow("injection finds nothing") << 3 << "' OR '1'='1" << QStringList{};
}

void TstServerList::search()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QStringList, ips);
    ::search(*m_main, field, text);
    QCOMPARE(listedIps(*m_main), ips);
    // listMode is 1 while a filter is in force, even one that finds nothing, and 0 while every
    // server is listed.
    QCOMPARE(appState().listMode, 1);
    QCOMPARE(m_reg->count("data"), 5);
}

// A search for C2 is made first, so that there is a filter, a mode and a list that a careless
// second search could spoil.
void TstServerList::searchWithNoFieldChosenDoesNothing()
{
    ::search(*m_main, 3, "C2");
    const ServerQuery filter = m_main->currentQuery();
    // Index -1 is how a combo box says that nothing is chosen. It must be caught before it is
    // taken as the number of a field.
    child<QComboBox>(m_main.get(), MainNames::searchField)->setCurrentIndex(-1);
    child<QPushButton>(m_main.get(), MainNames::searchButton)->click();
    QCOMPARE(appState().listMode, 1);
    QCOMPARE(m_main->currentQuery(), filter);
    QCOMPARE(listedIps(*m_main), QStringList{"10.0.0.2"});
}

// The window has two customer choosers with a button each, one above and one below the list. Every
// case runs on both, which must act alike.
void TstServerList::customerFilter_data()
{
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<int>("mode");
    for (bool upper : {false, true}) {
        const char *which = upper ? "upper: " : "lower: ";
        QTest::addRow("%s甲公司", which) << upper << "甲公司" << QStringList{"10.0.0.1", "10.0.0.3"} << 1;
        // The invitation to choose is taken as a customer's name. No server has it, so the list
        // becomes empty and the mode is that of a filter.
        QTest::addRow("%s请选择客户 lists that name", which) << upper << "请选择客户" << QStringList{} << 1;
        QTest::addRow("%s服务器列表 lists all", which) << upper << "服务器列表" << kAll << 0;
        QTest::addRow("%squote in name", which) << upper << "O'Neil 数据" << QStringList{"10.0.0.5"} << 1;
    }
}

// A search for C2 comes first, so the tests see what choosing a customer does to a filter already
// there. At the end the button for all servers must undo any of the choices.
void TstServerList::customerFilter()
{
    QFETCH(bool, upper);
    QFETCH(QString, customer);
    QFETCH(QStringList, ips);
    QFETCH(int, mode);
    ::search(*m_main, 3, "C2"); // a filter beforehand
    const ServerQuery before = m_main->currentQuery();
    auto *combo = child<QComboBox>(m_main.get(), upper ? MainNames::customerCombo1 : MainNames::customerCombo);
    combo->setCurrentIndex(combo->findText(customer));
    child<QPushButton>(m_main.get(), upper ? MainNames::customerButton1 : MainNames::customerButton)->click();
    QCOMPARE(listedIps(*m_main), ips);
    QCOMPARE(appState().listMode, mode);
    // Listing everything this way changes the mode but leaves the filter in place, so mode and
    // filter have to be read together: a filter alone does not mean that the list is narrowed.
    if (mode == 0)
        QCOMPARE(m_main->currentQuery(), before); // 服务器列表 keeps the filter text
    child<QPushButton>(m_main.get(), MainNames::showAllButton)->click();
    QCOMPARE(listedIps(*m_main), kAll);
    QCOMPARE(appState().listMode, 0);
}

// The filter outlives changes to the list. fillServerList reads with it, reloadServerListBySql
// reads without it but does not forget it, and a deletion afterwards brings the filtered list
// back.
void TstServerList::filterStaysAcrossAdditionsDeletionsAndSqlReload()
{
    MainWindow &main = *m_main;
    ::search(main, 3, "C1");
    QVERIFY(m_reg->exec("INSERT INTO data (F_IP, F_JG) VALUES ('10.0.0.6', 'C1'), ('10.0.0.7', 'C9')"));
    main.fillServerList(); // as after an addition
    QCOMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5", "10.0.0.6"}));
    main.reloadServerListBySql(); // as after a modification: every server, mode and filter kept
    QCOMPARE(listedIps(main).size(), 7);
    QCOMPARE(appState().listMode, 1);
    QCOMPARE(main.currentQuery(), ServerQuery::equal(ServerQuery::Field::Cabinet, "C1"));
    // This server is outside the filter and can be chosen only because the reload just before
    // listed every server.
    selectRowShowing(main, "10.0.0.7");
    // The answer is laid ready before the command runs, because the question is asked and answered
    // inside the call.
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    main.deleteSelectedServer();
    QCOMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5", "10.0.0.6"}));
    QVERIFY(!storedIps(*m_reg).contains("10.0.0.7"));
}

// Deleting is tried from each state the list can be in, because what is shown afterwards depends
// on it: the filter in force decides, not the rows that were visible.
void TstServerList::deletion_data()
{
    QTest::addColumn<QString>("how"); // what the list shows when the row is deleted
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QStringList>("listedAfter");
    QTest::newRow("whole table") << "all"
                                 << "10.0.0.3" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"};
    QTest::newRow("under a search") << "search"
                                    << "10.0.0.5" << QStringList{"10.0.0.1", "10.0.0.3"};
    QTest::newRow("under a customer filter") << "customer"
                                             << "10.0.0.3" << QStringList{"10.0.0.1"};
    QTest::newRow("after the SQL reload") << "sql"
                                          << "10.0.0.4" << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5"};
}

// Brings the list into the state named by how, deletes through the menu as a user would, and then
// compares the register, the list and both boxes.
void TstServerList::deletion()
{
    QFETCH(QString, how);
    QFETCH(QString, ip);
    QFETCH(QStringList, listedAfter);
    MainWindow &main = *m_main;
    // The case "sql" needs a search too: without a filter in force the reload would have nothing
    // to ignore.
    if (how == "search" || how == "sql")
        ::search(main, 3, "C1");
    if (how == "customer") {
        auto *combo = child<QComboBox>(&main, MainNames::customerCombo1);
        combo->setCurrentIndex(combo->findText("甲公司"));
        child<QPushButton>(&main, MainNames::customerButton1)->click();
    }
    if (how == "sql")
        main.reloadServerListBySql();
    selectRowShowing(main, ip);
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    menuItem(main, "删除数据")->trigger();
    // The register must lose this one server and no other, whatever part of it the list was
    // showing.
    QStringList expected = kAll;
    expected.removeAll(ip);
    QCOMPARE(storedIps(*m_reg), expected);
    QCOMPARE(listedIps(main), listedAfter);
    const QList<MessageBox::Shown> shown = MessageBox::shown();
    // First the question, then the result; a third box would mean that something was reported
    // twice.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, QStringLiteral("服务器数据删除后将不可恢复，是否真的要删除？"));
    QCOMPARE(shown[0].title, std::optional<QString>("信息"));
    QCOMPARE(shown[0].style, 0x21);
    QCOMPARE(shown[1].text, QStringLiteral("服务器数据已删除！"));
    QCOMPARE(shown[1].title, std::optional<QString>("信息"));
    QCOMPARE(shown[1].style, 0x40);
}

// Cancel has to leave the register, the list and the chosen row as they were, and no second box
// may follow, since there is no result to tell.
void TstServerList::cancelledDeletionChangesNothing()
{
    MainWindow &main = *m_main;
    main.serverList()->setSelectedRow(1);
    MessageBox::setNextAnswer(MsgAnswer::Cancel);
    main.deleteSelectedServer();
    QCOMPARE(storedIps(*m_reg), kAll);
    QCOMPARE(listedIps(main), kAll);
    QCOMPARE(main.serverList()->selectedRow(), 1);
    QCOMPARE(MessageBox::shown().size(), 1);
}

void TstServerList::deletingTheLastServerLeavesAnEmptyList()
{
    MainWindow &main = *m_main;
    QVERIFY(m_reg->exec("DELETE FROM data WHERE F_ID > 1"));
    // The four servers were deleted behind the window, so the list is read again first; otherwise
    // row 0 would be chosen in a list that still shows five.
    main.fillServerList();
    main.serverList()->setSelectedRow(0);
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    main.deleteSelectedServer();
    QCOMPARE(m_reg->count("data"), 0);
    // An empty result is a good read and has to clear the list. This is the opposite of a failed
    // read, after which the old rows stay.
    QCOMPARE(main.serverList()->rowCount(), 0);
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据已删除！"));
}

void TstServerList::deletionWithoutSelectionAsksNothing()
{
    MainWindow &main = *m_main;
    // Row -1 clears the selection. The command must then complain before it asks anything, so no
    // answer is laid ready for it.
    main.serverList()->setSelectedRow(-1);
    main.deleteSelectedServer();
    QCOMPARE(storedIps(*m_reg), kAll);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("您选择的数据错误，请重新选择！"));
    QCOMPARE(MessageBox::shown()[0].style, 0x10);
}

// Two reasons for a deletion not to happen. A text that starts with "refuse:" names the event the
// register is to turn down; any other text is run as SQL.
void TstServerList::failedDeletionIsReported_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::addColumn<QStringList>("storedAfter");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("style");
    QTest::newRow("database refuses") << "refuse:BEFORE DELETE ON data" << kAll << "数据库操作失败，数据未保存！"
                                      << 0x10;
    // Another program deleted it first: nothing failed, the server is simply gone.
    QTest::newRow("record vanished") << "DELETE FROM data WHERE F_IP='10.0.0.2'"
                                     << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"}
                                     << "服务器数据不存在，可能已被删除！" << 0x30;
}

// A failed deletion must leave the window agreeing with the register: the list is read again
// whether the server is still there or already gone, and the last box gives the reason.
void TstServerList::failedDeletionIsReported()
{
    QFETCH(QString, sabotage);
    QFETCH(QStringList, storedAfter);
    QFETCH(QString, message);
    QFETCH(int, style);
    MainWindow &main = *m_main;
    selectRowShowing(main, "10.0.0.2");
    // Done after the row was chosen, so the window acts on a server whose state has changed since
    // it was read. mid(7) cuts off the seven characters of "refuse:" and leaves the event.
    QVERIFY(sabotage.startsWith("refuse:") ? m_reg->refuse(sabotage.mid(7)) : m_reg->exec(sabotage));
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    main.deleteSelectedServer();
    QCOMPARE(storedIps(*m_reg), storedAfter);
    QCOMPARE(listedIps(main), storedAfter); // reloaded either way
    QCOMPARE(MessageBox::shown().last().text, message);
    QCOMPARE(MessageBox::shown().last().title, std::optional<QString>("澜汀提示"));
    QCOMPARE(MessageBox::shown().last().style, style);
}

void TstServerList::readFailuresAreSaidAndKeepTheRows_data()
{
    QTest::addColumn<QString>("sabotage");
    QTest::newRow("table gone") << "ALTER TABLE data RENAME TO data_gone";
    QTest::newRow("another program holds an exclusive lock") << "lock";
}

// A search that cannot be read must say so once and leave the old rows on the screen. In the
// locked case the same search is tried again after the lock is gone and must work without
// restarting the window.
void TstServerList::readFailuresAreSaidAndKeepTheRows()
{
    QFETCH(QString, sabotage);
    MainWindow &main = *m_main;
    QCOMPARE(listedIps(main), kAll);
    std::unique_ptr<QSqlDatabase> locker;
    if (sabotage == "lock") {
        // The lock used here is one of SQLite's file locks, so this case makes sense only for a
        // register kept in a file.
        SQLITE_FILE_ONLY();
        // A connection under a name of its own, beside the one the window uses; it plays the other
        // program.
        locker = std::make_unique<QSqlDatabase>(QSqlDatabase::addDatabase("QSQLITE", "locker"));
        locker->setDatabaseName(m_reg->dbPath());
        QVERIFY(locker->open());
        QSqlQuery q(*locker);
        // Needed beside BEGIN EXCLUSIVE: with a write-ahead log that statement still lets others
        // read, and the search would succeed.
        QVERIFY(q.exec("PRAGMA locking_mode=EXCLUSIVE"));
        QVERIFY(q.exec("BEGIN EXCLUSIVE"));
        // Writes without altering any value, so that the lock is truly taken for writing; the
        // ROLLBACK below undoes even that.
        QVERIFY(q.exec("UPDATE data SET F_BH=F_BH"));
    } else {
        QVERIFY(m_reg->exec(sabotage));
    }
    ::search(main, 3, "C1");
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("读取数据库失败，请稍后重试！"));
    QCOMPARE(MessageBox::shown()[0].style, 0x10);
    QCOMPARE(main.serverList()->rowCount(), kAll.size()); // the rows shown stay
    if (locker) {
        // The query is a temporary and ends with this line. Qt wants every query and every copy of
        // a connection gone before removeDatabase, hence the order: roll back, close, reset,
        // remove.
        QSqlQuery(*locker).exec("ROLLBACK");
        locker->close();
        locker.reset();
        QSqlDatabase::removeDatabase("locker");
        MessageBox::clearShown();
        ::search(main, 3, "C1");
        QCOMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5"}));
        QVERIFY(MessageBox::shown().isEmpty());
    }
}

// The window looks for changes by others when it becomes active. The event is sent by hand, so the
// test needs no window manager and decides itself when the user comes back.
void TstServerList::listFollowsAnotherProgramOnReturn()
{
    MainWindow &main = *m_main;
    selectRowShowing(main, "10.0.0.3");
    // Another program adds one server, deletes another and changes a third.
    QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('乙公司', 'A06', '10.0.0.6')"));
    QVERIFY(m_reg->exec("DELETE FROM data WHERE F_IP='10.0.0.1'"));
    QVERIFY(m_reg->exec("UPDATE data SET F_BH='A04-theirs' WHERE F_IP='10.0.0.4'"));
    QCOMPARE(listedIps(main), kAll); // not before the user comes back
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&main, &back);
    QCOMPARE(listedIps(main), (QStringList{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}));
    QCOMPARE(main.serverList()->cellText(2, 0), QStringLiteral("A04-theirs"));
    QCOMPARE(main.serverList()->cellText(main.serverList()->selectedRow(), 1), QStringLiteral("10.0.0.3"));
    // Nothing changed since: coming back reads nothing (the selection is left alone).
    main.serverList()->setSelectedRow(0);
    QApplication::sendEvent(&main, &back);
    // The row was moved to 0 by hand just before. Had the list been read again, the test could not
    // count on finding that choice untouched.
    QCOMPARE(main.serverList()->selectedRow(), 0);
}

// Field 5 looks for the typed text anywhere in a server's texts, without regard to case or to full
// and half width, and ignores blanks at the ends. Percent and underscore are plain characters.
void TstServerList::containsTextSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ips");
    QTest::newRow("part of an IP") << "0.0.3" << QStringList{"10.0.0.3"};
    QTest::newRow("full-width digits") << QString::fromUtf8("０.０.３") << QStringList{"10.0.0.3"};
    QTest::newRow("lower case finds upper") << "a0" << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
    QTest::newRow("full-width upper case, blanks around")
        << QString::fromUtf8("　ＮＥＩＬ ") << QStringList{"10.0.0.5"};
    QTest::newRow("mixed case") << "o'nEIL" << QStringList{"10.0.0.5"};
    QTest::newRow("customer name in two characters") << "公司" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    QTest::newRow("second line of a remark") << "第二行" << QStringList{"10.0.0.1"};
    QTest::newRow("a date as stored") << "2008年11" << QStringList{"10.0.0.2"};
    QTest::newRow("percent is itself") << "%" << QStringList{};
    // Were the underscore a wildcard for one character, this would find A01.
    QTest::newRow("underscore is itself") << "A_1" << QStringList{};
    // Nothing is left once the blanks are dropped, and an empty part is held by every text; field
    // 0 above treats an empty text quite differently.
    QTest::newRow("empty: every server") << "  " << kAll;
    QTest::newRow("found nowhere") << "zz" << QStringList{};
}

void TstServerList::containsTextSearch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, ips);
    MainWindow &main = *m_main;
    auto *field = child<QComboBox>(&main, MainNames::searchField);
    QCOMPARE(field->itemText(5), QStringLiteral("包含文字"));
    ::search(main, 5, typed);
    // This search is answered in the background, so the list is waited for; the exact searches on
    // fields 0 to 3 are compared at once.
    QTRY_COMPARE(listedIps(main), ips);
    // The rule the list follows for a server stored meanwhile is the same one.
    const ServerQuery query = ServerQuery::containing(typed);
    for (const QString &ip : kAll) {
        const QStringList row =
            m_reg
                ->rows(QStringLiteral("SELECT F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data "
                                      "WHERE F_IP = '%1'")
                           .arg(ip))
                .value(0);
        // The key is 1 for each record because the rule looks at the texts only. The SELECT above
        // names its columns in the order of the fields of ServerRecord, which this list of values
        // depends on.
        const ServerRecord r{1, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]};
        QCOMPARE(query.matches(r), ips.contains(ip));
    }
}

// With field 5 chosen the list follows the box as it is typed in, with no press of the button. The
// test types in steps and waits for the list after each one.
void TstServerList::containsFollowsTyping()
{
    MainWindow &main = *m_main;
    child<QComboBox>(&main, MainNames::searchField)->setCurrentIndex(5);
    auto *box = child<QLineEdit>(&main, MainNames::searchText);
    QTest::keyClicks(box, "0.0.");
    QTRY_COMPARE(listedIps(main), kAll);
    QTest::keyClicks(box, "4");
    // The box now holds "0.0.4", since the key adds to what was typed before.
    QTRY_COMPARE(listedIps(main), QStringList{"10.0.0.4"});
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTRY_COMPARE(listedIps(main), kAll); // an empty text lists every server
    // The other fields still wait for 搜索.
    child<QComboBox>(&main, MainNames::searchField)->setCurrentIndex(1);
    QTest::keyClicks(box, "10.0.0.2");
    // Nothing should happen, so there is nothing to wait for; a fixed time is given in which a
    // search started by mistake would show itself.
    QTest::qWait(300);
    QCOMPARE(listedIps(main), kAll);
}

// Blocks as typed into the box. A refused text leaves all five servers listed, which is why those
// rows expect kAll together with the message.
void TstServerList::ipRangeSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("ips"); // empty with no message: refused, list unchanged
    QTest::addColumn<bool>("refused");
    QTest::newRow("CIDR") << "10.0.0.0/30" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"} << false;
    QTest::newRow("range reversed") << "10.0.0.5-10.0.0.4" << QStringList{"10.0.0.4", "10.0.0.5"} << false;
    QTest::newRow("prefix") << "10.0." << kAll << false;
    // A sound block with no server in it empties the list and shows no box; only a text that is no
    // block is refused.
    QTest::newRow("nothing in it") << "192.168.0.0/16" << QStringList{} << false;
    QTest::newRow("no block") << "10.0.0" << kAll << true;
    QTest::newRow("words") << QString::fromUtf8("甲公司") << kAll << true;
}

void TstServerList::ipRangeSearch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, ips);
    QFETCH(bool, refused);
    MainWindow &main = *m_main;
    logIn(main);
    QCOMPARE(child<QComboBox>(&main, MainNames::searchField)->itemText(6), QStringLiteral("IP 段"));
    // Enter in the box presses 搜索.
    child<QComboBox>(&main, MainNames::searchField)->setCurrentIndex(6);
    auto *box = child<QLineEdit>(&main, MainNames::searchText);
    box->setText(typed);
    QTest::keyClick(box, Qt::Key_Return);
    // Compared without waiting: unlike field 5, the list is already there when the key press
    // returns.
    QCOMPARE(listedIps(main), ips);
    if (refused) {
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("请输入正确的IP段，例如 192.168.1.0/24！"));
        QCOMPARE(MessageBox::shown()[0].style, MsgStyle::Information);
        return;
    }
    QVERIFY(MessageBox::shown().isEmpty());
    QTRY_COMPARE(child<QStatusBar>(&main, MainNames::statusBar)->currentMessage(),
                 QStringLiteral("显示 %1 台，共 5 台服务器，已到期 1 台，30 天内到期 0 台").arg(ips.size()));
}

// A register without its text index must still be searchable, and the window should say why it is
// slow, once and only when such a search is made.
void TstServerList::registerWithoutTextIndexSaysSoOnce()
{
    // The window from init already found the index when it opened the register. It is closed
    // before the index is dropped, and a new one is made on the changed register.
    m_main.reset();
    const bool onServer = TempRegister::onServer();
    // In a file the index is a table with three triggers on data, and the triggers go before the
    // table they write to; on the server a single DROP INDEX does it.
    for (const char *sql : {"DROP TRIGGER data_text_insert", "DROP TRIGGER data_text_delete",
                            "DROP TRIGGER data_text_update", "DROP TABLE data_text"})
        if (!onServer)
            QVERIFY(m_reg->exec(QString::fromLatin1(sql)));
    if (onServer)
        QVERIFY(m_reg->exec(QStringLiteral("DROP INDEX data_text")));
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
    MainWindow &main = *m_main;
    logIn(main);
    auto *status = child<QStatusBar>(&main, MainNames::statusBar);
    const QString hint = QStringLiteral("此数据库未建立全文索引，查找较慢，请用 kavro-db upgrade 升级");
    QVERIFY(status->currentMessage() != hint);
    // Other searches say nothing of it.
    ::search(main, 0, "A01");
    QVERIFY(status->currentMessage() != hint);
    // The first search by any part says it, and still finds by scanning.
    ::search(main, 5, "公司");
    // Compared at once, before the result is waited for: the hint is up while the slow search
    // still runs.
    QCOMPARE(status->currentMessage(), hint);
    QTRY_COMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    // Typing on keeps the hint up a while; later searches do not say it again.
    auto *box = child<QLineEdit>(&main, MainNames::searchText);
    box->clear();
    QTest::keyClicks(box, "A0");
    QTRY_COMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
    QCOMPARE(status->currentMessage(), hint);
    // The hint gives way to the usual counts by itself within ten seconds. Four servers are shown,
    // the ones whose number holds A0.
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(),
                              QStringLiteral("显示 4 台，共 5 台服务器，已到期 1 台，30 天内到期 0 台"), 10000);
    ::search(main, 5, "公司");
    // The search is the same one that brought the hint the first time, so its absence now comes
    // from having been said and not from the kind of search.
    QVERIFY(status->currentMessage() != hint);
}

// The window must know its own writes from those of others. If its own deletion counted as a
// foreign change, each return to the window would read the whole list again.
void TstServerList::ownChangesReadNothingAgain()
{
    MainWindow &main = *m_main;
    // Reading the list anew resets its model, while taking out one deleted row does not, so the
    // number of resets tells how often the list was read again.
    QSignalSpy resets(main.serverList()->model(), &QAbstractItemModel::modelReset);
    selectRowShowing(main, "10.0.0.2");
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    main.deleteSelectedServer();
    QCOMPARE(storedIps(*m_reg).size(), kAll.size() - 1);
    // Coming back after the program's own deletion: nothing to read again.
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&main, &back);
    QCOMPARE(resets.count(), 0);
    // Another program's change still is read.
    QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('乙公司', 'A06', '10.0.0.6')"));
    QApplication::sendEvent(&main, &back);
    // Exactly one reset: the foreign insert is noticed once, and the earlier deletion is not
    // counted late.
    QCOMPARE(resets.count(), 1);
    QVERIFY(listedIps(main).contains("10.0.0.6"));
}

// The register file is swapped under the open window. On systems that allow this an open handle
// goes on reading the old file, so the window has to notice that the path now leads to another
// one.
void TstServerList::registerFileReplacedMeanwhile()
{
    SQLITE_FILE_ONLY();
    MainWindow &main = *m_main;
    QEvent back(QEvent::WindowActivate);
#ifdef Q_OS_WIN
    QSKIP("Windows does not let an open file be replaced");
#endif
    // Another register is put in the file's place (a copy brought from another desk).
    TempRegister other;
    QVERIFY(other.exec("INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('丙', 'Z1', '192.168.9.1')"));
    QString error;
    QVERIFY2(platform::replaceFile(other.dbPath(), m_reg->dbPath(), &error), qPrintable(error));
    QApplication::sendEvent(&main, &back);
    QCOMPARE(listedIps(main), QStringList{"192.168.9.1"});
    QCOMPARE(main.serverList()->cellText(0, 0), QStringLiteral("Z1"));
    // Then something that is no register: the window says the register cannot be read.
    const QString junk = m_reg->programDir() + "/junk";
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a register");
    f.close();
    QVERIFY2(platform::replaceFile(junk, m_reg->dbPath(), &error), qPrintable(error));
    QApplication::sendEvent(&main, &back);
    // Said in the status bar, because nobody asked for a read: it was started by the window
    // becoming active.
    QCOMPARE(child<QStatusBar>(&main, MainNames::statusBar)->currentMessage(),
             QStringLiteral("读取数据库失败，请稍后重试！"));
}

// The menu has to open over the empty part of the list too. As no row is chosen afterwards, the
// items that need one must complain instead of acting.
void TstServerList::contextMenuAnywhereOnTheList()
{
    MainWindow &main = *m_main;
    main.show();
    QMenu *menu = child<QMenu>(&main, MainNames::menu);
    ReportList *list = main.serverList();
    // Empty space below the last row, with no row selected.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(20, list->viewport()->height() - 5));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    menuItem(main, "关于澜汀")->trigger(); // says what the program is; changes nothing
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().title, std::optional<QString>("关于澜汀"));
    MessageBox::clearShown();
    QCOMPARE(storedIps(*m_reg), kAll);
    // 查看数据 checks the row as 修改数据 does.
    for (const char *item : {"修改数据", "查看数据"}) {
        MessageBox::clearShown();
        menuItem(main, item)->trigger();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("您选择的数据错误，请重新选择！"));
        QVERIFY(!MessageBox::shown()[0].title.has_value());
    }
}

void TstServerList::modifyHandOffNeedsANumberedRow()
{
    MainWindow &main = *m_main;
    selectRowShowing(main, "10.0.0.2"); // empty number
    main.modifySelectedServer();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].style, 0x10);
    QVERIFY(main.editWindows().isEmpty());
    selectRowShowing(main, "10.0.0.3");
    main.modifySelectedServer();
    QCOMPARE(main.editWindows().size(), 1);
    QVERIFY(main.editWindows()[0]->isVisible());
    // The edit window does not block the main window, unlike those for adding and for settings.
    QVERIFY(!main.editWindows()[0]->isModal());
}

// The expected places follow from the window's size. The frame is 8 narrower and 54 lower than the
// window, the list 12 and 102, and the search row starts 78 above the bottom: for 600 x 450 that
// is 592 x 396, 588 x 348 and 372.
void TstServerList::relayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<int>("searchTop");
    QTest::newRow("designed 600 x 450") << QSize(600, 450) << QRect(2, 3, 592, 396) << QRect(2, 21, 588, 348) << 372;
    QTest::newRow("smallest 596 x 401") << QSize(596, 401) << QRect(2, 3, 588, 347) << QRect(2, 21, 584, 299) << 323;
    QTest::newRow("large 1280 x 1000") << QSize(1280, 1000) << QRect(2, 3, 1272, 946) << QRect(2, 21, 1268, 898) << 922;
}

// Widgets fall into three groups: the frame and the list grow with the window, the row under the
// list moves with the lower edge, and the row above the list stays where it is.
void TstServerList::relayout()
{
    QFETCH(QSize, size);
    QFETCH(QRect, frame);
    QFETCH(QRect, list);
    QFETCH(int, searchTop);
    MainWindow &main = *m_main;
    main.show();
    main.resize(size);
    QCOMPARE(child<QWidget>(&main, MainNames::frame)->geometry(), frame);
    QCOMPARE(main.serverList()->geometry(), list);
    const std::pair<QString, QRect> searchRow[] = {
        {MainNames::searchField, {4, searchTop, 82, 20}},      {MainNames::searchText, {89, searchTop, 150, 20}},
        {MainNames::searchButton, {243, searchTop, 60, 20}},   {MainNames::customerCombo, {318, searchTop, 82, 20}},
        {MainNames::customerButton, {404, searchTop, 60, 20}},
    };
    for (const auto &[name, geometry] : searchRow)
        QCOMPARE(child<QWidget>(&main, name)->geometry(), geometry);
    // The row above the list, at the same place for every size.
    const std::pair<QString, QRect> fixed[] = {
        {MainNames::showAllButton, {380, -1, 110, 20}}, {MainNames::customerCombo1, {80, 2, 90, 20}},
        {MainNames::customerButton1, {172, 2, 60, 20}}, {MainNames::addButton, {234, 2, 72, 20}},
        {MainNames::settingsButton, {308, 2, 72, 20}},
    };
    for (const auto &[name, geometry] : fixed)
        QCOMPARE(child<QWidget>(&main, name)->geometry(), geometry);
    QCOMPARE(child<QWidget>(&main, MainNames::statusBar)->geometry().bottom(), size.height() - 5);
    // Back to the designed size: everything returns.
    main.resize(600, 450);
    // Places must be worked out from the present size and not by adding to the former one, or
    // errors would pile up over many resizes.
    QCOMPARE(main.serverList()->geometry(), QRect(2, 21, 588, 348));
}

void TstServerList::commandButtonsOpenModalWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::newRow("添加列表") << MainNames::addButton << "ServerAddWindow"
                              << "数据添加窗口";
    QTest::newRow("功能设置") << MainNames::settingsButton << "SettingsWindow"
                              << "功能设置";
}

// A click on either button does not return until the window it opens is closed, so the test has to
// look at that window and close it from inside the wait.
void TstServerList::commandButtonsOpenModalWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    QFETCH(QString, title);
    m_main->show();
    QString seenName, seenTitle;
    bool seenModal = false;
    // Set before the click. It fires in the event loop of the modal window, notes what is open and
    // closes it; set after the click it would never run, since the click would not return.
    QTimer::singleShot(0, this, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            seenName = modal->objectName();
            seenTitle = modal->windowTitle();
            seenModal = modal->isModal();
            modal->close();
        }
    });
    child<QPushButton>(m_main.get(), button)->click(); // returns once the window is closed
    QCOMPARE(seenName, window);
    QCOMPARE(seenTitle, title);
    QVERIFY(seenModal);
    QCOMPARE(storedIps(*m_reg), kAll);
}

// Selects the rows that show the given IPs, in list order and not in the order given; an IP that
// is not listed is passed over. The current row is not moved, which matters for commands that act
// on one row.
void TstServerList::selectRows(const QStringList &ips)
{
    ReportList *list = m_main->serverList();
    list->clearSelection();
    for (int r = 0; r < list->rowCount(); ++r)
        if (ips.contains(list->cellText(r, 1)))
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// An empty key sequence stands for the double-click, which is done with the mouse. The effect
// names the branch of checks that keysOnTheList goes through.
void TstServerList::keysOnTheList_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");
    QTest::newRow("Enter") << QKeySequence(Qt::Key_Return) << "modify";
    QTest::newRow("keypad Enter") << QKeySequence(Qt::Key_Enter) << "modify";
    QTest::newRow("double-click") << QKeySequence() << "modify";
    QTest::newRow("Delete") << QKeySequence(Qt::Key_Delete) << "delete";
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << "all";
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << "search box";
    QTest::newRow("Ctrl+N") << QKeySequence(Qt::CTRL | Qt::Key_N) << "add window";
}

void TstServerList::keysOnTheList()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    MainWindow &main = *m_main;
    main.show();
    // Keys and focus work only in an active window, and becoming one takes the window system a
    // moment.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // A search first, so that F5 has something to undo.
    child<QComboBox>(&main, MainNames::searchField)->setCurrentIndex(3);
    child<QLineEdit>(&main, MainNames::searchText)->setText("C1");
    main.search();
    QCOMPARE(listedIps(main), (QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.5"}));
    ReportList *list = main.serverList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    QString modal;
    // Meant for Ctrl+N, whose window is modal and would hold the test inside the key press. The
    // name is kept for the comparison below, as the window itself is closed by then.
    QTimer::singleShot(200, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            modal = w->objectName();
            w->close();
        }
    });
    // Laid ready for the Delete key, so that its question is answered and no server is lost.
    MessageBox::setNextAnswer(MsgAnswer::Cancel);
    if (keys.isEmpty()) {
        const QPoint at = list->visualRect(list->model()->index(1, 1)).center();
        // A user's double-click begins with an ordinary press and release, so these are sent first
        // and the list sees the same row of events.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    } else
        QTest::keySequence(list, keys);
    if (effect == "modify") {
        QTRY_COMPARE(main.editWindows().size(), 1);
        QCOMPARE(main.editWindows().first()->serverKey(), 3);
        main.editWindows().first()->close();
    } else if (effect == "delete") {
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据删除后将不可恢复，是否真的要删除？"));
        QCOMPARE(storedIps(*m_reg), kAll); // answered Cancel
    } else if (effect == "all") {
        // F5 does more than read again: it lifts the search for C1 and lists all five.
        QCOMPARE(listedIps(main), kAll);
    } else if (effect == "search box") {
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&main, MainNames::searchText));
    } else {
        QTRY_COMPARE(modal, QStringLiteral("ServerAddWindow"));
    }
    // The menu names the keys of its items.
    QCOMPARE(menuItem(main, "修改数据")->shortcut(), QKeySequence(Qt::Key_Return));
    QCOMPARE(menuItem(main, "删除数据")->shortcut(), QKeySequence(Qt::Key_Delete));
}

// The four commands for several servers are offered only while more than one row is selected; with
// a single row the ordinary items do.
void TstServerList::bulkItemsOnlyWithSeveralRows()
{
    MainWindow &main = *m_main;
    auto *menu = child<QMenu>(&main, MainNames::menu);
    const QStringList bulk{"删除所选服务器…", "续期所选服务器…", "更改所选服务器的客户…", "下架所选服务器…"};
    auto shown = [&] {
        QStringList items;
        // The menu sets the visibility of its items when it is about to show. Sending that signal
        // brings them up to date without opening the menu, which would have to be closed again.
        emit menu->aboutToShow();
        for (QAction *a : menu->actions())
            if (a->isVisible() && bulk.contains(a->text()))
                items << a->text();
        return items;
    };
    selectRows({"10.0.0.2"});
    QCOMPARE(shown(), QStringList{});
    selectRows({"10.0.0.2", "10.0.0.4"});
    QCOMPARE(shown(), bulk);
    // Ctrl+A selects every row.
    main.serverList()->selectAll();
    QCOMPARE(main.serverList()->selectedCount(), 5);
    QCOMPARE(shown(), bulk);
    // The commands that act on one row take the current one.
    main.serverList()->setCurrentIndex(main.serverList()->model()->index(3, 0));
    main.serverList()->selectAll();
    // All rows are selected, but the current one is still row 3, so commands for a single server
    // act on that and not on the first selected row.
    QCOMPARE(main.serverList()->selectedRow(), 3);
}

// Several servers are deleted together or not at all: when the register refuses the second of
// three, the first is back as well.
void TstServerList::bulkDeletion_data()
{
    QTest::addColumn<QString>("refusedIp"); // the database refuses to delete this one
    QTest::addColumn<bool>("answerYes");    // else the box is closed with Enter: its default
    QTest::addColumn<QStringList>("storedAfter");
    QTest::addColumn<QString>("said");
    QTest::newRow("all three") << "" << true << QStringList{"10.0.0.2", "10.0.0.4"} << "已删除 3 台服务器。";
    QTest::newRow("Enter keeps them") << "" << false << kAll << "";
    QTest::newRow("the second refused: none") << "10.0.0.3" << true << kAll << "数据库操作失败，数据未保存！";
}

// deleteSelectedServer chooses by the number of selected rows: with three it asks another question
// than for one server, with another style and other buttons.
void TstServerList::bulkDeletion()
{
    QFETCH(QString, refusedIp);
    QFETCH(bool, answerYes);
    QFETCH(QStringList, storedAfter);
    QFETCH(QString, said);
    MainWindow &main = *m_main;
    // The refusal is tied to one IP, so the first server can be deleted and the trouble comes in
    // the middle of the work.
    if (!refusedIp.isEmpty())
        QVERIFY(m_reg->refuse("BEFORE DELETE ON data", QStringLiteral("OLD.F_IP = '%1'").arg(refusedIp)));
    selectRows({"10.0.0.1", "10.0.0.3", "10.0.0.5"});
    // Without an answer laid ready the box gives its default, as if closed with Enter, and that
    // must keep the servers.
    if (answerYes)
        MessageBox::setNextAnswer(MsgAnswer::Yes);
    main.deleteSelectedServer(); // Delete with several rows selected
    // The register keeps its history: the question says where they can be had back; No the default.
    QCOMPARE(MessageBox::shown().first().text,
             QStringLiteral("确定要删除选中的 3 台服务器吗？删除后可在“已删除的服务器…”中恢复。"));
    QCOMPARE(MessageBox::shown().first().style, 0x124);
    // One box when the answer was no, since nothing was done; two when it was yes, the second
    // telling the result or the failure.
    QCOMPARE(MessageBox::shown().size(), said.isEmpty() ? 1 : 2);
    if (!said.isEmpty())
        QCOMPARE(MessageBox::shown().last().text, said);
    QCOMPARE(storedIps(*m_reg), storedAfter);
    QCOMPARE(listedIps(main), storedAfter);
}

// A renewal either adds months to each server's own date or, with 0 months, sets one date for all.
// Adding needs a date to start from: an expiry such as 下个月 is left alone and listed in a second
// box.
void TstServerList::bulkRenewal_data()
{
    QTest::addColumn<int>("months");
    QTest::addColumn<QString>("setTo");
    QTest::addColumn<QString>("refusedIp");
    QTest::addColumn<QStringList>("expiresAfter"); // of 10.0.0.1 to 10.0.0.5
    QTest::addColumn<QStringList>("said");
    // The expiry texts before anything is done. 2024/1/31 has to keep its slashes in the cases
    // that change nothing, which shows that the text was not rewritten along the way.
    const QStringList none{"2009-11-23", "", "2024/1/31", "", "下个月"};
    QTest::newRow("a year") << 12 << ""
                            << "" << QStringList{"2010-11-23", "", "2025-01-31", "", "下个月"}
                            << QStringList{"已续期 2 台服务器。",
                                           "以下 1 台服务器的到期时间不是日期，未续期：\n10.0.0.5（下个月）"};
    // A month after 31 January would be 31 February, so the last day of that month is taken: 29
    // February, as 2024 is a leap year. The result is written with dashes whatever form the old
    // text had.
    QTest::newRow("a month from the 31st")
        << 1 << ""
        << "" << QStringList{"2009-12-23", "", "2024-02-29", "", "下个月"}
        << QStringList{"已续期 2 台服务器。", "以下 1 台服务器的到期时间不是日期，未续期：\n10.0.0.5（下个月）"};
    // Setting a date does not look at the old one, so the server with 下个月 is changed too and no
    // second box follows.
    QTest::newRow("one date for all") << 0 << "2028-01-07"
                                      << "" << QStringList{"2028-01-07", "", "2028-01-07", "", "2028-01-07"}
                                      << QStringList{"已续期 3 台服务器。"};
    // One refused update takes back the other, yet the server whose text is no date is still
    // reported.
    QTest::newRow("one refused: none") << 12 << ""
                                       << "10.0.0.3" << none
                                       << QStringList{
                                              "数据库操作失败，数据未保存！",
                                              "以下 1 台服务器的到期时间不是日期，未续期：\n10.0.0.5（下个月）"};
    // 设为 with the box emptied: no date, nothing rewritten.
    QTest::newRow("set to no date: none") << 0 << ""
                                          << "" << none << QStringList{"请选择续期后的到期时间！"};
    // Only four expiry texts remain, as one server is gone. The rest are untouched: the user chose
    // three servers, and a change to some of them is not what was asked for.
    QTest::newRow("one deleted meanwhile: none")
        << 12 << ""
        << "deleted" << QStringList{"2009-11-23", "", "", "下个月"}
        << QStringList{"选中的服务器中有 1 台已被他人删除，没有做任何修改，请重新选择！"};
}

void TstServerList::bulkRenewal()
{
    QFETCH(int, months);
    QFETCH(QString, setTo);
    QFETCH(QString, refusedIp);
    QFETCH(QStringList, expiresAfter);
    QFETCH(QStringList, said);
    MainWindow &main = *m_main;
    // Written as another program writes dates: nothing but a renewal may rewrite it.
    QVERIFY(m_reg->exec("UPDATE data SET F_DQ = '2024/1/31' WHERE F_IP = '10.0.0.3'"));
    QVERIFY(m_reg->exec("UPDATE data SET F_DQ = '下个月' WHERE F_IP = '10.0.0.5'"));
    if (!refusedIp.isEmpty() && refusedIp != "deleted")
        QVERIFY(m_reg->refuse("BEFORE UPDATE ON data", QStringLiteral("OLD.F_IP = '%1'").arg(refusedIp)));
    // The dates were changed behind the window, so the list is read again before rows are chosen
    // in it.
    main.showAllServers();
    selectRows({"10.0.0.1", "10.0.0.3", "10.0.0.5"});
    if (refusedIp == "deleted") // by another program, after the rows were chosen
        QVERIFY(m_reg->exec("DELETE FROM data WHERE F_IP = '10.0.0.3'"));
    const int entries = m_reg->count("jilu");
    // An empty setTo gives an invalid QDate, which Renewal carries just as an emptied date box
    // would.
    main.renewServers(main.selectedKeys(), Renewal{months, QDate::fromString(setTo, Qt::ISODate)});
    QStringList texts;
    for (const MessageBox::Shown &m : MessageBox::shown())
        texts << m.text;
    QCOMPARE(texts, said);
    QStringList expires;
    for (const QStringList &row : m_reg->rows("SELECT coalesce(F_DQ, '') FROM data ORDER BY F_IP"))
        expires << row.first();
    QCOMPARE(expires, expiresAfter);
    // jilu gets one entry for each renewed server. The number is read out of the message itself:
    // in "已续期 2 台服务器。" the digit is at position 4, after three characters and a blank. A renewal
    // that did nothing must leave no entry.
    if (said.first().startsWith("已续期"))
        QCOMPARE(m_reg->count("jilu"), entries + int(said.first().mid(4, 1).toInt()));
    else
        QCOMPARE(m_reg->count("jilu"), entries);
}

void TstServerList::menuFromTheKeyboard_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("Shift+F10, one row") << QKeySequence(Qt::SHIFT | Qt::Key_F10) << QStringList{"10.0.0.3"};
    QTest::newRow("Menu key, one row") << QKeySequence(Qt::Key_Menu) << QStringList{"10.0.0.3"};
    QTest::newRow("Shift+F10, several rows")
        << QKeySequence(Qt::SHIFT | Qt::Key_F10) << QStringList{"10.0.0.2", "10.0.0.3"};
}

// The menu opened by key must be the one the mouse gets, with the same items, and stand at the
// current row, since there is no pointer to place it by.
void TstServerList::menuFromTheKeyboard()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QStringList, rows);
    MainWindow &main = *m_main;
    logIn(main);
    selectRows(rows);
    ReportList *list = main.serverList();
    list->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QMenu *menu = main.listMenu();
    QVERIFY(!menu->isVisible());
    QTest::keySequence(list, keys);
    QTRY_VERIFY(menu->isVisible());
    // At the current row, with every item the mouse's menu has.
    const QRect row = list->visualRect(list->currentIndex());
    const QPoint rowOnScreen = list->viewport()->mapToGlobal(row.bottomLeft());
    // The menu should open at the lower edge of the row. One row's height and two pixels are
    // allowed, as its exact place is not fixed by the test.
    QVERIFY2(qAbs(menu->pos().y() - rowOnScreen.y()) <= row.height() + 2,
             qPrintable(QStringLiteral("%1 vs %2").arg(menu->pos().y()).arg(rowOnScreen.y())));
    QStringList shown;
    for (QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            shown << a->text();
    // The eight items for one server or none, in menu order. With two rows selected the four
    // commands for several servers follow at the end.
    QStringList expected{"查看数据",  "修改数据",  "删除数据",        "关于澜汀",
                         "导出列表…", "导入表格…", "已删除的服务器…", "操作记录…"};
    if (rows.size() > 1)
        expected << "删除所选服务器…"
                 << "续期所选服务器…"
                 << "更改所选服务器的客户…"
                 << "下架所选服务器…";
    QCOMPARE(shown, expected);
    menu->close();
}

// Retiring sets 下架时间 for each server and brings a later expiry forward to that day: 2030-06-01
// becomes 2026-12-11. An expiry already past, such as 2009-11-23, stays, and so does a text that
// is no date.
void TstServerList::bulkRetirement_data()
{
    QTest::addColumn<QDate>("day"); // invalid: the box emptied
    QTest::addColumn<QStringList>(
        "after"); // 到期时间|下架时间 of 10.0.0.1 (2009-11-23), 10.0.0.3 (2030-06-01), 10.0.0.5 (下个月)
    QTest::addColumn<QString>("said");
    QTest::newRow("today") << QDate(2026, 12, 11)
                           << QStringList{"2009-11-23|2026-12-11", "2026-12-11|2026-12-11", "下个月|2026-12-11"}
                           << "已下架 3 台服务器。";
    QTest::newRow("no date: none") << QDate() << QStringList{"2009-11-23|", "2030-06-01|", "下个月|"}
                                   << "请选择下架时间！";
}

void TstServerList::bulkRetirement()
{
    QFETCH(QDate, day);
    QFETCH(QStringList, after);
    QFETCH(QString, said);
    MainWindow &main = *m_main;
    QVERIFY(m_reg->exec("UPDATE data SET F_XJ = ''"));
    QVERIFY(m_reg->exec("UPDATE data SET F_DQ = '2030-06-01' WHERE F_IP = '10.0.0.3'"));
    QVERIFY(m_reg->exec("UPDATE data SET F_DQ = '下个月' WHERE F_IP = '10.0.0.5'"));
    // Shows the dates just written behind the window before the rows are chosen.
    main.showAllServers();
    selectRows({"10.0.0.1", "10.0.0.3", "10.0.0.5"});
    const int entries = m_reg->count("jilu");
    main.retireServers(main.selectedKeys(), day);
    QCOMPARE(MessageBox::shown().last().text, said);
    QStringList stored;
    // Both dates are joined with a bar, so a row such as "2009-11-23|" tells an empty 下架时间 apart
    // from a missing expiry.
    for (const QStringList &row : m_reg->rows("SELECT coalesce(F_DQ, ''), coalesce(F_XJ, '') FROM data "
                                              "WHERE F_IP IN ('10.0.0.1', '10.0.0.3', '10.0.0.5') ORDER BY F_IP"))
        stored << row.join('|');
    QCOMPARE(stored, after);
    QCOMPARE(m_reg->count("jilu"), entries + (day.isValid() ? 3 : 0)); // one entry each
}

// Moves several servers to another customer in one step, with an entry in jilu for each, and
// changes none of them when one cannot be written.
void TstServerList::bulkCustomerChange()
{
    MainWindow &main = *m_main;
    selectRows({"10.0.0.1", "10.0.0.4"});
    QVERIFY(main.setCustomerOf(main.selectedKeys(), "乙公司"));
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("已把 2 台服务器改为属于“乙公司”。"));
    QCOMPARE(m_reg->rows("SELECT F_IP FROM data WHERE F_KH = '乙公司' ORDER BY F_IP"),
             (QList<QStringList>{{"10.0.0.1"}, {"10.0.0.2"}, {"10.0.0.4"}}));
    // Each server changed has its entry in the change history, signed by this desk.
    QCOMPARE(m_reg->rows("SELECT J_MC FROM jilu WHERE J_CZ = '修改' ORDER BY J_MC"),
             (QList<QStringList>{{"10.0.0.1"}, {"10.0.0.4"}}));
    // Another program changed one of them after it was read: nothing is changed.
    selectRows({"10.0.0.3", "10.0.0.5"});
    const std::vector<qint64> keys = main.selectedKeys();
    QVERIFY(m_reg->refuse("BEFORE UPDATE ON data", "OLD.F_IP = '10.0.0.5'"));
    QVERIFY(!main.setCustomerOf(keys, "乙公司") || MessageBox::shown().last().text == "数据库操作失败，数据未保存！");
    QCOMPARE(m_reg->rows("SELECT F_KH FROM data WHERE F_IP IN ('10.0.0.3', '10.0.0.5') ORDER BY F_IP"),
             (QList<QStringList>{{"甲公司"}, {"O'Neil 数据"}}));
}

// The box tells which register the window works on, so its text differs between a file and a
// server.
void TstServerList::aboutNamesVersionLocationAndEngine()
{
    menuItem(*m_main, "关于澜汀")->trigger();
    QCOMPARE(MessageBox::shown().size(), 1);
    const QString text = MessageBox::shown().last().text;
    QCOMPARE(MessageBox::shown().last().title, std::optional<QString>("关于澜汀"));
    QVERIFY2(text.startsWith(QStringLiteral("澜汀网络服务器管理系统\n版本 1.0\n")), qPrintable(text));
    QVERIFY2(text.contains(TempRegister::onServer() ? QStringLiteral("引擎：PostgreSQL ")
                                                    : QStringLiteral("引擎：SQLite 3.")),
             qPrintable(text));
    // The path is compared with the separators of the platform, as the user sees it. For a server
    // the address is shown instead, and it must not carry a password.
    if (!TempRegister::onServer())
        QVERIFY2(text.contains(QDir::toNativeSeparators(m_reg->dbPath())), qPrintable(text));
    else
        QVERIFY2(text.contains("postgresql") && !text.contains("password="), qPrintable(text));
}

// Ends the window and makes another on the same register: size, column widths, sort order and
// chosen search field must come back. Then the widening of the columns is tried, starting from
// widths that were restored.
void TstServerList::layoutKeptAcrossRestart()
{
    // The first start: the window's own size and widths.
    QCOMPARE(m_main->size(), QSize(600, 450));
    QCOMPARE(m_main->serverList()->columnWidth(1), 100);
    logIn(*m_main);
    m_main->resize(760, 520);
    // Lets the resize be handled before a column is set by hand; done later, it could scale the
    // new width as well.
    QApplication::processEvents();
    m_main->serverList()->setColumnWidth(1, 150);
    // The signal is sent as a click on the heading would send it. The first one sorts upward and
    // the second turns the order round.
    m_main->serverList()->horizontalHeader()->sectionClicked(4); // 到期时间, ascending
    m_main->serverList()->horizontalHeader()->sectionClicked(4); // then descending
    child<QComboBox>(m_main.get(), MainNames::searchField)->setCurrentIndex(5);
    const QStringList sorted = listedIps(*m_main);
    m_main.reset(); // the program ends
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
    QCOMPARE(m_main->size(), QSize(760, 520));
    QCOMPARE(m_main->serverList()->columnWidth(1), 150);
    QCOMPARE(m_main->currentOrder().column, 4);
    QVERIFY(m_main->currentOrder().descending);
    QCOMPARE(listedIps(*m_main), sorted);
    QCOMPARE(child<QComboBox>(m_main.get(), MainNames::searchField)->currentIndex(), 5);
    // A wider window widens every column in proportion.
    logIn(*m_main);
    const int before = m_main->serverList()->columnWidth(4);
    const int listBefore = m_main->serverList()->width();
    // The list is a fixed amount narrower than the window, so adding the list's own width to the
    // window exactly doubles the list: 748 becomes 1496 as the window goes from 760 to 1508.
    m_main->resize(760 + listBefore, 520);
    QApplication::processEvents();
    QCOMPARE(m_main->serverList()->width(), 2 * listBefore);
    // Widths are whole pixels, so one pixel of rounding is allowed. Column 1 goes from the 150 set
    // by hand to 300.
    QVERIFY(qAbs(m_main->serverList()->columnWidth(4) - 2 * before) <= 1);
    QVERIFY(qAbs(m_main->serverList()->columnWidth(1) - 300) <= 1);
}

// Size and column widths are judged apart: a window larger than the screen falls back to the first
// size but keeps its columns, and useless widths fall back while the size is kept.
void TstServerList::unusableLayoutIsNotKept_data()
{
    QTest::addColumn<QRect>("kept");          // the window's kept size and place
    QTest::addColumn<QVariantList>("widths"); // the kept column widths
    QTest::addColumn<QSize>("shownSize");
    QTest::addColumn<bool>("defaultWidths");
    const QVariantList fine{60, 90, 70, 80, 80, 80, 70, 120};
    const QSize first(600, 450);
    QTest::newRow("a sound layout is kept") << QRect(40, 30, 700, 500) << fine << QSize(700, 500) << false;
    QTest::newRow("larger than the screen") << QRect(0, 0, 100001, 100001) << fine << first << false;
    QTest::newRow("on no screen") << QRect(30000, 30000, 700, 500) << fine << QSize(700, 500)
                                  << false; // brought onto one
    // Columns of no width could not be seen, nor easily pulled open again with the mouse, so the
    // whole set is given up.
    QTest::newRow("zero widths") << QRect(40, 30, 700, 500) << QVariantList{0, 0, 0, 0, 0, 0, 0, 0} << QSize(700, 500)
                                 << true;
    // A single bad width is enough to drop all eight, the seven sound ones included.
    QTest::newRow("negative widths") << QRect(40, 30, 700, 500) << QVariantList{-5, 90, 70, 80, 80, 80, 70, 120}
                                     << QSize(700, 500) << true;
}

void TstServerList::unusableLayoutIsNotKept()
{
    QFETCH(QRect, kept);
    QFETCH(QVariantList, widths);
    QFETCH(QSize, shownSize);
    QFETCH(bool, defaultWidths);
    {
        // As an earlier run would have saved it.
        QWidget shape;
        shape.setGeometry(kept);
        // The same ini file that the window reads. The block ends before the new window is made,
        // so that the QSettings object is gone and its values are written out.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "kavro", "layout");
        settings.setValue("geometry", shape.saveGeometry());
        settings.setValue("columns", widths);
    }
    m_main.reset();
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
    logIn(*m_main);
    QCOMPARE(m_main->size(), shownSize);
    // Part of the window must be on the screen, so a place such as 30000, 30000 may not be used as
    // it was saved.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(m_main->frameGeometry()));
    QList<int> shown;
    for (int c = 0; c < 8; ++c)
        shown << m_main->serverList()->columnWidth(c);
    if (defaultWidths)
        QCOMPARE(shown.first(), 50); // the first start's
    for (int w : shown)
        QVERIFY(w >= 16);
    // What is saved back is what was shown.
    m_main->close();
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "kavro", "layout");
    QWidget again;
    // The saved geometry is in Qt's own form, so it is read by giving it to a plain widget and
    // asking that for its size.
    again.restoreGeometry(settings.value("geometry").toByteArray());
    QCOMPARE(again.size(), shownSize);
    QVariantList saved = settings.value("columns").toList();
    QCOMPARE(saved.size(), 8);
    QCOMPARE(saved.first().toInt(), shown.first());
}

// Both choosers can be typed in: the completer offers names that hold the typed text anywhere, in
// any case, and a name typed in full works like a chosen one.
void TstServerList::customerChoosersCompleteWhatIsTyped()
{
    for (const QString &name : {MainNames::customerCombo, MainNames::customerCombo1}) {
        auto *combo = child<QComboBox>(m_main.get(), name);
        QVERIFY(combo->isEditable());
        QCompleter *completer = combo->completer();
        QVERIFY(completer);
        // Any part of a name, in the customers' own order.
        completer->setCompletionPrefix("公司");
        QStringList offered;
        // A completer gives one offer at a time: setCurrentRow steps through them and
        // currentCompletion reads each, which keeps the order they are offered in.
        for (int i = 0; i < completer->completionCount(); ++i) {
            completer->setCurrentRow(i);
            offered << completer->currentCompletion();
        }
        QCOMPARE(offered, (QStringList{"甲公司", "乙公司"}));
        completer->setCompletionPrefix("neil");
        QCOMPARE(completer->completionCount(), 1);
        // A name typed whole filters the list as a chosen one does.
        combo->setEditText("乙公司");
        child<QPushButton>(m_main.get(),
                           name == MainNames::customerCombo ? MainNames::customerButton : MainNames::customerButton1)
            ->click();
        QCOMPARE(listedIps(*m_main), QStringList{"10.0.0.2"});
        // The two fixed entries and the four customers. An editable combo box may add what was
        // typed as a new item, and this one must not.
        QCOMPARE(combo->count(), 6); // typing adds no item
    }
}

// A failed read puts a message in the status bar that has to go away by itself. The failure is
// played by sending the model's own signal, so the register stays sound and the next read
// succeeds.
void TstServerList::readFailureClearsAtTheNextGoodRead()
{
    MainWindow &main = *m_main;
    logIn(main);
    auto *status = child<QStatusBar>(&main, MainNames::statusBar);
    // Waits for the usual counts first; if they came later, they could wipe out the failure
    // message before it is looked for.
    QTRY_VERIFY(status->currentMessage().startsWith(QStringLiteral("共 ")));
    // A page of the list could not be read while painting (a server away for a moment).
    auto *model = qobject_cast<ServerListModel *>(main.serverList()->rowModel());
    QVERIFY(model);
    emit model->readFailed(QStringLiteral("server closed the connection unexpectedly"));
    QTRY_COMPARE(status->currentMessage(), QStringLiteral("读取数据库失败，请稍后重试！"));
    // Nobody presses F5: the next read that works takes the message away.
    QTRY_VERIFY_WITH_TIMEOUT(status->currentMessage() != QStringLiteral("读取数据库失败，请稍后重试！"), 10000);
    // A failure while painting is told in the status bar only: a box could come up again and again
    // as the list is painted.
    QVERIFY(MessageBox::shown().isEmpty());
}

// Windows, menus and focus are tested here, which need a full QApplication.
QTEST_MAIN(TstServerList)
#include "tst_serverlist.moc"
