// Finding servers by any part of their texts and by address block: the rule, the register's answer
// with and without its text index, servers changed by other programs, searches in the background,
// and kavro-db's upgrade and narrowing options.
#include "core/backgroundsearch.h"
#include "core/registerdb.h"
#include "core/schema.h"
#include "testsupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
// Every server of the fixture: customer, number, IP, cabinet, the three dates, remark.
const QList<QStringList> kServers = {
    {"北京星辰科技有限公司", "BJ-001", "10.1.0.1", "B001-02", "2008-01-01", "2009-01-01", "",
     "电信机房\n第二行：Oracle 数据库"},
    {"上海云帆", "SH-002", "10.1.255.255", "C3", "", "2030-05-05", "", "ABC_def 100%"},
    {"广州", "GZ-3", "10.2.0.0", "", "", "", "", ""},
    {"深圳", "SZ-4", "  192.168.1.7 ", "", "", "", "", "两边有空格"},
    {"深圳", "SZ-5", "192.168.1.255", "", "", "", "", ""},
    {"深圳", "SZ-6", "192.168.2.0", "", "", "", "", ""},
    {"杭州", "HZ-7", "010.1.0.5", "", "", "", "", "前导零"},
    {"杭州", "HZ-8", "web-01", "", "", "", "", ""},
    {"杭州", "HZ-9", "0.0.0.0", "", "", "", "", ""},
    {"杭州", "HZ-10", "255.255.255.255", "", "", "", "", ""},
    {"杭州", "HZ-11", "1.2.3.4.5", "", "", "", "", ""},
    {"杭州", "HZ-12", QString(60, QLatin1Char(' ')) + "10.1.2.6", "", "", "", "", "六十个空格"},
    {"杭州", "HZ-13", QString::fromUtf8("\u3000192.168.1.9\u00a0"), "", "", "", "", "前面是全角空白"},
};

// Makes a text into an SQL string literal: each quote in it is doubled, then the whole is put
// between quotes, so O'Neil becomes 'O''Neil'. No other character is touched, so backslashes,
// percent signs and line breaks reach the table as they stand in kServers.
QString quoted(const QString &text)
{
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Stores kServers in list order, then one row that has nothing but a number. The expected lists in
// the tests are written in that same order. QVERIFY in a helper leaves only the helper, so after a
// failed insert the calling test still goes on with fewer rows.
void fill(const TempRegister &reg)
{
    for (const QStringList &s : kServers) {
        QStringList values;
        for (const QString &v : s)
            values << quoted(v);
        // The columns stand in the order of the texts in kServers, customer first and remark last.
        // A text added to the fixture must be added at the same place here, or the values land in
        // the wrong columns.
        QVERIFY(reg.exec(QStringLiteral("INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) VALUES (%1)")
                             .arg(values.join(QLatin1String(", ")))));
    }
    // A server whose texts were never written at all.
    QVERIFY(reg.exec(QStringLiteral("INSERT INTO data (F_BH) VALUES ('NULLS')")));
}

// Takes the text index away so that searches have to scan. On the server it is a plain index; in a
// SQLite file it is a table kept up by three triggers. The triggers go first: one left behind
// would still write to data_text at the next change and make that change fail.
void dropTextIndex(const TempRegister &reg)
{
    if (TempRegister::onServer()) {
        QVERIFY(reg.exec(QStringLiteral("DROP INDEX data_text")));
        return;
    }
    for (const char *sql : {"DROP TRIGGER data_text_insert", "DROP TRIGGER data_text_delete",
                            "DROP TRIGGER data_text_update", "DROP TABLE data_text"})
        QVERIFY(reg.exec(QString::fromLatin1(sql)));
}

// The numbers of the servers a query lists, in the order listed.
QStringList numbersListed(RegisterDb &db, const ServerQuery &query)
{
    // A search takes two reads: first the keys in listed order, then the records for those keys.
    // When the first fails, its reason is returned as the single entry, so the QCOMPARE of the
    // caller prints why instead of showing an empty list.
    const Read<std::vector<qint64>> keys = db.serverKeys(query);
    if (!keys.ok())
        return {QStringLiteral("failed: ") + keys.status.reason};
    const Read<std::vector<ServerRecord>> servers = db.servers(keys.value);
    QStringList numbers;
    for (const ServerRecord &s : servers.value)
        numbers << s.number;
    return numbers;
}

// The numbers of the servers the rule itself selects, in stored order.
QStringList numbersByRule(RegisterDb &db, const ServerQuery &query)
{
    // Reads every server and lets ServerQuery::matches choose, without giving the query to the
    // register. Comparing this with the same expected list as numbersListed holds the two ways of
    // answering to one rule.
    const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery::all());
    const Read<std::vector<ServerRecord>> servers = db.servers(keys.value);
    QStringList numbers;
    for (const ServerRecord &s : servers.value)
        if (query.matches(s))
            numbers << s.number;
    return numbers;
}

