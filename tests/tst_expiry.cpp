// Expiry at a glance: row colours and notes, the status-bar summary, the expiring-servers search,
// sortable columns and `kavro-db expiring`, on a register whose dates are counted from today.
#include "core/appstate.h"
#include "core/backgroundsearch.h"
#include "core/datetext.h"
#include "core/engine/sqlite/sqliteengine.h"
#include "core/registerdb.h"
#include "editors/serveraddwindow.h"
#include "editors/servereditwindow.h"
#include "editors/serverform_names.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "testsupport.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <climits>

namespace {
QString day(int fromToday)
{
    return dateToText(QDate::currentDate().addDays(fromToday));
}

// Six servers: expired, due today, due in 30 and 31 days, and two whose 到期时间 is no date.
QString servers()
{
    return QStringLiteral("INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_DQ) VALUES "
                          "('张三', 'SV-10', '10.0.0.1', 'C1', '%1'),"
                          "('阿里', 'SV-9',  '10.0.0.2', 'C2', '%2'),"
                          "('重庆', 'SV-2',  '10.0.0.3', 'C1', 'soon'),"
                          "('北京', 'SV-1',  '10.0.0.4', 'C3', '%3'),"
                          "('阿里', 'SV-3',  '10.0.0.5', 'C1', '%4'),"
                          "('华东', 'SV-4',  '10.0.0.6', 'C2', '2009年13月1日')")
        .arg(day(-1), QDate::currentDate().toString("yyyy/M/d"), day(30), day(31));
}

void clickTitle(MainWindow &main, int column)
{
    QHeaderView *header = main.serverList()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

QString statusText(MainWindow &main)
{
    return child<QStatusBar>(&main, MainNames::statusBar)->currentMessage();
}

QVariant cellData(MainWindow &main, const QString &ip, int column, int role)
{
    const int row = int(listedIps(main).indexOf(ip));
    QAbstractItemModel *model = main.serverList()->model();
    return model->data(model->index(row, column), role);
}

// By 到期时间, both ways, the register's keys must be in the order dueDate gives (retired servers
// and texts that are no date last both ways, ties in stored order), and its summary must count as
// expiryOf does, as the register now stands.
void compareWithDueDates(RegisterDb &db)
{
    const QDate today = QDate::currentDate();
    const std::vector<qint64> stored = db.serverKeys(ServerQuery::all()).value;
    const std::vector<ServerRecord> records = db.servers(stored).value;
    QCOMPARE(records.size(), stored.size());
    for (bool descending : {false, true}) {
        std::vector<std::pair<qint64, qint64>> due; // (rank, key), no date last
        for (const ServerRecord &r : records) {
            const QDate d = dueDate(r.expires, r.unracked, today);
            const qint64 rank = !d.isValid() ? LLONG_MAX : descending ? -d.toJulianDay() : d.toJulianDay();
            due.emplace_back(rank, r.key);
        }
        std::stable_sort(due.begin(), due.end(), [](auto &a, auto &b) { return a.first < b.first; });
        std::vector<qint64> expected;
        for (const auto &[rank, key] : due)
            expected.push_back(key);
        QCOMPARE(db.serverKeys(ServerQuery::all(), ServerOrder{4, descending}).value, expected);
    }
    qint64 expired = 0, soon = 0;
    for (const ServerRecord &r : records) {
        const Expiry e = expiryOf(r.expires, r.unracked, today);
        expired += e.state == Expiry::Expired;
        soon += e.state == Expiry::Soon;
    }
    const ExpirySummary summary = db.expirySummary().value;
    QCOMPARE(summary.servers, qint64(records.size()));
    QCOMPARE(summary.expired, expired);
    QCOMPARE(summary.soon, soon);
}
} // namespace

class TstExpiry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowColoursAndNotes_data();
    void rowColoursAndNotes();
    void anotherDayRecolours();
    void midnightsAddNoTimers();
    void summaryAfterLoginAndEveryChange();
    void summaryOfAnEmptyRegister();
    void countsApartEndWithTheLastChange();
    void summaryCountsWhatASearchShows();
    void expiringSearch_data();
    void expiringSearch();
    void sortCycles_data();
    void sortCycles();
    void sortByExpiryWithAndWithoutIndexes_data();
    void sortByExpiryWithAndWithoutIndexes();
    void sortAndSummaryFollowEveryChange_data();
    void sortAndSummaryFollowEveryChange();
    void sortAndSummaryFollowOtherProgramsWrites_data();
    void sortAndSummaryFollowOtherProgramsWrites();
    void sortKeepsTheServerShownUnderModifyAndDelete();
    void savesGoWhereTheSortPutsThem_data();
    void savesGoWhereTheSortPutsThem();
    void sortSurvivesSearchesAndFilters();
    void kavroDbExpiring();
    void retiredServers_data();
    void retiredServers();
    void dayOfAddingInUnrackedChangesNothing();

private:
    std::unique_ptr<TempRegister> m_reg;
    std::unique_ptr<MainWindow> m_main;
};

