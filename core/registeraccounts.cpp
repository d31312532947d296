// The register's accounts: the login check and its throttle, who the desk acts for, and keeping
// the accounts (add, passwords, roles, 姓名, disabled).
#include "core/engine/engine.h"
#include "core/engine/schemaddl.h"
#include "core/paths.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "core/statements.h"
#include "core/text.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Wrong tries of a register that keeps no throttle table, by register and account: this program only.
struct KeptTries {
    // Total of wrong tries counted so far; checkLogin passes this total plus one to countWrongTry
    // after another refusal.
    int failures = 0;
    // In UTC. A default QDateTime is invalid, and checkLogin reads an invalid one as no wait at
    // all.
    QDateTime until;
};
// Held around each use of keptTries(), for reading in checkLogin and for writing in countWrongTry.
// The map has no lock of its own.
QMutex triesLock;
QHash<QString, KeptTries> &keptTries()
{
    // Built on the first call and shared by every RegisterDb in the process, which is why the keys
    // carry the location as well as the account. The caller must hold triesLock for as long as it
    // uses the reference.
    static QHash<QString, KeptTries> tries;
    return tries;
}

// Wrong tries at a register whose server checks the passwords: nothing of the register can be
// written before one is right, so this desk keeps them, for its user, across starts of the program.
QSettings deskTries()
{
    // QSettings cannot be copied; returning the temporary directly works because C++17 builds it
    // in the caller's variable. Keep it a single return expression, since a named local would not
    // compile.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kavro"), QStringLiteral("logins"));
}

