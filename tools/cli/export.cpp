// kavro-db export DB OUT: the servers written as the main window lists them.
#include "core/datetext.h"
#include "core/fileops/exporter.h"
#include "core/listcolumns.h"
#include "core/paths.h"
#include "core/registerdb.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <QFileInfo>
#include <cstdio>

namespace {
// Turns the options into one query, a sort order and a list of narrowing queries, and writes the
// matching servers to a spreadsheet or CSV file. Mistakes in the options are refused before the
// output name is looked at, and the output name before the register is opened. After that the keys
// are read in order through narrowedKeys and handed to exportServers, which does the writing. The
// customer text is kept to the end of the checks, because an empty result is judged differently
// when a customer was asked for.
class Export : public Command {
public:
    Export()
        : Command(
              QStringLiteral("export"),
              QStringLiteral(
                  "  kavro-db export DB OUT.xlsx|OUT.csv [FILTER] [--sort COLUMN[:desc]] [--force]\n"
                  "      write the servers as the main window lists them; FILTER is one of\n"
                  "        --field 服务器编号|服务器IP|所在机柜 --equals TEXT\n"
                  "        --customer NAME\n"
                  "        --expiring-within N\n"
                  "      and either of these with any filter:\n"
                  "        --contains TEXT    any of the eight texts holds TEXT (Latin letters in either case)\n"
                  "        --ip-range RANGE   10.1.0.0/16, 10.1.2.10-10.1.2.50 or 192.168.1.\n"
                  "      COLUMN is a list title: 编号 服务器IP 所在机柜 上架时间 到期时间 下架时间 客户 备注;\n"
                  "      an existing OUT is refused unless --force\n"),
              QList<QCommandLineOption>{QCommandLineOption(QStringLiteral("field"), {}, QStringLiteral("FIELD")),
                                        QCommandLineOption(QStringLiteral("equals"), {}, QStringLiteral("TEXT")),
                                        QCommandLineOption(QStringLiteral("customer"), {}, QStringLiteral("NAME")),
                                        QCommandLineOption(QStringLiteral("expiring-within"), {}, QStringLiteral("N")),
                                        QCommandLineOption(QStringLiteral("sort"), {}, QStringLiteral("COLUMN")),
                                        QCommandLineOption(QStringLiteral("force"))} +
                  narrowingOptions())
    {
    }

protected:
    // With only OUT given, the default register is put in front of it, so run still finds DB in
    // paths[0] and OUT in paths[1].
    int argumentsWithRegister() const override { return 2; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        std::vector<ServerQuery> narrowing;
        QString narrowingProblem;
        if (!narrowingOf(parser, &narrowing, &narrowingProblem))
            return misuse(narrowingProblem);
        const QStringList &paths = args;
        // Stays empty when no filter is given; value_or below then asks for all the servers.
        std::optional<ServerQuery> query;
        const QString field = parser.value(QStringLiteral("field"));
        const QString equals = parser.value(QStringLiteral("equals"));
        const bool hasEquals = parser.isSet(QStringLiteral("equals"));
        // Null stands for "no --customer given", and the isNull tests below depend on that.
        const QString customer =
            parser.isSet(QStringLiteral("customer")) ? parser.value(QStringLiteral("customer")) : QString();
        ServerOrder order;
        const bool force = parser.isSet(QStringLiteral("force"));
        // Counts the values rather than the options, so a filter given twice is refused as well:
        // --customer A --customer B makes 2. The --field and --equals pair adds its 1 further
        // down.
        int filters = int(parser.values(QStringLiteral("customer")).size() +
                          parser.values(QStringLiteral("expiring-within")).size());
        if (!customer.isNull())
            query = ServerQuery::equal(ServerQuery::Field::Customer, customer);
        if (int days = 0; parser.isSet(QStringLiteral("expiring-within"))) {
            if (!daysOf(parser, QStringLiteral("expiring-within"), &days, &narrowingProblem))
                return misuse(narrowingProblem);
            query = ServerQuery::expiringWithin(days);
        }
        // The column becomes its position in serverListTitles. "到期时间:desc" sets descending and
        // loses its last 5 characters, leaving 到期时间 to be looked up. Any other ending stays part
        // of the title, so it is not found, indexOf gives -1 and the command is refused.
        if (parser.isSet(QStringLiteral("sort"))) {
            QString column = parser.value(QStringLiteral("sort"));
            if (column.endsWith(QLatin1String(":desc"))) {
                order.descending = true;
                column.chop(5);
            }
            order.column = int(serverListTitles().indexOf(column));
            if (order.column < 0)
                return misuse(
                    QStringLiteral("unknown column \"%1\" for --sort; the columns are: %2 (add :desc for descending)")
                        .arg(column, serverListTitles().join(QLatin1Char(' '))));
        }
        // Entered when either half of the pair is there, so that one without the other is refused
        // instead of being ignored. Whether --equals was given is asked with isSet, not by its
        // text, so an empty TEXT passes this check.
        if (!field.isEmpty() || hasEquals) {
            // Placed as ServerQuery::fromSearchField numbers them; a customer is chosen by --customer.
            static const QStringList fields = {listColumn(ServerField::Number).name, listColumn(ServerField::Ip).name,
                                               QString(), listColumn(ServerField::Cabinet).name};
            // The position is the number fromSearchField expects: 服务器IP gives 1 and 所在机柜 gives 3,
            // with the empty entry holding place 2. An empty field has to be set to -1 by hand,
            // because indexOf would match it to that empty entry.
            const int index = field.isEmpty() ? -1 : int(fields.indexOf(field));
            if (index < 0 || !hasEquals)
                return misuse(
                    QStringLiteral("--field needs one of 服务器编号, 服务器IP, 所在机柜, and --equals TEXT with it"));
            query = ServerQuery::fromSearchField(index, equals);
            ++filters;
        }
        // The filters can be judged only here, once all three kinds are counted. Each kind
        // overwrites query, so without this check the last one would silently win.
        if (paths.size() != 2 || filters > 1)
            return misuse(paths.size() != 2 ? QStringLiteral("needs DB and OUT.xlsx|OUT.csv")
                                            : QStringLiteral("takes one FILTER at a time"));
        const QString out = paths[1];
        // The format follows from the ending of the file name alone. An unknown ending ends the
        // run with 1, not with the usage and 2.
        const std::optional<ExportFormat> format = exportFormatFor(out);
        if (!format)
            return fail(QStringLiteral("%1: the file name must end in .xlsx or .csv").arg(out));
        // QFileInfo::exists follows a symbolic link and says false when its target is gone, so the
        // link itself is asked about too; otherwise a dangling link would pass as a free name.
        if (!force && (QFileInfo::exists(out) || QFileInfo(out).isSymLink()))
            return fail(QStringLiteral("%1 already exists; nothing was written (--force replaces it)").arg(out));
        RegisterDb db;
        const Status opened = db.open(paths[0]);
        if (!opened.ok())
            return fail(QStringLiteral("%1 is not a register that can be opened: %2").arg(paths[0], opened.reason));
        // The chosen filter and the narrowing queries go in together, so --contains and --ip-range
        // work with any filter or with none.
        const Read<std::vector<qint64>> keys = narrowedKeys(db, query.value_or(ServerQuery::all()), order, narrowing);
        if (!keys.ok())
            return fail(QStringLiteral("cannot read the servers: %1").arg(keys.status.reason));
        // A customer name that neither a customer nor a server has is a mistake, not an empty list.
        if (!customer.isNull() && keys.value.empty()) {
            // Asked only when the result is empty. The name must match exactly, capitals included.
            // A customer who is known but has no matching servers passes, and the export goes
            // ahead with no servers in it.
            const Read<QStringList> names = db.customerNames();
            if (!names.ok())
                return fail(QStringLiteral("cannot read the customers: %1").arg(names.status.reason));
            if (!names.value.contains(customer))
                return fail(
                    QStringLiteral("%1 has no customer named \"%2\"; nothing was written").arg(paths[0], customer));
        }
        const ExportResult result = exportServers(db, keys.value, out, *format);
        if (!result.status.ok())
            return fail(QStringLiteral("export failed, nothing was written: %1").arg(result.status.reason));
        std::printf("exported %lld servers to %s\n", result.servers, qUtf8Printable(withoutPasswords(out)));
        // Shortened cells are reported on standard error, apart from the result line, and leave
        // the exit code at 0: the file was written.
        for (const QString &cell : result.cut)
            std::fprintf(stderr, "kavro-db: cut to the 32767 characters a cell holds: %s\n", qUtf8Printable(cell));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeExportCommand()
{
    return std::make_unique<Export>();
}
