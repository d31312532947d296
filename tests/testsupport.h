#pragma once

#include "tempregister.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// That stored is an Argon2id hash of password (and does not hold it).
void verifyPasswordHash(const QString &stored, const QString &password);

// A control as a window defines it: its name, geometry and caption (labels and buttons).
struct Unit {
    QString name;
    QRect geometry;
    QString caption;
};
// Checks every unit's geometry and caption; edit boxes, drop-down lists and date boxes must also
// carry an accessible name.
void verifyUnits(QWidget *window, const QList<Unit> &units);

class MainWindow;
// The IP column of the main window's list, top to bottom.
QStringList listedIps(MainWindow &main);

// Whether the system's Chinese collation orders by pinyin. Always so with ICU; Windows' own is, but
// Wine's (which the Windows tests run under here) orders by code point.
bool systemSortsChineseByPinyin();
// Whether the tests run as the superuser, who may write files their permissions refuse (never on
// Windows, where a file's read-only mark holds for everyone).
bool runningAsSuperuser();
// Selects the main list's row that shows the server with this IP (none when no row does).
void selectRowShowing(MainWindow &main, const QString &ip);

// Runs a search from the main window's search row: field 0 number ... 4 到期天数.
void search(MainWindow &main, int field, const QString &text);
// Logs in with the default account.
void logIn(MainWindow &main, const QString &account = QStringLiteral("admin"),
           const QString &password = QStringLiteral("kavro2008"));

// Lets a new main window load its lists, which it does once the event loop runs.
void waitForLists();

// Forgets everything a previous case left in the program's state and scripted message boxes.
void resetProgramState();

template <typename T> T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning("no child named %s", qPrintable(name));
    return found;
}
