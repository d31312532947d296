/*
 * Turns command line options into server queries, opens registers, and handles the text that
 * commands read and print. Helpers that can refuse input return false and leave the wording in
 * problem, so the calling command decides how to report it; openRegister reports by itself and
 * hands back an exit code. The queries built by narrowingOf are meant for narrowedKeys, which
 * intersects them with a main query.
 */
#include "tools/cli/support.h"

#include "core/datetext.h"
#include "core/fileops/backup.h"
#include "core/platform.h"
#include "tools/cli/command.h"

#include <algorithm>
#include <cstdio>
#include <string>

QList<QCommandLineOption> narrowingOptions()
{
    return {QCommandLineOption(QStringLiteral("contains"), {}, QStringLiteral("TEXT")),
            QCommandLineOption(QStringLiteral("ip-range"), {}, QStringLiteral("RANGE"))};
}

bool narrowingOf(const QCommandLineParser &parser, std::vector<ServerQuery> *narrowing, QString *problem)
{
    // These cannot fail, so they are added first. After a bad range narrowing still holds what was
    // added before it, so the caller should drop the list when false comes back.
    for (const QString &text : parser.values(QStringLiteral("contains")))
        narrowing->push_back(ServerQuery::containing(text));
    for (const QString &value : parser.values(QStringLiteral("ip-range"))) {
        const std::optional<ServerQuery> range = ServerQuery::ipRange(value);
        if (!range) {
            *problem = QStringLiteral("--ip-range %1 is no IP block; write it as 192.168.1.0/24, "
                                      "192.168.1.10-192.168.1.50 or 192.168.1.")
                           .arg(value);
            return false;
        }
        narrowing->push_back(*range);
    }
    return true;
}

bool daysOf(const QCommandLineParser &parser, const QString &option, int *days, QString *problem)
{
    // Leaving days alone lets the caller put its default there beforehand.
    if (!parser.isSet(option))
        return true;
    const QString value = parser.value(option);
    const std::optional<int> given = dayCountFromText(value);
    if (!given) {
        *problem = QStringLiteral("--%1 needs a whole number of days from 0 to 3650, not \"%2\"").arg(option, value);
        return false;
    }
    *days = *given;
    return true;
}

Read<std::vector<qint64>> narrowedKeys(RegisterDb &db, const ServerQuery &query, const ServerOrder &order,
                                       const std::vector<ServerQuery> &narrowing)
{
    // The main query alone decides the order of the result; the narrowing queries only take keys
    // away.
    Read<std::vector<qint64>> keys = db.serverKeys(query, order);
    for (const ServerQuery &also : narrowing) {
        if (!keys.ok())
            break;
        // The binary search below relies on ascending keys, so no order may be passed here.
        Read<std::vector<qint64>> those = db.serverKeys(also); // in stored order: key order
        if (!those.ok())
            return those;
        // Erasing keeps the remaining keys in sequence: 7, 3, 5 narrowed by 3, 5, 9 leaves 3, 5.
        std::erase_if(keys.value,
                      [&](qint64 key) { return !std::binary_search(those.value.begin(), those.value.end(), key); });
    }
    return keys;
}

// No value means db is open and ready; a value is the exit code to return at once, the message
// having been printed.
std::optional<int> openRegister(const QString &location, RegisterDb &db)
{
    const Status opened = db.open(location);
    if (!opened.ok())
        return fail(QStringLiteral("%1 is not a register that can be opened: %2").arg(location, opened.reason));
    return std::nullopt;
}

QString tsvField(QString text)
{
    // Each character is replaced one for one, so a CR LF pair becomes two blanks.
    return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString describe(const RegisterCounts &counts)
{
    const QString text = QStringLiteral("%1 servers, %2 customers").arg(counts.servers).arg(counts.customers);
    // A negative byte count means there is no size to show, and that part is left out.
    return counts.bytes < 0 ? text : QStringLiteral("%1, %2 bytes").arg(text).arg(counts.bytes);
}

bool outputIsTerminal()
{
    return platform::stdoutIsTerminal();
}

bool inputIsTerminal()
{
    return platform::stdinIsTerminal();
}

bool readSecretLine(const char *prompt, QString *line)
{
    // Remembered so that the typing is shown again exactly when it was hidden.
    const bool terminal = inputIsTerminal();
    if (terminal) {
        // The prompt goes to standard error so that redirected output does not contain it; the
        // flush makes it appear before the read waits.
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        platform::showTyping(false);
    }
    std::string text;
    // An int, because EOF has to differ from every byte value.
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        // Set before the line end is looked at, so an empty line counts as given and only an
        // immediate end of input returns false.
        any = true;
        if (c == '\n')
            break;
        // Bytes are collected and decoded together at the end, since one UTF-8 character can span
        // several of them.
        text.push_back(char(c));
    }
    if (terminal) {
        // Both ways out of the loop come through here. The Enter typed was not shown either, so a
        // line break is printed in its place.
        platform::showTyping(true);
        std::fprintf(stderr, "\n");
    }
    // Input piped with CR LF line ends would otherwise leave a CR at the end of the password.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    *line = QString::fromUtf8(text);
    return any;
}
