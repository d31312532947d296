// kavro-db set-admin DB ACCOUNT: the way back in, the password read from standard input and kept as its hash.
#include "core/paths.h"
#include "core/text.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>
#include <utility>

namespace {
// Everything typed is checked before the register is opened, which is why each of those refusals
// can say that nothing was changed.
class SetAdmin : public Command {
public:
    SetAdmin()
        : Command(
              QStringLiteral("set-admin"),
              QStringLiteral(
                  "  kavro-db set-admin DB ACCOUNT\n"
                  "      the way back in: ACCOUNT becomes an enabled 管理员 (added if need be) and the administrator\n"
                  "      of table admin, with the password read from standard input (asked twice, not shown, on\n"
                  "      a terminal), kept only as its hash; its wrong tries are forgotten\n"))
    {
    }

protected:
    int argumentsWithRegister() const override { return 2; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        if (args.size() != 2)
            return misuse(QStringLiteral("needs DB and ACCOUNT"));
        const QString &path = args[0];
        const QString &account = args[1];
        if (account.isEmpty())
            return fail(QStringLiteral("the account must not be empty"));
        QString password, again;
        // Two different cases end here: readSecretLine is false when input ended before a single
        // byte, while a bare Enter gives true with an empty password.
        if (!readSecretLine("new password: ", &password) || password.isEmpty())
            return fail(QStringLiteral("no password was given; nothing was changed"));
        // Only a terminal is asked twice. With piped input the first test is false, the second
        // read is skipped, and one line holding the password is enough.
        if (inputIsTerminal() && (!readSecretLine("again: ", &again) || again != password))
            return fail(QStringLiteral("the two passwords differ; nothing was changed"));
        // What the login window could not take would lock everybody out.
        for (const auto &[what, text] : {std::pair{"account", account}, std::pair{"password", password}}) {
            // An empty refusal means the text is accepted. The account is tested before the
            // password, and the first one refused ends the run. Both pairs have the same type, a
            // const char pointer with a QString, which the braced list needs in order to be looped
            // over.
            const QString refusal = loginBoxRefusal(text);
            if (!refusal.isEmpty())
                return fail(
                    QStringLiteral("the %1 cannot be used: %2; nothing was changed").arg(QLatin1String(what), refusal));
        }
        // Opened only after both texts have passed, so a typing mistake never gets as far as the
        // register.
        RegisterDb db;
        const Status opened = db.open(path);
        if (!opened.ok())
            return fail(QStringLiteral("%1 is not a register that can be opened: %2").arg(path, opened.reason));
        // One call does the whole replacement. Its failure is reported separately from a failed
        // open, so the user can tell a wrong location from a refused change.
        const Status replaced = db.resetAdministrator(account, password);
        if (!replaced.ok())
            return fail(QStringLiteral("the administrator was not changed: %1").arg(replaced.reason));
        std::printf("administrator of %s is now %s\n", qUtf8Printable(withoutPasswords(path)), qUtf8Printable(account));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeSetAdminCommand()
{
    return std::make_unique<SetAdmin>();
}
