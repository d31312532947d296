// The server add and modify windows, driven on a temporary register.
#include "bulk/bulkdialogs.h"
#include "bulk/bulkdialogs_names.h"
#include "core/appstate.h"
#include "core/datetext.h"
#include "core/records.h"
#include "editors/serveraddwindow.h"
#include "editors/servereditwindow.h"
#include "editors/serverform_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "testsupport.h"
#include "widgets/datebox.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWheelEvent>

namespace N = ServerFormNames;

namespace {
// 甲公司 and 乙公司 join the customer a new register already holds, 默认客户. With the entry 请选择客户 at the
// top of the box, 甲公司 is index 2 and 乙公司 index 3, the numbers expected by the tests that check
// currentIndex().
const char *kCustomers = "INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '甲公司', ''), ('20002', '乙公司', '')";
const char *kServers = "INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) VALUES "
                       "('甲公司', 'A01', '10.0.0.1', 'C1', '2008-11-23', '2009-11-23', '2010-01-05', 'r'),"
                       "('乙公司', 'A02', '10.0.0.2', 'C2', '2010/3/9', '2008年11月23日', '', ''),"
                       "('改名前', 'A03', '10.0.0.3', 'C1', '', '2009年13月1日', 'soon', 'x')";

// A thin view of an add or modify window, both of which use the same object names. It holds only a
// borrowed pointer and looks each box up when asked, so a temporary such as Form{w} costs nothing
// to repeat. The window must outlive it.
struct Form {
    QWidget *w;
    QComboBox *customer() const { return child<QComboBox>(w, N::customer); }
    QLineEdit *edit(const QString &name) const { return child<QLineEdit>(w, name); }
    QDateEdit *date(const QString &name) const { return child<QDateEdit>(w, name); }
    QPlainTextEdit *remark() const { return child<QPlainTextEdit>(w, N::remark); }
    // findText() gives -1 for a name that is not in the list, which would leave the box with no
    // current entry, so pass a name that is listed. 请选择客户 is an entry like the others and serves
    // to choose no customer.
    void choose(const QString &name) const { customer()->setCurrentIndex(customer()->findText(name)); }
    // Sets the five boxes that hold no date and leaves the three date boxes as they are. The IP is
    // set too, even in the modify window, because setText() works on a read-only box; callers
    // there must pass or restore the stored IP.
    void fill(const QString &customerName, const QString &number, const QString &ip, const QString &cabinet,
              const QString &remarkText) const
    {
        choose(customerName);
        edit(N::number)->setText(number);
        edit(N::ip)->setText(ip);
        edit(N::cabinet)->setText(cabinet);
        remark()->setPlainText(remarkText);
    }
    // click() runs the connected code before it returns. Answers to the messages that code will
    // show must therefore be queued beforehand, and the database can be read straight afterwards.
    void press() const { child<QPushButton>(w, N::actionButton)->click(); }
};

// Reads one server in the column order customer 0, number 1, IP 2, cabinet 3, 上架时间 4, 到期时间 5, 下架时间
// 6, remark 7; the tests rely on these indexes. The IP is pasted into the SQL as it stands, so a
// caller must double any single quote in it.
QStringList serverRow(const TempRegister &reg, const QString &ip)
{
    const QList<QStringList> rows = reg.rows(
        QStringLiteral("SELECT F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data WHERE F_IP='%1'").arg(ip));
    // Unless exactly one row matches, the result is a single text such as "0 rows" or "2 rows". A
    // later value(3) on it gives an empty string rather than a crash, and a failed comparison
    // shows the number of matches.
    return rows.size() == 1 ? rows.first() : QStringList{QStringLiteral("%1 rows").arg(rows.size())};
}
} // namespace

// Every test starts from a fresh register and main window and changes the register in two ways:
// through the windows, as a user does, and directly through m_reg, as another program would.
// Messages are recorded by MessageBox instead of waiting for a person, with answers queued by
// setNextAnswer() and the texts read back from shown().
class TstEditors : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each data row as well as around each plain test,
    // so no row sees what an earlier one stored.
    void init();
    void cleanup();

    void addWindowLayout();
    void ipCheck_data();
    void ipCheck();
    void customerCheckComesAfterTheIpCheck();
    void addStoresTheServerAndAsks_data();
    void addStoresTheServerAndAsks();
    void addAsksBeforeStoringANonAddress_data();
    void addAsksBeforeStoringANonAddress();
    void addUnderAFilterStoresButDoesNotList();
    void failedAppendIsReported();
    void ipAddedMeanwhileByAnotherProgramIsRefused();
    void emptyCustomerTableAlwaysAsksForACustomer();
    void exitStoresNothing();

    void editWindowFilledFromTheSelectedRow_data();
    void editWindowFilledFromTheSelectedRow();
    void savingWithoutChangeRewritesTheSameValues();
    void savingQuotesAndNewValues();
    void unchangedRemarkKeepsItsLineBreaks();
    void typedRemarkIsStoredAsTyped_data();
    void typedRemarkIsStoredAsTyped();
    void savingWithoutCustomerKeepsSixColumns();
    void datesRoundTrip();
    void unreadableDatesAreKeptUnlessChanged();
    void blankDateBoxStaysBlankUnlessADateIsGiven_data();
    void blankDateBoxStaysBlankUnlessADateIsGiven();
    void failedSaveRollsBackEverything();
    void vanishedServerIsNotRecreated();
    void saveReachesOnlyTheServerShown_data();
    void saveReachesOnlyTheServerShown();
    void saveByAnotherProgramIsNeverOverwritten_data();
    void saveByAnotherProgramIsNeverOverwritten();
    void unchangedFieldsGoBackAsStored_data();
    void unchangedFieldsGoBackAsStored();
    void absentTextsStayAbsent();
    void editWindowDoesNotFollowTheList();
    void reopeningTheSameServerRaisesItsWindow();
    void datesTypeWhole_data();
    void datesTypeWhole();
    void addWindowKeysAndEmptiedDate();
    void typedDateIsTheDateStored_data();
    void typedDateIsTheDateStored();
    void typedCustomerMustNameOne_data();
    void typedCustomerMustNameOne();
    void typedEditKeptAfterAnotherProgramSaved();
    void nulIsNeverStored();
    void saveKeepsTheListAsShown_data();
    void saveKeepsTheListAsShown();
    void changesAskBeforeTheWindowCloses_data();
    void changesAskBeforeTheWindowCloses();
    void escapeClosesTheCompleterFirst();
    void fieldLongerThanACellIsRefused_data();
    void fieldLongerThanACellIsRefused();
    void windowsMadeAheadShowTheRegisterAsItIsWhenAskedFor();
    void windowMadeAheadSaysNothingUntilAskedFor();
    void windowsMadeAheadListTheCustomersAsStored_data();
    void windowsMadeAheadListTheCustomersAsStored();

private:
    // Declared before m_main so that it is destroyed after it even without cleanup(): the main
    // window works on this register.
    std::unique_ptr<TempRegister> m_reg;
    std::unique_ptr<MainWindow> m_main;
    ServerEditWindow *openEditor(const QString &ip);
};

// The order matters. Program state is reset before anything uses it, the rows are inserted before
// the main window exists, and the window's lists are awaited last, so that a test can select a
// server at once.
void TstEditors::init()
{
    resetProgramState();
    m_reg = std::make_unique<TempRegister>();
    QVERIFY(m_reg->exec(kCustomers));
    QVERIFY(m_reg->exec(kServers));
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
}

// The main window goes first, while the register it works on is still there. Resetting an empty
// pointer does nothing, so this also holds when init() stopped before making the window.
void TstEditors::cleanup()
{
    m_main.reset();
    m_reg.reset();
}

// Opens the modify window the way a user does, by selecting the row and asking to modify it, and
// returns the last window in editWindows(). The row must already be listed, so a test that inserts
// a server directly calls fillServerList() first. The caller does not own the result; it is null
// when no window opened.
ServerEditWindow *TstEditors::openEditor(const QString &ip)
{
    selectRowShowing(*m_main, ip);
    m_main->modifySelectedServer();
    const QList<ServerEditWindow *> open = m_main->editWindows();
    return open.isEmpty() ? nullptr : open.last();
}

void TstEditors::addWindowLayout()
{
    // makeAddWindow() hands over ownership, so the window lives as long as this pointer. The
    // reference only shortens the lines below.
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    QCOMPARE(w.windowTitle(), QStringLiteral("数据添加窗口"));
    QCOMPARE(w.size(), QSize(512, 240));
    // Equal minimum and maximum sizes mean that the user cannot resize the window, which the fixed
    // positions below depend on.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    // Rectangles are x, y, width, height. The rows of the left column are 25 pixels apart: labels
    // start at y 8, 33 and so on to 158, boxes at 6, 31 and so on to 156. A label 16 high and a
    // box 20 high thus share a middle line, 16 for the first row, so move both when moving a row.
    verifyUnits(&w, {
                        {N::shape, {2, 3, 500, 181}, {}},
                        {"标签1", {22, 8, 55, 16}, "选择客户："},
                        {"标签2", {10, 33, 68, 16}, "服务器编号："},
                        {"标签3", {22, 58, 55, 16}, "服务器IP："},
                        {"标签4", {22, 83, 55, 16}, "所在机柜："},
                        {"标签5", {22, 108, 55, 16}, "上架时间："},
                        {"标签6", {22, 133, 55, 16}, "到期时间："},
                        {"标签7", {22, 158, 55, 16}, "下架时间："},
                        {"标签8", {238, 8, 64, 16}, "备注："},
                        {N::customer, {82, 6, 150, 20}, {}},
                        {N::number, {82, 31, 150, 20}, {}},
                        {N::ip, {82, 56, 150, 20}, {}},
                        {N::cabinet, {82, 81, 150, 20}, {}},
                        {N::racked, {82, 106, 150, 20}, {}},
                        {N::expires, {82, 131, 150, 20}, {}},
                        {N::unracked, {82, 156, 150, 20}, {}},
                        {N::remark, {236, 25, 259, 151}, {}},
                        {N::actionButton, {338, 187, 80, 24}, "添加数据"},
                        {N::exitButton, {422, 187, 80, 24}, "退出添加"},
                    });
    Form f{&w};
    QStringList items;
    for (int i = 0; i < f.customer()->count(); ++i)
        items << f.customer()->itemText(i);
    // The customers follow the first entry in the order they were stored, the one that came with
    // the register before the two that init() inserted.
    QCOMPARE(items, (QStringList{"请选择客户", "默认客户", "甲公司", "乙公司"}));
    QCOMPARE(f.customer()->currentIndex(), 0);
    for (const QString &d : {N::racked, N::expires, N::unracked})
        QVERIFY(f.date(d)->calendarPopup());
    // A new server is on the rack for a year: no 下架时间, and the term follows 上架时间.
    QCOMPARE(f.date(N::racked)->date(), QDate::currentDate());
    QCOMPARE(f.date(N::expires)->date(), QDate::currentDate().addYears(1));
    QVERIFY(child<DateBox>(&w, N::unracked)->isBlank());
    // Setting 上架时间 moves 到期时间 along to a year later, here from 2026-03-01 to 2027-03-01, as long
    // as 到期时间 has not been set by itself.
    f.date(N::racked)->setDate(QDate(2026, 3, 1));
    QCOMPARE(f.date(N::expires)->date(), QDate(2027, 3, 1));
    f.date(N::expires)->setDate(QDate(2026, 9, 1)); // a term of its own stays
    // If 到期时间 still followed, this would move it to 2027-04-01. It stays at 2026-09-01 because it
    // was given a date of its own just before.
    f.date(N::racked)->setDate(QDate(2026, 4, 1));
    QCOMPARE(f.date(N::expires)->date(), QDate(2026, 9, 1));
    QVERIFY(!f.edit(N::ip)->isReadOnly());
}

