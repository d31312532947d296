// The settings window: customers and the administrator account, on a temporary register.
#include "core/appstate.h"
#include "editors/serveraddwindow.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "settings/settingswindow.h"
#include "settings/settingswindow_names.h"
#include "testsupport.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>

namespace S = SettingsNames;

namespace {
// With the default customer that TempRegister already holds, these rows give the order the tests
// address by index: row 0 默认客户, row 1 甲公司, row 2 乙公司, row 3 Acme. Reordering them or adding one
// breaks the row numbers and the counts of four.
const char *kCustomers =
    "INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '甲公司', '电话 1'), ('20002', '乙公司', ''),"
    "('20003', 'Acme', 'a@example.com')";
// A server is tied to its customer by the name in F_KH, not by the key K_DD. 甲公司 and 乙公司 have one
// server each and Acme has none, so Acme is the row to use when a delete should ask only one
// question.
const char *kServers = "INSERT INTO data (F_KH, F_IP) VALUES ('甲公司', '10.0.0.1'), ('乙公司', '10.0.0.2')";

// Drives the window by object name, looking each widget up anew on every call. It holds only a
// reference, so the window must outlive it.
struct Settings {
    SettingsWindow &w;
    ReportList *list() const { return child<ReportList>(&w, S::customerList); }
    QLineEdit *edit(const QString &name) const { return child<QLineEdit>(&w, name); }
    void click(const QString &name) const { child<QPushButton>(&w, name)->click(); }
    void select(int row) const { list()->setSelectedRow(row); }
    // Names as the list shows them, top to bottom, taken from column 1 because column 0 is the
    // hidden key.
    QStringList names() const
    {
        QStringList n;
        for (int r = 0; r < list()->rowCount(); ++r)
            n << list()->cellText(r, 1);
        return n;
    }
};

// Names as the database holds them, read past the window and ordered by the table's key column.
// Comparing this with Settings::names() tells a wrong write from a list that was not refilled.
QStringList storedNames(const TempRegister &reg)
{
    QStringList names;
    for (const QStringList &row : reg.rows("SELECT K_KH FROM kehu ORDER BY " + TempRegister::keyColumn("kehu")))
        names << row.first();
    return names;
}

// Includes the prompt 请选择客户 at index 0, so expected lists must start with it.
QStringList comboItems(MainWindow &main, const QString &name)
{
    QStringList items;
    auto *box = child<QComboBox>(&main, name);
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Looks only at the latest message; a test that cares how many boxes appeared must check the size
// of shown() itself. A title of std::nullopt expects a box that was given none. The emptiness
// check comes first because last() needs an element. A failed check returns from this helper only:
// the test is marked as failed but its body goes on.
void expectShown(const QString &text, int style, std::optional<QString> title)
{
    QVERIFY(!MessageBox::shown().isEmpty());
    QCOMPARE(MessageBox::shown().last().text, text);
    QCOMPARE(MessageBox::shown().last().style, style);
    QCOMPARE(MessageBox::shown().last().title, title);
}
} // namespace

// Qt Test calls init() and cleanup() around every test, and around every data row of a test that
// has a matching _data slot, so each row starts from a new register and a new main window.
class TstSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layout();
    void selectingARowFillsTheBoxes();
    void addFirstCustomerToAnEmptyTable();
    void addNames_data();
    void addNames();
    void takenKeyIsDrawnAgain();
    void defaultRowIsNotModified();
    void modifyActsOnTheRowSelectedNow_data();
    void modifyActsOnTheRowSelectedNow();
    void unreadableCustomersAreSaid();
    void modifyWithoutSelectionChangesNothing();
    void renameToAnotherCustomersName();
    void deleteFirstRowsInTurn();
    void renameCarriesTheServers_data();
    void renameCarriesTheServers();
    void deletingACustomerWithServersAsksFirst_data();
    void deletingACustomerWithServersAsksFirst();
    void deleteWithoutSelectionOrWithCancel();
    void modifyAfterTheSelectedCustomerWasDeleted();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void adminChange_data();
    void adminChange();
    void failedAdminChangeKeepsBothOld();
    void adminBoxesTakeTwentyGbkBytes();
    void reopenedWindowShowsTheStoredValues();

private:
    // Declared before the main window so that, on destruction in reverse order, the window goes
    // first, as in cleanup().
    std::unique_ptr<TempRegister> m_reg;
    std::unique_ptr<MainWindow> m_main;
};