void TstExpiry::init()
{
    resetProgramState();
    m_reg = std::make_unique<TempRegister>();
    QVERIFY(m_reg->exec(servers()));
    QVERIFY(m_reg->exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '张三', ''), ('20002', '阿里', '')"));
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
}

void TstExpiry::cleanup()
{
    m_main.reset();
    m_reg.reset();
}

void TstExpiry::rowColoursAndNotes_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QColor>("colour"); // invalid: the plain text colour
    QTest::addColumn<QString>("note");
    const QColor red(0xB0, 0, 0), amber(0x8A, 0x52, 0);
    QTest::newRow("expired yesterday") << "10.0.0.1" << red << "已过期 1 天";
    QTest::newRow("due today, older form") << "10.0.0.2" << amber << "今天到期";
    QTest::newRow("due in 30 days") << "10.0.0.4" << amber << "还有 30 天到期";
    QTest::newRow("due in 31 days") << "10.0.0.5" << QColor() << "还有 31 天到期";
    QTest::newRow("a word") << "10.0.0.3" << QColor() << "soon";
    QTest::newRow("no such month") << "10.0.0.6" << QColor() << "2009年13月1日";
}

void TstExpiry::rowColoursAndNotes()
{
    QFETCH(QString, ip);
    QFETCH(QColor, colour);
    QFETCH(QString, note);
    for (int column = 0; column < 8; ++column) {
        const QVariant fg = cellData(*m_main, ip, column, Qt::ForegroundRole);
        QCOMPARE(fg.isValid() ? fg.value<QColor>() : QColor(), colour);
    }
    QCOMPARE(cellData(*m_main, ip, 4, Qt::ToolTipRole).toString(), note);
    if (colour.isValid() || note.startsWith("还有"))
        QCOMPARE(cellData(*m_main, ip, 4, Qt::AccessibleDescriptionRole).toString(), note);
    QCOMPARE(cellData(*m_main, ip, 1, Qt::ToolTipRole).toString(), ip); // other cells: their text
}

void TstExpiry::anotherDayRecolours()
{
    // After midnight the same register reads a day on.
    m_main->setToday(QDate::currentDate().addDays(1));
    QCOMPARE(cellData(*m_main, "10.0.0.2", 4, Qt::ToolTipRole).toString(), QStringLiteral("已过期 1 天"));
    QCOMPARE(cellData(*m_main, "10.0.0.5", 4, Qt::ToolTipRole).toString(), QStringLiteral("还有 30 天到期"));
    QVERIFY(cellData(*m_main, "10.0.0.5", 0, Qt::ForegroundRole).isValid());
}

void TstExpiry::midnightsAddNoTimers()
{
    logIn(*m_main);
    QTRY_VERIFY(!statusText(*m_main).isEmpty());
    auto *midnight = m_main->findChild<QTimer *>("midnight");
    QVERIFY(midnight && midnight->isActive());
    const qsizetype timers = m_main->findChildren<QTimer *>().size();
    for (int night = 0; night < 5; ++night) {
        QVERIFY(QMetaObject::invokeMethod(midnight, "timeout"));
        QVERIFY(midnight->isActive()); // set for the next midnight
    }
    QCOMPARE(m_main->findChildren<QTimer *>().size(), timers);
    QTRY_COMPARE(statusText(*m_main), QStringLiteral("共 6 台服务器，已到期 1 台，30 天内到期 2 台"));
}