void TstEditors::ipCheck_data()
{
    QTest::addColumn<QString>("stored"); // an IP stored beforehand
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same IP") << "10.0.0.9"
                             << "10.0.0.9" << true;
    QTest::newRow("other letter case") << "host-A"
                                       << "host-a" << false;
    QTest::newRow("trailing blank") << "10.0.0.9"
                                    << "10.0.0.9 " << false;
    QTest::newRow("leading blank") << "10.0.0.9"
                                   << " 10.0.0.9" << false;
    QTest::newRow("leading zeros") << "10.0.0.9"
                                   << "010.000.000.009" << false;
    QTest::newRow("empty IP once stored") << ""
                                          << "" << true;
    QTest::newRow("empty IP the first time") << "10.0.0.9"
                                             << "" << false;
}

void TstEditors::ipCheck()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QVERIFY(m_reg->exec(QStringLiteral("INSERT INTO data (F_IP, F_KH) VALUES ('%1', '甲公司')").arg(stored)));
    const int before = m_reg->count("data");
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    Form f{&w};
    f.fill("乙公司", "N1", typed, "C1", "");
    // This answer goes to the first question asked. For "host-a" that is whether to store a text
    // that is no address, and without a Yes the row would not be stored. For a plain free address
    // it is whether to add another. A refused IP raises no question.
    MessageBox::setNextAnswer(MsgAnswer::Yes);
    f.press();
    QCOMPARE(m_reg->count("data"), refused ? before : before + 1);
    // A refusal shows one plain notice and leaves the form alone, so the user can correct the IP
    // without typing the rest again.
    if (refused) {
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("您添加的服务器IP已经存在！"));
        QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示"));
        QCOMPARE(MessageBox::shown()[0].style, 0);
        QCOMPARE(f.edit(N::number)->text(), QStringLiteral("N1")); // the form keeps its contents
    }
}

// The form starts with two faults, an IP already stored and no customer chosen, and only the IP is
// reported. Once the IP is free, the next press reports the customer. Swapping the two checks
// would change which message the user meets first.
void TstEditors::customerCheckComesAfterTheIpCheck()
{
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    Form f{&w};
    f.fill("请选择客户", "N1", "10.0.0.1", "C1", "");
    f.press();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("您添加的服务器IP已经存在！"));
    MessageBox::clearShown();
    f.edit(N::ip)->setText("10.0.0.50");
    // The message about the customer offers Yes and No, but neither one stores anything: after
    // both presses the table still holds 3 rows and the form still holds the IP.
    for (MsgAnswer answer : {MsgAnswer::Yes, MsgAnswer::No}) {
        MessageBox::setNextAnswer(answer);
        f.press();
    }
    QCOMPARE(MessageBox::shown().size(), 2);
    for (const auto &shown : MessageBox::shown()) {
        QCOMPARE(shown.text, QStringLiteral("请选择您要对应的客户！"));
        QCOMPARE(shown.title, std::optional<QString>("澜汀提示："));
        QCOMPARE(shown.style, 0x44);
    }
    QCOMPARE(m_reg->count("data"), 3);
    QCOMPARE(f.edit(N::ip)->text(), QStringLiteral("10.0.0.50"));
}

// The texts carry quotes, a line break and a piece of SQL, so a statement built by pasting them
// together would break or change meaning. The empty IP is allowed here because no stored server
// has one.
void TstEditors::addStoresTheServerAndAsks_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<MsgAnswer>("answer");
    QTest::newRow("answer yes") << "10.0.0.7"
                                << "it's \"quoted\", first\nsecond" << MsgAnswer::Yes;
    QTest::newRow("answer no") << "O'Brien's box"
                               << "" << MsgAnswer::No;
    QTest::newRow("empty IP") << ""
                              << "'; DROP TABLE data; --" << MsgAnswer::Yes;
}

void TstEditors::addStoresTheServerAndAsks()
{
    QFETCH(QString, ip);
    QFETCH(QString, remark);
    QFETCH(MsgAnswer, answer);
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    w.show();
    Form f{&w};
    f.fill("乙公司", "编号'1", ip, "机柜 7", remark);
    // Dates set directly, among them a leap day and one far in the future, are expected back in
    // the form yyyy-MM-dd. 下架时间 opens blank in this window, so setting it also checks that a blank
    // box takes a date.
    f.date(N::racked)->setDate(QDate(2008, 11, 23));
    f.date(N::expires)->setDate(QDate(2222, 12, 30));
    f.date(N::unracked)->setDate(QDate(2000, 2, 29));
    // A text that is no address is stored only once the user says so.
    const bool asked = !ip.isEmpty() && !isIpAddress(ip);
    // Answers are used in the order they are queued. "O'Brien's box" is no address and so meets
    // two questions, this Yes for the first and the row's own answer for the second. With an empty
    // IP the first question is not asked, and queueing a Yes for it would shift the answers by
    // one.
    if (asked)
        MessageBox::setNextAnswer(MsgAnswer::Yes);
    MessageBox::setNextAnswer(answer);
    f.press();
    // The quotes are doubled here because serverRow() pastes the IP into its SQL: O'Brien's box
    // becomes O''Brien''s box in the query, while the expected row holds the text as typed.
    QCOMPARE(serverRow(*m_reg, QString(ip).replace("'", "''")),
             (QStringList{"乙公司", "编号'1", ip, "机柜 7", "2008-11-23", "2222-12-30", "2000-02-29", remark}));
    QVERIFY(listedIps(*m_main).contains(ip)); // the list was refreshed
    QCOMPARE(MessageBox::shown().size(), asked ? 2 : 1);
    if (asked) {
        QCOMPARE(MessageBox::shown()[0].text, "“" + ip + "”不是有效的IP地址，是否仍然添加？");
        QCOMPARE(MessageBox::shown()[0].style, MsgStyle::YesNoQuestionDefaultNo);
    }
    const auto &said = MessageBox::shown().back();
    QCOMPARE(said.text, "您添加的IP：" + ip + "\r\n添加成功！\r\n是否继续添加服务器？");
    QCOMPARE(said.title, std::optional<QString>("澜汀提示："));
    QCOMPARE(said.style, 0x44);
    // Yes empties the form for the next server but keeps the dates, as servers added together
    // often share them; the customer goes back to the first entry and has to be chosen again. No
    // closes the window. The server is stored before the question, so both answers leave 4 rows.
    if (answer == MsgAnswer::Yes) {
        QVERIFY(w.isVisible());
        for (const QString &name : {N::number, N::ip, N::cabinet})
            QVERIFY(f.edit(name)->text().isEmpty());
        QVERIFY(f.remark()->toPlainText().isEmpty());
        QCOMPARE(f.customer()->currentIndex(), 0);
        QCOMPARE(f.date(N::racked)->date(), QDate(2008, 11, 23)); // the dates stay
        QCOMPARE(f.date(N::unracked)->date(), QDate(2000, 2, 29));
    } else {
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(m_reg->count("data"), 4);
}

// A text that is no address is allowed but must be confirmed, while IPv4 and IPv6 addresses go
// straight in. "999.1.1" counts as no address, as does 待分配.
void TstEditors::addAsksBeforeStoringANonAddress_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<std::optional<MsgAnswer>>("answer"); // none: nothing is asked
    QTest::addColumn<bool>("stored");
    QTest::newRow("an IPv4 address") << "10.9.9.9" << std::optional<MsgAnswer>() << true;
    QTest::newRow("an IPv6 address") << "2001:db8::9" << std::optional<MsgAnswer>() << true;
    QTest::newRow("three parts, no") << "999.1.1" << std::optional(MsgAnswer::No) << false;
    QTest::newRow("to be assigned, no") << "待分配" << std::optional(MsgAnswer::No) << false;
    QTest::newRow("to be assigned, Enter (the default)") << "待分配" << std::optional<MsgAnswer>() << false;
    QTest::newRow("to be assigned, yes") << "待分配" << std::optional(MsgAnswer::Yes) << true;
}

void TstEditors::addAsksBeforeStoringANonAddress()
{
    QFETCH(QString, ip);
    QFETCH(std::optional<MsgAnswer>, answer);
    QFETCH(bool, stored);
    auto w = m_main->makeAddWindow();
    Form f{w.get()};
    f.fill("乙公司", "N9", ip, "C9", "");
    if (answer)
        MessageBox::setNextAnswer(*answer);
    // Queued after the Yes of a confirmed row, this No falls to the second question. For a proper
    // address it meets the only question there is, the one asked after the server is stored.
    MessageBox::setNextAnswer(MsgAnswer::No); // to adding another
    f.press();
    const bool isAddress = isIpAddress(ip);
    // The first message tells which path was taken: the success question for an address, the
    // confirmation for anything else. Later messages are left out because their number depends on
    // the answer.
    QCOMPARE(MessageBox::shown().first().text, isAddress
                                                   ? "您添加的IP：" + ip + "\r\n添加成功！\r\n是否继续添加服务器？"
                                                   : "“" + ip + "”不是有效的IP地址，是否仍然添加？");
    QCOMPARE(m_reg->count("data"), stored ? 4 : 3);
    // Refused, the window keeps what was typed.
    if (!stored)
        QCOMPARE(f.edit(N::ip)->text(), ip);
}

void TstEditors::addUnderAFilterStoresButDoesNotList()
{
    // Entry 3 of the search field is the cabinet, as the query compared in
    // savingWithoutChangeRewritesTheSameValues() shows.
    child<QComboBox>(m_main.get(), MainNames::searchField)->setCurrentIndex(3);
    child<QLineEdit>(m_main.get(), MainNames::searchText)->setText("C1");
    m_main->search();
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    Form f{&w};
    f.fill("甲公司", "N9", "10.0.0.9", "C9", "");
    MessageBox::setNextAnswer(MsgAnswer::No);
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.9").value(3), QStringLiteral("C9"));
    // The new server has cabinet C9 and the search is for C1, so the refreshed list still shows
    // the two C1 servers. Storing a server must neither end the search nor put a row into the list
    // that does not match it.
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.1", "10.0.0.3"}));
}

void TstEditors::failedAppendIsReported()
{
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    w.show();
    Form f{&w};
    f.fill("甲公司", "N9", "10.0.0.9", "C9", "");
    // The refusal comes from the database, after the checks of the window have passed: the IP is
    // free and a customer is chosen. Only the insert itself can fail.
    QVERIFY(m_reg->refuse("BEFORE INSERT ON data"));
    QVERIFY(m_reg->exec("UPDATE data SET F_BH='changed behind' WHERE F_IP='10.0.0.1'"));
    f.press();
    QCOMPARE(m_reg->count("data"), 3);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("数据库操作失败，数据未保存！"));
    QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示"));
    QCOMPARE(MessageBox::shown()[0].style, 0x10);
    // The list must not run ahead of the database: a server that was not stored may not appear in
    // it, and the form has to stay open with its contents for another try.
    QCOMPARE(m_main->serverList()->rowCount(), 3); // nothing added to the list
    QVERIFY(w.isVisible());
    QCOMPARE(f.edit(N::ip)->text(), QStringLiteral("10.0.0.9"));
}

