// Accounts: what each role may do (through the register, the windows and kavro-db), passwords kept
// only as hashes, the login throttle, the last 管理员, and who made each change.
#include "accounts/accountswindow.h"
#include "accounts/accountswindow_names.h"
#include "core/accounts.h"
#include "core/appstate.h"
#include "core/engine/postgres/postgresaccounts.h"
#include "core/engine/schemaddl.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "history/activitywindow.h"
#include "history/historywindows_names.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "settings/settingswindow.h"
#include "settings/settingswindow_names.h"
#include "testsupport.h"
#include "widgets/messagebox.h"
#include "widgets/passworddialog.h"
#include "widgets/reportlist.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QUrl>
#include <QUrlQuery>

namespace {
// The team of four the register is tried with: two operators, a lead, finance.
struct Person {
    // The texts are UTF-8 bytes, so they need QString::fromUtf8 or Qt's implicit conversion, never
    // a Latin-1 one.
    const char *account, *name;
    Role role;
    const char *password;
};
// Cases pick people by index (0 lead, 1 ops1, 3 finance) and test data rows carry these indexes,
// so the order must stay. The passwords hold a space, an apostrophe and Chinese letters, which
// takes quoting and encoding through each path that handles them.
const Person kTeam[] = {{"lead", "王组长", Role::Admin, "Lead-pass1"},
                        {"ops1", "张三", Role::Operator, "ops1-密码"},
                        {"ops2", "李四", Role::Operator, "ops2 pass"},
                        {"finance", "赵会计", Role::ReadOnly, "fin'pass"}};

// Adds the team beside the administrator that a new register already has. No account is acted for,
// and the accounts are still expected to go in. The last two flags of Account are disabled and
// must change password, both off here. A failed check returns from this helper only.
void addTeam(const TempRegister &reg)
{
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    for (const Person &p : kTeam)
        QVERIFY(db.addAccount(Account{p.account, p.name, p.role, false, false}, p.password).ok());
}

// The first of the team with that role, so Operator gives ops1 and never ops2; cases rely on this
// when they use ops2 as the account being changed. A role nobody has gives a default Account.
Account accountOf(Role role)
{
    for (const Person &p : kTeam)
        if (p.role == role)
            return Account{p.account, p.name, p.role, false, false};
    return {};
}

// A code of -1 means that the program did not start or did not finish in time, which no expected
// exit code in these cases equals.
struct Ran {
    int code = -1;
    QString out, err;
};
// Runs the real kavro-db program and collects its exit code and both outputs. It works on the same
// register through a process of its own, so what it reports has gone through the stored data and
// not through this process's state.
Ran kavroDb(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), args);
    p.write(input);
    // Closing the channel gives the program an end of input, so one that asks for a password it
    // was not given stops reading instead of waiting for more.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Every text the register stores, in every table.
QStringList everyStoredText(const TempRegister &reg)
{
    // Serves two purposes: searching the stored data for a password, and a snapshot to compare
    // before and after an action. The table list is fixed, so a new table that stores texts has to
    // be added here to be covered.
    QStringList texts;
    for (const char *table : {"data", "kehu", "admin", "yonghu", "denglu", "jilu"})
        for (const QStringList &row : reg.rows(QStringLiteral("SELECT * FROM ") + QLatin1String(table)))
            texts << row;
    return texts;
}

// ---- people signing in as the server's own roles ----

#define SERVER_ONLY()                                                                                                  \
    do {                                                                                                               \
        if (!TempRegister::onServer())                                                                                 \
            QSKIP("the database server's own roles");                                                                  \
    } while (false)

// The register's URI naming no user: each desk's login gives it.
QString signInUri(const TempRegister &reg)
{
    QUrl uri(reg.dbPath());
    QUrlQuery query(uri);
    query.removeQueryItem(QStringLiteral("user"));
    uri.setQuery(query);
    return uri.toString();
}

QString databaseOf(const TempRegister &reg)
{
    // The path of the URI is the database name after a slash: /kavro_4711_1 gives kavro_4711_1.
    return QUrl(reg.dbPath()).path().mid(1);
}

// The test cluster trusts its roles; the members of the register's groups give their password
// there, as on a real server (see scripts/pg-cluster.sh).
void passwordsChecked(const TempRegister &reg)
{
    // Roles belong to the whole cluster, so an earlier register may have made this one already,
    // and CREATE ROLE has no IF NOT EXISTS of its own; hence the test inside a DO block.
    TempRegister::execAt(reg.dbPath(), "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                       "'kavro_password_checked') THEN CREATE ROLE kavro_password_checked; END IF; "
                                       "END $$");
    // The groups are granted the role, so their members hold it through them, including accounts
    // added later. Joining with quote, comma, quote turns the names a and b into "a", "b" between
    // the outer quotes.
    const QStringList groups = serverGroupNames(databaseOf(reg));
    TempRegister::execAt(
        reg.dbPath(),
        QStringLiteral("GRANT kavro_password_checked TO \"%1\"").arg(groups.join(QStringLiteral("\", \""))));
}

// Statements as one role, signed in with its password; which of them the server took (each in a
// transaction rolled back, so that one does not change what the next meets).
QList<bool> tryAs(const TempRegister &reg, const QString &account, const QString &password,
                  const QStringList &statements)
{
    const QUrl uri(reg.dbPath());
    QList<bool> took;
    {
        // Connects through the plain Qt driver and not the program's own connection code, so the
        // answers are the server's alone. The socket folder comes from the host item of the
        // register's URI.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("as-role"));
        db.setHostName(QUrlQuery(uri).queryItemValue(QStringLiteral("host")));
        db.setDatabaseName(databaseOf(reg));
        db.setUserName(account);
        db.setPassword(password);
        if (!db.open())
            qWarning("%s cannot connect: %s", qPrintable(account), qPrintable(db.lastError().text()));
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            db.transaction();
            // With no connection the statement counts as not taken, so a wrong password yields
            // false for each statement. PostgreSQL also ignores everything after an error until
            // the transaction ends; without the rollback, one refused statement would make the
            // following ones look refused too.
            took << (db.isOpen() && q.exec(sql));
            q.finish();
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("as-role"));
    return took;
}

// The main window shows itself only after a login that passed, so its visibility is the test. A
// failure returns from here alone; a case that goes on to use the login has to ask
// QTest::currentTestFailed.
void logInAs(MainWindow &main, const Person &p)
{
    logIn(main, QString::fromUtf8(p.account), QString::fromUtf8(p.password));
    QVERIFY(main.isVisible());
}
} // namespace

class TstAccounts : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again before each of its data rows, so no
    // row sees the login, layout or queued dialog answers of the one before.
    void init() { resetProgramState(); }

    void roleByAction_data();
    void roleByAction();
    void windowsShowWhatTheRoleMay_data();
    void windowsShowWhatTheRoleMay();
    void noClearPasswordAnywhere();
    void olderRegisterUpgraded();
    void throttleSurvivesARestart();
    void lastAdministratorStays();
    void firstPasswordIsChangedAtTheFirstLogin();
    void accountsWindow();
    void userCommand();
    void changesNameTheirAccount();
    void activityWindowFiltersAndPages();
    void serverChecksEachPersonsPassword();
    void serverKeepsTheAccounts();
    void plainSqlAsEachRole_data();
    void plainSqlAsEachRole();
    void readOnlyRoleThroughKavroDb();
    void ownerWhoMayNotMakeRoles();
};

// ---- what each role may do ----