void TstExpiry::summaryAfterLoginAndEveryChange()
{
    QVERIFY(statusText(*m_main).isEmpty()); // nothing before login
    logIn(*m_main);
    QTRY_COMPARE(statusText(*m_main), QStringLiteral("共 6 台服务器，已到期 1 台，30 天内到期 2 台"));
    // The summary is of the whole register, whatever the list shows.
    search(*m_main, 3, "C3");
    // An addition (already expired).
    auto add = m_main->makeAddWindow();
    child<QComboBox>(add.get(), ServerFormNames::customer)->setCurrentIndex(1);
    child<QLineEdit>(add.get(), ServerFormNames::ip)->setText("10.0.0.9");
    child<QDateEdit>(add.get(), ServerFormNames::expires)->setDate(QDate::currentDate().addDays(-3));
    MessageBox::setNextAnswer(MsgAnswer::No);
    child<QPushButton>(add.get(), ServerFormNames::actionButton)->click();
    // Read once the change is shown; with a search in force, how many the list shows comes first.
    QTRY_COMPARE(
        statusText(*m_main),
        QStringLiteral("显示 %1 台，共 7 台服务器，已到期 2 台，30 天内到期 2 台").arg(listedIps(*m_main).size()));
    // A modification moves 10.0.0.4 (due in 30 days) a year on.
    selectRowShowing(*m_main, "10.0.0.4");
    m_main->modifySelectedServer();
    ServerEditWindow *edit = m_main->editWindows().last();
    child<QDateEdit>(edit, ServerFormNames::expires)->setDate(QDate::currentDate().addYears(1));
    child<QComboBox>(edit, ServerFormNames::customer)->setCurrentIndex(1);
    child<QPushButton>(edit, ServerFormNames::actionButton)->click();
    // The list keeps its search.
    QTRY_COMPARE(
        statusText(*m_main),
        QStringLiteral("显示 %1 台，共 7 台服务器，已到期 2 台，30 天内到期 1 台").arg(listedIps(*m_main).size()));
    // A deletion of the expired one, found by another search.
    search(*m_main, 3, "C1");
    selectRowShowing(*m_main, "10.0.0.1");
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    m_main->deleteSelectedServer();
    // The deletion lists the search's servers again.
    QTRY_COMPARE(
        statusText(*m_main),
        QStringLiteral("显示 %1 台，共 6 台服务器，已到期 1 台，30 天内到期 1 台").arg(listedIps(*m_main).size()));
}

void TstExpiry::summaryCountsWhatASearchShows()
{
    logIn(*m_main);
    QTRY_COMPARE(statusText(*m_main), QStringLiteral("共 6 台服务器，已到期 1 台，30 天内到期 2 台"));
    // Enter in the search box runs the search.
    child<QComboBox>(m_main.get(), MainNames::searchField)->setCurrentIndex(3);
    auto *box = child<QLineEdit>(m_main.get(), MainNames::searchText);
    box->setText("C1");
    QTest::keyClick(box, Qt::Key_Return);
    const int shown = int(listedIps(*m_main).size());
    QVERIFY(shown > 0 && shown < 6);
    QTRY_COMPARE(statusText(*m_main),
                 QStringLiteral("显示 %1 台，共 6 台服务器，已到期 1 台，30 天内到期 2 台").arg(shown));
    // A search that finds nothing says so too; every server again: the summary alone.
    box->setText("no such cabinet");
    QTest::keyClick(box, Qt::Key_Enter);
    QTRY_COMPARE(statusText(*m_main), QStringLiteral("显示 0 台，共 6 台服务器，已到期 1 台，30 天内到期 2 台"));
    m_main->showAllServers();
    QTRY_COMPARE(statusText(*m_main), QStringLiteral("共 6 台服务器，已到期 1 台，30 天内到期 2 台"));
}

void TstExpiry::countsApartEndWithTheLastChange()
{
    // Counts asked for while one runs end in a count made after the last change, and no count
    // begun before it is delivered after it (the status bar would show stale totals).
    BackgroundSummary counter(m_reg->dbPath());
    std::vector<ExpirySummary> delivered;
    connect(&counter, &BackgroundSummary::counted, this, [&](const Status &status, const ExpirySummary &summary) {
        QVERIFY2(status.ok(), qPrintable(status.reason));
        delivered.push_back(summary);
    });
    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    for (int i = 0; i < 5; ++i) {
        ServerRecord s;
        s.ip = QStringLiteral("10.9.0.%1").arg(i);
        s.expires = day(-2);
        QVERIFY(db.addServer(s).ok());
        counter.start();
        if (i == 2)
            QTRY_VERIFY(!counter.busy()); // one count delivered on the way
    }
    QTRY_VERIFY(!counter.busy());
    QVERIFY(delivered.size() >= 2 && delivered.size() <= 5);
    QCOMPARE(delivered.back().servers, 11);
    QCOMPARE(delivered.back().expired, 6);
    QCOMPARE(delivered.back().soon, 2);
    for (size_t i = 1; i < delivered.size(); ++i)
        QVERIFY(delivered[i].servers > delivered[i - 1].servers);
}

void TstExpiry::summaryOfAnEmptyRegister()
{
    QVERIFY(m_reg->exec("DELETE FROM data"));
    QVERIFY(m_main->showSummary());
    QCOMPARE(statusText(*m_main), QStringLiteral("共 0 台服务器，已到期 0 台，30 天内到期 0 台"));
}

void TstExpiry::expiringSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ips"); // empty and refused: the list stays
    QTest::addColumn<bool>("refused");
    QTest::newRow("0: expired and due today") << "0" << QStringList{"10.0.0.1", "10.0.0.2"} << false;
    QTest::newRow("30") << "30" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4"} << false;
    QTest::newRow("full-width 31 with blanks")
        << " ３１ " << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"} << false;
    QTest::newRow("3650: every date") << "3650" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"} << false;
    QTest::newRow("3651") << "3651" << QStringList{} << true;
    QTest::newRow("negative") << "-1" << QStringList{} << true;
    QTest::newRow("words") << "一个月" << QStringList{} << true;
    QTest::newRow("empty") << "" << QStringList{} << true;
}

