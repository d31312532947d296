// kavro-db user list|add|passwd|role|disable|enable [DB] ...: the register's accounts.
#include "core/accounts.h"
#include "core/registerdb.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// The one list of accepted actions: the argument count, the first check in run and the help for a
// missing action all read it. A new action also needs its own branch in run, because whatever is
// not caught earlier there is handled as enable.
const QStringList kActions = {QStringLiteral("list"), QStringLiteral("add"),     QStringLiteral("passwd"),
                              QStringLiteral("role"), QStringLiteral("disable"), QStringLiteral("enable")};

// The role named in Chinese as stored, or in English.
std::optional<Role> roleFromArgument(const QString &text)
{
    // The stored names are tried first, and only then the English ones, which match in either
    // case, so Admin and ADMIN both work.
    if (const std::optional<Role> r = roleNamed(text))
        return r;
    // Read-only has two spellings, with and without the hyphen, that lead to the same role.
    static const std::pair<const char *, Role> english[] = {{"admin", Role::Admin},
                                                            {"operator", Role::Operator},
                                                            {"readonly", Role::ReadOnly},
                                                            {"read-only", Role::ReadOnly}};
    for (const auto &[name, role] : english)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return role;
    return std::nullopt;
}

// Serves six actions through one run: it checks the arguments, opens the register, and then list,
// add and the three kinds of change part ways. The changes share one ending, where the faults of
// the Status are turned into messages.
class User : public Command {
public:
    User()
        : Command(QStringLiteral("user"),
                  QStringLiteral(
                      "  kavro-db user list [DB]\n"
                      "  kavro-db user add [DB] ACCOUNT --role 管理员|操作员|只读 [--name 姓名]\n"
                      "  kavro-db user passwd [DB] ACCOUNT\n"
                      "  kavro-db user role [DB] ACCOUNT 管理员|操作员|只读 (or admin, operator, readonly)\n"
                      "  kavro-db user disable|enable [DB] ACCOUNT\n"
                      "      the accounts that log in: a new or reset password is read from standard input (asked\n"
                      "      twice, not shown, on a terminal), never from an argument, and must be changed at the\n"
                      "      account's next login; accounts are never deleted (the history names them), and the\n"
                      "      last enabled 管理员 cannot be disabled or given another role\n"),
                  {QCommandLineOption(QStringLiteral("role"), {}, QStringLiteral("ROLE")),
                   QCommandLineOption(QStringLiteral("name"), {}, QStringLiteral("NAME"))})
    {
    }

protected:
    // The counts include the action and the register: list DB makes 2, role DB ACCOUNT ROLE makes
    // 4, the others with DB ACCOUNT make 3. An unknown or absent action gives 0. value(0) returns
    // an empty string for an empty list, where indexing would be out of range.
    int argumentsWithRegister(const QStringList &given) const override
    {
        const QString action = given.value(0);
        if (action == QLatin1String("list"))
            return 2;
        if (action == QLatin1String("role"))
            return 4;
        return kActions.contains(action) ? 3 : 0;
    }
    // The action comes first, so the register is at index 1; run reads it as args[1].
    int registerPlace(const QStringList &) const override { return 1; }

    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        // run can be reached without arguments, and value(0) copes with that; the message below
        // then lists the actions instead of quoting an unknown one.
        const QString action = args.value(0);
        if (!kActions.contains(action))
            return misuse(args.isEmpty()
                              ? QStringLiteral("needs what to do: %1").arg(kActions.join(QLatin1String(", ")))
                              : QStringLiteral("unknown action \"%1\"").arg(action));
        // After this exact match args[1] is in range for each action, args[2] for all but list,
        // and args[3] for role. The message takes 2 off for the action and the register, so role
        // is said to take 2 arguments after the register.
        if (args.size() != argumentsWithRegister(args))
            return misuse(QStringLiteral("%1 takes %2 argument(s) after the register")
                              .arg(action)
                              .arg(argumentsWithRegister(args) - 2));
        // The two options belong to the command as a whole, so the parser accepts them with any
        // action. Refusing them here keeps something like passwd --role from being silently
        // ignored.
        if (action != QLatin1String("add") &&
            (parser.isSet(QStringLiteral("role")) || parser.isSet(QStringLiteral("name"))))
            return misuse(QStringLiteral("--role and --name go with add"));
        RegisterDb db;
        // openRegister has already said why it failed, so only its exit code is passed on.
        if (const std::optional<int> refused = openRegister(args[1], db))
            return *refused;
        // Stands before the hasAccounts check on purpose: a register without accounts can still be
        // listed, with a note about the administrator shown.
        if (action == QLatin1String("list"))
            return list(db);
        const QString account = args[2];
        // From here on an account is added or changed, which needs a register that keeps accounts.
        if (!db.hasAccounts())
            return fail(QStringLiteral("%1 keeps no accounts yet; kavro-db upgrade adds them").arg(args[1]));
        if (action == QLatin1String("add")) {
            // Role and account name are checked before the password is asked for, so nobody types
            // a password twice only to have the account refused.
            const std::optional<Role> role = roleFromArgument(parser.value(QStringLiteral("role")));
            if (!role)
                return misuse(QStringLiteral("add needs --role 管理员, 操作员 or 只读"));
            if (const QString refusal = RegisterDb::accountRefusal(account); !refusal.isEmpty())
                return fail(QStringLiteral("the account cannot be used: %1; nothing was changed").arg(refusal));
            QString password;
            // newPassword has printed its own message whenever it returns a code.
            if (const std::optional<int> ended = newPassword(&password))
                return *ended;
            // The new account starts enabled and with a password change due, as the message below
            // tells the user.
            const Status added =
                db.addAccount(Account{account, parser.value(QStringLiteral("name")), *role, false, true}, password);
            // An account that exists already shows up as a fault of the add itself; no lookup is
            // made beforehand.
            if (added.fault == Fault::Duplicate)
                return fail(QStringLiteral("the account %1 exists already; nothing was changed").arg(account));
            if (!added.ok())
                return fail(QStringLiteral("the account was not added: %1").arg(added.reason));
            std::printf("account %s added (%s); the password must be changed at its first login\n",
                        qUtf8Printable(account), qUtf8Printable(roleName(*role)));
            return 0;
        }
        // Each branch fills both: done with the outcome, said with the sentence for success. said
        // is written before the outcome is looked at and printed only if no fault ends the run
        // first.
        Status done;
        QString said;
        if (action == QLatin1String("passwd")) {
            QString password;
            if (const std::optional<int> ended = newPassword(&password))
                return *ended;
            // The true asks for a new password at the next login, so whoever reset it does not
            // keep a working one for long.
            done = db.setPassword(account, password, true);
            said = QStringLiteral("the password of %1 was set; it must be changed at its next login").arg(account);
        } else if (action == QLatin1String("role")) {
            // The role is an argument here, not an option as with add, hence args[3].
            const std::optional<Role> role = roleFromArgument(args[3]);
            if (!role)
                return misuse(QStringLiteral("\"%1\" is no role: 管理员, 操作员 or 只读").arg(args[3]));
            done = db.setRole(account, *role);
            said = QStringLiteral("%1 is now %2").arg(account, roleName(*role));
        } else {
            // Only disable and enable are left at this point, so one flag tells them apart.
            const bool disable = action == QLatin1String("disable");
            done = db.setDisabled(account, disable);
            said = QStringLiteral("%1 is %2")
                       .arg(account, disable ? QStringLiteral("disabled") : QStringLiteral("enabled"));
        }
        // The named faults are tested before the general failure, so that each gets a message of
        // its own.
        if (done.fault == Fault::NotFound)
            return fail(QStringLiteral("there is no account %1; nothing was changed").arg(account));
        // Can follow from disable as well as from role, so the wording fits both.
        if (done.fault == Fault::LastAdministrator)
            return fail(QStringLiteral("%1 is the last enabled 管理员; nothing was changed").arg(account));
        if (!done.ok())
            return fail(QStringLiteral("nothing was changed: %1").arg(done.reason));
        std::printf("%s\n", qUtf8Printable(said));
        return 0;
    }