void TstAccounts::roleByAction_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("allowed");
    const QStringList actions = {"add server",      "modify server", "delete server",  "restore server",
                                 "import servers",  "add customer",  "change contact", "rename customer",
                                 "delete customer", "add account",   "set role",       "reset password",
                                 "disable account", "set admin"};
    // What an operator may do with servers and customers. Renaming or deleting a customer and
    // everything about accounts is left out, so 7 of the 14 actions are expected to be allowed.
    const QStringList operatorMay = {"add server",     "modify server", "delete server", "restore server",
                                     "import servers", "add customer",  "change contact"};
    // One row for each pair of role and action. A 管理员 may do each action, an operator those listed
    // above, and for 只读 the expression is false throughout. Each name must also be a key of the
    // map in roleByAction.
    for (Role role : kRoles)
        for (const QString &action : actions)
            QTest::newRow(qPrintable(roleName(role) + ": " + action))
                << int(role) << action
                << (role == Role::Admin || (role == Role::Operator && operatorMay.contains(action)));
}

// Tries one action as one role on a register of its own and compares every stored text before and
// after. An allowed action must change something; a denied one must say so with the role's name
// and leave the register as it was.
void TstAccounts::roleByAction()
{
    QFETCH(int, role);
    QFETCH(QString, action);
    QFETCH(bool, allowed);
    TempRegister reg;
    addTeam(reg);
    QVERIFY(reg.exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '甲公司', '')"));
    QVERIFY(
        reg.exec("INSERT INTO data (F_KH, F_IP, F_BZ) VALUES ('甲公司', '10.0.0.1', ''), ('甲公司', '10.0.0.2', '')"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // The first server is the one to modify or delete; the last is deleted beforehand to give the
    // restore action its entry. That is why two servers are inserted.
    const qint64 key = db.serverKeys({}).value.front();
    const qint64 customer = [&] {
        for (const CustomerRecord &c : db.customers().value)
            if (c.name == "甲公司")
                return c.key;
        // A key of -1 stands for a customer not found, so the customer actions would then fail
        // instead of hitting another row.
        return qint64(-1);
    }();
    QVERIFY(db.deleteServer(db.serverKeys({}).value.back()).ok()); // a deletion to restore
    const HistoryEntry deletion = db.deletedServers().value.front();
    // The snapshot comes after the preparations, which run with no account set, and before actFor
    // puts the role's limits on. Taken earlier, it would differ through the prepared deletion
    // alone.
    const QStringList before = everyStoredText(reg);
    db.actFor(accountOf(Role(role)));
    QCOMPARE(db.isWritable(), Role(role) != Role::ReadOnly);
    ServerRecord server = db.server(key).value;
    server.remark = "改了";
    ServerRecord added;
    added.ip = "10.0.0.9";
    // Building the map runs nothing: each entry is a closure over the values above, and just the
    // one named by the row is called. They return different types, so each is reduced to its
    // Status. The account actions aim at ops2, who is not the person acting in any row.
    const std::map<QString, std::function<Status()>> act = {
        {"add server", [&] { return db.addServer(added).status; }},
        {"modify server", [&] { return db.updateServer(server, false); }},
        {"delete server", [&] { return db.deleteServer(key); }},
        {"restore server", [&] { return db.restoreServer(deletion).status; }},
        {"import servers", [&] { return db.addServersWithCustomers({added}, {"新客户"}); }},
        {"add customer", [&] { return db.addCustomer("乙公司", ""); }},
        {"change contact", [&] { return db.changeCustomer(customer, "甲公司", "电话"); }},
        {"rename customer", [&] { return db.changeCustomer(customer, "丙公司", ""); }},
        {"delete customer", [&] { return db.deleteCustomer(customer); }},
        {"add account",
         [&] {
             return db.addAccount(Account{"new", "", Role::ReadOnly, false, true}, "pw");
         }},
        {"set role", [&] { return db.setRole("ops2", Role::ReadOnly); }},
        {"reset password", [&] { return db.setPassword("ops2", "pw", true); }},
        {"disable account", [&] { return db.setDisabled("ops2", true); }},
        {"set admin", [&] { return db.resetAdministrator("lead", "pw"); }},
    };
    // An action name without an entry makes at throw, so a name added to the data but not here
    // cannot pass unnoticed.
    const Status done = act.at(action)();
    if (allowed) {
        QVERIFY2(done.ok(), qPrintable(done.reason));
        QVERIFY(everyStoredText(reg) != before);
    } else {
        QCOMPARE(done.fault, Fault::Denied);
        // The reason has to name the role that was refused, so that the person reading it learns
        // why.
        QVERIFY2(done.reason.contains(roleName(Role(role))), qPrintable(done.reason));
        QCOMPARE(everyStoredText(reg), before);
    }
}

void TstAccounts::windowsShowWhatTheRoleMay_data()
{
    QTest::addColumn<int>("person");
    for (int i = 0; i < 4; ++i)
        QTest::newRow(kTeam[i].account) << i;
}

// Logs in as each person of the team and checks that the controls offered match the role. This
// covers what is shown and enabled; roleByAction covers what the register itself refuses.
void TstAccounts::windowsShowWhatTheRoleMay()
{
    QFETCH(int, person);
    const Person &p = kTeam[person];
    TempRegister reg;
    addTeam(reg);
    MainWindow main(reg.programDir());
    waitForLists();
    logInAs(main, p);
    QCOMPARE(appState().adminAccount, QString::fromUtf8(p.account));
    // The status bar names who is logged in and the role.
    auto *who = child<QLabel>(&main, MainNames::accountLabel);
    // The name is followed by the role in full-width brackets, as in 张三（操作员） for ops1.
    QCOMPARE(who->text(), QStringLiteral("%1（%2）").arg(QString::fromUtf8(p.name), roleName(p.role)));
    const bool changes = p.role != Role::ReadOnly;
    QCOMPARE(child<QPushButton>(&main, MainNames::addButton)->isEnabled(), changes);
    // Actions are looked up by their visible text. An item missing from the menu reads as false,
    // so the reading items below must both exist and be enabled.
    QMap<QString, bool> enabled;
    for (QAction *a : main.listMenu()->actions())
        enabled[a->text()] = a->isEnabled();
    for (const char *item : {"修改数据", "删除数据", "导入表格…"})
        QVERIFY2(enabled.value(item) == changes, item);
    for (const char *item : {"查看数据", "导出列表…", "操作记录…", "已删除的服务器…"})
        QVERIFY(enabled.value(item));
    // The settings window is built but never shown, and it is deleted with this pointer at the end
    // of the case.
    auto settings = main.makeSettingsWindow();
    auto button = [&](const QString &name) { return child<QPushButton>(settings.get(), name); };
    QCOMPARE(button(SettingsNames::addButton)->isEnabled(), changes);
    QCOMPARE(button(SettingsNames::modifyButton)->isEnabled(), changes);
    QCOMPARE(button(SettingsNames::deleteButton)->isEnabled(), p.role == Role::Admin);
    // isVisible would be false for each control of a window that is not shown; isVisibleTo tells
    // whether the button would appear once its window does.
    QCOMPARE(button(SettingsNames::accountsButton)->isVisibleTo(settings.get()), p.role == Role::Admin);
    // Everybody changes their own password, 只读 included.
    QVERIFY(button(SettingsNames::changeAdminButton)->isEnabled());
}

// ---- passwords ----

void TstAccounts::noClearPasswordAnywhere()
{
    // Sends a password through each of several ways of setting one, then searches the stored texts
    // for every password used. Logins in between prove that the changes took effect, so a clean
    // search cannot come from a change that never happened.
    TempRegister reg;
    // Each password the case uses has to be listed here, for the search below looks for these and
    // no others. The default one of a new register is included.
    const QStringList used = {kDefaultAdminPassword, "Lead-pass1", "ops1-密码", "ops2 pass",  "fin'pass",
                              "set-admin-pw",        "changed-1",  "reset-2",   "older-admin"};
    addTeam(reg);
    // set-admin, a person's own change, a reset by a 管理员, an account by kavro-db.
    QCOMPARE(kavroDb({"set-admin", reg.dbPath(), "lead"}, "set-admin-pw\n").code, 0);
    {
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        // A person changes their own password by giving the old one; a 管理员 sets another's without
        // it. actFor switches the same open register from one to the other.
        db.actFor(accountOf(Role::Operator));
        QVERIFY(db.changeOwnPassword("ops1-密码", "changed-1").ok());
        db.actFor(accountOf(Role::Admin));
        QVERIFY(db.setPassword("ops2", "reset-2", true).ok());
        QCOMPARE(db.checkLogin("ops1", "changed-1").value.outcome, RegisterDb::Login::Outcome::Passed);
        QCOMPARE(db.checkLogin("lead", "set-admin-pw").value.outcome, RegisterDb::Login::Outcome::Passed);
    }
    const Ran added = kavroDb({"user", "add", reg.dbPath(), "newbie", "--role", "只读"}, "older-admin\n");
    QCOMPARE(added.code, 0);
    // The password must not be echoed either, since output of a command can end up in a terminal's
    // scrollback or a log.
    QVERIFY(!added.out.contains("older-admin") && !added.err.contains("older-admin"));
    // No stored text holds any of them; every hash is Argon2id with a salt of its own.
    for (const QString &text : everyStoredText(reg))
        for (const QString &password : used)
            QVERIFY2(!text.contains(password), qPrintable(text));
    QSet<QString> salts;
    const QList<QStringList> hashes = reg.rows("SELECT Y_MM FROM yonghu");
    for (const QStringList &row : hashes) {
        QVERIFY2(row[0].startsWith("$argon2id$v=19$m=65536,t=2,p=1$"), qPrintable(row[0]));
        // Splitting $argon2id$v=19$m=65536,t=2,p=1$salt$hash at the dollar signs gives an empty
        // part 0, the name, version and parameters as 1 to 3, and the salt as part 4. Two accounts
        // sharing a salt would make the set smaller than the list.
        salts << row[0].section('$', 4, 4);
    }
    QCOMPARE(salts.size(), hashes.size());
    // Table admin holds the administrator set-admin set, with that same hash.
    QCOMPARE(reg.rows("SELECT U_ZH, U_MM FROM admin"),
             (QList<QStringList>{{"lead", reg.rows("SELECT Y_MM FROM yonghu WHERE Y_ZH = 'lead'").value(0).value(0)}}));
}

void TstAccounts::olderRegisterUpgraded()
{
    // Turns a new register back into the older form, checks that it can still be logged in to,
    // upgrades it with kavro-db and checks that the same passwords work from hashes.
    TempRegister reg;
    // As registers made before accounts are: table admin with its password in clear, two rows.
    for (const char *sql : {"DROP TABLE yonghu", "DROP TABLE denglu", "UPDATE admin SET U_MM='kavro2008'",
                            "INSERT INTO admin (U_ZH, U_MM) VALUES ('值班', '值班密码')"})
        QVERIFY(reg.exec(sql));
    {
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        QVERIFY(!db.hasAccounts());
        // Without the accounts table the login is checked against table admin. clearPassword
        // reports that the match was with a password stored as it is, not with a hash.
        const Read<RegisterDb::Login> login = db.checkLogin("值班", "值班密码");
        QCOMPARE(login.value.outcome, RegisterDb::Login::Outcome::Passed);
        QVERIFY(login.value.clearPassword);
    }
    const Ran upgraded = kavroDb({"upgrade", reg.dbPath()});
    QCOMPARE(upgraded.code, 0);
    QVERIFY2(upgraded.out.contains("yonghu"), qPrintable(upgraded.out));
    // Every table is searched, not just the one upgraded, so a clear password copied into the new
    // accounts or into the history would be found too.
    for (const QString &text : everyStoredText(reg))
        QVERIFY(!text.contains("kavro2008") && !text.contains("值班密码"));
    // Each administrator an enabled 管理员, logging in with the password it had.
    QCOMPARE(reg.rows("SELECT Y_ZH, Y_JS, Y_TY FROM yonghu ORDER BY Y_ZH"),
             (QList<QStringList>{{"admin", "管理员", ""}, {"值班", "管理员", ""}}));
    // A new object opened after the upgrade. The one above looked at the register while it had no
    // accounts and is closed by the end of its scope.
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasAccounts());
    for (const auto &[account, password] : {std::pair{"admin", "kavro2008"}, std::pair{"值班", "值班密码"}}) {
        const Read<RegisterDb::Login> login = db.checkLogin(account, password);
        QCOMPARE(login.value.outcome, RegisterDb::Login::Outcome::Passed);
        // The same account and password pass as before, but now through a hash.
        QVERIFY(!login.value.clearPassword);
    }
    // A second upgrade has nothing to do.
    QVERIFY(kavroDb({"upgrade", reg.dbPath()}).out.contains("nothing"));
}

// ---- wrong passwords ----

void TstAccounts::throttleSurvivesARestart()
{
    // Checks that the count of wrong tries lives in the register, not in the running program, and
    // that an account that does not exist is held back exactly as a real one is, so the wait gives
    // nothing away.
    TempRegister reg;
    addTeam(reg);
    using Outcome = RegisterDb::Login::Outcome;
    for (const QString &account : {QStringLiteral("ops1"), QStringLiteral("nobody")}) {
        {
            RegisterDb db;
            QVERIFY(db.open(reg.dbPath()).ok());
            // The free tries are each refused at once. The object then closes at the end of the
            // scope, which stands for ending the program.
            for (int i = 0; i < kFreeLoginTries; ++i)
                QCOMPARE(db.checkLogin(account, "wrong").value.outcome, Outcome::Refused);
        }
        // Started again: the sixth try waits, the right password too, for an account or none alike.
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        const Read<RegisterDb::Login> waits = db.checkLogin(account, "ops1-密码");
        QCOMPARE(waits.value.outcome, Outcome::Wait);
        // The first wait is exactly one second.
        QVERIFY(waits.value.waitSeconds >= 1 && waits.value.waitSeconds <= 1);
        // The wait over (its end moved back rather than waited for), each wrong try doubles it.
        for (int wait : {2, 4, 8, 16, 30, 30}) {
            // Setting the stored time to the year 2000 ends the wait at once while keeping the
            // count, so the case needs no sleeping.
            QVERIFY(reg.exec("UPDATE denglu SET D_SJ = '2000-01-01T00:00:00.000Z'"));
            QCOMPARE(db.checkLogin(account, "wrong").value.outcome, Outcome::Refused);
            // The wrong try just made counted; this one comes too early and only reads out the
            // wait. If it counted as well, the waits would grow faster than the list says.
            const Read<RegisterDb::Login> next = db.checkLogin(account, "wrong");
            QCOMPARE(next.value.outcome, Outcome::Wait);
            // One second less is accepted, because the clock may pass a second between the two
            // calls.
            QVERIFY2(next.value.waitSeconds <= wait && next.value.waitSeconds >= wait - 1,
                     qPrintable(QString::number(next.value.waitSeconds)));
        }
    }
    // A right password after the wait starts the count over.
    QVERIFY(reg.exec("UPDATE denglu SET D_SJ = '2000-01-01T00:00:00.000Z'"));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QCOMPARE(db.checkLogin("ops1", "ops1-密码").value.outcome, Outcome::Passed);
    // The passed login removes the row of ops1, while nobody, who cannot pass, keeps one with its
    // count.
    QCOMPARE(reg.rows("SELECT D_ZH FROM denglu"), (QList<QStringList>{{"nobody"}}));
    // The login window says the wait and nothing about whether the account exists.
    MainWindow main(reg.programDir());
    waitForLists();
    // The stored time was moved back for both accounts, so nobody gets one try that is refused as
    // an ordinary wrong login. That try starts the longest wait, and the next one is told 30
    // seconds.
    logIn(main, "nobody", "x");
    QCOMPARE(main.loginWindow()->hint(), LoginTexts::wrongLogin);
    logIn(main, "nobody", "x");
    QCOMPARE(main.loginWindow()->hint(), LoginTexts::wait.arg(30));
    // The count is kept for each account: ops2 has no wrong tries yet and is refused without a
    // wait.
    logIn(main, "ops2", "wrong");
    QCOMPARE(main.loginWindow()->hint(), LoginTexts::wrongLogin);
}

void TstAccounts::lastAdministratorStays()
{
    // A new register has one enabled 管理员, named admin. Taking away the role or disabling the
    // account would leave nobody able to manage accounts, so both are refused until a second one
    // exists.
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QCOMPARE(db.setRole("admin", Role::Operator).fault, Fault::LastAdministrator);
    QCOMPARE(db.setDisabled("admin", true).fault, Fault::LastAdministrator);
    QVERIFY(db.addAccount(Account{"second", "", Role::Admin, false, false}, "pw").ok());
    // With second enabled admin may go, and the same protection passes to second: what counts is
    // the enabled ones, so a disabled admin does not help.
    QVERIFY(db.setDisabled("admin", true).ok());
    QCOMPARE(db.setRole("second", Role::ReadOnly).fault, Fault::LastAdministrator);
    QCOMPARE(db.setDisabled("second", true).fault, Fault::LastAdministrator);
    QVERIFY(db.setDisabled("admin", false).ok());
    // A 管理员 who gives up the role may do only what the new one may, from that moment.
    db.actFor(Account{"second", "", Role::Admin, false, false});
    // Allowed because admin has just been enabled again. The object acts for second, so its own
    // permissions have to follow the stored role at once; otherwise the next call would still
    // succeed.
    QVERIFY(db.setRole("second", Role::ReadOnly).ok());
    QVERIFY(!db.may(Permission::ManageAccounts));
    QVERIFY(!db.isWritable());
    QCOMPARE(db.setRole("admin", Role::Operator).fault, Fault::Denied);
    QCOMPARE(reg.rows("SELECT Y_ZH, Y_JS, Y_TY FROM yonghu ORDER BY Y_ZH"),
             (QList<QStringList>{{"admin", "管理员", ""}, {"second", "只读", ""}}));
    // kavro-db says so too, and changes nothing.
    const Ran refused = kavroDb({"user", "role", reg.dbPath(), "admin", "operator"});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("last enabled 管理员"), qPrintable(refused.err));
    QCOMPARE(kavroDb({"user", "disable", reg.dbPath(), "admin"}).code, 1);
    QCOMPARE(reg.rows("SELECT Y_JS, Y_TY FROM yonghu WHERE Y_ZH = 'admin'"), (QList<QStringList>{{"管理员", ""}}));
}

