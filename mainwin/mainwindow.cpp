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

MainWindow::MainWindow(const QString &programDir, std::unique_ptr<RegisterDb> db, QWidget *parent)
    : QWidget(parent), m_programDir(programDir), m_place(registerPlace(programDir)),
      m_db(db ? std::move(db) : std::make_unique<RegisterDb>())
{
    setObjectName(MainNames::window);
    setWindowTitle(MainTexts::title);
    setWindowIcon(QIcon(QStringLiteral(":/images/kavro.ico")));
    resize(600, 450);
    move(50, 50);
    buildControls();
    restoreLayout();

    // Start-up, in this order: skin, login window, size bounds, list mode, database, lists.
    applySkin(skinPath(m_programDir));
    m_login = new LoginWindow(*m_db);
    connect(m_login, &LoginWindow::loginSucceeded, this, [this] {
        show();
        m_loggedIn = true;
        // Signed in on the server only now: the lists are read as that person.
        startLists();
        showWhetherWritable();
        showWhoIsLoggedIn();
        // The window is painted first; the summary and today's copy come right after, in that
        // order (counted here, so that what the copy reports is never covered by it).
        m_summaryTimer->start();
        m_backupPending = true;
        QTimer::singleShot(0, this, &MainWindow::startDailyBackup);
    });
    connect(m_login, &LoginWindow::closedWithoutLogin, this, [this] { close(); });
    m_login->show();
    installWindowHook(this);
    appState().listMode = 0;
    // A register whose server checks each person's password is connected to at the login.
    RegisterDb::waitForSignIn(true);
    const Status opened = m_db->open(m_place.location());
    const bool connected = opened.ok() || m_db->awaitingSignIn();
    if (connected) {
        // Searches typed run apart from this window, on a connection of their own.
        m_servers->searchApart(m_db->location());
        countApart(m_db->location());
    }
    if (!connected)
        qWarning("cannot open the register: %s", qPrintable(opened.reason));
    m_login->setConnectionFailed(!connected);
    // With no register at all, the login window offers the ways to get one; a register that is
    // there but cannot be opened is only reported, and nothing is made in its place.
    const bool firstStart = !connected && !m_place.hasRegister();
    m_login->setHint(connected ? LoginTexts::welcome : firstStart ? LoginTexts::firstStart : LoginTexts::connectFailed);
    m_login->setFirstStart(firstStart);
    connect(m_login, &LoginWindow::createRequested, this, &MainWindow::createFirstRegister);
    connect(m_login, &LoginWindow::openRequested, this, &MainWindow::openExistingRegister);
    connect(m_login, &LoginWindow::connectRequested, this, &MainWindow::connectSharedRegister);
    connect(m_login, &LoginWindow::importRequested, this, &MainWindow::importAccessRegister);
    // The lists are read once the login window has been painted, so that nothing that grows with the
    // register comes before the user sees it (and, should it never be painted, a moment later).
    connect(m_login, &LoginWindow::firstPainted, this,
            [this] { QTimer::singleShot(0, this, &MainWindow::startLists); });
    QTimer::singleShot(500, this, &MainWindow::startLists);
}

MainWindow::~MainWindow()
{
    if (m_login)
        delete m_login.data();
    shutdown();
    qDeleteAll(editWindows()); // they work on this window's list and database
}

LoginWindow *MainWindow::loginWindow() const
{
    return m_login.data();
}

QList<ServerEditWindow *> MainWindow::editWindows() const
{
    QList<ServerEditWindow *> open;
    for (const auto &w : m_editWindows)
        if (w)
            open << w.data();
    return open;
}

