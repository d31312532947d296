/*
 * Works out where the register, its connection file, its backups and the skin are, and masks
 * passwords in text. registerPlace picks the folder from what is on disk and copies the location
 * chosen for this run, so chooseRegisterForRun has to be called before it to count.
 * RegisterPlace's methods then derive their paths from those two values, a chosen location going
 * before the folder's connection file, and that before the database file.
 */
#include "core/paths.h"

#include "core/platform.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

namespace {
QString inFolder(const QString &folder, QStringView name)
{
    // cleanPath resolves ".." in the text alone: bin with ../share/kavro becomes share/kavro,
    // whether or not either exists.
    return QDir::cleanPath(folder + QLatin1Char('/') + name.toString());
}

// The first line of a connection file that is neither blank nor a # comment; empty when none.
QString connectionIn(const QString &conn)
{
    QFile file(conn);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("cannot read %s: %s", qPrintable(conn), qPrintable(file.errorString()));
        return {};
    }
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            return line;
    }
    qWarning("%s holds no connection URI", qPrintable(conn));
    return {};
}
} // namespace

QString userDataFolder()
{
    return inFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), u"kavro");
}

namespace {
QString &chosenForRun()
{
    // Empty means nothing was chosen, so passing an empty location to chooseRegisterForRun undoes
    // an earlier choice.
    static QString chosen;
    return chosen;
}
} // namespace

void chooseRegisterForRun(const QString &location)
{
    chosenForRun() = location;
}

RegisterPlace registerPlace(const QString &programDir)
{
    RegisterPlace place;
    place.chosen = chosenForRun();
    const QString beside = inFolder(programDir, u"db");
    // Looked up on each call, so creating or removing the db folder changes the next answer. A
    // plain file named db does not count.
    if (QFileInfo(beside).isDir()) {
        place.layout = RegisterLayout::Portable;
        place.folder = beside;
    } else {
        place.layout = RegisterLayout::UserData;
        place.folder = userDataFolder();
    }
    return place;
}

QString RegisterPlace::databasePath() const
{
    return inFolder(folder, u"kavrodb.mdb");
}

QString RegisterPlace::connectionFilePath() const
{
    return inFolder(folder, u"kavrodb.conn");
}

QString RegisterPlace::location() const
{
    if (!chosen.isEmpty())
        return chosen;
    const QString conn = connectionFilePath();
    // The connection file's existence decides, not its content: one that cannot be read or holds
    // only comments gives an empty location, not databasePath().
    return QFileInfo::exists(conn) ? connectionIn(conn) : databasePath();
}

bool RegisterPlace::hasRegister() const
{
    // Neither the chosen location nor the connection file's content is checked here, so true does
    // not mean the register can be opened.
    return !chosen.isEmpty() || QFileInfo::exists(connectionFilePath()) || QFileInfo::exists(databasePath());
}

bool RegisterPlace::remember(const QString &location, QString *error) const
{
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the old connection file only in commit,
    // which also reports earlier write errors; until then the old one stays as it was.
    QSaveFile file(connectionFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    // The leading # makes connectionIn skip this line and take the next as the location.
    file.write("# The register kavro and kavro-db open: a file, or a PostgreSQL connection URI.\n");
    file.write(location.toUtf8() + '\n');
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString RegisterPlace::backupFolder() const
{
    // A file chosen for this run keeps its copies beside it.
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
        return inFolder(QFileInfo(chosen).absolutePath(), u"backup");
    // Also used when the chosen location is a connection URI or a file that does not exist yet.
    return inFolder(folder, u"backup");
}

QString RegisterPlace::layoutName() const
{
    QString name = layout == RegisterLayout::Portable ? QStringLiteral("便携（程序旁的 db 文件夹）")
                                                      : QStringLiteral("用户数据文件夹");
    if (!chosen.isEmpty())
        name += QStringLiteral("，本次运行使用 --register 指定的数据库");
    return name;
}

QString databasePath(const QString &programDir)
{
    return inFolder(inFolder(programDir, u"db"), u"kavrodb.mdb");
}

QString connectionFilePath(const QString &programDir)
{
    return registerPlace(programDir).connectionFilePath();
}

QString registerLocation(const QString &programDir)
{
    return registerPlace(programDir).location();
}

QString skinPath(const QString &programDir)
{
    const QString beside = inFolder(programDir, u"skin/qq2008.she");
    if (QFileInfo::exists(beside))
        return beside;
    // An installed program: bin/kavro and share/kavro/skin under one prefix.
    const QString installed = inFolder(programDir, u"../share/kavro/skin/qq2008.she");
    if (QFileInfo::exists(installed))
        return installed;
    const QString found =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("kavro/skin/qq2008.she"));
    // When no skin is found anywhere the path beside the program is returned, so the result is
    // never empty but may name a missing file.
    return found.isEmpty() ? beside : found;
}

QString withoutPasswords(const QString &text)
{
    // Keeps the user name and hides the rest up to the @: user:pw@host after the scheme becomes
    // user:***@host.
    static const QRegularExpression userPassword(QStringLiteral("(postgres(?:ql)?://[^/?#@:]*:)[^@/?#\\s]*@"),
                                                 QRegularExpression::CaseInsensitiveOption);
    // A quoted value (libpq's escapes inside, and whatever sticks to it up to the next blank, hidden
    // too; one never closed runs to the end), or an unquoted one.
    static const QRegularExpression setting(
        QStringLiteral("(\\bpassword\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?[^\\s&]*|[^\\s&'\"]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(userPassword, QStringLiteral("\\1***@"));
    // Group 1 keeps the key and its spacing: password = 'a b'x next becomes password = *** next.
    // An unquoted value stops at &, so password=pw&sslmode=require keeps its second setting.
    out.replace(setting, QStringLiteral("\\1***"));
    return out;
}

QString deskAccount()
{
    return platform::accountName();
}

QString deskHost()
{
    return QSysInfo::machineHostName();
}

QString deskName()
{
    // The @ is there even when one of the halves comes back empty.
    return deskAccount() + QLatin1Char('@') + deskHost();
}
