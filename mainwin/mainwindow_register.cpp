// The main window's register and its files: the daily copy, export and import, and choosing or making a register.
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

namespace {
// The copy goes a few pages at a time with pauses, so that the user's own reads and writes get
// their turn and a register of a million servers is copied without anyone noticing.
constexpr int kBackupPagesPerStep = 256;
// Milliseconds of pause between two steps. At 256 pages a step, 25,600 pages take 100 steps, so
// the pauses add only about a tenth of a second to the copy.
constexpr int kBackupPauseMs = 1;
const QString kBackupFailed = QStringLiteral("自动备份失败：%1");
} // namespace

// Makes the register's daily copy on a thread of its own and returns at once. While a copy is
// running, or once the window is shutting down, a call only clears the pending mark. Success is
// silent; a failure goes to the log and the status bar.
void MainWindow::startDailyBackup()
{
    // Cleared before the early return, or isBackingUp would go on answering true for a start that
    // does not take place.
    m_backupPending = false;
    if (m_backup || m_shutDown)
        return;
    // Read here, on the window's thread, and captured by value, so that the worker does not touch
    // m_place.
    const QString folder = m_place.backupFolder();
    // The flag may still be set from an earlier stopDailyBackup, which would end the new copy as
    // soon as it looked.
    m_stopBackup = false;
    m_backup = QThread::create([this, folder] {
        bool made = false;
        const Status status = m_db->dailyBackup(folder, QDate::currentDate(), &made,
                                                BackupPace{kBackupPagesPerStep, kBackupPauseMs, &m_stopBackup, true});
        // A copy stopped on request is not reported as a failure. Widgets may only be used on the
        // window's own thread, so the message is queued to it, with its own copy of the reason
        // because status ends with the worker.
        if (!status.ok() && !m_stopBackup)
            QMetaObject::invokeMethod(
                this,
                [this, reason = status.reason] {
                    qWarning("automatic backup failed: %s", qPrintable(reason));
                    m_statusBar->showMessage(kBackupFailed.arg(reason));
                },
                Qt::QueuedConnection);
    });
    // The captured pointer tells which thread has finished, so that the end of an older copy
    // cannot clear the pointer to a newer one.
    connect(m_backup, &QThread::finished, this, [this, thread = m_backup] {
        if (m_backup == thread)
            m_backup = nullptr;
        thread->deleteLater();
    });
    m_backup->start(QThread::LowPriority);
}

// Also true while a copy is merely pending and no thread exists yet.
bool MainWindow::isBackingUp() const
{
    return m_backupPending || m_backup != nullptr;
}

// Returns only when the worker has ended, so that the register is no longer being used by it. The
// wait blocks the window for as long as the copy takes to notice the flag.
void MainWindow::stopDailyBackup()
{
    if (!m_backup)
        return;
    m_stopBackup = true;
    // This method deletes the thread itself, so the finished handler, which would delete it as
    // well, is disconnected first.
    disconnect(m_backup, nullptr, this, nullptr);
    m_backup->wait();
    delete m_backup;
    m_backup = nullptr;
}

namespace {
// Exports of more rows than this show a progress dialog with 取消.
constexpr size_t kExportProgressRows = 3000;
constexpr qsizetype kCutListed = 20; // cells cut by an export named in its message
} // namespace

namespace {
// Where the file dialogs open: the documents folder, or the home folder where there is none.
QString documentsFolder()
{
    // writableLocation may return an empty path or name a folder that does not exist, so both are
    // checked.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}
} // namespace

// Settles only the path and leaves the writing to exportList. The proposed name ends in the date
// as yyyyMMdd, so that files sorted by name are also sorted by day.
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
    // A name without a known extension gets one from the chosen filter: "servers" becomes
    // servers.csv under the CSV filter and servers.xlsx otherwise. An unknown extension is kept in
    // front of the new one, so list.txt becomes list.txt.xlsx.
    if (!exportFormatFor(path))
        path += filter.contains(QLatin1String("csv")) ? QLatin1String(".csv") : QLatin1String(".xlsx");
    exportList(path);
}

