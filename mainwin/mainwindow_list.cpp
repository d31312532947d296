// The main window's list: reading it, searches, filters, sorting, the status bar's summary, a lost connection.
#include "mainwin/mainwindow.h"

#include "accounts/accountswindow.h"
#include "bulk/bulkdialogs.h"
#include "core/appstate.h"
#include "core/backgroundsearch.h"
#include "core/datetext.h"
#include "core/fileops/backup.h"
#include "core/fileops/exporter.h"
#include "core/fileops/legacyimport.h"
#include "core/fileops/mdbreader.h"
#include "core/fileops/registercopy.h"
#include "core/listcolumns.h"
#include "core/paths.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "core/text.h"
#include "editors/serveraddwindow.h"
#include "editors/servereditwindow.h"
#include "history/activitywindow.h"
#include "history/historywindows.h"
#include "hook/boundsandskin.h"
#include "importer/sheetimportwindow.h"
#include "importer/sheetimportwindow_names.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow_names.h"
#include "mainwin/serverlist.h"
#include "mainwin/serverlistmodel.h"
#include "settings/settingswindow.h"
#include "widgets/choosers.h"
#include "widgets/filedialog.h"
#include "widgets/fixedwindow.h"
#include "widgets/messagebox.h"
#include "widgets/offthread.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <memory>

void MainWindow::startLists()
{
    m_listsTried = true;
    if (m_servers->isStarted() || m_shutDown || !m_db->isOpen())
        return;
    // Nobody has asked for anything yet: a failure is said in the status bar, not in a box.
    const Read<QStringList> names = m_db->customerNames();
    if (names.ok()) {
        for (QComboBox *combo : {m_customer, m_customer1}) {
            combo->clear();
            combo->addItem(MainTexts::noCustomer);
            combo->addItems(names.value);
        }
    }
    const Status listed = m_servers->start();
    if (!names.ok() || !listed.ok())
        tellReadFailure(names.ok() ? listed.reason : names.status.reason);
    makeWindowsAhead();
}

