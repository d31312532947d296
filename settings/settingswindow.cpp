/*
 * Builds the dialog that keeps the customers and changes the password of the account in use, and
 * carries out its buttons' work on the register. The constructor places the widgets, greys the
 * buttons the register's permissions rule out, connects them and fills the list. Changing and
 * deleting first pass through actionRow, then name the customer to the register by the record key
 * stored with the row. A stored addition or change is followed by a fresh read of the list and by
 * customersChanged. A failed call is turned into a message chosen by its fault.
 */
#include "settings/settingswindow.h"

#include "core/appstate.h"
#include "core/registerdb.h"
#include "core/text.h"
#include "settings/settingswindow_names.h"
#include "widgets/fixedwindow.h"
#include "widgets/gbkedit.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// Keeps only a reference to the register, which must outlive the window. The permissions are read
// once here, so a change of rights while the window is open does not alter the buttons.
SettingsWindow::SettingsWindow(RegisterDb &db) : QDialog(nullptr), m_db(db)
{
    setObjectName(SettingsNames::window);
    makeFixedWindow(this, SettingsTexts::title, 350, 256);

    auto *shape = placed(new QFrame(this), SettingsNames::shape, 1, 2, 340, 226);
    shape->setFrameShape(QFrame::Box);
    shape->setFrameShadow(QFrame::Sunken);
    // 客户ID gets width 0 but is filled like the others, because onCustomerSelected reads it from
    // column 0. The two visible columns take 70 + 86 = 156 of the list's 160.
    m_list = placed(
        new ReportList(
            {{QStringLiteral("客户ID"), 0}, {QStringLiteral("客户名称"), 70}, {QStringLiteral("联系方式"), 86}}, shape),
        SettingsNames::customerList, 4, 4, 160, 150);
    m_list->setAccessibleName(QStringLiteral("客户列表"));
    placed(new QLabel(QStringLiteral("客户名称："), shape), QStringLiteral("标签1"), 5, 159, 55, 16);
    m_name = placed(new QLineEdit(shape), SettingsNames::nameEdit, 64, 156, 100, 20);
    m_name->setAccessibleName(QStringLiteral("客户名称"));
    placed(new QLabel(QStringLiteral("联系方式："), shape), QStringLiteral("标签2"), 5, 181, 55, 16);
    m_contact = placed(new QLineEdit(shape), SettingsNames::contactEdit, 64, 178, 100, 20);
    m_contact->setAccessibleName(QStringLiteral("联系方式"));
    auto *add = placed(new QPushButton(QStringLiteral("添加"), shape), SettingsNames::addButton, 4, 202, 50, 20);
    auto *modify = placed(new QPushButton(QStringLiteral("修改"), shape), SettingsNames::modifyButton, 60, 202, 50, 20);
    auto *remove =
        placed(new QPushButton(QStringLiteral("删除"), shape), SettingsNames::deleteButton, 116, 202, 50, 20);
    // Lies partly over the about box (x from 174, y from 130), so it has to stay hidden.
    m_key = placed(new QLineEdit(shape), SettingsNames::keyEdit, 159, 126, 64, 16);
    m_key->setAccessibleName(QStringLiteral("客户ID"));
    m_key->hide();
    // One's own password: the old one, the new one twice. No password is ever shown here.
    auto label = [shape](const QString &text, const QString &name, int top) {
        // A label is 16 high and its edit box 20, so 2 more on top centres it: for top 28 the
        // label starts at 30. It ends at 171 + 62 = 233, just before the boxes at 234.
        placed(new QLabel(text, shape), name, 171, top + 2, 62, 16)->setAttribute(Qt::WA_TranslucentBackground);
    };
    label(QStringLiteral("当前帐号："), QStringLiteral("透明标签1"), 4);
    m_account = placed(new QLineEdit(shape), SettingsNames::accountEdit, 234, 4, 100, 20);
    m_account->setAccessibleName(QStringLiteral("当前帐号"));
    // For display only: changeOwnPassword passes no account name to the register.
    m_account->setReadOnly(true);
    label(QStringLiteral("旧密码："), QStringLiteral("透明标签2"), 28);
    m_oldPassword = placed(new QLineEdit(shape), SettingsNames::oldPasswordEdit, 234, 28, 100, 20);
    m_oldPassword->setAccessibleName(QStringLiteral("旧密码"));
    label(QStringLiteral("新密码："), QStringLiteral("透明标签3"), 52);
    m_newPassword = placed(new QLineEdit(shape), SettingsNames::newPasswordEdit, 234, 52, 100, 20);
    m_newPassword->setAccessibleName(QStringLiteral("新密码"));
    label(QStringLiteral("确认密码："), QStringLiteral("透明标签4"), 76);
    m_againPassword = placed(new QLineEdit(shape), SettingsNames::againPasswordEdit, 234, 76, 100, 20);
    m_againPassword->setAccessibleName(QStringLiteral("确认新密码"));
    // The three boxes share one limit, so a new password that fits its box can also be typed in
    // full for confirmation. Character 42 is the asterisk.
    for (QLineEdit *e : {m_oldPassword, m_newPassword, m_againPassword}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        limitToGbkBytes(e, kLoginBoxBytes);
    }
    auto *change =
        placed(new QPushButton(QStringLiteral("确定修改"), shape), SettingsNames::changeAdminButton, 174, 100, 78, 26);
    auto *accounts =
        placed(new QPushButton(QStringLiteral("用户管理…"), shape), SettingsNames::accountsButton, 256, 100, 78, 26);
    auto *about = placed(new QPlainTextEdit(shape), SettingsNames::aboutEdit, 174, 130, 160, 90);
    about->setReadOnly(true);
    about->setPlainText(SettingsTexts::about);
    about->setAccessibleName(QStringLiteral("关于"));
    // What the desk's account may not do is greyed; a desk that may only read changes no customer.
    const bool writable = m_db.isWritable();
    // Changing a customer needs the same permission as adding one; only deleting has its own.
    add->setEnabled(writable && m_db.may(Permission::AddCustomers));
    modify->setEnabled(writable && m_db.may(Permission::AddCustomers));
    remove->setEnabled(writable && m_db.may(Permission::DeleteCustomers));
    // One's own password may be changed whatever the role, where the register takes writes at all.
    change->setEnabled(m_db.storageWritable() && m_db.actor().has_value());
    // 用户管理 where the register keeps accounts and this desk may change them.
    accounts->setEnabled(m_db.may(Permission::ManageAccounts) && m_db.actor().has_value() && m_db.storageWritable() &&
                         m_db.hasAccounts());
    // Visibility follows the permission alone: an account that holds it but works on a register
    // without accounts sees the button greyed, while one without it does not see the button at
    // all.
    accounts->setVisible(m_db.may(Permission::ManageAccounts));
    // Buttons in a QDialog are auto-default, so Enter in an edit box would press one of them. With
    // this off, Enter adds, changes or deletes nothing.
    for (QPushButton *b : {add, modify, remove, change, accounts})
        b->setAutoDefault(false);

    connect(m_list, &ReportList::rowSelected, this, &SettingsWindow::onCustomerSelected);
    connect(add, &QPushButton::clicked, this, &SettingsWindow::addCustomer);
    connect(modify, &QPushButton::clicked, this, &SettingsWindow::modifyCustomer);
    connect(remove, &QPushButton::clicked, this, &SettingsWindow::deleteCustomer);
    connect(change, &QPushButton::clicked, this, &SettingsWindow::changeOwnPassword);
    // Signal to signal: the window only passes the click on, and whoever is connected opens the
    // account management.
    connect(accounts, &QPushButton::clicked, this, &SettingsWindow::accountsRequested);

    m_account->setText(appState().adminAccount);
    // The result can be ignored, since a failed read has already been reported; the window then
    // opens without customers.
    fillCustomerList();
}