// The check made before storing cannot see a server that arrives a moment later, so the insert
// itself has to fail on the repeated IP and be reported as a duplicate, not as a general database
// failure. A trigger plays the other desk by inserting the same IP just before the window's own
// row. Its condition on N9 keeps its own insert, numbered 'theirs', from setting it off again.
void TstEditors::ipAddedMeanwhileByAnotherProgramIsRefused()
{
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    w.show();
    Form f{&w};
    f.fill("甲公司", "N9", "10.0.0.9", "C9", "");
    // Another desk stores 10.0.0.9 after this window checked it and before it stores it.
    if (TempRegister::onServer())
        QVERIFY(
            m_reg->exec("CREATE FUNCTION other_desk() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                        "IF NEW.F_BH = 'N9' THEN INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('乙公司', 'theirs', "
                        "NEW.F_IP); END IF; RETURN NEW; END$$") &&
            m_reg->exec("CREATE TRIGGER other_desk BEFORE INSERT ON data FOR EACH ROW EXECUTE FUNCTION other_desk()"));
    else
        QVERIFY(m_reg->exec("CREATE TRIGGER other_desk BEFORE INSERT ON data WHEN NEW.F_BH = 'N9' BEGIN "
                            "INSERT INTO data (F_KH, F_BH, F_IP) VALUES ('乙公司', 'theirs', NEW.F_IP); END"));
    f.press();
    QCOMPARE(MessageBox::shown().size(), 1);
    // The text is the one the early check gives. To the user it makes no difference at which
    // moment the IP was taken.
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("您添加的服务器IP已经存在！"));
    // (The trigger's row goes with the refused statement; a real other desk's row would stay.)
    QCOMPARE(m_reg->rows("SELECT count(*) FROM data WHERE F_BH='N9'"), QList<QStringList>{{"0"}});
    QVERIFY(!listedIps(*m_main).contains("10.0.0.9"));
    QVERIFY(w.isVisible()); // the form stays for another IP
}

void TstEditors::emptyCustomerTableAlwaysAsksForACustomer()
{
    QVERIFY(m_reg->exec("DELETE FROM kehu"));
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    Form f{&w};
    QCOMPARE(f.customer()->count(), 1);
    f.fill("请选择客户", "N9", "10.0.0.9", "C9", "");
    f.press();
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("请选择您要对应的客户！"));
    QCOMPARE(m_reg->count("data"), 3);
}

void TstEditors::exitStoresNothing()
{
    auto wWindow = m_main->makeAddWindow();
    ServerAddWindow &w = *wWindow;
    w.show();
    Form f{&w};
    f.fill("甲公司", "N9", "10.0.0.1", "C9", "");
    // The refused press stores nothing, so what was typed still counts as unsaved and the exit
    // button has to ask. The No queued next answers that question and lets the window close.
    f.press();                                // refused: duplicate IP
    MessageBox::setNextAnswer(MsgAnswer::No); // 不保存
    child<QPushButton>(&w, N::exitButton)->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("此窗口中的修改尚未保存，是否保存？"));
    QCOMPARE(m_reg->count("data"), 3);
}

void TstEditors::editWindowFilledFromTheSelectedRow_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("customerIndex");
    QTest::addColumn<QStringList>("texts"); // number, ip, cabinet, remark
    QTest::addColumn<QList<QDate>>("dates");
    const QDate blank; // shown as an empty box
    QTest::newRow("iso dates") << "10.0.0.1" << 2 << QStringList{"A01", "10.0.0.1", "C1", "r"}
                               << QList<QDate>{{2008, 11, 23}, {2009, 11, 23}, {2010, 1, 5}};
    QTest::newRow("other date forms") << "10.0.0.2" << 3 << QStringList{"A02", "10.0.0.2", "C2", ""}
                                      << QList<QDate>{{2010, 3, 9}, {2008, 11, 23}, blank};
    QTest::newRow("customer renamed") << "10.0.0.3" << 0 << QStringList{"A03", "10.0.0.3", "C1", "x"}
                                      << QList<QDate>{blank, blank, blank};
}

void TstEditors::editWindowFilledFromTheSelectedRow()
{
    QFETCH(QString, ip);
    QFETCH(int, customerIndex);
    QFETCH(QStringList, texts);
    QFETCH(QList<QDate>, dates);
    ServerEditWindow *w = openEditor(ip);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("数据修改窗口"));
    QCOMPARE(w->size(), QSize(512, 240));
    QCOMPARE(child<QPushButton>(w, N::actionButton)->text(), QStringLiteral("修改数据"));
    QCOMPARE(child<QPushButton>(w, N::exitButton)->text(), QStringLiteral("退出修改"));
    Form f{w};
    // In this window the IP is shown but cannot be edited by the user; the add window leaves it
    // open to typing.
    QVERIFY(f.edit(N::ip)->isReadOnly());
    QCOMPARE(f.customer()->currentIndex(), customerIndex);
    QCOMPARE(f.edit(N::number)->text(), texts[0]);
    QCOMPARE(f.edit(N::ip)->text(), texts[1]);
    QCOMPARE(f.edit(N::cabinet)->text(), texts[2]);
    QCOMPARE(f.remark()->toPlainText(), texts[3]);
    const QString boxes[] = {N::racked, N::expires, N::unracked};
    for (int i = 0; i < 3; ++i) {
        auto *box = child<DateBox>(w, boxes[i]);
        // Blankness is compared apart from the date because a QDateEdit has a date() even when it
        // shows nothing. For a blank box the text is checked instead.
        QCOMPARE(box->isBlank(), dates[i].isNull());
        if (dates[i].isNull())
            QVERIFY(box->text().trimmed().isEmpty());
        else
            QCOMPARE(box->date(), dates[i]);
    }
}

void TstEditors::savingWithoutChangeRewritesTheSameValues()
{
    const QStringList before = serverRow(*m_reg, "10.0.0.2");
    child<QComboBox>(m_main.get(), MainNames::searchField)->setCurrentIndex(3);
    child<QLineEdit>(m_main.get(), MainNames::searchText)->setText("C2");
    m_main->search();
    ServerEditWindow *w = openEditor("10.0.0.2");
    Form{w}.press();
    // Every field goes back exactly as it was stored, readable dates in their older forms included.
    QCOMPARE(serverRow(*m_reg, "10.0.0.2"), before);
    // Guards the comparison above: the stored date really is in a form other than the one new
    // dates are written in. A save that rewrote it as 2010-03-09 would fail there.
    QCOMPARE(before[4], QStringLiteral("2010/3/9"));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("服务器数据修改成功！"));
    QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示"));
    QCOMPARE(MessageBox::shown()[0].style, 0);
    // The list keeps its search.
    QCOMPARE(listedIps(*m_main), QStringList{"10.0.0.2"});
    // Mode 1 goes with a list under a search and 0 with a list of all servers, as
    // saveKeepsTheListAsShown() checks for both.
    QCOMPARE(appState().listMode, 1);
    QCOMPARE(m_main->currentQuery(), ServerQuery::equal(ServerQuery::Field::Cabinet, "C2"));
    QVERIFY(w->isVisible());
}

void TstEditors::savingQuotesAndNewValues()
{
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form f{w};
    // The word "ignored" does reach the IP box, since read-only stops the user and not setText().
    // The next line puts the stored IP back, so the save is judged on the other fields.
    f.fill("乙公司", "it's", "ignored", "O'Neil \"机柜\"", "line1\nline2 '; DROP TABLE data; --");
    f.edit(N::ip)->setText("10.0.0.1"); // read-only for the user
    f.date(N::racked)->setDate(QDate(2011, 1, 2));
    f.press();
    // Only 上架时间 was changed among the dates, and the other two come back as stored. The remark
    // holds an SQL statement that must end up as plain text, and the count after this shows that
    // the table and its 3 rows are still there.
    QCOMPARE(serverRow(*m_reg, "10.0.0.1"),
             (QStringList{"乙公司", "it's", "10.0.0.1", "O'Neil \"机柜\"", "2011-01-02", "2009-11-23", "2010-01-05",
                          "line1\nline2 '; DROP TABLE data; --"}));
    QCOMPARE(m_reg->count("data"), 3);
}

// The plain text that Qt returns for a text box turns U+2028 into a line break and U+00A0 into an
// ordinary space. A window that saved that text as it came would change both characters, in the
// add and in the modify window alike.
void TstEditors::typedRemarkIsStoredAsTyped_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("typed");
    for (bool adding : {true, false}) {
        const char *window = adding ? "add" : "modify";
        QTest::addRow("%s: line separator", window) << adding << QString("a") + QChar(0x2028) + "b";
        QTest::addRow("%s: no-break space", window) << adding << QString("a") + QChar(0x00A0) + "b";
        QTest::addRow("%s: two lines", window) << adding << QStringLiteral("第一行\n第二行");
    }
}

void TstEditors::typedRemarkIsStoredAsTyped()
{
    QFETCH(bool, adding);
    QFETCH(QString, typed);
    if (adding) {
        auto add = m_main->makeAddWindow();
        Form f{add.get()};
        f.fill("甲公司", "N", "10.9.9.9", "C", typed);
        MessageBox::setNextAnswer(MsgAnswer::No);
        f.press();
        QCOMPARE(serverRow(*m_reg, "10.9.9.9").value(7), typed);
    } else {
        ServerEditWindow *w = openEditor("10.0.0.1");
        Form{w}.remark()->setPlainText(typed);
        Form{w}.press();
        QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(7), typed);
    }
}

void TstEditors::unchangedRemarkKeepsItsLineBreaks()
{
    QVERIFY(m_reg->exec(
        "INSERT INTO data (F_KH, F_BH, F_IP, F_BZ) VALUES ('甲公司', 'W1', '10.0.0.30', 'one\r\ntwo\r\n')"));
    // The row was inserted behind the main window, so the list has to be read again before
    // openEditor() can select it.
    m_main->fillServerList();
    ServerEditWindow *w = openEditor("10.0.0.30");
    Form f{w};
    // The text box turns each CR LF into a single LF, so what it shows differs from what is stored
    // although nobody edited it. The save must tell this apart from a real edit: untouched, the CR
    // LF pairs go back, and once edited the text is stored with the LF of the box.
    QCOMPARE(f.remark()->toPlainText(), QStringLiteral("one\ntwo\n"));
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.30").value(7), QStringLiteral("one\r\ntwo\r\n"));
    f.remark()->setPlainText("one\nthree");
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.30").value(7), QStringLiteral("one\nthree"));
}

// A save with no customer chosen is not refused as a whole. The other fields are written, so the
// number becomes A03-new, while the customer column keeps 改名前 and a message asks for a customer.
// Choosing one and saving again completes it.
void TstEditors::savingWithoutCustomerKeepsSixColumns()
{
    ServerEditWindow *w = openEditor("10.0.0.3"); // its customer was renamed: no entry matches
    Form f{w};
    QCOMPARE(f.customer()->currentIndex(), 0);
    f.edit(N::number)->setText("A03-new");
    const int rowsListed = m_main->serverList()->rowCount();
    // A fourth server is added behind the list. If the save reloaded the list, the row count would
    // rise from 3 to 4, so the equal count below shows that it did not.
    QVERIFY(m_reg->exec("INSERT INTO data (F_IP) VALUES ('10.0.0.8')"));
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").mid(0, 2), (QStringList{"改名前", "A03-new"}));
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("请选择您要对应的客户！"));
    QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示："));
    QCOMPARE(MessageBox::shown()[0].style, 0x44);
    QCOMPARE(m_main->serverList()->rowCount(), rowsListed); // no reload
    f.choose("甲公司");
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").first(), QStringLiteral("甲公司"));
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
}

