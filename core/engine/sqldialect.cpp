#include "core/engine/sqldialect.h"

#include "core/schema.h"

#include <QSqlError>
#include <QSqlQuery>

const SqlDialect &SqlDialect::of(Engine engine)
{
    return engine == Engine::Postgres ? postgresDialect() : sqliteDialect();
}

const SqlDialect &SqlDialect::of(const QSqlDatabase &db)
{
    return of(db.driverName() == QLatin1String("QPSQL") ? Engine::Postgres : Engine::Sqlite);
}

QString SqlDialect::createTable(const TableSchema &table) const
{
    QStringList columns;
    const QString added = addedKeyColumn(table);
    if (!added.isEmpty())
        columns << added + QLatin1Char(' ') + keyType();
    for (const QString &column : table.columns) {
        const QString type = column == table.keyColumn         ? keyType()
                             : table.integers.contains(column) ? integerType()
                                                               : QStringLiteral("TEXT");
        columns << column + QLatin1Char(' ') + type;
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QLatin1String(", ")));
}

QStringList SqlDialect::neededColumns(const TableSchema &table) const
{
    QStringList needed = table.columns;
    const QString added = addedKeyColumn(table);
    if (!added.isEmpty())
        needed << added;
    return needed;
}

bool SqlDialect::run(QSqlDatabase &db, const QStringList &statements, QString *error)
{
    QSqlQuery q(db);
    for (const QString &sql : statements)
        if (!q.exec(sql)) {
            *error = q.lastError().text();
            return false;
        }
    return true;
}
