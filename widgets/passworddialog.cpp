/*
 * Asks for a new password in two boxes and returns it only when both match and are not empty.
 * askNew() runs the dialog modally, and accept() keeps it open until the entries pass. While
 * scripting is on, askNew() builds no dialog: it records the prompt and takes the next queued
 * answer, so the checks in accept() do not apply to scripted answers.
 */
#include "widgets/passworddialog.h"

#include "core/text.h"
#include "widgets/fixedwindow.h"
#include "widgets/gbkedit.h"
#include "widgets/messagebox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQueue>

namespace {
bool s_scripted = false;
// An entry without a value is a queued cancel, distinct from an empty password.
QQueue<std::optional<QString>> s_answers;
QStringList s_asked;

const QString kNewLabel = QStringLiteral("新密码：");
const QString kAgainLabel = QStringLiteral("确认新密码：");
const QString kEmpty = QStringLiteral("新密码不能为空！");
const QString kDiffer = QStringLiteral("两次输入的新密码不一致，请重新输入！");
} // namespace

PasswordDialog::PasswordDialog(const QString &title, const QString &prompt, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    makeFixedWindow(this, title, 300, 140);
    auto *say = placed(new QLabel(prompt, this), QStringLiteral("提示标签"), 12, 8, 276, 32);
    say->setWordWrap(true);
    placed(new QLabel(kNewLabel, this), QStringLiteral("新密码标签"), 12, 47, 84, 16);
    m_first = placed(new QLineEdit(this), QStringLiteral("新密码编辑框"), 100, 44, 188, 20);
    placed(new QLabel(kAgainLabel, this), QStringLiteral("确认新密码标签"), 12, 75, 84, 16);
    m_again = placed(new QLineEdit(this), QStringLiteral("确认新密码编辑框"), 100, 72, 188, 20);
    for (QLineEdit *e : {m_first, m_again}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        limitToGbkBytes(e, kLoginBoxBytes);
    }
    // Drops the label's closing colon, so the first box is announced as 新密码.
    m_first->setAccessibleName(kNewLabel.chopped(1));
    m_again->setAccessibleName(kAgainLabel.chopped(1));
    auto *ok = placed(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("确定按钮"), 128, 104, 78, 26);
    auto *cancel = placed(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("取消按钮"), 210, 104, 78, 26);
    ok->setDefault(true);
    // accept() is virtual, so the click runs the checks in PasswordDialog::accept(), not the base
    // version directly.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_first->setFocus();
}

void PasswordDialog::accept()
{
    // Tested first, since two empty boxes would pass the comparison below.
    if (m_first->text().isEmpty()) {
        MessageBox::show(kEmpty, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    if (m_first->text() != m_again->text()) {
        MessageBox::show(kDiffer, MsgStyle::Warning, std::nullopt, this);
        // The first entry is kept, so only the confirmation has to be typed again.
        m_again->clear();
        m_again->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<QString> PasswordDialog::askNew(const QString &title, const QString &prompt, QWidget *parent)
{
    if (s_scripted) {
        s_asked << prompt;
        // An empty queue counts as a cancel.
        return s_answers.isEmpty() ? std::nullopt : s_answers.dequeue();
    }
    PasswordDialog dialog(title, prompt, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Taken before the boxes are cleared; this copy keeps its text.
    QString password = dialog.m_first->text();
    // The boxes hold it no longer than asked.
    dialog.m_first->clear();
    dialog.m_again->clear();
    return password;
}

void PasswordDialog::setScripted(bool scripted)
{
    // Both lists are emptied on any switch, so answers must be queued after scripting is turned
    // on.
    s_scripted = scripted;
    s_answers.clear();
    s_asked.clear();
}

void PasswordDialog::setNextAnswer(const std::optional<QString> &answer)
{
    s_answers.enqueue(answer);
}

QStringList PasswordDialog::asked()
{
    return s_asked;
}