// The order matters: the shared program state is reset first, the register is filled next, and
// only then is the main window built on it, so that its lists and choosers start with these
// customers. The tests rely on the administrator being logged in when they begin.
void TstSettings::init()
{
    resetProgramState();
    m_reg = std::make_unique<TempRegister>();
    // This update has no WHERE and hits every customer present, so it must run before the three
    // inserts; after them it would give all four rows the key 10500.
    QVERIFY(m_reg->exec("UPDATE kehu SET K_DD='10500'"));
    QVERIFY(m_reg->exec(kCustomers));
    QVERIFY(m_reg->exec(kServers));
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
    logIn(*m_main);
    QCOMPARE(appState().adminAccount, QStringLiteral("admin"));
}

// The window works on the register's files, so it is destroyed before the temporary register.
void TstSettings::cleanup()
{
    m_main.reset();
    m_reg.reset();
}

// Pins positions, texts and the state of a newly opened window. Equal minimum and maximum sizes
// mean the user cannot resize it, which is why fixed coordinates are enough.
void TstSettings::layout()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    QCOMPARE(w.windowTitle(), QStringLiteral("功能设置"));
    QCOMPARE(w.size(), QSize(350, 256));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    verifyUnits(&w, {
                        {S::shape, {1, 2, 340, 226}, {}},
                        {S::customerList, {4, 4, 160, 150}, {}},
                        {"标签1", {5, 159, 55, 16}, "客户名称："},
                        {S::nameEdit, {64, 156, 100, 20}, {}},
                        {"标签2", {5, 181, 55, 16}, "联系方式："},
                        {S::contactEdit, {64, 178, 100, 20}, {}},
                        {S::addButton, {4, 202, 50, 20}, "添加"},
                        {S::modifyButton, {60, 202, 50, 20}, "修改"},
                        {S::deleteButton, {116, 202, 50, 20}, "删除"},
                        {S::keyEdit, {159, 126, 64, 16}, {}},
                        {"透明标签1", {171, 6, 62, 16}, "当前帐号："},
                        {S::accountEdit, {234, 4, 100, 20}, {}},
                        {"透明标签2", {171, 30, 62, 16}, "旧密码："},
                        {S::oldPasswordEdit, {234, 28, 100, 20}, {}},
                        {"透明标签3", {171, 54, 62, 16}, "新密码："},
                        {S::newPasswordEdit, {234, 52, 100, 20}, {}},
                        {"透明标签4", {171, 78, 62, 16}, "确认密码："},
                        {S::againPasswordEdit, {234, 76, 100, 20}, {}},
                        {S::changeAdminButton, {174, 100, 78, 26}, "确定修改"},
                        {S::accountsButton, {256, 100, 78, 26}, "用户管理…"},
                        {S::aboutEdit, {174, 130, 160, 90}, {}},
                    });
    w.show();
    // Meaningful only after show(), since a child of a hidden window is never visible. The key box
    // has to stay hidden: at x 159 to 223 and y 126 to 142 it would overlap the right edge of the
    // list, which ends at x 164.
    QVERIFY(!child<QWidget>(&w, S::keyEdit)->isVisible());
    // No password is shown: the three boxes are masked and empty.
    for (const QString &box : {S::oldPasswordEdit, S::newPasswordEdit, S::againPasswordEdit}) {
        QCOMPARE(child<QLineEdit>(&w, box)->echoMode(), QLineEdit::Password);
        QVERIFY(child<QLineEdit>(&w, box)->text().isEmpty());
    }
    QVERIFY(child<QLineEdit>(&w, S::accountEdit)->isReadOnly());
    Settings s{w};
    // Column 0 carries the customer key for the code and is not meant for the user. The two
    // visible columns take 70 + 86 = 156 of the list's 160 pixels.
    QVERIFY(s.list()->isColumnHidden(0));
    QCOMPARE(s.list()->columnWidth(1), 70);
    QCOMPARE(s.list()->columnWidth(2), 86);
    QCOMPARE(s.names(), (QStringList{"默认客户", "甲公司", "乙公司", "Acme"}));
    QCOMPARE(s.list()->cellText(1, 0), QStringLiteral("20001"));
    QCOMPARE(s.list()->selectedRow(), -1);
    auto *about = child<QPlainTextEdit>(&w, S::aboutEdit);
    QVERIFY(about->isReadOnly());
    QVERIFY(about->toPlainText().contains("澜汀网络"));
    QVERIFY(about->toPlainText().contains("example.com"));
    QCOMPARE(s.edit(S::accountEdit)->text(), QStringLiteral("admin"));
}

// Selecting a row does two things: it records the row number in the program state and copies all
// three columns into the boxes, the hidden key included.
void TstSettings::selectingARowFillsTheBoxes()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.select(1);
    QCOMPARE(appState().customerListIndex, 1);
    QCOMPARE(s.edit(S::keyEdit)->text(), QStringLiteral("20001"));
    QCOMPARE(s.edit(S::nameEdit)->text(), QStringLiteral("甲公司"));
    QCOMPARE(s.edit(S::contactEdit)->text(), QStringLiteral("电话 1"));
}