// The zero character keeps the two parts apart: without it, location "ab" with account "c" and
// location "a" with account "bc" would share one count. Hashing to hex also matters because a
// location may hold slashes, which QSettings reads as nested groups. The result is always 64
// characters from 0-9 and a-f.
QString deskTriesKey(const QString &location, const QString &account)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((location + QChar(0) + account).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The order of accountTable().columns is a contract: accountOf() reads positions 0 to 4 as
// account, name, role, disabled and must-change, and checkLogin reads the hash at position 5.
// addAccount and resetAdministrator list their values in that same order.
QString accountColumns()
{
    return accountTable().columns.join(QLatin1String(", "));
}

// An account row as selected by accountColumns().
Account accountOf(const QSqlQuery &q)
{
    Account a;
    a.account = q.value(0).toString();
    a.name = q.value(1).toString();
    // A role word that roleNamed does not know becomes ReadOnly, so one odd row does not stop the
    // whole list from being read.
    a.role = roleNamed(q.value(2).toString()).value_or(Role::ReadOnly);
    // Any non-empty text counts as set, so a stored "0" would mean disabled just as "1" does.
    // Flags must be cleared to empty text, as flag() does.
    a.disabled = !q.value(3).toString().isEmpty();
    a.mustChangePassword = !q.value(4).toString().isEmpty();
    return a;
}

// Writes the form that accountOf() reads back: "1" for set, empty text for not set.
QString flag(bool on)
{
    // The empty string is built from a literal so that it is empty but not null. A null QString
    // can be bound as SQL NULL, and a NULL would not match the = '' test with which changeAccount
    // counts the enabled administrators.
    return on ? QStringLiteral("1") : QString(QLatin1String(""));
}

// The waits are written by this and read back with the same ISODateWithMs format, so the two must
// change together. Going through UTC keeps a wait the same length when the time zone or summer
// time of a desk changes.
QString utcText(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// False means either that the accounts table is absent or that the register could not be opened; a
// caller who must tell these apart has to ask isOpen() too.
bool RegisterDb::hasAccounts()
{
    reconnectIfLost();
    if (!isOpen())
        return false;
    QSqlDatabase db = m_engine->database();
    return accountsPresent(db);
}

// Returns the reason as text for the person at the desk. Emptiness is tested here, and what else
// the login box cannot take is left to loginBoxRefusal, which passwords share.
QString RegisterDb::accountRefusal(const QString &account)
{
    if (account.isEmpty())
        return QStringLiteral("the account must not be empty");
    return loginBoxRefusal(account);
}

QString RegisterDb::passwordRefusal(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("the password must not be empty");
    return loginBoxRefusal(password);
}

// Sets both halves of acting for someone: m_actor decides what may() allows, and the engine's
// signature names who did it. Account "li" on a desk whose host is "pc1" signs as "li@pc1".
void RegisterDb::actFor(const Account &account)
{
    m_actor = account;
    if (m_engine)
        m_engine->signAs(account.account + QLatin1Char('@') + deskHost());
}

// Undoes both halves of actFor(). With no actor set, may() allows everything again, so this ends
// the acting and does not lock the desk.
void RegisterDb::actForNobody()
{
    m_actor.reset();
    if (m_engine)
        m_engine->signAs(QString());
}

// Without an actor the answer is yes for every permission. With one, a disabled account may do
// nothing whatever its role, and otherwise the role decides.
bool RegisterDb::may(Permission permission) const
{
    return !m_actor || (!m_actor->disabled && roleMay(m_actor->role, permission));
}

Status RegisterDb::refusedUnless(Permission permission) const
{
    if (may(permission))
        return Status::done();
    // Reading m_actor is sound here because may() says no only when an actor is set. If may() ever
    // refused without one, this line would have to change with it.
    return {Fault::Denied, QStringLiteral("the account %1 (%2) may not do this: %3")
                               .arg(m_actor->account, roleName(m_actor->role), permissionWords(permission))};
}

bool RegisterDb::signsInOnServer() const
{
    // The leading :: picks the free function of the same name; inside the class the bare name
    // would find this method. It needs just the location, so it can answer before any connection
    // is open.
    return m_engine && ::signsInOnServer(m_engine->location());
}

void RegisterDb::waitForSignIn(bool wait)
{
    setSignInAtLogin(wait);
}

bool RegisterDb::awaitingSignIn() const
{
    // An open register is no longer waiting, even if the flag is still set.
    return m_awaitingSignIn && !isOpen();
}

// Not const, since it may have to reconnect before it can ask the engine. A register that cannot
// be opened answers false, and setRole and setDisabled then go through changeAccount, which
// reports the missing connection.
bool RegisterDb::accountsAreServerRoles()
{
    reconnectIfLost();
    return isOpen() && m_engine->keepsAccountsAsRoles();
}

// The login where the server itself judges the password. The order matters: the desk's throttle
// first, then a trial sign-in, then the real connection under this account, and last the account's
// row, which can be read only once that connection is open. A failure to reach or open the
// register is returned as a status and not counted as a wrong try.
Read<RegisterDb::Login> RegisterDb::signInOnServer(const QString &account, const QString &password)
{
    Read<Login> out;
    const QString where = m_engine->location();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSettings kept = deskTries();
    kept.beginGroup(deskTriesKey(where, account));
    // Nothing kept yet reads as 0 failures here and as an invalid time below, so a first try meets
    // no wait.
    const int failures = kept.value(QStringLiteral("failures")).toInt();
    const QDateTime until = QDateTime::fromString(kept.value(QStringLiteral("until")).toString(), Qt::ISODateWithMs);
    // Comes before the server is asked, so even the right password has to wait, and tries made
    // during the wait do not lengthen it.
    if (until.isValid() && now < until) {
        out.value.outcome = Login::Outcome::Wait;
        // Rounded up to whole seconds so that the desk does not show 0 while a wait still runs: 1
        // ms left gives 1000 / 1000 = 1, and 1500 ms left gives 2499 / 1000 = 2.
        out.value.waitSeconds = int((now.msecsTo(until) + 999) / 1000);
        return out;
    }
    // Counts one more wrong try and sets the next wait from the time this login began. Used for a
    // password the server refuses and for a disabled account, so both look the same to the person
    // and both cost a try.
    auto refuse = [&] {
        kept.setValue(QStringLiteral("failures"), failures + 1);
        kept.setValue(QStringLiteral("until"), utcText(now.addSecs(loginWaitSeconds(failures + 1))));
        out.value.outcome = Login::Outcome::Refused;
        return out;
    };
    QString error;
    // libpq takes an empty password for none at all.
    const SignIn answer = password.isEmpty() ? SignIn::Refused : checkSignIn(where, account, password, &error);
    // The server gave no verdict on the password, so the try is not held against the account.
    if (answer == SignIn::Failed)
        return {Status::failed(error), {}};
    if (answer == SignIn::Refused)
        return refuse();
    // Every connection of this desk is this account's from now on.
    setSignIn(where, account, password);
    if (const Status opened = open(where); !opened.ok()) {
        // Takes the sign-in back, so that later connections do not go on using an account whose
        // login did not complete.
        setSignIn(where, QString(), QString());
        return {opened, {}};
    }
    // Starts from the least that is known, the typed account. The row read below fills in the rest
    // when there is one; an account without a row logs in with an empty name, enabled, and with no
    // demand for a new password.
    Account me{account, QString(), Role::ReadOnly, false, false};
    // The role is settled in three steps: the name the server's session reports, then the role in
    // the account's row, then whether the register can be written. The first that gives an answer
    // wins, so a role column that disagrees with the server is passed over.
    std::optional<Role> given = roleNamed(m_engine->sessionRoleName());
    QSqlDatabase db = m_engine->database();
    if (accountsPresent(db)) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = ?")
                      .arg(columnName(AccountColumn::Name), columnName(AccountColumn::Role),
                           columnName(AccountColumn::Disabled), columnName(AccountColumn::MustChange),
                           accountTable().name, columnName(AccountColumn::Account)));
        q.addBindValue(account);
        if (!q.exec())
            return {m_engine->failureOf(QStringLiteral("login"), q.lastError()), {}};
        if (q.next()) {
            me.name = q.value(0).toString();
            if (!given)
                given = roleNamed(q.value(1).toString());
            me.disabled = !q.value(2).toString().isEmpty();
            me.mustChangePassword = !q.value(3).toString().isEmpty();
        }
    }
    // A role the register's groups do not name may do what its rights on the servers let it.
    me.role = given.value_or(m_engine->writable() ? Role::Operator : Role::ReadOnly);
    // This can be known only now, after the server has accepted the password. The connection
    // opened above is closed and the sign-in forgotten, so nothing stays open in the name of a
    // disabled account.
    if (me.disabled) {
        close();
        setSignIn(where, QString(), QString());
        return refuse();
    }
    // An empty key removes everything in the current group, here this account's failures and wait
    // at this location; the counts of other accounts stay.
    kept.remove(QString());
    out.value.outcome = Login::Outcome::Passed;
    out.value.account = me;
    return out;
}