void TstAccounts::firstPasswordIsChangedAtTheFirstLogin()
{
    // An account made with the must-change flag logs in through the window. The dialog's answers
    // are queued before each login, as it would otherwise wait for a person.
    TempRegister reg;
    {
        RegisterDb db;
        QVERIFY(db.open(reg.dbPath()).ok());
        QVERIFY(db.addAccount(Account{"ops1", "张三", Role::Operator, false, true}, "first-pw").ok());
    }
    MainWindow main(reg.programDir());
    waitForLists();
    // Giving up the new password: no login.
    PasswordDialog::setNextAnswer(std::nullopt);
    logIn(main, "ops1", "first-pw");
    QVERIFY(!main.isVisible());
    QCOMPARE(main.loginWindow()->hint(), LoginTexts::changeFirst);
    QCOMPARE(PasswordDialog::asked().size(), 1);
    PasswordDialog::setNextAnswer(QStringLiteral("my-own"));
    logIn(main, "ops1", "first-pw");
    QVERIFY(main.isVisible());
    // The flag is an empty text once the password is changed, so the next login does not ask
    // again. Afterwards only the new password passes.
    QCOMPARE(reg.rows("SELECT Y_GM FROM yonghu WHERE Y_ZH = 'ops1'"), (QList<QStringList>{{""}}));
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QCOMPARE(db.checkLogin("ops1", "my-own").value.outcome, RegisterDb::Login::Outcome::Passed);
    QCOMPARE(db.checkLogin("ops1", "first-pw").value.outcome, RegisterDb::Login::Outcome::Refused);
}

