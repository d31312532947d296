// The register on PostgreSQL over a Unix socket, on a realistic register copied from a file.
// Usage: bench/run-postgres.sh [SERVERS]   (starts a throwaway cluster; default 100000)
//        or bench_postgres SOCKET_FOLDER [SERVERS] against a running cluster whose superuser is kavro.
//
// Medians of interleaved runs with min and max, each ratio on a line of its own:
//   list load: what the list does on opening - every key in stored order, then the first screen
//          of rows by key (RegisterDb::serverKeys + RegisterDb::servers);
//   psql: `psql -c "select F_ID from data"`, a whole process printing every key (the reference the
//          list is held to, but no floor: it starts a process and formats text);
//   floor: the list's own work by hand through libpq in this process: its key query (stored
//          order) in binary, every key read, then the first screen of rows, every byte read;
//   add / modify / delete: one round trip each through the register layer, the modification
//          carrying the values it was read with;
//   two programs: two connections (threads) each modifying random servers of the same 50, 500
//          times each, read-modify-write without pause; every save reported stored must be stored,
//          every refused save reported - on PostgreSQL and on an SQLite file;
//   sheet import: up to 100,000 of the file's servers stored as 导入表格 stores a sheet's (one
//          transaction, by COPY) into a new register as kavro-db init makes it, its customers there
//          already, against COPY text made by hand into the same; then that COPY with the text index,
//          the history's trigger and the column indexes taken away in turn, what each costs a row.
// The cluster's version and speed settings are printed first.
#include "benchdata.h"
#include "core/engine/engine.h"
#include "core/engine/schemaddl.h"
#include "core/fileops/registercopy.h"
#include "core/registerdb.h"
#include "core/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <condition_variable>
#include <cstdio>
#include <libpq-fe.h>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {
constexpr int kRuns = 15;

QString uriFor(const QString &host, const QString &db)
{
    return QStringLiteral("postgresql:///%1?host=%2&user=kavro").arg(db, host);
}

bool createDatabase(const QString &host, const QString &name)
{
    PGconn *c = PQconnectdb(uriFor(host, QStringLiteral("postgres")).toUtf8().constData());
    PGresult *r = PQexec(c, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name).toUtf8().constData());
    PQclear(r);
    r = PQexec(c,
               QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name).toUtf8().constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "%s", PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    return ok;
}

// The list's keys by hand: the same query in binary, every key read.
quint64 libpqFloor(PGconn *c)
{
    PGresult *r = PQexecParams(c, "select F_ID from data order by F_ID", 0, nullptr, nullptr, nullptr, nullptr, 1);
    quint64 sum = 0;
    const int n = PQntuples(r);
    QByteArray first;
    for (int i = 0; i < n; ++i) {
        const quint64 key = qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(PQgetvalue(r, i, 0)));
        sum += key;
        if (i < 30)
            first += (i ? "," : "") + QByteArray::number(key);
    }
    PQclear(r);
    // Then the first screen of rows by key, every byte read.
    r = PQexec(c,
               "select F_ID, F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ from data where F_ID in (" + first + ")");
    for (int i = 0; i < PQntuples(r); ++i)
        for (int col = 0; col < 9; ++col) {
            const char *p = PQgetvalue(r, i, col);
            for (int b = 0; b < PQgetlength(r, i, col); ++b)
                sum = sum * 31 + uchar(p[b]);
        }
    PQclear(r);
    return sum + quint64(n);
}

