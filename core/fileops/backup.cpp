/*
 * Sends copying, checking, restoring and daily copies of a register to the engine that forLocation
 * picks for its location. Only the check has steps of its own here: an engine may hand back a
 * finished report on its storage, and where it gives none the register is opened through
 * RegisterDb and read through instead. That reading fills one CheckReport as it goes and returns
 * at the first failed read, so sound is set only just before a return that counts as success.
 */
#include "core/fileops/backup.h"

#include "core/engine/engine.h"
#include "core/registerdb.h"

#include <algorithm>
#include <span>

Status backupRegister(const QString &source, const QString &dest, RegisterCounts *counts, const BackupPace &pace)
{
    return RegisterEngine::forLocation(source)->backupTo(dest, counts, pace);
}

QString backupCommand(const QString &source, const QString &dest)
{
    return RegisterEngine::forLocation(source)->backupCommand(dest);
}

namespace {
// A register whose storage its database server keeps sound: its tables and columns (checked when
// it opens), what it holds, the server's settings and the servers' texts, read a page at a time.
CheckReport checkThroughRegister(const QString &location)
{
    CheckReport report;
    RegisterDb db;
    const Status opened = db.open(location);
    // A failed open ends in one of two ways: columns known to be lacking give a sound report with
    // a warning and no counts, anything else becomes a problem carrying the reason of the open.
    if (!opened.ok()) {
        // Made before a field was added: sound, and not read by this version until upgraded.
        if (std::optional<QStringList> lacking = lackingColumnsAt(location); lacking && !lacking->isEmpty()) {
            report.warnings << lackingColumnsNote(*lacking);
            report.note = QStringLiteral("(its servers are read once kavro-db upgrade has added what it lacks)");
            report.sound = true;
            return report;
        }
        report.problems << opened.reason;
        return report;
    }
    // Both reads run before either is tested; if both fail, the reason of the summary is the one
    // reported.
    const Read<ExpirySummary> summary = db.expirySummary();
    const Read<std::vector<CustomerRecord>> customers = db.customers();
    if (!summary.ok() || !customers.ok()) {
        report.problems << (summary.ok() ? customers.status.reason : summary.status.reason);
        return report;
    }
    report.counts.servers = summary.value.servers;
    report.counts.customers = qint64(customers.value.size());
    report.note = QStringLiteral("(the server keeps its own storage sound; pg_amcheck checks it further)");
    report.warnings = db.securityWarnings();
    const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery{});
    if (!keys.ok()) {
        report.problems << keys.status.reason;
        return report;
    }
    TextFindings findings;
    constexpr size_t kPage = 2000;
    // With 4500 keys the pages start at 0, 2000 and 4000, the last one holding min(2000, 500) =
    // 500. Without keys the loop is skipped and the register still counts as sound.
    for (size_t first = 0; first < keys.value.size(); first += kPage) {
        const Read<std::vector<ServerRecord>> page =
            db.servers(std::span<const qint64>(keys.value.data() + first, std::min(kPage, keys.value.size() - first)));
        if (!page.ok()) {
            report.problems << page.status.reason;
            return report;
        }
        for (const ServerRecord &s : page.value)
            if (s.key >= 0)
                findings.look(s);
    }
    // Appended, so the security warnings assigned above stay in the list.
    report.warnings << findings.warnings();
    report.sound = true;
    return report;
}
} // namespace

CheckReport checkRegister(const QString &location)
{
    // An empty optional means the engine leaves the check to the reading above; a report that
    // lists problems is still an answer and is returned as it is.
    if (std::optional<CheckReport> stored = RegisterEngine::forLocation(location)->checkStorage())
        return *stored;
    return checkThroughRegister(location);
}

Status restoreRegister(const QString &backup, const QString &db, QString *keptAs, RegisterCounts *counts)
{
    // The engine is chosen by the register being replaced, not by the backup.
    return RegisterEngine::forLocation(db)->restoreFrom(backup, keptAs, counts);
}

Status dailyBackup(const QString &db, const QString &backupDir, const QDate &today, int keep, bool *made,
                   const BackupPace &pace)
{
    return RegisterEngine::forLocation(db)->dailyBackup(backupDir, today, keep, made, pace);
}