// Goes through the accounts window by its controls and checks the stored row after each click. The
// window acts for the lead, so rules about one's own account apply to row 1.
void TstAccounts::accountsWindow()
{
    TempRegister reg;
    addTeam(reg);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    db.actFor(accountOf(Role::Admin));
    AccountsWindow w(db);
    auto *list = child<ReportList>(&w, AccountsNames::list);
    // Five rows: 0 admin from the new register, then the team in the order it was added, 1 lead, 2
    // ops1, 3 ops2, 4 finance. The row numbers below depend on this.
    QCOMPARE(list->rowCount(), 5);
    QCOMPARE(list->cellText(4, 0), QStringLiteral("finance"));
    QCOMPARE(list->cellText(4, 2), QStringLiteral("只读"));
    // Add: a first password asked, to be changed at the first login.
    child<QLineEdit>(&w, AccountsNames::accountEdit)->setText("ops3");
    child<QLineEdit>(&w, AccountsNames::nameEdit)->setText("王五");
    // The role box lists the roles in the order of the enum, so a role's number is its index.
    child<QComboBox>(&w, AccountsNames::roleCombo)->setCurrentIndex(int(Role::Operator));
    PasswordDialog::setNextAnswer(QStringLiteral("ops3-first"));
    child<QPushButton>(&w, AccountsNames::addButton)->click();
    QCOMPARE(reg.rows("SELECT Y_XM, Y_JS, Y_TY, Y_GM FROM yonghu WHERE Y_ZH = 'ops3'"),
             (QList<QStringList>{{"王五", "操作员", "", "1"}}));
    // The new account is appended as row 5. Its state column shows both that it is enabled and
    // that the password must be changed.
    QCOMPARE(list->cellText(5, 3), QStringLiteral("启用，须改密码"));
    // The same account again is refused.
    child<QPushButton>(&w, AccountsNames::addButton)->click();
    QCOMPARE(MessageBox::shown().last().text, AccountsTexts::accountExists.arg("ops3"));
    // Role changed, then disabled; the lead cannot disable their own account nor be demoted alone.
    list->setSelectedRow(4);
    child<QComboBox>(&w, AccountsNames::roleCombo)->setCurrentIndex(int(Role::Operator));
    child<QPushButton>(&w, AccountsNames::modifyButton)->click();
    QCOMPARE(reg.rows("SELECT Y_JS FROM yonghu WHERE Y_ZH = 'finance'"), (QList<QStringList>{{"操作员"}}));
    // Disabling asks first, and the answer has to be queued before the click.
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    child<QPushButton>(&w, AccountsNames::disableButton)->click();
    QCOMPARE(reg.rows("SELECT Y_TY FROM yonghu WHERE Y_ZH = 'finance'"), (QList<QStringList>{{"1"}}));
    // The same button then offers to enable the account again, so its text follows the state of
    // the selected row.
    QCOMPARE(child<QPushButton>(&w, AccountsNames::disableButton)->text(), AccountsTexts::enable);
    // A disabled account is refused even with its right password.
    QCOMPARE(db.checkLogin("finance", "fin'pass").value.outcome, RegisterDb::Login::Outcome::Refused);
    list->setSelectedRow(1); // lead, the only 管理员
    child<QPushButton>(&w, AccountsNames::disableButton)->click();
    QCOMPARE(MessageBox::shown().last().text, AccountsTexts::notYourself);
    child<QComboBox>(&w, AccountsNames::roleCombo)->setCurrentIndex(int(Role::ReadOnly));
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    list->setSelectedRow(0); // admin, made by init, is a 管理员 too: lead can be demoted once it is gone
    MessageBox::setNextAnswer(MsgAnswer::Ok);
    child<QPushButton>(&w, AccountsNames::disableButton)->click();
    list->setSelectedRow(1);
    child<QComboBox>(&w, AccountsNames::roleCombo)->setCurrentIndex(int(Role::ReadOnly));
    // With admin disabled, lead is the last enabled 管理员. The refusal must come from that rule, and
    // the stored role must stay.
    child<QPushButton>(&w, AccountsNames::modifyButton)->click();
    QCOMPARE(MessageBox::shown().last().text, AccountsTexts::lastAdministrator);
    QCOMPARE(reg.rows("SELECT Y_JS FROM yonghu WHERE Y_ZH = 'lead'"), (QList<QStringList>{{"管理员"}}));
    // A reset password must be changed at the next login.
    list->setSelectedRow(2);
    PasswordDialog::setNextAnswer(QStringLiteral("reset-pw"));
    child<QPushButton>(&w, AccountsNames::resetButton)->click();
    QCOMPARE(reg.rows("SELECT Y_GM FROM yonghu WHERE Y_ZH = 'ops1'"), (QList<QStringList>{{"1"}}));
    // The login passes with the reset password; the flag checked above is what makes the login
    // window ask for a new one.
    QCOMPARE(db.checkLogin("ops1", "reset-pw").value.outcome, RegisterDb::Login::Outcome::Passed);
}

