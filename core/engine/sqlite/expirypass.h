#pragma once

#include "core/datetext.h"
#include "core/platform.h"

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

inline constexpr qint32 kNoDay = std::numeric_limits<qint32>::max();
inline constexpr qint32 kNoUnrackedDay = std::numeric_limits<qint32>::min();

// What one pass over the two date indexes read: every key in the 到期时间 index's order with its
// day (kNoDay for a text that is no date), and the 下架时间 days by key.
struct ExpiryPass {
    std::vector<qint64> keys;
    std::vector<qint32> days;
    std::vector<qint32> unracked;

    // Whether the server at this place in the pass is retired today. Only the few servers with a
    // 下架时间 are asked isRetired.
    bool retired(size_t at, const QDate &today) const
    {
        const qint64 key = keys[at];
        return key >= 0 && size_t(key) < unracked.size() && unracked[size_t(key)] != kNoUnrackedDay &&
               isRetired(QDate::fromJulianDay(days[at]), QDate::fromJulianDay(unracked[size_t(key)]), today);
    }
};

// The pass over the file as it stands: the one kept when its stamp is still the file's, brought up
// to date when only servers changed since, else read. historyKept says, inside the pass's read
// transaction, whether the register's history and all its triggers are there; without them a pass
// cannot be brought up to date. Null when the indexes could not be read.
std::shared_ptr<const ExpiryPass> currentExpiryPass(sqlite3 *db, const QString &path,
                                                    const std::optional<platform::FileIdentity> &opened,
                                                    const std::function<bool()> &historyKept);
// Makes kavro_take_expiry, which the pass's own statements call, known to the connection.
void addPassFunction(sqlite3 *db);
// How many passes were read in two parts at once, in this process.
qint64 passesReadInTwo();
