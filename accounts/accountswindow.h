#pragma once

#include "core/accounts.h"
#include "core/status.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class RegisterDb;
class ReportList;

// 用户管理, for a 管理员: the accounts with their 姓名, role and state; add one (with a first
// password its person changes at the first login), change 姓名 and role, reset a password, disable
// or enable. Accounts are never deleted, and the last enabled 管理员 stays.
class AccountsWindow : public QDialog {
    Q_OBJECT
public:
    explicit AccountsWindow(RegisterDb &db, QWidget *parent = nullptr);

private:
    bool fill();
    void onSelected(int row);
    void addAccount();
    void modifyAccount();
    void resetPassword();
    void toggleDisabled();
    // The account of the selected row, or none (after saying so).
    const Account *chosen();
    // Says what a refused change means; true when it went through.
    bool said(const Status &status, const QString &account);

    RegisterDb &m_db;
    std::vector<Account> m_accounts;
    ReportList *m_list;
    QLineEdit *m_account;
    QLineEdit *m_name;
    QComboBox *m_role;
    QPushButton *m_disable;
};