private:
    // Lines for people are joined with two blanks and have no header; redirected output gets a
    // header and tabs so that other tools can split it.
    static int list(RegisterDb &db)
    {
        const Read<std::vector<Account>> accounts = db.accounts();
        if (!accounts.ok())
            return fail(QStringLiteral("cannot read the accounts: %1").arg(accounts.status.reason));
        const bool terminal = outputIsTerminal();
        // The four titles must stay in step with the four fields joined in the loop below.
        if (!terminal)
            std::printf("帐号\t姓名\t角色\t状态\n");
        for (const Account &a : accounts.value) {
            // The state is one field that may hold two words: a disabled account with a password
            // change due reads 停用,须改密码.
            QStringList state{a.disabled ? QStringLiteral("停用") : QStringLiteral("启用")};
            if (a.mustChangePassword)
                state << QStringLiteral("须改密码");
            // Only the account and the name are free text that could hold a tab or line break;
            // role and state come from fixed words and need no cleaning.
            const QString line =
                QStringList{tsvField(a.account), tsvField(a.name), roleName(a.role), state.join(QLatin1Char(','))}.join(
                    terminal ? QStringLiteral("  ") : QStringLiteral("\t"));
            std::printf("%s\n", line.toUtf8().constData());
        }
        // Written to standard error so that redirected output holds nothing but the header and the
        // rows.
        if (!db.hasAccounts())
            std::fprintf(stderr, "kavro-db: the register keeps no accounts yet: the administrator of table admin "
                                 "is shown; kavro-db upgrade makes it an account\n");
        return 0;
    }

    // A new password from standard input, asked twice on a terminal; the exit code when none.
    static std::optional<int> newPassword(QString *password)
    {
        QString again;
        // A failed read and an empty line are both refused before the second prompt appears.
        if (!readSecretLine("new password: ", password) || password->isEmpty())
            return fail(QStringLiteral("no password was given; nothing was changed"));
        // Piped input is read once; on a terminal a mistyped repeat or an end of input stops the
        // run.
        if (inputIsTerminal() && (!readSecretLine("again: ", &again) || again != *password))
            return fail(QStringLiteral("the two passwords differ; nothing was changed"));
        // The rules for passwords are applied last, to a text already known to be the one meant.
        if (const QString refusal = RegisterDb::passwordRefusal(*password); !refusal.isEmpty())
            return fail(QStringLiteral("the password cannot be used: %1; nothing was changed").arg(refusal));
        return std::nullopt;
    }
};
} // namespace

std::unique_ptr<Command> makeUserCommand()
{
    return std::make_unique<User>();
}