// The 1,000 interleaved modifications; false when a save was lost or misreported.
bool twoPrograms(const QString &location, const char *engine)
{
    RegisterDb setup;
    if (!setup.open(location).ok())
        return false;
    std::vector<qint64> keys;
    for (int i = 0; i < 50; ++i) {
        ServerRecord s;
        s.ip = QStringLiteral("race-%1").arg(i);
        s.remark = QStringLiteral("起");
        keys.push_back(setup.addServer(s).value);
    }
    std::mutex lock;
    QSet<QString> saved, refused;
    int failed = 0;
    auto program = [&](char who) {
        RegisterDb db;
        if (!db.open(location).ok()) {
            ++failed;
            return;
        }
        QRandomGenerator random(who);
        for (int n = 0; n < 500; ++n) {
            const qint64 key = keys[size_t(random.bounded(50))];
            const Read<ServerRecord> read = db.server(key);
            if (!read.ok()) {
                std::lock_guard g(lock);
                ++failed;
                continue;
            }
            const QString token = QStringLiteral("%1%2").arg(QLatin1Char(who)).arg(n);
            ServerRecord changed = read.value;
            changed.remark += QLatin1Char(';') + token;
            const Status status = db.updateServer(changed, true, &read.value);
            std::lock_guard g(lock);
            if (status.ok())
                saved << token;
            else if (status.fault == Fault::Changed)
                refused << token;
            else
                ++failed;
        }
    };
    QThread *a = QThread::create(program, 'a');
    QThread *b = QThread::create(program, 'b');
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
    QSet<QString> stored;
    for (const ServerRecord &s : setup.servers(keys).value)
        for (const QString &t : s.remark.split(QLatin1Char(';')).mid(1))
            stored << t;
    const int lost = int((saved - stored).size());
    const int misreported = int((stored & refused).size());
    std::printf("two programs on %s: %lld saves stored, %lld refused and reported, %d lost, %d refused but stored, "
                "%d failed\n",
                engine, qlonglong(saved.size()), qlonglong(refused.size()), lost, misreported, failed);
    return lost == 0 && misreported == 0 && failed == 0 && saved.size() + refused.size() == 1000 &&
           stored.size() == saved.size();
}
// 包含文字 by hand: the GIN index over the eight texts joined (its expression written out as the
// index has it), then each text compared; keys in binary.
std::vector<qint64> containsFloor(PGconn *c, const QString &text)
{
    static const char *columns[] = {"F_BH", "F_IP", "F_JG", "F_SJ", "F_DQ", "F_XJ", "F_KH", "F_BZ"};
    auto fold = [](const QByteArray &e) {
        return "translate(" + e + ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";
    };
    QList<QByteArray> joined, each;
    for (const char *column : columns) {
        joined << "coalesce(" + QByteArray(column) + ", '')";
        each << fold("coalesce(" + QByteArray(column) + ", '')") + " LIKE $2 ESCAPE '!'";
    }
    // The index's expression: marks as rare letters, so that pg_trgm keeps "10.1.25." one word.
    const QByteArray sql =
        "SELECT F_ID FROM data WHERE translate(" + joined.join(" || ' ' || ") +
        ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ.-:/_', 'abcdefghijklmnopqrstuvwxyz\u0180\u0188\u018C\u0192\u0199') "
        "LIKE $1 ESCAPE '!' AND (" +
        each.join(" OR ") + ") ORDER BY F_ID";
    QString marked = text;
    marked.replace('.', QChar(0x180)).replace('-', QChar(0x188)).replace(':', QChar(0x18C)).replace('/', QChar(0x192));
    const QByteArray indexed = ('%' + marked + '%').toUtf8(), pattern = ('%' + text + '%').toUtf8();
    const char *values[] = {indexed.constData(), pattern.constData()};
    PGresult *r = PQexecParams(c, sql.constData(), 2, nullptr, values, nullptr, nullptr, 1);
    std::vector<qint64> keys;
    for (int i = 0; i < PQntuples(r); ++i)
        keys.push_back(qint64(qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(PQgetvalue(r, i, 0)))));
    PQclear(r);
    return keys;
}
// The records of a copy, what kavro-db copy writes before it builds the indexes: every server,
// customer, administrator and history entry read from the file and written into bare tables.
struct CopiedTable {
    const char *name;
    const char *columns; // the key first
};
const CopiedTable kCopied[] = {
    {"data", "F_ID, F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ"},
    {"kehu", "K_ID, K_DD, K_KH, K_LX"},
    {"admin", "U_ID, U_ZH, U_MM"},
    {"jilu", "J_ID, J_SJ, J_REN, J_BIAO, J_CZ, J_JL, J_MC, J_NR"},
};

