// kavro-db import-sheet DB FILE: a spreadsheet's servers brought in, checked first.
#include "core/fileops/exporter.h"
#include "core/fileops/sheetimport.h"
#include "core/fileops/sheetreader.h"
#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Brings a spreadsheet's servers into a register in two stages: planSheetImport works out what
// would be added, changed and refused, and addServersWithCustomers then stores that plan. Before
// them the options are checked against each other, the sheet with the servers is found and its
// rows are turned into SheetServer records. Between them come the problems, the list of changes,
// the end of a dry run and the file of rejected rows, in that order. With --update, standard
// output carries the table of changes, so the summaries move to standard error.
class ImportSheet : public Command {
public:
    ImportSheet()
        : Command(QStringLiteral("import-sheet"),
                  QStringLiteral(
                      "  kavro-db import-sheet DB FILE [--sheet NAME] [--skip-existing | --good-rows "
                      "REJECTS\n"
                      "                       | --update [--blank-clears] [--good-rows REJECTS]] [--extra-to-remark]\n"
                      "                       [--empty-customer-default] [--dry-run]\n"
                      "      bring a spreadsheet's servers in (FILE ending in ") +
                      sheetEndings(QStringLiteral(" or ")) +
                      QStringLiteral(
                          "),\n"
                          "      all or nothing; the problems go to standard error\n"
                          "      as tab-separated lines (row, IP, problem); exit 0 stored, 1 refused, 2 usage;\n"
                          "      --skip-existing leaves out the rows of IPs already stored;\n"
                          "      --good-rows stores the rows without a problem and writes the others, with a 问题\n"
                          "        column, to REJECTS (.xlsx or .csv) to fix and import again;\n"
                          "      --update rewrites the stored servers of the sheet's IPs (the columns it has; an\n"
                          "        empty cell leaves the field unless --blank-clears) and adds the new ones, in one\n"
                          "        transaction; prints each change as row, IP, field, old, new (tab-separated);\n"
                          "        with --good-rows, the rows with problems are left out and written to REJECTS;\n"
                          "      --extra-to-remark appends the columns that name no field to 备注 as 列名：值 lines;\n"
                          "      a server with no customer is a problem (客户名称为空) unless\n"
                          "        --empty-customer-default puts it under 默认客户\n"),
                  {QCommandLineOption(QStringLiteral("sheet"), {}, QStringLiteral("NAME")),
                   QCommandLineOption(QStringLiteral("good-rows"), {}, QStringLiteral("REJECTS")),
                   QCommandLineOption(QStringLiteral("skip-existing")), QCommandLineOption(QStringLiteral("update")),
                   QCommandLineOption(QStringLiteral("blank-clears")),
                   QCommandLineOption(QStringLiteral("extra-to-remark")),
                   QCommandLineOption(QStringLiteral("empty-customer-default")),
                   QCommandLineOption(QStringLiteral("dry-run"))})
    {
    }

protected:
    // With only FILE given, the default register goes in front of it as paths[0].
    int argumentsWithRegister() const override { return 2; }
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        const QString sheetName = parser.value(QStringLiteral("sheet"));
        const QString rejects = parser.value(QStringLiteral("good-rows"));
        const bool skipExisting = parser.isSet(QStringLiteral("skip-existing"));
        const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
        const bool update = parser.isSet(QStringLiteral("update"));
        const bool blankClears = parser.isSet(QStringLiteral("blank-clears"));
        const bool extras = parser.isSet(QStringLiteral("extra-to-remark"));
        const QStringList &paths = args;
        if (paths.size() != 2)
            return misuse(QStringLiteral("needs DB and FILE"));
        // --update may be combined with --good-rows, but --skip-existing stands alone: with either
        // of the others this returns the usage.
        if (int(skipExisting) + int(update) > 1 || (skipExisting && !rejects.isEmpty()))
            return misuse(QStringLiteral("--skip-existing goes with neither --good-rows nor --update"));
        if (blankClears && !update)
            return misuse(QStringLiteral("--blank-clears goes with --update"));
        // Checked before any file is read. It also guards the later call that dereferences
        // exportFormatFor(rejects) without asking again.
        if (!rejects.isEmpty() && !exportFormatFor(rejects))
            return misuse(QStringLiteral("REJECTS must end in .xlsx or .csv"));
        const QString file = paths[1];
        QString error;
        // The sheet named, or the first whose header names an IP column.
        SheetFileFault fault;
        // A file without sheets is not refused on the spot. It goes on as an empty list, so that
        // the user gets the message about a missing header row and IP column; other faults end
        // here with the reader's own text.
        std::optional<std::vector<SheetTable>> book = readSheetFile(file, &error, &fault);
        if (!book && fault != SheetFileFault::NoSheets)
            return fail(error);
        std::vector<SheetTable> sheets = book ? std::move(*book) : std::vector<SheetTable>{};
        // Negative means that no sheet fits, whether one was named or not; the two messages differ
        // only in naming it.
        const int found = serverSheet(sheets, sheetName);
        if (found < 0)
            return fail(
                sheetName.isEmpty()
                    ? QStringLiteral("%1 has no sheet with a header row and an IP column").arg(file)
                    : QStringLiteral("%1 has no sheet %2 with a header row and an IP column").arg(file, sheetName));
        // Points into sheets, so it is good only as long as that vector is neither changed nor
        // cleared.
        const SheetTable *table = &sheets[size_t(found)];
        // Used below without a test, so it relies on serverSheet returning only a sheet in which
        // findHeader finds a header.
        const std::optional<SheetHeader> header = findHeader(*table);
        RegisterDb db;
        if (const std::optional<int> refused = openRegister(paths[0], db))
            return *refused;
        SheetOptions options;
        // The first match decides, so --update with --good-rows gives UpdateStored, not
        // GoodRowsOnly. That the problem rows are to be left out is then carried by
        // leaveOutProblems.
        options.mode = update               ? SheetMode::UpdateStored
                       : skipExisting       ? SheetMode::SkipStored
                       : !rejects.isEmpty() ? SheetMode::GoodRowsOnly
                                            : SheetMode::RefuseAll;
        options.blankClears = blankClears;
        options.leaveOutProblems = update && !rejects.isEmpty();
        options.emptyCustomerToDefault = parser.isSet(QStringLiteral("empty-customer-default"));
        // A negative entry is a column that names no field. Only the others count as columns the
        // sheet has, which matters to an update, where fields without a column are to be left as
        // stored.
        for (int field : header->fields)
            if (field >= 0)
                options.mappedFields.push_back(field);
        // A copy, because the messages further down still need the title after the sheets may have
        // been dropped.
        const QString sheetTitle = table->name;
        // The cells are needed again only for the rows given back; otherwise they go as the servers are
        // taken from them.
        std::vector<SheetServer> rows = rejects.isEmpty()
                                            ? sheetServers(std::move(*const_cast<SheetTable *>(table)), *header, extras)
                                            : sheetServers(*table, *header, extras);
        // Without a REJECTS file nothing reads the cells again, so their memory is given up before
        // the plan is made. The pointer is set to null because it would dangle; its one later use
        // is under a condition that rejects is not empty.
        if (rejects.isEmpty()) {
            sheets.clear();
            table = nullptr;
        }
        const Read<SheetPlan> read = planSheetImport(db, std::move(rows), options);
        if (!read.ok())
            return fail(QStringLiteral("cannot read the register: %1").arg(read.status.reason));
        const SheetPlan &plan = read.value;
        // Every problem is listed, also those of rows that are merely left out, and on standard
        // error, so that standard output stays free for the table of changes.
        for (const SheetProblem &p : plan.problems)
            std::fprintf(stderr, "%d\t%s\t%s\n", p.sheetRow, qUtf8Printable(tsvField(p.ip)),
                         qUtf8Printable(tsvField(p.what)));
        // Without permission to leave rows out, one problem stops the whole import: the register
        // has only been read so far, and REJECTS has not been written.
        if (!plan.problems.empty() && !plan.leaveOutProblems)
            return fail(QStringLiteral("%1 problem(s) in sheet %2; nothing was stored")
                            .arg(plan.problems.size())
                            .arg(sheetTitle));
        // Printed from the plan, before anything is stored, so a dry run shows it too and a later
        // failure can still follow it. A server with two changed fields gives two lines with the
        // same row number. Each field number picks a column from listColumns, whose member pointer
        // reads the old text from before and the new one from after.
        if (update) {
            std::printf("row\tIP\tfield\told\tnew\n");
            for (const SheetChange &c : plan.changes)
                for (int field : c.fields)
                    std::printf("%d\t%s\t%s\t%s\t%s\n", c.sheetRow, qUtf8Printable(tsvField(c.before.ip)),
                                qUtf8Printable(fieldTitle(field)),
                                qUtf8Printable(tsvField(c.before.*listColumns()[size_t(field)].field)),
                                qUtf8Printable(tsvField(c.after.*listColumns()[size_t(field)].field)));
        }
        // Ends before REJECTS is written and before the register is changed, so a dry run leaves
        // both alone. Problem rows that may be left out are only counted here, and the exit code
        // is 0.
        if (dryRun) {
            std::fprintf(
                update ? stderr : stdout,
                "would store %zu servers, update %zu (%d rows unchanged) and create %lld customers from sheet %s "
                "(%d already stored, skipped; %zu rows with problems)\n",
                plan.toStore.size(), plan.changes.size(), plan.unchanged, qlonglong(plan.newCustomers.size()),
                qUtf8Printable(sheetTitle), plan.alreadyStored, plan.problems.size());
            return 0;
        }
        // Written before the servers are stored, so that a REJECTS file that cannot be written
        // stops the import while the register is still as it was. The other way round, the rows
        // left out could be lost from sight. If the storing fails afterwards, the file stays.
        if (!rejects.isEmpty() && !plan.problems.empty()) {
            const Status written = writeTextTable(rejects, *exportFormatFor(rejects), sheetTitle,
                                                  rejectedRows(*table, *header, plan.problems));
            if (!written.ok())
                return fail(QStringLiteral("cannot write %1, nothing was stored: %2").arg(rejects, written.reason));
        }
        // Comes after the rejected rows are written, so a sheet in which each row has a problem
        // still yields its REJECTS file. Having nothing to store is no failure.
        if (!plan.storable()) {
            std::fprintf(update ? stderr : stdout, "nothing to store from sheet %s\n", qUtf8Printable(sheetTitle));
            return 0;
        }
        // New servers, new customers and rewritten servers go in with one call, so they succeed or
        // fail together. The lambda returns references into the plan instead of copies, so plan
        // has to live until the call returns.
        const Status stored = db.addServersWithCustomers(
            plan.toStore.size(), [&](size_t i) -> const ServerRecord & { return plan.toStore[i].server; },
            plan.newCustomers, {}, plan.changePairs());
        // The plan was made from an earlier reading, so another program may have stored the same
        // IP since. For this fault and the next, reason holds the IP and not a sentence, which is
        // why both are handled before the general case.
        if (stored.fault == Fault::Duplicate)
            return fail(
                QStringLiteral("another program stored IP %1 meanwhile; nothing was stored").arg(stored.reason));
        if (stored.fault == Fault::Changed)
            return fail(QStringLiteral("another program changed the server of IP %1 meanwhile; nothing was stored")
                            .arg(stored.reason));
        if (!stored.ok())
            return fail(
                QStringLiteral("nothing was stored: %1")
                    .arg(stored.fault == Fault::DiskFull
                             ? QStringLiteral("the disk is full (%1); the register is as it was").arg(stored.reason)
                             : stored.reason));
        // Same rule as above: after --update standard output holds tab-separated changes, and a
        // summary line among them would be read as one more row.
        std::FILE *said = update ? stderr : stdout;
        if (update)
            std::fprintf(said, "已更新 %zu 台服务器，", plan.changes.size());
        std::fprintf(said, "已导入 %zu 台服务器，新建 %lld 个客户。\n", plan.toStore.size(),
                     qlonglong(plan.newCustomers.size()));
        // The same condition as for writing REJECTS, so the file is named only if this run wrote
        // it.
        if (!rejects.isEmpty() && !plan.problems.empty())
            std::fprintf(said, "%zu 行有问题，已写入 %s\n", plan.problems.size(), qUtf8Printable(rejects));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeImportSheetCommand()
{
    return std::make_unique<ImportSheet>();
}
