#pragma once

#include <QString>

// Where the program keeps its register. With a db folder beside the program (the portable
// layout, as a build folder or a copied folder has it) the register lives there; otherwise (an
// installed program) in the user's own data folder, ~/.local/share/kavro on Linux. Either folder
// holds kavrodb.mdb, kavrodb.conn and the daily copies (backup/).
enum class RegisterLayout { Portable, UserData };
struct RegisterPlace {
    RegisterLayout layout = RegisterLayout::Portable;
    QString folder;
    // Given with --register (a file or a URI) for one run, in place of the folder's register.
    QString chosen;

    QString databasePath() const;       // <folder>/kavrodb.mdb
    QString connectionFilePath() const; // <folder>/kavrodb.conn
    // The register opened: the chosen one, else the URI in the connection file when there is one
    // (its first line that is neither blank nor a # comment; an empty text when it holds none),
    // else databasePath.
    QString location() const;
    // Where the daily copies go: backup/ beside the register's file.
    QString backupFolder() const;
    // Whether there is any register to open: none at a first start (no register chosen, no
    // connection file, no kavrodb.mdb).
    bool hasRegister() const;
    // Keeps location (a file or a URI) in the connection file, so that later starts open it.
    bool remember(const QString &location, QString *error) const;
    // Which register and layout, in words for 关于澜汀 and kavro-db ("便携（程序旁的 db 文件夹）").
    QString layoutName() const;
};
// The place for a program in programDir, with the register chosen for this run if any.
RegisterPlace registerPlace(const QString &programDir);
// A register given on the command line (--register PATH|URI) for the rest of this run.
void chooseRegisterForRun(const QString &location);
// The user's own data folder for the register (~/.local/share/kavro).
QString userDataFolder();

// <program directory>/db/kavrodb.mdb
QString databasePath(const QString &programDir);
// The connection file of the place the program in programDir uses.
QString connectionFilePath(const QString &programDir);
// The register the program in programDir opens (see RegisterPlace::location).
QString registerLocation(const QString &programDir);
// The skin: <program directory>/skin/qq2008.she, or an installed program's
// <prefix>/share/kavro/skin/qq2008.she.
QString skinPath(const QString &programDir);

// The text with every password in it replaced by ***: the user:password@ part of a connection URI
// and a password=… setting. For whatever is shown or logged that may carry a location.
QString withoutPasswords(const QString &text);

// This desk as the change history names it: the operating-system account and the host name
// ("ops@desk-3"); on a database server the role comes first and the host is added.
QString deskAccount();
QString deskHost();
QString deskName();
