#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class DateBox;
class RegisterDb;

// The form shared by the server add and modify windows: customer selector, number, IP, cabinet,
// three dates and a remark, with an action button and an exit button below.
class ServerForm : public QDialog {
    Q_OBJECT
public:
    QComboBox *customerSelector() const { return m_customer; }
    // For a window made ahead, while the desk is idle: the customers listed and every box polished,
    // so that little is left for when it is begun. Says nothing when the customers cannot be read.
    void makeReady();
    // The customer chosen or typed whole; empty when the text names none (or the first entry).
    QString chosenCustomer() const;

protected:
    ServerForm(RegisterDb &db, const QString &name, const QString &title, const QString &actionCaption,
               const QString &exitCaption);

    // Every customer name as stored now after the fixed first entry, in table order; only the first
    // entry, after saying so, when the customers cannot be read.
    void fillCustomerSelector();
    // The remark as typed: line and paragraph breaks as they are, no space put for a no-break space.
    QString remarkText() const;
    virtual void onAction() = 0;
    // What the boxes hold now counts as saved: closing asks nothing until a box changes again.
    void markSaved();
    // Whether a box holds something not saved (a date being typed counts).
    bool hasChanges() const;
    // Closing (退出, Escape, the title bar's button, the main window closing) with changes asks
    // 保存 / 不保存 / 取消 first; 取消, the default, and a save that fails keep the window open.
    void reject() override;

    RegisterDb &m_db;
    QComboBox *m_customer;
    QLineEdit *m_number;
    QLineEdit *m_ip;
    QLineEdit *m_cabinet;
    DateBox *m_racked;
    DateBox *m_expires;
    DateBox *m_unracked;
    QPlainTextEdit *m_remark;
    QPushButton *m_action;
    QPushButton *m_exit;

private:
    void escapePressed();
    void checkAndAct();
    // Lists these names after the first entry, unless it lists them already.
    void listCustomers(const QStringList &names);
    // Every box's text as shown, in one list.
    QStringList boxTexts() const;

    QStringList m_saved; // boxTexts() when last saved or filled
};
