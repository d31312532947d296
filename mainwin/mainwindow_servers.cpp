// The main window's commands on the servers chosen: view, modify, delete, the bulk changes, and the windows they open.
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

// Reads the selected row's server afresh, so that viewing and editing start from what is stored
// and not from what the list last showed. Whenever it returns nothing it has already told the user
// why, so callers leave without a message of their own.
std::optional<ServerRecord> MainWindow::selectedServer()
{
    const int row = m_servers->selectedRow();
    if (row < 0) {
        MessageBox::show(MainTexts::badSelection, MsgStyle::Error, std::nullopt, this);
        return std::nullopt;
    }
    // Kept for onServerDeleted below, which goes by key and not by row.
    const qint64 key = m_servers->selectedKey();
    // The server as stored now, with its key.
    const Read<ServerRecord> server = m_servers->model()->record(row);
    // Looked at before the general failure: a server that is gone is handled as a deletion, while
    // a failed read says nothing about the server and leaves the list alone.
    if (server.status.fault == Fault::NotFound) {
        MessageBox::show(kServerVanishedText, MsgStyle::Warning, kNoticeTitle, this);
        onServerDeleted(key);
        return std::nullopt;
    }
    if (!server.ok()) {
        qWarning("reading a server failed: %s", qPrintable(server.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return std::nullopt;
    }
    return server.value;
}

void MainWindow::viewSelectedServer()
{
    const std::optional<ServerRecord> server = selectedServer();
    if (!server)
        return;
    // Made without a parent, so it is a window of its own beside the main window; closing it
    // deletes it.
    auto *view = new ServerViewWindow(*m_db, *server);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Closed windows have deleted themselves and left null entries behind, which are dropped here
    // so that the list does not grow with each viewing.
    m_viewWindows.removeAll(nullptr);
    m_viewWindows << view;
    view->show();
}

// Keeps to one such window: asking again reads its content anew and brings it to the front.
void MainWindow::openDeletedServers()
{
    if (m_deletedWindow) {
        m_deletedWindow->reload();
        m_deletedWindow->raise();
        m_deletedWindow->activateWindow();
        return;
    }
    m_deletedWindow = new DeletedServersWindow(*m_db);
    m_deletedWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_deletedWindow, &DeletedServersWindow::serversRestored, this, [this](const std::vector<qint64> &keys) {
        // A few come into the list one by one; many, and the list is read again.
        if (keys.size() > 200) {
            fillServerList();
            summaryAfterChange();
            return;
        }
        // Up to and including 200 restored servers go through the same handler as a newly added
        // one.
        for (qint64 key : keys)
            onServerAdded(key);
    });
    m_deletedWindow->show();
}

void MainWindow::openActivityWindow()
{
    if (m_activityWindow) {
        m_activityWindow->reload();
        m_activityWindow->raise();
        m_activityWindow->activateWindow();
        return;
    }
    m_activityWindow = new ActivityWindow(*m_db);
    m_activityWindow->setAttribute(Qt::WA_DeleteOnClose);
    // Reads the server by its key from the register and not from the list, so it also works for
    // one that the current search or filter hides. The messages belong to the activity window,
    // where the request was made.
    connect(m_activityWindow, &ActivityWindow::serverRequested, this, [this](qint64 key) {
        const Read<ServerRecord> server = m_db->server(key);
        if (server.status.fault == Fault::NotFound) {
            MessageBox::show(kServerVanishedText, MsgStyle::Warning, kNoticeTitle, m_activityWindow);
            return;
        }
        if (!server.ok()) {
            qWarning("reading a server failed: %s", qPrintable(server.status.reason));
            MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, m_activityWindow);
            return;
        }
        auto *view = new ServerViewWindow(*m_db, server.value);
        view->setAttribute(Qt::WA_DeleteOnClose);
        m_viewWindows.removeAll(nullptr);
        m_viewWindows << view;
        view->show();
    });
    m_activityWindow->show();
}

ActivityWindow *MainWindow::activityWindow() const
{
    return m_activityWindow;
}

