/*
 * Builds two windows on the history: one shows a server's fields with its changes below, the other
 * lists deleted servers and stores chosen ones again. The first reads once, in its constructor.
 * The second reads in reload(), which fills m_entries, m_groups and m_groupOf together with the
 * table, so that a row number is an index into m_entries and m_groupOf. Its button handlers rely
 * on that, and a successful restore ends with another reload(). Both windows put a note in place
 * of rows when there is no history, nothing to list or a failed read.
 */
#include "history/historywindows.h"

#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "history/historywindows_names.h"
#include "widgets/fixedwindow.h"
#include "widgets/messagebox.h"
#include "widgets/readonlytable.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {
// Column widths that show a time and a who whole; the last column takes the rest.
void sizeColumns(QTableWidget *list, const std::vector<QString> &widest)
{
    // Each sample text is measured in the list's own font, with 16 pixels added for the cell's
    // margins. Columns beyond the samples are left alone.
    const QFontMetrics metrics(list->font());
    for (int c = 0; c < int(widest.size()); ++c)
        list->setColumnWidth(c, metrics.horizontalAdvance(widest[size_t(c)]) + 16);
}

// Esc closes a window that only shows.
void closeOnEscape(QWidget *window)
{
    // QDialog closes on Escape by itself but a plain QWidget does not. The shortcut is a child of
    // the window and goes with it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

// The row must exist already: setItem() stores nothing beyond the table's row count, so callers
// set that first.
void setRow(QTableWidget *list, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c) {
        list->setItem(row, c, readOnlyCell(cells[c]));
    }
}

// The reason a history could not be read, in words.
QString failureText(const Status &status)
{
    return status.fault == Fault::Denied ? HistoryTexts::noReadRight : HistoryTexts::readFailed.arg(status.reason);
}
} // namespace

// The fields are filled from the record handed in, the history is read by its key. The fields come
// first, so they stay readable when one of the returns below hides the list.
ServerViewWindow::ServerViewWindow(RegisterDb &db, const ServerRecord &server, QWidget *parent)
    : QWidget(parent), m_key(server.key)
{
    setObjectName(HistoryNames::viewWindow);
    makeFixedWindow(this, HistoryTexts::viewTitle, 600, 470);
    auto *layout = new QVBoxLayout(this);
    auto *fields = new QWidget(this);
    fields->setObjectName(HistoryNames::fields);
    auto *form = new QFormLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    auto line = [&](const QString &label, const QString &text) {
        auto *box = new QLineEdit(text, fields);
        box->setReadOnly(true);
        box->setAccessibleName(label);
        // A new line box has its cursor at the end of the text, which would show only the tail of
        // a long one.
        box->setCursorPosition(0);
        form->addRow(label + QStringLiteral("："), box);
    };
    // Each field a line, in the order the add and modify windows lay them out, any they have no box
    // for after those; the remark a box of a few lines below them all.
    using F = ServerField;
    std::vector<F> order{F::Number, F::Ip, F::Cabinet, F::Customer, F::Racked, F::Expires, F::Unracked};
    for (const ListColumn &c : listColumns())
        if (c.id != F::Remark && std::find(order.begin(), order.end(), c.id) == order.end())
            order.push_back(c.id);
    // field is a pointer to a member of ServerRecord, so one loop reads whichever text the column
    // stands for.
    for (F f : order)
        line(listColumn(f).name, server.*listColumn(f).field);
    const QString remarkName = listColumn(ServerField::Remark).name;
    auto *remark = new QPlainTextEdit(fields);
    remark->setReadOnly(true);
    remark->setAccessibleName(remarkName);
    // As in the modify window: a remark too long to lay out is shown in part.
    remark->setPlainText(server.remark.left(20000));
    remark->setFixedHeight(48);
    form->addRow(remarkName + QStringLiteral("："), remark);
    layout->addWidget(fields);

    auto *note = new QLabel(this);
    note->setObjectName(HistoryNames::note);
    note->setWordWrap(true);
    auto *list = newReadOnlyTable(
        this, HistoryNames::entries,
        {QStringLiteral("时间"), QStringLiteral("修改人"), QStringLiteral("操作"), QStringLiteral("修改内容")});
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    // Three samples for four columns: the changes, in the last one, get what is left.
    sizeColumns(list,
                {QStringLiteral("2026-12-31 23:59:59"), QStringLiteral("(其他程序)ops@desk"), QStringLiteral("操作")});
    closeOnEscape(this);
    layout->addWidget(note);
    layout->addWidget(list, 1);
    if (!db.hasHistory()) {
        note->setText(HistoryTexts::noHistory);
        list->hide();
        return;
    }
    const Read<std::vector<HistoryEntry>> entries = db.serverHistory(server.key);
    if (!entries.ok()) {
        note->setText(failureText(entries.status));
        list->hide();
        return;
    }
    // With no entries the list stays in view, headings only, under the note; it is hidden only
    // when there is no history or the read failed.
    if (entries.value.empty())
        note->setText(HistoryTexts::noEntries);
    else
        note->hide();
    list->setRowCount(int(entries.value.size()));
    for (int row = 0; row < int(entries.value.size()); ++row) {
        const HistoryEntry &e = entries.value[size_t(row)];
        setRow(list, row, {e.localTime(), e.who, e.action, e.describe()});
    }
}

