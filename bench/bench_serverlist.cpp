// The server list against the floor of the same work done by hand, on a realistic register.
// Usage: QT_QPA_PLATFORM=offscreen bench_serverlist [SERVERS ...]   (default 100000)
//
// Every figure is the median of interleaved pairs (floor, program, floor, program, ...) with its
// min and max, and its ratio to the floor on a line of its own.
//   full scan: the sqlite3 C API stepping every row of the list's query, reading every byte of
//          every column into a checksum (nothing is skipped) - what a list holding every text costs;
//   keys floor: the list load's own work by hand - every key, then the first screen by key;
//   list load: MainWindow::fillServerList through to a model that can answer any row, plus the
//          first screen of rows read;
//   add, modify, delete: a whole round trip through the windows (store, list updated); the add
//          and the modification in turn with their window made ahead, as the idle desk makes it,
//          and made when asked; also a modification in the list sorted by expiry date that moves
//          the row; the add against an add by hand (one INSERT and its commit), timed in turn with
//          the journal kept, as the program keeps it, and deleted at each commit, as SQLite does
//          unless told;
//   sort by expiry date, expiry summary: against the same work by hand, each three ways: right
//          after another program saved one server (what the last pass read, brought up to date
//          from the history entries written since); with nothing saved since the last pass (what
//          it read, kept); and after another program changed the register's tables (both date
//          indexes read again, as after opening; a large register's 到期时间 index in two parts at
//          once, the later on a second connection, as the program reads it);
//   modify after login: the day's copy running, the window's time for a save (the summary is
//          counted apart), and the time until the summary it asked for is shown;
//   search: a search by IP from the full list.
#include "benchdata.h"
#include "core/appstate.h"
#include "core/engine/listrules.h"
#include "core/engine/schemaddl.h"
#include "core/schema.h"
#include "editors/serveraddwindow.h"
#include "editors/servereditwindow.h"
#include "editors/serverform_names.h"
#include "login/loginwindow.h"
#include "login/loginwindow_names.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {
constexpr int kPairs = 7;

// The floor: the list's query stepped by hand, every byte of every column read.
quint64 floorScan(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    quint64 sum = 0;
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += quint64(sqlite3_column_int64(stmt, 0));
        for (int c = 1; c < columns; ++c) {
            const auto *p = sqlite3_column_text(stmt, c);
            const int n = sqlite3_column_bytes(stmt, c);
            for (int i = 0; i < n; ++i)
                sum = sum * 31 + p[i];
        }
    }
    sqlite3_finalize(stmt);
    return sum;
}

// Every byte of the eight texts of the row a statement stands on, into sum.
void sumRow(sqlite3_stmt *stmt, quint64 *sum)
{
    for (int c = 0; c < 8; ++c) {
        const auto *p = sqlite3_column_text(stmt, c);
        for (int i = 0; i < sqlite3_column_bytes(stmt, c); ++i)
            *sum = *sum * 31 + p[i];
    }
}

// The same work as the list load, by hand: every key in stored order, then the first screen of
// rows (every byte read) in one range scan; both statements prepared once, as the program keeps its.
struct KeysFloorStatements {
    explicit KeysFloorStatements(sqlite3 *db)
    {
        // As the program reads every key: from the IP index, then sorted into stored order.
        sqlite3_prepare_v2(db, "SELECT rowid FROM data INDEXED BY data_F_IP", -1, &keys, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data "
                           "WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid",
                           -1, &rows, nullptr);
    }
    ~KeysFloorStatements()
    {
        sqlite3_finalize(keys);
        sqlite3_finalize(rows);
    }
    sqlite3_stmt *keys = nullptr;
    sqlite3_stmt *rows = nullptr;
};

quint64 keysFloor(const KeysFloorStatements &statements)
{
    sqlite3_stmt *keysStmt = statements.keys;
    sqlite3_stmt *rowsStmt = statements.rows;
    std::vector<qint64> keys;
    while (sqlite3_step(keysStmt) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(keysStmt, 0));
    sqlite3_reset(keysStmt);
    std::sort(keys.begin(), keys.end());
    quint64 sum = keys.size();
    if (keys.empty())
        return sum;
    sqlite3_bind_int64(rowsStmt, 1, keys.front());
    sqlite3_bind_int64(rowsStmt, 2, keys[std::min<size_t>(29, keys.size() - 1)]);
    while (sqlite3_step(rowsStmt) == SQLITE_ROW)
        sumRow(rowsStmt, &sum);
    sqlite3_reset(rowsStmt);
    return sum;
}

