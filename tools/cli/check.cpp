// kavro-db check DB: a read-only check of a register and of the data it holds.
#include "core/fileops/backup.h"
#include "core/paths.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Findings about the data are only warnings and leave the exit code at 0. A register that does not
// exist, or one that is not sound, gives 1.
class Check : public Command {
public:
    Check()
        : Command(QStringLiteral("check"),
                  QStringLiteral("  kavro-db check DB\n"
                                 "      read-only check: integrity, tables and columns, and findings about the data;\n"
                                 "      exit 0 sound (findings are warnings), 1 damaged or not a register, 2 usage\n"))
    {
    }

protected:
    // With no argument at all, Command::execute puts in the default register.
    int argumentsWithRegister() const override { return 1; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        if (args.size() != 1)
            return misuse(QStringLiteral("needs one register (DB)"));
        const CheckReport report = checkRegister(args[0]);
        // Comes first, so that a register that does not exist is reported as such and not as
        // damaged.
        if (!report.found) {
            std::printf("%s does not exist\n", qUtf8Printable(args[0]));
            return 1;
        }
        // Problems are printed before the verdict, so the reasons for an unsound register stand
        // above the line that names it.
        for (const QString &problem : report.problems)
            std::printf("error: %s\n", qUtf8Printable(withoutPasswords(problem)));
        if (!report.sound) {
            std::printf("%s is damaged or not a register\n", qUtf8Printable(withoutPasswords(args[0])));
            return 1;
        }
        // An empty integrity result is left out, so no line claims a check that gave no answer.
        if (!report.integrity.isEmpty())
            std::printf("integrity_check: %s\n", qUtf8Printable(report.integrity));
        std::printf("tables and columns: complete\n%s\n", qUtf8Printable(describe(report.counts)));
        if (!report.note.isEmpty())
            std::printf("%s\n", qUtf8Printable(report.note));
        for (const QString &warning : report.warnings)
            std::printf("warning: %s\n", qUtf8Printable(warning));
        // The cast makes the count fit %lld, since the type that size() returns need not be long
        // long.
        std::printf("%s is sound (%lld warnings)\n", qUtf8Printable(withoutPasswords(args[0])),
                    qlonglong(report.warnings.size()));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeCheckCommand()
{
    return std::make_unique<Check>();
}