void TstExpiry::expiringSearch()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ips);
    QFETCH(bool, refused);
    search(*m_main, 3, "C1"); // a search in force beforehand
    const QStringList before = listedIps(*m_main);
    const ServerQuery query = m_main->currentQuery();
    search(*m_main, 4, text);
    if (refused) {
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("请输入0到3650之间的天数！"));
        QCOMPARE(MessageBox::shown()[0].style, 0x30);
        QCOMPARE(listedIps(*m_main), before);
        QCOMPARE(m_main->currentQuery(), query);
    } else {
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(listedIps(*m_main), ips);
        QCOMPARE(appState().listMode, 1);
    }
    child<QPushButton>(m_main.get(), MainNames::showAllButton)->click();
    QCOMPARE(listedIps(*m_main).size(), 6);
}

void TstExpiry::sortCycles_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("up");
    QTest::addColumn<QStringList>("down");
    // By date whatever the form; texts that are no date last both ways; ties in stored order.
    QTest::newRow("到期时间") << 4
                              << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5", "10.0.0.3", "10.0.0.6"}
                              << QStringList{"10.0.0.5", "10.0.0.4", "10.0.0.2", "10.0.0.1", "10.0.0.3", "10.0.0.6"};
    // Numbers within the text by value.
    QTest::newRow("编号") << 0 << QStringList{"10.0.0.4", "10.0.0.3", "10.0.0.5", "10.0.0.6", "10.0.0.2", "10.0.0.1"}
                          << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.6", "10.0.0.5", "10.0.0.3", "10.0.0.4"};
    // Chinese by pinyin: 阿 北 重 华 张; equal names in stored order.
    QTest::newRow("客户") << 6 << QStringList{"10.0.0.2", "10.0.0.5", "10.0.0.4", "10.0.0.3", "10.0.0.6", "10.0.0.1"}
                          << QStringList{"10.0.0.1", "10.0.0.6", "10.0.0.3", "10.0.0.4", "10.0.0.2", "10.0.0.5"};
}

void TstExpiry::sortCycles()
{
    QFETCH(int, column);
    QFETCH(QStringList, up);
    QFETCH(QStringList, down);
    if (column == 6 && !systemSortsChineseByPinyin())
        QSKIP("this system's Chinese collation does not order by pinyin (Wine's does not)");
    m_main->show();
    QHeaderView *header = m_main->serverList()->horizontalHeader();
    const QStringList stored = listedIps(*m_main);
    selectRowShowing(*m_main, "10.0.0.5");
    clickTitle(*m_main, column);
    QCOMPARE(listedIps(*m_main), up);
    // The selected server stays selected where the sort put it.
    QCOMPARE(m_main->serverList()->cellText(m_main->serverList()->selectedRow(), 1), QStringLiteral("10.0.0.5"));
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle(*m_main, column);
    QCOMPARE(listedIps(*m_main), down);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickTitle(*m_main, column);
    QCOMPARE(listedIps(*m_main), stored);
    QVERIFY(!header->isSortIndicatorShown());
}

void TstExpiry::sortByExpiryWithAndWithoutIndexes_data()
{
    // Keys a thousand apart make a register large enough, by its keys, that a file's 到期时间 index
    // is read in two halves at once, the second on a connection of its own.
    QTest::addColumn<int>("keyStep");
    QTest::newRow("keys one apart") << 1;
    QTest::newRow("keys a thousand apart") << 1000;
}