// Adds a server and then saves it unchanged through the modify window. The two windows must agree
// on the stored form, or each save would alter the dates a little.
void TstEditors::datesRoundTrip()
{
    auto addWindow = m_main->makeAddWindow();
    ServerAddWindow &add = *addWindow;
    Form a{&add};
    a.fill("甲公司", "D1", "10.0.0.20", "C1", "");
    a.date(N::racked)->setDate(QDate(2008, 11, 23));
    a.date(N::expires)->setDate(QDate(2222, 12, 30));
    a.date(N::unracked)->setDate(QDate(1999, 12, 31));
    MessageBox::setNextAnswer(MsgAnswer::No);
    a.press();
    const QStringList stored = serverRow(*m_reg, "10.0.0.20");
    QCOMPARE(stored.mid(4, 3), (QStringList{"2008-11-23", "2222-12-30", "1999-12-31"}));
    ServerEditWindow *w = openEditor("10.0.0.20");
    Form{w}.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.20"), stored);
}

void TstEditors::unreadableDatesAreKeptUnlessChanged()
{
    ServerEditWindow *w = openEditor("10.0.0.3"); // dates '', '2009年13月1日', 'soon'
    Form f{w};
    f.choose("甲公司");
    f.press();
    // The three boxes are blank, yet their texts must survive: a blank box that nobody touched
    // means "as stored", not "empty". Only 到期时间, once given a date, is rewritten below, while
    // 'soon' beside it stays.
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").mid(4, 3), (QStringList{"", "2009年13月1日", "soon"}));
    f.date(N::expires)->setDate(QDate(2012, 6, 1));
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").mid(4, 3), (QStringList{"", "2012-06-01", "soon"}));
    // An arrow key on a blank box has no date to step from: it stays blank and the text stays.
    auto *racked = child<DateBox>(w, N::racked);
    QVERIFY(racked->isBlank());
    QTest::keyClick(racked, Qt::Key_Up);
    QVERIFY(racked->isBlank());
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").value(4), QString());
    // A whole date typed into it is saved.
    racked->setFocus();
    QTest::keyClicks(racked, "2013-04-05");
    QVERIFY(racked->isTyping()); // taken when the typing ends: here, by the save
    // A click made by the program does not move the focus, so the date box never gets the signal
    // of being left. The save has to take the half-finished typing itself, or 2013-04-05 would be
    // lost.
    f.press();
    QCOMPARE(racked->date(), QDate(2013, 4, 5));
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").value(4), QStringLiteral("2013-04-05"));
}

// Opening, clicking, scrolling or leaving a blank box must not put today's or any other date into
// it; only a whole date, typed or picked, may replace 'soon'. In the typed rows \t stands for
// leaving the box and \x1b for Escape. The year 2013 alone is no date, and Escape discards even a
// complete one.
void TstEditors::blankDateBoxStaysBlankUnlessADateIsGiven_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("stored"); // 下架时间 after the save; it was 'soon'
    QTest::newRow("calendar opened and dismissed") << "calendar"
                                                   << "soon";
    QTest::newRow("click on the text") << "click"
                                       << "soon";
    QTest::newRow("wheel") << "wheel"
                           << "soon";
    QTest::newRow("arrow keys") << "arrows"
                                << "soon";
    QTest::newRow("focus in and out") << "focus"
                                      << "soon";
    QTest::newRow("escape") << "escape"
                            << "soon";
    QTest::newRow("year typed, then left") << "2013\t"
                                           << "soon";
    QTest::newRow("date typed, then escape") << "2013-04-05\x1b"
                                             << "soon";
    QTest::newRow("whole date typed") << "2013-4-5\t"
                                      << "2013-04-05";
    QTest::newRow("digits only") << "20130405\t"
                                 << "2013-04-05";
    QTest::newRow("day picked in the calendar") << "pick"
                                                << "2014-02-03";
}

void TstEditors::blankDateBoxStaysBlankUnlessADateIsGiven()
{
    QFETCH(QString, action);
    QFETCH(QString, stored);
    ServerEditWindow *w = openEditor("10.0.0.3"); // 下架时间 'soon' reads as no date
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    Form f{w};
    // The stored customer 改名前 matches no entry, so a customer is chosen here to let the save below
    // go through without stopping to ask for one.
    f.choose("甲公司");
    auto *box = child<DateBox>(w, N::unracked);
    QVERIFY(box->isBlank());
    // Six pixels from the right edge falls on the arrow that opens the calendar. The "click" case
    // uses x 10 instead, which is on the text.
    const QPoint arrow(box->width() - 6, box->height() / 2);
    box->setFocus();
    if (action == "calendar" || action == "pick") {
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow);
        QTRY_VERIFY(box->calendarWidget() && box->calendarWidget()->isVisible());
        QCOMPARE(box->calendarWidget()->monthShown(), QDate::currentDate().month()); // opens on today's month
        // The day is picked by sending the calendar's own clicked signal, which spares the test
        // from finding the cell of 2014-02-03 on the screen. Otherwise the popup is closed with no
        // day chosen.
        if (action == "pick")
            emit box->calendarWidget()->clicked(QDate(2014, 2, 3));
        else
            QApplication::activePopupWidget()->close();
    } else if (action == "click") {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, box->height() / 2));
    } else if (action == "wheel") {
        // An angle of 120 is one notch of an ordinary wheel. On a box with a date it would step a
        // part of the date, but a blank one has nothing to step from.
        QWheelEvent wheel(QPointF(10, 5), box->mapToGlobal(QPointF(10, 5)), {}, QPoint(0, 120), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    } else if (action == "arrows") {
        QTest::keyClick(box, Qt::Key_Up);
        QTest::keyClick(box, Qt::Key_PageDown);
    } else if (action == "focus") {
        f.edit(N::number)->setFocus();
    } else if (action == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        for (QChar c : action) {
            // The tab is not sent as a key here: the focus is moved to the number box, which
            // leaves the date box just the same.
            if (c == '\t')
                f.edit(N::number)->setFocus();
            else if (c == '\x1b')
                QTest::keyClick(box, Qt::Key_Escape);
            else
                QTest::keyClick(box, c.toLatin1());
        }
    }
    // The box may be blank only where the old text survives. Checking this before the save
    // separates a box that took a date wrongly from a save that wrote one wrongly.
    QCOMPARE(box->isBlank(), stored == "soon");
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.3").value(6), stored);
}

void TstEditors::failedSaveRollsBackEverything()
{
    const QStringList before = serverRow(*m_reg, "10.0.0.1");
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form f{w};
    f.fill("乙公司", "new number", "10.0.0.1", "new cabinet", "new remark");
    // The fourth statement is refused, after three were accepted.
    QVERIFY(m_reg->refuse("BEFORE UPDATE OF F_DQ ON data"));
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1"), before);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("数据库操作失败，数据未保存！"));
    QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示"));
    QCOMPARE(MessageBox::shown()[0].style, 0x10);
    // The customer statement alone refused: still nothing of the save is kept.
    QVERIFY(m_reg->dropRefusal("data"));
    QVERIFY(m_reg->refuse("BEFORE UPDATE OF F_KH ON data"));
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1"), before);
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("数据库操作失败，数据未保存！"));
}

void TstEditors::vanishedServerIsNotRecreated()
{
    ServerEditWindow *w = openEditor("10.0.0.2");
    QVERIFY(m_reg->exec("DELETE FROM data WHERE F_IP='10.0.0.2'"));
    // An update of a deleted server matches no row. The save must notice that and say so; it may
    // neither report success nor insert the server again, so 2 rows remain.
    Form{w}.press();
    QCOMPARE(m_reg->count("data"), 2);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("服务器数据不存在，可能已被删除！"));
    QCOMPARE(MessageBox::shown()[0].title, std::optional<QString>("澜汀提示"));
    QCOMPARE(MessageBox::shown()[0].style, 0x30);
}

void TstEditors::saveReachesOnlyTheServerShown_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("two servers share an IP") << "twin";
    QTest::newRow("deleted and another added with its IP") << "replaced";
}

void TstEditors::saveReachesOnlyTheServerShown()
{
    QFETCH(QString, how);
    if (how == "twin") {
        // A register brought over from Access may hold two servers with one IP.
        QVERIFY(m_reg->allowRepeatedIps());
        QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_BH, F_IP, F_JG) VALUES ('乙公司', 'TWIN', '10.0.0.1', 'C7')"));
        m_main->fillServerList();
    }
    ServerEditWindow *w = openEditor("10.0.0.1"); // the first row showing that IP
    if (how == "replaced") {
        // Done after the window is open, so that the window still holds the key and the contents
        // of the deleted server.
        QVERIFY(m_reg->exec("DELETE FROM data WHERE F_IP='10.0.0.1'"));
        QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_BH, F_IP, F_JG) VALUES ('乙公司', 'NEW', '10.0.0.1', 'C8')"));
    }
    Form f{w};
    f.edit(N::number)->setText("changed");
    f.edit(N::cabinet)->setText("C9");
    f.press();
    // Ordered by key, so the original row comes before the twin that was inserted after it and the
    // expected pairs are in a fixed order.
    const QList<QStringList> rows = m_reg->rows("SELECT F_BH, F_JG FROM data WHERE F_IP='10.0.0.1' ORDER BY F_ID");
    if (how == "twin") {
        QCOMPARE(rows, (QList<QStringList>{{"changed", "C9"}, {"TWIN", "C7"}}));
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
    } else {
        QCOMPARE(rows, (QList<QStringList>{{"NEW", "C8"}})); // the new server is untouched
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据不存在，可能已被删除！"));
        QCOMPARE(MessageBox::shown().last().style, 0x30);
        QVERIFY(!listedIps(*m_main).contains("10.0.0.1") || m_reg->count("data") == 3);
    }
}

// The user changes the cabinet in each case, and the other program changes something else. A save
// that compared only its own field would not notice, so the whole stored server is compared with
// what the window read, down to a date that became NULL.
void TstEditors::saveByAnotherProgramIsNeverOverwritten_data()
{
    QTest::addColumn<QString>("otherSave");
    QTest::newRow("number") << "UPDATE data SET F_BH='theirs' WHERE F_IP='10.0.0.1'";
    QTest::newRow("remark") << "UPDATE data SET F_BZ='theirs' WHERE F_IP='10.0.0.1'";
    QTest::newRow("customer, a field this save leaves alone") << "UPDATE data SET F_KH='乙公司' WHERE F_IP='10.0.0.1'";
    QTest::newRow("a date made empty") << "UPDATE data SET F_XJ=NULL WHERE F_IP='10.0.0.1'";
}