QString kavroDb()
{
    return QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");
}
} // namespace

// Each test that needs a register makes and fills its own, so changes, dropped indexes and
// deletions in one test never reach another. Qt Test pairs a slot ending in _data with the slot of
// the same name and runs the latter once for each row.
class TstSearch : public QObject {
    Q_OBJECT
private slots:
    void ipRanges_data();
    void ipRanges();
    void addressesInStoredTexts_data();
    void addressesInStoredTexts();
    void registerAnswersAsTheRule_data();
    void registerAnswersAsTheRule();
    void otherProgramsChangesAreFound_data();
    void otherProgramsChangesAreFound();
    void onlyTheLatestBackgroundSearchIsAnswered();
    void upgradeAddsMissingIndexesOnce();
    void toolNarrowsExportAndExpiring();
};

// What may be typed for an address block and the first and last address it stands for. Refused
// texts leave both ends empty, since ipRanges returns before it looks at them.
void TstSearch::ipRanges_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::newRow("/16") << "10.1.0.0/16" << true << "10.1.0.0"
                         << "10.1.255.255";
    QTest::newRow("/0: everything") << "0.0.0.0/0" << true << "0.0.0.0"
                                    << "255.255.255.255";
    QTest::newRow("/32: one address") << "10.1.2.3/32" << true << "10.1.2.3"
                                      << "10.1.2.3";
    // The typed address need not be the start of its block: /24 keeps the first 24 bits, so the
    // last part 3 is cleared to 0 for the low end and filled to 255 for the high end.
    QTest::newRow("host bits typed") << "10.1.2.3/24" << true << "10.1.2.0"
                                     << "10.1.2.255";
    // Only the last bit is free with /31: 3 is binary 11, so the pair is 10 and 11, that is 2 and
    // 3.
    QTest::newRow("/31") << "10.1.2.3/31" << true << "10.1.2.2"
                         << "10.1.2.3";
    QTest::newRow("range") << "10.1.2.10-10.1.2.50" << true << "10.1.2.10"
                           << "10.1.2.50";
    // Two faults of typing are forgiven at once: the ends are put in order and the blanks around
    // the dash are dropped.
    QTest::newRow("range reversed") << "10.1.2.50 - 10.1.2.10" << true << "10.1.2.10"
                                    << "10.1.2.50";
    QTest::newRow("prefix of three") << "192.168.1." << true << "192.168.1.0"
                                     << "192.168.1.255";
    QTest::newRow("prefix of one") << "10." << true << "10.0.0.0"
                                   << "10.255.255.255";
    // Digits and dots of a Chinese input method are read as the plain ones, the full stop 。 among
    // them, so this is the same as typing 192.168.1. and gives the same 256 addresses.
    QTest::newRow("full-width, input method's 。") << QString::fromUtf8("１９２。１６８．１．") << true << "192.168.1.0"
                                                   << "192.168.1.255";
    QTest::newRow("one address") << " 8.8.8.8 " << true << "8.8.8.8"
                                 << "8.8.8.8";
    QTest::newRow("/33") << "10.0.0.0/33" << false << ""
                         << "";
    QTest::newRow("no bits") << "10.0.0.0/" << false << ""
                             << "";
    QTest::newRow("signed bits") << "10.0.0.0/+8" << false << ""
                                 << "";
    // The dot at the end is what makes a prefix. Without it the text is neither a whole address
    // nor a prefix and is refused, unlike "192.168.1." above.
    QTest::newRow("no dot at the end") << "192.168.1" << false << ""
                                       << "";
    QTest::newRow("four parts and a dot") << "1.2.3.4." << false << ""
                                          << "";
    QTest::newRow("part over 255") << "256.1.1.0/24" << false << ""
                                   << "";
    QTest::newRow("leading zero") << "010.1.1.0/24" << false << ""
                                  << "";
    QTest::newRow("range with one end") << "10.1.1.1-" << false << ""
                                        << "";
    QTest::newRow("words") << QString::fromUtf8("机房A") << false << ""
                           << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
    QTest::newRow("IPv6") << "fe80::/64" << false << ""
                          << "";
}