// The table is emptied after the main window was built, so the settings window opens with no rows
// at all. The contact has a quote and a comma in it, which would break an SQL statement put
// together without escaping.
void TstSettings::addFirstCustomerToAnEmptyTable()
{
    QVERIFY(m_reg->exec("DELETE FROM kehu"));
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    QCOMPARE(s.list()->rowCount(), 0);
    s.edit(S::nameEdit)->setText("新客户");
    s.edit(S::contactEdit)->setText("O'Neil, 010-1234");
    s.click(S::addButton);
    const QList<QStringList> rows = m_reg->rows("SELECT K_DD, K_KH, K_LX FROM kehu");
    QCOMPARE(rows.size(), 1);
    // The key is drawn at random, so it is cut off here and checked on its own below.
    QCOMPARE(rows[0].mid(1), (QStringList{"新客户", "O'Neil, 010-1234"}));
    // toInt() gives 0 for text that is not a number, which then fails the range check. Turning the
    // number back into text must give the stored string, which rules out leading zeros, signs and
    // blanks.
    const int key = rows[0][0].toInt();
    QVERIFY(key >= 10000 && key <= 2000000);
    QCOMPARE(rows[0][0], QString::number(key));
    expectShown("新客户添加成功！", 0, QStringLiteral("澜汀提示"));
    QCOMPARE(s.names(), QStringList{"新客户"});
    // An addition refills both choosers of the main window at once, unlike a deletion, which
    // leaves them as they were.
    QCOMPARE(comboItems(*m_main, MainNames::customerCombo), (QStringList{"请选择客户", "新客户"}));
    QCOMPARE(comboItems(*m_main, MainNames::customerCombo1), (QStringList{"请选择客户", "新客户"}));
    QCOMPARE(s.edit(S::nameEdit)->text(), QStringLiteral("新客户")); // the boxes keep their texts
}

// A name counts as taken only when it matches exactly: a blank before or after it, or another
// letter case such as ACME beside Acme, makes it a new customer.
void TstSettings::addNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact duplicate") << "甲公司" << false;
    QTest::newRow("trailing blank") << "甲公司 " << true;
    QTest::newRow("leading blank") << " 甲公司" << true;
    QTest::newRow("other letter case") << "ACME" << true;
    QTest::newRow("quote") << "O'Neil 数据" << true;
}

void TstSettings::addNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.edit(S::nameEdit)->setText(name);
    s.click(S::addButton);
    // One match is right in both cases: a refused duplicate leaves the existing row alone, and an
    // accepted name adds its first. The row count tells them apart, 4 + 1 = 5 against 4.
    QCOMPARE(storedNames(*m_reg).count(name), 1);
    QCOMPARE(m_reg->count("kehu"), accepted ? 5 : 4);
    if (accepted)
        expectShown("新客户添加成功！", 0, QStringLiteral("澜汀提示"));
    else
        expectShown("您添加的客户名称已经存在！", 0, QStringLiteral("澜汀提示"));
    // An empty name is allowed once.
    s.edit(S::nameEdit)->clear();
    // The first click stores the empty name, the second is refused as a duplicate, so exactly one
    // empty name remains and the last message is the refusal.
    s.click(S::addButton);
    s.click(S::addButton);
    QCOMPARE(storedNames(*m_reg).count(QString()), 1);
    expectShown("您添加的客户名称已经存在！", 0, QStringLiteral("澜汀提示"));
    // A set drops repeated values, so its size equals the row count only if no two customers share
    // a key. An accepted name gives 4 + 1 + 1 = 6 rows here, a refused one 5.
    QSet<QString> keys;
    for (const QStringList &row : m_reg->rows("SELECT K_DD FROM kehu"))
        keys.insert(row.first());
    QCOMPARE(keys.size(), m_reg->count("kehu"));
}

// Two generators with the same seed give the same sequence. The probe reveals the first two keys
// that will be drawn, the first is stored as already taken, and the new customer must then get the
// second. The bounds must match those the register uses; the upper one is exclusive, so 2000001
// allows keys up to 2000000. Any other draw from the generator before the addition would shift the
// sequence and fail the test.
void TstSettings::takenKeyIsDrawnAgain()
{
    QRandomGenerator probe(2024);
    const QString first = QString::number(probe.bounded(10000, 2000001));
    const QString second = QString::number(probe.bounded(10000, 2000001));
    QVERIFY(m_reg->exec(QStringLiteral("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('%1', '先到', '')").arg(first)));
    // A fresh generator is needed because the probe has already moved on by two draws. The
    // generator and the register are declared before the window, so both outlive it.
    QRandomGenerator seeded(2024);
    // A register whose customer numbers come from a seeded generator.
    RegisterDb seededDb(&seeded);
    QVERIFY(seededDb.open(m_reg->dbPath()).ok());
    SettingsWindow w(seededDb);
    Settings s{w};
    s.edit(S::nameEdit)->setText("后到");
    s.click(S::addButton);
    QCOMPARE(m_reg->rows("SELECT K_DD FROM kehu WHERE K_KH='后到'"), QList<QStringList>{{second}});
}