// Steps for a register that checks passwords itself: read the wrong tries, refuse while a wait
// runs, find the account and its stored password, compare, then write the new count. Callers
// should look at the status first, since a failed query returns a default Login whose fields say
// nothing about the password.
Read<RegisterDb::Login> RegisterDb::checkLogin(const QString &account, const QString &password)
{
    if (signsInOnServer())
        return signInOnServer(account, password);
    reconnectIfLost();
    Read<Login> out;
    if (!isOpen())
        return {notConnected(QStringLiteral("login")), {}};
    QSqlDatabase db = m_engine->database();
    // Decides both sources for the rest of the method: with an accounts table the tries and the
    // accounts come from the register, without one from keptTries() and the single administrator
    // record.
    const bool kept = accountsPresent(db);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // How often this account was typed with a wrong password, and until when it must wait.
    int failures = 0;
    QDateTime until;
    if (kept) {
        QSqlQuery t(db);
        t.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ?")
                      .arg(columnName(ThrottleColumn::Failures), columnName(ThrottleColumn::Until),
                           throttleTable().name, columnName(ThrottleColumn::Account)));
        t.addBindValue(account);
        if (!t.exec())
            return {m_engine->failureOf(QStringLiteral("login"), t.lastError()), {}};
        if (t.next()) {
            failures = t.value(0).toInt();
            until = QDateTime::fromString(t.value(1).toString(), Qt::ISODateWithMs);
        }
    } else {
        // value() hands back a copy and adds no entry for an unknown key, so the lock is needed
        // just for this block. The key must be built exactly as in countWrongTry, or the count
        // would never be found.
        const QMutexLocker lock(&triesLock);
        const KeptTries tries = keptTries().value(location() + QChar(0) + account);
        failures = tries.failures;
        until = tries.until;
    }
    // The same rule and rounding as in signInOnServer: while the wait runs the password is not
    // looked at and the try is not counted.
    if (until.isValid() && now < until) {
        out.value.outcome = Login::Outcome::Wait;
        out.value.waitSeconds = int((now.msecsTo(until) + 999) / 1000);
        return out;
    }

    // The account, and what its password is checked against.
    std::optional<Account> found;
    QString stored;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (kept) {
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                      .arg(accountColumns(), accountTable().name, columnName(AccountColumn::Account)));
        q.addBindValue(account);
        if (!q.exec())
            return {m_engine->failureOf(QStringLiteral("login"), q.lastError()), {}};
        if (q.next()) {
            found = accountOf(q);
            // The hash is the sixth column, after the five that accountOf() reads.
            stored = q.value(5).toString();
        } else {
            // No such account: a second query tells an unknown account from a register that has no
            // accounts at all. Only the latter sets nobody.
            QSqlQuery any(db);
            if (!any.exec(QStringLiteral("SELECT 1 FROM %1").arg(accountTable().name)))
                return {m_engine->failureOf(QStringLiteral("login"), any.lastError()), {}};
            out.value.nobody = !any.next();
        }
    } else {
        // A register without the accounts table has one account, its administrator, who is given
        // the Admin role here because the record holds no role.
        const Read<std::optional<AdminRecord>> admin = administrator();
        if (!admin.ok())
            return {admin.status, {}};
        out.value.nobody = !admin.value;
        // Compared exactly, byte for byte, as the administrator always was.
        if (admin.value && textCompare(admin.value->account, account) == 0) {
            found = Account{admin.value->account, QString(), Role::Admin, false, false};
            stored = admin.value->password;
        }
    }
    // Starts as false, and two branches below can change it: a matching hash, or, without an
    // accounts table, a matching clear password. An unknown account and an accounts row whose
    // stored value is not a hash cannot pass.
    bool passed = false;
    if (!found) {
        verifyAgainstNobody(password);
    } else if (isPasswordHash(stored)) {
        passed = verifyPassword(stored, password);
    } else if (!kept) {
        // An older register's password in clear, until kavro-db upgrade hashes it.
        verifyAgainstNobody(password);
        passed = textCompare(stored, password) == 0;
        out.value.clearPassword = true;
    } else {
        verifyAgainstNobody(password);
    }
    // Tested after the password, so a disabled account gets the same answer as a wrong password.
    // The short-circuit also guards the pointer: passed is true only where found is set.
    passed = passed && !found->disabled;

    if (passed) {
        out.value.outcome = Login::Outcome::Passed;
        out.value.account = *found;
        // Zero clears the count. An account with no wrong tries skips this, so an ordinary login
        // writes nothing to the register.
        if (failures > 0)
            countWrongTry(account, 0);
    } else {
        out.value.outcome = Login::Outcome::Refused;
        // The password branch may have set this before the outcome was known; it is told only to
        // someone who has passed.
        out.value.clearPassword = false;
        countWrongTry(account, failures + 1);
    }
    return out;
}