// Field 6 is the address block entry of the search field. Whether there is a query at all is
// compared first, because the lines below read through the optional; the ends are then compared as
// numbers, not as texts.
void TstSearch::ipRanges()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(QString, low);
    QFETCH(QString, high);
    const std::optional<ServerQuery> q = ServerQuery::fromSearchField(6, typed);
    QCOMPARE(q.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(q->field, ServerQuery::Field::IpRange);
    QCOMPARE(q->low, ServerQuery::ipv4Of(low).value());
    QCOMPARE(q->high, ServerQuery::ipv4Of(high).value());
}

// Which stored texts count as an address. Blanks around one are ignored, wide and no-break spaces
// included, but nothing is forgiven inside it. Full-width digits are refused here although
// ipRanges accepts them when typed: stored text is judged more strictly than the search box.
void TstSearch::addressesInStoredTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("address");
    QTest::newRow("plain") << "10.1.2.3" << true;
    QTest::newRow("blanks and a line break around") << " \t10.1.2.3\r\n" << true;
    QTest::newRow("ideographic and no-break spaces around") << QString::fromUtf8("\u3000\u300010.1.2.3\u00a0") << true;
    QTest::newRow("thin space inside") << QString::fromUtf8("10.1.\u20092.3") << false;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("highest") << "255.255.255.255" << true;
    QTest::newRow("leading zero") << "010.1.2.3" << false;
    QTest::newRow("three parts") << "10.1.2" << false;
    QTest::newRow("five parts") << "10.1.2.3.4" << false;
    QTest::newRow("part over 255") << "10.1.2.256" << false;
    QTest::newRow("empty part") << "10..2.3" << false;
    QTest::newRow("blank inside") << "10.1. 2.3" << false;
    QTest::newRow("port") << "10.1.2.3:80" << false;
    QTest::newRow("full-width digits") << QString::fromUtf8("１０.１.２.３") << false;
    QTest::newRow("name") << "web-01" << false;
    QTest::newRow("empty") << "" << false;
}

void TstSearch::addressesInStoredTexts()
{
    QFETCH(QString, stored);
    QFETCH(bool, address);
    QCOMPARE(ServerQuery::ipv4Of(stored).has_value(), address);
}