void TstAccounts::userCommand()
{
    // Covers the user subcommands of kavro-db through their exit codes: 0 done, 1 refused by the
    // register or for lack of a password, 2 a command line that makes no sense, such as a missing
    // or unknown role.
    TempRegister reg;
    const QString db = reg.dbPath();
    // A password comes from standard input only, never as an argument.
    Ran r = kavroDb({"user", "add", db, "ops1", "--role", "operator", "--name", "张三"}, "pw-1\n");
    QCOMPARE(r.code, 0);
    QCOMPARE(kavroDb({"user", "add", db, "ops1", "--role", "只读"}, "pw-2\n").code, 1); // exists
    // No input at all is no password, and no account may be made without one.
    QCOMPARE(kavroDb({"user", "add", db, "nopw", "--role", "只读"}, "").code, 1);
    QCOMPARE(kavroDb({"user", "add", db, "norole"}, "pw\n").code, 2);
    QCOMPARE(kavroDb({"user", "passwd", db, "ghost"}, "pw\n").code, 1);
    QCOMPARE(kavroDb({"user", "role", db, "ops1", "boss"}).code, 2);
    // Roles are accepted by English names as well as by the Chinese ones used above.
    QCOMPARE(kavroDb({"user", "role", db, "ops1", "readonly"}).code, 0);
    QCOMPARE(kavroDb({"user", "passwd", db, "ops1"}, "pw-3\n").code, 0);
    QCOMPARE(kavroDb({"user", "disable", db, "ops1"}).code, 0);
    r = kavroDb({"user", "list", db});
    QCOMPARE(r.code, 0);
    // Tab-separated with a heading line. The state joins two facts: ops1 was disabled, and the
    // password set by passwd has to be changed at the next login.
    QCOMPARE(r.out, QStringLiteral("帐号\t姓名\t角色\t状态\nadmin\t\t管理员\t启用\nops1\t张三\t只读\t停用,须改密码\n"));
    QCOMPARE(kavroDb({"user", "enable", db, "ops1"}).code, 0);
    RegisterDb opened;
    QVERIFY(opened.open(db).ok());
    const Read<RegisterDb::Login> login = opened.checkLogin("ops1", "pw-3");
    QCOMPARE(login.value.outcome, RegisterDb::Login::Outcome::Passed);
    // Enabling the account did not clear the flag that passwd set: the two are kept apart.
    QVERIFY(login.value.account.mustChangePassword);
    QCOMPARE(login.value.account.role, Role::ReadOnly);
}

// ---- who did what ----

void TstAccounts::changesNameTheirAccount()
{
    // Adds a server as ops1 through the main window's register, then looks the change up by its
    // author, first in the table and then with kavro-db history.
    TempRegister reg;
    addTeam(reg);
    {
        MainWindow main(reg.programDir());
        waitForLists();
        logInAs(main, kTeam[1]); // ops1
        RegisterDb &db = main.registerDb();
        ServerRecord s;
        s.ip = "10.1.1.1";
        QVERIFY(db.addServer(s).ok());
    }
    const QList<QStringList> who = reg.rows("SELECT J_REN FROM jilu WHERE J_MC = '10.1.1.1'");
    QCOMPARE(who.size(), 1);
    // On a file the author is the account, an @ and more text. On a server the session's role
    // signs, and this register's URI connects as its owner, so the name is not checked there.
    if (!TempRegister::onServer())
        QVERIFY2(who[0][0].startsWith("ops1@"), qPrintable(who[0][0]));
    // The account is taken from the stored signature, so the filter is tried with whichever name
    // this engine recorded. The two calls after it must not find the entry: another person, and a
    // start date in the future.
    const Ran by = kavroDb({"history", reg.dbPath(), "--by", signerAccount(who[0][0]), "--since", "2000-01-01"});
    QCOMPARE(by.code, 0);
    QVERIFY2(by.out.contains("10.1.1.1"), qPrintable(by.out));
    QVERIFY(!kavroDb({"history", reg.dbPath(), "--by", "ops2"}).out.contains("10.1.1.1"));
    QVERIFY(!kavroDb({"history", reg.dbPath(), "--by", signerAccount(who[0][0]), "--since", "2999-01-01"})
                 .out.contains("10.1.1.1"));
}

