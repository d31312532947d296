/*
 * Shows the register's history as a filtered table that grows a page at a time. A changed combo
 * box, the find button or Return in the text box leads to reload(), which empties the list and
 * lets readMore() fetch the first page; the more button calls readMore() alone. filterAsChosen()
 * turns the boxes into the query and append() adds the answer to both the table and m_entries.
 * These two must stay in step, since viewChosen() finds the entry by its row number.
 */
#include "history/activitywindow.h"

#include "core/registerdb.h"
#include "core/schema.h"
#include "history/historywindows_names.h"
#include "widgets/datebox.h"
#include "widgets/fixedwindow.h"
#include "widgets/messagebox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>

ActivityWindow::ActivityWindow(RegisterDb &db, QWidget *parent) : QWidget(parent, Qt::Window), m_db(db)
{
    setObjectName(HistoryNames::activityWindow);
    setWindowTitle(HistoryTexts::activityTitle);
    resize(780, 500);
    setMinimumSize(640, 360);

    // Labels sit 3 pixels lower than the top given, so that a label and its box can be given the
    // same top.
    auto label = [this](const QString &text, int left, int top, int width) {
        placed(new QLabel(text, this), QString(), left, top + 3, width, 16);
    };
    label(QStringLiteral("人员："), 8, 8, 40);
    m_person = placed(new QComboBox(this), HistoryNames::personCombo, 48, 8, 150, 22);
    m_person->setAccessibleName(QStringLiteral("人员"));
    // The first entry of each combo box carries an empty string as its data, which
    // filterAsChosen() passes on as no restriction.
    m_person->addItem(HistoryTexts::everybody, QString());
    const Read<std::vector<Account>> accounts = m_db.accounts();
    // Only accounts with a name go into m_names; append() shows the bare account for the others.
    for (const Account &a : accounts.value)
        if (!a.name.isEmpty())
            m_names.insert(a.account, a.name);
    // The shown text may hold name and account, but the data is the account alone, and that is
    // what the filter and showAccount() compare.
    for (const Account &a : accounts.value)
        m_person->addItem(a.name.isEmpty() ? a.account : QStringLiteral("%1（%2）").arg(a.name, a.account), a.account);
    label(QStringLiteral("日期从："), 208, 8, 52);
    m_from = placed(new DateBox(this), HistoryNames::fromDate, 260, 8, 110, 22);
    m_from->setAccessibleName(QStringLiteral("日期从"));
    label(QStringLiteral("到："), 376, 8, 28);
    m_to = placed(new DateBox(this), HistoryNames::toDate, 404, 8, 110, 22);
    m_to->setAccessibleName(QStringLiteral("日期到"));
    for (DateBox *d : {m_from, m_to})
        d->setBlank();
    label(QStringLiteral("操作："), 524, 8, 40);
    m_kind = placed(new QComboBox(this), HistoryNames::kindCombo, 564, 8, 90, 22);
    m_kind->setAccessibleName(QStringLiteral("操作"));
    m_kind->addItem(HistoryTexts::everyKind, QString());
    for (const QString &kind : {kActionAdded, kActionChanged, kActionDeleted, kActionRestored})
        m_kind->addItem(kind, kind);

    label(QStringLiteral("客户："), 8, 38, 40);
    m_customer = placed(new QComboBox(this), HistoryNames::customerCombo, 48, 38, 150, 22);
    m_customer->setAccessibleName(QStringLiteral("客户"));
    m_customer->addItem(HistoryTexts::everyCustomer, QString());
    const Read<QStringList> customers = m_db.customerNames();
    for (const QString &c : customers.value)
        m_customer->addItem(c, c);
    label(QStringLiteral("文字："), 208, 38, 52);
    m_text = placed(new QLineEdit(this), HistoryNames::textEdit, 260, 38, 254, 22);
    m_text->setAccessibleName(QStringLiteral("文字"));
    m_text->setPlaceholderText(QStringLiteral("IP、备注等任意文字"));
    auto *find = placed(new QPushButton(QStringLiteral("查找"), this), HistoryNames::findButton, 564, 37, 90, 24);
    find->setDefault(true);

    m_list = new QTableWidget(this);
    m_list->setObjectName(HistoryNames::activityList);
    m_list->setAccessibleName(HistoryTexts::activityTitle);
    m_list->setColumnCount(5);
    m_list->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("人员"), QStringLiteral("操作"),
                                       QStringLiteral("服务器"), QStringLiteral("修改内容")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(22);
    m_list->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, QList<int>{140, 130, 48, 110}[c]);
    // Top 0 is only a start: layOut() below gives the count, the list and the lower buttons their
    // real places.
    m_count = placed(new QLabel(this), HistoryNames::note, 8, 0, 300, 16);
    m_moreButton = new QPushButton(HistoryTexts::more, this);
    m_moreButton->setObjectName(HistoryNames::moreButton);
    auto *view = new QPushButton(QStringLiteral("查看数据"), this);
    view->setObjectName(HistoryNames::viewButton);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(HistoryNames::closeButton);

    // The list and the buttons below follow the window's size.
    auto layOut = [this, view, close] {
        // The list begins at 68, under the two filter rows, and leaves 42 pixels below it. Each
        // button has a slot of 96 pixels, 90 wide after a gap of 6. At 780 by 500 the list is 764
        // by 390, the buttons start at 490, 586 and 682, and the last ends at 772, 8 short of the
        // edge.
        const int w = width(), h = height();
        m_list->setGeometry(8, 68, w - 16, h - 68 - 42);
        m_count->setGeometry(8, h - 32, w - 16 - 3 * 96, 20);
        m_moreButton->setGeometry(w - 8 - 3 * 96 + 6, h - 34, 90, 26);
        view->setGeometry(w - 8 - 2 * 96 + 6, h - 34, 90, 26);
        close->setGeometry(w - 8 - 96 + 6, h - 34, 90, 26);
    };
    layOut();
    m_layOut = layOut;

    connect(find, &QPushButton::clicked, this, &ActivityWindow::reload);
    // Enter reaches a default button by way of QDialog; this window is a plain QWidget, so Return
    // in the text box is connected by itself.
    connect(m_text, &QLineEdit::returnPressed, this, &ActivityWindow::reload);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so showAccount()
    // has to call reload() itself.
    for (QComboBox *c : {m_person, m_kind, m_customer})
        connect(c, &QComboBox::activated, this, &ActivityWindow::reload);
    connect(m_moreButton, &QPushButton::clicked, this, &ActivityWindow::readMore);
    connect(view, &QPushButton::clicked, this, &ActivityWindow::viewChosen);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &ActivityWindow::viewChosen);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    reload();
}

void ActivityWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // m_layOut is empty until the constructor has made the widgets it moves; calling an empty
    // std::function would throw.
    if (m_layOut)
        m_layOut();
}

void ActivityWindow::showAccount(const QString &account)
{
    // An account missing from the list is added under its bare name, so its entries can still be
    // filtered. The index is looked up again afterwards because the first search gave -1 in that
    // case.
    const int at = m_person->findData(account);
    if (at < 0)
        m_person->addItem(account, account);
    m_person->setCurrentIndex(m_person->findData(account));
    reload();
}

namespace {
// The start of a local day, as the history stores times (UTC).
QString utcStartOf(const QDate &day)
{
    // Midnight is taken in the desk's time zone and then converted: at UTC+8, 5 March 2026 becomes
    // 2026-03-04T16:00:00.000. The fixed width makes the order of such texts the order of the
    // times.
    return QDateTime(day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
} // namespace

HistoryFilter ActivityWindow::filterAsChosen() const
{
    HistoryFilter f;
    f.newestFirst = true;
    f.limit = kPage;
    f.by = m_person->currentData().toString();
    f.action = m_kind->currentData().toString();
    // A customer typed or chosen; the first entry stands for every one.
    if (m_customer->currentIndex() > 0)
        f.customer = m_customer->currentData().toString();
    f.text = m_text->text().trimmed();
    // Whole local days, both ends included.
    if (!m_from->isBlank() && !m_from->notADate())
        f.since = utcStartOf(m_from->date());
    // The limit is the start of the following day, so that the whole last day counts: 5 March
    // gives the start of 6 March. A blank box sets no limit.
    if (!m_to->isBlank() && !m_to->notADate())
        f.before = utcStartOf(m_to->date().addDays(1));
    return f;
}

// The dates are checked before anything is cleared, so a refused date leaves the list as it was.
// Emptying m_entries is what makes readMore() start again from the newest entry.
void ActivityWindow::reload()
{
    for (DateBox *d : {m_from, m_to})
        if (d->refuseNotADate(this, HistoryTexts::notADateAdvice))
            return;
    m_entries.clear();
    m_list->setRowCount(0);
    m_more = false;
    readMore();
}

void ActivityWindow::readMore()
{
    if (!m_db.hasHistory()) {
        m_moreButton->setEnabled(false);
        m_count->setText(HistoryTexts::noHistory);
        return;
    }
    HistoryFilter f = filterAsChosen();
    // The next page is asked for by the id of the last entry shown, not by a count of rows. With
    // nothing shown, pastId keeps its default and the first page is read.
    if (!m_entries.empty())
        f.pastId = m_entries.back().id;
    const Read<std::vector<HistoryEntry>> page = m_db.history(f);
    // A failed read returns before append(), so entries already shown stay.
    if (!page.ok()) {
        qWarning("reading the history failed: %s", qPrintable(page.status.reason));
        MessageBox::show(page.status.fault == Fault::Denied ? HistoryTexts::noReadRight
                                                            : HistoryTexts::readFailed.arg(page.status.reason),
                         MsgStyle::Error, std::nullopt, this);
        return;
    }
    // A full page is taken to mean that more may follow. With exactly 400 matching entries the
    // second page is still full, and a third read brings none and turns the button off.
    m_more = int(page.value.size()) == kPage;
    append(page.value);
}

void ActivityWindow::append(const std::vector<HistoryEntry> &entries)
{
    // New rows go below those already there: for a second page first is 200, and its entry 0 lands
    // in row 200.
    const int first = m_list->rowCount();
    m_list->setRowCount(first + int(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry &e = entries[i];
        // A server is shown by its name alone, a customer with 客户 before it, and an entry of any
        // other table as an account.
        const QString what = e.table == serverTable().name     ? e.name
                             : e.table == customerTable().name ? QStringLiteral("客户 %1").arg(e.name)
                                                               : QStringLiteral("帐号 %1").arg(e.name);
        const QString account = signerAccount(e.who);
        const QString who =
            m_names.contains(account) ? QStringLiteral("%1（%2）").arg(m_names.value(account), account) : account;
        const QStringList cells{e.localTime(), who, e.action, what, e.describe()};
        for (int c = 0; c < cells.size(); ++c) {
            // The table takes ownership of the item. The person's tooltip gives the signer as
            // stored, the last column's the whole text, which may be cut off in the cell.
            auto *item = new QTableWidgetItem(cells[c]);
            if (c == 4 || c == 1)
                item->setToolTip(c == 1 ? e.who : cells[c]);
            m_list->setItem(first + int(i), c, item);
        }
        m_entries.push_back(e);
    }
    m_moreButton->setEnabled(m_more);
    m_count->setText(m_entries.empty() ? HistoryTexts::noActivity
                                       : HistoryTexts::shownEntries.arg(m_entries.size()) +
                                             (m_more ? HistoryTexts::moreThere : QString()));
}

void ActivityWindow::viewChosen()
{
    const int row = m_list->currentRow();
    // A row can stay current after its selection was taken away, so the selection is tested as
    // well as the row number.
    if (row < 0 || size_t(row) >= m_entries.size() || !m_list->selectionModel()->isRowSelected(row)) {
        MessageBox::show(HistoryTexts::chooseEntry, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    const HistoryEntry &e = m_entries[size_t(row)];
    // Entries of customers and accounts are listed too, but their record keys are not server keys,
    // so they must not reach serverRequested.
    if (e.table != serverTable().name) {
        MessageBox::show(HistoryTexts::notAServer, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    emit serverRequested(e.record);
}