// Takes the new total, not a step: checkLogin passes 3 after a third wrong try and 0 to clear. The
// wait is worked out from that total and runs from now.
void RegisterDb::countWrongTry(const QString &account, int failures)
{
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(loginWaitSeconds(failures));
    QSqlDatabase db = m_engine->database();
    if (!accountsPresent(db)) {
        const QMutexLocker lock(&triesLock);
        // Overwrites the entry, so a total of 0 stays in the map as a zero count and is not
        // removed.
        keptTries()[location() + QChar(0) + account] = KeptTries{failures, until};
        return;
    }
    // Kept in the register, so that starting the program again does not start the count again. A
    // register this desk cannot write keeps no count: the login then goes on as it would.
    const Status written = inTransaction(*m_engine, [&] {
        // Deleting and then inserting replaces the row whether or not there was one. With 0
        // failures the insert is left out, so the absence of a row is what "no wrong tries" looks
        // like in the table. Both run in one transaction so that the old count is not lost when
        // the insert fails.
        const Statement remove{QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                   .arg(throttleTable().name, columnName(ThrottleColumn::Account)),
                               {account}};
        ExecResult r = m_engine->execute(remove);
        if (r.ok && failures > 0)
            r = m_engine->execute(insertRow(throttleTable().name, throttleTable().columns,
                                            {account, QString::number(failures), utcText(until)}));
        return r.ok ? Status::done() : Status::failed(r.error);
    });
    // Logged and not returned: the login has already been decided, and its outcome does not depend
    // on this write.
    if (!written.ok())
        qWarning("the login throttle could not be written: %s", qPrintable(written.reason));
}