// Can be called again after another login: the label is created once, and later calls only change
// its text and tooltip.
void MainWindow::showWhoIsLoggedIn()
{
    if (const std::optional<Account> &who = m_db->actor()) {
        if (!m_accountLabel) {
            m_accountLabel = new QLabel(m_statusBar);
            m_accountLabel->setObjectName(MainNames::accountLabel);
            m_statusBar->addPermanentWidget(m_accountLabel);
        }
        // An account without a name is shown by its account instead, and the tooltip gives the
        // account in both cases. Both places are filled in one arg call, so a name containing %2
        // is not filled in again.
        m_accountLabel->setText(
            MainTexts::loggedIn.arg(who->name.isEmpty() ? who->account : who->name, roleName(who->role)));
        m_accountLabel->setToolTip(who->account);
    }
    // An older register is told once that its password waits for kavro-db upgrade.
    if (m_db->isOpen() && !m_db->hasAccounts()) {
        // Taken before showMessage replaces it; the other way round, the hint itself would be
        // saved.
        m_statusAfterHint = m_statusBar->currentMessage();
        m_statusBar->showMessage(MainTexts::upgradeForAccounts);
        m_hintShown->start();
    }
}

// Edit windows are not modal, so several servers can be edited side by side, but asking for one
// that is already open leads back to its window.
void MainWindow::modifySelectedServer()
{
    // The same server open already: bring its window forward rather than open a second one.
    if (m_servers->selectedRow() >= 0) {
        for (ServerEditWindow *open : editWindows()) {
            if (open->serverKey() == m_servers->selectedKey()) {
                open->raise();
                open->activateWindow();
                return;
            }
        }
    }
    // Also reached with no row selected, as selectedServer is what tells the user so.
    const std::optional<ServerRecord> server = selectedServer();
    if (!server)
        return;
    // A window made ahead saves building one now. release() gives up the unique_ptr's ownership,
    // because from here on WA_DeleteOnClose frees the window; keeping both would delete it twice.
    ServerEditWindow *editor = m_nextEditWindow ? m_nextEditWindow.release() : new ServerEditWindow(*m_db);
    editor->begin(*server);
    // Only queues the work, so this editor is shown first and its replacement is built afterwards.
    makeWindowsAhead();
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &ServerEditWindow::serverModified, this, &MainWindow::onServerModified);
    connect(editor, &ServerEditWindow::serverVanished, this, &MainWindow::onServerDeleted);
    m_editWindows.removeAll(nullptr);
    m_editWindows << editor;
    editor->show();
}

std::vector<qint64> MainWindow::selectedKeys() const
{
    return m_servers->selectedKeys();
}

// An empty result means that the user has already been told to select something.
std::vector<qint64> MainWindow::selectedKeysOrSay()
{
    std::vector<qint64> keys = selectedKeys();
    if (keys.empty())
        MessageBox::show(MainTexts::badSelection, MsgStyle::Error, std::nullopt, this);
    return keys;
}

// Reads the servers for a bulk change, all or none: if even one has gone, the user is told, the
// list is read again and nothing is returned, so no change is made to just a part of the
// selection.
std::optional<std::vector<ServerRecord>> MainWindow::storedServers(const std::vector<qint64> &keys)
{
    const Read<std::vector<ServerRecord>> read = m_db->servers(keys);
    if (!read.ok()) {
        qWarning("reading servers failed: %s", qPrintable(read.status.reason));
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return std::nullopt;
    }
    // A key no longer stored comes back as a record without a key: deleted meanwhile.
    const auto gone =
        std::count_if(read.value.begin(), read.value.end(), [](const ServerRecord &s) { return s.key < 0; });
    if (gone > 0 || read.value.size() != keys.size()) {
        // If the answer is too short but holds no record without a key, the number missing is
        // unknown here, and 1 is reported.
        MessageBox::show(MainTexts::bulkDeletedElsewhere.arg(gone > 0 ? gone : 1), MsgStyle::Warning, kNoticeTitle,
                         this);
        fillServerList();
        return std::nullopt;
    }
    return read.value;
}

