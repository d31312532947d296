#include "widgets/datebox.h"

#include "core/datetext.h"
#include "widgets/messagebox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace {
// The earliest date the box takes stands for "no date"; it is shown as an empty box.
const QDate kBlank(1900, 1, 1);

// Whether a key writes into the text (rather than moving in it, leaving or stepping the date).
bool writes(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::Cut))
        return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

// Keys that end the typing and then do what they do in any date box: leave it, press the window's
// button, step the date, open the calendar.
bool endsTyping(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return event->modifiers() & Qt::AltModifier;
    }
}
} // namespace

QDate typedDate(const QString &typed)
{
    // A date that is all there: nothing but the date (the date rule would take a time after it).
    if (typed.contains(QLatin1Char(':')) || typed.contains(QChar(0xFF1A)))
        return {};
    return readDate(typed).date;
}

DateBox::DateBox(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(kBlank);
    setSpecialValueText(QStringLiteral(" "));
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (d != kBlank)
            m_cleared = false;
        // A date put in (the calendar, the program) replaces a text that was none.
        if (m_notADate && !m_typed)
            markNotADate(std::nullopt);
    });
}

void DateBox::prepareCalendar()
{
    // The calendar is made when it is first opened: a form with three date boxes opens at once.
    if (m_calendarPrepared)
        return;
    m_calendarPrepared = true;
    // 清除 in the calendar's title bar empties the box.
    if (QCalendarWidget *calendar = calendarWidget()) {
        auto *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"));
        if (bar && qobject_cast<QBoxLayout *>(bar->layout())) {
            auto *clear = new QToolButton(bar);
            clear->setObjectName(QStringLiteral("清除"));
            clear->setText(QStringLiteral("清除"));
            clear->setAutoRaise(true);
            clear->setStyleSheet(QStringLiteral("color: white; font-weight: bold"));
            static_cast<QBoxLayout *>(bar->layout())->addWidget(clear);
            connect(clear, &QToolButton::clicked, this, [this, calendar] {
                clearByUser();
                calendar->window()->hide();
            });
        }
    }
}

void DateBox::setBlank()
{
    m_typed.reset();
    markNotADate(std::nullopt);
    setDate(kBlank);
}

void DateBox::markNotADate(const std::optional<QString> &text)
{
    m_notADate = text;
    QPalette palette = lineEdit()->palette();
    palette.setColor(QPalette::Base,
                     text ? QColor(0xFF, 0xD8, 0xD8) : QApplication::palette(lineEdit()).color(QPalette::Base));
    lineEdit()->setPalette(palette);
    lineEdit()->setAutoFillBackground(bool(text));
    setToolTip(text ? QStringLiteral("不是日期") : QString());
    if (text) {
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(*text);
    }
}

bool DateBox::isBlank() const
{
    return date() == kBlank;
}

void DateBox::clearByUser()
{
    setBlank();
    m_cleared = true;
}

void DateBox::beginTyping()
{
    m_before = date();
    m_typedOver = m_notADate;
    m_typed = m_notADate ? *m_notADate : isBlank() ? QString() : lineEdit()->text();
    const QSignalBlocker quiet(lineEdit());
    if (m_typed->isEmpty())
        lineEdit()->clear();
}

void DateBox::typeIntoText(QEvent *event)
{
    // The line box edits the text (cursor, selection, paste) while the spin box looks away: it
    // would read the text as a date and put its own back.
    const QSignalBlocker quiet(lineEdit());
    m_forwarding = true;
    QApplication::sendEvent(lineEdit(), event);
    m_forwarding = false;
    m_typed = lineEdit()->text();
    event->accept();
}

void DateBox::endTyping(bool cancel)
{
    if (!m_typed)
        return;
    const QString typed = m_typed->trimmed();
    const QDate date = cancel ? QDate() : typedDate(typed);
    m_typed.reset();
    if (!cancel && typed.isEmpty()) {
        // Everything typed was taken back: the box is emptied.
        markNotADate(std::nullopt);
        clearByUser();
        lineEdit()->setText(specialValueText());
        return;
    }
    if (!cancel && !(date.isValid() && date > kBlank)) {
        // Not a date: kept as typed and marked, never dropped without a word.
        markNotADate(typed);
        return;
    }
    const bool wasCleared = m_cleared;
    setDate(date.isValid() && date > kBlank ? date : m_before);
    if (!date.isValid())
        m_cleared = wasCleared;
    if (cancel && m_typedOver) {
        markNotADate(m_typedOver);
        return;
    }
    markNotADate(std::nullopt);
    // The box's own text again, even when the date did not change.
    lineEdit()->setText(isBlank() ? specialValueText() : textFromDateTime(dateTime()));
}

