// kavro-db restore BACKUP [DB]: a register replaced with a sound copy, the one replaced kept.
#include "core/fileops/backup.h"
#include "core/paths.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// A thin front for restoreRegister: run checks the argument count, passes both locations on and
// reports what came back.
class Restore : public Command {
public:
    Restore()
        : Command(QStringLiteral("restore"),
                  QStringLiteral(
                      "  kavro-db restore BACKUP [DB]\n"
                      "      replace DB (left out: the register kavro opens) with BACKUP, a sound copy; DB is\n"
                      "      kept first as DB.before-restore-DATE-TIME; BACKUP is only read, and one that is not\n"
                      "      a sound register is refused before anything changes\n"))
    {
    }

protected:
    // Counts BACKUP and DB together. The usage lets DB be left out, but run accepts nothing except
    // two, so DB has to be filled in before run is called.
    int argumentsWithRegister() const override { return 2; }
    // BACKUP stands first here, so the register is args[1], not args[0].
    bool registerComesLast() const override { return true; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        Q_UNUSED(parser);
        if (args.size() != 2)
            return misuse(QStringLiteral("needs BACKUP and DB"));
        QString kept;
        RegisterCounts counts;
        // The order matters: the copy to read comes first, the register to replace second. kept
        // and counts are filled for the message below and are used only once the Status is ok.
        const Status restored = restoreRegister(args[0], args[1], &kept, &counts);
        if (!restored.ok())
            return fail(restored.reason);
        std::printf("restored %s from %s: %s\nthe register before the restore is kept as %s\n",
                    qUtf8Printable(withoutPasswords(args[1])), qUtf8Printable(withoutPasswords(args[0])),
                    qUtf8Printable(describe(counts)), qUtf8Printable(kept));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeRestoreCommand()
{
    return std::make_unique<Restore>();
}