void TstExpiry::sortByExpiryWithAndWithoutIndexes()
{
    QFETCH(int, keyStep);
    if (keyStep > 1)
        SQLITE_FILE_ONLY();
    // Texts shared by many servers in every form, NULLs, words, servers a 下架时间 retires and
    // ones it does not: by 到期时间 the list is in the order dueDate gives (retired servers and
    // texts that are no date last both ways), ties in stored order, and the summary counts as
    // expiryOf does, whether the register has the indexes a file reads them from or has to read
    // its table.
    const QDate today = QDate::currentDate();
    const QStringList expires{
        day(-400), day(-1),         day(0),  today.addDays(5).toString("yyyy/M/d"),      day(5),      "soon",
        "",        "2009年13月1日", day(90), today.addDays(-1).toString("yyyy年M月d日"), " " + day(3)};
    const QStringList unracked{"", "", day(-1), day(10), "机房待定", day(-300), day(0)};
    QStringList rows;
    for (int i = 0; i < 150; ++i)
        rows << QStringLiteral("(%1'10.1.%2.%3', %4, '%5')")
                    .arg(keyStep > 1 ? QString::number((i + 1) * keyStep) + ", " : QString())
                    .arg(i / 250)
                    .arg(i % 250)
                    .arg(i % 17 == 0 ? QStringLiteral("NULL") : "'" + expires[(i * 7) % expires.size()] + "'",
                         unracked[(i * 5) % unracked.size()]);
    QVERIFY(m_reg->exec(QStringLiteral("INSERT INTO data (%1F_IP, F_DQ, F_XJ) VALUES ")
                            .arg(keyStep > 1 ? QStringLiteral("rowid, ") : QString()) +
                        rows.join(',')));
    for (bool indexes : {true, false}) {
        if (!indexes) {
            QVERIFY(m_reg->exec("DROP INDEX data_F_XJ"));
            QVERIFY(m_reg->exec("DROP INDEX data_F_DQ"));
        }
        RegisterDb db;
        QVERIFY(db.open(m_reg->dbPath()).ok());
        const qint64 halvesBefore = SqliteEngine::passesReadInHalves();
        compareWithDueDates(db);
        if (QTest::currentTestFailed())
            return;
        if (keyStep > 1 && indexes && !qEnvironmentVariableIntValue("KAVRO_SQLITE_FAST_PATH_OFF"))
            QVERIFY(SqliteEngine::passesReadInHalves() > halvesBefore);
        const ExpirySummary summary = db.expirySummary().value;
        QVERIFY(summary.expired > 0 && summary.soon > 0);
    }
}

void TstExpiry::sortAndSummaryFollowEveryChange_data()
{
    // Who changes the register between two sorts and summaries of one desk: one server due in 31
    // days becomes one that expired 5 days ago, a text as long as before, in a file of the same size.
    QTest::addColumn<QString>("by");
    QTest::newRow("this desk") << "this desk";
    QTest::newRow("another desk") << "another desk";
    QTest::newRow("another program, file in WAL mode") << "wal";
    QTest::newRow("another register read in between") << "another register";
}