void MainWindow::buildControls()
{
    m_frame = placed(new QGroupBox(QStringLiteral("服务器列表"), this), MainNames::frame, 2, 3, 588, 369);
    m_showAll =
        placed(new QPushButton(QStringLiteral("所有服务器列表"), m_frame), MainNames::showAllButton, 380, -1, 110, 20);
    QList<ReportList::Column> columns;
    for (const ListColumn &c : listColumns())
        columns.append({c.title, c.width});
    m_list = placed(new ReportList(columns, m_frame), MainNames::serverList, 2, 22, 584, 321);
    m_list->setAccessibleName(QStringLiteral("服务器列表"));
    // Shift, Ctrl and Ctrl+A select several rows.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_servers = new ServerList(*m_db, m_list, this);
    connect(m_servers, &ServerList::found, this, &MainWindow::showFound);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::sortByColumn);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!m_scalingColumns && m_baseListWidth > 0)
            rememberColumnWidths();
    });
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setObjectName(QStringLiteral("reconnect"));
    m_reconnectTimer->setInterval(1000);
    connect(m_reconnectTimer, &QTimer::timeout, this, &MainWindow::tryReconnecting);
    m_midnight = new QTimer(this);
    m_midnight->setObjectName(QStringLiteral("midnight"));
    m_midnight->setSingleShot(true);
    connect(m_midnight, &QTimer::timeout, this, [this] {
        setToday(QDate::currentDate());
        scheduleMidnight();
        // The summary counts from the new day on.
        if (m_loggedIn)
            m_summaryTimer->start();
    });
    scheduleMidnight();
    m_hintShown = new QTimer(this);
    m_hintShown->setSingleShot(true);
    m_hintShown->setInterval(8000);
    connect(m_hintShown, &QTimer::timeout, this, [this] { m_statusBar->showMessage(m_statusAfterHint); });
    m_summaryTimer = new QTimer(this);
    m_summaryTimer->setSingleShot(true);
    m_summaryTimer->setInterval(0);
    connect(m_summaryTimer, &QTimer::timeout, this, &MainWindow::showSummary);
    // A page read while painting is reported after the paint, in the status bar.
    connect(
        m_servers->model(), &ServerListModel::readFailed, this,
        [this](const QString &reason) { tellReadFailure(reason); }, Qt::QueuedConnection);
    m_searchField = placed(new QComboBox(m_frame), MainNames::searchField, 4, 346, 82, 20);
    for (const SearchChoice &choice : searchChoices())
        m_searchField->addItem(choice.name);
    m_searchField->setCurrentIndex(0);
    m_searchField->setAccessibleName(QStringLiteral("搜索字段"));
    m_searchText = placed(new QLineEdit(m_frame), MainNames::searchText, 89, 346, 150, 20);
    m_searchText->setAccessibleName(QStringLiteral("搜索内容"));
    m_searchButton =
        placed(new QPushButton(QStringLiteral("搜索"), m_frame), MainNames::searchButton, 242, 346, 60, 20);
    m_customer = placed(new QComboBox(m_frame), MainNames::customerCombo, 318, 346, 82, 20);
    m_customer->addItem(MainTexts::noCustomer);
    m_customer->setAccessibleName(QStringLiteral("客户"));
    makeTypeable(m_customer);
    m_customerButton =
        placed(new QPushButton(QStringLiteral("搜索"), m_frame), MainNames::customerButton, 404, 346, 60, 20);
    m_customer1 = placed(new QComboBox(this), MainNames::customerCombo1, 80, 2, 90, 20);
    m_customer1->addItem(MainTexts::noCustomer);
    m_customer1->setAccessibleName(QStringLiteral("客户"));
    makeTypeable(m_customer1);
    m_customerButton1 =
        placed(new QPushButton(QStringLiteral("搜索"), this), MainNames::customerButton1, 172, 2, 60, 20);
    m_addButton = placed(new QPushButton(QStringLiteral("添加列表"), this), MainNames::addButton, 234, 2, 72, 20);
    m_settingsButton =
        placed(new QPushButton(QStringLiteral("功能设置"), this), MainNames::settingsButton, 308, 2, 72, 20);
    m_statusBar = placed(new QStatusBar(this), MainNames::statusBar, 0, 426, 594, 20);
    m_statusBar->setSizeGripEnabled(false);
    // The command row stands over the frame's top edge.
    m_customer1->raise();
    m_customerButton1->raise();
    m_addButton->raise();
    m_settingsButton->raise();

    m_menu = new QMenu(this);
    m_menu->setObjectName(MainNames::menu);
    m_menu->setTitle(MainNames::menu);
    connect(m_menu->addAction(MainTexts::viewItem), &QAction::triggered, this, &MainWindow::viewSelectedServer);
    // Enter and Delete on the list; the menu shows them.
    QAction *modifyAction = m_menu->addAction(MainTexts::modifyItem);
    m_modifyAction = modifyAction;
    modifyAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    modifyAction->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(modifyAction);
    connect(modifyAction, &QAction::triggered, this, &MainWindow::modifySelectedServer);
    QAction *deleteAction = m_menu->addAction(MainTexts::deleteItem);
    m_deleteAction = deleteAction;
    deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(deleteAction);
    connect(deleteAction, &QAction::triggered, this, &MainWindow::deleteSelectedServer);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
        // A register this desk cannot change is looked at instead.
        if (m_readOnly)
            viewSelectedServer();
        else
            modifySelectedServer();
    });
    m_menu->addSeparator();
    connect(m_menu->addAction(MainTexts::aboutItem), &QAction::triggered, this, &MainWindow::showAbout);
    m_exportAction = m_menu->addAction(MainTexts::exportItem);
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportAction->setShortcutContext(Qt::WindowShortcut);
    addAction(m_exportAction); // Ctrl+E anywhere in the main window
    connect(m_exportAction, &QAction::triggered, this, &MainWindow::exportListAs);
    QAction *importAction = m_menu->addAction(MainTexts::importItem);
    m_importAction = importAction;
    importAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    importAction->setShortcutContext(Qt::WindowShortcut);
    addAction(importAction); // Ctrl+I anywhere in the main window
    connect(importAction, &QAction::triggered, this, &MainWindow::importSheet);
    connect(m_menu->addAction(MainTexts::deletedItem), &QAction::triggered, this, &MainWindow::openDeletedServers);
    connect(m_menu->addAction(MainTexts::activityItem), &QAction::triggered, this, &MainWindow::openActivityWindow);
    // What several selected rows can have done to them at once; shown only then.
    m_bulkSeparator = m_menu->addSeparator();
    m_bulkActions = {m_menu->addAction(MainTexts::bulkDeleteItem), m_menu->addAction(MainTexts::renewItem),
                     m_menu->addAction(MainTexts::changeCustomerItem), m_menu->addAction(MainTexts::retireItem)};
    connect(m_bulkActions[0], &QAction::triggered, this, &MainWindow::deleteSelectedServers);
    connect(m_bulkActions[1], &QAction::triggered, this, &MainWindow::renewSelectedServers);
    connect(m_bulkActions[2], &QAction::triggered, this, &MainWindow::changeCustomerOfSelected);
    connect(m_bulkActions[3], &QAction::triggered, this, &MainWindow::retireSelectedServers);
    showBulkItems(false);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { showBulkItems(m_list->selectedCount() > 1); });

    // The window's own keys; the buttons' tooltips name them.
    auto shortcut = [this](const QKeySequence &keys, QPushButton *button, auto slot) {
        auto *s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, slot);
        if (button)
            button->setToolTip(QStringLiteral("%1 (%2)").arg(button->text(), keys.toString(QKeySequence::NativeText)));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), m_addButton, &MainWindow::openAddWindow);
    shortcut(QKeySequence(Qt::Key_F5), m_showAll, &MainWindow::showAllServers);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), nullptr, [this] {
        m_searchText->setFocus(Qt::ShortcutFocusReason);
        m_searchText->selectAll();
    });
    m_searchText->setToolTip(QStringLiteral("Ctrl+F"));

    connect(m_list, &ReportList::rightButtonPressed, this, [this](const QPoint &pos) { m_menu->popup(pos); });
    // The menu from the keyboard: Shift+F10 or the Menu key, at the current row.
    for (const QKeySequence &keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto *menuKey = new QShortcut(keys, m_list);
        menuKey->setContext(Qt::WidgetShortcut);
        connect(menuKey, &QShortcut::activated, this, &MainWindow::openMenuAtCurrentRow);
    }
    connect(m_showAll, &QPushButton::clicked, this, &MainWindow::showAllServers);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::search);
    // Enter in the search box presses 搜索.
    connect(m_searchText, &QLineEdit::returnPressed, m_searchButton, &QPushButton::click);
    // 包含文字 follows the text as it is typed: at once where the text index answers it, else
    // once typing pauses (a scan of every server for each key would only be dropped by the next).
    // Either way a newer key drops the older search.
    m_typingPause = new QTimer(this);
    m_typingPause->setSingleShot(true);
    connect(m_typingPause, &QTimer::timeout, this, &MainWindow::searchAsTyped);
    connect(m_searchText, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (chosenSearch() != ServerQuery::Field::Contains)
            return;
        constexpr int kScanPauseMs = 150;
        m_typingPause->start(m_db->textIndexServes(ServerQuery::containing(text)) ? 0 : kScanPauseMs);
    });
    connect(m_customerButton, &QPushButton::clicked, this, [this] { filterByCustomer(m_customer); });
    connect(m_customerButton1, &QPushButton::clicked, this, [this] { filterByCustomer(m_customer1); });
    connect(m_addButton, &QPushButton::clicked, this, &MainWindow::openAddWindow);
    connect(m_settingsButton, &QPushButton::clicked, this, &MainWindow::openSettingsWindow);
}

