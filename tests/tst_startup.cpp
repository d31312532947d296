// Start-up, the login window, the main window's layout, the skin and shutdown, on real windows.
#include "core/accounts.h"
#include "core/appstate.h"
#include "core/paths.h"
#include "editors/serveraddwindow.h"
#include "hook/boundsandskin.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "settings/settingswindow.h"
#include "startup.h"
#include "testsupport.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QGroupBox>
#include <QIcon>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

namespace {
QStringList comboItems(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

void typeInto(LoginWindow *login, const QString &account, const QString &password)
{
    child<QLineEdit>(login, LoginNames::accountEdit)->setText(account);
    child<QLineEdit>(login, LoginNames::passwordEdit)->setText(password);
}

void commitText(QLineEdit *edit, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

void pressLogin(LoginWindow *login)
{
    child<QPushButton>(login, LoginNames::loginButton)->click();
}
} // namespace

class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetProgramState();
        qApp->setStyleSheet(QString());
    }
    void initTestCase() { setUpApplication(*qApp); }

    void startsHiddenBehindTheLoginWindow();
    void missingDatabaseLetsNobodyIn();
    void firstStartChoices_data();
    void firstStartChoices();
    void toolsFindTheProgramsRegister_data();
    void toolsFindTheProgramsRegister();
    void restoreArgumentForms_data();
    void restoreArgumentForms();
    void helpAndUsageCreateNothing_data();
    void helpAndUsageCreateNothing();
    void unreachableServerLetsNobodyIn_data();
    void unreachableServerLetsNobodyIn();
    void loginCases_data();
    void loginCases();
    void emptyAdministratorTableIsSetWithKavroDb();
    void setAdminRefusesWhatTheLoginWindowCannotTake_data();
    void setAdminRefusesWhatTheLoginWindowCannotTake();
    void failedAttemptsThenSuccess();
    void adminIsReadAfreshAtEveryAttempt();
    void enterInEitherBoxLogsIn();
    void loginBoxesTakeTwentyGbkBytes();
    void pasteKeepsTheFirstCharactersThatFit_data();
    void pasteKeepsTheFirstCharactersThatFit();
    void titlesAreExactlyTheWindowsOwn();
    void everyWindowCarriesTheProgramIcon();
    void loginWindowLayout();
    void mainWindowLayout_data();
    void mainWindowLayout();
    void mainWindowListAndMenu();
    void mainWindowSizeBounds();
    void skinAppliedWhenPresentAndHarmlessWhenMissing();
    void closingLoginEndsProgramInOrder();
    void closingMainAfterLoginEndsProgramInOrder();
    void realProgramStartsWithoutCreatingItsDatabase();
    void commandLineSaysWhatWasWrong_data();
    void commandLineSaysWhatWasWrong();
};

void TstStartup::startsHiddenBehindTheLoginWindow()
{
    TempRegister reg;
    QVERIFY(reg.exec("INSERT INTO data (F_BH, F_IP) VALUES ('A1', '10.0.0.1')"));
    MainWindow main(reg.programDir());
    QVERIFY(!main.isVisible());
    QCOMPARE(main.windowTitle(), QStringLiteral("澜汀网络服务器管理系统V1.0"));
    LoginWindow *login = main.loginWindow();
    QVERIFY(login && login->isVisible());
    QCOMPARE(login->windowTitle(), QStringLiteral("系统登陆窗口"));
    QCOMPARE(login->hint(), LoginTexts::welcome);
    QCOMPARE(appState().listMode, 0);
    QCOMPARE(appState().loginPassed, 0);
    // The login window stands before any list is read; the lists are read as soon as the event
    // loop runs, before anyone logs in.
    QCOMPARE(main.serverList()->rowCount(), 0);
    waitForLists();
    QCOMPARE(main.serverList()->rowCount(), 1);
    QCOMPARE(comboItems(child<QComboBox>(&main, MainNames::customerCombo1)), (QStringList{"请选择客户", "默认客户"}));
}

void TstStartup::missingDatabaseLetsNobodyIn()
{
    TempRegister reg(TempRegister::NoFile);
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    // A first start: the ways to a register are offered, and nothing is made until one is chosen.
    QCOMPARE(login->hint(), LoginTexts::firstStart);
    QVERIFY(login->isFirstStart());
    QCOMPARE(main.serverList()->rowCount(), 0);
    QCOMPARE(comboItems(child<QComboBox>(&main, MainNames::customerCombo)), QStringList{"请选择客户"});
    QCOMPARE(comboItems(child<QComboBox>(&main, MainNames::customerCombo1)), QStringList{"请选择客户"});
    // Nothing to check against, so nothing gets in, not even empty boxes.
    for (const auto &[account, password] : {std::pair{"", ""}, std::pair{"admin", "kavro2008"}}) {
        typeInto(login, account, password);
        pressLogin(login);
        QVERIFY(!main.isVisible());
        QCOMPARE(appState().loginPassed, 0);
        QCOMPARE(login->hint(), LoginTexts::firstStart);
    }
    QVERIFY(!QFileInfo::exists(reg.dbPath()));
}

