// kavro-db backup DB DEST: a consistent, checked copy, also while the program writes.
#include "core/fileops/backup.h"
#include "core/paths.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Ends with 0 for a copy made, 1 for a failed one, 2 for wrong arguments and 3 when only the
// pg_dump command was printed, so a script can tell that nothing was copied.
class Backup : public Command {
public:
    Backup()
        : Command(
              QStringLiteral("backup"),
              QStringLiteral("  kavro-db backup DB DEST\n"
                             "      a consistent, checked copy of the register, also while the program is writing;\n"
                             "      for a PostgreSQL register it prints the pg_dump command that does this (exit 3)\n"))
    {
    }

protected:
    // Lets Command::execute fill in the default register when just one argument is given, so that
    // backup DEST works.
    int argumentsWithRegister() const override { return 2; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        if (args.size() != 2)
            return misuse(QStringLiteral("needs DB and DEST"));
        // Asked before any copying. A non-empty answer means that this command does not make the
        // copy. The explanation goes to stderr and the command alone to stdout, where it can be
        // captured.
        if (const QString command = backupCommand(args[0], args[1]); !command.isEmpty()) {
            std::fprintf(stderr,
                         "kavro-db: a PostgreSQL register is backed up with pg_dump (restored with pg_restore);\n"
                         "nothing was copied. The command:\n");
            std::printf("%s\n", qUtf8Printable(command));
            return 3;
        }
        RegisterCounts counts;
        // counts is read only after success.
        const Status copied = backupRegister(args[0], args[1], &counts);
        if (!copied.ok())
            return fail(QStringLiteral("backup failed, nothing was written: %1").arg(copied.reason));
        std::printf("backed up %s to %s: %s; integrity_check ok\n", qUtf8Printable(withoutPasswords(args[0])),
                    qUtf8Printable(withoutPasswords(args[1])), qUtf8Printable(describe(counts)));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeBackupCommand()
{
    return std::make_unique<Backup>();
}