void TstEditors::saveByAnotherProgramIsNeverOverwritten()
{
    QFETCH(QString, otherSave);
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form f{w};
    f.edit(N::cabinet)->setText("mine");
    // Another program saves the same server while this window is open.
    QVERIFY(m_reg->exec(otherSave));
    // Taken after the other save and before this one, so the comparison below fails if any column
    // at all is touched by the refused save.
    const QStringList theirs = serverRow(*m_reg, "10.0.0.1");
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1"), theirs); // nothing of this save written
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text, QStringLiteral("服务器数据已被他人修改，请重新打开后再修改！"));
    QCOMPARE(MessageBox::shown()[0].style, 0x30);
    // Opened again, the window shows their save, and this one goes through.
    MessageBox::setNextAnswer(MsgAnswer::No); // 不保存
    w->close();
    // The closed window may leave the list only once events are processed. Without the wait,
    // openEditor() could be given the old window, which still holds the outdated contents, instead
    // of a new one.
    QTRY_VERIFY(m_main->editWindows().isEmpty());
    ServerEditWindow *again = openEditor("10.0.0.1");
    Form g{again};
    g.edit(N::cabinet)->setText("mine");
    g.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(3), QStringLiteral("mine"));
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
}

// These are values that a box cannot show or give back unaltered. A QLineEdit holds 32767
// characters by default, so a cabinet of 32768 is the shortest that would be cut. Dates lose their
// time or their form, and a text box changes the line breaks.
void TstEditors::unchangedFieldsGoBackAsStored_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::newRow("number longer than an edit box holds") << "F_BH" << QString(40000, QChar('N'));
    QTest::newRow("cabinet longer than an edit box holds") << "F_JG" << QString(32768, QChar(u'柜'));
    QTest::newRow("date with a time") << "F_SJ"
                                      << "2020-01-05 13:45:00";
    QTest::newRow("date with slashes") << "F_DQ"
                                       << "2020/1/5";
    QTest::newRow("date in Chinese") << "F_XJ"
                                     << "2020年1月5日";
    QTest::newRow("line separator in a remark") << "F_BZ" << QString("a") + QChar(0x2028) + "b";
    QTest::newRow("CR LF and a lone CR in a remark") << "F_BZ"
                                                     << "a\r\nb\rc";
    QTest::newRow("one-line remark of 300,000 characters") << "F_BZ" << QString(300000, QChar('x'));
}

void TstEditors::unchangedFieldsGoBackAsStored()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QVERIFY(m_reg->exec(QStringLiteral("UPDATE data SET %1='%2' WHERE F_IP='10.0.0.1'").arg(column, stored)));
    m_main->fillServerList();
    // However long the stored text, a box and a list cell lay out only what fits a person's view:
    // the whole of a long one-line remark would keep the window from opening for minutes.
    const auto *list = child<QAbstractItemView>(m_main.get(), MainNames::serverList);
    // The changed server is the first row of the list. Its cells and tooltips are limited in
    // length, whichever column holds the long text.
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        const QModelIndex cell = list->model()->index(0, c);
        QVERIFY(list->model()->data(cell).toString().size() <= 257);
        QVERIFY(list->model()->data(cell, Qt::ToolTipRole).toString().size() <= 501);
    }
    ServerEditWindow *w = openEditor("10.0.0.1");
    QVERIFY(Form{w}.remark()->toPlainText().size() <= 20001);
    // The remark of 300,000 characters is shown in part, at most 20,001 characters, in a box that
    // cannot be edited. A save must write back the stored text and not the part on show. The other
    // remarks in the data are short and stay editable.
    QCOMPARE(Form{w}.remark()->isReadOnly(), column == "F_BZ" && stored.size() > 20000);
    Form{w}.press();
    // These stored texts may be longer than the limit put on typed ones in
    // fieldLongerThanACellIsRefused(). An untouched field must not be held to that limit, or such
    // a server could not be saved at all.
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
    QCOMPARE(m_reg->rows(QStringLiteral("SELECT %1 FROM data WHERE F_IP='10.0.0.1'").arg(column)),
             QList<QStringList>{{stored}});
    // A changed date is written in the stored form.
    if (column == "F_DQ") {
        Form{w}.date(N::expires)->setDate(QDate(2021, 2, 3));
        Form{w}.press();
        // The stored 2020/1/5 had slashes, and the new date is written as 2021-02-03: the old form
        // is kept only for a date that is left alone.
        QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(5), QStringLiteral("2021-02-03"));
    }
}

void TstEditors::absentTextsStayAbsent()
{
    // Registers written by older programs leave texts never filled in absent (NULL).
    QVERIFY(m_reg->exec("UPDATE data SET F_XJ = NULL, F_BZ = NULL, F_JG = NULL WHERE F_IP='10.0.0.1'"));
    m_main->fillServerList();
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form{w}.edit(N::number)->setText("changed");
    Form{w}.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
    // NULL and an empty text both read as an empty string, so the query asks for the difference
    // itself. The cast turns the answer into 1 or 0 on SQLite and on PostgreSQL, which would
    // otherwise report it differently.
    QCOMPARE(
        m_reg->rows(
            "SELECT F_BH, CAST(F_XJ IS NULL AS INTEGER), CAST(F_BZ IS NULL AS INTEGER), CAST(F_JG IS NULL AS INTEGER) "
            "FROM data WHERE F_IP='10.0.0.1'"),
        (QList<QStringList>{{"changed", "1", "1", "1"}}));
    // A text typed into such a field is stored.
    Form{w}.edit(N::cabinet)->setText("C9");
    Form{w}.press();
    // Filling in one absent field must not fill the others: the cabinet becomes C9 while the
    // remark beside it is still NULL.
    QCOMPARE(m_reg->rows("SELECT F_JG, CAST(F_BZ IS NULL AS INTEGER) FROM data WHERE F_IP='10.0.0.1'"),
             (QList<QStringList>{{"C9", "1"}}));
}

void TstEditors::editWindowDoesNotFollowTheList()
{
    ServerEditWindow *w = openEditor("10.0.0.1");
    selectRowShowing(*m_main, "10.0.0.2");
    m_main->showAllServers();
    Form f{w};
    QCOMPARE(f.edit(N::ip)->text(), QStringLiteral("10.0.0.1"));
    f.edit(N::number)->setText("moved?");
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(1), QStringLiteral("moved?"));
    QCOMPARE(serverRow(*m_reg, "10.0.0.2").value(1), QStringLiteral("A02"));
}

void TstEditors::reopeningTheSameServerRaisesItsWindow()
{
    ServerEditWindow *first = openEditor("10.0.0.1");
    // The same pointer comes back, so asking twice for one server leads to one window. Two windows
    // on one server would each hold their own unsaved changes, and the later save would run into
    // the earlier one.
    QCOMPARE(openEditor("10.0.0.1"), first);
    QCOMPARE(m_main->editWindows().size(), 1);
    ServerEditWindow *second = openEditor("10.0.0.2");
    QVERIFY(second != first);
    QCOMPARE(m_main->editWindows().size(), 2);
    first->close();
    QTRY_COMPARE(m_main->editWindows().size(), 1);
}

namespace {
// Types text into a widget a character at a time, Chinese included ("^A" is Ctrl+A, "\b"
// Backspace, "\x7f" Delete, "\x1b" Escape, "\t" leaves the box).
void typeInto(QWidget *w, const QString &keys)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar c = keys[i];
        // Takes two characters at once, hence the extra step of i. A '^' that is not followed by
        // 'A' is typed as an ordinary character.
        if (c == '^' && i + 1 < keys.size() && keys[i + 1] == 'A') {
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            ++i;
        } else if (c == '\b') {
            QTest::keyClick(w, Qt::Key_Backspace);
        } else if (c == QChar(0x7f)) {
            QTest::keyClick(w, Qt::Key_Delete);
        } else if (c == '\x1b') {
            QTest::keyClick(w, Qt::Key_Escape);
        } else if (c == '\t') {
            QTest::keyClick(w, Qt::Key_Tab);
        } else {
            // The events are built by hand because the key functions of Qt Test are made for plain
            // keys and not for Chinese text. ASCII digits get their key code, '7' giving
            // Qt::Key_7. A full-width digit is a digit too, but it lies above 127 and is sent as
            // text with key 0, like the Chinese characters.
            QKeyEvent press(QEvent::KeyPress, c.isDigit() && c.unicode() < 128 ? Qt::Key_0 + (c.unicode() - '0') : 0,
                            Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
}
} // namespace

void TstEditors::datesTypeWhole_data()
{
    QTest::addColumn<QString>("keys");   // into 到期时间, which shows 2009-11-23
    QTest::addColumn<QString>("stored"); // 到期时间 after the save
    QTest::newRow("select all, ISO date") << "^A2028-01-07\t"
                                          << "2028-01-07";
    QTest::newRow("select all, slashes") << "^A2028/1/7\t"
                                         << "2028-01-07";
    QTest::newRow("select all, dots") << "^A2028.1.7\t"
                                      << "2028-01-07";
    QTest::newRow("select all, digits only") << "^A20280107\t"
                                             << "2028-01-07";
    QTest::newRow("select all, Chinese") << "^A2028年1月7日\t"
                                         << "2028-01-07";
    QTest::newRow("select all, full-width digits") << "^A２０２８０１０７\t"
                                                   << "2028-01-07";
    QTest::newRow("typed with a mistake, mended") << "^A2028-01-08\b7\t"
                                                  << "2028-01-07";
    // A text that is no date stays as typed, marked; the save refuses it (stored: the old date).
    QTest::newRow("no such day: kept and refused") << "^A2027-02-30\t"
                                                   << "not 2027-02-30";
    QTest::newRow("only a year: kept and refused") << "^A2028\t"
                                                   << "not 2028";
    // Starting from 2009-11-23, two Backspaces at the end leave "2009-11-", which names no date
    // and is kept to be mended. One Backspace leaves "2009-11-2", a whole date in itself, so the
    // row after this one stores 2009-11-02.
    QTest::newRow("Backspace in a filled box: kept and refused") << "end\b\b\t"
                                                                 << "not 2009-11-";
    QTest::newRow("Backspace once in a filled box: the date it names") << "end\b\t"
                                                                       << "2009-11-02";
    // Escape gives up what was typed and brings the old date back, so leaving the box afterwards
    // stores 2009-11-23 again.
    QTest::newRow("escape while typing: unchanged") << "^A2028-01-07\x1b\t"
                                                    << "2009-11-23";
    QTest::newRow("select all, Backspace: emptied") << "^A\b\t"
                                                    << "";
    QTest::newRow("select all, Delete: emptied") << QString("^A") + QChar(0x7f) + "\t"
                                                 << "";
    QTest::newRow("emptied, then a date") << "^A\b2030-5-6\t"
                                          << "2030-05-06";
    QTest::newRow("清除 in the calendar") << "clear"
                                          << "";
    QTest::newRow("clicked into, select all, digits") << "click^A20280107\t"
                                                      << "2028-01-07";
    QTest::newRow("after emptying another box") << "other^A20280107\t"
                                                << "2028-01-07";
}

void TstEditors::datesTypeWhole()
{
    QFETCH(QString, keys);
    QFETCH(QString, stored);
    ServerEditWindow *w = openEditor("10.0.0.1");
    w->show();
    // Key and focus events only behave as they do for a user when the window is the active one, so
    // nothing is typed before that.
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *box = child<DateBox>(w, N::expires);
    box->setFocus();
    if (keys == "clear") {
        // The calendars are made when first opened (a form opens without making three), and the
        // second opening finds the one 清除 the first put there.
        QVERIFY(w->findChildren<QCalendarWidget *>().isEmpty());
        const QPoint arrow(box->width() - 6, box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow);
        QTRY_VERIFY(box->calendarWidget()->isVisible());
        QApplication::activePopupWidget()->close();
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow);
        QTRY_VERIFY(box->calendarWidget()->isVisible());
        QCOMPARE(w->findChildren<QCalendarWidget *>().size(), 1);
        QCOMPARE(box->calendarWidget()->findChildren<QToolButton *>("清除").size(), 1);
        auto *clear = box->calendarWidget()->findChild<QToolButton *>("清除");
        QVERIFY(clear);
        clear->click();
        QVERIFY(!box->calendarWidget()->isVisible());
    } else if (keys.startsWith("other")) {
        auto *other = child<DateBox>(w, N::unracked);
        // Thirty pixels from the right edge is on the text, well clear of the arrow that opens the
        // calendar. Emptying one box and then clicking into another checks that nothing of the
        // first one's state carries over to the second.
        QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(other->width() - 30, other->height() / 2));
        typeInto(other, "^A\b");
        QVERIFY(other->isBlank());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 30, box->height() / 2));
        QCOMPARE(QApplication::focusWidget(), box);
        // Drops the word that chose this branch and keeps the keys: "other" and "click" have five
        // letters, "end" has three.
        typeInto(box, keys.mid(5));
    } else if (keys.startsWith("end")) {
        // The text of a box that has just got the focus may be selected as a whole, and a
        // Backspace would then empty it. Without the selection and with the cursor at the end,
        // each Backspace removes one character.
        box->findChild<QLineEdit *>()->deselect();
        QTest::keyClick(box, Qt::Key_End);
        typeInto(box, keys.mid(3));
    } else if (keys.startsWith("click")) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 30, box->height() / 2));
        typeInto(box, keys.mid(5));
    } else {
        // All keys but the last are typed first, since the last one is the Tab that leaves the
        // box. This allows a look at the text while the typing is still going on, and a repaint
        // must not reformat it either.
        typeInto(box, keys.chopped(1));
        // What is typed shows as it is typed, then Tab takes it.
        if (QByteArray(QTest::currentDataTag()) == "select all, ISO date") {
            QCOMPARE(box->findChild<QLineEdit *>()->text(), QStringLiteral("2028-01-07"));
            QApplication::processEvents();
            box->repaint();
            QCOMPARE(box->findChild<QLineEdit *>()->text(), QStringLiteral("2028-01-07"));
        }
        typeInto(box, keys.right(1));
    }
    QVERIFY(w->isVisible()); // Escape while typing does not close the window
    if (stored.startsWith("not ")) {
        // The four characters "not " mark a row whose text must be refused; what follows them is
        // the text the box has to keep. It stays visible with a tooltip, and the save names the
        // box and stores nothing.
        const QString typed = stored.mid(4);
        QCOMPARE(box->notADate(), std::optional<QString>(typed));
        QCOMPARE(box->findChild<QLineEdit *>()->text(), typed);
        QCOMPARE(box->toolTip(), QStringLiteral("不是日期"));
        Form{w}.press();
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("到期时间“%1”不是日期，请改为日期或清空后再保存！").arg(typed));
        QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(5), QStringLiteral("2009-11-23"));
        QVERIFY(w->isVisible());
        // Made a date, it is saved.
        QCOMPARE(QApplication::focusWidget(), box);
        typeInto(box, "^A2027-02-28\t");
        QVERIFY(!box->notADate());
        Form{w}.press();
        QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(5), QStringLiteral("2027-02-28"));
        return;
    }
    // An emptied box is a change like a new date and is stored as an empty text. It differs from a
    // box that was blank on opening, whose stored text stays.
    QCOMPARE(box->isBlank(), stored.isEmpty());
    if (stored.isEmpty())
        QCOMPARE(box->text().trimmed(), QString());
    Form{w}.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1").value(5), stored);
}