void TstStartup::firstStartChoices_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");     // to the chooser or the question: OTHER another register, JUNK a text file
    QTest::addColumn<bool>("loggedIn");      // admin / kavro2008 then gets in
    QTest::addColumn<QString>("said");       // in the message shown ("" none)
    QTest::addColumn<QString>("remembered"); // what kavrodb.conn then holds ("" no file)
    QTest::newRow("create") << LoginNames::createButton << "" << true << "首次登陆的管理员帐号：admin"
                            << "";
    QTest::newRow("open another") << LoginNames::openButton << "OTHER" << true << ""
                                  << "OTHER";
    QTest::newRow("open cancelled") << LoginNames::openButton << "" << false << ""
                                    << "";
    QTest::newRow("open what is no register") << LoginNames::openButton << "JUNK" << false << "无法使用这个数据库"
                                              << "";
    QTest::newRow("connect to nothing") << LoginNames::connectButton << "postgresql://kavro@127.0.0.1:1/kavro" << false
                                        << "无法使用这个数据库"
                                        << "";
    QTest::newRow("connect cancelled") << LoginNames::connectButton << "" << false << ""
                                       << "";
    QTest::newRow("import what is no Access file")
        << LoginNames::importButton << "JUNK" << false << "导入失败，没有新建数据库"
        << "";
}

void TstStartup::firstStartChoices()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(bool, loggedIn);
    QFETCH(QString, said);
    QFETCH(QString, remembered);
    if (TempRegister::onServer())
        QSKIP("a first start makes a file register");
    TempRegister reg(TempRegister::NoFile);
    TempRegister other;
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.mdb");
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("not a register\n") > 0);
    f.close();
    auto resolved = [&](const QString &text) {
        return text == "OTHER" ? other.dbPath() : text == "JUNK" ? junk : text;
    };
    if (button != LoginNames::createButton)
        FileDialog::setNextText(resolved(answer));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open the register: .*does not exist"));
    if (!said.isEmpty() && !loggedIn)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot (open the register|import)"));
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    QVERIFY(login->isFirstStart());
    MessageBox::clearShown();
    child<QPushButton>(login, button)->click();
    const QStringList texts = [] {
        QStringList t;
        for (const auto &m : MessageBox::shown())
            t << m.text;
        return t;
    }();
    if (said.isEmpty())
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join('|')));
    else
        QVERIFY2(texts.join('|').contains(said), qPrintable(texts.join('|')));
    // Only a register that opened is kept; a first start's choices stay until one does.
    QCOMPARE(login->isFirstStart(), !loggedIn);
    const QString conn = reg.programDir() + "/db/kavrodb.conn";
    if (remembered.isEmpty()) {
        QVERIFY(!QFileInfo::exists(conn));
    } else {
        QFile c(conn);
        QVERIFY(c.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(c.readAll()).contains(resolved(remembered)));
    }
    QCOMPARE(QFileInfo::exists(reg.dbPath()), button == LoginNames::createButton);
    typeInto(login, "admin", "kavro2008");
    pressLogin(login);
    QCOMPARE(main.isVisible(), loggedIn);
}

// One of the build's programs copied into folder as an installation lays it out; its path there
// (empty when it could not be copied).
static QString copiedProgram(const QString &name, const QString &folder)
{
#ifdef Q_OS_WIN
    const QString file = name + QStringLiteral(".exe");
    // Where the build's Qt keeps its plugins (the SQL drivers among them) goes with the copy.
    const QString conf = QStringLiteral(KAVRO_BINARY_DIR "/qt.conf");
    if (QFileInfo::exists(conf) && !QFile::copy(conf, folder + QStringLiteral("/qt.conf")))
        return {};
#else
    const QString file = name;
#endif
    const QString copy = folder + QLatin1Char('/') + file;
    return QFile::copy(QStringLiteral(KAVRO_BINARY_DIR "/") + file, copy) ? copy : QString();
}

void TstStartup::toolsFindTheProgramsRegister_data()
{
    QTest::addColumn<bool>("portable"); // a db folder beside the program
    QTest::newRow("portable") << true;
    QTest::newRow("user's data folder") << false;
}

void TstStartup::toolsFindTheProgramsRegister()
{
    QFETCH(bool, portable);
#ifdef Q_OS_WIN
    // Windows names the data folder from the shell, not from the environment, so a test cannot
    // give the program a folder of its own (scripts/windows/test.sh checks the installed program's).
    if (!portable)
        QSKIP("the user's data folder cannot be moved for a test on Windows");
#endif
    // kavro-db copied into a folder of its own, as a package installs it, with a home of its own.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("bin")));
    const QString tool = copiedProgram("kavro-db", dir.filePath("bin"));
    QVERIFY(!tool.isEmpty());
    if (portable)
        QVERIFY(QDir().mkpath(dir.filePath("bin/db")));
    const QString expected = portable ? dir.filePath("bin/db/kavrodb.mdb") : dir.filePath("data/kavro/kavrodb.mdb");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    auto run = [&](const QStringList &args, QString *err) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(60000))
            return -1;
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString err;
    // Given no register, init makes the one the program would open, and check finds it.
    QCOMPARE(run({"init"}, &err), 0);
    QVERIFY2(err.contains(expected), qPrintable(err));
    QVERIFY(QFileInfo::exists(expected));
    QCOMPARE(run({"check"}, &err), 0);
    QVERIFY2(err.contains(expected) && err.contains(portable ? "便携" : "用户数据文件夹"), qPrintable(err));
    QCOMPARE(run({"--help"}, &err), 0);
}

namespace {
// The IPs a register file holds, in order; "unreadable" when it is no register.
QString ipsIn(const QString &file)
{
    QString ips = QStringLiteral("unreadable");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ipsIn"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFileInfo::exists(file) && db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT F_IP FROM data ORDER BY F_IP"))) {
                QStringList list;
                while (q.next())
                    list << q.value(0).toString();
                ips = list.join(QLatin1Char(','));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ipsIn"));
    return ips;
}

QByteArray digestOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Every file and folder under a folder.
QStringList everythingIn(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}
} // namespace