void TstSettings::modifyActsOnTheRowSelectedNow_data()
{
    QTest::addColumn<QString>("how"); // how the selection went away after row 0 was selected
    QTest::newRow("list refilled by an addition") << "add";
    QTest::newRow("ctrl+click deselects") << "ctrl";
    QTest::newRow("list refilled by a deletion") << "delete";
}

// A row selected earlier must not be remembered once the selection is gone. Row 0 makes a mistake
// visible: acting on the old row would bring the message about the default customer instead of the
// one about a wrong selection.
void TstSettings::modifyActsOnTheRowSelectedNow()
{
    QFETCH(QString, how);
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    w.show();
    // The ctrl case clicks at a point computed from the list's geometry, so the window has to be
    // on screen and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Settings s{w};
    // Removes Acme before row 0 is selected. It has no server, so a single answer is enough. The
    // second deletion further down is the one that takes the selection away.
    if (how == "delete") {
        s.select(3);
        MessageBox::setNextAnswer(MsgAnswer::Ok);
        s.click(S::deleteButton);
    }
    s.select(0);
    if (how == "add") {
        s.edit(S::nameEdit)->setText("新客户");
        s.click(S::addButton);
    } else if (how == "ctrl") {
        // Column 1 is used because column 0 is hidden and has no visible rectangle to click in.
        const QRect cell = s.list()->visualRect(s.list()->model()->index(0, 1));
        QTest::mouseClick(s.list()->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    } else {
        s.select(1);
        MessageBox::setNextAnswer(MsgAnswer::Yes); // 甲公司 still has a server
        MessageBox::setNextAnswer(MsgAnswer::Ok);
        s.click(S::deleteButton);
    }
    QCOMPARE(s.list()->selectedRow(), -1);
    // Drops the messages of the additions and deletions above, so that the two refusals below are
    // the only ones counted.
    MessageBox::clearShown();
    s.edit(S::nameEdit)->setText("改名");
    s.click(S::modifyButton);
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), 2);
    for (const MessageBox::Shown &shown : MessageBox::shown())
        QCOMPARE(shown.text, QStringLiteral("您选择的数据错误，请重新选择！"));
    QCOMPARE(storedNames(*m_reg).first(), QStringLiteral("默认客户"));
    QVERIFY(!storedNames(*m_reg).contains("改名"));
}

void TstSettings::unreadableCustomersAreSaid()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    QCOMPARE(s.names().size(), 4);
    // The table cannot be read any more (here: another program renamed it).
    QVERIFY(m_reg->exec("ALTER TABLE kehu RENAME TO kehu_gone"));
    // This window was opened while the table still existed and shows its four rows; the addition
    // is its first access to the missing table.
    s.edit(S::nameEdit)->setText("新客户");
    s.click(S::addButton);
    expectShown("数据库操作失败，数据未保存！", 0x10, QStringLiteral("澜汀提示"));
    // A window opened now says it cannot read the customers instead of showing none.
    MessageBox::clearShown();
    auto again = m_main->makeSettingsWindow();
    expectShown("读取数据库失败，请稍后重试！", 0x10, std::nullopt);
    QCOMPARE(s.names().size(), 4); // the rows shown stay
    // So does the add window, rather than offering no customer at all.
    MessageBox::clearShown();
    // The messages were cleared just before because this window reports the same text as the
    // settings window, and the older one would otherwise satisfy the check.
    auto add = m_main->makeAddWindow();
    expectShown("读取数据库失败，请稍后重试！", 0x10, std::nullopt);
}

// The default customer in row 0 is refused even though it is properly selected, and the message
// differs from the one for no selection: it has a title and style 0.
void TstSettings::defaultRowIsNotModified()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.select(0);
    s.edit(S::nameEdit)->setText("改掉");
    s.click(S::modifyButton);
    expectShown("禁止修改默认项目！", 0, QStringLiteral("澜汀提示"));
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "甲公司", "乙公司", "Acme"}));
}