void MainWindow::openMenuAtCurrentRow()
{
    const QModelIndex current = m_list->currentIndex();
    QRect at = current.isValid() ? m_list->visualRect(current.siblingAtColumn(0)) : QRect();
    if (!at.isValid() || !m_list->viewport()->rect().intersects(at))
        at = QRect(QPoint(0, 0), QSize(1, 1));
    m_menu->popup(m_list->viewport()->mapToGlobal(at.bottomLeft() + QPoint(8, 0)));
}

void MainWindow::showWhetherWritable()
{
    m_readOnly = m_db->isOpen() && !m_db->isWritable();
    // What would change the register is greyed out, and the status bar says why, once.
    for (QWidget *w : std::initializer_list<QWidget *>{m_addButton})
        w->setEnabled(!m_readOnly);
    for (QAction *a : {m_modifyAction, m_deleteAction, m_importAction})
        a->setEnabled(!m_readOnly);
    for (QAction *a : m_bulkActions)
        a->setEnabled(!m_readOnly);
    if (m_readOnly && !m_readOnlyLabel) {
        m_readOnlyLabel = new QLabel(MainTexts::readOnly, m_statusBar);
        m_readOnlyLabel->setObjectName(MainNames::readOnlyLabel);
        m_readOnlyLabel->setToolTip(MainTexts::readOnlyTip);
        m_statusBar->addPermanentWidget(m_readOnlyLabel);
    }
    if (m_readOnlyLabel)
        m_readOnlyLabel->setVisible(m_readOnly);
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        followOtherPrograms();
    if (event->type() == QEvent::Show && m_baseListWidth == 0)
        rememberColumnWidths(); // the list has its first real width now
    return QWidget::event(event);
}