// Each pair holds a server as it was read and as it shall be; with the first half at hand, a
// server changed by someone else in between can come back as Changed. The outcome goes to the user
// and not to the caller, so true from renewServers, setCustomerOf or retireServers means that a
// write was tried.
void MainWindow::saveBulkChange(const std::vector<std::pair<ServerRecord, ServerRecord>> &changes, const QString &said)
{
    const Status saved = m_db->modifyServers(changes);
    // Read again whatever the outcome and before the message, so that the list behind it shows
    // what is stored.
    fillServerList();
    summaryAfterChange();
    if (saved.ok())
        MessageBox::show(said, MsgStyle::Information, MainTexts::infoTitle, this);
    else if (saved.fault == Fault::Changed || saved.fault == Fault::NotFound)
        MessageBox::show(MainTexts::bulkChangedElsewhere, MsgStyle::Warning, kNoticeTitle, this);
    else
        MessageBox::showWriteFailure(saved.fault, this);
}

void MainWindow::deleteSelectedServers()
{
    const std::vector<qint64> keys = selectedKeysOrSay();
    if (keys.empty())
        return;
    // No is the default: Ctrl+A, Delete and Enter must not empty the register.
    const QString question = m_db->hasHistory() ? MainTexts::bulkDeleteRestorable : MainTexts::bulkDeleteQuestion;
    if (MessageBox::show(question.arg(keys.size()), MsgStyle::YesNoQuestionDefaultNo, MainTexts::infoTitle, this) !=
        MsgAnswer::Yes)
        return;
    // The whole selection goes in one call, with one status for all of it.
    const Status deleted = m_db->deleteServers(keys);
    if (deleted.ok()) {
        // A few rows leave the list one by one; many, and the list is read again.
        if (keys.size() > 200)
            fillServerList();
        else
            m_servers->removeRows(keys);
        summaryAfterChange();
        MessageBox::show(MainTexts::bulkDeleted.arg(keys.size()), MsgStyle::Information, MainTexts::infoTitle, this);
        return;
    }
    // The status does not say which rows are out of date, so the whole list is read again.
    fillServerList();
    if (deleted.fault == Fault::NotFound)
        MessageBox::show(MainTexts::bulkChangedElsewhere, MsgStyle::Warning, kNoticeTitle, this);
    else
        MessageBox::showWriteFailure(deleted.fault, this);
}

void MainWindow::renewSelectedServers()
{
    const std::vector<qint64> keys = selectedKeysOrSay();
    if (keys.empty())
        return;
    RenewDialog dialog(int(keys.size()), this);
    if (dialog.exec() == QDialog::Accepted)
        renewServers(keys, dialog.renewal());
}

// Servers whose expiry is not a date are left out without holding up the rest: of 5 selected with
// 2 such texts, 3 are written and a second message names the other 2. False means that nothing was
// written.
bool MainWindow::renewServers(const std::vector<qint64> &keys, const Renewal &renewal)
{
    // 设为 with the date box emptied names no date: nothing is written (no texts rewritten).
    if (!renewal.setTo.isValid() && renewal.months <= 0) {
        MessageBox::show(MainTexts::chooseRenewDate, MsgStyle::Warning, kNoticeTitle, this);
        return false;
    }
    const std::optional<std::vector<ServerRecord>> servers = storedServers(keys);
    if (!servers)
        return false;
    std::vector<std::pair<ServerRecord, ServerRecord>> changes;
    QStringList left;
    for (const ServerRecord &s : *servers) {
        // Worked out from each server's own expiry, so a renewal by months need not give the whole
        // selection the same date.
        const std::optional<QString> expires = renewedExpiry(s.expires, renewal);
        if (!expires) {
            left << QStringLiteral("%1（%2）").arg(s.ip, s.expires.isEmpty() ? QStringLiteral("空") : s.expires);
            continue;
        }
        ServerRecord changed = s;
        changed.expires = *expires;
        changes.emplace_back(s, std::move(changed));
    }
    if (changes.empty()) {
        MessageBox::show(MainTexts::nothingRenewed, MsgStyle::Warning, kNoticeTitle, this);
        return false;
    }
    saveBulkChange(changes, MainTexts::renewed.arg(changes.size()));
    // With 23 left out, the message says 23, lists the first 20 and ends in an ellipsis.
    if (!left.isEmpty())
        MessageBox::show(
            MainTexts::notRenewed.arg(left.size())
                .arg(left.mid(0, 20).join(QLatin1Char('\n')) + (left.size() > 20 ? QStringLiteral("\n…") : QString())),
            MsgStyle::Warning, kNoticeTitle, this);
    return true;
}