void TstSettings::modifyWithoutSelectionChangesNothing()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.edit(S::nameEdit)->setText("无名");
    s.click(S::modifyButton);
    // expectShown() sees only the last message, so the count makes sure that no other box came
    // before it.
    QCOMPARE(MessageBox::shown().size(), 1);
    expectShown("您选择的数据错误，请重新选择！", 0x10, std::nullopt);
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "甲公司", "乙公司", "Acme"}));
}

// Unlike an addition, a modification may take a name already in use. The row is found by its key,
// so 20002 changes while 20001, which has the same name from then on, stays as it is.
void TstSettings::renameToAnotherCustomersName()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    w.show();
    Settings s{w};
    s.select(2);
    s.edit(S::nameEdit)->setText("甲公司");
    s.edit(S::contactEdit)->setText("it's new");
    s.click(S::modifyButton);
    expectShown("客户信息修改成功！", 0, QStringLiteral("澜汀提示"));
    QCOMPARE(m_reg->rows("SELECT K_DD, K_KH, K_LX FROM kehu WHERE K_DD='20002'"),
             (QList<QStringList>{{"20002", "甲公司", "it's new"}}));
    QCOMPARE(storedNames(*m_reg).count("甲公司"), 2);
    // Its server follows it to the new name (no other customer was called 乙公司).
    QCOMPARE(m_reg->rows("SELECT F_KH FROM data WHERE F_IP='10.0.0.2'"), QList<QStringList>{{"甲公司"}});
    QCOMPARE(comboItems(*m_main, MainNames::customerCombo1),
             (QStringList{"请选择客户", "默认客户", "甲公司", "甲公司", "Acme"}));
    QCOMPARE(s.list()->selectedRow(), 2); // selected again after the refill
    // A widget has the focus only while its window is active, which depends on the platform the
    // test runs on, so the check is waived when the window is not.
    QVERIFY(s.list()->hasFocus() || !w.isActiveWindow());
}

void TstSettings::deleteFirstRowsInTurn()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    // The default customer (the first row) is never deleted: nothing is asked, nothing goes.
    s.select(0);
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    expectShown("禁止修改默认项目！", 0, QStringLiteral("澜汀提示"));
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "甲公司", "乙公司", "Acme"}));
    MessageBox::clearShown();
    // The rows after it go in turn (甲公司 still has a server: that is asked first).
    s.select(1);
    // Answers are used up in the order they are queued: Yes for the question about the servers,
    // then Ok for the final one. The third box only reports success.
    MessageBox::setNextAnswer(MsgAnswer::Yes);
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), 3);
    QCOMPARE(MessageBox::shown()[0].text,
             QStringLiteral("该客户还有 1 台服务器，删除后这些服务器将不属于任何客户。是否继续？"));
    QCOMPARE(MessageBox::shown()[1].text, QStringLiteral("客户数据删除后将不可恢复，是否真的要删除？"));
    QCOMPARE(MessageBox::shown()[1].style, 0x21);
    QCOMPARE(MessageBox::shown()[1].title, std::optional<QString>("信息"));
    expectShown("客户数据已删除！", 0x40, QStringLiteral("信息"));
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "乙公司", "Acme"}));
    QCOMPARE(s.names(), (QStringList{"默认客户", "乙公司", "Acme"}));
    // The main window's filters keep the deleted name until they are refilled.
    QVERIFY(comboItems(*m_main, MainNames::customerCombo).contains("甲公司"));
    // After the refill nothing is selected: 修改 and 删除 refuse until a row is chosen again.
    s.edit(S::nameEdit)->setText("改掉");
    s.click(S::modifyButton);
    expectShown("您选择的数据错误，请重新选择！", 0x10, std::nullopt);
    // After the first deletion row 1 is 乙公司, which has a server too, so the same two answers are
    // needed again.
    s.select(1);
    MessageBox::setNextAnswer(MsgAnswer::Yes);
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    s.click(S::deleteButton);
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "Acme"}));
}

// The third column is the message expected and the fourth the customer name that each server must
// have afterwards. Servers know their customer by name alone, so when two customers share the old
// name nothing tells whose they are; they keep it and the message says so.
void TstSettings::renameCarriesTheServers_data()
{
    QTest::addColumn<QString>("before");  // more SQL before the rename
    QTest::addColumn<QString>("newName"); // 甲公司 (row 1) renamed to this
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("serverCustomers"); // of 10.0.0.1, 10.0.0.3
    QTest::newRow("servers follow") << ""
                                    << "甲科技"
                                    << "客户信息修改成功！" << QStringList{"甲科技", "甲科技"};
    QTest::newRow("contact only") << ""
                                  << "甲公司"
                                  << "客户信息修改成功！" << QStringList{"甲公司", "甲公司"};
    QTest::newRow("old name shared: servers stay")
        << "INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20009', '甲公司', '')"
        << "甲科技"
        << "客户信息修改成功！\n另有客户也叫“甲公司”，服务器仍属于这个名称，只修改了客户本身。"
        << QStringList{"甲公司", "甲公司"};
}