// A fresh database with the register's tables, bare: no column index, no text index, no history trigger.
bool bareTables(const QString &host, const QString &name)
{
    if (!createDatabase(host, name))
        return false;
    QString error;
    bool ok = false;
    {
        QSqlDatabase db = addRegisterConnection(QStringLiteral("bench-bare"), uriFor(host, name), &error);
        ok = db.open() && createSchema(db, &error, true, {}, false) && createHistoryTable(db, &error);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-bare"));
    if (!ok)
        std::fprintf(stderr, "bare tables: %s\n", qPrintable(error));
    return ok;
}

// The program's way: the engine's reader on the file, its writer on the database, in one transaction.
qint64 programRecords(const QString &file, const QString &uri)
{
    qint64 rows = 0;
    QString error;
    {
        QSqlDatabase from = addRegisterConnection(QStringLiteral("bench-from"), file, &error);
        QSqlDatabase to = addRegisterConnection(QStringLiteral("bench-to"), uri, &error);
        mustHold(from.open() && to.open() && beginSnapshot(from, &error) && to.transaction(), error);
        for (const CopiedTable &t : kCopied) {
            const QStringList columns = QString::fromLatin1(t.columns).split(QStringLiteral(", "));
            QStringList read = columns;
            if (QLatin1String(t.name) != QLatin1String("jilu"))
                read[0] = QStringLiteral("rowid");
            auto reader =
                recordReader(from, QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(read.join(", "), t.name));
            auto writer = recordWriter(to, QString::fromLatin1(t.name), columns);
            std::vector<std::optional<QByteArrayView>> values(size_t(columns.size()));
            while (reader->next()) {
                for (size_t i = 0; i < values.size(); ++i)
                    values[i] = reader->text(int(i));
                mustHold(writer->add(values, &error), error);
                ++rows;
            }
            mustHold(reader->error.isEmpty() && writer->finish(&error), reader->error + error);
        }
        mustHold(to.commit(), to.lastError().text());
        from.commit();
        from.close();
        to.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-from"));
    QSqlDatabase::removeDatabase(QStringLiteral("bench-to"));
    return rows;
}

// Sends the chunks it is handed by PQputCopyData on a thread of its own, one while the next is made.
class FloorSender {
public:
    explicit FloorSender(PGconn *to) : m_to(to), m_thread([this] { run(); }) {}
    ~FloorSender()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void hand(QByteArray *chunk)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return !m_busy; });
        chunk->swap(m_out);
        m_busy = true;
        m_wake.notify_all();
        hold.unlock();
        chunk->resize(0);
    }
    void wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait(hold, [this] { return !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_busy || m_stop; });
            if (!m_busy)
                return;
            hold.unlock();
            PQputCopyData(m_to, m_out.constData(), int(m_out.size()));
            hold.lock();
            m_busy = false;
            m_wake.notify_all();
        }
    }
    PGconn *m_to;
    QByteArray m_out;
    bool m_busy = false, m_stop = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
};

// One field of COPY's text format, escaped by hand.
void appendCopyText(QByteArray &buffer, const char *p, const char *end)
{
    for (const char *run = p;; ++p) {
        if (p == end || *p == '\\' || *p == '\t' || *p == '\n' || *p == '\r') {
            buffer.append(run, p - run);
            if (p == end)
                return;
            buffer += '\\';
            buffer += *p == '\\' ? '\\' : *p == '\t' ? 't' : *p == '\n' ? 'n' : 'r';
            run = p + 1;
        }
    }
}

