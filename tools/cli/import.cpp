// kavro-db import: a register kept in an Access file brought over.
#include "core/fileops/legacyimport.h"
#include "core/fileops/mdbreader.h"
#include "core/paths.h"
#include "tools/cli/command.h"
#include "tools/cli/commands.h"
#include "tools/cli/support.h"

#include <cstdio>

namespace {
// Brings a register kept in an Access file over, either into a new register or in place of the
// file itself. Import reads the code page, picks the form from --in-place and the number of paths,
// and leaves the work to importInPlace or importRegister. Both fill the same ImportReport, which
// is printed here only after success, followed by a line saying where the result is.
void printReport(const ImportReport &report)
{
    std::printf("brought over: %d servers, %d customers, %d administrator rows\n", report.servers, report.customers,
                report.administrators);
    for (const QString &note : report.notes)
        std::printf("note: %s\n", qUtf8Printable(note));
}

// It does not override argumentsWithRegister, so no default register is filled in: the path to
// convert in place has to be typed out.
class Import : public Command {
public:
    Import()
        : Command(
              QStringLiteral("import"),
              QStringLiteral("  kavro-db import [--codepage N] OLD.mdb NEW\n"
                             "      bring a register kept in an Access file over into a new register at NEW\n"
                             "  kavro-db import [--codepage N] --in-place PROGRAM_DIR/db/kavrodb.mdb\n"
                             "      convert the Access file the program uses; the Access file is kept beside it\n"
                             "      as kavrodb.mdb.access-backup\n"
                             "      --codepage N: the code page of texts in an Access 97 file (default 936, GBK)\n"),
              {QCommandLineOption(QStringLiteral("in-place")),
               QCommandLineOption(QStringLiteral("codepage"), {}, QStringLiteral("N"))})
    {
    }

protected:
    int run(const QCommandLineParser &parser, const QStringList &args) const override
    {
        // Used as it stands when --codepage is absent. A value given must be a whole number above
        // zero: "gbk" fails the conversion, "0" fails the range test, and both end with the usage.
        int codePage = 936;
        if (parser.isSet(QStringLiteral("codepage"))) {
            bool ok = false;
            codePage = parser.value(QStringLiteral("codepage")).toInt(&ok);
            if (!ok || codePage <= 0)
                return misuse(QStringLiteral("--codepage needs a code page number"));
        }
        const bool inPlace = parser.isSet(QStringLiteral("in-place"));
        const QStringList &paths = args;
        MdbReader reader(codePage);
        ImportReport report;
        QString error;
        // Taken only with exactly one path. --in-place with any other count falls through to the
        // check below, which refuses it.
        if (inPlace && paths.size() == 1) {
            QString backup;
            // On success backup holds the name under which the Access file was kept, and the last
            // line tells the user that name.
            if (!importInPlace(reader, paths[0], &report, &backup, &error))
                return fail(error);
            printReport(report);
            std::printf("converted %s; the Access file is kept as %s\n", qUtf8Printable(withoutPasswords(paths[0])),
                        qUtf8Printable(withoutPasswords(backup)));
            return 0;
        }
        // Past this point the form is settled: not in place, with exactly two paths, the old file
        // first and the new register second.
        if (inPlace || paths.size() != 2)
            return misuse(QStringLiteral("needs OLD.mdb and NEW, or --in-place and the program's kavrodb.mdb"));
        // The reasons for failure come back in error and are shown as they are, without a prefix;
        // the report is not printed then.
        if (!importRegister(reader, paths[0], paths[1], &report, &error))
            return fail(error);
        printReport(report);
        std::printf("written %s\n", qUtf8Printable(withoutPasswords(paths[1])));
        return 0;
    }
};
} // namespace

std::unique_ptr<Command> makeImportCommand()
{
    return std::make_unique<Import>();
}