// A second server is added for 甲公司 so that the rename has to move every matching row and not just
// one. The main window's filter is set up before the rename, because whether it follows the
// customer is the other half of the test.
void TstSettings::renameCarriesTheServers()
{
    QFETCH(QString, before);
    QFETCH(QString, newName);
    QFETCH(QString, said);
    QFETCH(QStringList, serverCustomers);
    QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_IP) VALUES ('甲公司', '10.0.0.3')"));
    if (!before.isEmpty())
        QVERIFY(m_reg->exec(before));
    // The list is filtered by the customer being renamed.
    logIn(*m_main);
    auto *chooser = child<QComboBox>(m_main.get(), MainNames::customerCombo1);
    chooser->setCurrentIndex(chooser->findText("甲公司"));
    child<QPushButton>(m_main.get(), MainNames::customerButton1)->click();
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.1", "10.0.0.3"}));
    auto window = m_main->makeSettingsWindow();
    Settings s{*window};
    s.select(1);
    s.edit(S::nameEdit)->setText(newName);
    // The contact changes in every data row, so the row that keeps the name still has something to
    // write.
    s.edit(S::contactEdit)->setText("新电话");
    s.click(S::modifyButton);
    expectShown(said, 0, QStringLiteral("澜汀提示"));
    QStringList customers;
    for (const QStringList &row :
         m_reg->rows("SELECT F_KH FROM data WHERE F_IP IN ('10.0.0.1', '10.0.0.3') ORDER BY F_IP"))
        customers << row.first();
    QCOMPARE(customers, serverCustomers);
    // The filter follows the customer to its new name: the list still shows its servers, under
    // their name now, and the chooser names it.
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.1", "10.0.0.3"}));
    QCOMPARE(m_main->currentQuery().text, serverCustomers.first());
    // Column 6 of the server list shows the customer name. Both servers are expected under the
    // same name, so the first entry stands for the filter, the list and the chooser.
    QCOMPARE(m_main->serverList()->cellText(0, 6), serverCustomers.first());
    QCOMPARE(chooser->currentText(), serverCustomers.first());
}

// The number counts all boxes, not just questions: 1 when the first question is declined, 2 when
// the second is cancelled, and 3 when both are accepted and the success message follows. With no
// answer queued the box takes its default, No.
void TstSettings::deletingACustomerWithServersAsksFirst_data()
{
    QTest::addColumn<QList<MsgAnswer>>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("No (the default)") << QList<MsgAnswer>{} << 1 << false;
    QTest::newRow("Yes, then Cancel") << QList<MsgAnswer>{MsgAnswer::Yes, MsgAnswer::Cancel} << 2 << false;
    QTest::newRow("Yes, then OK") << QList<MsgAnswer>{MsgAnswer::Yes, MsgAnswer::Ok} << 3 << true;
}

void TstSettings::deletingACustomerWithServersAsksFirst()
{
    QFETCH(QList<MsgAnswer>, answers);
    QFETCH(int, questions);
    QFETCH(bool, deleted);
    auto window = m_main->makeSettingsWindow();
    Settings s{*window};
    s.select(2); // 乙公司, one server
    for (MsgAnswer a : answers)
        MessageBox::setNextAnswer(a);
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), questions);
    QCOMPARE(MessageBox::shown().first().text,
             QStringLiteral("该客户还有 1 台服务器，删除后这些服务器将不属于任何客户。是否继续？"));
    QCOMPARE(MessageBox::shown().first().style, 0x124);
    QCOMPARE(storedNames(*m_reg).contains("乙公司"), !deleted);
    // The server stays either way, with the name it had.
    QCOMPARE(m_reg->rows("SELECT F_KH FROM data WHERE F_IP='10.0.0.2'"), QList<QStringList>{{"乙公司"}});
    // A customer without servers is asked only the usual question.
    MessageBox::clearShown();
    // The row is looked up because it depends on the case: Acme is row 3 while 乙公司 is still there
    // and row 2 once it has been deleted.
    s.select(int(storedNames(*m_reg).indexOf("Acme")));
    MessageBox::setNextAnswer(MsgAnswer::Cancel);
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().first().text, QStringLiteral("客户数据删除后将不可恢复，是否真的要删除？"));
}