// Without an accounts table the list holds the administrator record alone, or is empty when there
// is none or it could not be read; the status tells those two apart.
Read<std::vector<Account>> RegisterDb::accounts()
{
    reconnectIfLost();
    Read<std::vector<Account>> out;
    if (!isOpen())
        return {notConnected(QStringLiteral("accounts")), {}};
    QSqlDatabase db = m_engine->database();
    if (!accountsPresent(db)) {
        const Read<std::optional<AdminRecord>> admin = administrator();
        out.status = admin.status;
        if (admin.value)
            out.value.push_back(Account{admin.value->account, QString(), Role::Admin, false, false});
        return out;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Not the hashes: only a 管理员 may read them where the server keeps the rights.
    QStringList shown = accountTable().columns;
    // accountOf() still reads positions 0 to 4 afterwards, so a secret column must stay behind
    // those five in the table's order. One placed earlier would shift each field after it.
    for (const QString &secret : accountTable().secret)
        shown.removeAll(secret);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(shown.join(QLatin1String(", ")), accountTable().name, rowKey(accountTable()))))
        return {m_engine->failureOf(QStringLiteral("accounts"), q.lastError()), {}};
    while (q.next())
        out.value.push_back(accountOf(q));
    return out;
}

namespace {
Status noAccountsKept()
{
    return Status::failed(QStringLiteral("the register keeps no accounts yet: kavro-db upgrade adds them"));
}
} // namespace

// Runs one of the server's account functions in a transaction and turns its result into a Status.
// With answers set, the function returns a truth value, and false means that no such account
// exists; without it the returned value is ignored. The account is passed separately because it
// names the culprit in the fault, whatever the order of the bound values.
Status RegisterDb::callAccountFunction(const QString &call, const QVariantList &values, const QString &account,
                                       bool answers)
{
    return inTransaction(*m_engine, [&] {
        const ExecResult r = m_engine->execute(Statement{call, values});
        if (r.uniqueViolated)
            return Status{Fault::Duplicate, account};
        if (!r.ok)
            return Status::failed(r.error);
        if (answers && !r.returned.toBool())
            return Status{Fault::NotFound, account};
        return Status::done();
    });
}

// Refuses when the account is an enabled administrator and no other one exists. With enabled
// administrators A and B, asking for A finds one other and passes; with A alone it finds none and
// gives LastAdministrator. A disabled administrator does not count, and an account that is not an
// enabled administrator passes.
Status RegisterDb::lastAdministratorGuard(const QString &account)
{
    const Read<std::vector<Account>> all = accounts();
    if (!all.ok())
        return all.status;
    const auto enabledAdmin = [](const Account &a) { return a.role == Role::Admin && !a.disabled; };
    const bool isOne = std::any_of(all.value.begin(), all.value.end(),
                                   [&](const Account &a) { return a.account == account && enabledAdmin(a); });
    const auto others = std::count_if(all.value.begin(), all.value.end(),
                                      [&](const Account &a) { return a.account != account && enabledAdmin(a); });
    return isOne && others == 0 ? Status{Fault::LastAdministrator, account} : Status::done();
}

Status RegisterDb::addAccount(const Account &account, const QString &password)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("adding an account"));
    if (m_engine->keepsAccountsAsRoles()) {
        // The server needs its own verifier, and the register's hash is kept beside it. An empty
        // verifier leaves the hash empty too, so the single test below covers a failure of either.
        const QString verifier = m_engine->passwordVerifier(account.account, password);
        const QString hash = verifier.isEmpty() ? QString() : hashPassword(password);
        if (hash.isEmpty())
            return Status::failed(QStringLiteral("the password could not be made into the server's form"));
        // Nothing to look up, so the function's answer is not asked for; an account that already
        // exists shows itself as a unique violation and comes back as Duplicate.
        return callAccountFunction(
            QStringLiteral("SELECT kavro_account_add(?, ?, ?, ?, ?, ?)"),
            {account.account, account.name, roleName(account.role), verifier, account.mustChangePassword, hash},
            account.account, false);
    }
    QSqlDatabase db = m_engine->database();
    if (!accountsPresent(db))
        return noAccountsKept();
    // Hashed before the transaction opens, so that a failure leaves nothing to undo and the
    // register is not held while the hash is computed.
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return Status::failed(QStringLiteral("the password could not be hashed (out of memory)"));
    return inTransaction(*m_engine, [&] {
        // Looked up first so that a taken account is reported as Duplicate with its name; a
        // failing insert below gives just the database's error text.
        QSqlQuery has(m_engine->database());
        has.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                        .arg(accountTable().name, columnName(AccountColumn::Account)));
        has.addBindValue(account.account);
        if (!has.exec())
            return m_engine->failureOf(QStringLiteral("accounts"), has.lastError());
        if (has.next())
            return Status{Fault::Duplicate, account.account};
        const ExecResult r =
            m_engine->execute(insertRow(accountTable().name, accountTable().columns,
                                        {account.account, account.name, roleName(account.role), flag(account.disabled),
                                         flag(account.mustChangePassword), hash}));
        if (r.ok)
            return Status::done();
        return Status::failed(r.error);
    });
}