void TstStartup::restoreArgumentForms_data()
{
    // The program's register holds 10.0.0.1, BACKUP 10.9.9.9, OTHER 10.0.0.2; JUNK is no register.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("programs"); // the program's register afterwards
    QTest::addColumn<QString>("other");    // OTHER afterwards
    QTest::newRow("BACKUP: into the program's register") << QStringList{"BACKUP"} << 0 << "10.9.9.9"
                                                         << "10.0.0.2";
    QTest::newRow("BACKUP DB: into DB") << QStringList{"BACKUP", "OTHER"} << 0 << "10.0.0.1"
                                        << "10.9.9.9";
    QTest::newRow("JUNK: refused") << QStringList{"JUNK"} << 1 << "10.0.0.1"
                                   << "10.0.0.2";
    QTest::newRow("JUNK DB: refused") << QStringList{"JUNK", "OTHER"} << 1 << "10.0.0.1"
                                      << "10.0.0.2";
    QTest::newRow("a missing BACKUP: refused") << QStringList{"MISSING"} << 1 << "10.0.0.1"
                                               << "10.0.0.2";
    QTest::newRow("nothing: usage") << QStringList{} << 2 << "10.0.0.1"
                                    << "10.0.0.2";
    QTest::newRow("three: usage") << QStringList{"BACKUP", "OTHER", "JUNK"} << 2 << "10.0.0.1"
                                  << "10.0.0.2";
}

void TstStartup::restoreArgumentForms()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, programs);
    QFETCH(QString, other);
    // kavro-db in a portable folder of its own: its register is bin/db/kavrodb.mdb.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("bin/db")));
    const QString tool = copiedProgram("kavro-db", dir.filePath("bin"));
    QVERIFY(!tool.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    auto run = [&](const QStringList &arguments, QString *said = nullptr) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (said)
            *said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QMap<QString, QString> files{{"BACKUP", dir.filePath("backup.mdb")},
                                       {"OTHER", dir.filePath("other.mdb")},
                                       {"JUNK", dir.filePath("junk.mdb")},
                                       {"MISSING", dir.filePath("missing.mdb")}};
    const QString own = dir.filePath("bin/db/kavrodb.mdb");
    for (const auto &[file, ip] :
         {std::pair{own, "10.0.0.1"}, {files["BACKUP"], "10.9.9.9"}, {files["OTHER"], "10.0.0.2"}}) {
        QCOMPARE(run({"init", file}), 0);
        TempRegister::execAt(file, QStringLiteral("INSERT INTO data (F_KH, F_IP) VALUES ('默认客户', '%1')").arg(ip));
    }
    QFile junk(files["JUNK"]);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a register\n");
    junk.close();
    QMap<QString, QByteArray> before;
    for (const QString &file : files)
        before[file] = digestOf(file);
    QStringList arguments{"restore"};
    for (const QString &a : args)
        arguments << files.value(a);
    QString said;
    QCOMPARE(run(arguments, &said), code);
    QCOMPARE(ipsIn(own), programs);
    QCOMPARE(ipsIn(files["OTHER"]), other);
    // What restore was named to read is only read.
    for (const QString &name : QStringList{"BACKUP", "JUNK", "MISSING"})
        QVERIFY2(digestOf(files[name]) == before[files[name]], qPrintable(name + ": " + said));
    QVERIFY(!QFileInfo::exists(files["MISSING"]));
    if (code == 0)
        QVERIFY2(said.contains("before-restore"), qPrintable(said));
}

void TstStartup::helpAndUsageCreateNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("--help") << QStringList{"--help"} << 0;
    QTest::newRow("help") << QStringList{"help"} << 0;
    QTest::newRow("-h") << QStringList{"-h"} << 0;
    QTest::newRow("--version") << QStringList{"--version"} << 0;
    QTest::newRow("nothing") << QStringList{} << 2;
    QTest::newRow("an unknown command") << QStringList{"frobnicate"} << 2;
    QTest::newRow("a command's help") << QStringList{"restore", "--help"} << 0;
    QTest::newRow("an unknown option") << QStringList{"check", "--frob"} << 2;
    QTest::newRow("too few arguments") << QStringList{"restore"} << 2;
    QTest::newRow("too many arguments") << QStringList{"check", "a", "b"} << 2;
}

void TstStartup::helpAndUsageCreateNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
#ifdef Q_OS_WIN
    QSKIP("the user's data folder cannot be moved for a test on Windows");
#endif
    // An installed kavro-db (no db folder beside it) with an empty home.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("bin")) && QDir().mkpath(dir.filePath("home")));
    const QString tool = copiedProgram("kavro-db", dir.filePath("bin"));
    QVERIFY(!tool.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.remove("XDG_DATA_HOME");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), code);
    QCOMPARE(everythingIn(dir.filePath("home")), QStringList());
}

void TstStartup::unreachableServerLetsNobodyIn_data()
{
    QTest::addColumn<QByteArray>("connFile");
    QTest::addColumn<QString>("reason"); // in the log
    QTest::newRow("nothing listens") << QByteArray("postgresql://kavro@127.0.0.1:1/kavro\n") << "Connection refused";
#ifdef Q_OS_WIN
    // Windows names no such file for a socket; what was tried is named all the same.
    const QString noSocket = QStringLiteral("/nonexistent/.s.PGSQL.5432");
#else
    const QString noSocket = QStringLiteral("No such file or directory");
#endif
    QTest::newRow("no such socket folder")
        << QByteArray("# the team's register\npostgresql:///kavro?host=/nonexistent\n") << noSocket;
    QTest::newRow("password in the URI") << QByteArray("postgresql://ops:secret@db.example/kavro")
                                         << "holds a password";
    QTest::newRow("not a URI libpq reads") << QByteArray("postgresql://[::1/kavro") << "libpq";
    QTest::newRow("empty file") << QByteArray("\n# nothing\n") << "does not exist";
}