void TstSettings::deleteWithoutSelectionOrWithCancel()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.click(S::deleteButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    expectShown("您选择的数据错误，请重新选择！", 0x10, std::nullopt);
    s.select(1);
    MessageBox::setNextAnswer(MsgAnswer::Cancel);
    s.click(S::deleteButton);
    // One refusal without a selection plus one question. 甲公司 has a server, so Cancel answers the
    // question about the servers; only Yes leads on to the second question, which therefore does
    // not appear.
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(m_reg->count("kehu"), 4);
}

void TstSettings::modifyAfterTheSelectedCustomerWasDeleted()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.select(2);
    MessageBox::setNextAnswer(MsgAnswer::Yes); // 乙公司 still has a server
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    s.click(S::deleteButton);
    // The key box keeps the key of the deleted customer, so it cannot tell whether a row is
    // chosen. The modification has to go by the list's selection, which the refill cleared.
    QCOMPARE(s.edit(S::keyEdit)->text(), QStringLiteral("20002"));
    s.edit(S::nameEdit)->setText("复活");
    s.click(S::modifyButton);
    expectShown("您选择的数据错误，请重新选择！", 0x10, std::nullopt);
    QCOMPARE(storedNames(*m_reg), (QStringList{"默认客户", "甲公司", "Acme"}));
}

// Each trigger makes one kind of write fail inside the database. The two modify cases stop at
// different statements, so they show that the steps of a modification are undone together.
void TstSettings::failedWritesAreReported_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("button");
    QTest::newRow("add refused") << "BEFORE INSERT ON kehu" << S::addButton;
    QTest::newRow("modify: second statement refused") << "BEFORE UPDATE OF K_LX ON kehu" << S::modifyButton;
    QTest::newRow("delete refused") << "BEFORE DELETE ON kehu" << S::deleteButton;
    // The rename's servers refused: the customer keeps its name too.
    QTest::newRow("rename: moving its servers refused") << "BEFORE UPDATE ON data" << S::modifyButton;
}

// The whole customer table is compared with a copy taken before the click, and the server's
// customer name is checked too. A name changed without its contact, or a customer renamed without
// its servers, would show up here.
void TstSettings::failedWritesAreReported()
{
    QFETCH(QString, trigger);
    QFETCH(QString, button);
    const QList<QStringList> before =
        m_reg->rows("SELECT K_DD, K_KH, K_LX FROM kehu ORDER BY " + TempRegister::keyColumn("kehu"));
    QVERIFY(m_reg->refuse(trigger));
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.select(1);
    s.edit(S::nameEdit)->setText("新名字");
    s.edit(S::contactEdit)->setText("新电话");
    // The delete question about servers comes first, so its Yes must be queued ahead of the Ok.
    if (button == S::deleteButton)
        MessageBox::setNextAnswer(MsgAnswer::Yes); // it still has a server
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    s.click(button);
    QCOMPARE(m_reg->rows("SELECT K_DD, K_KH, K_LX FROM kehu ORDER BY " + TempRegister::keyColumn("kehu")), before);
    QCOMPARE(m_reg->rows("SELECT F_KH FROM data WHERE F_IP='10.0.0.1'"), QList<QStringList>{{"甲公司"}});
    expectShown("数据库操作失败，数据未保存！", 0x10, QStringLiteral("澜汀提示"));
}

// Each of the first three rows breaks one condition and keeps the old password. The last two
// succeed: one has a quote and Chinese characters, the other is a single blank, which shows that
// passwords are not trimmed and that blank is not the same as empty.
void TstSettings::adminChange_data()
{
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("loginAfter"); // the password that logs in afterwards
    QTest::newRow("new empty") << "kavro2008"
                               << ""
                               << ""
                               << "新密码不能为空"
                               << "kavro2008";
    QTest::newRow("the two differ") << "kavro2008"
                                    << "new-1"
                                    << "new-2"
                                    << "两次输入的新密码不一致！"
                                    << "kavro2008";
    QTest::newRow("old one wrong") << "kavro2009"
                                   << "new-1"
                                   << "new-1"
                                   << "旧密码不对，密码没有修改！"
                                   << "kavro2008";
    QTest::newRow("changed") << "kavro2008"
                             << "it's 密码"
                             << "it's 密码"
                             << "密码修改成功！"
                             << "it's 密码";
    QTest::newRow("blanks are a password") << "kavro2008"
                                           << " "
                                           << " "
                                           << "密码修改成功！"
                                           << " ";
}