// The same work as sorting by 到期时间, by hand: the servers a 下架时间 can retire, from that
// column's index of the non-empty texts; every key with its 到期时间 in the order of that column's
// index, each distinct text read as a day (yyyy-MM-dd only; anything else, and a retired server,
// last); the runs of each text's keys put in order by day, ties in stored order; then the first
// screen of rows by key.
// A yyyy-MM-dd text as its Julian day; INT_MAX for any other text.
int floorDay(const unsigned char *p, int n)
{
    if (!p || n != 10 || p[4] != '-' || p[7] != '-')
        return INT_MAX;
    int part[3] = {0, 0, 0};
    for (int i = 0, at = 0; i < 10; ++i)
        if (p[i] == '-')
            ++at;
        else
            part[at] = part[at] * 10 + (p[i] - '0');
    const QDate date(part[0], part[1], part[2]);
    return date.isValid() ? int(date.toJulianDay()) : INT_MAX;
}

int floorToday()
{
    return int(QDate::currentDate().toJulianDay());
}

// What the program reads from the two date indexes, by hand: the 下架时间 days by key (0: none),
// and every key in the 到期时间 index's order with its day (INT_MAX: none), each distinct text read
// once.
struct FloorPass {
    std::vector<qint64> keys;
    std::vector<int> days;
    std::vector<int> unrackedDay;

    // Retired today: a 下架时间 no later than today and no earlier than the day it is due.
    bool retired(size_t at, int today) const
    {
        const auto key = size_t(keys[at]);
        return days[at] != INT_MAX && key < unrackedDay.size() && unrackedDay[key] != 0 && unrackedDay[key] <= today &&
               unrackedDay[key] >= days[at];
    }
};

// Takes (到期时间, key) pairs onto the end of keys and days, each distinct text read once: called
// by SQLite for each entry of the index as it reads it, as the program has it called.
struct FloorTaker {
    std::vector<qint64> *keys;
    std::vector<int> *days;
    std::string previous;
    int day = INT_MAX;
};

void floorTake(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *t = static_cast<FloorTaker *>(sqlite3_value_pointer(argv[0], "floor_taker"));
    const auto *p = sqlite3_value_text(argv[1]);
    const int n = sqlite3_value_bytes(argv[1]);
    if (t->previous.size() != size_t(n) || std::memcmp(t->previous.data(), p, size_t(n)) != 0) {
        t->previous.assign(reinterpret_cast<const char *>(p), size_t(n));
        t->day = floorDay(p, n);
    }
    t->keys->push_back(sqlite3_value_int64(argv[2]));
    t->days->push_back(t->day);
    sqlite3_result_int(context, 0);
}