void TstEditors::saveKeepsTheListAsShown_data()
{
    QTest::addColumn<QString>("list");   // "search C1" or "sorted by 编号"
    QTest::addColumn<QString>("change"); // the box of 10.0.0.1 changed and its new text
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("a search: the server stays") << "search C1"
                                                << "备注 changed" << QStringList{"10.0.0.1", "10.0.0.3"};
    // With its cabinet changed from C1 to C9 the server no longer matches the search and must
    // leave the list, while a change of the remark keeps it there.
    QTest::newRow("a search: the server leaves") << "search C1"
                                                 << "所在机柜 C9" << QStringList{"10.0.0.3"};
    QTest::newRow("sorted: the server moves") << "sorted by 编号"
                                              << "服务器编号 A09" << QStringList{"10.0.0.2", "10.0.0.3", "10.0.0.1"};
    QTest::newRow("sorted: the server stays") << "sorted by 编号"
                                              << "备注 changed" << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
}

void TstEditors::saveKeepsTheListAsShown()
{
    QFETCH(QString, list);
    QFETCH(QString, change);
    QFETCH(QStringList, listed);
    if (list == "search C1")
        search(*m_main, 3, "C1");
    else
        emit m_main->serverList()->horizontalHeader()->sectionClicked(0);
    const QStringList before = listedIps(*m_main);
    QCOMPARE(before.size(), list == "search C1" ? 2 : 3);
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form f{w};
    // The text before the first space names the box and the rest is its new value: "所在机柜 C9" puts
    // C9 into the cabinet.
    const QString box = change.section(' ', 0, 0);
    const QString text = change.section(' ', 1);
    if (box == "备注")
        f.remark()->setPlainText(text);
    else
        f.edit(box == "所在机柜" ? N::cabinet : N::number)->setText(text);
    f.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
    QCOMPARE(listedIps(*m_main), listed);
    QCOMPARE(appState().listMode, list == "search C1" ? 1 : 0);
    // The saved server, still listed, is still the one selected.
    const int row = m_main->serverList()->selectedRow();
    if (listed.contains("10.0.0.1")) {
        QVERIFY(row >= 0);
        QCOMPARE(listed.value(row), QStringLiteral("10.0.0.1"));
    }
}

void TstEditors::changesAskBeforeTheWindowCloses_data()
{
    QTest::addColumn<QString>("window"); // modify (server 10.0.0.1, cabinet C1) or add
    QTest::addColumn<QString>("how");    // exit button, escape, title bar, main window
    QTest::addColumn<bool>("changed");   // the cabinet typed over with C7
    QTest::addColumn<int>("answer");     // to 保存 / 不保存 / 取消; 0: no question expected
    QTest::addColumn<bool>("open");      // the window afterwards
    QTest::addColumn<QString>("stored"); // the cabinet stored afterwards ("" : no server added)
    const QList<std::tuple<QString, int, bool>> answers{{"保存", int(MsgAnswer::Yes), false},
                                                        {"不保存", int(MsgAnswer::No), false},
                                                        {"取消", int(MsgAnswer::Cancel), true}};
    for (const QString window : {"modify", "add"}) {
        // Closing the main window is tried with the modify window only; the add window belongs to
        // the test itself. Each way of closing gives one unchanged row and three changed ones, so
        // there are 4 times 4 rows for modify and 3 times 4 for add, 28 in all.
        const QStringList hows = window == "modify" ? QStringList{"exit button", "escape", "title bar", "main window"}
                                                    : QStringList{"exit button", "escape", "title bar"};
        for (const QString &how : hows) {
            const QString unchanged = window == "modify" ? "C1" : "";
            QTest::addRow("%s, %s, unchanged", qPrintable(window), qPrintable(how))
                << window << how << false << 0 << false << unchanged;
            for (const auto &[name, answer, open] : answers)
                QTest::addRow("%s, %s, changed, %s", qPrintable(window), qPrintable(how), qPrintable(name))
                    << window << how << true << answer << open << (answer == int(MsgAnswer::Yes) ? "C7" : unchanged);
        }
    }
}

void TstEditors::changesAskBeforeTheWindowCloses()
{
    QFETCH(QString, window);
    QFETCH(QString, how);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, open);
    QFETCH(QString, stored);
    std::unique_ptr<ServerAddWindow> added;
    // The modify window may be deleted when it closes. QPointer then becomes null by itself, so
    // the check further down can ask whether the window is still open without touching a deleted
    // object.
    QPointer<QWidget> w;
    if (window == "modify") {
        w = openEditor("10.0.0.1");
    } else {
        added = m_main->makeAddWindow();
        w = added.get();
    }
    if (how == "main window") {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    }
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    Form f{w};
    if (changed) {
        // The add window needs a customer and a free IP for the answer 保存 to succeed. In the
        // unchanged rows it is left as it opened and must close without a question, its preset
        // dates not counting as changes.
        if (window == "add")
            f.fill("甲公司", "N9", "10.0.9.9", "", "");
        f.edit(N::cabinet)->setFocus();
        f.edit(N::cabinet)->selectAll();
        typeInto(f.edit(N::cabinet), "C7");
    }
    // Messages shown while the window was being opened are forgotten, so that the first one
    // recorded from here on is the question about closing, if it is asked at all.
    MessageBox::clearShown();
    if (answer)
        MessageBox::setNextAnswer(MsgAnswer(answer));
    MessageBox::setNextAnswer(MsgAnswer::No); // the add window, once saved, asks whether to add another
    if (how == "exit button")
        child<QPushButton>(w, N::exitButton)->click();
    else if (how == "escape")
        QTest::keyClick(f.edit(N::cabinet), Qt::Key_Escape);
    else if (how == "title bar")
        w->close();
    else
        QCOMPARE(m_main->close(), !open);
    QApplication::processEvents();
    const bool asked = !MessageBox::shown().isEmpty() &&
                       MessageBox::shown().first().text == QStringLiteral("此窗口中的修改尚未保存，是否保存？");
    QCOMPARE(asked, answer != 0);
    if (asked)
        QCOMPARE(MessageBox::shown().first().style, MsgStyle::SaveDiscardCancel);
    QCOMPARE(bool(w) && w->isVisible(), open);
    const QStringList row = serverRow(*m_reg, window == "modify" ? "10.0.0.1" : "10.0.9.9");
    // For the add window "0 rows" means that no server was added and is turned into the empty text
    // the data rows expect. In the other cases the cabinet is compared, C7 after 保存 and the old
    // one otherwise.
    QCOMPARE(row.value(0) == "0 rows" ? QString() : row.value(3), stored);
    if (how == "main window")
        QCOMPARE(m_main->isVisible(), open);
}

void TstEditors::escapeClosesTheCompleterFirst()
{
    auto added = m_main->makeAddWindow();
    added->show();
    QVERIFY(QTest::qWaitForWindowActive(added.get()));
    Form f{added.get()};
    QComboBox *customer = f.customer();
    customer->setFocus();
    customer->lineEdit()->selectAll();
    // 公司 is the end of both 甲公司 and 乙公司, so the suggestions open only if they match any part of a
    // name and not just its beginning.
    typeInto(QApplication::focusWidget(), QStringLiteral("公司"));
    QTRY_VERIFY(customer->completer()->popup()->isVisible());
    // Keys go to the open list, as the window system sends them.
    QTest::keyClick(customer->completer()->popup(), Qt::Key_Escape);
    QVERIFY(!customer->completer()->popup()->isVisible());
    QVERIFY(added->isVisible());
    // The drop-down list likewise.
    customer->showPopup();
    QTRY_VERIFY(customer->view()->isVisible());
    QTest::keyClick(customer->view(), Qt::Key_Escape);
    QTRY_VERIFY(!customer->view()->isVisible());
    QVERIFY(added->isVisible());
    // Then Escape is the window's: the typed customer is a change, so it asks (取消: it stays).
    MessageBox::clearShown();
    MessageBox::setNextAnswer(MsgAnswer::Cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // One message, although Escape was pressed three times: the first two closed a list and must
    // not have reached the window.
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(added->isVisible());
}

// 32767 characters is the longest text a box accepts for saving and 32768 the first that is
// refused. Both sides of the limit are tried for each box in both windows, and the long remark
// stands for a large paste.
void TstEditors::fieldLongerThanACellIsRefused_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("stored");
    for (const QString window : {"modify", "add"}) {
        for (const QString &box : {N::remark, N::number, N::cabinet}) {
            QTest::addRow("%s %s 32767", qPrintable(window), qPrintable(box)) << window << box << 32767 << true;
            QTest::addRow("%s %s 32768", qPrintable(window), qPrintable(box)) << window << box << 32768 << false;
        }
        QTest::addRow("%s pasted remark of 216000", qPrintable(window)) << window << N::remark << 216000 << false;
    }
}