// Checks the message, then the stored tables, then a real login. The search for stored passwords
// skips blank ones, because every string contains the empty one and a single blank may well occur
// in ordinary text.
void TstSettings::adminChange()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, again);
    QFETCH(QString, message);
    QFETCH(QString, loginAfter);
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.edit(S::oldPasswordEdit)->setText(oldPassword);
    s.edit(S::newPasswordEdit)->setText(newPassword);
    s.edit(S::againPasswordEdit)->setText(again);
    MessageBox::clearShown();
    s.click(S::changeAdminButton);
    QCOMPARE(MessageBox::shown().size(), 1);
    // The message decides the rest of the expectation: success has style 0 and a title, each
    // refusal has style 0x30 and none.
    const bool done = message == "密码修改成功！";
    expectShown(message, done ? 0 : 0x30, done ? std::optional<QString>("澜汀提示") : std::nullopt);
    // Nothing stores the password itself; the hash takes the one that should log in, and only that.
    for (const QString &table : {QStringLiteral("admin"), QStringLiteral("yonghu")})
        for (const QStringList &row : m_reg->rows("SELECT * FROM " + table))
            for (const QString &value : row)
                for (const QString &secret : {newPassword, again, oldPassword})
                    QVERIFY2(secret.trimmed().isEmpty() || !value.contains(secret), qPrintable(table + ": " + value));
    // A second connection is opened so that the login is checked against what is in the file, not
    // against anything the windows hold.
    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    QCOMPARE(db.checkLogin("admin", loginAfter).value.outcome, RegisterDb::Login::Outcome::Passed);
    // Runs only for the rows that changed the password. In the others the old one is still valid,
    // and this check would contradict the one above.
    if (loginAfter != "kavro2008")
        QCOMPARE(db.checkLogin("admin", "kavro2008").value.outcome, RegisterDb::Login::Outcome::Refused);
}

// The input is valid, with the right old password and two equal new ones, so the change gets as
// far as the write and fails there. The stored values must stay the same, and the message is the
// one for a failed write, not for a wrong password.
void TstSettings::failedAdminChangeKeepsBothOld()
{
    QVERIFY(m_reg->refuse("BEFORE UPDATE OF Y_MM ON yonghu"));
    const QList<QStringList> before = m_reg->rows("SELECT Y_MM FROM yonghu");
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    s.edit(S::oldPasswordEdit)->setText("kavro2008");
    s.edit(S::newPasswordEdit)->setText("pw");
    s.edit(S::againPasswordEdit)->setText("pw");
    s.click(S::changeAdminButton);
    QCOMPARE(m_reg->rows("SELECT Y_MM FROM yonghu"), before);
    expectShown("数据库操作失败，数据未保存！", 0x10, QStringLiteral("澜汀提示"));
}

void TstSettings::adminBoxesTakeTwentyGbkBytes()
{
    auto wWindow = m_main->makeSettingsWindow();
    SettingsWindow &w = *wWindow;
    Settings s{w};
    for (const QString &name : {S::oldPasswordEdit, S::newPasswordEdit, S::againPasswordEdit}) {
        s.edit(name)->clear();
        // Typed key by key, as a user would. Each of these letters takes one byte in GBK, so of
        // the 26 the first twenty, a to t, remain.
        QTest::keyClicks(s.edit(name), "abcdefghijklmnopqrstuvwxyz");
        QCOMPARE(s.edit(name)->text(), QStringLiteral("abcdefghijklmnopqrst"));
    }
}

void TstSettings::reopenedWindowShowsTheStoredValues()
{
    {
        // The inner block destroys this window at its end, so the one opened below is really new
        // and does not exist beside it.
        auto wWindow = m_main->makeSettingsWindow();
        SettingsWindow &w = *wWindow;
        Settings s{w};
        s.edit(S::oldPasswordEdit)->setText("kavro2008");
        s.edit(S::newPasswordEdit)->setText("newpw1");
        s.edit(S::againPasswordEdit)->setText("newpw1");
        s.click(S::changeAdminButton);
        // The boxes hold no password once it was used.
        for (const QString &box : {S::oldPasswordEdit, S::newPasswordEdit, S::againPasswordEdit})
            QVERIFY(s.edit(box)->text().isEmpty());
        s.select(3);
    }
    // Reopened: the account logged in, and no password anywhere.
    auto againWindow = m_main->makeSettingsWindow();
    SettingsWindow &again = *againWindow;
    Settings s{again};
    QCOMPARE(s.edit(S::accountEdit)->text(), QStringLiteral("admin"));
    for (const QString &box : {S::oldPasswordEdit, S::newPasswordEdit, S::againPasswordEdit})
        QVERIFY(s.edit(box)->text().isEmpty());
    QCOMPARE(appState().customerListIndex, 3); // kept for the whole run
    // The remembered index is not used to restore the selection: the state still says 3, yet the
    // new list has no row selected and the key box is empty.
    QCOMPARE(s.list()->selectedRow(), -1);
    QVERIFY(s.edit(S::keyEdit)->text().isEmpty());
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstSettings)
#include "tst_settings.moc"
