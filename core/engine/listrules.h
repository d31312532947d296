#pragma once

#include "core/datetext.h"
#include "core/engine/schemaddl.h"
#include "core/engine/sqldialect.h"
#include "core/listcolumns.h"
#include "core/records.h"
#include "core/schema.h"
#include "core/status.h"

#include <QDate>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariantList>
#include <algorithm>
#include <optional>
#include <vector>

// How the list's queries, orders and records map onto the server table, for every engine alike.

// A date as the number yyyymmdd, which sorts and compares faster than a text.
inline int dayNumber(const QDate &date)
{
    return date.year() * 10000 + date.month() * 100 + date.day();
}

// A day's keys in key order. They come as the index gave them: a run in key order for each text
// that reads as that day, the ISO text's first; a day written two ways is two runs, merged here in
// one sweep. Anything else (retired servers, the texts that are no date) is sorted.
inline void putInKeyOrder(std::vector<qint64>::iterator from, std::vector<qint64>::iterator to,
                          std::vector<qint64> *scratch)
{
    const auto second = std::is_sorted_until(from, to);
    if (second == to)
        return;
    if (!std::is_sorted(second, to)) {
        std::sort(from, to);
        return;
    }
    scratch->assign(from, second);
    auto a = scratch->cbegin();
    auto b = second;
    auto out = from; // never past b: as many written as read from both runs
    while (a != scratch->cend() && b != to)
        *out++ = *b < *a ? *b++ : *a++;
    std::copy(a, scratch->cend(), out);
}

// The stored column a record text is kept in.
inline QString storedColumnOf(QString ServerRecord::*field)
{
    for (const ListColumn &c : listColumns())
        if (c.field == field)
            return c.column;
    return serverTable().keyColumn;
}

// The index that finds a text inside any of a server's texts: on a file an FTS5 table of
// trigrams kept in step with the server table by triggers, on a server a pg_trgm GIN index over
// the texts joined. Made only by kavro-db (init, upgrade, import, copy); a register without it is
// searched by scanning.
inline QString textIndexName()
{
    return serverTable().name + QLatin1String("_text");
}

// The fewest characters the text index can look up; shorter texts are found by scanning.
constexpr int kTextIndexMinChars = 3;

