// kavro-db upgrade DB: what a register made earlier lacks, added in one transaction.
#include "core/engine/schemaddl.h"
#include "core/paths.h"
#include "core/schema.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Leaves the work to upgradeRegister and reports each addition on a line of its own.
class Upgrade : public Command {
public:
    Upgrade()
        : Command(
              QStringLiteral("upgrade"),
              QStringLiteral("  kavro-db upgrade DB\n"
                             "      add what a register made earlier lacks (the index that finds any part of a text,\n"
                             "      its columns' own indexes), in one transaction; records are left as they are; says\n"
                             "      what it added\n"))
    {
    }

protected:
    int argumentsWithRegister() const override { return 1; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        // Exactly one location is taken, so args[0] below is in range.
        if (args.size() != 1)
            return misuse(QStringLiteral("needs one register (DB)"));
        const QString &location = args[0];
        QStringList added;
        QString error;
        // On failure only error is used, and added is not looked at. The message promises that
        // nothing was changed, which rests on upgradeRegister working in a single transaction.
        if (!upgradeRegister(location, &added, &error))
            return fail(QStringLiteral("upgrade failed, nothing was changed: %1").arg(error));
        // Nothing to add is a success, not an error: the command can be run again on an upgraded
        // register and still exits with 0. The loop below then has nothing to print, so no else is
        // needed.
        if (added.isEmpty())
            std::printf("%s has everything already; nothing was changed\n", qUtf8Printable(withoutPasswords(location)));
        for (const QString &what : added)
            std::printf("added to %s: %s\n", qUtf8Printable(withoutPasswords(location)), qUtf8Printable(what));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeUpgradeCommand()
{
    return std::make_unique<Upgrade>();
}
