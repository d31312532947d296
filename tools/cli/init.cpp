// kavro-db init DB: a new register with its administrator and default customer.
#include "core/fileops/registercopy.h"
#include "core/paths.h"
#include "core/schema.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Gathers no input beyond DB: createRegister does the whole job, and run turns its Status into a
// message and an exit code.
class Init : public Command {
public:
    Init()
        : Command(QStringLiteral("init"),
                  QStringLiteral(
                      "  kavro-db init DB\n"
                      "      create a new register with the default administrator and customer; a database must\n"
                      "      not hold the register's tables yet\n"))
    {
    }

protected:
    int argumentsWithRegister() const override { return 1; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        // The exact count is settled first because args[0] is read without a further check.
        if (args.size() != 1)
            return misuse(QStringLiteral("needs one register (DB)"));
        // A failed creation ends the run here, so the default account and password are printed
        // only for a register that was made.
        if (const Status made = createRegister(args[0]); !made.ok())
            return fail(made.reason);
        // DB may be a connection URI, so it goes through withoutPasswords before it reaches the
        // terminal.
        std::printf("created %s\n"
                    "administrator account: %s, password: %s (change them in 功能设置 after the first login)\n",
                    qUtf8Printable(withoutPasswords(args[0])), qUtf8Printable(kDefaultAdminAccount),
                    qUtf8Printable(kDefaultAdminPassword));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeInitCommand()
{
    return std::make_unique<Init>();
}
