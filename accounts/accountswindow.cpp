/*
 * Shows the register's accounts in a fixed-size dialog and changes them one at a time. fill()
 * copies the accounts into m_accounts and gives the list one row per entry in the same order, so a
 * row number is also an index into that copy. Selecting a row loads it into the edit boxes. The
 * button handlers write through m_db, let said() explain a refusal, and refill the list after a
 * change. chosen() points into m_accounts, whose contents the next fill() replaces, so handlers
 * copy what they need first.
 */
#include "accounts/accountswindow.h"

#include "accounts/accountswindow_names.h"
#include "core/registerdb.h"
#include "core/text.h"
#include "widgets/fixedwindow.h"
#include "widgets/gbkedit.h"
#include "widgets/messagebox.h"
#include "widgets/passworddialog.h"
#include "widgets/reportlist.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

AccountsWindow::AccountsWindow(RegisterDb &db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(AccountsNames::window);
    makeFixedWindow(this, AccountsTexts::title, 460, 276);
    m_list = placed(new ReportList({{QStringLiteral("帐号"), 110},
                                    {QStringLiteral("姓名"), 110},
                                    {QStringLiteral("角色"), 70},
                                    {QStringLiteral("状态"), 140}},
                                   this),
                    AccountsNames::list, 6, 6, 448, 180);
    m_list->setAccessibleName(QStringLiteral("用户列表"));
    placed(new QLabel(QStringLiteral("帐号："), this), QStringLiteral("帐号标签"), 6, 197, 36, 16);
    m_account = placed(new QLineEdit(this), AccountsNames::accountEdit, 42, 194, 110, 22);
    m_account->setAccessibleName(QStringLiteral("帐号"));
    limitToGbkBytes(m_account, kLoginBoxBytes);
    placed(new QLabel(QStringLiteral("姓名："), this), QStringLiteral("姓名标签"), 160, 197, 36, 16);
    m_name = placed(new QLineEdit(this), AccountsNames::nameEdit, 196, 194, 110, 22);
    m_name->setAccessibleName(QStringLiteral("姓名"));
    placed(new QLabel(QStringLiteral("角色："), this), QStringLiteral("角色标签"), 314, 197, 36, 16);
    m_role = placed(new QComboBox(this), AccountsNames::roleCombo, 350, 194, 104, 22);
    m_role->setAccessibleName(QStringLiteral("角色"));
    for (Role r : kRoles)
        m_role->addItem(roleName(r), int(r));
    // The enum value serves as an index here, so this picks Operator only while kRoles holds it at
    // the position equal to its value.
    m_role->setCurrentIndex(int(Role::Operator));

    struct Button {
        QString name, caption;
        int left;
        void (AccountsWindow::*act)();
    };
    const Button buttons[] = {
        {AccountsNames::addButton, QStringLiteral("添加"), 6, &AccountsWindow::addAccount},
        {AccountsNames::modifyButton, QStringLiteral("修改"), 96, &AccountsWindow::modifyAccount},
        {AccountsNames::resetButton, QStringLiteral("重置密码"), 186, &AccountsWindow::resetPassword},
        {AccountsNames::disableButton, AccountsTexts::disable, 276, &AccountsWindow::toggleDisabled},
    };
    for (const Button &b : buttons) {
        auto *button = placed(new QPushButton(b.caption, this), b.name, b.left, 232, 84, 28);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, b.act);
        // This button is kept because its caption follows the state of the selected account.
        if (b.name == AccountsNames::disableButton)
            m_disable = button;
    }
    auto *close = placed(new QPushButton(QStringLiteral("关闭"), this), AccountsNames::closeButton, 370, 232, 84, 28);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &ReportList::rowSelected, this, &AccountsWindow::onSelected);
    // Filling comes last, when the widgets and connections that a selection relies on exist.
    fill();
}

