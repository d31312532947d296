#include "core/engine/sqlite/expirypass.h"

#include "core/datetext.h"
#include "core/engine/listrules.h"
#include "core/listcolumns.h"
#include "core/schema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <sqlite3.h>

namespace {
// Read from the two indexes of the dates instead of the whole table (a million servers are some
// 1.2 GB): the 到期时间 index holds every key with its text, the 下架时间 index only the servers that
// have one. None of this when either index is missing: the callers then ask SQL.

sqlite3_stmt *prepared(sqlite3 *db, const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

// A column's text read as a date, as its Julian day; none for NULL or a text that is no date.
std::optional<qint64> columnDay(sqlite3_stmt *stmt, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const QDate date = p ? utf8ToDate(p, sqlite3_column_bytes(stmt, column)) : QDate();
    return date.isValid() ? std::optional<qint64>(date.toJulianDay()) : std::nullopt;
}

// The 下架时间 that are dates, as a Julian day by key.
std::optional<std::vector<qint32>> unrackedDays(sqlite3 *db)
{
    const QString unracked = columnName(ServerField::Unracked);
    sqlite3_stmt *stmt = prepared(
        db,
        QStringLiteral("SELECT rowid, %2 FROM %1 INDEXED BY %1_%2 WHERE %2 <> ''").arg(serverTable().name, unracked));
    if (!stmt)
        return std::nullopt;
    std::vector<qint32> days;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 key = sqlite3_column_int64(stmt, 0);
        const std::optional<qint64> day = columnDay(stmt, 1);
        if (!day)
            continue;
        if (key < 0 || key >= (qint64(1) << 26)) {
            sqlite3_finalize(stmt);
            return std::nullopt; // past what a table by key holds
        }
        if (days.size() <= size_t(key))
            days.resize(size_t(key) + 1, kNoUnrackedDay);
        days[size_t(key)] = qint32(*day);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return days;
}

QByteArray firstText(sqlite3 *db, const char *sql)
{
    QByteArray text;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        text = p ? QByteArray(p, sqlite3_column_bytes(stmt, 0)) : QByteArray("");
    }
    sqlite3_finalize(stmt);
    return text;
}

// Takes (到期时间, key) pairs in the index's order onto the end of keys and days; each distinct text
// is read as a date once.
struct ExpiryTaker {
    std::vector<qint64> *keys;
    std::vector<qint32> *days;
    QByteArray previous;
    qint32 day = kNoDay;
    bool first = true;

    void take(const char *p, int n, qint64 key)
    {
        if (first || !p || n != previous.size() || std::memcmp(p, previous.constData(), size_t(n)) != 0) {
            const QDate date = p ? utf8ToDate(p, n) : QDate();
            day = date.isValid() ? qint32(date.toJulianDay()) : kNoDay;
            previous = p ? QByteArray(p, n) : QByteArray();
            first = !p;
        }
        keys->push_back(key);
        days->push_back(day);
    }
};

// kavro_take_expiry(taker, text, key): the pair taken by the taker bound to the statement, inside
// SQLite's own loop over the index, so that no row comes back to be stepped; always false.
constexpr char kTakerType[] = "kavro_expiry_taker";

void sqlTakeExpiry(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (auto *taker = static_cast<ExpiryTaker *>(sqlite3_value_pointer(argv[0], kTakerType)))
        taker->take(reinterpret_cast<const char *>(sqlite3_value_text(argv[1])), sqlite3_value_bytes(argv[1]),
                    sqlite3_value_int64(argv[2]));
    sqlite3_result_int(context, 0);
}

// Only for statements this program prepares: no schema, trigger or view can call it.
void addTakeExpiry(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "kavro_take_expiry", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, sqlTakeExpiry,
                               nullptr, nullptr, nullptr);
}

// A part of the 到期时间 index in its order: the whole index, its servers with no text (which the
// index puts first), or those whose text sorts before a given one, or not before it. Each part is a
// range of the index, read with no test of its own on each row, its pairs taken as SQLite reads
// them (kavro_take_expiry).
enum class IndexPart { Whole, NoText, Before, From };