void TstAccounts::activityWindowFiltersAndPages()
{
    // Fills the history with more than one page of entries, then checks paging, each filter, the
    // button that opens a server, and a register with no history table.
    TempRegister reg;
    addTeam(reg);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.addCustomer("甲公司", "").ok());
    QVERIFY(db.addCustomer("乙公司", "").ok());
    // 450 additions by ops1 (甲公司), then ops2 changes one note and deletes another (乙公司's).
    db.actFor(accountOf(Role::Operator));
    std::vector<ServerRecord> many(450);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].ip = QStringLiteral("10.2.%1.%2").arg(i / 200).arg(i % 200);
        // Just the eighth server belongs to 乙公司. It is the one deleted below, so this customer has
        // exactly two server entries.
        many[i].customer = i == 7 ? "乙公司" : "甲公司";
    }
    QVERIFY(db.addServersWithCustomers(many, {}).ok());
    db.actFor(Account{"ops2", "李四", Role::Operator, false, false});
    std::vector<qint64> keys = db.serverKeys({}).value;
    ServerRecord first = db.server(keys.front()).value;
    first.remark = "机房搬迁_100%";
    QVERIFY(db.updateServer(first, false).ok());
    // The deletion is the last change made, which puts it at the top of the window's list.
    QVERIFY(db.deleteServer(keys[7]).ok());

    MainWindow main(reg.programDir());
    waitForLists();
    logInAs(main, kTeam[0]);
    main.openActivityWindow();
    ActivityWindow *w = main.activityWindow();
    QVERIFY(w);
    // Newest first, a page at a time; 更多 reads the next without repeating any.
    QCOMPARE(int(w->entries().size()), ActivityWindow::kPage);
    QCOMPARE(w->entries().front().action, QStringLiteral("删除"));
    auto *more = child<QPushButton>(w, HistoryNames::moreButton);
    QVERIFY(more->isEnabled());
    more->click();
    // Two more pages reach the end, and the button is then disabled. The total is compared with
    // the table's row count, and the set of ids shows that no entry came twice.
    more->click();
    QVERIFY(!more->isEnabled());
    QSet<qint64> ids;
    for (const HistoryEntry &e : w->entries())
        ids << e.id;
    QCOMPARE(ids.size(), int(w->entries().size()));
    QCOMPARE(int(w->entries().size()), reg.count("jilu"));
    // Filters: person, kind, customer, text (its % and _ taken as they are).
    auto choose = [&](const QString &combo, const QString &data) {
        auto *box = child<QComboBox>(w, combo);
        // Chosen by the data behind the entry and not its text; an empty value selects the entry
        // that filters nothing.
        box->setCurrentIndex(box->findData(data));
    };
    auto find = [&] { child<QPushButton>(w, HistoryNames::findButton)->click(); };
    // On a file the program signs with the account; a server signs with the session's role.
    if (!TempRegister::onServer()) {
        // ops2 made two changes, the note and the deletion. Adding the kind 修改 below leaves the
        // note alone.
        choose(HistoryNames::personCombo, "ops2");
        find();
        QCOMPARE(int(w->entries().size()), 2);
    }
    choose(HistoryNames::kindCombo, "修改");
    find();
    QCOMPARE(int(w->entries().size()), 1);
    QVERIFY(w->entries().front().describe().contains("机房搬迁_100%"));
    choose(HistoryNames::personCombo, "");
    choose(HistoryNames::kindCombo, "");
    choose(HistoryNames::customerCombo, "乙公司");
    find();
    QCOMPARE(int(w->entries().size()), 2); // its addition and its deletion
    choose(HistoryNames::customerCombo, "");
    child<QLineEdit>(w, HistoryNames::textEdit)->setText("_100%");
    find();
    QCOMPARE(int(w->entries().size()), 1);
    // Only the server with i = 399 has this address, and nothing but its addition names it.
    child<QLineEdit>(w, HistoryNames::textEdit)->setText("10.2.1.199");
    find();
    QCOMPARE(int(w->entries().size()), 1);
    // 查看数据 asks for the server of the entry chosen.
    QSignalSpy asked(w, &ActivityWindow::serverRequested);
    auto *list = child<QTableWidget>(w, HistoryNames::activityList);
    list->selectRow(0);
    child<QPushButton>(w, HistoryNames::viewButton)->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toLongLong(), w->entries().front().record);
    w->close();
    // A register without the history says so instead of failing.
    QVERIFY(reg.exec(TempRegister::onServer() ? "DROP TABLE jilu CASCADE" : "DROP TABLE jilu"));
    RegisterDb bare;
    QVERIFY(bare.open(reg.dbPath()).ok());
    // Messages shown earlier are cleared, so the check that none appeared concerns the next window
    // only.
    MessageBox::clearShown();
    ActivityWindow without(bare);
    QVERIFY(without.entries().empty());
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(child<QLabel>(&without, HistoryNames::note)->text(), HistoryTexts::noHistory);
}

// ---- the server's own roles ----