void TstStartup::unreachableServerLetsNobodyIn()
{
    QFETCH(QByteArray, connFile);
    QFETCH(QString, reason);
    TempRegister reg(TempRegister::NoFile);
    QFile conn(connectionFilePath(reg.programDir()));
    QVERIFY(conn.open(QIODevice::WriteOnly));
    conn.write(connFile);
    conn.close();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the register: .*" + QRegularExpression::escape(reason)));
    if (connFile.startsWith('\n'))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("kavrodb.conn holds no connection URI"));
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    QCOMPARE(login->hint(), LoginTexts::connectFailed); // a register that is there is never replaced
    QVERIFY(!login->isFirstStart());
    typeInto(login, "admin", "kavro2008");
    pressLogin(login);
    QVERIFY(!main.isVisible());
    QCOMPARE(appState().loginPassed, 0);
}

namespace {
// A register made before accounts: table admin only, its password in clear.
const QStringList kOlderRegister = {"DROP TABLE yonghu", "DROP TABLE denglu", "UPDATE admin SET U_MM='kavro2008'"};

QString accountRow(const QString &account, const QString &password, const QString &disabled = {})
{
    return QStringLiteral(
               "INSERT INTO yonghu (Y_ZH, Y_XM, Y_JS, Y_TY, Y_GM, Y_MM) VALUES ('%1', '', '操作员', '%2', '', '%3')")
        .arg(account, disabled, hashPassword(password));
}
} // namespace

void TstStartup::loginCases_data()
{
    QTest::addColumn<QStringList>("setup"); // statements run on the register first
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passes");
    QTest::newRow("default account") << QStringList() << "admin"
                                     << "kavro2008" << true;
    QTest::newRow("wrong password") << QStringList() << "admin"
                                    << "kavro2009" << false;
    QTest::newRow("account in other case") << QStringList() << "Admin"
                                           << "kavro2008" << false;
    QTest::newRow("account with trailing blank") << QStringList() << "admin "
                                                 << "kavro2008" << false;
    QTest::newRow("password with trailing blank") << QStringList() << "admin"
                                                  << "kavro2008 " << false;
    QTest::newRow("empty boxes") << QStringList() << ""
                                 << "" << false;
    QTest::newRow("no such account") << QStringList() << "nobody"
                                     << "kavro2008" << false;
    QTest::newRow("chinese account") << QStringList{accountRow("值班员", "密码")} << "值班员"
                                     << "密码" << true;
    QTest::newRow("disabled account") << QStringList{accountRow("值班员", "密码", "1")} << "值班员"
                                      << "密码" << false;
    // A hash in table admin is no account: the accounts are what logs in.
    QTest::newRow("table admin is not read") << QStringList{"UPDATE admin SET U_ZH='other'"} << "admin"
                                             << "kavro2008" << true;
    // An older register logs in as it always did until kavro-db upgrade gives it accounts.
    QTest::newRow("older: clear password") << kOlderRegister << "admin"
                                           << "kavro2008" << true;
    QTest::newRow("older: wrong password") << kOlderRegister << "admin"
                                           << "kavro2009" << false;
    QTest::newRow("older: two rows, first row refused")
        << kOlderRegister + QStringList{"INSERT INTO admin VALUES ('second', '二号')"} << "admin"
        << "kavro2008" << false;
    QTest::newRow("older: two rows, last row counts")
        << kOlderRegister + QStringList{"INSERT INTO admin VALUES ('second', '二号')"} << "second"
        << "二号" << true;
    QTest::newRow("older: no row, empty boxes refused") << kOlderRegister + QStringList{"DELETE FROM admin"} << ""
                                                        << "" << false;
    QTest::newRow("older: no row, anything else fails") << kOlderRegister + QStringList{"DELETE FROM admin"} << "admin"
                                                        << "" << false;
    QTest::newRow("older: chinese account")
        << kOlderRegister + QStringList{"UPDATE admin SET U_ZH='管理员', U_MM='密码'"} << "管理员"
        << "密码" << true;
}

void TstStartup::loginCases()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, passes);
    TempRegister reg;
    for (const QString &statement : setup)
        QVERIFY2(reg.exec(statement), qPrintable(statement));
    MainWindow main(reg.programDir());
    waitForLists();
    QPointer<LoginWindow> login = main.loginWindow();
    typeInto(login, account, password);
    pressLogin(login);
    QCOMPARE(main.isVisible(), passes);
    QCOMPARE(appState().loginPassed, passes ? 1 : 0);
    const bool older = setup.startsWith(kOlderRegister.first());
    if (passes) {
        QTRY_VERIFY(login.isNull()); // the login window is gone
        QVERIFY(!main.isShutDown());
        QCOMPARE(appState().adminAccount, account);
        // An older register says once that it should be upgraded; one with accounts does not.
        QCOMPARE(child<QStatusBar>(&main, MainNames::statusBar)->currentMessage().contains("kavro-db upgrade"), older);
    } else {
        QVERIFY(login->isVisible());
        // With no administrator row there is nothing to check against, and the hint says so;
        // otherwise the same words whatever was wrong.
        QCOMPARE(login->hint(),
                 setup.contains("DELETE FROM admin") ? LoginTexts::noAdministrator : LoginTexts::wrongLogin);
        // The boxes keep what was typed.
        QCOMPARE(child<QLineEdit>(login, LoginNames::accountEdit)->text(), account);
    }
}