// The signals are connected before reload() is called at the end, so the first filling already
// goes through the same handlers as later ones.
DeletedServersWindow::DeletedServersWindow(RegisterDb &db, QWidget *parent) : QWidget(parent), m_db(db)
{
    setObjectName(HistoryNames::deletedWindow);
    makeFixedWindow(this, HistoryTexts::deletedTitle, 640, 400);
    auto *layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(HistoryNames::note);
    m_note->setWordWrap(true);
    m_list =
        newReadOnlyTable(this, HistoryNames::deletedList,
                         {QStringLiteral("删除时间"), QStringLiteral("删除人"), listColumn(ServerField::Number).name,
                          listColumn(ServerField::Ip).name, listColumn(ServerField::Customer).name});
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    // Several rows can be chosen, since restoreChosen() takes them all at once and
    // chooseSameDeletion() selects a whole group.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sizeColumns(m_list, {QStringLiteral("2026-12-31 23:59:59"), QStringLiteral("(其他程序)ops@desk"),
                         listColumn(ServerField::Number).name, QStringLiteral("255.255.255.255")});
    closeOnEscape(this);
    layout->addWidget(m_note);
    layout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    m_group = new QPushButton(this);
    m_group->setObjectName(HistoryNames::groupButton);
    m_group->hide();
    buttons->addWidget(m_group);
    buttons->addStretch(1);
    m_restore = new QPushButton(HistoryNames::restoreButton, this);
    m_restore->setObjectName(HistoryNames::restoreButton);
    auto *close = new QPushButton(HistoryNames::closeButton, this);
    close->setObjectName(HistoryNames::closeButton);
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_restore, &QPushButton::clicked, this, &DeletedServersWindow::restoreChosen);
    connect(m_group, &QPushButton::clicked, this, &DeletedServersWindow::chooseSameDeletion);
    connect(m_list, &QTableWidget::currentCellChanged, this, &DeletedServersWindow::offerSameDeletion);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    reload();
}