// Ends a COPY, every result read; the work must have been done.
void endCopy(PGconn *to)
{
    PQputCopyEnd(to, nullptr);
    while (PGresult *r = PQgetResult(to)) {
        mustHold(PQresultStatus(r) == PGRES_COMMAND_OK, QString::fromUtf8(PQresultErrorMessage(r)));
        PQclear(r);
    }
}

void commitAndClose(PGconn *to)
{
    PGresult *r = PQexec(to, "COMMIT");
    mustHold(PQresultStatus(r) == PGRES_COMMAND_OK, QString::fromUtf8(PQerrorMessage(to)));
    PQclear(r);
    PQfinish(to);
}

// The floor: the same reads by the sqlite3 C API, the same COPY text made by hand and sent by libpq
// from a thread of its own while the next chunk is made, as the program does.
qint64 floorRecords(const QString &file, const QString &uri)
{
    sqlite3 *from = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    PGconn *to = PQconnectdb(uri.toUtf8().constData());
    PQclear(PQexec(to, "BEGIN"));
    qint64 rows = 0;
    for (const CopiedTable &t : kCopied) {
        QByteArray read = t.columns;
        if (qstrcmp(t.name, "jilu") != 0)
            read = "rowid" + read.mid(read.indexOf(','));
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(from, "SELECT " + read + " FROM " + t.name + " ORDER BY 1", -1, &stmt, nullptr);
        PQclear(PQexec(to, QByteArray("COPY ") + t.name + " (" + t.columns + ") FROM STDIN"));
        FloorSender sender(to);
        QByteArray buffer;
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (c)
                    buffer += '\t';
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    buffer += "\\N";
                    continue;
                }
                const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                appendCopyText(buffer, p, p + sqlite3_column_bytes(stmt, c));
            }
            buffer += '\n';
            ++rows;
            if (buffer.size() >= (1 << 18))
                sender.hand(&buffer);
        }
        sender.hand(&buffer);
        sender.wait();
        endCopy(to);
        sqlite3_finalize(stmt);
    }
    commitAndClose(to);
    sqlite3_close(from);
    return rows;
}

// A sheet's servers on PostgreSQL: what 导入表格 and kavro-db import-sheet store, into a new
// register as kavro-db init makes it (text index, history), its customers already there.
const char *const kSheetColumns = "F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ";

// A new register for one import; undo names what is taken away from it before the rows go in.
QString sheetRegister(const QString &host, const QStringList &customers, const char *undo)
{
    const QString name = QStringLiteral("kavro_sheet");
    mustHold(createDatabase(host, name), QStringLiteral("the sheet's database"));
    const QString uri = uriFor(host, name);
    QString error;
    mustHold(initRegisterDatabase(uri, &error), error);
    {
        RegisterDb db;
        mustHold(db.open(uri).ok(), QStringLiteral("the sheet's register"));
        for (const QString &c : customers)
            mustHold(db.addCustomer(c, QString()).ok(), QStringLiteral("customer %1").arg(c));
    }
    // Each import starts from a checkpoint, so that none pays for the log the one before it wrote.
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    for (const char *sql : {undo, "CHECKPOINT"}) {
        if (!*sql)
            continue;
        PGresult *r = PQexec(c, sql);
        mustHold(PQresultStatus(r) == PGRES_COMMAND_OK, QString::fromUtf8(PQerrorMessage(c)));
        PQclear(r);
    }
    PQfinish(c);
    return uri;
}