// Exports the servers now in the list, in the model's order of keys. Returns false for an
// unsupported extension, a cancelled export or a failed one; an export in which long cells were
// cut still returns true, with a warning in place of the plain message.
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
    // Exactly 3000 rows are exported without the dialog, 3001 with it.
    if (keys.size() > kExportProgressRows) {
        progress =
            std::make_unique<QProgressDialog>(MainTexts::exporting, QStringLiteral("取消"), 0, int(keys.size()), this);
        progress->setWindowTitle(MainTexts::exportTitle);
        progress->setWindowModality(Qt::WindowModal);
        // Without this Qt holds the dialog back for a few seconds; zero, together with the
        // setValue below, shows it at once.
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    // The callback's answer decides whether the export goes on: false, once 取消 was pressed, asks
    // it to stop.
    const ExportResult result = exportServers(*m_db, keys, path, *format, [&progress](qint64 written, qint64) {
        if (!progress)
            return true;
        // The export runs on the window's thread. For a modal progress dialog setValue also
        // processes events, and that is how a click on 取消 gets through.
        progress->setValue(int(written));
        return !progress->wasCanceled();
    });
    // This is the unique_ptr's reset: it destroys the dialog, so that it is gone before a message
    // box opens.
    progress.reset();
    if (result.cancelled)
        return false;
    if (!result.status.ok()) {
        qWarning("export to %s failed: %s", qPrintable(path), qPrintable(result.status.reason));
        MessageBox::show(MainTexts::exportFailed.arg(result.status.reason), MsgStyle::Error, std::nullopt, this);
        return false;
    }
    // The count is filled in before the path, so a path that itself contains %1 or %2 is left as
    // it is.
    QString said = MainTexts::exported.arg(result.servers).arg(QDir::toNativeSeparators(path));
    if (!result.cut.isEmpty()) {
        // With 35 cut cells the message names the first 20 and ends with the total, 35.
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

// Reads the file, then opens the import window on what was read. True means that this window is
// open, not that anything has been imported; its imported signal tells that.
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
    // Shared with the worker, because after 取消 this method returns while the reading may still go
    // on, and what it writes to must outlive the call.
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
    // The reading was cancelled, so nothing is said, and the result is not looked at because the
    // worker may still be filling it.
    if (!read)
        return false;
    std::optional<std::vector<SheetTable>> sheets = std::move(reading->sheets);
    const QString error = reading->error;
    if (!sheets) {
        qWarning("cannot read %s: %s", qPrintable(path), qPrintable(error));
        MessageBox::show(SheetImportTexts::unreadable.arg(error), MsgStyle::Error, std::nullopt, this);
        return false;
    }
    // Takes the sheets over by move, so a large file is not held twice.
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
    // The unique_ptr returned lives until the end of this statement, so the window exists for as
    // long as exec runs and is destroyed right after.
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

// The common end of every way to choose or make a register below. It opens the register, keeps its
// location if asked, and points the list, the counting and the login window at it. On failure it
// has already told the user, so callers just stop.
bool MainWindow::useRegister(const QString &location, bool remember)
{
    const Status opened = m_db->open(location);
    // An opening that is not ok but waits for a sign-in is no failure here and goes on like a
    // successful one.
    if (!opened.ok() && !m_db->awaitingSignIn()) {
        qWarning("cannot open the register: %s", qPrintable(opened.reason));
        MessageBox::show(MainTexts::cannotUse.arg(withoutPasswords(opened.reason)), MsgStyle::Error, std::nullopt,
                         m_login);
        return false;
    }
    QString error;
    // Not being able to keep the location does not undo the opening: the user is warned and the
    // method still returns true.
    if (remember && !m_place.remember(location, &error))
        MessageBox::show(MainTexts::notRemembered.arg(error), MsgStyle::Warning, kNoticeTitle, m_login);
    // These take the location from m_db, so they have to come after the opening.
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
    // mkpath makes missing parent folders too, and succeeds where the folder exists already.
    QDir().mkpath(m_place.folder);
    // The same work as kavro-db init, at the user's own request.
    if (const Status made = createRegister(path); !made.ok()) {
        qWarning("cannot create %s: %s", qPrintable(path), qPrintable(made.reason));
        MessageBox::show(MainTexts::notCreated.arg(made.reason), MsgStyle::Error, std::nullopt, m_login);
        return;
    }
    // The path comes from m_place itself, so there is no choice of the user's to remember.
    if (!useRegister(path, false))
        return;
    // Said only once the new register has really been opened, as the user needs this account and
    // password for the first login.
    MessageBox::show(
        MainTexts::created.arg(QDir::toNativeSeparators(path), kDefaultAdminAccount, kDefaultAdminPassword),
        MsgStyle::Information, MainTexts::infoTitle, m_login);
}

void MainWindow::openExistingRegister()
{
    const QString path =
        FileDialog::getOpenFileName(m_login, LoginTexts::open, QDir::homePath(), MainTexts::registerFilters);
    // Made absolute because the location is kept for later starts, when the working directory may
    // be another.
    if (!path.isEmpty())
        useRegister(QFileInfo(path).absoluteFilePath(), true);
}

// Spaces around the pasted URI are trimmed, and an empty answer leaves everything as it was.
void MainWindow::connectSharedRegister()
{
    const QString uri = FileDialog::getText(m_login, LoginTexts::connect, MainTexts::askUri,
                                            QStringLiteral("postgresql://用户名@服务器/kavro"))
                            .trimmed();
    // Tried before it is kept: a URI that does not connect is never written down.
    if (!uri.isEmpty())
        useRegister(uri, true);
}

// Imports an old Access file into the path that createFirstRegister also uses, then opens the
// result like any other register. The old file is only the source; the register in use afterwards
// is the new one.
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
    // A null button text gives the dialog no cancel button, and a range of 0 to 0 shows it as busy
    // without a percentage. Unlike the reading of a sheet, this work writes a register, so it is
    // waited for to the end.
    QProgressDialog progress(MainTexts::importingAccess, QString(), 0, 0, m_login);
    progress.setWindowTitle(LoginTexts::import);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    runOffThread(
        &progress,
        [importing, legacy, path](OffThread &) {
            // Made inside the worker, so the reader is created, used and destroyed on one thread.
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
    // If the opening fails, useRegister has shown its own message and the counts are not
    // announced.
    if (useRegister(path, false))
        MessageBox::show(MainTexts::imported.arg(importing->report.servers).arg(importing->report.customers),
                         MsgStyle::Information, MainTexts::infoTitle, m_login);
}
