/*
 * Runs the subcommands of kavro-db and holds what they share: option parsing, the default
 * register, error output and the list of commands. Command::named finds a command in the list that
 * all() builds once, and execute then calls parse, fills in the register if it was left out, and
 * hands over to the command's own run. The int passed back is the exit code: 0 for help, 1 from
 * fail, 2 from misuse, otherwise what run returns.
 */
#include "tools/cli/command.h"

#include "core/paths.h"
#include "tools/cli/commands.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {
const QCommandLineOption &helpOption()
{
    static const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return help;
}

// The option an argument names: --name, -name or --name=VALUE give "name"; empty for no option.
QString optionNameOf(const QString &arg)
{
    if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-") || arg == QLatin1String("--"))
        return {};
    // Cuts at the first = and then drops one or two dashes: --name=a=b gives name.
    return arg.section(QLatin1Char('='), 0, 0).mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
}
} // namespace

Command::Command(const QString &name, const QString &usage, const QList<QCommandLineOption> &options)
    : m_name(name), m_usage(usage), m_options(options)
{
}

Command::~Command() = default;

// Returns an exit code when the command ends here, after help or a misuse, and nullopt when it
// should go on. positionals is filled only in the second case.
std::optional<int> Command::parse(const QStringList &arguments, QCommandLineParser *parser,
                                  QStringList *positionals) const
{
    // -name is the option "name", as --name: a mistyped option is named whole, never read as letters.
    parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser->addOption(helpOption());
    parser->addOptions(m_options);
    // The parser takes the first entry for the program's name and skips it, so one is put in
    // front.
    const bool parsed = parser->parse(QStringList{QStringLiteral("kavro-db")} + arguments);
    // Looked at before the parse result, so --help is answered even beside a mistyped option.
    if (parser->isSet(helpOption())) {
        std::fputs(m_usage.toUtf8().constData(), stdout);
        return 0;
    }
    if (!parsed) {
        const QStringList unknown = parser->unknownOptionNames();
        // Some other error, such as an option lacking its value; the parser's own text describes
        // it.
        if (unknown.isEmpty())
            return misuse(parser->errorText());
        // Named as it was typed.
        QString typed = QStringLiteral("--") + unknown.first();
        for (const QString &arg : arguments) {
            // After -- everything is a path, so a match there would not be the option meant.
            if (arg == QLatin1String("--"))
                break;
            if (optionNameOf(arg) == unknown.first()) {
                typed = arg.section(QLatin1Char('='), 0, 0);
                break;
            }
        }
        return misuse(QStringLiteral("unknown option %1 (a path beginning with - goes after --)").arg(typed));
    }
    positionals->clear();
    // An argument that begins with a dash can only be a path here. -a.db becomes ./-a.db, the same
    // file, which is no longer mistaken for an option further on.
    for (const QString &arg : parser->positionalArguments())
        *positionals << (arg.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + arg : arg);
    return std::nullopt;
}

int Command::execute(const QStringList &arguments) const
{
    QCommandLineParser parser;
    QStringList positionals;
    if (const std::optional<int> ended = parse(arguments, &parser, &positionals))
        return *ended;
    const int withRegister = argumentsWithRegister(positionals);
    // Only when exactly one argument is lacking is it taken to be the register. For backup, which
    // needs two, one argument is completed, while none or three go to run as they are and are
    // refused there.
    if (withRegister > 0 && positionals.size() == withRegister - 1) {
        const DefaultRegister chosen = defaultRegister();
        if (chosen.location.isEmpty())
            return fail(QStringLiteral("no register given, and the connection file names none"));
        // Goes to stderr, so stdout carries only the command's own output.
        std::fprintf(stderr, "kavro-db: register %s (%s)\n", qUtf8Printable(withoutPasswords(chosen.location)),
                     qUtf8Printable(chosen.layout));
        // The user's data folder is made on first use, so that init can create the register in it.
        QDir().mkpath(chosen.folder);
        positionals.insert(registerPlace(positionals), chosen.location);
    }
    return run(parser, positionals);
}

bool Command::takesValue(const QString &option) const
{
    // --name or -name, not --name=VALUE.
    const QString name = optionNameOf(option);
    if (name.isEmpty() || option.contains(QLatin1Char('=')))
        return false;
    // Only the command's own options are searched; help is not among them and takes no value.
    for (const QCommandLineOption &o : m_options)
        if (!o.valueName().isEmpty() && o.names().contains(name))
            return true;
    return false;
}

int Command::misuse(const QString &what) const
{
    std::fprintf(stderr, "kavro-db %s: %s\nusage:\n%s", qUtf8Printable(m_name), qUtf8Printable(what),
                 m_usage.toUtf8().constData());
    return 2;
}

const std::vector<std::unique_ptr<Command>> &Command::all()
{
    // Built once, on the first call. The order here is the order in the whole usage text.
    static const std::vector<std::unique_ptr<Command>> commands = [] {
        std::vector<std::unique_ptr<Command>> list;
        list.push_back(makeInitCommand());
        list.push_back(makeUpgradeCommand());
        list.push_back(makeHistoryCommand());
        list.push_back(makeImportSheetCommand());
        list.push_back(makeCopyCommand());
        list.push_back(makeImportCommand());
        list.push_back(makeSetAdminCommand());
        list.push_back(makeUserCommand());
        list.push_back(makeExpiringCommand());
        list.push_back(makeExportCommand());
        list.push_back(makeBackupCommand());
        list.push_back(makeCheckCommand());
        list.push_back(makeRestoreCommand());
        return list;
    }();
    return commands;
}

// The command stays owned by the list in all(), so the caller must not delete it. An unknown name
// gives nullptr.
const Command *Command::named(const QString &name)
{
    for (const auto &command : all())
        if (command->name() == name)
            return command.get();
    return nullptr;
}

QString Command::wholeUsage()
{
    QString text =
        QStringLiteral("usage:\n"
                       "  DB (and SRC, DEST) is a register file or the connection URI of a PostgreSQL database,\n"
                       "  postgresql://USER@HOST:PORT/DBNAME?sslmode=... (the password from ~/.pgpass or PGPASSWORD).\n"
                       "  Left out, DB is the register kavro opens: %1 (%2)\n");
    const DefaultRegister chosen = defaultRegister();
    // Both texts go into one arg call, which replaces in a single pass, so a %2 inside the
    // location is not taken for a placeholder. The usages are added afterwards for the same
    // reason.
    text = text.arg(withoutPasswords(chosen.location), chosen.layout);
    for (const auto &command : all())
        text += command->usage();
    return text;
}

DefaultRegister defaultRegister()
{
    const RegisterPlace place = registerPlace(QCoreApplication::applicationDirPath());
    return {place.location(), place.layoutName(), place.folder};
}

// Masks passwords in the whole message, so callers may put a connection URI in it. Returns 1 so
// that they can write return fail(...).
int fail(const QString &message)
{
    std::fprintf(stderr, "kavro-db: %s\n", qUtf8Printable(withoutPasswords(message)));
    return 1;
}
