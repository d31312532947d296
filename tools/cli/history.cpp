// kavro-db history DB: the change history, oldest first.
#include "core/registerdb.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <QDate>
#include <cstdio>

namespace {
// Prints the change history of one register, narrowed by address, date, account or signature. The
// date is checked before the register is opened, and a register without a history is refused
// before it is queried. The four options travel in one HistoryFilter to RegisterDb::history, and
// run prints the entries in the order they come back. As in the other listings, the terminal test
// chooses between spaced lines and tab-separated ones with a header.
class History : public Command {
public:
    History()
        : Command(
              QStringLiteral("history"),
              QStringLiteral("  kavro-db history DB [--ip IP] [--since yyyy-MM-dd] [--by ACCOUNT] [--who NAME]\n"
                             "      the change history, oldest first: when (local time), who, what, which record and\n"
                             "      what changed; tab-separated with a header when not written to a terminal; --by\n"
                             "      the changes an account made (from any desk), --who those signed exactly so\n"),
              {QCommandLineOption(QStringLiteral("ip"), {}, QStringLiteral("IP")),
               QCommandLineOption(QStringLiteral("since"), {}, QStringLiteral("DATE")),
               QCommandLineOption(QStringLiteral("who"), {}, QStringLiteral("NAME")),
               QCommandLineOption(QStringLiteral("by"), {}, QStringLiteral("ACCOUNT"))})
    {
    }

protected:
    int argumentsWithRegister() const override { return 1; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        const QString ip = parser.value(QStringLiteral("ip"));
        const QString who = parser.value(QStringLiteral("who"));
        const QString since = parser.value(QStringLiteral("since"));
        // Tests that the option was given, not that its text is non-empty, so an empty date is
        // refused rather than read as no limit. A day that does not exist, such as 2023-02-30, is
        // refused too. The parsed date is used only for this check; the filter gets the text as
        // typed.
        if (parser.isSet(QStringLiteral("since")) && !QDate::fromString(since, Qt::ISODate).isValid())
            return misuse(QStringLiteral("--since needs a date as yyyy-MM-dd, not \"%1\"").arg(since));
        if (args.size() != 1)
            return misuse(QStringLiteral("needs one register (DB)"));
        RegisterDb db;
        if (const std::optional<int> refused = openRegister(args[0], db))
            return *refused;
        // Told apart from an empty history, which is no failure: a register that keeps none ends
        // with 1 and a hint at the command that adds it.
        if (!db.hasHistory())
            return fail(QStringLiteral("%1 keeps no change history; kavro-db upgrade adds it").arg(args[0]));
        // Set without asking which options were given: an option left out has an empty value, and
        // that is how the filter learns that it does not apply.
        HistoryFilter filter;
        filter.ip = ip;
        filter.since = since;
        filter.who = who;
        filter.by = parser.value(QStringLiteral("by"));
        const Read<std::vector<HistoryEntry>> entries = db.history(filter);
        if (!entries.ok())
            return fail(QStringLiteral("cannot read the history: %1").arg(entries.status.reason));
        const bool terminal = outputIsTerminal();
        const auto field = tsvField;
        // Seven titles for the seven fields joined below; a field added, dropped or moved there
        // needs the same change here.
        if (!terminal)
            std::printf("时间\t修改人\t表\t操作\t记录\t名称\t修改内容\n");
        // The signature, the name and the description go through tsvField, while the table,
        // action, time and record number are put in as they are.
        for (const HistoryEntry &e : entries.value) {
            const QString line =
                QStringList{e.localTime(), field(e.who),       e.table, e.action, QString::number(e.record),
                            field(e.name), field(e.describe())}
                    .join(terminal ? QStringLiteral("  ") : QStringLiteral("\t"));
            std::printf("%s\n", line.toUtf8().constData());
        }
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeHistoryCommand()
{
    return std::make_unique<History>();
}
