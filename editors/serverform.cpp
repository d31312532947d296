#include "editors/serverform.h"

#include "core/listcolumns.h"
#include "core/records.h"
#include "core/registerdb.h"
#include "editors/serverform_names.h"
#include "widgets/choosers.h"
#include "widgets/datebox.h"
#include "widgets/fixedwindow.h"
#include "widgets/messagebox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>
#include <limits>

namespace {
DateBox *dateBox(QWidget *parent, const QString &name, const QString &label, int top)
{
    auto *box = placed(new DateBox(parent), name, 82, top, 150, 20);
    box->setAccessibleName(label);
    return box;
}
} // namespace

ServerForm::ServerForm(RegisterDb &db, const QString &name, const QString &title, const QString &actionCaption,
                       const QString &exitCaption)
    : QDialog(nullptr), m_db(db)
{
    setObjectName(name);
    makeFixedWindow(this, title, 512, 240);

    auto *shape = placed(new QFrame(this), ServerFormNames::shape, 2, 3, 500, 181);
    shape->setFrameShape(QFrame::Box);
    shape->setFrameShadow(QFrame::Sunken);

    struct Label {
        const char *name;
        QString caption;
        int left, top, width;
    };
    using F = ServerField;
    auto caption = [](F f) { return listColumn(f).name + QStringLiteral("："); };
    const Label labels[] = {
        {"标签1", QStringLiteral("选择客户："), 22, 8, 55},
        {"标签2", caption(F::Number), 10, 33, 68},
        {"标签3", caption(F::Ip), 22, 58, 55},
        {"标签4", caption(F::Cabinet), 22, 83, 55},
        {"标签5", caption(F::Racked), 22, 108, 55},
        {"标签6", caption(F::Expires), 22, 133, 55},
        {"标签7", caption(F::Unracked), 22, 158, 55},
        {"标签8", caption(F::Remark), 238, 8, 64},
    };
    for (const Label &l : labels)
        placed(new QLabel(l.caption, shape), QString::fromUtf8(l.name), l.left, l.top, l.width, 16);

    m_customer = placed(new QComboBox(shape), ServerFormNames::customer, 82, 6, 150, 20);
    m_customer->addItem(ServerFormTexts::noCustomer);
    m_customer->setAccessibleName(QStringLiteral("选择客户"));
    makeTypeable(m_customer);
    m_number = placed(new QLineEdit(shape), ServerFormNames::number, 82, 31, 150, 20);
    m_number->setAccessibleName(listColumn(F::Number).name);
    m_ip = placed(new QLineEdit(shape), ServerFormNames::ip, 82, 56, 150, 20);
    m_ip->setAccessibleName(listColumn(F::Ip).name);
    m_cabinet = placed(new QLineEdit(shape), ServerFormNames::cabinet, 82, 81, 150, 20);
    m_cabinet->setAccessibleName(listColumn(F::Cabinet).name);
    // A line box would cut a longer text without a word (its limit is 32767): the save refuses it.
    for (QLineEdit *box : {m_number, m_ip, m_cabinet})
        box->setMaxLength(std::numeric_limits<int>::max());
    m_racked = dateBox(shape, ServerFormNames::racked, listColumn(F::Racked).name, 106);
    m_expires = dateBox(shape, ServerFormNames::expires, listColumn(F::Expires).name, 131);
    m_unracked = dateBox(shape, ServerFormNames::unracked, listColumn(F::Unracked).name, 156);
    m_remark = placed(new QPlainTextEdit(shape), ServerFormNames::remark, 236, 25, 259, 151);
    m_remark->setAccessibleName(listColumn(F::Remark).name);
    m_remark->setTabChangesFocus(true);

    m_action = placed(new QPushButton(actionCaption, this), ServerFormNames::actionButton, 338, 187, 80, 24);
    m_exit = placed(new QPushButton(exitCaption, this), ServerFormNames::exitButton, 422, 187, 80, 24);
    // Enter anywhere but in the remark presses the save button; Escape the exit button.
    m_action->setAutoDefault(false);
    m_exit->setAutoDefault(false);
    m_action->setDefault(true);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ServerForm::escapePressed);
    m_action->setToolTip(QStringLiteral("%1 (Enter)").arg(actionCaption));
    m_exit->setToolTip(QStringLiteral("%1 (Esc)").arg(exitCaption));
    // Tab goes down the left column, then the remark, then the buttons.
    const QList<QWidget *> order{m_customer, m_number,   m_ip,     m_cabinet, m_racked,
                                 m_expires,  m_unracked, m_remark, m_action,  m_exit};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    connect(m_action, &QPushButton::clicked, this, &ServerForm::checkAndAct);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
}