void MainWindow::changeCustomerOfSelected()
{
    const std::vector<qint64> keys = selectedKeysOrSay();
    if (keys.empty())
        return;
    // Read from the register each time, so the dialog offers the customers as they are now.
    const Read<QStringList> names = m_db->customerNames();
    if (!names.ok()) {
        MessageBox::show(kReadFailedText, MsgStyle::Error, std::nullopt, this);
        return;
    }
    CustomerDialog dialog(int(keys.size()), names.value, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.customer().isEmpty()) {
        MessageBox::show(MainTexts::chooseCustomer, MsgStyle::Warning, kNoticeTitle, this);
        return;
    }
    setCustomerOf(keys, dialog.customer());
}

// Gives all the servers the same customer, including those that have it already. The name is taken
// as it comes: an empty one is turned away by changeCustomerOfSelected, not here.
bool MainWindow::setCustomerOf(const std::vector<qint64> &keys, const QString &customer)
{
    const std::optional<std::vector<ServerRecord>> servers = storedServers(keys);
    if (!servers)
        return false;
    std::vector<std::pair<ServerRecord, ServerRecord>> changes;
    for (const ServerRecord &s : *servers) {
        ServerRecord changed = s;
        changed.customer = customer;
        changes.emplace_back(s, std::move(changed));
    }
    // The name goes in last, so a customer whose name contains a percent sign and a digit is shown
    // unchanged.
    saveBulkChange(changes, MainTexts::customerChanged.arg(changes.size()).arg(customer));
    return true;
}

void MainWindow::retireSelectedServers()
{
    const std::vector<qint64> keys = selectedKeysOrSay();
    if (keys.empty())
        return;
    RetireDialog dialog(int(keys.size()), this);
    if (dialog.exec() == QDialog::Accepted)
        retireServers(keys, dialog.date());
}

// Records the day on which the servers left the rack. Without a valid day nothing is read or
// written.
bool MainWindow::retireServers(const std::vector<qint64> &keys, const QDate &day)
{
    if (!day.isValid()) {
        MessageBox::show(MainTexts::chooseRetireDate, MsgStyle::Warning, kNoticeTitle, this);
        return false;
    }
    const std::optional<std::vector<ServerRecord>> servers = storedServers(keys);
    if (!servers)
        return false;
    std::vector<std::pair<ServerRecord, ServerRecord>> changes;
    for (const ServerRecord &s : *servers) {
        ServerRecord changed = s;
        // Replaces a day recorded earlier, if the server had one.
        changed.unracked = dateToText(day);
        // Off the rack before its term ended: the term ends that day.
        const QDate expires = textToDate(s.expires);
        // Retired on the 10th, a server that runs until the 31st now ends on the 10th, while one
        // that ended on the 5th keeps its date. An expiry that is not a date is left as written.
        if (expires.isValid() && expires > day)
            changed.expires = dateToText(day);
        changes.emplace_back(s, std::move(changed));
    }
    saveBulkChange(changes, MainTexts::retired.arg(changes.size()));
    return true;
}