// Everything is first put into the state for nothing to restore: note shown, restore off, group
// button hidden. Each early return then has only to set the note's text. The vectors are emptied
// before the rows, so that a change of the current cell while rows go finds no group.
void DeletedServersWindow::reload()
{
    m_entries.clear();
    m_groups.clear();
    m_groupOf.clear();
    m_list->setRowCount(0);
    m_note->show();
    m_restore->setEnabled(false);
    m_group->hide();
    if (!m_db.hasHistory()) {
        m_note->setText(HistoryTexts::noHistory);
        return;
    }
    Read<std::vector<HistoryEntry>> deleted = m_db.deletedServers();
    if (!deleted.ok()) {
        m_note->setText(failureText(deleted.status));
        return;
    }
    m_entries = std::move(deleted.value);
    if (m_entries.empty()) {
        m_note->setText(HistoryTexts::noneDeleted);
        return;
    }
    // Each group is a list of indexes into m_entries, and m_groupOf is the way back from an entry
    // to its group. Groups {0, 1} and {2} give m_groupOf 0, 0, 1.
    m_groups = deletionGroups(m_entries);
    m_groupOf.assign(m_entries.size(), 0);
    for (size_t g = 0; g < m_groups.size(); ++g)
        for (size_t i : m_groups[g])
            m_groupOf[i] = g;
    m_note->hide();
    // A desk that may only read sees the deletions but cannot store them again.
    m_restore->setEnabled(m_db.isWritable());
    m_list->setRowCount(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const HistoryEntry &e = m_entries[size_t(row)];
        // The number, IP and customer come from the server as it was before the deletion, which
        // the entry itself carries.
        const ServerRecord s = e.serverBefore();
        setRow(m_list, row, {e.localTime(), e.who, s.number, s.ip, s.customer});
    }
    m_list->selectRow(0);
    // Called outright, so that the group button is right whether or not selectRow() changed the
    // current cell.
    offerSameDeletion();
}

void DeletedServersWindow::offerSameDeletion()
{
    const int row = m_list->currentRow();
    // The count is 0 without a valid current row, and the button shows only from 2 on: a server
    // deleted alone has no others to choose with it.
    const size_t count = row >= 0 && size_t(row) < m_groupOf.size() ? m_groups[m_groupOf[size_t(row)]].size() : 0;
    m_group->setText(HistoryTexts::sameDeletion.arg(count));
    m_group->setVisible(count > 1);
}

void DeletedServersWindow::chooseSameDeletion()
{
    const int row = m_list->currentRow();
    if (row < 0 || size_t(row) >= m_groupOf.size())
        return;
    // Each range runs from the first to the last column, because selectedRows() in restoreChosen()
    // returns only rows selected in full.
    QItemSelection rows;
    for (size_t i : m_groups[m_groupOf[size_t(row)]])
        rows.select(m_list->model()->index(int(i), 0), m_list->model()->index(int(i), m_list->columnCount() - 1));
    // The group replaces the selection there was, in one step; the current row does not move, so
    // the button keeps offering the same group.
    m_list->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    m_list->setFocus();
}

void DeletedServersWindow::restoreChosen()
{
    std::vector<HistoryEntry> chosen;
    // selectedRows() gives one index for each row, in no promised order, which is why the entries
    // are sorted below.
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        if (index.row() < int(m_entries.size()))
            chosen.push_back(m_entries[size_t(index.row())]);
    if (chosen.empty()) {
        MessageBox::show(HistoryTexts::chooseOne, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    // Oldest deletion first, so that the servers come back in the order they were stored.
    std::sort(chosen.begin(), chosen.end(), [](const HistoryEntry &a, const HistoryEntry &b) { return a.id < b.id; });
    const Read<std::vector<qint64>> restored = m_db.restoreServers(chosen);
    // A taken IP is told apart before the general failure, because the user can act on it. With
    // several chosen, the reason is put into the text to say which. Both failures return without
    // reload(), so the rows stay chosen for another try.
    if (restored.status.fault == Fault::Duplicate) {
        MessageBox::show(chosen.size() == 1 ? kIpExistsText : HistoryTexts::ipTakenAmong.arg(restored.status.reason),
                         MsgStyle::Ok, kNoticeTitle, this);
        return;
    }
    if (!restored.ok()) {
        qWarning("restoring servers failed: %s", qPrintable(restored.status.reason));
        MessageBox::showWriteFailure(restored.status.fault, this);
        return;
    }
    // Listeners get the keys of the restored servers before the message appears. The reload()
    // after it replaces entries that no longer match the register.
    emit serversRestored(restored.value);
    MessageBox::show(chosen.size() == 1 ? HistoryTexts::restored : HistoryTexts::restoredMany.arg(chosen.size()),
                     MsgStyle::Information, std::nullopt, this);
    reload();
}