// Changes one column of one account's row. The column name becomes part of the SQL text and is not
// bound, so it must come from columnName() and never from typed text; value and account are bound.
// Callers check the permission themselves before they come here.
Status RegisterDb::changeAccount(const QString &account, const QString &column, const QString &value,
                                 bool guardLastAdmin)
{
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("changing an account"));
    QSqlDatabase db = m_engine->database();
    if (!accountsPresent(db))
        return noAccountsKept();
    return inTransaction(*m_engine, [&] {
        const ExecResult r =
            m_engine->execute(Statement{QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                                            .arg(accountTable().name, column, columnName(AccountColumn::Account)),
                                        {value, account}});
        if (!r.ok)
            return Status::failed(r.error);
        // The update ran but matched no row, so the account does not exist.
        if (r.rowsAffected == 0)
            return Status{Fault::NotFound, account};
        if (!guardLastAdmin)
            return Status::done();
        // Counted after the change, inside its transaction: two 管理员 disabling each other at
        // once cannot both pass (the second waits for the first's commit, then counts again).
        QSqlQuery left(m_engine->database());
        left.prepare(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ? AND %3 = ''")
                .arg(accountTable().name, columnName(AccountColumn::Role), columnName(AccountColumn::Disabled)));
        left.addBindValue(roleName(Role::Admin));
        if (!left.exec() || !left.next())
            return m_engine->failureOf(QStringLiteral("accounts"), left.lastError());
        // The change is already made at this point, so the guard relies on inTransaction undoing
        // it when a fault is returned. With two enabled administrators, disabling one leaves a
        // count of 1 and passes; disabling the only one leaves 0 and is refused.
        if (left.value(0).toLongLong() == 0)
            return Status{Fault::LastAdministrator, account};
        return Status::done();
    });
}

Status RegisterDb::setRole(const QString &account, Role role)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    Status changed;
    if (accountsAreServerRoles()) {
        // Making someone an administrator cannot lower their number, so the guard is asked only
        // when the new role is another one. The branch below does the same through guardLastAdmin.
        changed = role == Role::Admin ? Status::done() : lastAdministratorGuard(account);
        if (changed.ok())
            changed = callAccountFunction(QStringLiteral("SELECT kavro_account_role(?, ?)"), {account, roleName(role)},
                                          account, true);
    } else {
        changed = changeAccount(account, columnName(AccountColumn::Role), roleName(role), role != Role::Admin);
    }
    // The desk's own account changed: what it may do follows at once.
    if (changed.ok() && m_actor && m_actor->account == account)
        m_actor->role = role;
    return changed;
}

Status RegisterDb::setAccountName(const QString &account, const QString &name)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    // A name has no bearing on who is an administrator, so the last argument leaves the count out.
    return changeAccount(account, columnName(AccountColumn::Name), name, false);
}

Status RegisterDb::setDisabled(const QString &account, bool disabled)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    Status changed;
    if (accountsAreServerRoles()) {
        // Enabling an account cannot take away an administrator, so only disabling asks the guard.
        changed = disabled ? lastAdministratorGuard(account) : Status::done();
        if (changed.ok())
            changed = callAccountFunction(QStringLiteral("SELECT kavro_account_disable(?, ?)"), {account, disabled},
                                          account, true);
    } else {
        changed = changeAccount(account, columnName(AccountColumn::Disabled), flag(disabled), disabled);
    }
    // Once the desk's own account is disabled, may() refuses everything it asks for, without
    // waiting for a new login.
    if (changed.ok() && m_actor && m_actor->account == account)
        m_actor->disabled = disabled;
    return changed;
}

