/*
 * Builds the SQL shared by both engines and moves records through Qt's SQL layer. The statement
 * builders take the described table and ask the dialect's virtual methods for whatever differs, so
 * one body serves SQLite and PostgreSQL. A reader runs its SELECT on construction and hands out
 * one row at a time as UTF-8; a writer gathers rows into large INSERTs and needs a closing
 * finish() to send the remainder. Failures come back as the driver's error text, and no
 * transaction is opened here.
 */
#include "core/engine/sqldialect.h"

#include "core/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

const SqlDialect &SqlDialect::of(Engine engine)
{
    return engine == Engine::Postgres ? postgresDialect() : sqliteDialect();
}

// Any driver other than QPSQL gets the SQLite dialect.
const SqlDialect &SqlDialect::of(const QSqlDatabase &db)
{
    return of(db.driverName() == QLatin1String("QPSQL") ? Engine::Postgres : Engine::Sqlite);
}

namespace {
QString columnOf(const SqlDialect &dialect, const TableSchema &table, const QString &column)
{
    // The key test comes first, so a key column also listed among the integers still gets the key
    // type.
    const QString type = column == table.keyColumn         ? dialect.keyType()
                         : table.integers.contains(column) ? dialect.integerType()
                                                           : QStringLiteral("TEXT");
    return column + QLatin1Char(' ') + type;
}
} // namespace

QString SqlDialect::createTable(const TableSchema &table) const
{
    QStringList columns;
    // Empty when the described columns already include the key; otherwise the added key leads the
    // column list.
    const QString added = addedKeyColumn(table);
    if (!added.isEmpty())
        columns << added + QLatin1Char(' ') + keyType();
    for (const QString &column : table.columns)
        columns << columnOf(*this, table, column);
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, columns.join(QLatin1String(", ")));
}

QString SqlDialect::addColumn(const TableSchema &table, const QString &column) const
{
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table.name, columnOf(*this, table, column));
}

QStringList SqlDialect::neededColumns(const TableSchema &table) const
{
    QStringList needed = table.columns;
    const QString added = addedKeyColumn(table);
    if (!added.isEmpty())
        needed << added;
    return needed;
}

// Stops at the first failure. Statements already run stay in effect unless the caller's
// transaction undoes them; an empty list succeeds.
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

namespace {
class QueryReader : public RecordReader {
public:
    QueryReader(QSqlDatabase &db, const QString &select) : m_read(db)
    {
        // Must precede exec(); it lets Qt drop rows already passed instead of caching the whole
        // result.
        m_read.setForwardOnly(true);
        if (!m_read.exec(select))
            error = m_read.lastError().text();
    }

    // False means either the end or a failure, so the caller tells them apart by error. A SELECT
    // that failed in the constructor ends here at once.
    bool next() override
    {
        if (!error.isEmpty())
            return false;
        if (m_read.next()) {
            m_texts.resize(size_t(m_read.record().count()));
            for (size_t i = 0; i < m_texts.size(); ++i) {
                const QVariant v = m_read.value(int(i));
                // NULL stays distinct from empty text. Bytes pass through QString so that invalid
                // UTF-8 comes out as replacement characters.
                if (v.isNull())
                    m_texts[i].reset();
                else
                    m_texts[i] = v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()).toUtf8()
                                                                     : v.toString().toUtf8();
            }
            return true;
        }
        if (m_read.lastError().isValid())
            error = m_read.lastError().text();
        return false;
    }

    // The view points into m_texts, so it holds only until the following next().
    std::optional<QByteArrayView> text(int column) override
    {
        const std::optional<QByteArray> &t = m_texts[size_t(column)];
        return t ? std::optional<QByteArrayView>(*t) : std::nullopt;
    }

private:
    QSqlQuery m_read;
    std::vector<std::optional<QByteArray>> m_texts;
};

// Records gathered and written by INSERTs of many rows each, all values bound.
class InsertWriter : public RecordWriter {
public:
    InsertWriter(QSqlDatabase &db, const QString &table, const QStringList &columns)
        : m_write(db), m_width(int(columns.size())),
          m_head(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QLatin1String(", ")))),
          m_row(QLatin1Char('(') + QStringList(m_width, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'))
    {
    }

    // Values must come one per column, in column order, since rows are told apart by count alone.
    // With 3 columns, the 600th value triggers a flush. Texts are copied, so the views may die
    // after the call.
    bool add(std::span<const std::optional<QByteArrayView>> values, QString *error) override
    {
        for (const std::optional<QByteArrayView> &v : values)
            m_values.push_back(v ? QVariant(QString::fromUtf8(*v)) : QVariant(QMetaType::fromType<QString>()));
        return int(m_values.size()) < m_width * kRowsPerStatement || flush(error);
    }

    // Without this call the last rows, fewer than 200, are never written.
    bool finish(QString *error) override { return flush(error); }

private:
    // Each statement binds this many times the column count, and engines limit bound values: 10
    // columns make 2000.
    static constexpr int kRowsPerStatement = 200;

    bool flush(QString *error)
    {
        const int rows = int(m_values.size()) / m_width;
        if (rows == 0)
            return true;
        const QString sql = m_head + QStringList(rows, m_row).join(QLatin1Char(','));
        // Full batches share the same text and are prepared once; only a shorter last batch needs
        // preparing again.
        if (sql != m_preparedFor) {
            if (!m_write.prepare(sql)) {
                *error = m_write.lastError().text();
                return false;
            }
            m_preparedFor = sql;
        }
        for (int i = 0; i < int(m_values.size()); ++i)
            m_write.bindValue(i, m_values[size_t(i)]);
        // The query holds its own copies by now. A batch whose exec() fails is therefore gone, not
        // retried by a later flush.
        m_values.clear();
        if (!m_write.exec()) {
            *error = m_write.lastError().text();
            return false;
        }
        return true;
    }

    QSqlQuery m_write;
    // Declared before m_row, whose initializer uses it: 3 columns give "(?,?,?)". It also divides
    // in flush(), so the column list must not be empty.
    const int m_width;
    const QString m_head;
    const QString m_row;
    QString m_preparedFor;
    std::vector<QVariant> m_values;
};
} // namespace

std::unique_ptr<RecordReader> SqlDialect::recordReader(QSqlDatabase &db, const QString &select) const
{
    return std::make_unique<QueryReader>(db, select);
}

std::unique_ptr<RecordWriter> SqlDialect::recordWriter(QSqlDatabase &db, const QString &table,
                                                       const QStringList &columns) const
{
    return std::make_unique<InsertWriter>(db, table, columns);
}