void TstStartup::emptyAdministratorTableIsSetWithKavroDb()
{
    TempRegister reg;
    QVERIFY(reg.exec("DELETE FROM admin"));
    const QString tool = QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");
    QProcess p;
    // No password given: refused, nothing written.
    p.start(tool, {"set-admin", reg.dbPath(), "ops"});
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(reg.count("admin"), 0);
    p.start(tool, {"set-admin", reg.dbPath(), "值班员"});
    p.write("新 密码'\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QList<QStringList> admin = reg.rows("SELECT U_ZH, U_MM FROM admin");
    QCOMPARE(admin.size(), 1);
    QCOMPARE(admin[0][0], QStringLiteral("值班员"));
    verifyPasswordHash(admin[0][1], "新 密码'");
    QCOMPARE(reg.rows("SELECT Y_ZH, Y_JS, Y_TY FROM yonghu WHERE Y_ZH = '值班员'"),
             (QList<QStringList>{{"值班员", "管理员", ""}}));
    MainWindow main(reg.programDir());
    waitForLists();
    typeInto(main.loginWindow(), "值班员", "新 密码'");
    pressLogin(main.loginWindow());
    QVERIFY(main.isVisible());
}

void TstStartup::setAdminRefusesWhatTheLoginWindowCannotTake_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason"); // empty: accepted
    QTest::newRow("20 bytes each") << "abcdefghij0123456789"
                                   << "一二三四五六七八九十"
                                   << "";
    QTest::newRow("account of 21 bytes") << "abcdefghij0123456789x"
                                         << "pw"
                                         << "21 bytes in GBK";
    QTest::newRow("password of 11 Chinese characters") << "ops"
                                                       << "一二三四五六七八九十一"
                                                       << "22 bytes in GBK";
    QTest::newRow("emoji in the password") << "ops" << QString::fromUtf8("pass\U0001F600") << "U+1F600";
    QTest::newRow("character without a GBK form in the account") << QString::fromUtf8("op\u0E01") << "pw"
                                                                 << "U+0E01";
}

void TstStartup::setAdminRefusesWhatTheLoginWindowCannotTake()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, reason);
    TempRegister reg;
    const QList<QStringList> before = reg.rows("SELECT U_ZH, U_MM FROM admin");
    QProcess p;
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"set-admin", reg.dbPath(), account});
    p.write(password.toUtf8() + "\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (!reason.isEmpty()) {
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(reason) && err.contains("nothing was changed"), qPrintable(err));
        QCOMPARE(reg.rows("SELECT U_ZH, U_MM FROM admin"), before);
        return;
    }
    QCOMPARE(p.exitCode(), 0);
    // What was set opens the program through its login window.
    MainWindow main(reg.programDir());
    waitForLists();
    typeInto(main.loginWindow(), account, password);
    pressLogin(main.loginWindow());
    QVERIFY(main.isVisible());
}

void TstStartup::failedAttemptsThenSuccess()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    for (int i = 0; i < 3; ++i) {
        typeInto(login, "admin", "wrong");
        pressLogin(login);
        QCOMPARE(login->hint(), LoginTexts::wrongLogin);
    }
    typeInto(login, "admin", "kavro2008");
    pressLogin(login);
    QVERIFY(main.isVisible());
}

void TstStartup::adminIsReadAfreshAtEveryAttempt()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    {
        // Another program (kavro-db user passwd) sets a new password while the window is open.
        RegisterDb other;
        QVERIFY(other.open(reg.dbPath()).ok());
        QVERIFY(other.addAccount(Account{"ops", "值班", Role::Operator, false, false}, "n3w").ok());
    }
    typeInto(login, "ops", "wrong");
    pressLogin(login);
    QVERIFY(!main.isVisible());
    typeInto(login, "ops", "n3w");
    pressLogin(login);
    QVERIFY(main.isVisible());
}

void TstStartup::enterInEitherBoxLogsIn()
{
    for (const QString &box : {LoginNames::accountEdit, LoginNames::passwordEdit}) {
        resetProgramState();
        TempRegister reg;
        MainWindow main(reg.programDir());
        waitForLists();
        LoginWindow *login = main.loginWindow();
        typeInto(login, "admin", "kavro2008");
        QTest::keyClick(child<QLineEdit>(login, box), Qt::Key_Return);
        QVERIFY(main.isVisible());
    }
}

void TstStartup::pasteKeepsTheFirstCharactersThatFit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("long Latin text into an empty box") << "" << 0 << "abcdefghijklmnopqrstuvwxyz"
                                                       << "abcdefghijklmnopqrst";
    QTest::newRow("Chinese cut at a whole character") << "a" << 1 << "一二三四五六七八九十"
                                                      << "a一二三四五六七八九";
    QTest::newRow("pasted into the middle") << "abcdefghij" << 5 << "0123456789XYZ"
                                            << "abcde0123456789fghij";
    QTest::newRow("into a full box: nothing") << "abcdefghijklmnopqrst" << 3 << "xyz"
                                              << "abcdefghijklmnopqrst";
    QTest::newRow("character outside GBK counts 4") << "abcdefghijklmnop" << 16 << "\U0001F600x"
                                                    << "abcdefghijklmnop\U0001F600";
    QTest::newRow("fits whole") << "ab" << 2 << "cd"
                                << "abcd";
}