// Several rows go to the bulk deletion, which asks its own question with No as the default; a
// single row is asked about and deleted here.
void MainWindow::deleteSelectedServer()
{
    if (m_servers->selectedCount() > 1) {
        deleteSelectedServers();
        return;
    }
    // Below zero means that no row is selected.
    const qint64 key = m_servers->selectedKey();
    if (key < 0) {
        MessageBox::show(MainTexts::badSelection, MsgStyle::Error, std::nullopt, this);
        return;
    }
    if (MessageBox::show(MainTexts::deleteQuestion, MsgStyle::OkCancelQuestion, MainTexts::infoTitle, this) !=
        MsgAnswer::Ok)
        return;
    // The row's own record key decides what is deleted, so the server the row shows goes and no
    // other, whatever search or filter the list is under.
    const Status deleted = m_db->deleteServer(key);
    // Deleted now or gone already, the server is no longer stored, so its row goes either way;
    // after any other fault the list is read again. This comes before the messages, so they appear
    // over an up-to-date list.
    if (deleted.ok() || deleted.fault == Fault::NotFound)
        onServerDeleted(key);
    else
        fillServerList();
    if (deleted.ok())
        MessageBox::show(MainTexts::deleted, MsgStyle::Information, MainTexts::infoTitle, this);
    else if (deleted.fault == Fault::NotFound)
        MessageBox::show(kServerVanishedText, MsgStyle::Warning, kNoticeTitle, this);
    else
        MessageBox::showWriteFailure(deleted.fault, this);
}

// Hands the caller a window ready to show, together with its ownership. Moving out of
// m_nextAddWindow leaves that null, which is how makeWindowsAhead knows to build the next one.
std::unique_ptr<ServerAddWindow> MainWindow::makeAddWindow()
{
    std::unique_ptr<ServerAddWindow> window = std::move(m_nextAddWindow);
    if (!window)
        window = std::make_unique<ServerAddWindow>(*m_db);
    window->begin();
    makeWindowsAhead();
    connect(window.get(), &ServerAddWindow::serverAdded, this, &MainWindow::onServerAdded);
    return window;
}

// Keeps one add window and one edit window in reserve, so that opening either does not wait for
// its controls to be built. The zero timer puts this off until control is back in the event loop,
// and the call is dropped if the main window is destroyed first.
void MainWindow::makeWindowsAhead()
{
    // A window made ahead says nothing of what it cannot read: all it shows is read again when it
    // is begun.
    QTimer::singleShot(0, this, [this] {
        // Checked when the timer fires and not when it is set, since the register may have been
        // closed or the shutdown begun in between.
        if (m_shutDown || m_readOnly || !m_db->isOpen())
            return;
        // A reserve still waiting is left alone, so several queued calls make no more than one
        // window of each kind.
        if (!m_nextAddWindow) {
            m_nextAddWindow = std::make_unique<ServerAddWindow>(*m_db);
            m_nextAddWindow->makeReady();
        }
        if (!m_nextEditWindow) {
            m_nextEditWindow = std::make_unique<ServerEditWindow>(*m_db);
            m_nextEditWindow->makeReady();
        }
    });
}

// The caller owns the window; its connections to the main window end with it.
std::unique_ptr<SettingsWindow> MainWindow::makeSettingsWindow()
{
    auto window = std::make_unique<SettingsWindow>(*m_db);
    connect(window.get(), &SettingsWindow::customersChanged, this, &MainWindow::fillCustomerCombos);
    // The settings window sends this signal itself, so the plain pointer is valid here. It serves
    // as parent of the accounts window, whose exec returns before the settings can be used again.
    connect(window.get(), &SettingsWindow::accountsRequested, this, [this, settings = window.get()] {
        AccountsWindow accounts(*m_db, settings);
        accounts.exec();
    });
    connect(window.get(), &SettingsWindow::serversRenamed, this, [this](const QString &from, const QString &to) {
        // A list filtered by the customer follows it to its new name, and so do the choosers.
        if (m_servers->followRename(from, to)) {
            // findText gives -1 for a name that a chooser does not hold, and that chooser then
            // keeps its choice.
            for (QComboBox *combo : {m_customer, m_customer1})
                if (combo->findText(to) >= 0)
                    combo->setCurrentIndex(combo->findText(to));
        }
        // Needed even when no filter followed the rename, because listed servers may still show
        // the old name.
        fillServerList();
    });
    return window;
}