// Sets another person's password without asking for the old one, which is why it needs
// ManageAccounts; mustChange then decides whether that person has to choose a new one.
// changeOwnPassword is the way for a person's own.
Status RegisterDb::setPassword(const QString &account, const QString &password, bool mustChange)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("setting a password"));
    if (m_engine->keepsAccountsAsRoles()) {
        const QString verifier = m_engine->passwordVerifier(account, password);
        // As in addAccount: no verifier means no hash, and one test catches both.
        const QString hash = verifier.isEmpty() ? QString() : hashPassword(password);
        if (hash.isEmpty())
            return Status::failed(QStringLiteral("the password could not be made into the server's form"));
        return callAccountFunction(QStringLiteral("SELECT kavro_account_password(?, ?, ?, ?)"),
                                   {account, verifier, mustChange, hash}, account, true);
    }
    QSqlDatabase db = m_engine->database();
    if (!accountsPresent(db))
        return noAccountsKept();
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return Status::failed(QStringLiteral("the password could not be hashed (out of memory)"));
    // The new hash and the cleared throttle belong to one transaction, so the account is not left
    // with a new password and an old wait. An unknown account returns NotFound before the throttle
    // is touched.
    return inTransaction(*m_engine, [&] {
        const ExecResult r = m_engine->execute(
            Statement{QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4 = ?")
                          .arg(accountTable().name, columnName(AccountColumn::PasswordHash),
                               columnName(AccountColumn::MustChange), columnName(AccountColumn::Account)),
                      {hash, flag(mustChange), account}});
        if (!r.ok)
            return Status::failed(r.error);
        if (r.rowsAffected == 0)
            return Status{Fault::NotFound, account};
        // A password set anew starts the wrong tries over.
        const ExecResult t =
            m_engine->execute(Statement{QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                            .arg(throttleTable().name, columnName(ThrottleColumn::Account)),
                                        {account}});
        return t.ok ? Status::done() : Status::failed(t.error);
    });
}

// Needs someone logged in but no permission, so any role can use it; knowing the old password
// takes the place of the right to manage accounts. A wrong old password here is not added to the
// login throttle.
Status RegisterDb::changeOwnPassword(const QString &oldPassword, const QString &newPassword)
{
    if (!m_actor)
        return Status::failed(QStringLiteral("nobody has logged in"));
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("changing the password"));
    const QString own = m_actor->account;
    QSqlDatabase db = m_engine->database();
    const bool kept = accountsPresent(db);
    // The old password checked as the login checked it: by the server, or against what is stored.
    bool right = false;
    if (signsInOnServer()) {
        QString error;
        const SignIn old = checkSignIn(location(), own, oldPassword, &error);
        // The server could not be asked, which must not be told to the person as a wrong password.
        if (old == SignIn::Failed)
            return Status::failed(error);
        right = old == SignIn::Connected;
    } else {
        QString stored;
        if (kept) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                          .arg(columnName(AccountColumn::PasswordHash), accountTable().name,
                               columnName(AccountColumn::Account)));
            q.addBindValue(own);
            if (!q.exec())
                return m_engine->failureOf(QStringLiteral("accounts"), q.lastError());
            if (!q.next())
                return Status{Fault::NotFound, own};
            stored = q.value(0).toString();
        } else {
            const Read<std::optional<AdminRecord>> admin = administrator();
            if (!admin.ok())
                return admin.status;
            // Without an accounts table the administrator record is the only one to check against.
            // If it has been renamed or removed since the login, the actor no longer exists.
            if (!admin.value || admin.value->account != own)
                return Status{Fault::NotFound, own};
            stored = admin.value->password;
        }
        right = isPasswordHash(stored) ? verifyPassword(stored, oldPassword) : stored == oldPassword;
    }
    if (!right)
        return Status{Fault::Denied, QStringLiteral("the old password is not right")};
    // Every branch below stores this hash, so it is made once and before anything is written.
    const QString hash = hashPassword(newPassword);
    if (hash.isEmpty())
        return Status::failed(QStringLiteral("the password could not be hashed (out of memory)"));
    Status changed;
    if (m_engine->keepsAccountsAsRoles()) {
        // The role's password and the hash together, so that either kind of desk lets the person in.
        const QString verifier = m_engine->passwordVerifier(own, newPassword);
        if (verifier.isEmpty())
            return Status::failed(QStringLiteral("the password could not be made into the server's form"));
        // When the desk is signed in as the person, the server function is given no account name.
        // Otherwise the connection belongs to someone else, so the account is named, must-change
        // is passed as false, and the answer tells whether the account was found.
        changed = signsInOnServer() ? callAccountFunction(QStringLiteral("SELECT kavro_own_password(?, ?)"),
                                                          {verifier, hash}, own, false)
                                    : callAccountFunction(QStringLiteral("SELECT kavro_account_password(?, ?, ?, ?)"),
                                                          {own, verifier, false, hash}, own, true);
        // The desk keeps the password for its next connections; with the old one left in place, a
        // reconnect after a lost connection would be refused.
        if (changed.ok() && signsInOnServer())
            setSignIn(location(), own, newPassword);
    } else if (!kept) {
        changed = inTransaction(*m_engine, [&] {
            const ExecResult r = m_engine->execute(adminUpdate(columnName(AdminColumn::Password), hash));
            return r.ok ? Status::done() : Status::failed(r.error);
        });
    } else {
        // The new hash and the cleared must-change flag go in one statement, so the person is not
        // asked again for a password just chosen.
        changed = inTransaction(*m_engine, [&] {
            const ExecResult r = m_engine->execute(
                Statement{QStringLiteral("UPDATE %1 SET %2 = ?, %3 = '' WHERE %4 = ?")
                              .arg(accountTable().name, columnName(AccountColumn::PasswordHash),
                                   columnName(AccountColumn::MustChange), columnName(AccountColumn::Account)),
                          {hash, own}});
            if (!r.ok)
                return Status::failed(r.error);
            return r.rowsAffected == 0 ? Status{Fault::NotFound, own} : Status::done();
        });
    }
    // Brings the desk's copy of the account into line with what was just stored, without a new
    // login.
    if (changed.ok())
        m_actor->mustChangePassword = false;
    return changed;
}

