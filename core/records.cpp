/*
 * Turns what is typed into the search box into a ServerQuery and decides in memory which servers
 * and history entries a list shows. fromSearchField picks the kind by index and normalises the
 * text through the matching factory; matches later tests each record against that result, so both
 * sides must fold letters and read addresses alike. Text that cannot be read as a day count or an
 * address block gives no query at all. The history functions rebuild a server from its recorded
 * changes, put changes into words and group deletions made together.
 */
#include "core/records.h"

#include "core/datetext.h"
#include "core/listcolumns.h"
#include "core/schema.h"
#include "core/text.h"

#include <QDateTime>

#include <QStringList>
#include <algorithm>

const std::vector<SearchChoice> &searchChoices()
{
    using F = ServerQuery::Field;
    // The position in this list is the index fromSearchField receives, so inserting an entry
    // renumbers those after it. The first four names come from the list's columns, which keeps
    // chooser and headings the same.
    static const std::vector<SearchChoice> choices = {
        {listColumn(ServerField::Number).name, F::Number},
        {listColumn(ServerField::Ip).name, F::Ip},
        {listColumn(ServerField::Customer).name, F::Customer},
        {listColumn(ServerField::Cabinet).name, F::Cabinet},
        {QStringLiteral("到期天数"), F::ExpiresWithin},
        {QStringLiteral("包含文字"), F::Contains},
        {QStringLiteral("IP 段"), F::IpRange},
    };
    return choices;
}

std::optional<ServerQuery> ServerQuery::fromSearchField(int index, const QString &text)
{
    if (index < 0 || size_t(index) >= searchChoices().size())
        return std::nullopt;
    switch (const Field field = searchChoices()[size_t(index)].field) {
    case Field::ExpiresWithin:
        if (const std::optional<int> days = dayCountFromText(text))
            return expiringWithin(*days);
        return std::nullopt;
    case Field::Contains:
        return containing(text);
    case Field::IpRange:
        return ipRange(text);
    // No entry of searchChoices has this kind; the case keeps the switch complete.
    case Field::All:
        return all();
    case Field::Number:
    case Field::Ip:
    case Field::Customer:
    case Field::Cabinet:
        // The text goes in exactly as typed, with no trimming or width folding, and matches
        // compares it the same way.
        return ServerQuery{field, text, 0};
    }
    return std::nullopt;
}

bool isDateColumn(int listColumn)
{
    // The range test comes first, so the -1 that ServerOrder uses for stored order gives false and
    // never indexes the columns.
    return listColumn >= 0 && listColumn < fieldCount() && listColumns()[size_t(listColumn)].date;
}

namespace {
// One decimal part of an address: 0-255, no leading zero.
std::optional<quint32> octetOf(QStringView part)
{
    // 0 passes while 00 and 01 do not. Three digits at most keep value at 999 or less, so the sum
    // below cannot overflow before the test against 255.
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
        return std::nullopt;
    quint32 value = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - '0');
    }
    return value <= 255 ? std::optional<quint32>(value) : std::nullopt;
}
} // namespace

std::optional<quint32> ServerQuery::ipv4Of(QStringView text)
{
    // Blanks are taken off the ends only. One inside the address stays and makes octetOf refuse
    // that part.
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    if (text.size() < 7 || text.size() > 15)
        return std::nullopt;
    quint32 address = 0;
    int parts = 0;
    for (QStringView part : text.tokenize(QLatin1Char('.'))) {
        const std::optional<quint32> octet = octetOf(part);
        // Stops at a fifth part before it could shift the first one out. Empty parts, as in
        // 1..2.3, are refused by octetOf.
        if (!octet || ++parts > 4)
            return std::nullopt;
        address = address << 8 | *octet;
    }
    return parts == 4 ? std::optional<quint32>(address) : std::nullopt;
}

