#pragma once

#include <QDateEdit>
#include <optional>

// A date box with a calendar that can also show no date at all: a stored date text that reads as
// no date is shown blank. It takes the whole text typed, as a line box does: focus coming in by
// the keyboard selects all of it, and every key that writes (a character, Backspace, Delete, a
// paste, an input method's text) edits the text as shown, never a part of the date on its own, so
// nothing typed moves on to another part or another box. 2028-01-07, 2028/1/7, 2028.1.7,
// 2028年1月7日 or 20280107, in half- or full-width characters, become that date once typing ends
// (Enter, Tab, a click elsewhere, a save); Escape leaves the box as it was. Backspace or Delete on a
// box whose text is all selected, or 清除 in the calendar, empties it. A text typed that is no date
// (2027-13-45, 27/3/5) is kept as typed, tinted, with the tooltip 不是日期, until it is made a date or
// emptied; focus coming and going never changes it, and a save must refuse it (notADate, or
// refuseNotADate). The calendar, the wheel and arrow keys never put a date into a blank box by
// themselves.
class DateBox : public QDateEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget *parent = nullptr);

    void setBlank();
    bool isBlank() const;
    // Emptied by the user (not merely shown blank): stored as an empty text.
    bool wasCleared() const { return m_cleared; }
    // Whether a date is being typed and not yet taken.
    bool isTyping() const { return m_typed.has_value(); }
    // Takes what is being typed now (a save pressed with the mouse while typing).
    void commitTyping() { endTyping(); }
    // A text typed that is no date, kept as typed; none when the box holds a date or nothing.
    const std::optional<QString> &notADate() const { return m_notADate; }

    void stepBy(int steps) override;

    // Takes what is being typed; when the box then holds a text that is no date, says so in a
    // message naming the box ("上架时间“27/3/5”不是日期，…"), gives it the focus and answers true.
    bool refuseNotADate(QWidget *window, const QString &advice);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    StepEnabled stepEnabled() const override;
    // Tab leaves the box (rather than moving from the year to the month to the day).
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    QValidator::State validate(QString &input, int &pos) const override;

private:
    void prepareCalendar();
    void clearByUser();
    // Typing begins from the text as shown (nothing, when the box is blank).
    void beginTyping();
    // A key or an input method's text edits the text being typed, as in a line box.
    void typeIntoText(QEvent *event);
    // Takes what was typed: a whole date, or the box as it was before typing.
    void endTyping(bool cancel = false);
    // Keeps a text that is no date shown, tinted; none takes the mark away.
    void markNotADate(const std::optional<QString> &text);

    std::optional<QString> m_typed; // the text being typed
    QDate m_before;                 // the box's date when typing began (kBlank for blank)
    bool m_cleared = false;
    bool m_calendarPrepared = false;
    std::optional<QString> m_notADate;
    std::optional<QString> m_typedOver; // the text no date that typing began from (Escape puts it back)
    bool m_forwarding = false;          // an event is on its way to the line box
};

// The date a typed text names: yyyy-M-d, yyyy/M/d, yyyy.M.d, yyyy年M月d日 or yyyyMMdd; invalid
// when it names none.
QDate typedDate(const QString &typed);