void MainWindow::tellReadFailure(const QString &reason)
{
    qWarning("reading the register failed: %s", qPrintable(reason));
    if (watchReconnection())
        return;
    m_statusBar->showMessage(kReadFailedText);
    // Read again on the reconnecting timer: the message goes at the first read that works.
    if (!m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

bool MainWindow::watchReconnection()
{
    if (!m_db->isReconnecting())
        return false;
    // Said while the server is away; tried again on a timer (and at every step) until it is back.
    m_statusBar->showMessage(MainTexts::reconnecting);
    if (!m_reconnectTimer->isActive())
        m_reconnectTimer->start();
    return true;
}

void MainWindow::tryReconnecting()
{
    if (m_shutDown)
        return;
    const Read<qint64> version = m_db->changeCounter(); // tries again when the pause is over
    if (m_db->isReconnecting()) {
        m_statusBar->showMessage(MainTexts::reconnecting);
        return;
    }
    if (!version.ok())
        return; // still failing: the next tick tries again, the message stays
    m_reconnectTimer->stop();
    m_statusBar->clearMessage();
    // Back: the list and the summary as the register holds them now.
    if (!m_servers->isStarted()) {
        startLists();
        return;
    }
    m_servers->forgetCounter();
    followOtherPrograms();
}

bool MainWindow::listed(const Status &status)
{
    if (!status.ok()) {
        // The rows shown stay: an empty list would look like an empty register.
        qWarning("reading the server list failed: %s", qPrintable(status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return false;
    }
    summaryAfterChange(); // the count shown follows the list
    return true;
}

void MainWindow::followOtherPrograms()
{
    if (!m_servers->isStarted() || m_shutDown || (!m_db->isOpen() && !m_db->isReconnecting()))
        return;
    bool changed = false;
    const Status status = m_servers->followChanges(&changed);
    if (!status.ok())
        tellReadFailure(status.reason);
    else if (changed)
        summaryAfterChange();
}

bool MainWindow::fillServerList()
{
    return listed(m_servers->reload());
}

bool MainWindow::reloadServerListBySql()
{
    return listed(m_servers->load(ServerQuery::all()));
}

bool MainWindow::fillCustomerCombos()
{
    const Read<QStringList> names = m_db->customerNames();
    if (!names.ok()) {
        qWarning("reading the customers failed: %s", qPrintable(names.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return false;
    }
    for (QComboBox *combo : {m_customer, m_customer1}) {
        // A customer chosen stays chosen while it is there.
        const QString chosen = combo->currentIndex() > 0 ? combo->currentText() : QString();
        combo->clear();
        combo->addItem(MainTexts::noCustomer);
        combo->addItems(names.value);
        const int again = chosen.isEmpty() ? -1 : combo->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(again > 0 ? again : 0);
    }
    return true;
}

void MainWindow::showAllServers()
{
    m_servers->chooseAll();
    fillServerList();
}

void MainWindow::search()
{
    m_typingPause->stop();
    const std::optional<ServerQuery> query =
        ServerQuery::fromSearchField(m_searchField->currentIndex(), m_searchText->text());
    if (!query && chosenSearch() == ServerQuery::Field::ExpiresWithin) {
        // Not a day count: nothing changes.
        MessageBox::show(MainTexts::badDayCount, MsgStyle::Warning, std::nullopt, this);
        return;
    }
    if (!query && chosenSearch() == ServerQuery::Field::IpRange) {
        MessageBox::show(MainTexts::badIpRange, MsgStyle::Information, std::nullopt, this);
        return;
    }
    if (!query) {
        m_servers->chooseLast();
        return; // no field chosen: the query and the list stay as they are
    }
    hintIfNoTextIndex(*query);
    // A search by any part may read every server: it runs away from the window, as typed ones do.
    if (query->field == ServerQuery::Field::Contains && m_servers->chooseApart(*query))
        return;
    m_servers->choose(*query);
    fillServerList();
}

ServerQuery::Field MainWindow::chosenSearch() const
{
    const int index = m_searchField->currentIndex();
    return index >= 0 && size_t(index) < searchChoices().size() ? searchChoices()[size_t(index)].field
                                                                : ServerQuery::Field::All;
}

void MainWindow::searchAsTyped()
{
    if (chosenSearch() != ServerQuery::Field::Contains || !m_servers->isStarted() || !m_db->isOpen())
        return;
    const ServerQuery query = ServerQuery::containing(m_searchText->text());
    hintIfNoTextIndex(query);
    if (!m_servers->chooseApart(query))
        fillServerList();
}

void MainWindow::showFound(const Status &status)
{
    if (m_shutDown)
        return;
    if (!status.ok()) {
        tellReadFailure(status.reason);
        return;
    }
    // The totals do not change with a search: the last ones read serve, so that typing never
    // waits for a pass over the whole register.
    if (m_summary && m_loggedIn)
        showStatusText(MainTexts::shownCount.arg(m_servers->rowCount()) +
                       MainTexts::summary.arg(m_summary->servers).arg(m_summary->expired).arg(m_summary->soon));
    else
        summaryAfterChange();
}

void MainWindow::hintIfNoTextIndex(const ServerQuery &query)
{
    if (m_hinted || query.field != ServerQuery::Field::Contains || m_db->hasTextIndex())
        return;
    m_hinted = true;
    m_statusAfterHint = m_statusBar->currentMessage();
    m_statusBar->showMessage(MainTexts::noTextIndex);
    m_hintShown->start();
}

void MainWindow::showStatusText(const QString &text)
{
    // The hint stays a few seconds; what came meanwhile is shown after it.
    if (m_hintShown->isActive())
        m_statusAfterHint = text;
    else
        m_statusBar->showMessage(text);
}

void MainWindow::filterByCustomer(QComboBox *combo)
{
    const QString name = combo->currentText();
    if (textCompare(name, MainTexts::allServersName) == 0)
        m_servers->chooseAll(); // a customer named 服务器列表 lists every server
    else
        m_servers->choose(ServerQuery::equal(ServerQuery::Field::Customer, name));
    fillServerList();
}

bool MainWindow::showSummary()
{
    const Read<ExpirySummary> summary = m_db->expirySummary();
    if (!summary.ok()) {
        tellReadFailure(summary.status.reason);
        return false;
    }
    showSummaryOf(summary.value);
    return true;
}

void MainWindow::showSummaryOf(const ExpirySummary &summary)
{
    m_summary = summary;
    QString text = MainTexts::summary.arg(summary.servers).arg(summary.expired).arg(summary.soon);
    // While a search or filter is in force, how many of them the list shows.
    if (m_servers->isNarrowed())
        text.prepend(MainTexts::shownCount.arg(m_servers->rowCount()));
    showStatusText(text);
}

void MainWindow::countApart(const QString &location)
{
    delete m_counter;
    m_counter = new BackgroundSummary(location, this);
    connect(m_counter, &BackgroundSummary::counted, this, [this](const Status &status, const ExpirySummary &summary) {
        if (m_shutDown || !m_loggedIn)
            return;
        if (!status.ok())
            tellReadFailure(status.reason);
        else
            showSummaryOf(summary);
    });
}

void MainWindow::setToday(const QDate &today)
{
    m_servers->model()->setToday(today);
    if (m_loggedIn)
        showSummary();
}

void MainWindow::scheduleMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    m_midnight->start(int(std::clamp<qint64>(now.msecsTo(next), 1000, 24LL * 3600 * 1000)));
}

void MainWindow::sortByColumn(int column)
{
    listed(m_servers->sortBy(column));
}

void MainWindow::summaryAfterChange()
{
    if (!m_loggedIn)
        return;
    // Counted apart, so that a save or a search never waits for it; here when there is no connection
    // to count on (the reason is then shown).
    if (m_counter)
        m_counter->start();
    else
        m_summaryTimer->start();
}

void MainWindow::onServerAdded(qint64 key)
{
    summaryAfterChange();
    listed(m_servers->added(key));
}

void MainWindow::onServerModified(qint64 key)
{
    summaryAfterChange();
    listed(m_servers->modified(key));
}

void MainWindow::onServerDeleted(qint64 key)
{
    summaryAfterChange();
    listed(m_servers->deleted(key));
}