bool readIndexPart(sqlite3 *db, IndexPart part, const QByteArray &text, std::vector<qint64> *keys,
                   std::vector<qint32> *days)
{
    const QString expires = columnName(ServerField::Expires);
    const QString range = part == IndexPart::Whole    ? QString()
                          : part == IndexPart::NoText ? expires + QLatin1String(" IS NULL AND ")
                          : part == IndexPart::Before ? expires + QLatin1String(" < ?2 AND ")
                                                      : expires + QLatin1String(" >= ?2 AND ");
    sqlite3_stmt *stmt =
        prepared(db, QStringLiteral("SELECT 1 FROM %1 INDEXED BY %1_%2 WHERE %3kavro_take_expiry(?1, %2, rowid)")
                         .arg(serverTable().name, expires, range));
    if (!stmt)
        return false;
    ExpiryTaker taker{keys, days, {}, kNoDay, true};
    sqlite3_bind_pointer(stmt, 1, &taker, kTakerType, nullptr);
    if (part == IndexPart::Before || part == IndexPart::From)
        sqlite3_bind_text(stmt, 2, text.constData(), int(text.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

// Where a file's pass may be read in two parts at once, the second on a connection of its own: a
// file not in WAL mode, whose first connection holds its read lock all through (no commit can come
// between the two connections' reads), and the 100 bytes of header that connection read.
struct SecondReader {
    QString path;
    platform::FileIdentity opened;
    QByteArray header;
};

std::atomic<qint64> g_passesInHalves{0};

// Below this many keys one connection reads the whole index sooner than two can start.
constexpr qint64 kHalvesFrom = 100000;
// The most keys a pass makes room for before it reads them.
constexpr qint64 kRoomMost = qint64(1) << 23;

// The text the 到期时间 index is read apart at: of the texts of some servers spread over the keys,
// the one a little before the middle (ordered byte by byte, as the index orders them), for the
// first part is read along with the 下架时间 index. Any text would do; this one shares the work
// about evenly unless most servers share a few texts. None for a small table.
std::optional<QByteArray> splitText(sqlite3 *db, qint64 *keySpan)
{
    // Each of min and max alone is one step down the table; together they would scan it.
    sqlite3_stmt *stmt = prepared(
        db, QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)").arg(serverTable().name));
    if (!stmt)
        return std::nullopt;
    qint64 low = 0, high = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        low = sqlite3_column_int64(stmt, 0);
        high = sqlite3_column_int64(stmt, 1);
    }
    sqlite3_finalize(stmt);
    *keySpan = high - low + 1;
    if (high - low < kHalvesFrom)
        return std::nullopt;
    stmt = prepared(db, QStringLiteral("SELECT %2 FROM %1 WHERE rowid >= ? ORDER BY rowid LIMIT 1")
                            .arg(serverTable().name, columnName(ServerField::Expires)));
    if (!stmt)
        return std::nullopt;
    constexpr int kSamples = 64;
    std::vector<QByteArray> sample;
    for (int i = 0; i < kSamples; ++i) {
        sqlite3_bind_int64(stmt, 1, low + (high - low) / kSamples * i + (high - low) / (2 * kSamples));
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
            sample.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                sqlite3_column_bytes(stmt, 0));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    if (sample.size() < kSamples / 2)
        return std::nullopt; // mostly no text: nothing to share
    const auto at = sample.begin() + ptrdiff_t(sample.size() * 9 / 20);
    std::nth_element(sample.begin(), at, sample.end());
    return *at;
}

// The part from the split text on, read on a connection of its own, when that connection sees the
// very file and commit the first one holds.
bool readSecondPart(const SecondReader &reader, const QByteArray &split, std::vector<qint64> *keys,
                    std::vector<qint32> *days)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(platform::cPath(reader.path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    bool done = false;
    addTakeExpiry(db);
    // Reading the schema's version takes the read lock; it fails at once should a writer wait.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        !firstText(db, "PRAGMA main.schema_version").isNull()) {
        sqlite3_file *file = nullptr;
        QByteArray header(100, '\0');
        const bool same = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
                          file->pMethods &&
                          file->pMethods->xRead(file, header.data(), int(header.size()), 0) == SQLITE_OK &&
                          header == reader.header && platform::fileIdentity(reader.path) == reader.opened;
        done = same && readIndexPart(db, IndexPart::From, split, keys, days);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    return done;
}

// Steps the 下架时间 index, then the 到期时间 index in its order. With a second reader and a large
// table, the index's later part is read on another thread meanwhile (on a connection of its own),
// and read here should that fail.
std::optional<ExpiryPass> readExpiryPass(sqlite3 *db, const std::optional<SecondReader> &second)
{
    ExpiryPass pass;
    qint64 keySpan = 0;
    const std::optional<QByteArray> split = second ? splitText(db, &keySpan) : std::nullopt;
    std::vector<qint64> laterKeys;
    std::vector<qint32> laterDays;
    if (split) {
        // Room for every key in each part's vectors, so that nothing is moved as they fill. Room
        // left unfilled is never touched, and the system gives no page of it any memory.
        const size_t room = size_t(std::min(keySpan, kRoomMost));
        for (std::vector<qint64> *keys : {&pass.keys, &laterKeys})
            keys->reserve(room);
        for (std::vector<qint32> *days : {&pass.days, &laterDays})
            days->reserve(room);
    }
    std::future<bool> later;
    if (split)
        later = std::async(std::launch::async, [&] { return readSecondPart(*second, *split, &laterKeys, &laterDays); });
    // Whatever happens here, the other thread is done before its vectors go.
    struct Join {
        std::future<bool> &f;
        ~Join()
        {
            if (f.valid())
                f.wait();
        }
    } join{later};
    std::optional<std::vector<qint32>> unracked = unrackedDays(db);
    if (!unracked)
        return std::nullopt;
    pass.unracked = std::move(*unracked);
    if (!split) {
        if (!readIndexPart(db, IndexPart::Whole, {}, &pass.keys, &pass.days))
            return std::nullopt;
        return pass;
    }
    if (!readIndexPart(db, IndexPart::NoText, {}, &pass.keys, &pass.days) ||
        !readIndexPart(db, IndexPart::Before, *split, &pass.keys, &pass.days))
        return std::nullopt;
    if (later.get()) {
        ++g_passesInHalves;
        pass.keys.insert(pass.keys.end(), laterKeys.begin(), laterKeys.end());
        pass.days.insert(pass.days.end(), laterDays.begin(), laterDays.end());
    } else if (!readIndexPart(db, IndexPart::From, *split, &pass.keys, &pass.days)) {
        return std::nullopt;
    }
    return pass;
}

// The last pass made in this program, kept for the next sort or count of the same file as it then
// stands: the file (device and inode, or Windows' file ID), its size and time of last change, and
// the first 100 bytes of its header, read while the connection holds its read lock. SQLite adds one
// to the header's change counter at every commit that changes the file, by any connection or
// program, in every journal mode but WAL, where the header is not kept up to date: a file in WAL
// mode is read each time. A sort after a save thus waits for no second pass over the register when
// the summary has counted since.
struct PassStamp {
    platform::FileIdentity file;
    qint64 size = 0;
    QDateTime modified;
    QByteArray header;
    bool operator==(const PassStamp &) const = default;
};

// Where the history stood when a pass was read or last brought up to date: its last entry, as
// written. The history's triggers write an entry naming the server for every row added, changed or
// removed, by this program or any other, and its numbers are never given twice: the entries past
// this one name every server saved since. The entry itself must still be there as it was, or the
// file holds another history (a copy put back in its place) and the pass is read again. (One way
// past the triggers is left to other programs: a row an INSERT OR REPLACE pushes out of a unique
// index fires none unless recursive triggers are on; the text index misses it the same way.)
struct HistoryMark {
    qint64 id = 0;
    QByteArray entry;
};

struct KeptPass {
    PassStamp stamp;
    std::optional<HistoryMark> history; // none: read again after any change
    std::shared_ptr<const ExpiryPass> pass;
};

std::mutex g_keptPassLock;
KeptPass g_keptPass;

// A read transaction of its own around the pass, when the connection has none, so that both
// indexes and the header are read as of one commit.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3 *db)
        : m_db(db),
          m_began(sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
    {
    }
    ~ReadTransaction()
    {
        if (m_began && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    bool began() const { return m_began; }

private:
    sqlite3 *m_db;
    bool m_began;
};

// The stamp of the file as this connection's read transaction sees it; none in WAL mode or when
// any part cannot be read.
std::optional<PassStamp> stampUnderReadLock(sqlite3 *db, const QString &path,
                                            const std::optional<platform::FileIdentity> &opened)
{
    if (!opened)
        return std::nullopt;
    const QByteArray mode = firstText(db, "PRAGMA main.journal_mode").toLower();
    // Reading the schema's version takes the read lock, held until the transaction ends.
    if (mode.isEmpty() || mode == "wal" || firstText(db, "PRAGMA main.schema_version").isNull())
        return std::nullopt;
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    PassStamp stamp;
    stamp.header.resize(100);
    if (file->pMethods->xRead(file, stamp.header.data(), int(stamp.header.size()), 0) != SQLITE_OK)
        return std::nullopt;
    const QFileInfo info(path);
    if (platform::fileIdentity(path) != opened)
        return std::nullopt; // another file has been put in its place
    stamp.file = *opened;
    stamp.size = info.size();
    stamp.modified = info.lastModified();
    return stamp;
}

// The entry a history row is compared by: its number, time, desk, table, action, key and changes.
QString historyEntrySelect()
{
    QStringList columns;
    for (HistoryColumn c : {HistoryColumn::Id, HistoryColumn::Time, HistoryColumn::Who, HistoryColumn::Table,
                            HistoryColumn::Action, HistoryColumn::Record, HistoryColumn::Changes})
        columns << columnName(c);
    return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1String(", ")), historyTable().name);
}

QByteArray historyEntry(sqlite3_stmt *stmt)
{
    QByteArray entry;
    for (int c = 1; c < 7; ++c) {
        // The type before the text, the text before its length: each call may convert the value.
        entry += QByteArray::number(sqlite3_column_type(stmt, c));
        entry += ':';
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        entry += QByteArray(text, sqlite3_column_bytes(stmt, c));
        entry += '\x1f';
    }
    return entry;
}

// The history's last entry, when there is one; read inside the pass's read transaction.
std::optional<HistoryMark> historyMark(sqlite3 *db)
{
    sqlite3_stmt *stmt = prepared(
        db, historyEntrySelect() + QStringLiteral(" ORDER BY %1 DESC LIMIT 1").arg(columnName(HistoryColumn::Id)));
    std::optional<HistoryMark> mark;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        mark = HistoryMark{sqlite3_column_int64(stmt, 0), historyEntry(stmt)};
    sqlite3_finalize(stmt);
    return mark;
}

// Whether two stamps are of one file whose tables, indexes and triggers are as they were: the
// header's fixed part and its schema cookie (which every change of the schema, and VACUUM, moves).
bool sameSchema(const PassStamp &a, const PassStamp &b)
{
    return a.file == b.file && a.header.size() == 100 && b.header.size() == 100 &&
           a.header.first(24) == b.header.first(24) && a.header.mid(40, 20) == b.header.mid(40, 20);
}

// The kept pass brought up to the register as it stands from the history entries written since
// its mark: each server they name read again by key, and put back in (at the end: the sort orders
// each day's servers by key) or left out when it is gone. None when the mark's entry is no longer
// there as it was, or when so many servers changed that reading the indexes again costs less.
std::optional<ExpiryPass> broughtUpToDate(sqlite3 *db, const ExpiryPass &kept, const HistoryMark &mark,
                                          HistoryMark *newMark)
{
    const qint64 most = std::max<qint64>(1000, qint64(kept.keys.size()) / 32);
    sqlite3_stmt *stmt =
        prepared(db, historyEntrySelect() +
                         QStringLiteral(" WHERE %1 >= ? ORDER BY %1 LIMIT ?").arg(columnName(HistoryColumn::Id)));
    if (!stmt)
        return std::nullopt;
    sqlite3_bind_int64(stmt, 1, mark.id);
    sqlite3_bind_int64(stmt, 2, most + 2);
    const QByteArray servers = serverTable().name.toUtf8();
    std::vector<qint64> changed;
    bool first = true, same = false;
    qint64 entries = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++entries;
        const qint64 id = sqlite3_column_int64(stmt, 0);
        if (first) {
            same = id == mark.id && historyEntry(stmt) == mark.entry;
            first = false;
            if (!same)
                break;
        }
        *newMark = HistoryMark{id, historyEntry(stmt)};
        const auto *table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3));
        if (id != mark.id && table && servers == table)
            changed.push_back(sqlite3_column_int64(stmt, 5));
    }
    sqlite3_finalize(stmt);
    if (!same || (rc != SQLITE_DONE && rc != SQLITE_ROW) || entries > most)
        return std::nullopt;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (!changed.empty() && (changed.front() < 0 || changed.back() >= (qint64(1) << 26)))
        return std::nullopt;

    ExpiryPass pass;
    pass.unracked = kept.unracked;
    std::vector<bool> isChanged(changed.empty() ? 0 : size_t(changed.back()) + 1);
    for (qint64 key : changed)
        isChanged[size_t(key)] = true;
    pass.keys.reserve(kept.keys.size() + changed.size());
    pass.days.reserve(kept.keys.size() + changed.size());
    for (size_t i = 0; i < kept.keys.size(); ++i) {
        const qint64 key = kept.keys[i];
        if (key >= 0 && size_t(key) < isChanged.size() && isChanged[size_t(key)])
            continue;
        pass.keys.push_back(key);
        pass.days.push_back(kept.days[i]);
    }
    stmt =
        prepared(db, QStringLiteral("SELECT %2, %3 FROM %1 WHERE rowid = ?")
                         .arg(serverTable().name, columnName(ServerField::Expires), columnName(ServerField::Unracked)));
    if (!stmt)
        return std::nullopt;
    for (qint64 key : changed) {
        sqlite3_bind_int64(stmt, 1, key);
        rc = sqlite3_step(stmt);
        std::optional<qint64> unracked;
        if (rc == SQLITE_ROW) {
            pass.keys.push_back(key);
            pass.days.push_back(qint32(columnDay(stmt, 0).value_or(kNoDay)));
            unracked = columnDay(stmt, 1);
            rc = sqlite3_step(stmt);
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return std::nullopt;
        }
        if (unracked && pass.unracked.size() <= size_t(key))
            pass.unracked.resize(size_t(key) + 1, kNoUnrackedDay);
        if (size_t(key) < pass.unracked.size())
            pass.unracked[size_t(key)] = unracked ? qint32(*unracked) : kNoUnrackedDay;
    }
    sqlite3_finalize(stmt);
    return pass;
}

} // namespace