void TstAccounts::serverChecksEachPersonsPassword()
{
    SERVER_ONLY();
    // Puts a URI without a user in the connection file, so that each login connects as the
    // person's own PostgreSQL role, and checks that the password, the rights and the author in the
    // history are then the server's.
    TempRegister reg;
    addTeam(reg);
    passwordsChecked(reg);
    QFile conn(reg.programDir() + "/db/kavrodb.conn");
    QVERIFY(conn.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conn.write(signInUri(reg).toUtf8() + '\n');
    conn.close();
    {
        MainWindow main(reg.programDir());
        waitForLists();
        // Nobody has signed in: nothing connected, and nothing said to be wrong.
        QCOMPARE(main.loginWindow()->hint(), LoginTexts::welcome);
        logIn(main, "ops1", "wrong");
        QCOMPARE(main.loginWindow()->hint(), LoginTexts::wrongLogin);
        QVERIFY(!main.isVisible());
        // Its hash is there for desks that name their own role (read only by a 管理员), but here
        // the server is asked, and a right hash does not do: a wrong hash lets nobody in either.
        QVERIFY(reg.exec("UPDATE yonghu SET Y_MM = '' WHERE Y_ZH = 'ops1'"));
        logInAs(main, kTeam[1]);
        // logInAs returns from itself when the login failed, so the case has to stop here; the
        // checks below need a signed-in register.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(child<QLabel>(&main, MainNames::accountLabel)->text(), QStringLiteral("张三（操作员）"));
        QVERIFY(main.registerDb().isWritable());
        // What it changes the history names with its role, as the server knows it.
        ServerRecord added;
        added.ip = "10.7.7.7";
        QVERIFY(main.registerDb().addServer(added).ok());
        // The text before the @ is the role of the session, here the account itself and not the
        // register's owner, since ops1 made this connection.
        QCOMPARE(reg.rows("SELECT J_REN FROM jilu WHERE J_MC = '10.7.7.7'").value(0).value(0).section('@', 0, 0),
                 QStringLiteral("ops1"));
    }
    // The read-only desk: signed in as finance, it may change nothing, whatever the program asks.
    resetProgramState();
    MainWindow main(reg.programDir());
    waitForLists();
    logInAs(main, kTeam[3]);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(child<QLabel>(&main, MainNames::accountLabel)->text(), QStringLiteral("赵会计（只读）"));
    QVERIFY(!main.registerDb().isWritable());
    // Its list read as finance, after the login.
    QTRY_VERIFY(listedIps(main).contains("10.7.7.7"));
    // The program is told that finance is a 管理员, so its own check would let the change through.
    // The denial that follows is therefore the server's.
    main.registerDb().actFor(Account{"finance", "", Role::Admin, false, false});
    QCOMPARE(main.registerDb().addCustomer("乙公司", "").fault, Fault::Denied);
    QCOMPARE(reg.count("kehu"), 1);
}

void TstAccounts::serverKeepsTheAccounts()
{
    SERVER_ONLY();
    // Follows one account through its life as a PostgreSQL role: made, logged in, password
    // changed, disabled, reset and given another role. The lead's register makes the changes,
    // separate ones play the other desks, and reg looks at the server as the owner.
    TempRegister reg;
    addTeam(reg);
    passwordsChecked(reg);
    // The switch belongs to the class and not to one object, so it holds for the registers opened
    // below as well; resetProgramState turns it off before the next case.
    RegisterDb::waitForSignIn(true);
    using Outcome = RegisterDb::Login::Outcome;
    RegisterDb lead;
    // Without a user in the URI the opening reports no success, yet the register is not broken: it
    // awaits a sign-in, and checkLogin makes the connection.
    QVERIFY(!lead.open(signInUri(reg)).ok());
    QVERIFY(lead.awaitingSignIn());
    const Read<RegisterDb::Login> in = lead.checkLogin("lead", "Lead-pass1");
    QCOMPARE(in.value.outcome, Outcome::Passed);
    QCOMPARE(in.value.account.role, Role::Admin);
    lead.actFor(in.value.account);
    QVERIFY(lead.accountsAreServerRoles());
    // A new account is a role in its group, its first password to be changed.
    QCOMPARE(lead.addAccount(Account{"newbie", "新人", Role::Operator, false, true}, "first-pw").fault, Fault::None);
    // The second attempt differs in name and password, but the account is the key, and it is
    // taken.
    QCOMPARE(lead.addAccount(Account{"newbie", "", Role::Operator, false, true}, "x").fault, Fault::Duplicate);
    const QStringList groups = serverGroupNames(databaseOf(reg));
    // Index 1 is the operators' group and index 2 the readers'. MEMBER asks whether the role
    // belongs to the group, directly or through another.
    QCOMPARE(reg.rows(QStringLiteral("SELECT pg_has_role('newbie', '%1', 'MEMBER')").arg(groups[1])),
             (QList<QStringList>{{"true"}}));
    // pg_authid can be read by superusers only, so this goes through the register's own connection
    // and not the lead's. A SCRAM verifier lets the server check a password without keeping it.
    const QString verifier = reg.rows("SELECT rolpassword FROM pg_authid WHERE rolname = 'newbie'").value(0).value(0);
    QVERIFY2(verifier.startsWith("SCRAM-SHA-256$") && !verifier.contains("first-pw"), qPrintable(verifier));
    {
        // Another desk (this program keeps one person's sign-in a register: the last one's).
        RegisterDb desk;
        desk.open(signInUri(reg));
        const Read<RegisterDb::Login> first = desk.checkLogin("newbie", "first-pw");
        QCOMPARE(first.value.outcome, Outcome::Passed);
        QVERIFY(first.value.account.mustChangePassword);
        desk.actFor(first.value.account);
        // The old password has to be right even for someone already signed in; the change with the
        // right one then clears the flag.
        QCOMPARE(desk.changeOwnPassword("not-it", "mine").fault, Fault::Denied);
        QVERIFY(desk.changeOwnPassword("first-pw", "mine").ok());
        QCOMPARE(reg.rows("SELECT Y_GM FROM yonghu WHERE Y_ZH = 'newbie'"), (QList<QStringList>{{""}}));
        // The desk's next connection (a lost one made again) is made with the new password.
        desk.close();
        // No login comes before this opening: the kept sign-in is used, and it succeeds only if
        // the new password replaced the old one in it.
        QVERIFY(desk.open(signInUri(reg)).ok());
    }
    // A fresh desk for each try. The result of open is not looked at, because it waits for the
    // sign-in; the outcome of checkLogin is what counts.
    auto signIn = [&](const QString &account, const QString &password) {
        RegisterDb desk;
        desk.open(signInUri(reg));
        return desk.checkLogin(account, password).value.outcome;
    };
    QCOMPARE(signIn("newbie", "first-pw"), Outcome::Refused);
    QCOMPARE(signIn("newbie", "mine"), Outcome::Passed);
    // Disabled: the server lets the role in no more; a reset password and the role follow.
    QVERIFY(lead.setDisabled("newbie", true).ok());
    QCOMPARE(signIn("newbie", "mine"), Outcome::Refused);
    QVERIFY(lead.setDisabled("newbie", false).ok());
    QVERIFY(lead.setPassword("newbie", "reset-pw", true).ok());
    QCOMPARE(signIn("newbie", "reset-pw"), Outcome::Passed);
    QVERIFY(lead.setRole("newbie", Role::ReadOnly).ok());
    QCOMPARE(reg.rows(QStringLiteral("SELECT pg_has_role('newbie', '%1', 'MEMBER'), pg_has_role('newbie', '%2', "
                                     "'MEMBER')")
                          .arg(groups[1], groups[2])),
             (QList<QStringList>{{"false", "true"}}));
    // The last enabled 管理员 stays, here too.
    QVERIFY(lead.setDisabled("admin", true).ok());
    QCOMPARE(lead.setRole("lead", Role::Operator).fault, Fault::LastAdministrator);
    QCOMPARE(lead.setDisabled("lead", true).fault, Fault::LastAdministrator);
    // Wrong passwords wait here as on a file, counted at the desk (nothing of the register can be
    // written before a password is right), across starts of the program.
    for (int i = 0; i < kFreeLoginTries; ++i)
        QCOMPARE(signIn("ops2", "wrong"), Outcome::Refused);
    // The right password has to wait as well. Each try came from a new object, so the count cannot
    // live in the object.
    QCOMPARE(signIn("ops2", "ops2 pass"), Outcome::Wait);
}

void TstAccounts::plainSqlAsEachRole_data()
{
    QTest::addColumn<int>("person");
    // ops2 is left out, having the same role as ops1: one person for each role is enough.
    for (int i : {0, 1, 3})
        QTest::newRow(kTeam[i].account) << i;
}

void TstAccounts::plainSqlAsEachRole()
{
    // Runs statements straight on the server as each role, past the program, and compares which
    // ones are taken with a table of expected rights. It shows that the limits hold for someone
    // with another SQL client.
    SERVER_ONLY();
    QFETCH(int, person);
    const Person &p = kTeam[person];
    TempRegister reg;
    addTeam(reg);
    passwordsChecked(reg);
    QVERIFY(reg.exec("INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20001', '甲公司', '')"));
    QVERIFY(reg.exec("INSERT INTO data (F_KH, F_IP, F_BZ) VALUES ('甲公司', '10.0.0.1', '')"));
    // The owner named as an account too: still no 管理员 may take it over.
    QVERIFY(
        reg.exec("INSERT INTO yonghu (Y_ZH, Y_XM, Y_JS, Y_TY, Y_GM, Y_MM) VALUES ('kavro', '', '管理员', '', '', '')"));
    // Each statement, and the roles that may run it.
    const std::vector<std::pair<QString, QList<Role>>> table = {
        {"SELECT count(*) FROM data", {Role::Admin, Role::Operator, Role::ReadOnly}},
        {"SELECT Y_ZH, Y_XM, Y_JS FROM yonghu", {Role::Admin, Role::Operator, Role::ReadOnly}},
        {"SELECT J_REN FROM jilu", {Role::Admin, Role::Operator, Role::ReadOnly}},
        {"INSERT INTO data (F_IP) VALUES ('10.9.9.9')", {Role::Admin, Role::Operator}},
        {"UPDATE data SET F_BZ = '改了'", {Role::Admin, Role::Operator}},
        {"DELETE FROM data", {Role::Admin, Role::Operator}},
        {"INSERT INTO kehu (K_DD, K_KH, K_LX) VALUES ('20002', '乙公司', '')", {Role::Admin, Role::Operator}},
        {"UPDATE kehu SET K_LX = '电话'", {Role::Admin, Role::Operator}},
        {"UPDATE kehu SET K_KH = '丙公司'", {Role::Admin}},
        {"DELETE FROM kehu", {Role::Admin}},
        {"SELECT Y_MM FROM yonghu", {Role::Admin}},
        {"SELECT U_MM FROM admin", {Role::Admin}},
        {"SELECT kavro_account_add('x1', '', '只读', 'pw', false, '')", {Role::Admin}},
        {"SELECT kavro_account_password('ops2', 'pw', false, '')", {Role::Admin}},
        {"SELECT kavro_account_role('ops2', '管理员')", {Role::Admin}},
        {"SELECT kavro_own_password('pw', '')", {Role::Admin, Role::Operator, Role::ReadOnly}},
        {"UPDATE yonghu SET Y_JS = '管理员'", {}},
        {"INSERT INTO jilu (J_REN) VALUES ('x')", {}},
        {"DELETE FROM jilu", {}},
        {"TRUNCATE data", {}},
        {"ALTER ROLE ops2 PASSWORD 'pw'", {}},
        {"CREATE ROLE sneaky", {}},
        // Not even a 管理员 takes over the register's owner or a role of its own making.
        {"SELECT kavro_account_password('kavro', 'pw', false, '')", {}},
        {"SELECT kavro_account_role('kavro', '只读')", {}},
    };
    // Two lists in step: for the operator, DELETE FROM data expects true and DELETE FROM kehu
    // false.
    QStringList statements;
    QList<bool> expected;
    for (const auto &[sql, roles] : table) {
        statements << sql;
        expected << roles.contains(p.role);
    }
    const QList<bool> took = tryAs(reg, p.account, p.password, statements);
    // value gives false where an answer is missing. In the message, a statement expected to pass
    // was refused, and one expected to fail was allowed.
    for (qsizetype i = 0; i < statements.size(); ++i)
        QVERIFY2(
            took.value(i) == expected[i],
            qPrintable(QStringLiteral("%1 %2: %3").arg(p.account, expected[i] ? "refused" : "allowed", statements[i])));
    // The wrong password lets nobody in.
    QCOMPARE(tryAs(reg, p.account, "wrong", {"SELECT 1"}), QList<bool>{false});
}

void TstAccounts::readOnlyRoleThroughKavroDb()
{
    // Runs kavro-db signed in as a person of the team, and checks that the reader changes neither
    // the tables nor the server's roles while a 管理员 can.
    SERVER_ONLY();
    TempRegister reg;
    addTeam(reg);
    passwordsChecked(reg);
    auto as = [&](const Person &p, const QStringList &args, const QByteArray &input = {}) {
        QUrl uri(signInUri(reg));
        QUrlQuery query(uri);
        // Adds the person as the user of the URI. The password travels in PGPASSWORD, which the
        // PostgreSQL client library reads, so standard input stays free for the password that the
        // command itself asks for.
        query.addQueryItem("user", p.account);
        uri.setQuery(query);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", QString::fromUtf8(p.password));
        run.setProcessEnvironment(env);
        QStringList full = args;
        // DB stands for the register in the argument lists. The anchors make it match a whole
        // argument only, so other texts containing DB are left alone.
        full.replaceInStrings(QRegularExpression("^DB$"), uri.toString());
        run.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), full);
        run.write(input);
        run.closeWriteChannel();
        run.waitForFinished(120000);
        return run.exitCode();
    };
    const QStringList before = everyStoredText(reg);
    QVERIFY(as(kTeam[3], {"user", "add", "DB", "x2", "--role", "只读"}, "pw\npw\n") != 0);
    QVERIFY(as(kTeam[3], {"user", "role", "DB", "ops1", "只读"}) != 0);
    QVERIFY(as(kTeam[3], {"set-admin", "DB", "admin"}, "pw\npw\n") != 0);
    QCOMPARE(everyStoredText(reg), before);
    // Roles live outside the register's tables, so the snapshot would not show a role made and
    // left behind; it is looked for separately.
    QCOMPARE(reg.rows("SELECT count(*) FROM pg_roles WHERE rolname = 'x2'"), (QList<QStringList>{{"0"}}));
    // A 管理员 does it, as a role of the server.
    QCOMPARE(as(kTeam[0], {"user", "add", "DB", "x2", "--role", "只读"}, "pw\npw\n"), 0);
    QCOMPARE(reg.rows("SELECT count(*) FROM pg_roles WHERE rolname = 'x2'"), (QList<QStringList>{{"1"}}));
}