// One part of the 到期时间 index: the NULLs, or the texts before or from a text.
void floorIndexPart(sqlite3 *db, const char *where, const std::string &text, std::vector<qint64> *keys,
                    std::vector<int> *days)
{
    sqlite3_create_function_v2(db, "floor_take", 3, SQLITE_UTF8, nullptr, floorTake, nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const std::string sql =
        std::string("SELECT 1 FROM data INDEXED BY data_F_DQ WHERE ") + where + " AND floor_take(?2, F_DQ, rowid)";
    mustHold(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK,
             QStringLiteral("the floor's index read: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
    FloorTaker taker{keys, days, {}, INT_MAX};
    sqlite3_bind_text(stmt, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_pointer(stmt, 2, &taker, "floor_taker", nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
}

// As the program reads a large register's 到期时间 index: apart at a text a little before its
// middle, found from 64 servers spread over the keys, and the later part read at once on a second
// connection of its own, opened for it, in its own read transaction; each part's vectors with room
// for every key made first.
FloorPass floorRead(sqlite3 *db)
{
    // In one read transaction, as the program reads both indexes as of one commit.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    FloorPass pass;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT min(rowid) FROM data), (SELECT max(rowid) FROM data)", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const qint64 low = sqlite3_column_int64(stmt, 0), high = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT F_DQ FROM data WHERE rowid >= ? ORDER BY rowid LIMIT 1", -1, &stmt, nullptr);
    std::vector<std::string> sample;
    for (int i = 0; i < 64; ++i) {
        sqlite3_bind_int64(stmt, 1, low + (high - low) / 64 * i + (high - low) / 128);
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
            sample.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    const auto at = sample.begin() + ptrdiff_t(sample.size() * 9 / 20);
    std::nth_element(sample.begin(), at, sample.end());
    const std::string split = *at;
    std::vector<qint64> laterKeys;
    std::vector<int> laterDays;
    // Room for every key in each part, as the program makes it.
    for (std::vector<qint64> *keys : {&pass.keys, &laterKeys})
        keys->reserve(size_t(high - low + 1));
    for (std::vector<int> *days : {&pass.days, &laterDays})
        days->reserve(size_t(high - low + 1));
    const std::string path = sqlite3_db_filename(db, "main");
    std::thread later([&] {
        sqlite3 *second = nullptr;
        sqlite3_open_v2(path.c_str(), &second, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(second, "BEGIN", nullptr, nullptr, nullptr);
        floorIndexPart(second, "F_DQ >= ?1", split, &laterKeys, &laterDays);
        sqlite3_exec(second, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(second);
    });
    sqlite3_prepare_v2(db, "SELECT rowid, F_XJ FROM data INDEXED BY data_F_XJ WHERE F_XJ <> ''", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int unracked = floorDay(sqlite3_column_text(stmt, 1), sqlite3_column_bytes(stmt, 1));
        if (unracked == INT_MAX)
            continue;
        const auto key = size_t(sqlite3_column_int64(stmt, 0));
        if (pass.unrackedDay.size() <= key)
            pass.unrackedDay.resize(key + 1, 0);
        pass.unrackedDay[key] = unracked;
    }
    sqlite3_finalize(stmt);
    floorIndexPart(db, "F_DQ IS NULL", {}, &pass.keys, &pass.days);
    floorIndexPart(db, "F_DQ < ?1", split, &pass.keys, &pass.days);
    later.join();
    pass.keys.insert(pass.keys.end(), laterKeys.begin(), laterKeys.end());
    pass.days.insert(pass.days.end(), laterDays.begin(), laterDays.end());
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return pass;
}

// Sorting by 到期时间 from what was read, then the first screen of rows by key.
quint64 sortFloorFrom(const FloorPass &pass, sqlite3 *db)
{
    // The pass's runs (one day, rising keys: a text's servers) in order of their day, each day's
    // runs merged; retired servers and texts that are no date last, in key order.
    const int today = floorToday();
    struct Run {
        size_t from, to;
        int day;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < pass.keys.size();) {
        size_t j = i + 1;
        while (j < pass.keys.size() && pass.days[j] == pass.days[i] && pass.keys[j] > pass.keys[j - 1])
            ++j;
        runs.push_back({i, j, pass.days[i]});
        i = j;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.day < b.day; });
    std::vector<qint64> rows(pass.keys.size()), last, scratch;
    auto out = rows.begin();
    for (size_t r = 0; r < runs.size();) {
        size_t s = r;
        const auto dayStart = out;
        for (; s < runs.size() && runs[s].day == runs[r].day; ++s) {
            const auto from = pass.keys.begin() + ptrdiff_t(runs[s].from);
            const auto to = pass.keys.begin() + ptrdiff_t(runs[s].to);
            if (runs[s].day == INT_MAX)
                last.insert(last.end(), from, to);
            else if (runs[s].day > today)
                out = std::copy(from, to, out);
            else
                for (size_t i = runs[s].from; i < runs[s].to; ++i) {
                    if (pass.retired(i, today))
                        last.push_back(pass.keys[i]);
                    else
                        *out++ = pass.keys[i];
                }
        }
        if (s - r > 1)
            putInKeyOrder(dayStart, out, &scratch);
        r = s;
    }
    putInKeyOrder(last.begin(), last.end(), &scratch);
    std::copy(last.begin(), last.end(), out);
    sqlite3_stmt *stmt = nullptr;
    quint64 sum = rows.size();
    sqlite3_prepare_v2(db, "SELECT F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data WHERE rowid = ?", -1, &stmt,
                       nullptr);
    for (size_t i = 0; i < std::min<size_t>(30, rows.size()); ++i) {
        sqlite3_bind_int64(stmt, 1, rows[i]);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            sumRow(stmt, &sum);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return sum;
}

// The summary from what was read: every server counted as expired, due within 30 days or neither
// (retired ones neither).
quint64 summaryFloorFrom(const FloorPass &pass)
{
    const int todayNumber = floorToday();
    const int soonNumber = todayNumber + 30;
    quint64 servers = pass.keys.size(), expired = 0, soon = 0;
    for (size_t i = 0; i < pass.keys.size(); ++i) {
        const int day = pass.days[i];
        if (day == INT_MAX || pass.retired(i, todayNumber))
            continue;
        if (day < todayNumber)
            ++expired;
        else if (day <= soonNumber)
            ++soon;
    }
    return servers * 31 + expired * 7 + soon;
}

// The history's last entry as the floor keeps it: its number and its texts.
struct FloorMark {
    qint64 id = 0;
    std::string entry;
};

std::string floorEntry(sqlite3_stmt *stmt)
{
    std::string entry;
    for (int c = 1; c < 7; ++c) {
        entry += std::to_string(sqlite3_column_type(stmt, c)) + ':';
        if (const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)))
            entry.append(text, size_t(sqlite3_column_bytes(stmt, c)));
        entry += '\x1f';
    }
    return entry;
}

constexpr const char *kFloorEntries = "SELECT J_ID, J_SJ, J_REN, J_BIAO, J_CZ, J_JL, J_NR FROM jilu";

// The same work by hand as bringing what the last pass read up to date: in one read transaction,
// the history's entries from the kept one on (that one checked), each server they name read again
// by key, and the pass copied without those servers and with them as they now are.
void floorBringUpToDate(sqlite3 *db, FloorPass *pass, FloorMark *mark)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = std::string(kFloorEntries) + " WHERE J_ID >= ? ORDER BY J_ID LIMIT 100000";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, mark->id);
    std::vector<qint64> changed;
    bool same = false;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(stmt, 0);
        std::string entry = floorEntry(stmt);
        if (id == mark->id)
            same = entry == mark->entry;
        else if (std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)), "data") == 0)
            changed.push_back(sqlite3_column_int64(stmt, 5));
        *mark = {id, std::move(entry)};
    }
    sqlite3_finalize(stmt);
    mustHold(same, QStringLiteral("the floor's history mark"));
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::vector<bool> isChanged(changed.empty() ? 0 : size_t(changed.back()) + 1);
    for (qint64 key : changed)
        isChanged[size_t(key)] = true;
    FloorPass next;
    next.unrackedDay = pass->unrackedDay;
    next.keys.reserve(pass->keys.size() + changed.size());
    next.days.reserve(pass->keys.size() + changed.size());
    for (size_t i = 0; i < pass->keys.size(); ++i) {
        const auto key = size_t(pass->keys[i]);
        if (key < isChanged.size() && isChanged[key])
            continue;
        next.keys.push_back(pass->keys[i]);
        next.days.push_back(pass->days[i]);
    }
    sqlite3_prepare_v2(db, "SELECT F_DQ, F_XJ FROM data WHERE rowid = ?", -1, &stmt, nullptr);
    for (qint64 key : changed) {
        sqlite3_bind_int64(stmt, 1, key);
        int unracked = 0;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            next.keys.push_back(key);
            next.days.push_back(floorDay(sqlite3_column_text(stmt, 0), sqlite3_column_bytes(stmt, 0)));
            const int day = floorDay(sqlite3_column_text(stmt, 1), sqlite3_column_bytes(stmt, 1));
            unracked = day == INT_MAX ? 0 : day;
        }
        sqlite3_reset(stmt);
        if (unracked && next.unrackedDay.size() <= size_t(key))
            next.unrackedDay.resize(size_t(key) + 1, 0);
        if (size_t(key) < next.unrackedDay.size())
            next.unrackedDay[size_t(key)] = unracked;
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    *pass = std::move(next);
}