// A LIKE pattern (ESCAPE '!') holding text anywhere, % and _ in it taken as themselves.
inline QString likePattern(QString text)
{
    text.replace(QLatin1Char('!'), QLatin1String("!!"))
        .replace(QLatin1Char('%'), QLatin1String("!%"))
        .replace(QLatin1Char('_'), QLatin1String("!_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// pg_trgm makes trigrams of words only, letters and digits, so "10.1.25." or "SV-0012" would be
// looked up by trigrams of "10", "1" and "25" that nearly every server has. In the indexed
// expression these marks are therefore rare letters, which keeps such texts one word; the exact
// comparison decides on the texts as stored.
inline const QString kMarksIndexed = QStringLiteral(".-:/_");
inline const QString kMarksAsLetters = QStringLiteral("\u0180\u0188\u018C\u0192\u0199");

// The expression the server's GIN index is built on: the eight texts joined, ASCII letters folded,
// marks as letters. A query uses it word for word, or PostgreSQL will not use the index.
inline QString joinedTextsSql()
{
    QStringList parts;
    for (const ListColumn &c : listColumns())
        parts << QStringLiteral("coalesce(%1, '')").arg(c.column);
    return QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ%2', 'abcdefghijklmnopqrstuvwxyz%3')")
        .arg(parts.join(QLatin1String(" || ' ' || ")), kMarksIndexed, kMarksAsLetters);
}

// A (folded) text as joinedTextsSql has it.
inline QString marksAsLetters(QString text)
{
    for (qsizetype i = 0; i < kMarksIndexed.size(); ++i)
        text.replace(kMarksIndexed[i], kMarksAsLetters[i]);
    return text;
}

// An FTS5 query that holds every row containing text (and maybe a few more, which the exact
// comparison then drops): each of its trigrams, all of them required.
inline QString trigramMatch(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QStringList terms;
    for (qsizetype i = 0; i + kTextIndexMinChars <= chars.size(); ++i) {
        QString term = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + i), kTextIndexMinChars);
        term.replace(QLatin1Char('"'), QLatin1String("\"\""));
        term = QLatin1Char('"') + term + QLatin1Char('"');
        if (!terms.contains(term))
            terms << term;
    }
    return terms.join(QLatin1String(" AND "));
}

// How a query selects servers, for every engine: a condition with its values bound where SQL can
// say it, and otherwise the stored column whose text ServerQuery::matches is asked about, row by
// row (the condition then only narrows the rows read).
struct QuerySql {
    QString where; // empty: every server
    QVariantList values;
    std::vector<ServerField> checkHere; // none: SQL said it all
};

// A condition of the dialect's in q: its SQL and values, and the fields checked here when it only
// narrows the rows (all of checked when there is none).
inline void takeCondition(QuerySql *q, const std::optional<SqlDialect::Condition> &c, std::vector<ServerField> checked)
{
    if (c) {
        q->where += c->where;
        q->values << c->values;
    }
    if (!c || c->narrowsOnly)
        q->checkHere = std::move(checked);
}

// Any of the texts, ASCII letters folded (as ServerQuery::foldedForContains).
inline QuerySql containsSql(const QString &text, const SqlForm &form)
{
    QuerySql q;
    const SqlDialect &sql = *form.dialect;
    QStringList columns;
    for (const ListColumn &c : listColumns())
        columns << c.column;
    // A NUL in the text: a database server holds no text with one, and neither the text index nor
    // LIKE reads past one; a file's texts are compared byte for byte by the engine or here.
    const bool nul = text.contains(QChar(0));
    if (nul && !sql.textsHoldNul()) {
        q.where = QStringLiteral("1 = 0");
        return q;
    }
    const std::optional<SqlDialect::Condition> call = sql.containsIn(text, columns, form.functions);
    if (nul && !call) {
        for (const ListColumn &c : listColumns())
            q.checkHere.push_back(c.id);
        return q;
    }
    // The index finds the few rows that can hold the text; the comparison after it decides.
    if (form.textIndex && text.toUcs4().size() >= kTextIndexMinChars && !nul)
        q.where = sql.textIndexCondition(text, &q.values);
    if (call) {
        takeCondition(&q, call, {});
        return q;
    }
    const QString pattern = likePattern(text);
    QStringList any;
    for (const QString &column : columns) {
        any << sql.foldedSql(QStringLiteral("coalesce(%1, '')").arg(column)) + QLatin1String(" LIKE ? ESCAPE '!'");
        q.values << pattern;
    }
    q.where += QLatin1Char('(') + any.join(QLatin1String(" OR ")) + QLatin1Char(')');
    return q;
}

inline QuerySql querySql(const ServerQuery &query, const SqlForm &form, const QDate &today)
{
    QuerySql q;
    // Every kind named: a new kind left out here is a compiler warning, never a silent no-match.
    switch (query.field) {
    case ServerQuery::Field::All:
        return q;
    case ServerQuery::Field::ExpiresWithin:
        takeCondition(&q, form.dialect->dueBy(today, today.addDays(query.days), query.withRetired, form.functions),
                      {ServerField::Expires, ServerField::Unracked});
        return q;
    case ServerQuery::Field::Contains:
        return containsSql(query.text, form);
    case ServerQuery::Field::IpRange:
        takeCondition(&q, form.dialect->ipWithin(query.low, query.high, form.functions), {ServerField::Ip});
        return q;
    case ServerQuery::Field::Number:
    case ServerQuery::Field::Ip:
    case ServerQuery::Field::Customer:
    case ServerQuery::Field::Cabinet:
        q.where = QStringLiteral("%1 = ?").arg(storedColumnOf(ServerQuery::comparedText(query.field)));
        q.values << (query.text.isNull() ? QString(QLatin1String("")) : query.text);
        return q;
    }
    return q;
}

// The columns a server record is read from and written to, in the order they are stored.
inline QStringList recordColumnNames()
{
    QStringList columns;
    for (const ListColumn *c : storedOrder())
        columns << c->column;
    return columns;
}

// A record's texts, in recordColumnNames' order.
inline QVarLengthArray<QString *, 16> recordFields(ServerRecord &r)
{
    QVarLengthArray<QString *, 16> fields;
    for (const ListColumn *c : storedOrder())
        fields.append(&(r.*c->field));
    return fields;
}

inline QStringList recordValues(const ServerRecord &r)
{
    QStringList values;
    for (const ListColumn *c : storedOrder())
        values << r.*c->field;
    return values;
}

// The field a list column shows (0 编号 ... 7 备注).
inline ServerField listColumnField(int listColumn)
{
    return listColumns()[size_t(std::clamp(listColumn, 0, fieldCount() - 1))].id;
}

// Counts servers whose 到期时间 and 下架时间 read as these texts into a summary for today.
inline void countExpiry(ExpirySummary *summary, QStringView expires, QStringView unracked, qint64 servers,
                        const QDate &today)
{
    const Expiry e = expiryOf(expires, unracked, today);
    summary->servers += servers;
    if (e.state == Expiry::Expired)
        summary->expired += servers;
    else if (e.state == Expiry::Soon)
        summary->soon += servers;
}