void TstAccounts::ownerWhoMayNotMakeRoles()
{
    // Makes a database whose owner lacks the right to create roles, and checks that the register
    // works without them, that check mentions it, and that upgrade adds the roles once the right
    // is given.
    SERVER_ONLY();
    const QString host = qEnvironmentVariable("KAVRO_TEST_PGHOST");
    const QString super = QStringLiteral("postgresql:///postgres?host=%1&user=kavro").arg(host);
    const QString db = QStringLiteral("kavro_plain_%1").arg(QCoreApplication::applicationPid());
    // The role may be there from an earlier run and is made only when missing. The results are not
    // checked; if the database could not be made, the init below would fail.
    TempRegister::tryAt(super, {"DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'kavro_plain') THEN "
                                "CREATE ROLE kavro_plain LOGIN; END IF; END$$",
                                QStringLiteral("CREATE DATABASE %1 OWNER kavro_plain TEMPLATE template0").arg(db)});
    const QString owner = QStringLiteral("postgresql:///%1?host=%2&user=kavro_plain").arg(db, host);
    QCOMPARE(kavroDb({"init", owner}).code, 0);
    // The register works, the program enforcing the roles, and check says what the server lacks.
    QVERIFY(kavroDb({"check", owner}).out.contains("no PostgreSQL roles"));
    // CREATEROLE is granted by the superuser. The same upgrade command then finds something to do,
    // and check no longer reports the lack.
    QCOMPARE(TempRegister::tryAt(super, {"ALTER ROLE kavro_plain CREATEROLE"}), QList<bool>{true});
    const Ran upgraded = kavroDb({"upgrade", owner});
    QVERIFY2(upgraded.out.contains(QStringLiteral("the accounts as PostgreSQL roles in the groups %1_admin").arg(db)),
             qPrintable(upgraded.out + upgraded.err));
    QVERIFY(!kavroDb({"check", owner}).out.contains("no PostgreSQL roles"));
    // The cleanup has an order. DROP OWNED works on the database it is connected to, so it runs
    // there, as the superuser. A database cannot be dropped from within, so that follows from
    // postgres, and the groups go last, when no privileges hold them.
    TempRegister::tryAt(QString(owner).replace("user=kavro_plain", "user=kavro"),
                        {QStringLiteral("DROP OWNED BY %1_admin, %1_operator, %1_readonly").arg(db)});
    TempRegister::tryAt(super, {QStringLiteral("DROP DATABASE %1").arg(db),
                                QStringLiteral("DROP ROLE %1_admin, %1_operator, %1_readonly").arg(db),
                                "ALTER ROLE kavro_plain NOCREATEROLE"});
}

QTEST_MAIN(TstAccounts)
#include "tst_accounts.moc"
