// kavro-db copy SRC DEST: a whole register, keys and texts exact, all or nothing.
#include "core/fileops/registercopy.h"
#include "core/paths.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Checks that both paths were given, hands the work to copyRegister and turns its Status and
// CopyReport into an exit code and printed counts. The command keeps no state of its own and does
// not override argumentsWithRegister, so no default register is filled in for a missing SRC or
// DEST.
class Copy : public Command {
public:
    Copy()
        : Command(
              QStringLiteral("copy"),
              QStringLiteral("  kavro-db copy SRC DEST\n"
                             "      copy a whole register, keys and texts exact, all or nothing; DEST must be a new\n"
                             "      file or a database without the register's tables (or with all three empty)\n"))
    {
    }

protected:
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        if (args.size() != 2)
            return misuse(QStringLiteral("needs SRC and DEST"));
        CopyReport report;
        const Status copied = copyRegister(args[0], args[1], &report);
        // The message promises that nothing was written, so it relies on copyRegister being all or
        // nothing; a partial copy must never come back as a failed Status.
        if (!copied.ok())
            return fail(QStringLiteral("copy failed, nothing was written: %1").arg(copied.reason));
        std::printf("copied %s to %s: %lld servers, %lld customers, %lld administrator rows\n",
                    qUtf8Printable(withoutPasswords(args[0])), qUtf8Printable(withoutPasswords(args[1])),
                    report.servers, report.customers, report.administrators);
        // A column with repeating values is worth a note but is no failure: the copy is complete
        // and the exit code stays 0.
        for (const QString &column : report.repeating)
            std::printf("note: the values of %s repeat; its index there is not unique\n", qUtf8Printable(column));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeCopyCommand()
{
    return std::make_unique<Copy>();
}