// Field 5 searches for a part of any text, field 6 for an address block. Each case becomes two
// rows, one with the text index and one without, and both must give the same servers in the same
// order.
void TstSearch::registerAnswersAsTheRule_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("numbers");
    struct Case {
        const char *name;
        int field;
        const char *typed;
        QStringList numbers;
    };
    const QList<Case> cases = {
        {"three characters of a customer", 5, "星辰科", {"BJ-001"}},
        {"customer name in two characters", 5, "云帆", {"SH-002"}},
        {"one character", 5, "圳", {"SZ-4", "SZ-5", "SZ-6"}},
        {"mixed case", 5, "b001-02", {"BJ-001"}},
        {"full-width letters and digits", 5, "ＢＪ-００１", {"BJ-001"}},
        {"full-width punctuation is itself", 5, "行：", {"BJ-001"}},
        {"half-width punctuation is not the full-width", 5, "行:", {}},
        {"second line of a remark", 5, "第二行：oracle", {"BJ-001"}},
        {"a date as stored", 5, "2009-01", {"BJ-001"}},
        {"part of an IP, also in a text that is no address", 5, "10.1.", {"BJ-001", "SH-002", "HZ-7", "HZ-12"}},
        {"a NUL inside the text: no stored text holds it", 5, "电信\\0机房", {}},
        {"underscore is itself", 5, "c_de", {"SH-002"}},
        {"underscore is no wildcard", 5, "c_x", {}},
        {"percent is itself", 5, "0%", {"SH-002"}},
        {"long text found nowhere", 5, "星辰科技无限公司", {}},
        {"blanks around ignored", 5, "  SZ-", {"SZ-4", "SZ-5", "SZ-6"}},
        {"CIDR /16", 6, "10.1.0.0/16", {"BJ-001", "SH-002", "HZ-12"}},
        {"CIDR /32", 6, "10.1.0.1/32", {"BJ-001"}},
        {"CIDR /0: every address, no other text",
         6,
         "0.0.0.0/0",
         {"BJ-001", "SH-002", "GZ-3", "SZ-4", "SZ-5", "SZ-6", "HZ-9", "HZ-10", "HZ-12", "HZ-13"}},
        {"prefix, an address with blanks around", 6, "192.168.1.", {"SZ-4", "SZ-5", "HZ-13"}},
        {"range reversed", 6, "192.168.2.0-192.168.1.255", {"SZ-5", "SZ-6"}},
        {"one address with blanks stored around it", 6, "192.168.1.7", {"SZ-4"}},
        {"/23 across a third part", 6, "192.168.0.0/23", {"SZ-4", "SZ-5", "HZ-13"}},
        {"highest address", 6, "255.255.255.255/32", {"HZ-10"}},
        {"first parts differ", 6, "9.0.0.0-10.1.255.255", {"BJ-001", "SH-002", "HZ-12"}},
        {"an address after sixty blanks", 6, "10.1.2.6", {"HZ-12"}},
        {"an address between an ideographic and a no-break space", 6, "192.168.1.9", {"HZ-13"}},
    };
    // A C string would end at a real NUL, so the case spells it as a backslash and a zero, and the
    // two characters are made into one QChar(0) here.
    for (bool indexed : {true, false})
        for (const Case &c : cases)
            QTest::addRow("%s, %s", c.name, indexed ? "indexed" : "scanned")
                << indexed << c.field << QString::fromUtf8(c.typed).replace("\\0", QChar(0)) << c.numbers;
}

void TstSearch::registerAnswersAsTheRule()
{
    QFETCH(bool, indexed);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, numbers);
    TempRegister reg;
    fill(reg);
    if (!indexed)
        dropTextIndex(reg);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // Proves that the case takes the path it is named for. Without this, a drop that did nothing
    // would let the scanned rows pass through the index unnoticed.
    QCOMPARE(db.hasTextIndex(), indexed);
    const std::optional<ServerQuery> query = ServerQuery::fromSearchField(field, typed);
    QVERIFY(query);
    QCOMPARE(numbersListed(db, *query), numbers);
    // A server added, modified or listed again is judged by the very same rule.
    QCOMPARE(numbersByRule(db, *query), numbers);
}

void TstSearch::otherProgramsChangesAreFound_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::newRow("indexed") << true;
    QTest::newRow("scanned") << false;
}

// Changes come in behind the open connection, through reg, and the next search on db must already
// see them. With the index this shows that the triggers keep it in step; without it, that nothing
// is remembered between two searches.
void TstSearch::otherProgramsChangesAreFound()
{
    QFETCH(bool, indexed);
    TempRegister reg;
    fill(reg);
    if (!indexed)
        dropTextIndex(reg);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    const ServerQuery oldRemark = ServerQuery::containing(QStringLiteral("第二行"));
    const ServerQuery newRemark = ServerQuery::containing(QStringLiteral("银河系统"));
    QCOMPARE(numbersListed(db, oldRemark), QStringList{"BJ-001"});
    // Another program, writing the register directly, changes, adds and deletes.
    QVERIFY(reg.exec(QStringLiteral("UPDATE data SET F_BZ = '迁往银河系统' WHERE F_BH = 'BJ-001'")));
    QCOMPARE(numbersListed(db, oldRemark), QStringList{});
    QCOMPARE(numbersListed(db, newRemark), QStringList{"BJ-001"});
    QVERIFY(reg.exec(QStringLiteral("INSERT INTO data (F_KH, F_BH, F_IP, F_BZ) VALUES ('新客户', 'NEW-1', "
                                    "'10.1.9.9', '银河系统二期')")));
    QCOMPARE(numbersListed(db, newRemark), (QStringList{"BJ-001", "NEW-1"}));
    QCOMPARE(numbersListed(db, *ServerQuery::ipRange(QStringLiteral("10.1.0.0/16"))),
             (QStringList{"BJ-001", "SH-002", "HZ-12", "NEW-1"}));
    QVERIFY(reg.exec(QStringLiteral("DELETE FROM data WHERE F_BH = 'BJ-001'")));
    QCOMPARE(numbersListed(db, newRemark), QStringList{"NEW-1"});
    // The register layer's own writes go through the same triggers.
    const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery::containing(QStringLiteral("NEW-1")));
    // Checked before keys.value[0] is read, which must not be done on an empty list.
    QCOMPARE(keys.value.size(), size_t(1));
    Read<ServerRecord> server = db.server(keys.value[0]);
    // Copied before the remark is changed, because updateServer is given the record as it was read
    // beside the record as it should become.
    const ServerRecord before = server.value;
    server.value.remark = QStringLiteral("星际迁移");
    QVERIFY(db.updateServer(server.value, true, &before).ok());
    QCOMPARE(numbersListed(db, newRemark), QStringList{});
    QCOMPARE(numbersListed(db, ServerQuery::containing(QStringLiteral("星际迁"))), QStringList{"NEW-1"});
    if (indexed && !TempRegister::onServer()) {
        // The index agrees with the table it indexes.
        QVERIFY(reg.exec(QStringLiteral("INSERT INTO data_text (data_text) VALUES ('integrity-check')")));
    }
}

