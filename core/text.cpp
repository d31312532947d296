/*
 * Measures, cuts, trims and folds text for places that count GBK bytes, read UTF-8 bytes or take
 * typed input. The functions keep no state between calls. Those that count GBK walk the UTF-16
 * text, taking a high surrogate and the unit after it as one character, and ask platform::toGbk
 * for its bytes. The UTF-8 trimming decodes characters itself, so it can hand back a view without
 * converting the text.
 */
#include "core/text.h"

#include "core/platform.h"

#include <QList>

int textCompare(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive);
}

QString textJoin(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView p : parts)
        size += p.size();
    QString joined;
    joined.reserve(size);
    for (QStringView p : parts)
        joined.append(p);
    return joined;
}

namespace {
int gbkBytesOf(QStringView character)
{
    const std::optional<QByteArray> bytes = platform::toGbk(character);
    return bytes ? int(bytes->size()) : 4;
}
} // namespace

namespace {
// The character of UTF-8 text that begins at p (at most end - p bytes long) and how many bytes
// it takes; a broken sequence reads as one byte that is no blank.
std::pair<char32_t, int> utf8CharAt(const char *p, const char *end)
{
    const auto b = static_cast<unsigned char>(*p);
    // 0x80 to 0xBF can only continue a character, and 0xC0 and 0xC1 could only begin an overlong
    // form, so none of them starts one.
    int length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (length == 0 || end - p < length)
        return {0xFFFD, 1};
    // The mask keeps the payload bits of the lead byte: E3 80 80 has length 3, 0xE3 & 0x0F gives
    // 3, and two shifts by six bits give U+3000.
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(p[k]);
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = c << 6 | (next & 0x3F);
    }
    // A longer form than the character needs is no UTF-8 (a blank may not hide in one).
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return {0xFFFD, 1};
    return {c, length};
}

bool isBlankChar(char32_t c)
{
    // The range is checked before the cast, which would otherwise turn U+10020 into U+0020, a
    // blank.
    return c <= 0xFFFF && isBlank(char16_t(c));
}

} // namespace

// The result points into the caller's bytes and is valid only as long as they are.
QByteArrayView trimmedUtf8(QByteArrayView text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const auto [c, length] = utf8CharAt(p, end);
        if (!isBlankChar(c))
            break;
        p += length;
    }
    while (end > p) {
        const char *start = end - 1;
        // Steps back over continuation bytes to a possible lead byte, at most four bytes from the
        // end.
        while (start > p && (static_cast<unsigned char>(*start) & 0xC0) == 0x80 && end - start < 4)
            --start;
        const auto [c, length] = utf8CharAt(start, end);
        // The character must end exactly at end: in 20 80 the space is decoded, but the stray 80
        // after it stops the trimming and both stay.
        if (start + length != end || !isBlankChar(c))
            break;
        end = start;
    }
    return QByteArrayView(p, end - p);
}

int gbkByteLength(QStringView text)
{
    if (const std::optional<QByteArray> bytes = platform::toGbk(text))
        return int(bytes->size());
    // Some character has no GBK form: count character by character.
    int total = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        total += gbkBytesOf(text.mid(i, len));
        i += len;
    }
    return total;
}

QString truncateToGbkBytes(const QString &text, int maxBytes)
{
    int total = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        total += gbkBytesOf(QStringView(text).mid(i, len));
        // Stops before the character that passes the limit: with 3 bytes allowed, a letter and two
        // Chinese characters add up to 1, 3, 5, so the first two are kept.
        if (total > maxBytes)
            return text.left(i);
        i += len;
    }
    return text;
}

QString shortenedForDisplay(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype cut = maxChars;
    // A cut just after a high surrogate would split its pair, so the whole pair is left off.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString loginBoxRefusal(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Surrogates and control characters are refused whatever toGbk makes of them; a tab is
        // reported as U+0009.
        if (!platform::toGbk(QStringView(text).mid(i, len)) || text[i].isSurrogate() ||
            text[i].category() == QChar::Other_Control)
            return QStringLiteral("it holds U+%1, which the login window cannot take")
                .arg(QString::number(text.mid(i, len).toUcs4().value(0), 16).toUpper(), 4, QLatin1Char('0'));
        i += len;
    }
    const int bytes = gbkByteLength(text);
    if (bytes > kLoginBoxBytes)
        return QStringLiteral("it is %1 bytes in GBK; the login window holds %2").arg(bytes).arg(kLoginBoxBytes);
    return {};
}

QString halfWidth(QStringView text, bool digitsAndLettersOnly)
{
    QString typed = text.toString();
    for (QChar &c : typed) {
        const char16_t u = c.unicode();
        const bool alnum = (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A);
        // Both ranges run in the same order, so one offset serves: U+FF21 becomes 0x41, "A". The
        // ideographic space lies outside the range and is folded in either mode.
        if (u >= 0xFF01 && u <= 0xFF5E && (alnum || !digitsAndLettersOnly))
            c = QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
    }
    return typed;
}

// Tests the range of the full fold, so a full-width comma counts although halfWidth leaves it
// alone when folding digits and letters only.
bool hasFullWidth(QStringView text)
{
    for (QChar c : text)
        if ((c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E) || c.unicode() == 0x3000)
            return true;
    return false;
}