std::shared_ptr<const ExpiryPass> currentExpiryPass(sqlite3 *db, const QString &path,
                                                    const std::optional<platform::FileIdentity> &opened,
                                                    const std::function<bool()> &historyKept)
{
    const ReadTransaction transaction(db);
    std::optional<PassStamp> stamp;
    if (transaction.began())
        stamp = stampUnderReadLock(db, path, opened);
    KeptPass kept;
    if (stamp) {
        const std::lock_guard<std::mutex> hold(g_keptPassLock);
        if (g_keptPass.pass && g_keptPass.stamp == *stamp)
            return g_keptPass.pass;
        kept = g_keptPass;
    }
    std::shared_ptr<const ExpiryPass> pass;
    std::optional<HistoryMark> mark;
    if (stamp && kept.pass && kept.history && sameSchema(kept.stamp, *stamp)) {
        HistoryMark newMark = *kept.history;
        if (std::optional<ExpiryPass> patched = broughtUpToDate(db, *kept.pass, *kept.history, &newMark)) {
            pass = std::make_shared<const ExpiryPass>(std::move(*patched));
            mark = newMark;
        }
    }
    if (!pass) {
        std::optional<SecondReader> second;
        if (stamp)
            second = SecondReader{path, stamp->file, stamp->header};
        std::optional<ExpiryPass> read = readExpiryPass(db, second);
        if (!read)
            return nullptr;
        pass = std::make_shared<const ExpiryPass>(std::move(*read));
        if (stamp && historyKept())
            mark = historyMark(db);
    }
    if (stamp) {
        const std::lock_guard<std::mutex> hold(g_keptPassLock);
        g_keptPass = {*stamp, mark, pass};
    }
    return pass;
}

void addPassFunction(sqlite3 *db)
{
    addTakeExpiry(db);
}

qint64 passesReadInTwo()
{
    return g_passesInHalves.load();
}