// The floor: the servers as COPY text made by hand, sent by libpq from a thread of its own while
// the next chunk is made, in one transaction; the register's triggers and indexes do the rest.
void sheetFloor(const QString &uri, const std::vector<ServerRecord> &servers)
{
    PGconn *to = PQconnectdb(uri.toUtf8().constData());
    PQclear(PQexec(to, "BEGIN"));
    PQclear(PQexec(to, QByteArray("COPY data (") + kSheetColumns + ") FROM STDIN"));
    QByteArray buffer;
    {
        FloorSender sender(to);
        for (const ServerRecord &s : servers) {
            const QString *fields[] = {&s.customer, &s.number,  &s.ip,       &s.cabinet,
                                       &s.racked,   &s.expires, &s.unracked, &s.remark};
            for (const QString *f : fields) {
                if (f != fields[0])
                    buffer += '\t';
                const QByteArray text = f->toUtf8();
                appendCopyText(buffer, text.constData(), text.constData() + text.size());
            }
            buffer += '\n';
            if (buffer.size() >= (1 << 18))
                sender.hand(&buffer);
        }
        sender.hand(&buffer);
        sender.wait();
    }
    endCopy(to);
    commitAndClose(to);
}

qint64 storedServers(const QString &uri)
{
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    PGresult *r = PQexec(c, "SELECT count(*) FROM data");
    const qint64 n = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    PQclear(r);
    PQfinish(c);
    return n;
}

