/*
 * Turns a numeric style into a message box and its closing button into an answer, or, while
 * scripting is on, records the request and answers without a box. The style is read in parts: the
 * low four bits pick the buttons, the next four the icon, and 0x100 or 0x200 the default button.
 * Scripted answers are used in the order queued, with the style's default button standing in once
 * the queue is empty.
 */
#include "widgets/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QQueue>

namespace {
struct Script {
    bool on = false;
    QQueue<MsgAnswer> answers;
    QList<MessageBox::Shown> shown;
};

Script &script()
{
    static Script s;
    return s;
}

// The button Enter presses: the second one with 0x100, as Windows numbers them.
MsgAnswer defaultAnswer(int style)
{
    // For 0x124 the low digit is 4 (Yes/No) and 0x100 is set, so the answer is No; 0x44 gives Yes.
    if ((style & 0x0F) == 0x04)
        return style & 0x100 ? MsgAnswer::No : MsgAnswer::Yes;
    // 0x200 is tested first: 0x223 gives Cancel.
    if ((style & 0x0F) == 0x03)
        return style & 0x200 ? MsgAnswer::Cancel : style & 0x100 ? MsgAnswer::No : MsgAnswer::Yes;
    return style & 0x100 && (style & 0x0F) == 0x01 ? MsgAnswer::Cancel : MsgAnswer::Ok;
}
} // namespace

MsgAnswer MessageBox::show(const QString &text, int style, const std::optional<QString> &title, QWidget *parent)
{
    if (script().on) {
        script().shown.append({text, style, title});
        return script().answers.isEmpty() ? defaultAnswer(style) : script().answers.dequeue();
    }

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xF0) {
    case 0x10:
        icon = QMessageBox::Critical;
        break;
    case 0x20:
        icon = QMessageBox::Question;
        break;
    case 0x30:
        icon = QMessageBox::Warning;
        break;
    case 0x40:
        icon = QMessageBox::Information;
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (style & 0x0F) {
    case 0x01:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case 0x03:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case 0x04:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    // A box without a title of its own is captioned with the program's name.
    QMessageBox box(icon, title.value_or(kProgramName), text, buttons, parent);
    if (style & 0x100)
        box.setDefaultButton((style & 0x0F) == 0x04 ? QMessageBox::No : QMessageBox::Cancel);
    if ((style & 0x0F) == 0x03) {
        // Asked before a window with changes closes: what each button does, said on it.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("保存"));
        box.button(QMessageBox::No)->setText(QStringLiteral("不保存"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        // Set again because the choice above takes Cancel for 0x100, while among three buttons the
        // second is No.
        box.setDefaultButton(style & 0x200 ? QMessageBox::Cancel : style & 0x100 ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MsgAnswer::Ok;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    default:
        return MsgAnswer::Cancel;
    }
}

void MessageBox::setScripted(bool scripted)
{
    // Switching either way drops queued answers and records, so turn scripting on before queueing.
    script().on = scripted;
    script().answers.clear();
    script().shown.clear();
}

void MessageBox::setNextAnswer(MsgAnswer answer)
{
    script().answers.enqueue(answer);
}

const QList<MessageBox::Shown> &MessageBox::shown()
{
    return script().shown;
}

void MessageBox::clearShown()
{
    // Queued answers stay, unlike in setScripted().
    script().shown.clear();
}

void MessageBox::showWriteFailure(Fault fault, QWidget *parent)
{
    // These styles have OK alone, so the answer is ignored; when scripted, the call still uses up
    // one queued answer.
    if (fault == Fault::Denied)
        show(kNoWriteRightText, MsgStyle::Warning, kNoticeTitle, parent);
    else if (fault == Fault::DiskFull)
        show(kDiskFullText, MsgStyle::Error, kNoticeTitle, parent);
    else
        show(kWriteFailedText, MsgStyle::Error, kNoticeTitle, parent);
}