void TstExpiry::sortAndSummaryFollowEveryChange()
{
    // A desk keeps what it read of the dates for its next sort and summary: whatever changes the
    // register in between, each must be that of the register as it stands.
    QFETCH(QString, by);
    if (by == "wal" && TempRegister::onServer())
        QSKIP("WAL is a mode of SQLite files");
    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    compareWithDueDates(db);
    if (QTest::currentTestFailed())
        return;
    const ExpirySummary before = db.expirySummary().value;
    const qint64 key = db.serversWithIps({"10.0.0.5"}).value.at(0).key;
    ServerRecord changed = db.server(key).value;
    changed.expires = day(-5);
    if (by == "this desk") {
        QVERIFY(db.updateServer(changed, false).ok());
    } else if (by == "another desk") {
        RegisterDb other;
        QVERIFY(other.open(m_reg->dbPath()).ok());
        QVERIFY(other.updateServer(changed, false).ok());
    } else if (by == "wal") {
        QVERIFY(m_reg->exec("PRAGMA journal_mode=WAL"));
        compareWithDueDates(db);
        QVERIFY(m_reg->exec(QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE F_IP = '10.0.0.5'").arg(day(-5))));
    } else {
        // A register made by the same steps, whose header and size may well be this one's.
        TempRegister second;
        QVERIFY(second.exec(servers()));
        QVERIFY(second.exec(QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE F_IP = '10.0.0.5'").arg(day(-5))));
        RegisterDb seconds;
        QVERIFY(seconds.open(second.dbPath()).ok());
        compareWithDueDates(seconds);
        QVERIFY(db.updateServer(changed, false).ok());
    }
    compareWithDueDates(db);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(db.expirySummary().value.expired, before.expired + 1);
    QCOMPARE(db.serverKeys(ServerQuery::all(), ServerOrder{4, false}).value.front(), key);
}

void TstExpiry::sortAndSummaryFollowOtherProgramsWrites_data()
{
    // What another program does to the file between two sorts and summaries of one desk, in three
    // steps: statements before the copy of the file is taken, statements after it, and whether that
    // copy is then put back in the file's place (as a restore by another tool would), followed by
    // statements again.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("putBack");
    QTest::addColumn<QStringList>("then");
    const QString expired = day(-5);
    const QStringList several = {
        QStringLiteral("INSERT INTO data (F_KH, F_IP, F_DQ) VALUES ('阿里', '10.0.0.7', '%1')").arg(expired),
        QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE F_IP = '10.0.0.5'").arg(expired),
        QStringLiteral("DELETE FROM data WHERE F_IP = '10.0.0.3'"),
        QStringLiteral("UPDATE data SET F_XJ = '%1' WHERE F_IP = '10.0.0.1'").arg(day(0)),
        QStringLiteral("UPDATE data SET F_DQ = NULL WHERE F_IP = '10.0.0.4'")};
    QTest::newRow("servers added, changed, retired and removed") << QStringList() << several << false << QStringList();
    QTest::newRow("a customer changed, no server")
        << QStringList() << QStringList{"UPDATE kehu SET K_KH = '阿里云' WHERE K_DD = '20002'"} << false
        << QStringList();
    QTest::newRow("the history emptied, then servers changed")
        << QStringList() << (QStringList{"DELETE FROM jilu"} + several) << false << QStringList();
    QTest::newRow("the history's triggers dropped, then servers changed")
        << QStringList() << (QStringList{"DROP TRIGGER data_jilu_update", "DROP TRIGGER data_jilu_delete"} + several)
        << false << QStringList();
    QTest::newRow("an older copy put back") << QStringList() << several << true << QStringList();
    // The copy lacks the history entries the desk last read; as many saves as it lacks number the
    // new entries as those were.
    QTest::newRow("an older copy put back, then saved past the desk's history")
        << QStringList{several.mid(0, 2)} << several.mid(2) << true
        << QStringList{QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE F_IP = '10.0.0.2'").arg(expired),
                       QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE F_IP = '10.0.0.6'").arg(expired),
                       QStringLiteral("UPDATE data SET F_BZ = 'x' WHERE F_IP = '10.0.0.5'"),
                       QStringLiteral("UPDATE data SET F_BZ = 'y' WHERE F_IP = '10.0.0.5'")};
}

void TstExpiry::sortAndSummaryFollowOtherProgramsWrites()
{
    // The desk brings what it read of the dates up to date from the history, or reads again: either
    // way each sort and summary must be that of the register as it stands.
    SQLITE_FILE_ONLY();
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, putBack);
    QFETCH(QStringList, then);
    for (const QString &sql : before)
        QVERIFY2(m_reg->exec(sql), qPrintable(sql));
    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    QByteArray copy;
    {
        QFile file(m_reg->dbPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        copy = file.readAll();
    }
    compareWithDueDates(db);
    for (const QString &sql : after) {
        QVERIFY2(m_reg->exec(sql), qPrintable(sql));
        compareWithDueDates(db);
        if (QTest::currentTestFailed())
            return;
    }
    if (putBack) {
        QFile file(m_reg->dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly)); // the same file, its bytes replaced
        QCOMPARE(file.write(copy), copy.size());
    }
    // Nothing read in between: the desk meets the file's history only as it now stands.
    for (const QString &sql : then)
        QVERIFY2(m_reg->exec(sql), qPrintable(sql));
    compareWithDueDates(db);
}

void TstExpiry::sortKeepsTheServerShownUnderModifyAndDelete()
{
    m_main->show();
    clickTitle(*m_main, 4);
    clickTitle(*m_main, 4); // by 到期时间, latest first
    selectRowShowing(*m_main, "10.0.0.4");
    m_main->modifySelectedServer();
    ServerEditWindow *edit = m_main->editWindows().last();
    QCOMPARE(child<QLineEdit>(edit, ServerFormNames::ip)->text(), QStringLiteral("10.0.0.4"));
    // Saved with a later date: the row moves up and the list stays sorted.
    child<QDateEdit>(edit, ServerFormNames::expires)->setDate(QDate::currentDate().addDays(400));
    child<QComboBox>(edit, ServerFormNames::customer)->setCurrentIndex(1);
    child<QPushButton>(edit, ServerFormNames::actionButton)->click();
    QCOMPARE(listedIps(*m_main).first(), QStringLiteral("10.0.0.4"));
    selectRowShowing(*m_main, "10.0.0.2");
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    m_main->deleteSelectedServer();
    QCOMPARE(m_reg->rows("SELECT F_IP FROM data WHERE F_IP='10.0.0.2'").size(), 0);
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.4", "10.0.0.5", "10.0.0.1", "10.0.0.3", "10.0.0.6"}));
}

void TstExpiry::savesGoWhereTheSortPutsThem_data()
{
    // In the whole list sorted by 到期时间, a server added or modified here (ip empty: a new one)
    // with these dates, in days from today (none: left empty).
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("expires");
    QTest::addColumn<int>("unracked");
    const int none = INT_MIN;
    QTest::newRow("modified to the earliest") << false << "10.0.0.5" << -400 << none;
    QTest::newRow("modified into a tie, the smaller key") << false << "10.0.0.1" << 30 << none;
    QTest::newRow("modified into a tie, latest first") << true << "10.0.0.5" << 30 << none;
    QTest::newRow("modified and kept its place") << false << "10.0.0.4" << 30 << none;
    QTest::newRow("modified to the latest, latest first") << true << "10.0.0.1" << 900 << none;
    QTest::newRow("modified and retired: last") << false << "10.0.0.1" << 5 << -1;
    QTest::newRow("modified and retired: last, latest first") << true << "10.0.0.5" << 5 << -1;
    QTest::newRow("added, the latest") << false << "" << 500 << none;
    QTest::newRow("added, the latest first") << true << "" << 500 << none;
    QTest::newRow("added into a tie") << false << "" << 30 << none;
    QTest::newRow("added, the earliest") << false << "" << -900 << none;
    QTest::newRow("added retired, latest first") << true << "" << 10 << -1;
}

void TstExpiry::savesGoWhereTheSortPutsThem()
{
    // The row goes where reading the list again would put it, and the list is not read again.
    QFETCH(bool, descending);
    QFETCH(QString, ip);
    QFETCH(int, expires);
    QFETCH(int, unracked);
    // Forty more servers, three to a day and some retired, so that the halving takes several steps.
    QStringList more;
    for (int i = 0; i < 40; ++i)
        more << QStringLiteral("('10.0.1.%1', '%2', '%3')").arg(i).arg(day(i / 3 * 7 - 40), i % 9 == 4 ? day(-2) : "");
    QVERIFY(m_reg->exec("INSERT INTO data (F_IP, F_DQ, F_XJ) VALUES " + more.join(',')));
    m_main->fillServerList();
    m_main->show();
    clickTitle(*m_main, 4);
    if (descending)
        clickTitle(*m_main, 4);
    QSignalSpy reads(m_main->serverList()->model(), &QAbstractItemModel::modelReset);
    std::unique_ptr<ServerAddWindow> add;
    QWidget *form = nullptr;
    if (ip.isEmpty()) {
        add = m_main->makeAddWindow();
        form = add.get();
        child<QLineEdit>(form, ServerFormNames::ip)->setText("10.0.0.9");
        MessageBox::setNextAnswer(MsgAnswer::No);
    } else {
        selectRowShowing(*m_main, ip);
        m_main->modifySelectedServer();
        form = m_main->editWindows().last();
    }
    child<QComboBox>(form, ServerFormNames::customer)->setCurrentIndex(1);
    child<QDateEdit>(form, ServerFormNames::expires)->setDate(QDate::currentDate().addDays(expires));
    if (unracked != INT_MIN)
        child<QDateEdit>(form, ServerFormNames::unracked)->setDate(QDate::currentDate().addDays(unracked));
    child<QPushButton>(form, ServerFormNames::actionButton)->click();

    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    QStringList expected;
    for (const ServerRecord &r : db.servers(db.serverKeys(ServerQuery::all(), ServerOrder{4, descending}).value).value)
        expected << r.ip;
    QCOMPARE(expected.size(), 46 + (ip.isEmpty() ? 1 : 0));
    QCOMPARE(listedIps(*m_main), expected);
    QCOMPARE(reads.count(), 0);
}

void TstExpiry::sortSurvivesSearchesAndFilters()
{
    if (!systemSortsChineseByPinyin())
        QSKIP("this system's Chinese collation does not order by pinyin (Wine's does not)");
    m_main->show();
    clickTitle(*m_main, 6); // by customer
    search(*m_main, 3, "C1");
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.5", "10.0.0.3", "10.0.0.1"}));
    auto *combo = child<QComboBox>(m_main.get(), MainNames::customerCombo);
    combo->setCurrentIndex(combo->findText("阿里"));
    child<QPushButton>(m_main.get(), MainNames::customerButton)->click();
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.2", "10.0.0.5"}));
    search(*m_main, 4, "30");
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.2", "10.0.0.4", "10.0.0.1"}));
    m_main->showAllServers();
    QCOMPARE(listedIps(*m_main).first(), QStringLiteral("10.0.0.2"));
}

void TstExpiry::kavroDbExpiring()
{
    const QString tool = QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");
    QVERIFY(m_reg->exec("UPDATE data SET F_BZ='a\tb' WHERE F_IP='10.0.0.1'"));
    QProcess p;
    p.start(tool, {"expiring", m_reg->dbPath()});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString today = QDate::currentDate().toString("yyyy/M/d");
    QCOMPARE(lines, (QStringList{"服务器编号\t服务器IP\t所在机柜\t客户\t到期时间\t剩余天数",
                                 "SV-10\t10.0.0.1\tC1\t张三\t" + day(-1) + "\t-1",
                                 "SV-9\t10.0.0.2\tC2\t阿里\t" + today + "\t0",
                                 "SV-1\t10.0.0.4\tC3\t北京\t" + day(30) + "\t30"}));
    p.start(tool, {"expiring", m_reg->dbPath(), "--within", "0"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count('\n'), 3);
    // None: the header alone, and still success.
    QVERIFY(m_reg->exec("DELETE FROM data"));
    p.start(tool, {"expiring", m_reg->dbPath(), "--within", "3650"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count('\n'), 1);
    p.start(tool, {"expiring", m_reg->dbPath(), "--within", "x"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 2);
    p.start(tool, {"expiring", m_reg->programDir() + "/nothing.mdb"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
}

void TstExpiry::retiredServers_data()
{
    QTest::addColumn<int>("expires");  // days from today
    QTest::addColumn<int>("unracked"); // days from today; 9999: not a date
    QTest::addColumn<QString>("state");
    QTest::newRow("off the rack after its term") << -30 << -10 << "retired";
    QTest::newRow("off the rack the day its term ended") << -30 << -30 << "retired";
    QTest::newRow("due today, off the rack today") << 0 << 0 << "retired";
    QTest::newRow("the day of adding, long before") << -30 << -400 << "expired";
    QTest::newRow("to come off the rack later") << -5 << 3 << "expired";
    QTest::newRow("not a date") << -5 << 9999 << "expired";
    QTest::newRow("due soon, the day of adding") << 10 << -300 << "soon";
    QTest::newRow("due soon, off the rack before") << 10 << -3 << "soon";
}

void TstExpiry::retiredServers()
{
    QFETCH(int, expires);
    QFETCH(int, unracked);
    QFETCH(QString, state);
    QVERIFY(m_reg->exec(QStringLiteral("INSERT INTO data (F_BH, F_IP, F_DQ, F_XJ) VALUES ('X', '10.9.0.1', '%1', '%2')")
                            .arg(day(expires), unracked == 9999 ? QStringLiteral("机房待定") : day(unracked))));
    logIn(*m_main);
    m_main->fillServerList();
    // The six of the fixture: 1 expired, 2 due within 30 days.
    const int expired = 1 + (state == "expired"), soon = 2 + (state == "soon");
    QTRY_COMPARE(statusText(*m_main),
                 QStringLiteral("共 7 台服务器，已到期 %1 台，30 天内到期 %2 台").arg(expired).arg(soon));
    const QColor colour = cellData(*m_main, "10.9.0.1", 1, Qt::ForegroundRole).value<QColor>();
    const QColor expected = state == "retired"   ? QColor(0x80, 0x80, 0x80)
                            : state == "expired" ? QColor(0xB0, 0, 0)
                                                 : QColor(0x8A, 0x52, 0);
    QCOMPARE(colour, expected);
    if (state == "retired")
        QCOMPARE(cellData(*m_main, "10.9.0.1", 4, Qt::ToolTipRole).toString(), QStringLiteral("已下架"));
    // 到期天数 leaves a retired server out; the sort puts it with those without a date.
    search(*m_main, 4, "30");
    QCOMPARE(listedIps(*m_main).contains("10.9.0.1"), state != "retired");
    child<QPushButton>(m_main.get(), MainNames::showAllButton)->click();
    clickTitle(*m_main, 4);
    const QStringList sorted = listedIps(*m_main);
    const qsizetype at = sorted.indexOf("10.9.0.1");
    if (state == "retired")
        QVERIFY2(at > sorted.indexOf("10.0.0.5"), qPrintable(sorted.join(' '))); // after the last date
    else
        QVERIFY2(at < sorted.indexOf("10.0.0.5"), qPrintable(sorted.join(' ')));
    // kavro-db expiring leaves it out unless asked, and then marks it.
    const QString tool = QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");
    for (bool withRetired : {false, true}) {
        QProcess p;
        QStringList args{"expiring", m_reg->dbPath()};
        if (withRetired)
            args << "--include-retired";
        p.start(tool, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QString line;
        for (const QString &l : lines)
            if (l.contains("10.9.0.1"))
                line = l;
        QCOMPARE(line.isEmpty(), state == "retired" && !withRetired);
        if (withRetired)
            QCOMPARE(line.section('\t', 6), state == "retired" ? day(unracked) : QString());
    }
}

void TstExpiry::dayOfAddingInUnrackedChangesNothing()
{
    // Registers kept until now carry the day of adding in 下架时间: colours and counts stay.
    logIn(*m_main);
    m_main->fillServerList();
    QTRY_VERIFY(!statusText(*m_main).isEmpty());
    const QString before = statusText(*m_main);
    QList<QVariant> colours;
    for (const QString &ip : listedIps(*m_main))
        colours << cellData(*m_main, ip, 0, Qt::ForegroundRole);
    QVERIFY(m_reg->exec(QStringLiteral("UPDATE data SET F_SJ = '%1', F_XJ = '%1'").arg(day(-400))));
    m_main->fillServerList();
    QVERIFY(m_main->showSummary());
    QCOMPARE(statusText(*m_main), before);
    QList<QVariant> after;
    for (const QString &ip : listedIps(*m_main))
        after << cellData(*m_main, ip, 0, Qt::ForegroundRole);
    QCOMPARE(after, colours);
}

QTEST_MAIN(TstExpiry)
#include "tst_expiry.moc"
