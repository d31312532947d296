/*
 * Describes the register's tables as data: their names, columns, keys, indexes and secret columns,
 * from which other code can build its statements. The server table is derived from the field list,
 * while the others are spelled out here. Each description is built at its first use, kept for the
 * program's life and handed out by reference, so callers share one copy. Two helpers compare a
 * stored server table with the field list and put what it lacks into words.
 */
#include "core/schema.h"

#include "core/listcolumns.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace {
TableSchema makeTable(const char *name, std::initializer_list<const char *> columns, const char *key,
                      const char *serverKey, const char *nameColumn, std::initializer_list<const char *> indexed,
                      std::initializer_list<const char *> unique = {})
{
    TableSchema t;
    t.nameColumn = QString::fromLatin1(nameColumn);
    t.name = QString::fromLatin1(name);
    for (const char *c : columns)
        t.columns << QString::fromLatin1(c);
    t.keyColumn = QString::fromLatin1(key);
    t.serverKey = QString::fromLatin1(serverKey);
    for (const char *c : indexed)
        t.indexed << QString::fromLatin1(c);
    for (const char *c : unique)
        t.unique << QString::fromLatin1(c);
    return t;
}
// The server table: its key, then each field's column in stored order, indexed as the field
// table says.
TableSchema serverTableFromFields()
{
    // The key comes first in columns, before the fields. The name column is set afterwards because
    // it comes from the field list, not from a literal.
    TableSchema t = makeTable("data", {"F_ID"}, "F_ID", "F_ID", "", {});
    t.nameColumn = columnName(ServerField::Ip);
    for (const ListColumn *c : storedOrder()) {
        t.columns << c->column;
        // A unique or non-empty index is also listed under indexed, so that list names every
        // indexed field and the other two only qualify it.
        if (c->index != ListColumn::NoIndex)
            t.indexed << c->column;
        if (c->index == ListColumn::Unique)
            t.unique << c->column;
        if (c->index == ListColumn::NonEmpty)
            t.nonEmpty << c->column;
    }
    return t;
}
} // namespace

QStringList lackingFieldColumns(const QStringList &present)
{
    QStringList lacking;
    // Only the fields' columns are checked, not the key F_ID. Letter case is ignored, and the
    // result keeps the stored order.
    for (const ListColumn *c : storedOrder())
        if (!present.contains(c->column, Qt::CaseInsensitive))
            lacking << c->column;
    return lacking;
}

QString lackingColumnsNote(const QStringList &lacking)
{
    QStringList named;
    for (const QString &column : lacking) {
        const auto &columns = listColumns();
        const auto field =
            std::find_if(columns.begin(), columns.end(), [&](const ListColumn &c) { return c.column == column; });
        // A column the field list doesn't know is named by itself, without a field name in
        // brackets.
        named << (field == columns.end() ? column : QStringLiteral("%1 (%2)").arg(column, field->name));
    }
    return QStringLiteral("table %1 lacks the %2 %3 of this version, made before %4 added: kavro-db upgrade adds %5")
        .arg(serverTable().name, lacking.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"),
             named.join(QLatin1String(", ")),
             lacking.size() == 1 ? QStringLiteral("it was") : QStringLiteral("they were"),
             lacking.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

// The order is fixed: serverTable(), customerTable() and adminTable() take positions 0, 1 and 2.
// Nothing called while the list is being built may come back here, since re-entering a static's
// initialization is undefined in C++.
const std::vector<TableSchema> &registerTables()
{
    static const std::vector<TableSchema> tables = {
        serverTableFromFields(),
        makeTable("kehu", {"K_DD", "K_KH", "K_LX"}, "", "K_ID", "K_KH", {"K_DD", "K_KH"}, {"K_DD"}),
        [] {
            TableSchema t = makeTable("admin", {"U_ZH", "U_MM"}, "", "U_ID", "U_ZH", {});
            t.secret << QStringLiteral("U_MM");
            return t;
        }(),
    };
    return tables;
}

// Kept apart from registerTables(), so tableNamed() doesn't find it. J_ID is listed among the
// columns because the history reader selects exactly these and expects the entry's id first.
const TableSchema &historyTable()
{
    static const TableSchema table = [] {
        TableSchema t = makeTable("jilu", {"J_ID", "J_SJ", "J_REN", "J_BIAO", "J_CZ", "J_JL", "J_MC", "J_NR"}, "J_ID",
                                  "J_ID", "", {"J_JL", "J_CZ"});
        t.integers << QStringLiteral("J_JL");
        return t;
    }();
    return table;
}

const TableSchema &accountTable()
{
    static const TableSchema table = [] {
        TableSchema t = makeTable("yonghu", {"Y_ZH", "Y_XM", "Y_JS", "Y_TY", "Y_GM", "Y_MM"}, "", "Y_ID", "Y_ZH",
                                  {"Y_ZH"}, {"Y_ZH"});
        t.secret << QStringLiteral("Y_MM");
        return t;
    }();
    return table;
}

const TableSchema &throttleTable()
{
    static const TableSchema table = [] {
        TableSchema t = makeTable("denglu", {"D_ZH", "D_CS", "D_SJ"}, "", "D_ID", "D_ZH", {"D_ZH"}, {"D_ZH"});
        t.integers << QStringLiteral("D_CS");
        return t;
    }();
    return table;
}

// The enum's value is the position in the table's column list, here and in the overloads below. A
// column added or moved in one must be added or moved alike in the other, or names shift silently.
QString columnName(AccountColumn column)
{
    return accountTable().columns[int(column)];
}

QString columnName(ThrottleColumn column)
{
    return throttleTable().columns[int(column)];
}

QString columnName(HistoryColumn column)
{
    return historyTable().columns[int(column)];
}

const TableSchema &serverTable()
{
    return registerTables()[0];
}

const TableSchema &customerTable()
{
    return registerTables()[1];
}

const TableSchema &adminTable()
{
    return registerTables()[2];
}

// Letter case is ignored, so KEHU finds kehu. The history, account and throttle tables give null,
// which a caller has to handle; a pointer returned stays valid, as the list is never rebuilt.
const TableSchema *tableNamed(const QString &name)
{
    for (const TableSchema &table : registerTables())
        if (table.name.compare(name, Qt::CaseInsensitive) == 0)
            return &table;
    return nullptr;
}

QString columnName(CustomerColumn column)
{
    return customerTable().columns[int(column)];
}

QString columnName(AdminColumn column)
{
    return adminTable().columns[int(column)];
}