void TstStartup::pasteKeepsTheFirstCharactersThatFit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    TempRegister reg;
    MainWindow main(reg.programDir());
    for (const QString &name : {LoginNames::accountEdit, LoginNames::passwordEdit}) {
        QLineEdit *edit = child<QLineEdit>(main.loginWindow(), name);
        edit->setText(before);
        edit->setCursorPosition(cursor);
        edit->insert(pasted); // what a paste does
        QCOMPARE(edit->text(), after);
        edit->clear();
        QApplication::clipboard()->setText(pasted);
        edit->setText(before);
        edit->setCursorPosition(cursor);
        edit->paste();
        QCOMPARE(edit->text(), after);
    }
}

void TstStartup::titlesAreExactlyTheWindowsOwn()
{
    // A display name would be appended to every title bar by the window system.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    // A real message box: one with a title shows it, one without is captioned with the program's name.
    MessageBox::setScripted(false);
    QStringList captions;
    for (const std::optional<QString> &title : {std::optional<QString>("信息"), std::optional<QString>()}) {
        QTimer::singleShot(0, qApp, [&captions] {
            QWidget *box = QApplication::activeModalWidget();
            captions << (box ? box->windowTitle() : QStringLiteral("no box"));
            if (box)
                box->close();
        });
        MessageBox::show("x", MsgStyle::Information, title);
    }
    MessageBox::setScripted(true);
    QCOMPARE(captions, (QStringList{"信息", "澜汀网络服务器管理系统"}));
}

void TstStartup::everyWindowCarriesTheProgramIcon()
{
    // The program icon's images come in ten sizes (each in two colour depths).
    const QList<QSize> sizes = QIcon(QStringLiteral(":/images/kavro.ico")).availableSizes();
    QCOMPARE(sizes.size(), 10);
    QCOMPARE(QApplication::windowIcon().availableSizes(), sizes);
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    auto add = main.makeAddWindow();
    auto settings = main.makeSettingsWindow();
    const QList<QWidget *> windows = {&main, main.loginWindow(), add.get(), settings.get()};
    for (QWidget *w : windows)
        QCOMPARE(w->windowIcon().availableSizes(), sizes);
}

void TstStartup::loginBoxesTakeTwentyGbkBytes()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    for (const QString &name : {LoginNames::accountEdit, LoginNames::passwordEdit}) {
        QLineEdit *edit = child<QLineEdit>(login, name);
        edit->clear();
        QTest::keyClicks(edit, "abcdefghijklmnopqrstuvwxyz");
        QCOMPARE(edit->text(), QStringLiteral("abcdefghijklmnopqrst"));
        edit->clear();
        for (QChar c : QStringLiteral("一二三四五六七八九十甲乙"))
            commitText(edit, QString(c));
        QCOMPARE(edit->text(), QStringLiteral("一二三四五六七八九十"));
        edit->clear();
        QTest::keyClicks(edit, "a");
        for (QChar c : QStringLiteral("一二三四五六七八九十"))
            commitText(edit, QString(c));
        QCOMPARE(edit->text(), QStringLiteral("a一二三四五六七八九"));
    }
    auto *password = child<QLineEdit>(login, LoginNames::passwordEdit);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), int('*'));
}

void TstStartup::loginWindowLayout()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    LoginWindow *login = main.loginWindow();
    QCOMPARE(login->size(), QSize(320, 165));
    QCOMPARE(login->minimumSize(), login->maximumSize());
    QVERIFY(!(login->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(login->windowFlags() & Qt::WindowMaximizeButtonHint));
    verifyUnits(login, {
                           {LoginNames::banner, {2, 3, 308, 54}, {}},
                           {LoginNames::accountLabel, {15, 67, 66, 16}, "管理员帐号："},
                           {LoginNames::accountEdit, {85, 65, 120, 20}, {}},
                           {LoginNames::passwordLabel, {15, 92, 66, 16}, "管理员密码："},
                           {LoginNames::passwordEdit, {85, 90, 120, 20}, {}},
                           {LoginNames::loginButton, {210, 65, 88, 45}, "登  陆"},
                           {LoginNames::hintLabel, {16, 119, 280, 16}, "欢迎使用澜汀网络服务器管理系统！"},
                       });
    QVERIFY(!child<QLabel>(login, LoginNames::banner)->pixmap().isNull());
    QCOMPARE(child<QLineEdit>(login, LoginNames::accountEdit)->accessibleName(), QStringLiteral("管理员帐号"));
    QCOMPARE(child<QLineEdit>(login, LoginNames::passwordEdit)->accessibleName(), QStringLiteral("管理员密码"));
}

void TstStartup::mainWindowLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QRect>("shown"); // after the relayout at the first size, 600 x 450
    QTest::addColumn<QString>("caption");
    QTest::newRow("frame") << MainNames::frame << QRect(2, 3, 588, 369) << QRect(2, 3, 592, 396) << "服务器列表";
    QTest::newRow("show all") << MainNames::showAllButton << QRect(380, -1, 110, 20) << QRect(380, -1, 110, 20)
                              << "所有服务器列表";
    QTest::newRow("list") << MainNames::serverList << QRect(2, 22, 584, 321) << QRect(2, 21, 588, 348) << "";
    QTest::newRow("search field") << MainNames::searchField << QRect(4, 346, 82, 20) << QRect(4, 372, 82, 20)
                                  << "服务器编号";
    QTest::newRow("search text") << MainNames::searchText << QRect(89, 346, 150, 20) << QRect(89, 372, 150, 20) << "";
    QTest::newRow("search button") << MainNames::searchButton << QRect(242, 346, 60, 20) << QRect(243, 372, 60, 20)
                                   << "搜索";
    QTest::newRow("customer") << MainNames::customerCombo << QRect(318, 346, 82, 20) << QRect(318, 372, 82, 20)
                              << "请选择客户";
    QTest::newRow("customer button") << MainNames::customerButton << QRect(404, 346, 60, 20) << QRect(404, 372, 60, 20)
                                     << "搜索";
    QTest::newRow("customer 1") << MainNames::customerCombo1 << QRect(80, 2, 90, 20) << QRect(80, 2, 90, 20)
                                << "请选择客户";
    QTest::newRow("customer button 1") << MainNames::customerButton1 << QRect(172, 2, 60, 20) << QRect(172, 2, 60, 20)
                                       << "搜索";
    QTest::newRow("add") << MainNames::addButton << QRect(234, 2, 72, 20) << QRect(234, 2, 72, 20) << "添加列表";
    QTest::newRow("settings") << MainNames::settingsButton << QRect(308, 2, 72, 20) << QRect(308, 2, 72, 20)
                              << "功能设置";
    QTest::newRow("status bar") << MainNames::statusBar << QRect(0, 426, 594, 20) << QRect(0, 426, 594, 20) << "";
}

