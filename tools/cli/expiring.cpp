// kavro-db expiring DB: the servers past their expiry date or reaching it soon.
#include "core/datetext.h"
#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <QDate>
#include <algorithm>
#include <cstdio>
#include <span>

namespace {
// Lists the servers whose expiry date has passed or falls within a number of days. The options are
// checked first, then the register is opened, the matching keys are read in order of expiry, and
// the records follow in chunks, printed as they arrive. One test, whether the output is a
// terminal, decides the header, the separator and the wording of the last columns. Because
// printing starts before all the records are read, a failure in a later chunk can follow lines
// already written.
class Expiring : public Command {
public:
    Expiring()
        : Command(QStringLiteral("expiring"),
                  QStringLiteral(
                      "  kavro-db expiring DB [--within N] [--include-retired] [--contains TEXT] [--ip-range RANGE]\n"
                      "      servers past their expiry date or reaching it within N days (default 30),\n"
                      "      soonest first; tab-separated with a header when not written to a terminal;\n"
                      "      retired servers (taken off the rack once their term ended) only with\n"
                      "      --include-retired, marked with their 下架时间\n"),
                  QList<QCommandLineOption>{QCommandLineOption(QStringLiteral("within"), {}, QStringLiteral("N")),
                                            QCommandLineOption(QStringLiteral("include-retired"))} +
                      narrowingOptions())
    {
    }

protected:
    int argumentsWithRegister() const override { return 1; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        std::vector<ServerQuery> narrowing;
        QString problem;
        // Starts at the default, so this is the number that stands when --within is not given.
        int within = kExpirySoonDays;
        // The two checks share one problem text and the second runs only if the first passed, so
        // misuse names the first mistake. Both come before the register is opened.
        if (!narrowingOf(parser, &narrowing, &problem) || !daysOf(parser, QStringLiteral("within"), &within, &problem))
            return misuse(problem);
        const bool withRetired = parser.isSet(QStringLiteral("include-retired"));
        if (args.size() != 1)
            return misuse(QStringLiteral("needs one register (DB)"));
        RegisterDb db;
        if (const std::optional<int> refused = openRegister(args[0], db))
            return *refused;
        // Only the keys are read here, already in their final order (by expiry date, not
        // descending, so the soonest comes first). The loop below must keep that order, as nothing
        // sorts again.
        const Read<std::vector<qint64>> keys =
            narrowedKeys(db, ServerQuery::expiringWithin(within, withRetired),
                         ServerOrder{listIndex(ServerField::Expires), false}, narrowing);
        if (!keys.ok())
            return fail(QStringLiteral("cannot read the servers: %1").arg(keys.status.reason));
        const bool terminal = outputIsTerminal();
        const QDate today = QDate::currentDate();
        // The header's eighth title appears under the same condition as the eighth field of the
        // rows, --include-retired, so the columns line up.
        if (!terminal)
            std::printf("服务器编号\t服务器IP\t所在机柜\t客户\t到期时间\t剩余天数%s\n", withRetired ? "\t已下架" : "");
        const auto field = tsvField;
        // Bounds how many whole records are in memory at once. With 600 keys the loop asks for
        // 256, 256 and then 88, since count is cut to what is left; with no keys it does not run.
        constexpr size_t kChunk = 256;
        for (size_t first = 0; first < keys.value.size(); first += kChunk) {
            const size_t count = std::min(kChunk, keys.value.size() - first);
            const Read<std::vector<ServerRecord>> servers =
                db.servers(std::span<const qint64>(keys.value.data() + first, count));
            if (!servers.ok())
                return fail(QStringLiteral("cannot read the servers: %1").arg(servers.status.reason));
            for (const ServerRecord &server : servers.value) {
                if (server.key < 0)
                    continue; // deleted meanwhile
                // The date of removal goes in too, so a server off the rack comes out as Retired
                // rather than being judged by its expiry date alone.
                const Expiry expiry = expiryOf(server.expires, server.unracked, today);
                const bool retired = expiry.state == Expiry::Retired;
                // On a terminal the note is worked out with an empty removal date, so a retired
                // server still shows how its expiry date stands, and the mark added below tells
                // that it is retired. A server that is not retired gets an empty mark, which keeps
                // the column count the same in each row.
                QStringList fields{
                    field(server.number),
                    field(server.ip),
                    field(server.cabinet),
                    field(server.customer),
                    field(server.expires),
                    terminal ? expiryNote(expiryOf(server.expires, {}, today)) : QString::number(expiry.days)};
                // Retired servers are listed only when asked for, and marked.
                if (withRetired)
                    fields << (terminal ? (retired ? QStringLiteral("已下架 ") + server.unracked : QString())
                                        : (retired ? field(server.unracked) : QString()));
                const QString line = fields.join(terminal ? QStringLiteral("  ") : QStringLiteral("\t"));
                std::printf("%s\n", line.toUtf8().constData());
            }
        }
        // Said only to a person at a terminal; a program reading the output gets the header with
        // no rows, and so no line that it could take for a server.
        if (terminal && keys.value.empty())
            std::printf("no server expires within %d days\n", within);
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeExpiringCommand()
{
    return std::make_unique<Expiring>();
}