// Makes the given account the administrator with a new password, creating it if needed. With
// nobody logged in, refusedUnless lets this through, so it also works on a register whose
// administrator cannot log in. Either kind of register is served: the administrator record is
// always rewritten, the accounts table only where there is one.
Status RegisterDb::resetAdministrator(const QString &account, const QString &password)
{
    if (Status refused = refusedUnless(Permission::ManageAccounts); !refused.ok())
        return refused;
    reconnectIfLost();
    if (!isOpen())
        return notConnected(QStringLiteral("writing"));
    const QString hash = hashPassword(password);
    if (hash.isEmpty())
        return Status::failed(QStringLiteral("the password could not be hashed (out of memory)"));
    QSqlDatabase db = m_engine->database();
    const bool kept = accountsPresent(db);
    return inTransaction(*m_engine, [&] {
        // Turns the engine's result into a Status, so that each step can stop the whole
        // transaction by returning its fault.
        auto run = [&](const Statement &statement) {
            const ExecResult r = m_engine->execute(statement);
            return r.ok ? Status::done() : Status::failed(r.error);
        };
        // Emptied first because the new administrator may have another account name; the table
        // then holds exactly the row inserted next.
        if (Status s = run(Statement{QStringLiteral("DELETE FROM %1").arg(adminTable().name), {}}); !s.ok())
            return s;
        if (Status s = run(insertRow(adminTable().name, adminTable().columns, {account, hash})); !s.ok())
            return s;
        if (!kept)
            return Status::done();
        const QString key = columnName(AccountColumn::Account);
        // An existing account gets the Admin role, is enabled again, and has its must-change flag
        // cleared along with the new hash. Its name is not in the list and so stays as it was.
        const ExecResult r = m_engine->execute(Statement{
            QStringLiteral("UPDATE %1 SET %2 = ?, %3 = '', %4 = '', %5 = ? WHERE %6 = ?")
                .arg(accountTable().name, columnName(AccountColumn::Role), columnName(AccountColumn::Disabled),
                     columnName(AccountColumn::MustChange), columnName(AccountColumn::PasswordHash), key),
            {roleName(Role::Admin), hash, account}});
        if (!r.ok)
            return Status::failed(r.error);
        // No row was updated, so the account is new to the table and is added with an empty name.
        // Trying the update first is what keeps an existing person's row.
        if (r.rowsAffected == 0)
            if (Status s = run(insertRow(accountTable().name, accountTable().columns,
                                         {account, QString(), roleName(Role::Admin), QString(), QString(), hash}));
                !s.ok())
                return s;
        // Clears the wait left by earlier wrong tries; otherwise the new password could not be
        // used until it had run out.
        return run(Statement{QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                 .arg(throttleTable().name, columnName(ThrottleColumn::Account)),
                             {account}});
    });
}