void TstStartup::mainWindowLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, designed);
    QFETCH(QRect, shown);
    QFETCH(QString, caption);
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    QWidget *w = child<QWidget>(&main, name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), designed);
    main.show();
    QCOMPARE(main.size(), QSize(600, 450));
    QCOMPARE(w->geometry(), shown);
    if (auto *button = qobject_cast<QPushButton *>(w))
        QCOMPARE(button->text(), caption);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QCOMPARE(combo->currentText(), caption);
        // The customer choosers take typing (completed from their items); the search field does not.
        QCOMPARE(combo->isEditable(), combo->objectName().startsWith(QStringLiteral("客户组合框")));
        QVERIFY(!combo->accessibleName().isEmpty());
    }
    if (auto *box = qobject_cast<QGroupBox *>(w))
        QCOMPARE(box->title(), caption);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        QVERIFY(!edit->accessibleName().isEmpty());
}

void TstStartup::mainWindowListAndMenu()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    ReportList *list = main.serverList();
    const QStringList titles = {"编号", "服务器IP", "所在机柜", "上架时间", "到期时间", "下架时间", "客户", "备注"};
    const QList<int> widths = {50, 100, 70, 100, 100, 100, 80, 50};
    QCOMPARE(list->model()->columnCount(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(list->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
        QCOMPARE(list->columnWidth(i), widths[i]);
    }
    // The four fields, then the expiring-servers search, the search by any part and by address block.
    QCOMPARE(comboItems(child<QComboBox>(&main, MainNames::searchField)),
             (QStringList{"服务器编号", "服务器IP", "客户名称", "所在机柜", "到期天数", "包含文字", "IP 段"}));
    QMenu *menu = child<QMenu>(&main, MainNames::menu);
    QVERIFY(menu && !menu->isVisible());
    QStringList items;
    for (QAction *a : menu->actions())
        if (a->isVisible()) // the items for several selected rows are shown only then
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, (QStringList{"查看数据", "修改数据", "删除数据", "-", "关于澜汀", "导出列表…", "导入表格…",
                                 "已删除的服务器…", "操作记录…"}));
    QVERIFY(child<QStatusBar>(&main, MainNames::statusBar)->currentMessage().isEmpty());
    QVERIFY(!main.windowIcon().isNull());
    QVERIFY(main.windowIcon().availableSizes().size() >= 10);
}

void TstStartup::mainWindowSizeBounds()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    QCOMPARE(main.minimumSize(), QSize(596, 401));
    QCOMPARE(main.maximumSize(), QSize(2000, 1600));
    main.show();
    main.resize(100, 100);
    QCOMPARE(main.size(), QSize(596, 401));
    main.resize(4000, 3000);
    QCOMPARE(main.size(), QSize(2000, 1600));
}

void TstStartup::skinAppliedWhenPresentAndHarmlessWhenMissing()
{
    {
        TempRegister reg;
        MainWindow main(reg.programDir());
        waitForLists();
        QVERIFY(qApp->styleSheet().isEmpty());
        QCOMPARE(main.loginWindow()->hint(), LoginTexts::welcome);
    }
    TempRegister reg;
    QDir().mkpath(reg.programDir() + "/skin");
    QVERIFY(QFile::copy(QStringLiteral(KAVRO_SOURCE_DIR "/resources/skin/qq2008.she"),
                        reg.programDir() + "/skin/qq2008.she"));
    MainWindow main(reg.programDir());
    waitForLists();
    QVERIFY(qApp->styleSheet().contains("QPushButton"));
    QCOMPARE(main.loginWindow()->hint(), LoginTexts::welcome);
    QCOMPARE(main.serverList()->rowCount(), 0);
}

void TstStartup::closingLoginEndsProgramInOrder()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    QPointer<LoginWindow> login = main.loginWindow();
    QTimer::singleShot(0, login, [login] { login->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); }); // only if nothing ended the loop
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(main.isShutDown());
    QVERIFY(QSqlDatabase::connectionNames().isEmpty()); // the register's connections are closed
}

