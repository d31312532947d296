#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

// Asks for a new password twice (新密码, 确认新密码), shown as *, each at most what the login box
// takes. Tests script it as they script message boxes: setNextAnswer answers the next ask.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // The new password, or none when the user gave up. prompt says whose and why.
    static std::optional<QString> askNew(const QString &title, const QString &prompt, QWidget *parent);

    static void setScripted(bool scripted);
    // The next ask's answer: a password, or none for 取消.
    static void setNextAnswer(const std::optional<QString> &answer);
    // The prompts asked while scripted.
    static QStringList asked();

private:
    PasswordDialog(const QString &title, const QString &prompt, QWidget *parent);
    void accept() override;

    QLineEdit *m_first;
    QLineEdit *m_again;
};