void TstEditors::fieldLongerThanACellIsRefused()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(int, length);
    QFETCH(bool, stored);
    std::unique_ptr<ServerAddWindow> added;
    QWidget *w = nullptr;
    if (window == "modify") {
        w = openEditor("10.0.0.1");
    } else {
        added = m_main->makeAddWindow();
        w = added.get();
        Form{w}.fill("甲公司", "N9", "10.0.9.9", "C9", "");
    }
    const QString ip = window == "modify" ? "10.0.0.1" : "10.0.9.9";
    const QStringList before = serverRow(*m_reg, ip);
    // A pasted text, with a character outside the BMP at the limit.
    const QString text = QString(length - 2, QChar(u'备')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    if (box == N::remark)
        Form{w}.remark()->setPlainText(text);
    else
        Form{w}.edit(box)->setText(text);
    const int column = box == N::remark ? 7 : box == N::number ? 1 : 3;
    MessageBox::setNextAnswer(MsgAnswer::No);
    const qsizetype messages = MessageBox::shown().size();
    Form{w}.press();
    // An accepted text only has to arrive whole. The checks below this are for the refusal: one
    // message with the name of the box and the length, no change in the database, and the focus on
    // the box to be shortened.
    if (stored) {
        QCOMPARE(serverRow(*m_reg, ip).value(column), text);
        return;
    }
    QCOMPARE(MessageBox::shown().size(), messages + 1);
    const QString name = child<QWidget>(w, box)->accessibleName();
    QCOMPARE(MessageBox::shown().last().text,
             QStringLiteral("%1长 %2 个字符，超过了 32767 个字符的上限，请删减后再保存！").arg(name).arg(length));
    QCOMPARE(serverRow(*m_reg, ip), before);
    // The window's own focusWidget() is asked and not the application's, because it is known even
    // when the window is not the active one.
    QCOMPARE(w->focusWidget(), child<QWidget>(w, box));
}

void TstEditors::typedDateIsTheDateStored_data()
{
    // Every date box, reached by Tab as an operator reaches it, a text typed key by key, then Enter.
    QTest::addColumn<QString>("window"); // modify (server 10.0.0.1), add, renew or retire
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused, naming the box
    const QList<std::pair<QString, QString>> boxes{
        {"modify", N::racked}, {"modify", N::expires},     {"modify", N::unracked},           {"add", N::expires},
        {"add", N::unracked},  {"renew", BulkNames::date}, {"retire", BulkNames::retireDate},
    };
    const QList<std::pair<QString, QString>> cases{
        {"2029-06-30", "2029-06-30"},
        {"2029/6/30", "2029-06-30"},
        {"20290630", "2029-06-30"},
        {"2029年6月30日", "2029-06-30"},
        {"２０２９－０６－３０", "2029-06-30"},
        {"2027-13-45", ""},
        {"20271315", ""},
        {"27/3/5", ""},
        {"2027-02-30", ""},
    };
    // Seven boxes with nine texts each give 63 rows. The four refused texts have a month 13, with
    // and without dashes, a year of two digits, and a day that February lacks. An empty expected
    // value means that the text must be refused.
    for (const auto &[window, box] : boxes)
        for (const auto &[typed, stored] : cases)
            QTest::addRow("%s %s %s", qPrintable(window), qPrintable(box), qPrintable(typed))
                << window << box << typed << stored;
}