// The import against its floor, then the floor again with the text index, the history's trigger and
// the column indexes taken away in turn: what each costs a row.
void sheetImport(const QString &host, const QString &file)
{
    std::vector<ServerRecord> servers;
    QStringList customers;
    {
        RegisterDb from;
        mustHold(from.open(file).ok(), QStringLiteral("the bench's file"));
        std::vector<qint64> keys = from.serverKeys(ServerQuery::all()).value;
        keys.resize(std::min<size_t>(keys.size(), 100000)); // a large sheet; the text index's price is per row
        servers = from.servers(keys).value;
        QSet<QString> seen;
        for (ServerRecord &s : servers) {
            s.key = -1;
            if (!seen.contains(s.customer)) {
                seen.insert(s.customer);
                customers << s.customer;
            }
        }
    }
    const qint64 base = storedServers(sheetRegister(host, customers, ""));
    auto stored = [&](const QString &uri) {
        mustHold(storedServers(uri) == base + qint64(servers.size()), QStringLiteral("the servers stored"));
    };
    Times program, floor;
    for (int run = 0; run < 7; ++run) {
        auto one = [&] {
            const QString uri = sheetRegister(host, customers, "");
            RegisterDb db;
            mustHold(db.open(uri).ok(), QStringLiteral("the sheet's register"));
            Status s;
            program.ms.push_back(timeMs([&] { s = db.addServersWithCustomers(servers, {}); }));
            mustHold(s.ok(), s.reason);
            db.close();
            stored(uri);
        };
        auto two = [&] {
            const QString uri = sheetRegister(host, customers, "");
            floor.ms.push_back(timeMs([&] { sheetFloor(uri, servers); }));
            stored(uri);
        };
        inTurn(run, one, two);
    }
    const int rows = int(servers.size());
    report("PostgreSQL sheet import", rows, program, floor);
    std::printf("PostgreSQL sheet import %d: %.0f rows/s (floor %.0f rows/s)\n", rows, rows / program.median() * 1000.0,
                rows / floor.median() * 1000.0);

    // What the register makes the server do for each row: the floor's COPY again, one thing fewer each time.
    const char *dropText = "DROP INDEX data_text";
    const char *dropHistory = "DROP INDEX data_text; DROP TRIGGER data_jilu_added ON data";
    const char *dropAll = "DROP TRIGGER data_jilu_added ON data; DO $$ DECLARE i text; BEGIN FOR i IN SELECT "
                          "indexname FROM pg_indexes WHERE schemaname = current_schema() AND tablename = 'data' AND "
                          "indexname <> 'data_pkey' LOOP EXECUTE 'DROP INDEX ' || quote_ident(i); END LOOP; END $$";
    const std::pair<const char *, const char *> less[] = {
        {"without the text index", dropText},
        {"without the text index and the history", dropHistory},
        {"into the table and its key alone", dropAll},
    };
    std::vector<Times> lessTimes(std::size(less));
    for (int run = 0; run < 3; ++run)
        for (size_t i = 0; i < std::size(less); ++i) {
            const QString uri = sheetRegister(host, customers, less[i].second);
            lessTimes[i].ms.push_back(timeMs([&] { sheetFloor(uri, servers); }));
            stored(uri);
        }
    for (size_t i = 0; i < std::size(less); ++i) {
        const Times &t = lessTimes[i];
        std::printf("sheet COPY by hand %s %d: median %.0f ms (min %.0f, max %.0f), %.0f rows/s, %.1f us a row "
                    "less than the floor\n",
                    less[i].first, rows, t.median(), t.min(), t.max(), rows / t.median() * 1000.0,
                    (floor.median() - t.median()) * 1000.0 / rows);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_postgres SOCKET_FOLDER [SERVERS]\n");
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int servers = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("kavrodb.mdb"));
    QString error;
    if (!initRegisterDatabase(file, &error) || !fillRegister(file, servers)) {
        std::fprintf(stderr, "cannot make the register: %s\n", qPrintable(error));
        return 1;
    }
    if (!createDatabase(host, QStringLiteral("kavro_bench")))
        return 1;
    const QString uri = uriFor(host, QStringLiteral("kavro_bench"));
    {
        // The figures below hold for this cluster's settings only.
        PGconn *c = PQconnectdb(uri.toUtf8().constData());
        PGresult *r = PQexec(c, "SELECT version(), string_agg(name || '=' || current_setting(name), ', ' "
                                "ORDER BY name) FROM pg_settings WHERE name IN ('fsync', 'synchronous_commit', "
                                "'full_page_writes', 'shared_buffers', 'work_mem', 'maintenance_work_mem', "
                                "'max_wal_size', 'gin_pending_list_limit')");
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            std::printf("cluster: %s\ncluster settings: %s\n", PQgetvalue(r, 0, 0), PQgetvalue(r, 0, 1));
        PQclear(r);
        PQfinish(c);
    }
    CopyReport copied;
    const double copyMs = timeMs([&] {
        const Status s = copyRegister(file, uri, &copied);
        if (!s.ok())
            std::fprintf(stderr, "copy: %s\n", qPrintable(s.reason));
    });
    std::printf("kavro-db copy of %lld servers into PostgreSQL: %.0f ms\n", copied.servers, copyMs);
    {
        // The records alone, as the copy writes them, against the floor; a fresh bare database each time.
        Times program, floor;
        qint64 rows = 0, floorRows = 0;
        const QString bare = uriFor(host, QStringLiteral("kavro_records"));
        for (int run = 0; run < 5; ++run) {
            auto one = [&] {
                mustHold(bareTables(host, QStringLiteral("kavro_records")), QStringLiteral("bare tables"));
                program.ms.push_back(timeMs([&] { rows = programRecords(file, bare); }));
            };
            auto two = [&] {
                mustHold(bareTables(host, QStringLiteral("kavro_records")), QStringLiteral("bare tables"));
                floor.ms.push_back(timeMs([&] { floorRows = floorRecords(file, bare); }));
            };
            inTurn(run, one, two);
        }
        mustHold(rows == floorRows && rows > servers,
                 QStringLiteral("the records copied: %1, by hand %2").arg(rows).arg(floorRows));
        report("copy's records into PostgreSQL", servers, program, floor);
        std::printf("copy's records into PostgreSQL %d: %.0f rows/s (%lld rows: servers, customers, administrators, "
                    "history entries)\n",
                    servers, double(rows) / program.median() * 1000.0, rows);
    }
    sheetImport(host, file);

    PGconn *floorConn = PQconnectdb(uri.toUtf8().constData());
    PQclear(PQexec(floorConn, "VACUUM ANALYZE"));

    RegisterDb db;
    if (!db.open(uri).ok())
        return 1;
    Times load, psql, libpq;
    size_t shown = 0;
    for (int run = 0; run < kRuns; ++run) {
        psql.ms.push_back(timeMs([&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(QStringLiteral("psql"), {uri, QStringLiteral("-c"), QStringLiteral("select F_ID from data")});
            p.waitForFinished(-1);
        }));
        auto floorRun = [&] { libpq.ms.push_back(timeMs([&] { shown += libpqFloor(floorConn) & 1; })); };
        auto loadRun = [&] {
            load.ms.push_back(timeMs([&] {
                const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery::all());
                const std::vector<qint64> first(keys.value.begin(),
                                                keys.value.begin() + std::min<size_t>(30, keys.value.size()));
                shown += db.servers(first).value.size() + keys.value.size();
            }));
        };
        // Which of the pair goes first alternates, so that neither always finds the caches warm.
        inTurn(run, loadRun, floorRun);
    }
    std::printf("psql -c \"select F_ID from data\" %d: median %.2f ms (min %.2f, max %.2f)\n", servers, psql.median(),
                psql.min(), psql.max());
    std::printf("list load %d: %.2f x psql (a whole process printing the keys, not a floor)\n", servers,
                load.median() / psql.median());
    report("list load", servers, load, libpq);

    // 包含文字 of three characters or more through the GIN index, against the same lookup by hand.
    for (const char *typed : {"0012345", "sv-00999", "数据网络科", "10.1.25."}) {
        const ServerQuery q = ServerQuery::containing(QString::fromUtf8(typed));
        Times program, floor;
        std::vector<qint64> a, b;
        for (int run = 0; run < kRuns; ++run) {
            auto one = [&] { program.ms.push_back(timeMs([&] { a = db.serverKeys(q).value; })); };
            auto two = [&] { floor.ms.push_back(timeMs([&] { b = containsFloor(floorConn, q.text); })); };
            inTurn(run, one, two);
        }
        const QString what = QStringLiteral("PostgreSQL 包含文字 \"%1\"").arg(QString::fromUtf8(typed));
        std::printf("%s: %zu servers found%s\n", qPrintable(what), a.size(),
                    a == b ? "" : " (DIFFERENT FROM THE FLOOR)");
        report(qPrintable(what), servers, program, floor);
    }
    {
        PGresult *plan = PQexec(
            floorConn, "EXPLAIN SELECT F_ID FROM data WHERE translate(coalesce(F_BH, '') || ' ' || "
                       "coalesce(F_IP, '') || ' ' || coalesce(F_JG, '') || ' ' || coalesce(F_SJ, '') || "
                       "' ' || coalesce(F_DQ, '') || ' ' || coalesce(F_XJ, '') || ' ' || "
                       "coalesce(F_KH, '') || ' ' || coalesce(F_BZ, ''), "
                       "'ABCDEFGHIJKLMNOPQRSTUVWXYZ.-:/_', 'abcdefghijklmnopqrstuvwxyz\u0180\u0188\u018C\u0192\u0199') "
                       "LIKE '%sv\u018800999%'");
        QByteArray text;
        for (int i = 0; i < PQntuples(plan); ++i)
            text += QByteArray(PQgetvalue(plan, i, 0)) + "; ";
        PQclear(plan);
        std::printf("PostgreSQL plan of 包含文字: %s\n", text.constData());
    }

    Times add, modify, del;
    QRandomGenerator random(7);
    for (int run = 0; run < 50; ++run) {
        ServerRecord s{-1,
                       QStringLiteral("华东蓝海有限公司"),
                       QStringLiteral("SV-NEW"),
                       QStringLiteral("bench-%1").arg(run),
                       QStringLiteral("A-1"),
                       QStringLiteral("2026-01-01"),
                       QStringLiteral("2027-01-01"),
                       QString(),
                       QString(120, QChar(u'备'))};
        Read<qint64> added;
        add.ms.push_back(timeMs([&] { added = db.addServer(s); }));
        mustHold(added.ok(), QStringLiteral("an add: %1").arg(added.status.reason));
        s.key = added.value;
        const ServerRecord asRead = s;
        s.remark = QStringLiteral("改过 %1").arg(random.generate());
        Status saved, deleted;
        modify.ms.push_back(timeMs([&] { saved = db.updateServer(s, true, &asRead); }));
        mustHold(saved.ok(), QStringLiteral("a modification: %1").arg(saved.reason));
        del.ms.push_back(timeMs([&] { deleted = db.deleteServer(s.key); }));
        mustHold(deleted.ok(), QStringLiteral("a deletion: %1").arg(deleted.reason));
    }
    for (auto [what, t] : {std::pair{"add", &add}, {"modify", &modify}, {"delete", &del}})
        std::printf("%s round trip %d: median %.2f ms (min %.2f, max %.2f)\n", what, servers, t->median(), t->min(),
                    t->max());

    // The change history's price: the same saves on a copy without it, interleaved.
    if (!createDatabase(host, QStringLiteral("kavro_plain")))
        return 1;
    const QString plainUri = uriFor(host, QStringLiteral("kavro_plain"));
    CopyReport plainCopied;
    copyRegister(file, plainUri, &plainCopied);
    {
        PGconn *c = PQconnectdb(plainUri.toUtf8().constData());
        PQclear(PQexec(c, "DROP TRIGGER data_jilu ON data; DROP TRIGGER kehu_jilu ON kehu; "
                          "DROP TRIGGER admin_jilu ON admin; DROP TABLE jilu"));
        PQclear(PQexec(c, "VACUUM ANALYZE"));
        PQfinish(c);
    }
    RegisterDb plain;
    if (!plain.open(plainUri).ok() || plain.hasHistory() || !db.hasHistory()) {
        std::fprintf(stderr, "cannot make the register without the history\n");
        return 1;
    }
    Times withHistory, withoutHistory;
    auto saves = [&](RegisterDb &on, int round) {
        return timeMs([&] {
            for (int i = 0; i < 50; ++i) {
                ServerRecord s{-1,
                               QStringLiteral("华东蓝海有限公司"),
                               QStringLiteral("SV-NEW"),
                               QStringLiteral("h-%1-%2").arg(round).arg(i),
                               QStringLiteral("A-1"),
                               QStringLiteral("2026-01-01"),
                               QStringLiteral("2027-01-01"),
                               QString(),
                               QString(120, QChar(u'备'))};
                s.key = on.addServer(s).value;
                const ServerRecord asRead = s;
                s.remark = QStringLiteral("改过 %1").arg(i);
                on.updateServer(s, true, &asRead);
                on.deleteServer(s.key);
            }
        });
    };
    for (int round = 0; round < kRuns; ++round) {
        inTurn(
            round, [&] { withHistory.ms.push_back(saves(db, round)); },
            [&] { withoutHistory.ms.push_back(saves(plain, round)); });
    }
    std::printf("PostgreSQL writes (50 adds, modifications, deletions) without the history %d: median %.1f ms\n",
                servers, withoutHistory.median());
    report("PostgreSQL writes with the history, against without", servers, withHistory, withoutHistory);
    plain.close();
    db.close();
    PQfinish(floorConn);

    if (!createDatabase(host, QStringLiteral("kavro_race")))
        return 1;
    const QString race = uriFor(host, QStringLiteral("kavro_race"));
    const QString raceFile = QDir(dir.path()).filePath(QStringLiteral("race.mdb"));
    const bool sound = initRegisterDatabase(race, &error) && twoPrograms(race, "PostgreSQL") &&
                       initRegisterDatabase(raceFile, &error) && twoPrograms(raceFile, "an SQLite file");
    std::printf("(%zu)\n", shown & 1);
    return sound ? 0 : 1;
}