// BackgroundSearch answers through the signal found, whose arguments are read here by position: 0
// the number start returned, 1 the query, 3 the status and 4 the keys. A later start replaces an
// earlier one, so five starts give one answer.
void TstSearch::onlyTheLatestBackgroundSearchIsAnswered()
{
    TempRegister reg;
    fill(reg);
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    BackgroundSearch search(reg.dbPath());
    QSignalSpy found(&search, &BackgroundSearch::found);
    // A word typed a character at a time, each starting a search before the last is answered.
    quint64 last = 0;
    // The loop never returns to the event loop, so no answer can be delivered between two starts.
    // The number kept at the end is that of "10.1.", the only one that may be answered.
    for (const char *typed : {"1", "10", "10.", "10.1", "10.1."})
        last = search.start(ServerQuery::containing(QString::fromLatin1(typed)), ServerOrder{0, true});
    QTRY_VERIFY(!search.busy());
    // A moment longer than busy() asks for, so that a late answer to one of the four earlier
    // searches would still arrive and be counted.
    QTest::qWait(100);
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0][0].value<quint64>(), last);
    QCOMPARE(found[0][1].value<ServerQuery>(), ServerQuery::containing(QStringLiteral("10.1.")));
    const std::vector<qint64> keys = found[0][4].value<std::vector<qint64>>();
    // The background search must give the same keys in the same order as a direct read with the
    // same query and order.
    QCOMPARE(keys, db.serverKeys(ServerQuery::containing(QStringLiteral("10.1.")), ServerOrder{0, true}).value);
    // A search cancelled is never answered.
    search.start(ServerQuery::containing(QStringLiteral("深圳")), {});
    // The count must still be one after the event loop has run for 200 ms, so an answer already on
    // its way is held back too.
    search.cancel();
    QVERIFY(!search.busy());
    QTest::qWait(200);
    QCOMPARE(found.size(), 1);
    // A register that cannot be opened answers with the reason.
    BackgroundSearch nowhere(reg.programDir() + QStringLiteral("/no such register.mdb"));
    QSignalSpy failed(&nowhere, &BackgroundSearch::found);
    nowhere.start(ServerQuery::all(), {});
    QTRY_COMPARE(failed.size(), 1);
    // A failure comes through the same signal as a result. A caller that waits for found is
    // therefore always released here and must look at the status before using the keys.
    QVERIFY(!failed[0][3].value<Status>().ok());
}