void ServerForm::escapePressed()
{
    // Escape closes an open list (the customers offered, a drop-down, a calendar) first.
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup && m_customer->completer() && m_customer->completer()->popup()->isVisible())
        popup = m_customer->completer()->popup();
    if (popup) {
        popup->hide();
        return;
    }
    m_exit->click();
}

// The texts checked before the save button does its work: none with a NUL, none longer than a cell,
// no date box holding a text that is no date.
void ServerForm::checkAndAct()
{
    for (DateBox *box : {m_racked, m_expires, m_unracked})
        box->commitTyping();
    // A NUL character (pasted from somewhere) is no part of any text the register keeps.
    QWidget *const textBoxes[] = {m_number, m_ip, m_cabinet, m_remark}; // boxTexts() 1 to 4
    for (int i = 0; i < 4; ++i) {
        QWidget *box = textBoxes[i];
        const QString text = box == m_remark ? remarkText() : static_cast<QLineEdit *>(box)->text();
        if (text.contains(QChar(0))) {
            MessageBox::show(ServerFormTexts::holdsNul.arg(box->accessibleName()), MsgStyle::Warning, kNoticeTitle,
                             this);
            box->setFocus();
            return;
        }
        // No field is longer than a spreadsheet cell holds: every server can be exported whole.
        // (One stored so by an older version goes back as it was, unless it is changed.)
        if (text.size() > kMaxFieldChars && text != m_saved.value(i + 1)) {
            MessageBox::show(ServerFormTexts::tooLong.arg(box->accessibleName()).arg(text.size()).arg(kMaxFieldChars),
                             MsgStyle::Warning, kNoticeTitle, this);
            box->setFocus();
            return;
        }
    }
    // A date box holding a text that is no date: nothing is saved until it is one, or empty.
    for (DateBox *box : {m_racked, m_expires, m_unracked})
        if (box->refuseNotADate(this, ServerFormTexts::notADateAdvice))
            return;
    onAction();
}

QStringList ServerForm::boxTexts() const
{
    QStringList texts{m_customer->currentText(), m_number->text(), m_ip->text(), m_cabinet->text(), remarkText()};
    for (const DateBox *box : {m_racked, m_expires, m_unracked})
        texts << (box->isBlank() && !box->notADate() ? QString() : box->text());
    return texts;
}

void ServerForm::markSaved()
{
    m_saved = boxTexts();
}

bool ServerForm::hasChanges() const
{
    for (const DateBox *box : {m_racked, m_expires, m_unracked})
        if (box->isTyping())
            return true;
    return boxTexts() != m_saved;
}

void ServerForm::reject()
{
    if (isVisible() && hasChanges()) {
        const MsgAnswer answer =
            MessageBox::show(ServerFormTexts::unsavedQuestion, MsgStyle::SaveDiscardCancel, kNoticeTitle, this);
        if (answer == MsgAnswer::Cancel)
            return;
        if (answer == MsgAnswer::Yes) {
            m_action->click();
            // Refused or failed: the window stays with what was typed. (A save may close it.)
            if (!isVisible() || hasChanges())
                return;
        }
    }
    QDialog::reject();
}

QString ServerForm::chosenCustomer() const
{
    const int index = m_customer->findText(m_customer->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return index > 0 ? m_customer->itemText(index) : QString();
}

void ServerForm::fillCustomerSelector()
{
    const Read<QStringList> names = m_db.customerNames();
    if (!names.ok()) {
        listCustomers({});
        qWarning("reading the customers failed: %s", qPrintable(names.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return;
    }
    listCustomers(names.value);
}

void ServerForm::makeReady()
{
    if (const Read<QStringList> names = m_db.customerNames(); names.ok())
        listCustomers(names.value);
    ensurePolished();
}

void ServerForm::listCustomers(const QStringList &names)
{
    bool listed = m_customer->count() == names.size() + 1;
    for (qsizetype i = 0; listed && i < names.size(); ++i)
        listed = m_customer->itemText(int(i + 1)) == names[i];
    if (listed)
        return;
    m_customer->model()->removeRows(1, m_customer->count() - 1);
    m_customer->addItems(names);
}

QString ServerForm::remarkText() const
{
    // toPlainText() turns a line separator (U+2028) into a line feed and a no-break space into a
    // space; the raw text keeps them and separates the box's paragraphs with U+2029.
    QString text = m_remark->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}