QValidator::State DateBox::validate(QString &input, int &pos) const
{
    // While a date is typed whole, any start of one is acceptable for now.
    if (m_typed || m_notADate)
        return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

void DateBox::stepBy(int steps)
{
    // Stepping needs a date to start from; a blank box, or one holding a text that is no date, has none.
    if (!isBlank() && !m_typed && !m_notADate)
        QDateEdit::stepBy(steps);
}

QAbstractSpinBox::StepEnabled DateBox::stepEnabled() const
{
    return isBlank() || m_typed || m_notADate ? StepNone : QDateEdit::stepEnabled();
}

bool DateBox::event(QEvent *event)
{
    // Escape while typing takes the typing back; it does not close the window.
    if (event->type() == QEvent::ShortcutOverride && m_typed &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QDateEdit::event(event);
}

bool DateBox::refuseNotADate(QWidget *window, const QString &advice)
{
    endTyping();
    if (!m_notADate)
        return false;
    MessageBox::show(QStringLiteral("%1“%2”不是日期，%3").arg(accessibleName(), *m_notADate, advice), MsgStyle::Warning,
                     kNoticeTitle, window);
    setFocus();
    return true;
}

void DateBox::mousePressEvent(QMouseEvent *event)
{
    endTyping();
    prepareCalendar(); // the only way the calendar opens
    QDateEdit::mousePressEvent(event);
    // The calendar of a blank box opens on today's month, with no day picked.
    if (isBlank() && calendarWidget())
        calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());
}

void DateBox::keyPressEvent(QKeyEvent *event)
{
    if (m_forwarding) { // a key the line box did not take comes back here: it goes no further
        event->ignore();
        return;
    }
    const QLineEdit *edit = lineEdit();
    if (m_typed) {
        if (event->key() == Qt::Key_Escape) {
            endTyping(true);
            event->accept();
            return;
        }
        if (!endsTyping(event)) {
            typeIntoText(event); // a character, Backspace, an arrow within the text, Home, a paste
            return;
        }
        endTyping();
    }
    // Enter on a text that is no date goes to the window's button as it is (the spin box would put
    // its own date back first); the save refuses it.
    if (m_notADate && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    const bool allSelected =
        (isBlank() && !m_notADate) || (edit->hasSelectedText() && edit->selectedText() == edit->text());
    if (allSelected && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        clearByUser();
        event->accept();
        return;
    }
    if (writes(event)) {
        beginTyping();
        typeIntoText(event);
        return;
    }
    QDateEdit::keyPressEvent(event);
    // After Enter the spin box selects one part of the date: the next text typed replaces it all.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        lineEdit()->selectAll();
}

void DateBox::inputMethodEvent(QInputMethodEvent *event)
{
    // An input method's text (full-width digits, 年月日) is typed like keys.
    if (m_forwarding) {
        event->ignore();
        return;
    }
    if (!m_typed) {
        if (event->commitString().isEmpty() && event->preeditString().isEmpty()) {
            QDateEdit::inputMethodEvent(event);
            return;
        }
        beginTyping();
    }
    typeIntoText(event);
}

void DateBox::focusInEvent(QFocusEvent *event)
{
    QDateEdit::focusInEvent(event);
    // The spin box shows its own text and picks one part of the date: a text that is no date is
    // shown again, and focus coming in by the keyboard selects all, so that typing replaces it.
    if (m_notADate)
        markNotADate(m_notADate);
    if (event->reason() != Qt::MouseFocusReason)
        lineEdit()->selectAll();
}

void DateBox::focusOutEvent(QFocusEvent *event)
{
    endTyping();
    QDateEdit::focusOutEvent(event);
    if (m_notADate)
        markNotADate(m_notADate); // the spin box puts its own text back when it is left
}