namespace {
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads one group per turn, counting 16-bit groups and noting whether :: has appeared. The limit
// of 45 is the longest spelling: six groups of four digits, six colons and a 15-character IPv4
// tail. A zone suffix such as %eth0 is refused.
bool isIpv6(QStringView text)
{
    if (text.size() < 2 || text.size() > 45)
        return false;
    int groups = 0;
    bool elided = false;
    qsizetype i = 0;
    // A leading :: is taken before the loop, because each turn of the loop expects a group first.
    if (text.startsWith(QLatin1String("::"))) {
        elided = true;
        i = 2;
        if (i == text.size())
            return true;
    } else if (text[0] == QLatin1Char(':')) {
        return false;
    }
    while (i < text.size()) {
        qsizetype end = i;
        // Looks at up to five digits so that a group of five is seen as too long, not split into
        // four and a rest.
        while (end < text.size() && end - i < 5 && isHexDigit(text[end]))
            ++end;
        if (end < text.size() && text[end] == QLatin1Char('.')) {
            // The last 32 bits written as an IPv4 address.
            if (!ServerQuery::ipv4Of(text.mid(i)))
                return false;
            groups += 2;
            i = text.size();
            break;
        }
        // An empty group here is a stray colon, as the third one in :::.
        if (end == i || end - i > 4)
            return false;
        ++groups;
        i = end;
        if (i == text.size())
            break;
        if (text[i] != QLatin1Char(':'))
            return false;
        ++i;
        if (i < text.size() && text[i] == QLatin1Char(':')) {
            // With two elisions nobody could tell how many zero groups each stands for.
            if (elided)
                return false;
            elided = true;
            ++i;
            if (i == text.size())
                break;
        } else if (i == text.size()) {
            return false; // a single trailing colon
        }
    }
    // The elision stands for at least one group, so at most seven may be written beside it.
    // 2001:db8::1 has three and passes; 1:2:3 has three without an elision and fails.
    return elided ? groups <= 7 : groups == 8;
}
} // namespace

bool isIpAddress(QStringView text)
{
    // ipv4Of drops blanks itself, but isIpv6 does not.
    text = text.trimmed();
    return ServerQuery::ipv4Of(text).has_value() || isIpv6(text);
}

// The first mark found decides the form, in the order slash, dash, trailing dot, single address. A
// text that fails in its form is refused and not tried as another.
std::optional<ServerQuery> ServerQuery::ipRange(const QString &text)
{
    QString typed = halfWidth(text);
    typed.replace(QChar(0x3002), QLatin1Char('.')); // 。 from a Chinese input method
    typed = typed.trimmed();
    ServerQuery q{Field::IpRange, typed, 0};
    if (const qsizetype slash = typed.indexOf(QLatin1Char('/')); slash >= 0) {
        const std::optional<quint32> address = ipv4Of(QStringView(typed).left(slash));
        const QStringView bitsText = QStringView(typed).mid(slash + 1).trimmed();
        bool ok = false;
        const int bits = bitsText.size() <= 2 ? bitsText.toInt(&ok) : -1;
        // toInt would accept a sign, so +8 is caught by the digit test. That test must stay last:
        // an empty length has already failed through ok, and front() needs at least one character.
        if (!address || !ok || bits < 0 || bits > 32 || !bitsText.front().isDigit())
            return std::nullopt;
        // Host bits typed are ignored: 10.1.2.3/16 is the block 10.1.0.0/16.
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        q.low = *address & mask;
        q.high = q.low | ~mask;
        return q;
    }
    if (const qsizetype dash = typed.indexOf(QLatin1Char('-')); dash >= 0) {
        const std::optional<quint32> first = ipv4Of(QStringView(typed).left(dash));
        const std::optional<quint32> last = ipv4Of(QStringView(typed).mid(dash + 1));
        if (!first || !last)
            return std::nullopt;
        q.low = std::min(*first, *last);
        q.high = std::max(*first, *last);
        return q;
    }
    if (typed.endsWith(QLatin1Char('.'))) {
        // 1 to 3 leading parts: the block they begin.
        const QStringList parts = typed.chopped(1).split(QLatin1Char('.'));
        if (parts.size() > 3)
            return std::nullopt;
        quint32 address = 0;
        for (const QString &part : parts) {
            const std::optional<quint32> octet = octetOf(part);
            if (!octet)
                return std::nullopt;
            address = address << 8 | *octet;
        }
        const int bits = int(parts.size()) * 8;
        q.low = address << (32 - bits);
        q.high = q.low | (~quint32(0) >> bits);
        return q;
    }
    const std::optional<quint32> one = ipv4Of(typed);
    if (!one)
        return std::nullopt;
    q.low = q.high = *one;
    return q;
}