void TstEditors::typedDateIsTheDateStored()
{
    QFETCH(QString, window);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    // Turns the name of a box into its place in serverRow(): N::racked gives 0 + 4 = 4,
    // N::unracked 2 + 4 = 6. The boxes of the renew and retire dialogs are not in this list, and
    // the number is not used for them.
    const int column = QStringList{N::racked, N::expires, N::unracked}.indexOf(box) + 4;
    std::unique_ptr<QDialog> dialog;
    std::unique_ptr<ServerAddWindow> addWindow;
    QWidget *w = nullptr;
    QWidget *start = nullptr; // where the operator starts tabbing from
    if (window == "modify") {
        w = openEditor("10.0.0.1"); // 2008-11-23, 2009-11-23, 2010-01-05
        start = Form{w}.customer();
    } else if (window == "add") {
        addWindow = m_main->makeAddWindow();
        w = addWindow.get();
        Form{w}.fill("甲公司", "N9", "10.0.9.9", "C9", "");
        start = Form{w}.customer();
    } else {
        if (window == "renew")
            dialog = std::make_unique<RenewDialog>(3);
        else
            dialog = std::make_unique<RetireDialog>(3);
        w = dialog.get();
        // If the dialog offers this choice, it is clicked so that the date is the thing to be
        // entered, and the tabbing starts there. Otherwise it starts at the OK button and has to
        // come round to the date box.
        if (auto *set = w->findChild<QRadioButton *>(BulkNames::setChoice)) {
            set->click();
            start = set;
        } else {
            start = child<QPushButton>(w, BulkNames::okButton);
        }
    }
    QVERIFY(w);
    const QStringList before = serverRow(*m_reg, "10.0.0.1");
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *target = child<DateBox>(w, box);
    start->setFocus();
    // The limit of 12 steps ends the loop when a box cannot be reached by Tab, and the comparison
    // after it then fails with the box that has the focus instead.
    for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), target);
    typeInto(target, typed);
    QCOMPARE(target->findChild<QLineEdit *>()->text(), typed); // shown as typed, nothing spilled
    MessageBox::setNextAnswer(MsgAnswer::No);                  // the add window asks whether to add another
    const qsizetype messages = MessageBox::shown().size();
    // Enter is pressed with the focus still in the date box. The window must take the typed text
    // before it acts on the key, or it would save the earlier date.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    if (stored.isEmpty()) {
        // Refused, naming this box; the box keeps the text, tinted, however focus comes and goes.
        QCOMPARE(MessageBox::shown().size(), messages + 1);
        QVERIFY2(MessageBox::shown().last().text.startsWith(
                     QStringLiteral("%1“%2”不是日期").arg(target->accessibleName(), typed)),
                 qPrintable(MessageBox::shown().last().text));
        QVERIFY(w->isVisible());
        QCOMPARE(QApplication::focusWidget(), target);
        // Leaves the box and returns, first forwards and back, then backwards and forwards. Losing
        // the focus must not replace the refused text with a date or clear it, and the second
        // Enter must be refused like the first.
        QTest::keyClick(target, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(target->findChild<QLineEdit *>()->text(), typed);
        QCOMPARE(target->notADate(), std::optional<QString>(typed));
        QTest::keyClick(target, Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(target->findChild<QLineEdit *>()->text(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(MessageBox::shown().size(), messages + 2);
        QVERIFY(w->isVisible());
        // Rejected is also the result a dialog has before it is finished. Together with the window
        // still being visible it shows that the dialog did not accept the text.
        if (dialog)
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
        else if (window == "add")
            QCOMPARE(serverRow(*m_reg, "10.0.9.9"), QStringList{"0 rows"});
        QCOMPARE(serverRow(*m_reg, "10.0.0.1"), before);
        return;
    }
    // The cast gives null for a null dialog and for one of the other type, so the modify and add
    // windows fall through to the last branch, where the stored row is compared.
    if (auto *renew = qobject_cast<RenewDialog *>(dialog.get())) {
        QCOMPARE(renew->result(), int(QDialog::Accepted));
        QCOMPARE(renew->renewal().setTo, QDate::fromString(stored, Qt::ISODate));
    } else if (auto *retire = qobject_cast<RetireDialog *>(dialog.get())) {
        QCOMPARE(retire->result(), int(QDialog::Accepted));
        QCOMPARE(retire->date(), QDate::fromString(stored, Qt::ISODate));
    } else {
        if (window == "modify") {
            // The box keeps the date, all of it selected: what is typed next replaces it whole.
            QCOMPARE(target->findChild<QLineEdit *>()->text(), stored);
            QCOMPARE(target->findChild<QLineEdit *>()->selectedText(), stored);
        }
        // A new server gets its untouched dates from the window: today, a year from today, and an
        // empty 下架时间. For modify the old row is expected. In both, only the column of the box
        // typed into is then replaced, so a date landing in a neighbouring column is noticed.
        QStringList expected = window == "add" ? QStringList{"甲公司",
                                                             "N9",
                                                             "10.0.9.9",
                                                             "C9",
                                                             dateToText(QDate::currentDate()),
                                                             dateToText(QDate::currentDate().addYears(1)),
                                                             "",
                                                             ""}
                                               : before;
        expected[column] = stored;
        QCOMPARE(serverRow(*m_reg, window == "add" ? "10.0.9.9" : "10.0.0.1"), expected);
    }
}

void TstEditors::addWindowKeysAndEmptiedDate()
{
    auto window = m_main->makeAddWindow();
    ServerAddWindow &w = *window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Form f{&w};
    f.fill("甲公司", "N9", "10.0.9.9", "C9", "");
    // Tab goes down the left column, then to the remark.
    QStringList order;
    f.customer()->setFocus();
    // Eight steps, one for each box of the expected order. The name is noted before Tab is
    // pressed, so the list starts with the customer box itself.
    for (int i = 0; i < 8 && QApplication::focusWidget(); ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order,
             (QStringList{N::customer, N::number, N::ip, N::cabinet, N::racked, N::expires, N::unracked, N::remark}));
    // 下架时间 opens blank; emptying it again keeps it so.
    auto *unracked = child<DateBox>(&w, N::unracked);
    unracked->setFocus();
    typeInto(unracked, "^A\b");
    // Enter in a line box presses 添加数据.
    f.edit(N::cabinet)->setFocus();
    // Yes keeps the window open and empties the form. The Escape at the end depends on both: there
    // must be a window to close, and with nothing unsaved in it no question is asked.
    MessageBox::setNextAnswer(MsgAnswer::Yes); // and go on adding
    QTest::keyClick(f.edit(N::cabinet), Qt::Key_Return);
    QCOMPARE(serverRow(*m_reg, "10.0.9.9").value(6), QString());
    QCOMPARE(serverRow(*m_reg, "10.0.9.9").value(5), dateToText(QDate::currentDate().addYears(1)));
    // Escape is 退出添加.
    QVERIFY(w.isVisible());
    f.edit(N::number)->setFocus();
    QTest::keyClick(f.edit(N::number), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void TstEditors::typedCustomerMustNameOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("a whole name") << "乙公司" << true;
    QTest::newRow("part of a name") << "乙公" << false;
    QTest::newRow("no such customer") << "丙公司" << false;
}

void TstEditors::typedCustomerMustNameOne()
{
    QFETCH(QString, typed);
    QFETCH(bool, stored);
    auto window = m_main->makeAddWindow();
    Form f{window.get()};
    f.fill("甲公司", "N7", "10.0.7.7", "C7", "");
    QVERIFY(f.customer()->isEditable());
    // Only the text changes; the current entry is still 甲公司 from fill(). The window must go by
    // what the box shows: 乙公司 is taken as that customer, and 乙公 must not fall back to 甲公司 or be
    // completed to 乙公司.
    f.customer()->setEditText(typed);
    MessageBox::setNextAnswer(MsgAnswer::No);
    f.press();
    QCOMPARE(serverRow(*m_reg, "10.0.7.7").value(0), stored ? typed : QStringLiteral("0 rows"));
    if (!stored)
        QCOMPARE(MessageBox::shown().last().text, QStringLiteral("请选择您要对应的客户！"));
}

void TstEditors::typedEditKeptAfterAnotherProgramSaved()
{
    ServerEditWindow *w = openEditor("10.0.0.1");
    Form f{w};
    f.edit(N::number)->setText("N-mine");
    QVERIFY(m_reg->exec("UPDATE data SET F_JG = 'C-other' WHERE F_IP = '10.0.0.1'"));
    f.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据已被他人修改，请重新打开后再修改！"));
    // Nothing typed is lost; the field another program changed is marked with what it stored.
    QCOMPARE(f.edit(N::number)->text(), QStringLiteral("N-mine"));
    QCOMPARE(f.edit(N::cabinet)->property("changedElsewhere").toBool(), true);
    QCOMPARE(f.edit(N::cabinet)->toolTip(), QStringLiteral("其他人已改为：C-other"));
    QCOMPARE(f.edit(N::number)->property("changedElsewhere").toBool(), false);
    // The next press asks; No saves nothing.
    MessageBox::setNextAnswer(MsgAnswer::No);
    f.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("其他人已修改此服务器，是否用您填写的内容覆盖？"));
    QCOMPARE(MessageBox::shown().last().style, 0x124);
    QCOMPARE(serverRow(*m_reg, "10.0.0.1").mid(1, 3), (QStringList{"A01", "10.0.0.1", "C-other"}));
    // Yes saves what the window holds over it.
    MessageBox::setNextAnswer(MsgAnswer::Yes);
    f.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
    // Yes writes everything the window holds, not just the number the user changed. The cabinet
    // therefore goes back from C-other to the C1 this window was opened with, and the mark on its
    // box disappears.
    QCOMPARE(serverRow(*m_reg, "10.0.0.1").mid(1, 3), (QStringList{"N-mine", "10.0.0.1", "C1"}));
    QCOMPARE(f.edit(N::cabinet)->property("changedElsewhere").toBool(), false);
    // Saving again asks nothing.
    MessageBox::clearShown();
    f.press();
    // The only message is the one about success. After the overwrite the window compares with its
    // own last save, so the other program's change is not reported again.
    QCOMPARE(MessageBox::shown().size(), 1);
}

void TstEditors::nulIsNeverStored()
{
    auto window = m_main->makeAddWindow();
    Form f{window.get()};
    // The NUL sits inside the IP, between a proper address and an x. Stored as it is, it could be
    // cut off at that point and pass for 10.0.9.9.
    f.fill("甲公司", "N9", QStringLiteral("10.0.9.9") + QChar(0) + "x", "C9", "");
    const int before = m_reg->count("data");
    f.press();
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器IP含有空字符（NUL），请删除后再保存！"));
    QCOMPARE(m_reg->count("data"), before);
    // Nor through the register layer, on either engine.
    RegisterDb db;
    // A second connection to the same register goes past the window and its checks, so the refusal
    // here must come from addServer() itself.
    QVERIFY(db.open(m_reg->dbPath()).ok());
    ServerRecord s;
    s.ip = QStringLiteral("10.0.9.8");
    s.remark = QStringLiteral("a") + QChar(0) + "b";
    const Read<qint64> added = db.addServer(s);
    QVERIFY(!added.ok());
    QVERIFY2(added.status.reason.contains("NUL"), qPrintable(added.status.reason));
    QCOMPARE(m_reg->count("data"), before);
}

// The main function only needs the class declaration, so tests defined after it run like the
// others. The moc output is included at the end because the class is declared in a source file and
// not in a header.
QTEST_MAIN(TstEditors)
namespace {
// The add or modify window made ahead and not yet begun, when there is one.
template <typename W> W *windowMadeAhead()
{
    // A window made ahead is known by being hidden and having no IP in its box. A modify window in
    // use is visible and shows its server's IP. The result is null until the main window has had
    // idle time to make one, so callers wait for it with QTRY_VERIFY.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<W *>(w);
            form && !form->isVisible() && child<QLineEdit>(form, N::ip)->text().isEmpty())
            return form;
    return nullptr;
}
} // namespace

void TstEditors::windowsMadeAheadShowTheRegisterAsItIsWhenAskedFor()
{
    // Made while the desk was idle; then another program adds a customer and changes a server.
    QTRY_VERIFY(windowMadeAhead<ServerAddWindow>() && windowMadeAhead<ServerEditWindow>());
    ServerAddWindow *aheadAdd = windowMadeAhead<ServerAddWindow>();
    QVERIFY(m_reg->exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20003', '丙公司', '')"));
    QVERIFY(m_reg->exec("UPDATE data SET F_KH = '丙公司', F_BH = 'B01', F_DQ = '2031-05-06' WHERE F_IP = '10.0.0.1'"));

    auto add = m_main->makeAddWindow();
    // The same pointer shows that the waiting window was handed out and not a new one. Only then
    // do the checks that follow prove that its outdated customer list was brought up to date.
    QCOMPARE(add.get(), aheadAdd);
    Form a{add.get()};
    QCOMPARE(a.customer()->count(), 5); // the first entry, 默认客户, 甲公司, 乙公司, 丙公司
    QCOMPARE(a.customer()->itemText(4), QStringLiteral("丙公司"));
    QCOMPARE(a.date(N::racked)->date(), QDate::currentDate());
    QCOMPARE(a.date(N::expires)->date(), QDate::currentDate().addYears(1));
    QVERIFY(static_cast<DateBox *>(a.date(N::unracked))->isBlank());
    a.fill("丙公司", "N1", "10.0.0.9", "C9", "");
    MessageBox::setNextAnswer(MsgAnswer::No);
    a.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.9").first(), QStringLiteral("丙公司"));
    add.reset();

    // Two servers opened one after the other: each window its own server, each made ahead.
    m_main->fillServerList();
    for (const char *ip : {"10.0.0.1", "10.0.0.2"}) {
        // Opening a server uses up the waiting window, so the second round must first wait until
        // the next one has been made.
        QTRY_VERIFY(windowMadeAhead<ServerEditWindow>());
        ServerEditWindow *ahead = windowMadeAhead<ServerEditWindow>();
        ServerEditWindow *w = openEditor(ip);
        QCOMPARE(w, ahead);
        QVERIFY(w->isVisible());
        QCOMPARE(Form{w}.edit(N::ip)->text(), QString::fromLatin1(ip));
        QCOMPARE(Form{w}.customer()->count(), 5);
    }
    QCOMPARE(m_main->editWindows().size(), 2);
    Form first{m_main->editWindows().first()};
    QCOMPARE(first.customer()->currentText(), QStringLiteral("丙公司"));
    QCOMPARE(first.edit(N::number)->text(), QStringLiteral("B01"));
    QCOMPARE(first.date(N::expires)->date(), QDate(2031, 5, 6));
    first.edit(N::cabinet)->setText("C7");
    first.press();
    QCOMPARE(serverRow(*m_reg, "10.0.0.1"),
             (QStringList{"丙公司", "B01", "10.0.0.1", "C7", "2008-11-23", "2031-05-06", "2010-01-05", "r"}));
    QCOMPARE(serverRow(*m_reg, "10.0.0.2").value(3), QStringLiteral("C2"));
    QCOMPARE(MessageBox::shown().last().text, QStringLiteral("服务器数据修改成功！"));
}

void TstEditors::windowMadeAheadSaysNothingUntilAskedFor()
{
    // The customers cannot be read when the next windows are made: nobody asked, nothing is said.
    QTRY_VERIFY(windowMadeAhead<ServerAddWindow>());
    // With the table renamed, reading the customers fails. The window made before this is waiting
    // with a complete list, yet the failure must be noticed when it is asked for.
    QVERIFY(m_reg->exec("ALTER TABLE kehu RENAME TO kehu_away"));
    // Takes the waiting window and drops it at once, which makes room for the next one to be made
    // while the customers still cannot be read.
    m_main->makeAddWindow().reset();
    QCOMPARE(MessageBox::shown().size(), 1); // said for the window asked for
    QCOMPARE(MessageBox::shown()[0].text, kReadFailedText);
    QTRY_VERIFY(windowMadeAhead<ServerAddWindow>());
    // Gives a message that is merely delayed the chance to appear before the count is checked to
    // be still 1.
    QCoreApplication::processEvents();
    QCOMPARE(MessageBox::shown().size(), 1);
    // Asked for, it says so, as a window made there and then does; readable again, it lists them.
    auto add = m_main->makeAddWindow();
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown()[1].text, kReadFailedText);
    QCOMPARE(Form{add.get()}.customer()->count(), 1);
    QVERIFY(m_reg->exec("ALTER TABLE kehu_away RENAME TO kehu"));
    QTRY_VERIFY(windowMadeAhead<ServerAddWindow>());
    // The temporary window lives until the comparison is done, so the Form may look into it. It
    // lists the first entry and the three customers again, although it was made after a failure,
    // and no further message is shown.
    QCOMPARE(Form{m_main->makeAddWindow().get()}.customer()->count(), 4);
    QCOMPARE(MessageBox::shown().size(), 2);
}

void TstEditors::windowsMadeAheadListTheCustomersAsStored_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("one added") << "INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20003', '丙公司', '')";
    QTest::newRow("one renamed") << "UPDATE kehu SET K_KH = '丁公司' WHERE K_KH = '乙公司'";
    QTest::newRow("one removed") << "DELETE FROM kehu WHERE K_KH = '甲公司'";
    // Without a change the list prepared earlier is still right and must come out the same,
    // neither emptied nor with its names listed twice.
    QTest::newRow("none changed") << "";
}

void TstEditors::windowsMadeAheadListTheCustomersAsStored()
{
    QFETCH(QString, change);
    // The windows made ahead list the customers; another program then changes them.
    QTRY_VERIFY(windowMadeAhead<ServerAddWindow>() && windowMadeAhead<ServerEditWindow>());
    if (!change.isEmpty())
        QVERIFY(m_reg->exec(change));
    // The expected list is read from the database after the change, in the order of the table's
    // key, whose column is not the same on each engine. This way an added, renamed or removed
    // customer needs no expected list of its own.
    QStringList stored{QStringLiteral("请选择客户")};
    for (const QStringList &row : m_reg->rows("SELECT K_KH FROM kehu ORDER BY " + TempRegister::keyColumn("kehu")))
        stored << row.first();
    auto listed = [](QComboBox *box) {
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        return names;
    };
    auto add = m_main->makeAddWindow();
    QCOMPARE(listed(Form{add.get()}.customer()), stored);
    // Both kinds of window are checked, since each is made ahead with a customer list of its own.
    // The server opened here belongs to 乙公司, so the renaming case also covers a window whose
    // customer no longer exists under that name.
    QCOMPARE(listed(Form{openEditor("10.0.0.2")}.customer()), stored);
    QVERIFY(MessageBox::shown().isEmpty());
}

#include "tst_editors.moc"