void MainWindow::showAbout()
{
    // A server's URI is shown without its password.
    const QString where = m_db->location();
    const QString shown = QFileInfo(where).isAbsolute() ? QDir::toNativeSeparators(where) : withoutPasswords(where);
    const QString engine = m_db->engineName();
    MessageBox::show(MainTexts::aboutText.arg(QStringLiteral(KAVRO_VERSION), shown,
                                              engine.isEmpty() ? QStringLiteral("（未连接）") : engine,
                                              m_place.layoutName()),
                     MsgStyle::Information, MainTexts::aboutTitle, this);
}

void MainWindow::showBulkItems(bool shown)
{
    m_bulkSeparator->setVisible(shown);
    for (QAction *a : m_bulkActions)
        a->setVisible(shown);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

namespace {
// Where the window's layout is kept: per operating-system user.
std::unique_ptr<QSettings> layoutSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kavro"),
                                       QStringLiteral("layout"));
}
} // namespace

void MainWindow::restoreLayout()
{
    const auto settings = layoutSettings();
    if (const QByteArray geometry = settings->value(QStringLiteral("geometry")).toByteArray(); !geometry.isEmpty())
        restoreGeometry(geometry);
    // A kept layout that would open the window unusable is not taken: a size larger than the
    // screen's room, or a place on no screen, gives the first start's size and place.
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    const QRect room = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
    bool onAScreen = false;
    for (const QScreen *s : QGuiApplication::screens())
        onAScreen = onAScreen || s->availableGeometry().intersects(frameGeometry());
    if (width() > room.width() || height() > room.height() || !onAScreen) {
        setGeometry(QRect(QPoint(50, 50), QSize(600, 450)));
        move(50, 50);
    }
    // So do column widths too narrow to read: every column as at the first start.
    const QVariantList widths = settings->value(QStringLiteral("columns")).toList();
    constexpr int kNarrowest = 16;
    const bool readable =
        widths.size() == m_list->model()->columnCount() &&
        std::all_of(widths.begin(), widths.end(), [](const QVariant &w) { return w.toInt() >= kNarrowest; });
    if (readable)
        for (int c = 0; c < widths.size(); ++c)
            m_list->setColumnWidth(c, widths[c].toInt());
    const int column = settings->value(QStringLiteral("sortColumn"), -1).toInt();
    if (column >= 0 && column < m_list->model()->columnCount()) {
        const ServerOrder order{column, settings->value(QStringLiteral("sortDescending")).toBool()};
        m_servers->setOrder(order);
        m_list->horizontalHeader()->setSortIndicatorShown(true);
        m_list->horizontalHeader()->setSortIndicator(column,
                                                     order.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    const int field = settings->value(QStringLiteral("searchField"), -1).toInt();
    if (field >= 0 && field < m_searchField->count())
        m_searchField->setCurrentIndex(field);
    // The widths are taken as they are at the list's first real width (see relayout).
    m_baseListWidth = 0;
}

void MainWindow::saveLayout()
{
    const auto settings = layoutSettings();
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    QVariantList widths;
    for (int c = 0; c < m_list->model()->columnCount(); ++c)
        widths << m_list->columnWidth(c);
    settings->setValue(QStringLiteral("columns"), widths);
    const ServerOrder &order = m_servers->order();
    settings->setValue(QStringLiteral("sortColumn"), order.isStored() ? -1 : order.column);
    settings->setValue(QStringLiteral("sortDescending"), order.descending);
    settings->setValue(QStringLiteral("searchField"), m_searchField->currentIndex());
}

void MainWindow::rememberColumnWidths()
{
    m_baseWidths.clear();
    for (int c = 0; c < m_list->model()->columnCount(); ++c)
        m_baseWidths << m_list->columnWidth(c);
    m_baseListWidth = m_list->width();
}

void MainWindow::relayout()
{
    // Offsets from the window's outer size; the command row and 按钮3 keep their places.
    const int w = width();
    const int h = height();
    m_frame->setGeometry(2, 3, w - 8, h - 54);
    m_list->setGeometry(2, 21, w - 12, h - 102);
    m_searchField->setGeometry(4, h - 78, 82, 20);
    m_searchText->setGeometry(89, h - 78, 150, 20);
    m_searchButton->setGeometry(243, h - 78, 60, 20);
    m_customer->setGeometry(318, h - 78, 82, 20);
    m_customerButton->setGeometry(404, h - 78, 60, 20);
    m_statusBar->setGeometry(0, h - 24, w - 6, 20);
    // A wider window widens the columns in proportion (maximised, every column grows alike).
    if (m_baseListWidth == 0 && isVisible())
        rememberColumnWidths();
    else if (m_baseListWidth > 0 && m_list->width() != m_baseListWidth) {
        const QScopedValueRollback<bool> ours(m_scalingColumns, true);
        const double ratio = double(m_list->width()) / m_baseListWidth;
        for (int c = 0; c < m_baseWidths.size(); ++c)
            m_list->setColumnWidth(c, int(m_baseWidths[c] * ratio + 0.5));
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A modify window with changes asks first; 取消 there keeps everything open.
    for (ServerEditWindow *w : editWindows()) {
        if (w->isVisible() && !w->close()) {
            event->ignore();
            return;
        }
    }
    shutdown();
    event->accept();
    QCoreApplication::exit(0);
}

namespace {
// The copy goes a few pages at a time with pauses, so that the user's own reads and writes get
// their turn and a register of a million servers is copied without anyone noticing.
constexpr int kBackupPagesPerStep = 256;
constexpr int kBackupPauseMs = 1;
const QString kBackupFailed = QStringLiteral("自动备份失败：%1");
} // namespace

void MainWindow::startDailyBackup()
{
    m_backupPending = false;
    if (m_backup || m_shutDown)
        return;
    const QString folder = m_place.backupFolder();
    m_stopBackup = false;
    m_backup = QThread::create([this, folder] {
        bool made = false;
        const Status status = m_db->dailyBackup(folder, QDate::currentDate(), &made,
                                                BackupPace{kBackupPagesPerStep, kBackupPauseMs, &m_stopBackup, true});
        if (!status.ok() && !m_stopBackup)
            QMetaObject::invokeMethod(
                this,
                [this, reason = status.reason] {
                    qWarning("automatic backup failed: %s", qPrintable(reason));
                    m_statusBar->showMessage(kBackupFailed.arg(reason));
                },
                Qt::QueuedConnection);
    });
    connect(m_backup, &QThread::finished, this, [this, thread = m_backup] {
        if (m_backup == thread)
            m_backup = nullptr;
        thread->deleteLater();
    });
    m_backup->start(QThread::LowPriority);
}

bool MainWindow::isBackingUp() const
{
    return m_backupPending || m_backup != nullptr;
}

void MainWindow::stopDailyBackup()
{
    if (!m_backup)
        return;
    m_stopBackup = true;
    disconnect(m_backup, nullptr, this, nullptr);
    m_backup->wait();
    delete m_backup;
    m_backup = nullptr;
}

void MainWindow::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    for (const auto &w : m_editWindows)
        if (w)
            w->close();
    for (const auto &w : m_viewWindows)
        if (w)
            w->close();
    if (m_deletedWindow)
        m_deletedWindow->close();
    if (m_importWindow)
        m_importWindow->close();
    m_nextAddWindow.reset();
    m_nextEditWindow.reset();
    if (m_loggedIn)
        saveLayout();
    removeWindowHook(this);
    stopDailyBackup();
    m_servers->stopSearching();
    delete m_counter;
    m_counter = nullptr;
    m_db->close();
}

namespace {
// Exports of more rows than this show a progress dialog with 取消.
constexpr size_t kExportProgressRows = 3000;
constexpr qsizetype kCutListed = 20; // cells cut by an export named in its message
} // namespace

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
        appState().listMode = 1;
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

std::optional<ServerRecord> MainWindow::selectedServer()
{
    const int row = m_servers->selectedRow();
    if (row < 0) {
        MessageBox::show(MainTexts::badSelection, MsgStyle::Error, std::nullopt, this);
        return std::nullopt;
    }
    const qint64 key = m_servers->selectedKey();
    // The server as stored now, with its key.
    const Read<ServerRecord> server = m_servers->model()->record(row);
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
    auto *view = new ServerViewWindow(*m_db, *server);
    view->setAttribute(Qt::WA_DeleteOnClose);
    m_viewWindows.removeAll(nullptr);
    m_viewWindows << view;
    view->show();
}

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

void MainWindow::showWhoIsLoggedIn()
{
    if (const std::optional<Account> &who = m_db->actor()) {
        if (!m_accountLabel) {
            m_accountLabel = new QLabel(m_statusBar);
            m_accountLabel->setObjectName(MainNames::accountLabel);
            m_statusBar->addPermanentWidget(m_accountLabel);
        }
        m_accountLabel->setText(
            MainTexts::loggedIn.arg(who->name.isEmpty() ? who->account : who->name, roleName(who->role)));
        m_accountLabel->setToolTip(who->account);
    }
    // An older register is told once that its password waits for kavro-db upgrade.
    if (m_db->isOpen() && !m_db->hasAccounts()) {
        m_statusAfterHint = m_statusBar->currentMessage();
        m_statusBar->showMessage(MainTexts::upgradeForAccounts);
        m_hintShown->start();
    }
}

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
    const std::optional<ServerRecord> server = selectedServer();
    if (!server)
        return;
    ServerEditWindow *editor = m_nextEditWindow ? m_nextEditWindow.release() : new ServerEditWindow(*m_db);
    editor->begin(*server);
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

std::vector<qint64> MainWindow::selectedKeysOrSay()
{
    std::vector<qint64> keys = selectedKeys();
    if (keys.empty())
        MessageBox::show(MainTexts::badSelection, MsgStyle::Error, std::nullopt, this);
    return keys;
}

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
        MessageBox::show(MainTexts::bulkDeletedElsewhere.arg(gone > 0 ? gone : 1), MsgStyle::Warning, kNoticeTitle,
                         this);
        fillServerList();
        return std::nullopt;
    }
    return read.value;
}