// Runs the real tool as a process of its own, on a register without its text index and without the
// index on F_XJ, then a second time on the result, then on a path where no file is.
void TstSearch::upgradeAddsMissingIndexesOnce()
{
    TempRegister reg;
    fill(reg);
    dropTextIndex(reg);
    // A register made before the 下架时间 had an index of its own.
    QVERIFY(reg.exec(QStringLiteral("DROP INDEX data_F_XJ")));
    // Both output streams are joined, since the test asks only whether something was said and not
    // on which stream.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(kavroDb(), args);
        p.waitForFinished(120000);
        return std::pair<int, QString>(p.exitCode(),
                                       QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    auto [code, said] = run({QStringLiteral("upgrade"), reg.dbPath()});
    QCOMPARE(code, 0);
    QVERIFY2(said.contains(QStringLiteral("added")) && said.contains(QStringLiteral("data_text")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("the index data_F_XJ")), qPrintable(said));
    // PostgreSQL folds names written without quotes to lower case, so its catalogue holds
    // data_f_xj, while SQLite keeps the spelling it was given.
    const QString indexNamed = TempRegister::onServer()
                                   ? "SELECT count(*) FROM pg_indexes WHERE indexname = 'data_f_xj'"
                                   : "SELECT count(*) FROM sqlite_master WHERE name = 'data_F_XJ'";
    QCOMPARE(reg.rows(indexNamed), QList<QStringList>{{"1"}});
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.hasTextIndex());
    QCOMPARE(numbersListed(db, ServerQuery::containing(QStringLiteral("星辰科"))), QStringList{"BJ-001"});
    // The one more is the row without texts that fill adds after kServers: the upgrade must
    // neither lose nor double a row.
    QCOMPARE(reg.count(QStringLiteral("data")), int(kServers.size()) + 1);
    db.close();
    // Again: nothing to add, nothing changed.
    std::tie(code, said) = run({QStringLiteral("upgrade"), reg.dbPath()});
    QCOMPARE(code, 0);
    QVERIFY2(said.contains(QStringLiteral("nothing was changed")), qPrintable(said));
    // No register there: refused, nothing made.
    const QString missing = reg.programDir() + QStringLiteral("/missing.mdb");
    std::tie(code, said) = run({QStringLiteral("upgrade"), missing});
    QCOMPARE(code, 1);
    // Opening a SQLite file usually creates it, so the refusal has to come before that; otherwise
    // a mistyped path would leave an empty register behind.
    QVERIFY(!QFile::exists(missing));
}

void TstSearch::toolNarrowsExportAndExpiring()
{
    TempRegister reg;
    fill(reg);
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(kavroDb(), args);
        p.waitForFinished(120000);
        return std::pair<int, QString>(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    // Expiring within 100 years, narrowed by text and by block.
    auto [code, out] = run({"expiring", reg.dbPath(), "--within", "3650", "--contains", "oracle"});
    QCOMPARE(code, 0);
    // "oracle" finds the remark of BJ-001, written with a capital O; SH-002 also has an expiry
    // date but no such text.
    QVERIFY2(out.contains("BJ-001") && !out.contains("SH-002"), qPrintable(out));
    std::tie(code, out) = run({"expiring", reg.dbPath(), "--ip-range", "10.1.0.0/16", "--within", "3650"});
    QCOMPARE(code, 0);
    QVERIFY2(out.contains("BJ-001") && out.contains("SH-002"), qPrintable(out));
    std::tie(code, out) = run({"expiring", reg.dbPath(), "--ip-range", "10.1.0"});
    // "10.1.0" has no dot at its end and is no block. The tool answers wrong arguments with 2,
    // unlike the 1 given above for a register that is not there.
    QCOMPARE(code, 2);
    const QString csv = reg.programDir() + QStringLiteral("/out.csv");
    std::tie(code, out) = run({"export", reg.dbPath(), csv, "--ip-range", "192.168.1.", "--contains", "空格"});
    QCOMPARE(code, 0);
    QVERIFY2(out.contains("exported 1 servers"), qPrintable(out));
    // The file of the export before is still there, so --force is given to write over it. The
    // three servers are SZ-4, SZ-5 and SZ-6.
    std::tie(code, out) = run({"export", reg.dbPath(), csv, "--force", "--contains", "深圳", "--sort", "编号:desc"});
    QCOMPARE(code, 0);
    QVERIFY2(out.contains("exported 3 servers"), qPrintable(out));
}

// No window is made here, so a QCoreApplication is enough, and the test runs without a display;
// the event loop it brings is what delivers the answers of the background search.
QTEST_GUILESS_MAIN(TstSearch)
#include "tst_search.moc"
