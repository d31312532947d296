/*
 * Drives the program's windows as a user would and puts shared state back between cases. The
 * window helpers find controls by object name, set them and click, so a case goes through the same
 * slots as a person at the desk. A new main window needs waitForLists before its list is looked
 * at, and resetProgramState belongs before each case, since the program's state and the scripted
 * dialogs outlive a window. The verify functions use QtTest macros, which on failure return from
 * the helper and not from the case that called it.
 */
#include "testsupport.h"

#include "core/registerdb.h"

#include "core/accounts.h"
#include "core/appstate.h"
#include "core/engine/engine.h"
#include "core/engine/schemaddl.h"
#include "core/paths.h"
#include "core/schema.h"
#include "core/sortkey.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"
#include "widgets/passworddialog.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

void search(MainWindow &main, int field, const QString &text)
{
    child<QComboBox>(&main, MainNames::searchField)->setCurrentIndex(field);
    child<QLineEdit>(&main, MainNames::searchText)->setText(text);
    child<QPushButton>(&main, MainNames::searchButton)->click();
}

void logIn(MainWindow &main, const QString &account, const QString &password)
{
    child<QLineEdit>(main.loginWindow(), LoginNames::accountEdit)->setText(account);
    child<QLineEdit>(main.loginWindow(), LoginNames::passwordEdit)->setText(password);
    child<QPushButton>(main.loginWindow(), LoginNames::loginButton)->click();
}

void waitForLists()
{
    // A main window reads its lists once its login window has been painted. Waiting runs the event
    // loop, which may delete other windows (closed ones of an earlier case): the main windows are
    // taken first, and followed only while they live.
    QList<QPointer<MainWindow>> mains;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<MainWindow *>(w))
            mains << main;
    // QTRY_VERIFY runs the event loop until the condition holds or its time is up. A window
    // deleted meanwhile turns its QPointer null, which counts as done.
    for (const QPointer<MainWindow> &main : mains)
        QTRY_VERIFY(!main || main->listsStarted());
    QCoreApplication::processEvents();
}

namespace {
// The windows keep their layout per user: tests keep theirs in a folder of their own, so that
// neither the user's layout nor one test's reaches another.
void isolateUserSettings()
{
    // Static, so the folder lasts for the whole run and is removed at exit. The function runs
    // before main, hence before a case can open settings: the variable redirects the native format
    // on Unix, setPath the INI format.
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}
Q_CONSTRUCTOR_FUNCTION(isolateUserSettings)
} // namespace

void resetProgramState()
{
    for (const QString name : {"layout", "sheetimport", "logins"})
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kavro"), name).clear();
    appState() = AppState{};
    RegisterDb::waitForSignIn(false);
    MessageBox::setScripted(true);
    PasswordDialog::setScripted(true);
    FileDialog::clearAsked(); // answers a test queued and nobody asked for are dropped
}

void verifyUnits(QWidget *window, const QList<Unit> &units)
{
    // The first unit that fails ends the check. A null caption leaves a label's text unchecked,
    // but a button's text is compared regardless: a null caption there expects an empty button.
    for (const Unit &u : units) {
        QWidget *unit = window->findChild<QWidget *>(u.name);
        QVERIFY2(unit, qPrintable(u.name));
        QCOMPARE(unit->geometry(), u.geometry);
        if (auto *label = qobject_cast<QLabel *>(unit); label && !u.caption.isNull())
            QCOMPARE(label->text(), u.caption);
        if (auto *button = qobject_cast<QPushButton *>(unit))
            QCOMPARE(button->text(), u.caption);
        if (qobject_cast<QLineEdit *>(unit) || qobject_cast<QComboBox *>(unit) || qobject_cast<QDateEdit *>(unit))
            QVERIFY2(!unit->accessibleName().isEmpty(), qPrintable(u.name));
    }
}

QStringList listedIps(MainWindow &main)
{
    QStringList ips;
    for (int r = 0; r < main.serverList()->rowCount(); ++r)
        ips << main.serverList()->cellText(r, 1);
    return ips;
}

void selectRowShowing(MainWindow &main, const QString &ip)
{
    // indexOf gives -1 for an address not listed, which clears the selection. With repeated
    // addresses the topmost row is taken.
    main.serverList()->setSelectedRow(int(listedIps(main).indexOf(ip)));
}

bool systemSortsChineseByPinyin()
{
#ifdef Q_OS_WIN
    // Each character must sort before the next, read as a, bei, chong, hua, shang, zhang. Code
    // point order fails at the first pair already: 阿 is U+963F, 北 U+5317.
    const QStringList pinyinOrder = {"阿", "北", "重", "华", "上", "张"};
    for (qsizetype i = 1; i < pinyinOrder.size(); ++i)
        if (!(chineseSortKey(pinyinOrder[i - 1]) < chineseSortKey(pinyinOrder[i])))
            return false;
#endif
    return true;
}

bool runningAsSuperuser()
{
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

void verifyPasswordHash(const QString &stored, const QString &password)
{
    // The form is checked first, then that the password verifies against the hash, last that the
    // stored text does not contain the password itself.
    QVERIFY2(isPasswordHash(stored), qPrintable(stored));
    QVERIFY2(verifyPassword(stored, password), qPrintable(stored));
    QVERIFY(!stored.contains(password));
}
