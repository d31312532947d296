/*
 * Builds the synthetic register the benchmarks run on and supplies the tools that time, check and
 * print their figures. The register is written straight through the sqlite3 C API, with rows drawn
 * from a seeded generator. Timings are gathered in Times, whose median feeds both the printed line
 * and the ratio to the floor. The functions share no state, so a caller passes the path, the run
 * number and the samples itself.
 */
#include "benchdata.h"

#include <QFile>

#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <sys/resource.h>

bool fillRegister(const QString &path, int servers)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction spans all the inserts; without it SQLite would commit every row separately,
    // which is far slower for a million rows.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) VALUES (?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    const QString family = QStringLiteral("华东北方蓝海云联数据网络科技信息通达创新智能");
    const QString remarkText = QStringLiteral("机房三层A区，双路电源，托管合同续签中；联系人手机已更新。"
                                              "备注：带宽100M独享，IP段已报备，客户要求每月巡检一次并发送报告。");
    // The fixed seed makes the same server count give the same rows on each run. Adding, removing
    // or reordering a draw changes the rows that follow it.
    QRandomGenerator random(2026);
    QStringList customers;
    // For i = 45 the name takes two characters from position 5 and three from position 2; the
    // trailing number keeps all 1,000 names distinct.
    for (int i = 0; i < 1000; ++i)
        customers << family.mid(i % 20, 2) + family.mid((i / 20) % 18, 3) + QStringLiteral("有限公司%1").arg(i);
    for (int i = 0; i < servers; ++i) {
        const QDate racked = QDate(2008, 1, 1).addDays(random.bounded(5000));
        QString remark;
        const int length = random.bounded(201);
        while (remark.size() < length)
            remark += remarkText;
        remark.truncate(length);
        // As operators keep them: one 到期时间 in fifty typed another way, one server in twenty
        // with a 下架时间 (most of those taken off at or after the end of their term).
        const QDate expires = racked.addYears(1 + random.bounded(3));
        const QString expiresText =
            random.bounded(50) == 0 ? expires.toString(QStringLiteral("yyyy/M/d")) : expires.toString(Qt::ISODate);
        // Of 100 values, 0 to 2 give a date 0 to 59 days after the term ends, 3 and 4 one within
        // 300 days of racking, and the rest an empty text.
        const int kind = random.bounded(100);
        const QString unracked = kind < 3   ? expires.addDays(random.bounded(60)).toString(Qt::ISODate)
                                 : kind < 5 ? racked.addDays(random.bounded(300)).toString(Qt::ISODate)
                                            : QString();
        const QByteArray texts[] = {
            customers[random.bounded(customers.size())].toUtf8(),
            QStringLiteral("SV-%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8(),
            QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255).toUtf8(),
            QStringLiteral("%1-%2").arg(QChar(u'A' + i % 26)).arg(i % 40 + 1).toUtf8(),
            racked.toString(Qt::ISODate).toUtf8(),
            expiresText.toUtf8(),
            unracked.toUtf8(),
            remark.toUtf8(),
        };
        for (int c = 0; c < 8; ++c)
            sqlite3_bind_text(insert, c + 1, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can be bound again for the next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

long peakRssMiB()
{
    // VmHWM belongs to this program's memory alone; getrusage's ru_maxrss survives exec, so a
    // process started by a large one would report its parent's size.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM: 204800 kB" loses its label and unit, and 204800 / 1024 gives 200.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return -1;
}

double Times::median() const
{
    // Sorts a copy, so ms keeps the order of measurement. Seven samples give index 3, an even
    // count the upper of the middle two; there must be at least one.
    std::vector<double> t = ms;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

void inTurn(int run, const std::function<void()> &a, const std::function<void()> &b)
{
    if (run % 2) {
        b();
        a();
    } else {
        a();
        b();
    }
}

void mustHold(bool held, const QString &what)
{
    if (held)
        return;
    std::fprintf(stderr, "the timed work was not done: %s\n", qPrintable(what));
    std::exit(1);
}

void report(const char *what, int servers, const Times &t, const Times &floor)
{
    std::printf("%s %d: median %.2f ms (min %.2f, max %.2f)\n", what, servers, t.median(), t.min(), t.max());
    std::printf("%s %d: %.2f x floor\n", what, servers, t.median() / floor.median());
}

bool runSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    char *error = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", error);
    // SQLite allocates the message, so it is released with sqlite3_free, which accepts the null
    // left by a success.
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}
