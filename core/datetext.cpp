/*
 * Turns date texts into QDate values and works out from them where a server's term stands, the
 * note shown for it and its renewed date. The date texts go through one parser, parseDate, fed
 * with UTF-16 units (folded to half width first when needed) or with plain ASCII bytes. expiryOf
 * sets two such dates against the day the caller passes in, and dueDate builds on its result. No
 * state is kept between calls, and unreadable text gives an invalid date or an empty result.
 */
#include "core/datetext.h"

#include "core/text.h"

namespace {
template <typename Ch> bool isAsciiDigit(Ch c)
{
    return c >= Ch('0') && c <= Ch('9');
}

// minCount to maxCount ASCII digits at i, and no further digit after them.
template <typename Ch> bool readNumber(const Ch *t, qsizetype n, qsizetype &i, int minCount, int maxCount, int *value)
{
    int count = 0;
    int v = 0;
    while (i < n && count < maxCount && isAsciiDigit(t[i])) {
        v = v * 10 + int(t[i] - Ch('0'));
        ++i;
        ++count;
    }
    // A further digit refuses the number instead of cutting it short: 2024-123-1 fails at the
    // month rather than reading 12. By then i has moved, but *value is untouched.
    if (count < minCount || (i < n && isAsciiDigit(t[i])))
        return false;
    *value = v;
    return true;
}

template <typename Ch> bool expect(const Ch *t, qsizetype n, qsizetype &i, char16_t c)
{
    if (i >= n || char16_t(t[i]) != c)
        return false;
    ++i;
    return true;
}

// Read by hand rather than by a pattern: list sorts and the expiry summary read it per server.
// Ch is char16_t (any text, full-width forms already folded) or char (texts known to be ASCII).
template <typename Ch> DateText parseDate(const Ch *t, qsizetype n)
{
    qsizetype i = 0;
    while (i < n && isBlank(t[i]))
        ++i;
    int year = 0, month = 0, day = 0;
    // Counted without moving i, so that a run of any other length is read again from its start by
    // readNumber: 20240105 counts 8, 2024-1-5 counts 4.
    qsizetype digits = 0;
    while (i + digits < n && isAsciiDigit(t[i + digits]))
        ++digits;
    if (digits == 8) {
        // yyyyMMdd, as a sheet's number column or a hurried typist gives it.
        const auto digit = [&](qsizetype k) { return int(t[i + k] - Ch('0')); };
        year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
        month = digit(4) * 10 + digit(5);
        day = digit(6) * 10 + digit(7);
        i += 8;
    } else if (!readNumber(t, n, i, 4, 4, &year) || i >= n) {
        return {};
    } else if (t[i] == Ch('-') || t[i] == Ch('/') || t[i] == Ch('.')) {
        // The first separator is kept because the second must be the same one: 2024-1/5 is
        // refused.
        const char16_t separator = char16_t(t[i++]);
        if (!readNumber(t, n, i, 1, 2, &month) || !expect(t, n, i, separator) || !readNumber(t, n, i, 1, 2, &day))
            return {};
    } else if (char16_t(t[i]) == u'年') {
        ++i;
        if (!readNumber(t, n, i, 1, 2, &month) || !expect(t, n, i, u'月') || !readNumber(t, n, i, 1, 2, &day) ||
            !expect(t, n, i, u'日'))
            return {};
    } else {
        return {};
    }
    // An optional time of day: h:m, h:m:s or h:m:s.fraction after blanks or a T.
    bool timeOfDay = false;
    // j looks ahead, and i follows only when a digit comes after at least one blank or T. Trailing
    // blanks are thus left to the loop below, and a T with no time after it stays unread and makes
    // the text invalid.
    qsizetype j = i;
    while (j < n && (t[j] == Ch(' ') || t[j] == Ch('T')))
        ++j;
    if (j > i && j < n && isAsciiDigit(t[j])) {
        i = j;
        int hour = 0, minute = 0, second = 0;
        if (!readNumber(t, n, i, 1, 2, &hour) || !expect(t, n, i, u':') || !readNumber(t, n, i, 1, 2, &minute) ||
            hour > 23 || minute > 59)
            return {};
        bool fraction = false;
        if (i < n && t[i] == Ch(':')) {
            ++i;
            if (!readNumber(t, n, i, 1, 2, &second) || second > 59)
                return {};
            if (i < n && t[i] == Ch('.')) {
                ++i;
                const qsizetype start = i;
                while (i < n && isAsciiDigit(t[i])) {
                    fraction = fraction || t[i] != Ch('0');
                    ++i;
                }
                if (i == start)
                    return {};
            }
        }
        // 00:00:00.000 counts as no time of day, 00:00:00.5 as one.
        timeOfDay = hour || minute || second || fraction;
    }
    while (i < n && isBlank(t[i]))
        ++i;
    if (i != n)
        return {};
    // Only the number of digits was checked so far; QDate turns down a month 13 or 2023-02-29.
    const QDate date(year, month, day);
    return {date, date.isValid() && timeOfDay};
}

} // namespace

