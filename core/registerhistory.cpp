// The register layer's reading of the change history: a server's entries, the servers deleted,
// and pages of entries by filter.
#include "core/registerdb.h"

#include "core/customerkey.h"
#include "core/engine/engine.h"
#include "core/engine/listrules.h"
#include "core/engine/schemaddl.h"
#include "core/listcolumns.h"
#include "core/schema.h"
#include "core/statements.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <functional>

// isOpen() is asked first, so the engine is reached only while a register is open; otherwise the
// answer is false.
bool RegisterDb::hasHistory() const
{
    return isOpen() && m_engine->hasHistory();
}

namespace {
// What the windows call a stored field.
QString fieldTitle(const QString &column)
{
    // The customer field gives its name where every other server field gives its title. Columns
    // outside the server's fields are looked up in the list below.
    for (const ListColumn &c : listColumns())
        if (c.column == column)
            return c.id == ServerField::Customer ? c.name : c.title;
    static const QList<std::pair<QString, QString>> others = {
        {columnName(CustomerColumn::Key), QStringLiteral("客户编号")},
        {columnName(CustomerColumn::Name), listColumn(ServerField::Customer).name},
        {columnName(CustomerColumn::Contact), QStringLiteral("联系方式")},
        {columnName(AdminColumn::Account), QStringLiteral("管理员帐号")},
        {columnName(AdminColumn::Password), QStringLiteral("管理员密码")},
    };
    for (const auto &[c, title] : others)
        if (c == column)
            return title;
    // A column found in neither list is shown under its stored name, so the change still appears.
    return column;
}

// Values are taken by position, 0 to 7, so this relies on historySelect() listing the history
// table's columns in their declared order. Reordering those columns means changing these numbers
// too.
HistoryEntry entryOf(const QSqlQuery &q)
{
    HistoryEntry e;
    e.id = q.value(0).toLongLong();
    e.when = q.value(1).toString();
    e.who = q.value(2).toString();
    e.table = q.value(3).toString();
    e.action = q.value(4).toString();
    e.record = q.value(5).toLongLong();
    e.name = q.value(6).toString();
    // The changes are a JSON object from column to a [before, after] pair. Text that doesn't parse
    // gives an empty object, so the entry comes back without changes and no failure is raised.
    const QJsonObject changes = QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object();
    // In the table's column order, whatever order the engine wrote them in.
    const TableSchema *table = tableNamed(e.table);
    // tableNamed() knows only the tables of registerTables(). For another table the object's own
    // keys are walked; for a known one, a key that is no column of the table is left out.
    QStringList order = table ? table->columns : changes.keys();
    for (const QString &column : order) {
        QString key;
        // Letter case is ignored, so k_kh is found for K_KH. The field then carries the schema's
        // spelling, which deletedServers() needs when it compares it with the field list.
        for (const QString &k : changes.keys())
            if (k.compare(column, Qt::CaseInsensitive) == 0)
                key = k;
        if (key.isEmpty())
            continue;
        const QJsonArray pair = changes.value(key).toArray();
        FieldChange f;
        f.field = column;
        f.title = fieldTitle(column);
        // The administrator's password shows only that it changed: neither value is copied out of
        // the JSON.
        f.hidden = column == columnName(AdminColumn::Password);
        // A JSON null leaves that side unset, which is not the same as an empty text, a value like
        // any other.
        if (!pair.at(0).isNull() && !f.hidden)
            f.before = pair.at(0).toString();
        if (!pair.at(1).isNull() && !f.hidden)
            f.after = pair.at(1).toString();
        e.changes.push_back(f);
    }
    return e;
}

QString historySelect()
{
    return QStringLiteral("SELECT %1 FROM %2")
        .arg(historyTable().columns.join(QLatin1String(", ")), historyTable().name);
}
} // namespace