void TstStartup::closingMainAfterLoginEndsProgramInOrder()
{
    TempRegister reg;
    MainWindow main(reg.programDir());
    waitForLists();
    typeInto(main.loginWindow(), "admin", "kavro2008");
    pressLogin(main.loginWindow());
    QVERIFY(main.isVisible());
    QTimer::singleShot(0, &main, [&main] { main.close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    QCOMPARE(main.minimumSize(), QSize(0, 0)); // the size bounds were taken off first
}

void TstStartup::realProgramStartsWithoutCreatingItsDatabase()
{
    // The real executable in a program directory with a Chinese name and a blank, and no database.
    TempRegister reg(TempRegister::NoFile);
    const QString program = copiedProgram("kavro", reg.programDir());
    QVERIFY(!program.isEmpty());
    QProcess kavro;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    kavro.setProcessEnvironment(env);
    kavro.start(program, {});
    QVERIFY(kavro.waitForStarted(10000));
    QVERIFY(!kavro.waitForFinished(1500)); // waiting at the login window
    QCOMPARE(kavro.state(), QProcess::Running);
    kavro.kill();
    kavro.waitForFinished(10000);
    QVERIFY(!QFileInfo::exists(reg.dbPath()));
    QVERIFY(QDir(reg.programDir() + "/db").isEmpty());
}

void TstStartup::commandLineSaysWhatWasWrong_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args"); // DB stands for a new register
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");    // on standard output or error
    QTest::addColumn<bool>("wholeUsage"); // the usage of every command
    QTest::newRow("kavro --version") << "kavro" << QStringList{"--version"} << 0 << "kavro 1.0" << false;
    QTest::newRow("kavro-db --version") << "kavro-db" << QStringList{"--version"} << 0 << "kavro-db 1.0" << false;
    QTest::newRow("unknown sort column")
        << "kavro-db" << QStringList{"export", "DB", "OUT.csv", "--sort", "价格"} << 2
        << "the columns are: 编号 服务器IP 所在机柜 上架时间 到期时间 下架时间 客户 备注" << false;
    QTest::newRow("days not a number") << "kavro-db" << QStringList{"expiring", "DB", "--within", "abc"} << 2
                                       << "--within needs a whole number of days from 0 to 3650, not \"abc\"" << false;
    QTest::newRow("check of a missing file")
        << "kavro-db" << QStringList{"check", "MISSING"} << 1 << "does not exist" << false;
    QTest::newRow("export of an unknown customer")
        << "kavro-db" << QStringList{"export", "DB", "OUT.csv", "--customer", "无此客户"} << 1
        << "has no customer named \"无此客户\"; nothing was written" << false;
    QTest::newRow("a known command, wrong arguments")
        << "kavro-db" << QStringList{"init", "DB", "MISSING"} << 2 << "kavro-db init: needs one register (DB)" << false;
    QTest::newRow("unknown command") << "kavro-db" << QStringList{"frobnicate"} << 2 << "usage:" << true;
    QTest::newRow("no command") << "kavro-db" << QStringList{} << 2 << "usage:" << true;
    // --help asks; it makes nothing and goes to standard output.
    QTest::newRow("--help") << "kavro-db" << QStringList{"--help"} << 0 << "kavro-db init DB" << true;
    QTest::newRow("init --help") << "kavro-db" << QStringList{"init", "--help"} << 0 << "kavro-db init DB" << false;
    QTest::newRow("--help after the arguments")
        << "kavro-db" << QStringList{"check", "DB", "--help"} << 0 << "kavro-db check DB" << false;
    QTest::newRow("an unknown option is named")
        << "kavro-db" << QStringList{"init", "--bogus"} << 2 << "unknown option --bogus" << false;
    QTest::newRow("an unknown option of export")
        << "kavro-db" << QStringList{"export", "DB", "OUT.csv", "-x"} << 2 << "unknown option -x" << false;
    QTest::newRow("a path beginning with - after --")
        << "kavro-db" << QStringList{"init", "--", "-new.mdb"} << 0 << "created" << false;
    // Both programs answer these without a display (none is set for any row).
    QTest::newRow("kavro --help") << "kavro" << QStringList{"--help"} << 0 << "usage: kavro" << false;
    QTest::newRow("an option missing its value")
        << "kavro-db" << QStringList{"expiring", "DB", "--within"} << 2 << "--within" << false;
    QTest::newRow("a mistyped option with one dash is named whole")
        << "kavro-db" << QStringList{"check", "DB", "-bogus"} << 2 << "unknown option -bogus" << false;
    QTest::newRow("an option's value may begin with -")
        << "kavro-db" << QStringList{"expiring", "DB", "--contains", "-x"} << 0 << "服务器编号" << false;
    QTest::newRow("an option given as --name=VALUE")
        << "kavro-db" << QStringList{"expiring", "DB", "--within=abc"} << 2
        << "--within needs a whole number of days from 0 to 3650, not \"abc\"" << false;
}

void TstStartup::commandLineSaysWhatWasWrong()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(bool, wholeUsage);
    QTemporaryDir dir;
    const QString db = dir.filePath("reg.mdb");
    QProcess init;
    init.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"init", db});
    QVERIFY(init.waitForFinished(60000) && init.exitCode() == 0);
    for (QString &a : args) {
        if (a == "DB")
            a = db;
        else if (a == "OUT.csv")
            a = dir.filePath("out.csv");
        else if (a == "MISSING")
            a = dir.filePath("missing.mdb");
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/") + program, args);
    QVERIFY(p.waitForFinished(60000));
    const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(p.readAllStandardError());
    const QString out = stdOut + stdErr;
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(out.contains(said), qPrintable(out));
    if (args.contains("--help")) {
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"reg.mdb"}); // nothing named --help
    }
    if (args.contains("-new.mdb"))
        QVERIFY(QFile::exists(dir.filePath("-new.mdb")));
    // The whole usage only for a missing or unknown command; a known one shows its own lines.
    QCOMPARE(out.contains("kavro-db restore BACKUP [DB]"), wholeUsage);
    QVERIFY(!QFile::exists(dir.filePath("out.csv")));
}

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
