// What accounts cost: the login's check against libsodium's own crypto_pwhash_str_verify (the
// floor: the hash is the work), and 操作记录's first page on a register with a million history
// entries, against the same rows stepped by hand (the floor) and against opening the server list.
//   bench_accounts [SERVERS [ENTRIES [FOLDER]]]   (default 100,000 servers, 1,000,000 entries; the
//   register is made in FOLDER and kept there for the next run, or in a temporary folder)
#include "benchdata.h"
#include "core/accounts.h"
#include "core/engine/schemaddl.h"
#include "core/registerdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sodium.h>
#include <sqlite3.h>

namespace {
constexpr int kRuns = 11;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int servers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QTemporaryDir temporary;
    const QString folder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporary.path();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/accounts-bench.mdb");
    if (!QFile::exists(path)) {
        QString error;
        if (!initRegisterDatabase(path, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        fillRegister(path, servers);
        // A team's year: additions, changes and deletions by four people from two desks each.
        const QByteArray fill =
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO jilu (J_SJ, J_REN, J_BIAO, J_CZ, J_JL, J_MC, J_NR) SELECT "
                "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || ((%1 - i) / 3) || ' minutes'), "
                "CASE i % 4 WHEN 0 THEN 'lead' WHEN 1 THEN 'ops1' WHEN 2 THEN 'ops2' ELSE 'ops3' END || '@desk-' || "
                "(i % 2), 'data', CASE WHEN i % 20 = 0 THEN '删除' WHEN i % 7 = 0 THEN '添加' ELSE '修改' END, "
                "abs(random()) % %2 + 1, '10.' || (i % 250) || '.' || (i / 250 % 250) || '.' || (i % 199), "
                "json_object('F_BZ', json_array('机房三层A区，双路电源，托管合同续签中', "
                "'机房三层A区，双路电源，合同已续签'), 'F_KH', json_array('客户' || (i % 1000), '客户' || (i % 1000))) "
                "FROM n")
                .arg(entries)
                .arg(servers)
                .toUtf8();
        const double ms = timeMs([&] { runSql(path, fill.constData()); });
        std::printf("history of %d entries written in %.0f ms\n", entries, ms);
    }

    // ---- the login's check ----
    RegisterDb db;
    if (!db.open(path).ok()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const QString password = QStringLiteral("kavro2008");
    {
        RegisterDb writer;
        writer.open(path);
        writer.addAccount(Account{QStringLiteral("ops1"), QStringLiteral("张三"), Role::Operator, false, false},
                          password);
    }
    const QByteArray hash = hashPassword(password).toLatin1();
    const QByteArray typed = password.toUtf8();
    Times login, verify;
    int passed = 0, verified = 0;
    for (int r = 0; r < kRuns; ++r)
        inTurn(
            r,
            [&] {
                login.ms.push_back(timeMs([&] {
                    passed += db.checkLogin(QStringLiteral("ops1"), password).value.outcome ==
                              RegisterDb::Login::Outcome::Passed;
                }));
            },
            [&] {
                verify.ms.push_back(timeMs([&] {
                    verified +=
                        crypto_pwhash_str_verify(hash.constData(), typed.constData(), size_t(typed.size())) == 0;
                }));
            });
    mustHold(passed == kRuns && verified == kRuns, QStringLiteral("every login and every verify passed"));
    std::printf("the login's check (Argon2id, 64 MiB, 2 passes) against crypto_pwhash_str_verify\n");
    report("login check", servers, login, verify);

    // ---- 操作记录's first page ----
    HistoryFilter first;
    first.newestFirst = true;
    first.limit = 200;
    sqlite3 *hand = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &hand, SQLITE_OPEN_READONLY, nullptr);
    Times page, pageFloor, list;
    size_t shown = 0, listed = 0;
    for (int r = 0; r < kRuns; ++r) {
        inTurn(
            r, [&] { page.ms.push_back(timeMs([&] { shown = db.history(first).value.size(); })); },
            [&] {
                pageFloor.ms.push_back(timeMs([&] {
                    sqlite3_stmt *stmt = nullptr;
                    sqlite3_prepare_v2(hand,
                                       "SELECT J_ID, J_SJ, J_REN, J_BIAO, J_CZ, J_JL, J_MC, J_NR FROM jilu "
                                       "ORDER BY J_ID DESC LIMIT 200",
                                       -1, &stmt, nullptr);
                    size_t bytes = 0;
                    while (sqlite3_step(stmt) == SQLITE_ROW)
                        for (int c = 0; c < 8; ++c)
                            bytes += size_t(sqlite3_column_bytes(stmt, c)) + (sqlite3_column_text(stmt, c) ? 1 : 0);
                    sqlite3_finalize(stmt);
                    shown += bytes & 1;
                }));
            });
        // The list as the main window opens it: every key in stored order, then the rows it shows.
        list.ms.push_back(timeMs([&] {
            const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
            const size_t visible = std::min<size_t>(keys.size(), 40);
            listed = keys.size() + db.servers(std::span(keys.data(), visible)).value.size();
        }));
    }
    sqlite3_close(hand);
    mustHold(shown >= 200 && listed >= size_t(servers), QStringLiteral("a full page and the whole list were read"));
    std::printf("操作记录: the newest 200 of %d entries\n", entries);
    report("操作记录 first page", servers, page, pageFloor);
    // Not a floor: what the issue compares with (the list: every key, then the rows in view).
    std::printf("server list open %d: median %.2f ms (min %.2f, max %.2f)\n", servers, list.median(), list.min(),
                list.max());
    std::printf("操作记录 first page / server list open %d: %.2f\n", servers, page.median() / list.median());
    // A filter that matches one person in four: still a page at a time.
    HistoryFilter byOne = first;
    byOne.by = QStringLiteral("ops2");
    Times filtered;
    for (int r = 0; r < kRuns; ++r)
        filtered.ms.push_back(timeMs([&] { shown = db.history(byOne).value.size(); }));
    mustHold(shown == 200, QStringLiteral("a full page of one person's changes"));
    std::printf("操作记录 one person's first page %d: median %.2f ms (min %.2f, max %.2f)\n", servers,
                filtered.median(), filtered.min(), filtered.max());
    std::printf("操作记录 one person's first page / server list open %d: %.2f\n", servers,
                filtered.median() / list.median());
    std::printf("peak memory: %ld MiB\n", peakRssMiB());
    return 0;
}