// Record keys are counted per table, so the table's name is part of the condition; without it,
// entries of a customer with the same number would mix in. Descending entry ids put the newest
// first.
Read<std::vector<HistoryEntry>> RegisterDb::serverHistory(qint64 key)
{
    Read<std::vector<HistoryEntry>> out;
    if (!isOpen())
        return {notConnected(QStringLiteral("history")), {}};
    QSqlQuery q(m_engine->database());
    q.setForwardOnly(true);
    const bool ok =
        q.prepare(historySelect() + QStringLiteral(" WHERE %1 = ? AND %2 = ? ORDER BY %3 DESC")
                                        .arg(columnName(HistoryColumn::Table), columnName(HistoryColumn::Record),
                                             columnName(HistoryColumn::Id)));
    q.addBindValue(serverTable().name);
    q.addBindValue(key);
    if (!ok || !q.exec()) {
        out.status = m_engine->failureOf(QStringLiteral("history"), q.lastError());
        return out;
    }
    while (q.next())
        out.value.push_back(entryOf(q));
    return out;
}

// Restores are read along with deletions, newest first, so a restore is met before the deletion it
// undid. With entries 7 delete A, 9 restore A and 12 delete A, 12 is listed, 9 is remembered, and
// 7 matches it and is dropped.
Read<std::vector<HistoryEntry>> RegisterDb::deletedServers()
{
    Read<std::vector<HistoryEntry>> out;
    if (!isOpen())
        return {notConnected(QStringLiteral("history")), {}};
    QSqlQuery q(m_engine->database());
    q.setForwardOnly(true);
    const bool ok = q.prepare(
        historySelect() +
        QStringLiteral(" WHERE %1 ORDER BY %2 DESC").arg(deletionsCondition(), columnName(HistoryColumn::Id)));
    if (!ok || !q.exec()) {
        out.status = m_engine->failureOf(QStringLiteral("history"), q.lastError());
        return out;
    }
    // A deletion that a later restore brought back (the same texts) is no longer listed.
    std::vector<ServerRecord> restored;
    while (q.next()) {
        HistoryEntry e = entryOf(q);
        if (e.action == kActionRestored) {
            // The restored server is rebuilt from the texts the entry set, to be compared with
            // what a deletion held before. A side left unset keeps the record's default.
            ServerRecord r;
            for (const ListColumn &c : listColumns())
                for (const FieldChange &f : e.changes)
                    if (f.field == c.column && f.after)
                        r.*c.field = *f.after;
            restored.push_back(r);
            continue;
        }
        const auto again = std::find(restored.begin(), restored.end(), e.serverBefore());
        if (again != restored.end()) {
            // One restore cancels one deletion. If the same texts were deleted twice and restored
            // once, the older of two deletions before the restore stays listed.
            restored.erase(again);
            continue;
        }
        out.value.push_back(std::move(e));
    }
    return out;
}

// Empty arguments add no condition, and the filter's other members keep their defaults, so both
// forms share one query path.
Read<std::vector<HistoryEntry>> RegisterDb::history(const QString &ip, const QString &since, const QString &who)
{
    HistoryFilter filter;
    filter.ip = ip;
    filter.since = since;
    filter.who = who;
    return history(filter);
}

namespace {
// A LIKE pattern finding text anywhere, its own % _ and \ taken as they are.
QString containsPattern(const QString &text, const QString &around = QString())
{
    // The backslash is doubled first; done later, it would also double those put before % and _.
    // For example 50%_a becomes %50\%\_a%. The text in around goes inside the outer wildcards
    // unescaped.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + around + escaped + around + QLatin1Char('%');
}

// Whether a text stands in the history's stored changes as it is (JSON escapes none of it).
bool storedAsItIs(const QString &text)
{
    // JSON writes a quote, a backslash or a control character as an escape, so a LIKE on the raw
    // text would miss it. The caller then leaves the condition out and lets the filter's own match
    // decide.
    return std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20; });
}
} // namespace