ServerQuery ServerQuery::containing(const QString &text)
{
    QString typed = halfWidth(text, true).trimmed();
    // Tested after trimming, so a box holding only blanks lists every server.
    if (typed.isEmpty())
        return all();
    // The query keeps its text already folded; matches folds only the record's side.
    return {Field::Contains, foldedForContains(typed), 0};
}

QString ServerQuery::foldedForContains(const QString &text)
{
    QString folded = text;
    // Only A to Z change, so É and é stay different. QString::toLower would join them and select
    // servers that the ASCII rule leaves out.
    for (QChar &c : folded)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

// Gives a pointer to member, which the caller applies to a record with .*; a null one must not be
// applied. matches asks only for the four kinds that have one.
QString ServerRecord::*ServerQuery::comparedText(Field field)
{
    switch (field) {
    case Field::Number:
        return &ServerRecord::number;
    case Field::Ip:
        return &ServerRecord::ip;
    case Field::Customer:
        return &ServerRecord::customer;
    case Field::Cabinet:
        return &ServerRecord::cabinet;
    case Field::All:
    case Field::ExpiresWithin:
    case Field::Contains:
    case Field::IpRange:
        break;
    }
    return nullptr;
}

bool ServerQuery::matches(const ServerRecord &server) const
{
    // Every kind named: a new kind left out here is a compiler warning, never a silent no-match.
    switch (field) {
    case Field::All:
        return true;
    case Field::ExpiresWithin: {
        // With withRetired set, the removal date is withheld from expiryOf, so a retired server is
        // judged by its expiry date like any other.
        const Expiry expiry = expiryOf(server.expires, withRetired ? QString() : server.unracked, QDate::currentDate());
        // There is no lower bound on the days, which keeps servers that have already expired in
        // the list.
        return expiry.state != Expiry::NoDate && expiry.state != Expiry::Retired && expiry.days <= days;
    }
    case Field::Contains:
        for (const ListColumn &c : listColumns())
            if (foldedForContains(server.*c.field).contains(text))
                return true;
        return false;
    case Field::IpRange: {
        const std::optional<quint32> address = ipv4Of(server.ip);
        // A server whose IP text is no IPv4 address, an IPv6 one included, is in no block.
        return address && *address >= low && *address <= high;
    }
    case Field::Number:
    case Field::Ip:
    case Field::Customer:
    case Field::Cabinet:
        return server.*comparedText(field) == text;
    }
    return false;
}

ServerRecord HistoryEntry::serverBefore() const
{
    ServerRecord r;
    // Fields the entry does not mention stay empty, and key stays -1, so the result counts as a
    // server not yet stored.
    for (const ListColumn &c : listColumns())
        for (const FieldChange &f : changes)
            if (f.field.compare(c.column, Qt::CaseInsensitive) == 0 && f.before)
                r.*c.field = *f.before;
    return r;
}

QString HistoryEntry::localTime() const
{
    QDateTime t = QDateTime::fromString(when, Qt::ISODateWithMs);
    // A time that cannot be parsed is shown as stored rather than dropped.
    if (!t.isValid())
        return when;
    // Relabels the time as UTC without moving it. A text without the trailing Z is parsed as local
    // time, and toLocalTime would then leave it unconverted.
    t.setTimeSpec(Qt::UTC);
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString HistoryEntry::describe() const
{
    QStringList parts;
    for (const FieldChange &f : changes) {
        // Tested first, so a hidden change never reaches the branches that print texts.
        if (f.hidden) {
            parts << f.title + QStringLiteral("已修改");
            continue;
        }
        // Both sides present print as old → new, a new text alone or a deleted one alone as a
        // plain value. A 修改 that left only the old text falls to the last branch and shows an
        // empty right side. The texts go to arg in one call, so a %2 inside a stored text is not
        // taken for a placeholder.
        if (f.before && f.after)
            parts << QStringLiteral("%1：%2 → %3").arg(f.title, *f.before, *f.after);
        else if (f.after && !f.after->isEmpty())
            parts << QStringLiteral("%1：%2").arg(f.title, *f.after);
        else if (f.before && !f.before->isEmpty() && action != QStringLiteral("修改"))
            parts << QStringLiteral("%1：%2").arg(f.title, *f.before);
        else if (f.before || f.after)
            parts << QStringLiteral("%1：%2 → %3")
                         .arg(f.title, f.before.value_or(QString()), f.after.value_or(QString()));
    }
    return parts.join(QStringLiteral("；"));
}

std::vector<std::vector<size_t>> deletionGroups(const std::vector<HistoryEntry> &deletions)
{
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < deletions.size(); ++i) {
        if (!groups.empty()) {
            // Compares with the last entry of the open group, so the ids must fall by one at each
            // step and the list must be newest first. With equal who and when, ids 9, 8, 7, 5 give
            // the groups {0, 1, 2} and {3}.
            const HistoryEntry &newer = deletions[groups.back().back()];
            const HistoryEntry &e = deletions[i];
            // One action's deletions are one transaction's entries: one after another, nothing
            // between them, by the same desk, all bearing the transaction's time.
            if (e.id == newer.id - 1 && e.who == newer.who && e.when == newer.when) {
                groups.back().push_back(i);
                continue;
            }
        }
        groups.push_back({i});
    }
    return groups;
}

QString cutToFieldLength(const QString &text)
{
    if (text.size() <= kMaxFieldChars)
        return text;
    qsizetype length = kMaxFieldChars;
    // The limit counts UTF-16 units. If unit 32767 is the first half of a pair, its second half
    // would be cut off, so the text ends at 32766 instead.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

bool HistoryFilter::matches(const HistoryEntry &entry) const
{
    if (!customer.isEmpty()) {
        const QString column = columnName(ServerField::Customer);
        // Compares whole names, and an absent side equals no name. Entries of other tables never
        // pass, even if they hold the same text.
        const bool belonged = entry.table == serverTable().name &&
                              std::any_of(entry.changes.begin(), entry.changes.end(), [&](const FieldChange &f) {
                                  return f.field == column && (f.before == customer || f.after == customer);
                              });
        if (!belonged)
            return false;
    }
    // An absent side is searched as an empty text, which cannot contain the non-empty search text.
    // The remaining parts of the filter are not tested here, so the entries must already have been
    // selected by them.
    if (!text.isEmpty() && !entry.name.contains(text, Qt::CaseInsensitive) &&
        !std::any_of(entry.changes.begin(), entry.changes.end(), [&](const FieldChange &f) {
            return f.before.value_or(QString()).contains(text, Qt::CaseInsensitive) ||
                   f.after.value_or(QString()).contains(text, Qt::CaseInsensitive);
        }))
        return false;
    return true;
}

QString signerAccount(const QString &who)
{
    // Splits at the last @, so an account that contains one keeps it: a@b@desk gives a@b. A signer
    // without any, such as a database role, is returned whole.
    const qsizetype at = who.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? who : who.left(at);
}