// The history's last entry, read as the pass is.
FloorMark floorMarkOf(sqlite3 *db)
{
    FloorMark mark;
    sqlite3_stmt *stmt = nullptr;
    const std::string sql = std::string(kFloorEntries) + " ORDER BY J_ID DESC LIMIT 1";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        mark = {sqlite3_column_int64(stmt, 0), floorEntry(stmt)};
    sqlite3_finalize(stmt);
    return mark;
}

void readFirstScreen(ReportList *list)
{
    for (int r = 0; r < std::min(30, list->rowCount()); ++r)
        for (int c = 0; c < 8; ++c)
            (void)list->cellText(r, c);
}

void run(int servers)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/db");
    const QString path = dir + "/db/kavrodb.mdb";
    QString error;
    if (!initRegisterDatabase(path, &error) || !fillRegister(path, servers)) {
        std::printf("cannot build the register: %s\n", qPrintable(error));
        return;
    }
    std::printf("register %d: %.0f MiB on disk\n", servers, double(QFileInfo(path).size()) / 1048576.0);
    sqlite3 *raw = nullptr;
    // As the program's own connection is opened: Qt's driver asks for no mutex.
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const char *all = "SELECT rowid, F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data ORDER BY rowid";

    appState() = AppState{};
    MessageBox::setScripted(true);
    MainWindow main(dir);
    QCoreApplication::processEvents();
    ReportList *list = main.serverList();
    volatile quint64 sink = floorScan(raw, all); // warm-up of both
    main.fillServerList();

    const KeysFloorStatements floorStatements(raw);
    Times floor, keys, load;
    for (int i = 0; i < kPairs; ++i) {
        floor.ms.push_back(timeMs([&] { sink = sink + floorScan(raw, all); }));
        // A B, then B A: neither always runs in the caches the other left.
        auto floorRun = [&] { keys.ms.push_back(timeMs([&] { sink = sink + keysFloor(floorStatements); })); };
        auto loadRun = [&] {
            load.ms.push_back(timeMs([&] {
                main.fillServerList();
                readFirstScreen(list);
            }));
        };
        inTurn(i, floorRun, loadRun);
    }
    std::printf("full scan %d: median %.2f ms (min %.2f, max %.2f)\n", servers, floor.median(), floor.min(),
                floor.max());
    std::printf("keys floor %d: median %.2f ms (min %.2f, max %.2f)\n", servers, keys.median(), keys.min(), keys.max());
    // Against the scan of every byte (what the list used to do) and against the same work by hand.
    // The full scan reads every byte of every row (what a list holding every text must do): the
    // list load is meant to cost less than that. Its floor is the same work by hand, next line.
    std::printf("list load %d: %.2f x the full scan\n", servers, load.median() / floor.median());
    report("list load", servers, load, keys);
    std::printf("list rows %d\n", list->rowCount());

    // Sorting the whole list by 到期时间, and the status-bar summary, each three ways: right after
    // another program saved a server, when what the last pass read is brought up to date; with
    // nothing saved since the last pass, when what it read is kept; and after another program
    // changed the register's tables, when both date indexes are read again. Each against the same
    // work by hand.
    sqlite3 *writer = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    int saves = 0;
    auto write = [&](const QString &sql) {
        mustHold(sqlite3_exec(writer, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
                 QStringLiteral("another program's write"));
    };
    // One server's date moved by a day each time, back and forth, and another's remark.
    auto saveElsewhere = [&] {
        ++saves;
        write(QStringLiteral("UPDATE data SET F_DQ = '%1' WHERE rowid = 1")
                  .arg(QDate::currentDate().addDays(saves % 2 ? 3 : 4).toString(Qt::ISODate)));
        write(QStringLiteral("UPDATE data SET F_BZ = '另一程序 %1' WHERE rowid = 2").arg(saves));
    };
    auto changeTables = [&] { write(QStringLiteral("CREATE TABLE bench_other (a); DROP TABLE bench_other")); };
    QHeaderView *header = list->horizontalHeader();
    // Click 1: ascending; the two further clicks go back to stored order (not timed).
    auto sortClick = [&] {
        emit header->sectionClicked(4);
        readFirstScreen(list);
    };
    auto backToStored = [&] {
        emit header->sectionClicked(4);
        emit header->sectionClicked(4);
    };
    auto pair = [&](int i, Times &floor, const std::function<quint64()> &byHand, Times &program,
                    const std::function<void()> &work) {
        inTurn(
            i, [&] { floor.ms.push_back(timeMs([&] { sink = sink + byHand(); })); },
            [&] { program.ms.push_back(timeMs(work)); });
    };
    // The floor's own pass and history mark, brought up to date as the program's.
    FloorPass floorPass = floorRead(raw);
    FloorMark floorMark = floorMarkOf(raw);
    auto floorAfterSave = [&](const std::function<quint64(const FloorPass &)> &use) {
        floorBringUpToDate(raw, &floorPass, &floorMark);
        return use(floorPass);
    };
    auto floorReadAgain = [&](const std::function<quint64(const FloorPass &)> &use) {
        floorPass = floorRead(raw);
        floorMark = floorMarkOf(raw);
        return use(floorPass);
    };
    auto sortFrom = [&](const FloorPass &p) { return sortFloorFrom(p, raw); };
    auto summaryFrom = [&](const FloorPass &p) { return summaryFloorFrom(p); };
    main.showSummary(); // the program's pass as of now
    Times sortFloor, sort, keptSortFloor, keptSort, readSortFloor, readSort;
    Times summaryFloor, summary, keptSummaryFloor, keptSummary, readSummaryFloor, readSummary;
    // Three times the pairs: each figure is a few tens of milliseconds on a machine whose speed
    // wanders by as much.
    for (int i = 0; i < 3 * kPairs; ++i) {
        saveElsewhere();
        pair(
            i, sortFloor, [&] { return floorAfterSave(sortFrom); }, sort, sortClick);
        backToStored();
        pair(
            i, keptSortFloor, [&] { return sortFrom(floorPass); }, keptSort, sortClick);
        backToStored();
        changeTables();
        pair(
            i, readSortFloor, [&] { return floorReadAgain(sortFrom); }, readSort, sortClick);
        backToStored();
        saveElsewhere();
        pair(
            i, summaryFloor, [&] { return floorAfterSave(summaryFrom); }, summary, [&] { main.showSummary(); });
        pair(
            i, keptSummaryFloor, [&] { return summaryFrom(floorPass); }, keptSummary, [&] { main.showSummary(); });
        changeTables();
        pair(
            i, readSummaryFloor, [&] { return floorReadAgain(summaryFrom); }, readSummary, [&] { main.showSummary(); });
    }
    sqlite3_close(writer);
    report("sort by expiry date, right after another program's save", servers, sort, sortFloor);
    report("sort by expiry date, the last pass kept", servers, keptSort, keptSortFloor);
    report("sort by expiry date, read again after another program changed the tables", servers, readSort,
           readSortFloor);
    report("expiry summary, right after another program's save", servers, summary, summaryFloor);
    report("expiry summary, the last pass kept", servers, keptSummary, keptSummaryFloor);
    report("expiry summary, read again after another program changed the tables", servers, readSummary,
           readSummaryFloor);

    // Search by IP from the full list; its floor is the same indexed query stepped by hand.
    auto *field = main.findChild<QComboBox *>(MainNames::searchField);
    auto *text = main.findChild<QLineEdit *>(MainNames::searchText);
    Times searchFloor, search;
    for (int i = 0; i < kPairs; ++i) {
        const QString ip = QStringLiteral("10.%1.%2.%3")
                               .arg((i * 7919 % servers) >> 16)
                               .arg(((i * 7919 % servers) >> 8) & 255)
                               .arg(i * 7919 % servers & 255);
        const QByteArray sql = "SELECT rowid, F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ FROM data WHERE F_IP='" +
                               ip.toUtf8() + "' ORDER BY rowid";
        searchFloor.ms.push_back(timeMs([&] { sink = sink + floorScan(raw, sql.constData()); }));
        main.showAllServers();
        search.ms.push_back(timeMs([&] {
            field->setCurrentIndex(1);
            text->setText(ip);
            main.search();
            readFirstScreen(list);
        }));
    }
    report("search by IP", servers, search, searchFloor);
    main.showAllServers();

    // Round trips through the windows, three times as many as the pairs: each ends in a commit that
    // waits for the disk, whose time varies most. The add and the modification in turn with their
    // window made ahead, as the idle desk makes it, and made when asked (the one made ahead taken
    // first, untimed, by another add or by the row above).
    Times add, modify, remove, addMadeThen, modifyMadeThen;
    auto addOne = [&](int i, Times *t, bool madeAhead) {
        QCoreApplication::processEvents(); // the idle desk: the next windows are made
        if (!madeAhead)
            main.makeAddWindow().reset();
        t->ms.push_back(timeMs([&] {
            auto w = main.makeAddWindow();
            w->findChild<QComboBox *>(ServerFormNames::customer)->setCurrentIndex(1);
            w->findChild<QLineEdit *>(ServerFormNames::ip)->setText(QStringLiteral("192.0.2.%1").arg(i));
            w->findChild<QLineEdit *>(ServerFormNames::number)->setText(QStringLiteral("新增%1").arg(i));
            MessageBox::setNextAnswer(MsgAnswer::No);
            w->findChild<QPushButton *>(ServerFormNames::actionButton)->click();
        }));
    };
    auto modifyOne = [&](int i, Times *t, bool madeAhead) {
        QCoreApplication::processEvents();
        ServerEditWindow *above = nullptr;
        if (!madeAhead) {
            list->setSelectedRow(list->rowCount() - 2);
            main.modifySelectedServer();
            above = main.editWindows().last();
        }
        list->setSelectedRow(list->rowCount() - 1);
        t->ms.push_back(timeMs([&] {
            main.modifySelectedServer();
            ServerEditWindow *w = main.editWindows().last();
            w->findChild<QLineEdit *>(ServerFormNames::number)->setText(QStringLiteral("改%1").arg(i));
            w->findChild<QPushButton *>(ServerFormNames::actionButton)->click();
            w->close();
        }));
        if (above)
            above->close();
    };
    for (int i = 0; i < 3 * kPairs; ++i) {
        inTurn(
            i, [&] { addOne(2 * i, &add, true); }, [&] { addOne(2 * i + 1, &addMadeThen, false); });
        inTurn(
            i, [&] { modifyOne(i, &modify, true); }, [&] { modifyOne(i, &modifyMadeThen, false); });
        for (int both = 0; both < 2; ++both) {
            QCoreApplication::processEvents();
            list->setSelectedRow(list->rowCount() - 1);
            MessageBox::setNextAnswer(MsgAnswer::Ok);
            remove.ms.push_back(timeMs([&] { main.deleteSelectedServer(); }));
        }
    }
    // The same add by hand, on a connection of its own after the windows' saves (another program's
    // commits would have the window read its list again): one INSERT and its commit, in turn with
    // the journal kept as the program's connection keeps it and deleted at each commit, SQLite's
    // default and the program's way before. Each server added is deleted again, untimed.
    sqlite3 *hand = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &hand, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto handAdd = [&](const char *journal, int i, Times *t) {
        sqlite3_exec(hand, (QByteArray("PRAGMA journal_mode = ") + journal).constData(), nullptr, nullptr, nullptr);
        const QByteArray insert = QStringLiteral("INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) "
                                                 "VALUES ('蓝海云联科技有限公司', '手工%1', '198.51.100.%1', '', "
                                                 "'2026-12-13', '2027-12-13', '', '')")
                                      .arg(i)
                                      .toUtf8();
        t->ms.push_back(timeMs([&] {
            mustHold(sqlite3_exec(hand, insert.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
                     QStringLiteral("an add by hand: %1").arg(QString::fromUtf8(sqlite3_errmsg(hand))));
        }));
        const QByteArray remove =
            "DELETE FROM data WHERE rowid = " + QByteArray::number(sqlite3_last_insert_rowid(hand));
        sqlite3_exec(hand, remove.constData(), nullptr, nullptr, nullptr);
    };
    Times keptJournal, deletedJournal;
    for (int i = 0; i < 3 * kPairs; ++i)
        inTurn(
            i, [&] { handAdd("PERSIST", 2 * i, &keptJournal); },
            [&] { handAdd("DELETE", 2 * i + 1, &deletedJournal); });
    sqlite3_close(hand);
    QCoreApplication::processEvents();
    std::printf("add by hand, the journal kept %d: median %.2f ms (min %.2f, max %.2f)\n", servers,
                keptJournal.median(), keptJournal.min(), keptJournal.max());
    report("add", servers, add, keptJournal);
    report("add by hand, the journal deleted at each commit", servers, deletedJournal, keptJournal);
    std::printf("add, its window made when asked %d: median %.2f ms (min %.2f, max %.2f)\n", servers,
                addMadeThen.median(), addMadeThen.min(), addMadeThen.max());
    std::printf("add, its window made when asked %d: %.2f x the window made ahead\n", servers,
                addMadeThen.median() / add.median());
    std::printf("modify %d: median %.2f ms (min %.2f, max %.2f)\n", servers, modify.median(), modify.min(),
                modify.max());
    std::printf("modify, its window made when asked %d: median %.2f ms (min %.2f, max %.2f)\n", servers,
                modifyMadeThen.median(), modifyMadeThen.min(), modifyMadeThen.max());
    std::printf("modify, its window made when asked %d: %.2f x the window made ahead\n", servers,
                modifyMadeThen.median() / modify.median());
    std::printf("delete %d: median %.2f ms (min %.2f, max %.2f)\n", servers, remove.median(), remove.min(),
                remove.max());
    // In the list sorted by 到期时间: a modification that moves the row (the earliest server made
    // due in 400 days, so it goes to the end of the dated ones).
    emit header->sectionClicked(4);
    Times sortedModify;
    for (int i = 0; i < 3 * kPairs; ++i) {
        list->setSelectedRow(0);
        sortedModify.ms.push_back(timeMs([&] {
            main.modifySelectedServer();
            ServerEditWindow *w = main.editWindows().last();
            w->findChild<QComboBox *>(ServerFormNames::customer)->setCurrentIndex(1);
            w->findChild<QDateEdit *>(ServerFormNames::expires)->setDate(QDate::currentDate().addDays(400));
            w->findChild<QPushButton *>(ServerFormNames::actionButton)->click();
            w->close();
        }));
        QCoreApplication::processEvents();
    }
    backToStored();
    std::printf("modify in the list sorted by expiry date (the row moves) %d: median %.2f ms (min %.2f, max %.2f)\n",
                servers, sortedModify.median(), sortedModify.min(), sortedModify.max());
    // Logged in, so that the day's copy runs and every change is followed by the status bar's
    // summary, counted apart: the time the window is busy with a save, and the time until the
    // summary it asked for is shown.
    LoginWindow *login = main.loginWindow();
    login->findChild<QLineEdit *>(LoginNames::accountEdit)->setText(kDefaultAdminAccount);
    login->findChild<QLineEdit *>(LoginNames::passwordEdit)->setText(kDefaultAdminPassword);
    auto *status = main.findChild<QStatusBar *>(MainNames::statusBar);
    mustHold(status, QStringLiteral("the status bar"));
    status->clearMessage();
    login->findChild<QPushButton *>(LoginNames::loginButton)->click();
    // The login's own summary, counted on the window's thread right after it is painted, is part of
    // logging in: the saves are timed from when it is shown.
    while (status->currentMessage().isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Times busy, untilSummary;
    int copyRunning = 0;
    for (int i = 0; i < kPairs; ++i) {
        list->setSelectedRow(list->rowCount() - 1);
        copyRunning += main.isBackingUp() ? 1 : 0;
        status->clearMessage();
        QElapsedTimer clock;
        clock.start();
        busy.ms.push_back(timeMs([&] {
            main.modifySelectedServer();
            ServerEditWindow *w = main.editWindows().last();
            w->findChild<QComboBox *>(ServerFormNames::customer)->setCurrentIndex(1);
            w->findChild<QLineEdit *>(ServerFormNames::number)->setText(QStringLiteral("再改%1").arg(i));
            w->findChild<QPushButton *>(ServerFormNames::actionButton)->click();
            w->close();
            QCoreApplication::processEvents();
        }));
        while (status->currentMessage().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        untilSummary.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        mustHold(status->currentMessage().contains(QStringLiteral("共 %1 台服务器").arg(servers)),
                 QStringLiteral("the summary after a save: %1").arg(status->currentMessage()));
    }
    std::printf("modify after login (window busy; the day's copy running in %d of %d) %d: median %.2f ms (min %.2f, "
                "max %.2f)\n",
                copyRunning, kPairs, servers, busy.median(), busy.min(), busy.max());
    std::printf("modify after login until the summary is shown %d: median %.2f ms (min %.2f, max %.2f)\n", servers,
                untilSummary.median(), untilSummary.min(), untilSummary.max());
    std::printf("peak memory %d: %ld MiB\n", servers, peakRssMiB());
    sqlite3_close(raw);
    (void)sink;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes << 100000;
    for (int servers : sizes)
        run(servers);
    return 0;
}
