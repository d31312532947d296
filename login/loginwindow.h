#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class RegisterDb;

// Asks for an account and its password and has the register check them; a first or reset password
// is changed before the login goes through.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(RegisterDb &db, QWidget *parent = nullptr);

    void setHint(const QString &text);
    QString hint() const;
    // With no database connection no login can succeed: there is nothing to check against.
    void setConnectionFailed(bool failed) { m_connectionFailed = failed; }
    // With no register at all (a first start): the four ways to get one, below the login; the
    // window grows to show them. Each button only asks (the signals below).
    void setFirstStart(bool shown);
    bool isFirstStart() const;

signals:
    void loginSucceeded();
    void closedWithoutLogin();
    // The window has been painted for the first time: the user sees it.
    void firstPainted();
    void createRequested();
    void openRequested();
    void connectRequested();
    void importRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void attemptLogin();

    RegisterDb &m_db;
    bool m_connectionFailed = false;
    bool m_painted = false;
    QPixmap m_background;
    QLineEdit *m_account;
    QLineEdit *m_password;
    QLabel *m_hint;
    QWidget *m_firstStart;
};