Read<std::vector<HistoryEntry>> RegisterDb::history(const HistoryFilter &filter)
{
    // A lost connection is tried again before isOpen() is asked, so a server that is back can
    // answer this very call.
    reconnectIfLost();
    Read<std::vector<HistoryEntry>> out;
    if (!isOpen())
        return {notConnected(QStringLiteral("history")), {}};
    const QString id = columnName(HistoryColumn::Id), who = columnName(HistoryColumn::Who),
                  time = columnName(HistoryColumn::Time), name = columnName(HistoryColumn::Name),
                  changes = columnName(HistoryColumn::Changes);
    // Placeholders are bound by position: each condition must append its values in the same order
    // as its question marks.
    QStringList where;
    QVariantList values;
    if (!filter.ip.isEmpty()) {
        where << QStringLiteral("%1 = ? AND %2 = ?").arg(columnName(HistoryColumn::Table), name);
        values << serverTable().name << filter.ip;
    }
    // The range includes since and excludes before, so two ranges that meet at one time share no
    // entry.
    if (!filter.since.isEmpty()) {
        where << QStringLiteral("%1 >= ?").arg(time);
        values << filter.since;
    }
    if (!filter.before.isEmpty()) {
        where << QStringLiteral("%1 < ?").arg(time);
        values << filter.before;
    }
    if (!filter.who.isEmpty()) {
        where << QStringLiteral("%1 = ?").arg(who);
        values << filter.who;
    }
    if (!filter.by.isEmpty()) {
        // account, or account@ and a host; substr counts characters on every engine.
        where << QStringLiteral("(%1 = ? OR substr(%1, 1, ?) = ?)").arg(who);
        // For "li" this binds "li", 3 and "li@": it finds li and li@pc1 but not lina. Characters
        // are counted through UCS-4 because QString's size counts one outside the basic plane as
        // two.
        values << filter.by << qlonglong(filter.by.toUcs4().size() + 1) << filter.by + QLatin1Char('@');
    }
    if (!filter.action.isEmpty()) {
        where << QStringLiteral("%1 = ?").arg(columnName(HistoryColumn::Action));
        values << filter.action;
    }
    // The texts are found first by LIKE (letter case aside), then exactly by HistoryFilter::matches.
    if (!filter.customer.isEmpty() && storedAsItIs(filter.customer)) {
        where << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(changes);
        // The quotes around the name make it match a whole JSON string, not a part of a longer
        // one.
        values << containsPattern(filter.customer, QStringLiteral("\""));
    }
    if (!filter.text.isEmpty() && storedAsItIs(filter.text)) {
        where << QStringLiteral("(lower(%1) LIKE lower(?) ESCAPE '\\' OR lower(%2) LIKE lower(?) ESCAPE '\\')")
                     .arg(name, changes);
        values << containsPattern(filter.text) << containsPattern(filter.text);
    }
    const bool paged = filter.limit > 0;
    // The exact match may reject rows the statement found, so at least 500 are read at a time: a
    // limit of 50 reads 500, a limit of 800 reads 800.
    const int batch = paged ? std::max(filter.limit, 500) : 0;
    qint64 past = filter.pastId;
    for (;;) {
        // Each round starts again from the fixed conditions, so only the latest paging position is
        // in force. That number is written into the statement, which leaves the bound values the
        // same for every round.
        QStringList conditions = where;
        if (past >= 0)
            conditions << QStringLiteral("%1 %2 %3")
                              .arg(id, filter.newestFirst ? QStringLiteral("<") : QStringLiteral(">"))
                              .arg(past);
        QSqlQuery q(m_engine->database());
        q.setForwardOnly(true);
        const bool ok = q.prepare(
            historySelect() +
            (conditions.isEmpty() ? QString() : QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "))) +
            QStringLiteral(" ORDER BY %1%2").arg(id, filter.newestFirst ? QStringLiteral(" DESC") : QString()) +
            (paged ? QStringLiteral(" LIMIT %1").arg(batch) : QString()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!ok || !q.exec()) {
            out.status = m_engine->failureOf(QStringLiteral("history"), q.lastError());
            // Entries gathered from earlier batches are dropped, so a failure never comes with
            // part of a page.
            out.value.clear();
            return out;
        }
        int read = 0;
        while (q.next()) {
            ++read;
            HistoryEntry e = entryOf(q);
            // The position moves past rejected entries too; otherwise a batch without a match
            // would be read again without end.
            past = e.id;
            if (filter.matches(e))
                out.value.push_back(std::move(e));
            if (paged && int(out.value.size()) == filter.limit)
                return out;
        }
        // Without a limit one pass reads everything. With one, a short batch, say 320 rows of 500,
        // means nothing is left, and the page may hold fewer entries than the limit.
        if (!paged || read < batch)
            return out;
    }
}