// On a failed read it returns before touching m_accounts or the list, so the two still match each
// other and show the earlier state.
bool AccountsWindow::fill()
{
    const Read<std::vector<Account>> accounts = m_db.accounts();
    if (!accounts.ok()) {
        qWarning("reading the accounts failed: %s", qPrintable(accounts.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return false;
    }
    m_accounts = accounts.value;
    std::vector<QStringList> rows;
    std::vector<qint64> keys;
    for (size_t i = 0; i < m_accounts.size(); ++i) {
        const Account &a = m_accounts[i];
        rows.push_back({a.account, a.name, roleName(a.role),
                        (a.disabled ? AccountsTexts::disabled : AccountsTexts::enabled) +
                            (a.mustChangePassword ? AccountsTexts::mustChange : QString())});
        keys.push_back(qint64(i));
    }
    m_list->setRows(std::move(rows), std::move(keys));
    return true;
}

void AccountsWindow::onSelected(int row)
{
    if (row < 0 || size_t(row) >= m_accounts.size())
        return;
    const Account &a = m_accounts[size_t(row)];
    m_account->setText(a.account);
    m_name->setText(a.name);
    // The role is looked up by its stored value, not by position, so this line does not depend on
    // the order of kRoles.
    m_role->setCurrentIndex(m_role->findData(int(a.role)));
    m_disable->setText(a.disabled ? AccountsTexts::enable : AccountsTexts::disable);
}

const Account *AccountsWindow::chosen()
{
    const int row = m_list->selectedRow();
    if (row < 0 || size_t(row) >= m_accounts.size()) {
        MessageBox::show(AccountsTexts::chooseOne, MsgStyle::Warning, std::nullopt, this);
        return nullptr;
    }
    return &m_accounts[size_t(row)];
}

// Sorts a refusal from the most specific cause to the general write failure, which is the only
// branch that logs. An upgrade that is still needed is recognised by the words "kavro-db upgrade"
// inside the reason, so rewording that reason would send it to the general branch.
bool AccountsWindow::said(const Status &status, const QString &account)
{
    if (status.ok())
        return true;
    if (status.fault == Fault::LastAdministrator)
        MessageBox::show(AccountsTexts::lastAdministrator, MsgStyle::Warning, std::nullopt, this);
    else if (status.fault == Fault::Duplicate)
        MessageBox::show(AccountsTexts::accountExists.arg(account), MsgStyle::Warning, std::nullopt, this);
    else if (status.reason.contains(QLatin1String("kavro-db upgrade")))
        MessageBox::show(AccountsTexts::noAccounts, MsgStyle::Warning, std::nullopt, this);
    else {
        qWarning("changing an account failed: %s", qPrintable(status.reason));
        MessageBox::showWriteFailure(status.fault, this);
    }
    return false;
}

void AccountsWindow::addAccount()
{
    const QString account = m_account->text();
    if (account.isEmpty()) {
        MessageBox::show(AccountsTexts::accountEmpty, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    // Looking in the loaded list first spares the user from choosing a password for a name already
    // taken. An account added elsewhere since the last fill() is not in the list; said() handles
    // the Duplicate fault for that.
    if (std::any_of(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.account == account; })) {
        MessageBox::show(AccountsTexts::accountExists.arg(account), MsgStyle::Warning, std::nullopt, this);
        return;
    }
    const std::optional<QString> password =
        PasswordDialog::askNew(AccountsTexts::firstPasswordTitle, AccountsTexts::firstPassword.arg(account), this);
    if (!password)
        return;
    const Role role = Role(m_role->currentData().toInt());
    if (!said(m_db.addAccount(Account{account, m_name->text(), role, false, true}, *password), account))
        return;
    fill();
    // The last row is the new account only as long as m_db.accounts() returns it last.
    m_list->setSelectedRow(m_list->rowCount() - 1);
    MessageBox::show(AccountsTexts::added.arg(account), MsgStyle::Ok, kNoticeTitle, this);
}

// Writes only the fields that differ from the loaded account, the name first and then the role.
// These are two separate calls, so the first can succeed and the second be refused.
void AccountsWindow::modifyAccount()
{
    const Account *a = chosen();
    if (!a)
        return;
    // A copy, because a is a pointer into m_accounts and fill() below assigns new contents to that
    // vector.
    const Account was = *a;
    const Role role = Role(m_role->currentData().toInt());
    if (m_name->text() != was.name && !said(m_db.setAccountName(was.account, m_name->text()), was.account))
        return;
    // The name may already be stored when the role is refused. For example, renaming the last
    // enabled administrator and lowering the role keeps the new name and the old role, so the list
    // is read again to show that.
    if (role != was.role && !said(m_db.setRole(was.account, role), was.account)) {
        fill();
        return;
    }
    // The row is noted before the refill and selected again after it, which finds the same account
    // while the order of accounts stays the same.
    const int row = m_list->selectedRow();
    fill();
    m_list->setSelectedRow(row);
    MessageBox::show(AccountsTexts::modified.arg(was.account), MsgStyle::Ok, kNoticeTitle, this);
}

void AccountsWindow::resetPassword()
{
    const Account *a = chosen();
    if (!a)
        return;
    const QString account = a->account;
    const std::optional<QString> password =
        PasswordDialog::askNew(AccountsTexts::title, AccountsTexts::resetPrompt.arg(account), this);
    // A cancelled dialog gives no password and ends here without a message. The true asks for a
    // change at the next login, as the prompt announces.
    if (!password || !said(m_db.setPassword(account, *password, true), account))
        return;
    const int row = m_list->selectedRow();
    fill();
    m_list->setSelectedRow(row);
    MessageBox::show(AccountsTexts::reset.arg(account), MsgStyle::Ok, kNoticeTitle, this);
}

void AccountsWindow::toggleDisabled()
{
    const Account *a = chosen();
    if (!a)
        return;
    const Account was = *a;
    // Only disabling is guarded by the two checks below; enabling goes straight to the write.
    if (!was.disabled) {
        // Without a logged-in actor the comparison is skipped, since there is no account of one's
        // own to protect.
        if (m_db.actor() && m_db.actor()->account == was.account) {
            MessageBox::show(AccountsTexts::notYourself, MsgStyle::Warning, std::nullopt, this);
            return;
        }
        if (MessageBox::show(AccountsTexts::disableQuestion.arg(was.account), MsgStyle::OkCancelQuestion, kNoticeTitle,
                             this) != MsgAnswer::Ok)
            return;
    }
    // The list is refilled even after a refusal, so it shows the state now stored.
    const bool changed = said(m_db.setDisabled(was.account, !was.disabled), was.account);
    const int row = m_list->selectedRow();
    fill();
    m_list->setSelectedRow(row);
    // Reloads the row so that the button offers the opposite action: after disabling, its caption
    // becomes 启用.
    if (changed)
        onSelected(row);
}