// Reads all customers afresh and replaces the rows in one step, only after the read has succeeded.
// False means the message has already been shown, so a caller need not report it again.
bool SettingsWindow::fillCustomerList()
{
    const Read<std::vector<CustomerRecord>> customers = m_db.customers();
    if (!customers.ok()) {
        // The rows shown stay: an empty list would look like a register without customers.
        qWarning("reading the customers failed: %s", qPrintable(customers.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return false;
    }
    // Both vectors grow in step, so rows[2] and keys[2] belong to the same customer and
    // itemValue(2) later gives that key. The cell order id, name, contact is what cellText(row, 0)
    // to cellText(row, 2) rely on.
    std::vector<QStringList> rows;
    std::vector<qint64> keys;
    for (const CustomerRecord &c : customers.value) {
        rows.push_back({c.id, c.name, c.contact});
        keys.push_back(c.key);
    }
    m_list->setRows(std::move(rows), std::move(keys));
    return true;
}

// Copies the row into the edit boxes, where its texts can be altered before 修改. The row number
// goes to the application state so that modifyCustomer can select it again after refilling the
// list. The default customer's texts are copied too; actionRow is what refuses to act on it.
void SettingsWindow::onCustomerSelected(int row)
{
    appState().customerListIndex = row;
    m_key->setText(m_list->cellText(row, 0));
    m_name->setText(m_list->cellText(row, 1));
    m_contact->setText(m_list->cellText(row, 2));
}

// Sends the box texts as typed; whether the name is taken is decided by the register, and that
// refusal gets its own message instead of the general write failure. The list is refilled before
// the success message, so the new customer is already in it when the message appears.
void SettingsWindow::addCustomer()
{
    const Status added = m_db.addCustomer(m_name->text(), m_contact->text());
    if (added.fault == Fault::Duplicate) {
        MessageBox::show(SettingsTexts::nameExists, MsgStyle::Ok, kNoticeTitle, this);
        return;
    }
    if (!added.ok()) {
        qWarning("storing a customer failed: %s", qPrintable(added.reason));
        MessageBox::showWriteFailure(added.fault, this);
        return;
    }
    fillCustomerList();
    emit customersChanged();
    MessageBox::show(SettingsTexts::added, MsgStyle::Ok, kNoticeTitle, this);
}

// Gives the selected row, or -1 after telling the user why, so callers just return. No selection
// and row 0 both give -1, and row 3 gives 3. This relies on the register listing the default
// customer first.
int SettingsWindow::actionRow()
{
    const int row = m_list->selectedRow();
    if (row < 0) {
        MessageBox::show(SettingsTexts::badSelection, MsgStyle::Error, std::nullopt, this);
        return -1;
    }
    if (row == 0) {
        MessageBox::show(SettingsTexts::defaultLocked, MsgStyle::Ok, kNoticeTitle, this);
        return -1;
    }
    return row;
}

void SettingsWindow::modifyCustomer()
{
    // The customer of the row selected now, by its own record key: after the list was refilled
    // (an addition, a deletion) nothing is selected and nothing is changed.
    const int row = actionRow();
    if (row < 0)
        return;
    // Taken before the refill below, which replaces the cell with the new name.
    const QString oldName = m_list->cellText(row, 1);
    RegisterDb::CustomerRenamed renamed;
    const Status saved = m_db.changeCustomer(m_list->itemValue(row), m_name->text(), m_contact->text(), &renamed);
    // The customer has gone from the register since the list was read: the refill drops the stale
    // row before the message is shown.
    if (saved.fault == Fault::NotFound) {
        fillCustomerList();
        MessageBox::show(SettingsTexts::badSelection, MsgStyle::Error, std::nullopt, this);
        return;
    }
    if (!saved.ok()) {
        qWarning("changing a customer failed: %s", qPrintable(saved.reason));
        MessageBox::showWriteFailure(saved.fault, this);
        return;
    }
    fillCustomerList();
    emit customersChanged();
    // Renaming 甲 to 乙 emits (甲, 乙); changing only the contact emits nothing. When another customer
    // is also called 甲, the servers stay under 甲, and a list filtered by it must not move.
    if (oldName != m_name->text() && !renamed.nameShared)
        emit serversRenamed(oldName, m_name->text());
    MessageBox::show(renamed.nameShared
                         ? SettingsTexts::modified + QLatin1Char('\n') + SettingsTexts::nameShared.arg(oldName)
                         : SettingsTexts::modified,
                     MsgStyle::Ok, kNoticeTitle, this);
    // The refill cleared the selection; restoring it lets the same customer be changed again at
    // once.
    m_list->setFocus();
    m_list->setSelectedRow(appState().customerListIndex);
}

// Asks up to two questions, and declining either leaves the register untouched.
void SettingsWindow::deleteCustomer()
{
    const int row = actionRow();
    if (row < 0)
        return;
    // A customer that still has servers is named first (No is the default).
    const Read<int> servers = m_db.customerServerCount(m_list->itemValue(row));
    // A count of 0, or one that could not be read, skips this question; the general one below is
    // still asked.
    if (servers.ok() && servers.value > 0 &&
        MessageBox::show(SettingsTexts::stillHasServers.arg(servers.value), MsgStyle::YesNoQuestionDefaultNo,
                         SettingsTexts::infoTitle, this) != MsgAnswer::Yes)
        return;
    if (MessageBox::show(SettingsTexts::deleteQuestion, MsgStyle::OkCancelQuestion, SettingsTexts::infoTitle, this) !=
        MsgAnswer::Ok)
        return;
    // By the row's own record, the one the list shows.
    const Status deleted = m_db.deleteCustomer(m_list->itemValue(row));
    // Done whatever the outcome, so a customer found to be already gone also leaves the list.
    fillCustomerList();
    if (deleted.ok())
        MessageBox::show(SettingsTexts::deleted, MsgStyle::Information, SettingsTexts::infoTitle, this);
    else if (deleted.fault == Fault::NotFound)
        MessageBox::show(SettingsTexts::badSelection, MsgStyle::Error, std::nullopt, this);
    else
        MessageBox::showWriteFailure(deleted.fault, this);
}

// Both checks on the new password run before the register is called, and failing one leaves the
// boxes filled for correction. Once the register has been called they are emptied, whether it
// succeeded or not.
void SettingsWindow::changeOwnPassword()
{
    // Has to be tested by itself: two empty boxes are equal and would pass the comparison below.
    if (m_newPassword->text().isEmpty()) {
        MessageBox::show(SettingsTexts::passwordEmpty, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    if (m_newPassword->text() != m_againPassword->text()) {
        MessageBox::show(SettingsTexts::passwordsDiffer, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    const Status changed = m_db.changeOwnPassword(m_oldPassword->text(), m_newPassword->text());
    // The boxes hold no password once it has been used.
    for (QLineEdit *e : {m_oldPassword, m_newPassword, m_againPassword})
        e->clear();
    // Denied is taken to mean a wrong old password. All three boxes are empty by now, so typing
    // restarts at the first.
    if (changed.fault == Fault::Denied) {
        MessageBox::show(SettingsTexts::oldPasswordWrong, MsgStyle::Warning, std::nullopt, this);
        m_oldPassword->setFocus();
        return;
    }
    if (!changed.ok()) {
        qWarning("changing the password failed: %s", qPrintable(changed.reason));
        MessageBox::showWriteFailure(changed.fault, this);
        return;
    }
    MessageBox::show(SettingsTexts::passwordChanged, MsgStyle::Ok, kNoticeTitle, this);
}
