#include "core/engine/sqlite/sqlfunctions.h"

#include "core/datetext.h"
#include "core/engine/listrules.h"
#include "core/platform.h"
#include "core/records.h"
#include "core/sortkey.h"
#include "core/text.h"

#include <QString>
#include <cstring>
#include <sqlite3.h>

namespace {

QString utf8Argument(sqlite3_value *value)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(value)) : QString();
}

// kavro_day(text): the date a stored text reads as, as the number yyyymmdd, or NULL when it is no
// date. A number sorts and compares faster than a text.
void sqlDay(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QDate date = p ? utf8ToDate(p, sqlite3_value_bytes(argv[0])) : QDate();
    if (!date.isValid())
        sqlite3_result_null(context);
    else
        sqlite3_result_int(context, dayNumber(date));
}

// kavro_due(expires, unracked, today): the day a server is due as yyyymmdd (dueDate), or NULL when
// its 到期时间 is no date or it is retired; today as yyyymmdd.
void sqlDue(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *e = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QDate expires = e ? utf8ToDate(e, sqlite3_value_bytes(argv[0])) : QDate();
    if (!expires.isValid()) {
        sqlite3_result_null(context);
        return;
    }
    const int todayNumber = sqlite3_value_int(argv[2]);
    const int due = dayNumber(expires);
    // Only a server past its term or due today can be retired: the 下架时间 is read only then.
    if (due <= todayNumber) {
        const auto *u = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        const QDate unracked = u ? utf8ToDate(u, sqlite3_value_bytes(argv[1])) : QDate();
        const QDate today(todayNumber / 10000, todayNumber / 100 % 100, todayNumber % 100);
        if (isRetired(expires, unracked, today)) {
            sqlite3_result_null(context);
            return;
        }
    }
    sqlite3_result_int(context, due);
}

// kavro_sortkey(text): the bytes a list sorts the text by.
void sqlSortKey(sqlite3_context *context, int, sqlite3_value **argv)
{
    const QByteArray key = chineseSortKey(utf8Argument(argv[0]));
    sqlite3_result_blob(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// kavro_ipv4(text): the IPv4 address a stored IP text is, as a number, or NULL when it is none
// (the rule of ServerQuery::ipv4Of).
void sqlIpv4(sqlite3_context *context, int, sqlite3_value **argv)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    qsizetype bytes = sqlite3_value_bytes(argv[0]);
    // Blanks around an address are ignored, however many; what is left is an address only when
    // it is short (a text of megabytes is not decoded for it).
    if (p) {
        const QByteArrayView trimmed = trimmedUtf8(QByteArrayView(p, bytes));
        p = trimmed.data();
        bytes = trimmed.size();
    }
    const std::optional<quint32> address =
        p && bytes <= 64 ? ServerQuery::ipv4Of(QString::fromUtf8(p, bytes)) : std::nullopt;
    if (address)
        sqlite3_result_int64(context, qint64(*address));
    else
        sqlite3_result_null(context);
}

// kavro_contains(text, t1, ..., tn): 1 when any of t1..tn holds text, ASCII letters of the t
// compared in lower case (text is given folded so: ServerQuery::foldedForContains). Bytes of UTF-8
// hold bytes of UTF-8 exactly where the characters hold the characters.
void sqlContains(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const size_t length = size_t(sqlite3_value_bytes(argv[0]));
    if (!needle) {
        sqlite3_result_int(context, 0);
        return;
    }
    const bool letters = std::any_of(needle, needle + length, [](char c) { return c >= 'a' && c <= 'z'; });
    thread_local std::string folded;
    for (int i = 1; i < argc; ++i) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
        if (!text)
            continue;
        size_t bytes = size_t(sqlite3_value_bytes(argv[i]));
        if (letters) {
            folded.assign(text, bytes);
            for (char &c : folded)
                if (c >= 'A' && c <= 'Z')
                    c = char(c + ('a' - 'A'));
            text = folded.data();
        }
        if (platform::findBytes(text, bytes, needle, length)) {
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

} // namespace

void addSqlFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "kavro_day", 1, flags, nullptr, sqlDay, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_due", 3, flags, nullptr, sqlDue, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_sortkey", 1, flags, nullptr, sqlSortKey, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_ipv4", 1, flags, nullptr, sqlIpv4, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kavro_contains", -1, flags, nullptr, sqlContains, nullptr, nullptr, nullptr);
}