QString dateToText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

DateText readDate(QStringView t)
{
    if (hasFullWidth(t)) {
        // Kept in a local so that the characters outlive the view parseDate reads.
        const QString folded = halfWidth(t);
        return parseDate(QStringView(folded).utf16(), folded.size());
    }
    return parseDate(t.utf16(), t.size());
}

QDate textToDate(QStringView t)
{
    return readDate(t).date;
}

QDate utf8ToDate(const char *text, qsizetype size)
{
    // A single byte from 0x80 up sends the whole text through decoding: byte by byte, neither 年
    // nor a full-width digit could be recognised.
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return textToDate(QString::fromUtf8(text, size));
    return parseDate(text, size).date;
}

bool isRetired(const QDate &expires, const QDate &unracked, const QDate &today)
{
    // With a term ending 2024-03-01 and 下架时间 2024-03-05, the server is retired from 03-05 on but
    // not yet on 03-04; a 下架时间 of 2024-02-28 never retires it.
    return expires.isValid() && unracked.isValid() && unracked <= today && unracked >= expires;
}

Expiry expiryOf(QStringView expiresText, QStringView unrackedText, const QDate &today)
{
    const QDate date = textToDate(expiresText);
    if (!date.isValid())
        return {};
    // Positive while the date lies ahead: 2024-03-01 to 2024-03-31 is 30, the last count that is
    // still soon.
    const qint64 days = today.daysTo(date);
    // Only a server past its term or due today can be retired: the 下架时间 is read only then.
    if (days <= 0 && !unrackedText.isEmpty() && isRetired(date, textToDate(unrackedText), today))
        return {Expiry::Retired, days};
    return expiryInDays(days);
}

Expiry expiryInDays(qint64 days)
{
    if (days < 0)
        return {Expiry::Expired, days};
    return {days <= kExpirySoonDays ? Expiry::Soon : Expiry::Later, days};
}

QDate dueDate(QStringView expiresText, QStringView unrackedText, const QDate &today)
{
    const Expiry e = expiryOf(expiresText, unrackedText, today);
    if (e.state == Expiry::NoDate || e.state == Expiry::Retired)
        return {};
    // Adding the days back gives the date in expiresText without parsing it a second time.
    return today.addDays(e.days);
}

QString expiryNote(const Expiry &expiry)
{
    if (expiry.state == Expiry::NoDate)
        return {};
    if (expiry.state == Expiry::Retired)
        return QStringLiteral("已下架");
    if (expiry.days < 0)
        return QStringLiteral("已过期 %1 天").arg(-expiry.days);
    if (expiry.days == 0)
        return QStringLiteral("今天到期");
    return QStringLiteral("还有 %1 天到期").arg(expiry.days);
}

std::optional<int> dayCountFromText(const QString &text)
{
    const QString t = text.trimmed();
    // Four characters keep the value at 9999 or less, so the int cannot overflow. Leading zeros
    // use up places too: 0030 gives 30, 00030 is refused.
    if (t.isEmpty() || t.size() > 4)
        return std::nullopt;
    int value = 0;
    for (QChar c : t) {
        int digit;
        if (isAsciiDigit(c.unicode()))
            digit = c.unicode() - '0';
        else if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) // full-width ０-９
            digit = c.unicode() - 0xFF10;
        else
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > kExpiryMaxDays)
        return std::nullopt;
    return value;
}

std::optional<QString> renewedExpiry(QStringView stored, const Renewal &renewal)
{
    // Looked at before the stored text, so months plays no part when both are set.
    if (renewal.setTo.isValid())
        return dateToText(renewal.setTo);
    const QDate date = textToDate(stored);
    if (!date.isValid())
        return std::nullopt;
    return dateToText(date.addMonths(renewal.months));
}