void MainWindow::saveBulkChange(const std::vector<std::pair<ServerRecord, ServerRecord>> &changes, const QString &said)
{
    const Status saved = m_db->modifyServers(changes);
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
        changed.unracked = dateToText(day);
        // Off the rack before its term ended: the term ends that day.
        const QDate expires = textToDate(s.expires);
        if (expires.isValid() && expires > day)
            changed.expires = dateToText(day);
        changes.emplace_back(s, std::move(changed));
    }
    saveBulkChange(changes, MainTexts::retired.arg(changes.size()));
    return true;
}

void MainWindow::deleteSelectedServer()
{
    if (m_servers->selectedCount() > 1) {
        deleteSelectedServers();
        return;
    }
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

void MainWindow::makeWindowsAhead()
{
    // A window made ahead says nothing of what it cannot read: all it shows is read again when it
    // is begun.
    QTimer::singleShot(0, this, [this] {
        if (m_shutDown || m_readOnly || !m_db->isOpen())
            return;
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

std::unique_ptr<SettingsWindow> MainWindow::makeSettingsWindow()
{
    auto window = std::make_unique<SettingsWindow>(*m_db);
    connect(window.get(), &SettingsWindow::customersChanged, this, &MainWindow::fillCustomerCombos);
    connect(window.get(), &SettingsWindow::accountsRequested, this, [this, settings = window.get()] {
        AccountsWindow accounts(*m_db, settings);
        accounts.exec();
    });
    connect(window.get(), &SettingsWindow::serversRenamed, this, [this](const QString &from, const QString &to) {
        // A list filtered by the customer follows it to its new name, and so do the choosers.
        if (m_servers->followRename(from, to)) {
            for (QComboBox *combo : {m_customer, m_customer1})
                if (combo->findText(to) >= 0)
                    combo->setCurrentIndex(combo->findText(to));
        }
        fillServerList();
    });
    return window;
}

namespace {
// Where the file dialogs open: the documents folder, or the home folder where there is none.
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}
} // namespace

void MainWindow::exportListAs()
{
    const QString proposed =
        QDir(documentsFolder())
            .filePath(
                QStringLiteral("服务器列表-%1.xlsx").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    QString filter;
    QString path =
        FileDialog::getSaveFileName(this, MainTexts::exportTitle, proposed, MainTexts::exportFilters, &filter);
    if (path.isEmpty())
        return;
    if (!exportFormatFor(path))
        path += filter.contains(QLatin1String("csv")) ? QLatin1String(".csv") : QLatin1String(".xlsx");
    exportList(path);
}

bool MainWindow::exportList(const QString &path)
{
    const std::optional<ExportFormat> format = exportFormatFor(path);
    if (!format) {
        MessageBox::show(MainTexts::exportFailed.arg(QStringLiteral("只能导出 .xlsx 或 .csv 文件")), MsgStyle::Error,
                         std::nullopt, this);
        return false;
    }
    const std::vector<qint64> keys = m_servers->model()->keys();
    // Longer lists show how far the export is and can be cancelled.
    std::unique_ptr<QProgressDialog> progress;
    if (keys.size() > kExportProgressRows) {
        progress =
            std::make_unique<QProgressDialog>(MainTexts::exporting, QStringLiteral("取消"), 0, int(keys.size()), this);
        progress->setWindowTitle(MainTexts::exportTitle);
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    const ExportResult result = exportServers(*m_db, keys, path, *format, [&progress](qint64 written, qint64) {
        if (!progress)
            return true;
        progress->setValue(int(written));
        return !progress->wasCanceled();
    });
    progress.reset();
    if (result.cancelled)
        return false;
    if (!result.status.ok()) {
        qWarning("export to %s failed: %s", qPrintable(path), qPrintable(result.status.reason));
        MessageBox::show(MainTexts::exportFailed.arg(result.status.reason), MsgStyle::Error, std::nullopt, this);
        return false;
    }
    QString said = MainTexts::exported.arg(result.servers).arg(QDir::toNativeSeparators(path));
    if (!result.cut.isEmpty()) {
        QStringList cut = result.cut.mid(0, kCutListed);
        if (result.cut.size() > kCutListed)
            cut << QStringLiteral("……共 %1 处").arg(result.cut.size());
        said += MainTexts::exportCut.arg(cut.join(QLatin1Char('\n')));
    }
    MessageBox::show(said, result.cut.isEmpty() ? MsgStyle::Information : MsgStyle::Warning, std::nullopt, this);
    return true;
}

void MainWindow::importSheet()
{
    const QString path =
        FileDialog::getOpenFileName(this, SheetImportTexts::title, documentsFolder(), SheetImportTexts::openFilters);
    if (!path.isEmpty())
        importSheetFrom(path);
}

bool MainWindow::importSheetFrom(const QString &path)
{
    if (m_importWindow)
        m_importWindow->close();
    // Read on a thread of its own, the window answering meanwhile: a progress dialog shows at once
    // and its 取消 drops the reading (whatever it still reads is thrown away).
    struct Reading {
        std::optional<std::vector<SheetTable>> sheets;
        QString error;
    };
    auto reading = std::make_shared<Reading>();
    QProgressDialog progress(SheetImportTexts::reading, SheetImportNames::cancelButton, 0, 0, this);
    progress.setWindowTitle(SheetImportTexts::title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    const bool read = runOffThread(
        &progress,
        [reading, path](OffThread &) { reading->sheets = SheetImportWindow::readFile(path, &reading->error); }, true);
    progress.reset();
    progress.hide();
    if (!read)
        return false;
    std::optional<std::vector<SheetTable>> sheets = std::move(reading->sheets);
    const QString error = reading->error;
    if (!sheets) {
        qWarning("cannot read %s: %s", qPrintable(path), qPrintable(error));
        MessageBox::show(SheetImportTexts::unreadable.arg(error), MsgStyle::Error, std::nullopt, this);
        return false;
    }
    m_importWindow = new SheetImportWindow(*m_db, path, std::move(*sheets), this);
    m_importWindow->setWindowFlag(Qt::Window);
    m_importWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_importWindow->setWindowModality(Qt::WindowModal);
    connect(m_importWindow, &SheetImportWindow::imported, this, [this] {
        // The new servers and customers: every server listed, both customer lists read again.
        fillCustomerCombos();
        showAllServers();
        summaryAfterChange();
    });
    m_importWindow->show();
    return true;
}

void MainWindow::openAddWindow()
{
    if (m_readOnly)
        return;
    makeAddWindow()->exec();
}

void MainWindow::openSettingsWindow()
{
    makeSettingsWindow()->exec();
}

SheetImportWindow *MainWindow::importWindow() const
{
    return m_importWindow;
}

bool MainWindow::useRegister(const QString &location, bool remember)
{
    const Status opened = m_db->open(location);
    if (!opened.ok() && !m_db->awaitingSignIn()) {
        qWarning("cannot open the register: %s", qPrintable(opened.reason));
        MessageBox::show(MainTexts::cannotUse.arg(withoutPasswords(opened.reason)), MsgStyle::Error, std::nullopt,
                         m_login);
        return false;
    }
    QString error;
    if (remember && !m_place.remember(location, &error))
        MessageBox::show(MainTexts::notRemembered.arg(error), MsgStyle::Warning, kNoticeTitle, m_login);
    m_servers->searchApart(m_db->location());
    countApart(m_db->location());
    if (m_login) {
        m_login->setConnectionFailed(false);
        m_login->setFirstStart(false);
        m_login->setHint(LoginTexts::registerReady);
    }
    startLists();
    return true;
}

void MainWindow::createFirstRegister()
{
    const QString path = m_place.databasePath();
    QDir().mkpath(m_place.folder);
    // The same work as kavro-db init, at the user's own request.
    if (const Status made = createRegister(path); !made.ok()) {
        qWarning("cannot create %s: %s", qPrintable(path), qPrintable(made.reason));
        MessageBox::show(MainTexts::notCreated.arg(made.reason), MsgStyle::Error, std::nullopt, m_login);
        return;
    }
    if (!useRegister(path, false))
        return;
    MessageBox::show(
        MainTexts::created.arg(QDir::toNativeSeparators(path), kDefaultAdminAccount, kDefaultAdminPassword),
        MsgStyle::Information, MainTexts::infoTitle, m_login);
}

void MainWindow::openExistingRegister()
{
    const QString path =
        FileDialog::getOpenFileName(m_login, LoginTexts::open, QDir::homePath(), MainTexts::registerFilters);
    if (!path.isEmpty())
        useRegister(QFileInfo(path).absoluteFilePath(), true);
}

void MainWindow::connectSharedRegister()
{
    const QString uri = FileDialog::getText(m_login, LoginTexts::connect, MainTexts::askUri,
                                            QStringLiteral("postgresql://用户名@服务器/kavro"))
                            .trimmed();
    // Tried before it is kept: a URI that does not connect is never written down.
    if (!uri.isEmpty())
        useRegister(uri, true);
}

void MainWindow::importAccessRegister()
{
    const QString legacy =
        FileDialog::getOpenFileName(m_login, LoginTexts::import, QDir::homePath(), MainTexts::accessFilters);
    if (legacy.isEmpty())
        return;
    const QString path = m_place.databasePath();
    QDir().mkpath(m_place.folder);
    // Read and written on a thread of its own while a progress dialog shows.
    struct Importing {
        bool ok = false;
        ImportReport report;
        QString error;
    };
    auto importing = std::make_shared<Importing>();
    QProgressDialog progress(MainTexts::importingAccess, QString(), 0, 0, m_login);
    progress.setWindowTitle(LoginTexts::import);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    runOffThread(
        &progress,
        [importing, legacy, path](OffThread &) {
            MdbReader reader;
            importing->ok = importRegister(reader, legacy, path, &importing->report, &importing->error);
        },
        false);
    progress.hide();
    if (!importing->ok) {
        qWarning("cannot import %s: %s", qPrintable(legacy), qPrintable(importing->error));
        MessageBox::show(MainTexts::notImported.arg(importing->error), MsgStyle::Error, std::nullopt, m_login);
        return;
    }
    if (useRegister(path, false))
        MessageBox::show(MainTexts::imported.arg(importing->report.servers).arg(importing->report.customers),
                         MsgStyle::Information, MainTexts::infoTitle, m_login);
}
