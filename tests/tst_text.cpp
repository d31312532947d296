// Text rules of the core: comparison, joining, quoting, statements, GBK lengths, dates, keys.
#include "core/customerkey.h"
#include "core/datetext.h"
#include "core/engine/engine.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/sortkey.h"
#include "core/statements.h"
#include "core/text.h"
#include "testsupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

// Declares Statement as a Qt meta-type so that addColumn<Statement> and QFETCH can carry a built
// statement, its SQL and its values together, through a test table.
Q_DECLARE_METATYPE(Statement)

class TstText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data is no test itself: it fills
    // the table, and the slot of the same name without the suffix then runs once per row. The two
    // names must stay paired, and the types in addColumn must match those in QFETCH.
    void compare_data();
    void compare();
    void joinSkipsNullTexts();
    void statementsDoWhatTheySay_data();
    void statementsDoWhatTheySay();
    void searchConditionOutsideFields();
    void gbkLength_data();
    void gbkLength();
    void dateRoundTrip();
    void textToDate_data();
    void textToDate();
    void readDateTimeOfDay_data();
    void readDateTimeOfDay();
    void ipAddresses_data();
    void ipAddresses();
    void passwordsHidden_data();
    void passwordsHidden();
    void keysInRangeAndRedrawn();
    void expiry_data();
    void expiry();
    void retiredRule_data();
    void retiredRule();
    void dayCount_data();
    void dayCount();
    void chineseSortOrder();
};

void TstText::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("letter case") << "Abc"
                                 << "abc" << false;
    // A null QString and an empty one count as the same text here, while letter case, a trailing
    // blank and digit width all make a difference.
    QTest::newRow("empty vs absent") << QString("") << QString() << true;
    QTest::newRow("absent vs absent") << QString() << QString() << true;
    QTest::newRow("absent vs text") << QString() << "a" << false;
    QTest::newRow("trailing blank") << "a"
                                    << "a " << false;
    QTest::newRow("same Chinese") << "默认客户"
                                  << "默认客户" << true;
    QTest::newRow("full-width digit") << "１"
                                      << "1" << false;
}

void TstText::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    // Checks only zero against non-zero, and in both directions, so equality has to be symmetric.
    // Which of two unequal texts comes first is not checked.
    QCOMPARE(textCompare(a, b) == 0, equal);
    QCOMPARE(textCompare(b, a) == 0, equal);
}

void TstText::joinSkipsNullTexts()
{
    // A null text between two pieces adds nothing, not even a placeholder, so the two quotes end
    // up side by side.
    QCOMPARE(textJoin({u"F_KH='", QString(), u"'"}), QStringLiteral("F_KH=''"));
    QCOMPARE(textJoin({u"a", u"中", u"b"}), QStringLiteral("a中b"));
}

void TstText::statementsDoWhatTheySay_data()
{
    // Each statement runs on a small register in memory; what it did is read back.
    QTest::addColumn<Statement>("built");
    QTest::addColumn<int>("changed"); // rows it changed
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QList<QStringList>>("rows");
    // Reads back every row, not just the one aimed at, so a statement that also touches a
    // neighbour fails. The fixed order by rowid makes the lists comparable.
    const QString servers = "SELECT rowid, F_BH, F_JG, F_BZ FROM data ORDER BY rowid";
    // With no key column named, the key is matched against rowid: row 7 goes from A to A01, and
    // rows 3 and 5000000000 must come back as they were.
    QTest::newRow("server update by key")
        << updateByKey("data", {{"F_BH", "A01"}}, 7) << 1 << servers
        << QList<QStringList>{{"3", "B", "C", ""}, {"7", "A01", "C", ""}, {"5000000000", "D", "C", ""}};
    // The C++ literal "1\\'2" is the four characters 1\'2. Quote and backslash must come back
    // exactly so, neither doubled nor dropped.
    QTest::newRow("quotes and backslashes stored as typed")
        << updateByKey("data", {{"F_BZ", "it's"}, {"F_JG", "1\\'2"}}, 3) << 1 << servers
        << QList<QStringList>{{"3", "B", "1\\'2", "it's"}, {"7", "A", "C", ""}, {"5000000000", "D", "C", ""}};
    // The value closes a quote and starts a second statement. Bound as a value it is stored as
    // plain text, and the table is still there to be read back.
    QTest::newRow("injection stays a value")
        << updateByKey("data", {{"F_BZ", "'; DROP TABLE data; --"}}, 7) << 1 << servers
        << QList<QStringList>{
               {"3", "B", "C", ""}, {"7", "A", "C", "'; DROP TABLE data; --"}, {"5000000000", "D", "C", ""}};
    // Row 12 holds NULL in K_LX and the expected value is a null QString, so the two must count as
    // a match. A bare SQL = against NULL is never true and would change 0 rows.
    QTest::newRow("expected value held: changed")
        << updateByKey("kehu", {{"K_KH", "O'Neil 数据"}}, 12, {{"K_LX", QString()}}, "K_ID") << 1
        << "SELECT K_ID, K_KH FROM kehu ORDER BY K_ID" << QList<QStringList>{{"12", "O'Neil 数据"}, {"13", "乙"}};
    // Row 13 holds 乙 but the caller expects 甲, so no row meets both the key and the expected
    // value. The result is 0 changed rows, not an SQL error.
    QTest::newRow("expected value gone: nothing changed")
        << updateByKey("kehu", {{"K_KH", "丙"}}, 13, {{"K_KH", "甲"}}, "K_ID") << 0
        << "SELECT K_ID, K_KH FROM kehu ORDER BY K_ID" << QList<QStringList>{{"12", "甲"}, {"13", "乙"}};
    // 5000000000 does not fit in 32 bits. Cut down to them it would be 705032704, which matches no
    // row, and the delete would change 0 rows instead of 1.
    QTest::newRow("64-bit key") << deleteByKey("data", 5000000000LL) << 1 << servers
                                << QList<QStringList>{{"3", "B", "C", ""}, {"7", "A", "C", ""}};
    // K_LX IS NULL must read back as 0, which proves that the null QString went in as an empty
    // text and not as NULL.
    QTest::newRow("insert, absent text stored empty")
        << insertRow("kehu", {"K_ID", "K_KH", "K_LX"}, {"14", "丁", QString()}) << 1
        << "SELECT K_ID, K_KH, K_LX IS NULL FROM kehu WHERE K_ID = 14" << QList<QStringList>{{"14", "丁", "0"}};
    // The condition brings its SQL and its values, and the statement below must take both. No F_BH
    // equals this whole text, so 0 rows change; pasted into the SQL, the part '1'='1' would be
    // true for all three rows.
    const Statement condition = equalCondition("F_BH", "B' OR '1'='1");
    QTest::newRow("condition, a quote inside")
        << Statement{"UPDATE data SET F_BZ = 'x' WHERE " + condition.sql, condition.values} << 0 << servers
        << QList<QStringList>{{"3", "B", "C", ""}, {"7", "A", "C", ""}, {"5000000000", "D", "C", ""}};
    // No key is given here: both rows of admin are changed, hence the 2.
    QTest::newRow("admin update, every row")
        << adminUpdate("U_ZH", "root") << 2 << "SELECT U_ZH FROM admin" << QList<QStringList>{{"root"}, {"root"}};
}

void TstText::statementsDoWhatTheySay()
{
    QFETCH(Statement, built);
    QFETCH(int, changed);
    QFETCH(QString, readBack);
    QFETCH(QList<QStringList>, rows);
    // A value must not turn up in the SQL text, which shows that it travels apart from it. Empty
    // values are passed over because every string contains the empty one. The test is purely
    // textual, so a new row must not use a value such as B, which also occurs in the column name
    // F_BH.
    for (const QVariant &value : built.values)
        QVERIFY2(value.toString().isEmpty() || !built.sql.contains(value.toString()), qPrintable(built.sql));
    {
        // The register lives in memory and is built anew for each table row, so no row sees the
        // changes of another.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "statements");
        db.setDatabaseName(":memory:");
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The seed data carries the edge cases: a rowid beyond 32 bits, one K_LX that is NULL
        // beside one that is empty, and two admin rows to show an update without a key.
        for (const char *sql :
             {"CREATE TABLE data (F_BH TEXT, F_JG TEXT, F_BZ TEXT)",
              "INSERT INTO data (rowid, F_BH, F_JG, F_BZ) VALUES (3, 'B', 'C', ''), (7, 'A', 'C', ''), "
              "(5000000000, 'D', 'C', '')",
              "CREATE TABLE kehu (K_ID INTEGER PRIMARY KEY, K_KH TEXT, K_LX TEXT)",
              "INSERT INTO kehu VALUES (12, '甲', NULL), (13, '乙', '')", "CREATE TABLE admin (U_ZH TEXT, U_MM TEXT)",
              "INSERT INTO admin VALUES ('a', ''), ('b', '')"})
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        QVERIFY(q.prepare(built.sql));
        // Values are bound by position, so their order in the statement must be that of its
        // placeholders.
        for (int i = 0; i < built.values.size(); ++i)
            q.bindValue(i, built.values[i]);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Has to be read before readBack runs on the same query object, which replaces the result
        // of the statement under test.
        QCOMPARE(q.numRowsAffected(), changed);
        QVERIFY(q.exec(readBack));
        QList<QStringList> found;
        while (q.next()) {
            QStringList row;
            // toString turns NULL into an empty text, so the rows found cannot tell NULL from ''.
            // A row that cares has to ask for IS NULL, as the insert does.
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            found << row;
        }
        QCOMPARE(found, rows);
    }
    // Stands outside the block so that db and q are destroyed first. Qt warns that the connection
    // is still in use when a query or database object outlives it.
    QSqlDatabase::removeDatabase("statements");
}

void TstText::searchConditionOutsideFields()
{
    using F = ServerQuery::Field;
    QVERIFY(!ServerQuery::fromSearchField(-1, "x"));
    // Index 4 is refused for its text, not for its number: that entry takes a count of days, and
    // "x" is none. Index -1 above lies outside the entries.
    QVERIFY(!ServerQuery::fromSearchField(4, "x"));
    // The order of this array is the order of the chooser's entries: 0 number, 1 IP, 2 customer, 3
    // cabinet. Moving an entry changes what a search index means.
    const F fields[] = {F::Number, F::Ip, F::Customer, F::Cabinet};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(ServerQuery::fromSearchField(i, "x"), ServerQuery::equal(fields[i], "x"));
    ServerRecord server;
    server.number = "A01";
    server.ip = "10.0.0.1";
    server.customer = "甲";
    server.cabinet = "C-1";
    QVERIFY(ServerQuery::all().matches(server));
    QVERIFY(ServerQuery::equal(F::Cabinet, "C-1").matches(server));
    QVERIFY(!ServerQuery::equal(F::Cabinet, "c-1").matches(server)); // exact, no case folding
    // A trailing blank in the search text counts as part of it, so it does not match the stored
    // address.
    QVERIFY(!ServerQuery::equal(F::Ip, "10.0.0.1 ").matches(server));
    QVERIFY(ServerQuery::equal(F::Customer, "甲").matches(server));
}

void TstText::gbkLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("first20");
    QTest::newRow("latin") << "abcdefghijklmnopqrstuvwxyz" << 26 << "abcdefghijklmnopqrst";
    // Eleven characters of two bytes make 22. The limit of 20 leaves room for ten of them.
    QTest::newRow("chinese") << "一二三四五六七八九十甲" << 22 << "一二三四五六七八九十";
    // 1 + 10 × 2 = 21 bytes. After a and nine characters 19 bytes are used; the tenth would end at
    // 21, so it is dropped whole and the result stays one byte short of the limit.
    QTest::newRow("mixed keeps whole characters") << "a一二三四五六七八九十" << 21 << "a一二三四五六七八九";
    // The emoji is one character of two UTF-16 units and counts as four bytes: 2 + 4 = 6. That is
    // under the limit, so the text comes back unchanged.
    QTest::newRow("emoji counts four") << QString::fromUtf8("ab\xF0\x9F\x98\x80") << 6
                                       << QString::fromUtf8("ab\xF0\x9F\x98\x80");
}

void TstText::gbkLength()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QString, first20);
    QCOMPARE(gbkByteLength(text), bytes);
    QCOMPARE(truncateToGbkBytes(text, 20), first20);
}

void TstText::dateRoundTrip()
{
    // Includes 29 February 2000, a leap day in a century year, and a date far in the future.
    for (const QDate &d : {QDate(2008, 11, 23), QDate(2222, 12, 30), QDate(2000, 2, 29), QDate(1999, 1, 1)}) {
        QCOMPARE(dateToText(d), d.toString("yyyy-MM-dd"));
        // The :: is needed. Inside the class, textToDate names the test slot, which hides the free
        // function.
        QCOMPARE(::textToDate(dateToText(d)), d);
    }
}

void TstText::textToDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("iso") << "2008-11-23" << QDate(2008, 11, 23);
    QTest::newRow("slashes, short") << "2010/3/9" << QDate(2010, 3, 9);
    QTest::newRow("chinese") << "2008年11月23日" << QDate(2008, 11, 23);
    QTest::newRow("with time") << "2008-11-23 14:05:00" << QDate(2008, 11, 23);
    QTest::newRow("slashes with time") << "2010/3/9 8:01" << QDate(2010, 3, 9);
    // An invalid QDate is the answer for every text that is refused; there is no separate error.
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("not a date") << "soon" << QDate();
    QTest::newRow("no such day") << "2009-02-30" << QDate();
    // Both separators must be the same sign, so a slash after a hyphen is refused.
    QTest::newRow("mixed separators") << "2009-02/03" << QDate();
    // Blanks are trimmed at both ends, among them the tab and the ideographic space U+3000.
    QTest::newRow("blanks around") << " \t2008-11-23\u3000" << QDate(2008, 11, 23);
    QTest::newRow("T before the time") << "2008-11-23T14:05:00.250" << QDate(2008, 11, 23);
    // The time may be left out, but once it is begun it must be well formed. Otherwise the whole
    // text is refused, although the date before it could be read.
    QTest::newRow("T with no time") << "2008-11-23T" << QDate();
    QTest::newRow("hour of three digits") << "2008-11-23 123:00" << QDate();
    QTest::newRow("five-digit year") << "20081-1-1" << QDate();
    // Full-width digits are read as their ASCII counterparts, even when both kinds are mixed in
    // one text.
    QTest::newRow("full-width digits") << "２００８-11-23" << QDate(2008, 11, 23);
    QTest::newRow("full-width digits and signs") << "２００８／１１／２３" << QDate(2008, 11, 23);
    // The Chinese form needs all three signs; without the closing 日 it is no date.
    QTest::newRow("chinese without 日") << "2008年11月23" << QDate();
    QTest::newRow("dots") << "2008.11.3" << QDate(2008, 11, 3);
    // Eight digits without separators are read as year, month and day: 2026, 12, 04. Month and day
    // are still checked, so 20261304 fails on month 13.
    QTest::newRow("eight digits") << "20261204" << QDate(2026, 12, 4);
    QTest::newRow("eight digits, no such day") << "20261304" << QDate();
    QTest::newRow("eight digits with a time") << "20261204 00:00" << QDate(2026, 12, 4);
    // Seven digits could mean 2026-12-4 or 2026-1-24, so they are refused.
    QTest::newRow("seven digits") << "2026124" << QDate();
    QTest::newRow("nine digits") << "202612041" << QDate();
    // A bare number is not turned into a date by counting days.
    QTest::newRow("a number of days") << "46360" << QDate();
    // Hour 24 is refused, not carried over to the next day.
    QTest::newRow("hour 24") << "2008-11-23 24:00" << QDate();
    QTest::newRow("minute 60") << "2008-11-23 10:60" << QDate();
    QTest::newRow("dots and slashes mixed") << "2008.11/23" << QDate();
}

// Whether a time of day follows: midnight is no time of day, any other is.
void TstText::readDateTimeOfDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("timeOfDay");
    QTest::newRow("date alone") << "2026-12-04" << QDate(2026, 12, 4) << false;
    QTest::newRow("midnight") << "2026-12-04 00:00" << QDate(2026, 12, 4) << false;
    // Seconds and fraction that are all zero still make midnight, so this counts as a date alone.
    QTest::newRow("midnight with seconds") << "2026/12/4 00:00:00.000" << QDate(2026, 12, 4) << false;
    QTest::newRow("ISO midnight") << "2026-12-04T00:00:00" << QDate(2026, 12, 4) << false;
    QTest::newRow("afternoon") << "2026-12-04 13:30" << QDate(2026, 12, 4) << true;
    QTest::newRow("one second") << "2026年12月4日 00:00:01" << QDate(2026, 12, 4) << true;
    // Half a second past midnight is already a time of day, so the fraction must not be dropped
    // before the comparison with midnight.
    QTest::newRow("a fraction of a second") << "20261204 00:00:00.5" << QDate(2026, 12, 4) << true;
    // Here digits, hyphens, colon and the blank between date and time are all full-width.
    QTest::newRow("full-width time") << "２０２６－１２－０４　１３：３０" << QDate(2026, 12, 4) << true;
}

void TstText::readDateTimeOfDay()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(bool, timeOfDay);
    const DateText read = readDate(text);
    QCOMPARE(read.date, date);
    QCOMPARE(read.timeOfDay, timeOfDay);
}

void TstText::textToDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(::textToDate(text), date);
    // Kept in a variable so that the pointer stays valid during the call. The length is in bytes,
    // not characters: 2008年11月23日 has 11 characters but 17 bytes. Both forms must give the same
    // date for each row.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(utf8ToDate(utf8.constData(), utf8.size()), date); // the form SQL hands over
}

void TstText::keysInRangeAndRedrawn()
{
    // The fixed seed gives the same draws on each run, so a failure can be repeated.
    QRandomGenerator seeded(7);
    QSet<QString> taken;
    for (int i = 0; i < 2000; ++i) {
        // The callback tells whether a key is taken, and drawCustomerKey has to draw again while
        // it says so. taken grows with each round, so later rounds meet more and more refusals.
        const QString key = drawCustomerKey(seeded, [&](const QString &k) { return taken.contains(k); });
        const int value = key.toInt();
        QVERIFY(value >= kCustomerKeyMin && value <= kCustomerKeyMax);
        QVERIFY(!taken.contains(key));
        taken.insert(key);
    }
    // Take the first two draws of a fresh generator: the third draw must be used.
    QRandomGenerator a(99), b(99);
    // bounded leaves out its upper end, hence the + 1. The forecast holds only while
    // drawCustomerKey makes one such call with these limits for each draw; if the drawing changes,
    // these three lines must change with it.
    const QString first = QString::number(a.bounded(kCustomerKeyMin, kCustomerKeyMax + 1));
    const QString second = QString::number(a.bounded(kCustomerKeyMin, kCustomerKeyMax + 1));
    const QString third = QString::number(a.bounded(kCustomerKeyMin, kCustomerKeyMax + 1));
    int asked = 0;
    const QString key = drawCustomerKey(b, [&](const QString &k) {
        ++asked;
        return k == first || k == second;
    });
    QCOMPARE(key, third);
    // Asked once for each draw, the accepted one included: two refusals and one pass make three.
    QCOMPARE(asked, 3);
}

void TstText::expiry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("note");
    const QDate d(2026, 12, 10);
    // days is the date minus today, so 9 December seen from the 10th gives -1. The note drops the
    // sign and says it in words.
    QTest::newRow("expired yesterday") << "2026-12-09" << d << int(Expiry::Expired) << -1 << "已过期 1 天";
    QTest::newRow("today") << "2026-12-10" << d << int(Expiry::Soon) << 0 << "今天到期";
    // From 10 December there are 21 days to the 31st and 9 more to 9 January, 30 in all. That is
    // the last day that counts as Soon; day 31 in the next row is Later.
    QTest::newRow("in 30 days") << "2027/1/9" << d << int(Expiry::Soon) << 30 << "还有 30 天到期";
    QTest::newRow("in 31 days") << "2027年1月10日" << d << int(Expiry::Later) << 31 << "还有 31 天到期";
    // The time is ignored: the last second of today is still day 0, not expired and not tomorrow.
    QTest::newRow("with a time") << "2026-12-10 23:59:59" << d << int(Expiry::Soon) << 0 << "今天到期";
    QTest::newRow("no such month") << "2009年13月1日" << d << int(Expiry::NoDate) << 0 << "";
    QTest::newRow("a word") << "soon" << d << int(Expiry::NoDate) << 0 << "";
    QTest::newRow("blank") << "   " << d << int(Expiry::NoDate) << 0 << "";
    QTest::newRow("29 February of a leap year")
        << "2028-02-29" << QDate(2028, 2, 28) << int(Expiry::Soon) << 1 << "还有 1 天到期";
    QTest::newRow("29 February of another year") << "2027-02-29" << d << int(Expiry::NoDate) << 0 << "";
    QTest::newRow("across the year change")
        << "2027-01-01" << QDate(2026, 12, 31) << int(Expiry::Soon) << 1 << "还有 1 天到期";
    // 2026 is no leap year, so the way back from 1 January 2027 is 365 days.
    QTest::newRow("new year's day, a year back")
        << "2026-01-01" << QDate(2027, 1, 1) << int(Expiry::Expired) << -365 << "已过期 365 天";
    // daysTo returns qint64 while the column is int, so the cast is needed for the type to match
    // the column.
    QTest::newRow("far future") << "9999-12-31" << d << int(Expiry::Later) << int(d.daysTo(QDate(9999, 12, 31)))
                                << QStringLiteral("还有 %1 天到期").arg(d.daysTo(QDate(9999, 12, 31)));
}

void TstText::expiry()
{
    QFETCH(QString, text);
    QFETCH(QDate, today);
    QFETCH(int, state);
    QFETCH(int, days);
    QFETCH(QString, note);
    // The empty second argument means no date off, so the state Retired does not come up here;
    // retiredRule covers it.
    const Expiry e = expiryOf(text, {}, today);
    QCOMPARE(int(e.state), state);
    // Without a date the days mean nothing. The 0 in those rows only fills the column.
    if (e.state != Expiry::NoDate)
        QCOMPARE(e.days, qint64(days));
    QCOMPARE(expiryNote(e), note);
}

// Retired needs a date off that is not before the end of the term and not after today. In each
// other case the date off changes nothing, and the term alone decides the state and the due date.
void TstText::retiredRule_data()
{
    QTest::addColumn<QString>("expires");
    QTest::addColumn<QString>("unracked");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("due"); // dueDate, empty for none
    const int retired = Expiry::Retired, expired = Expiry::Expired;
    // Today is 2026-12-11.
    QTest::newRow("taken off after its term") << "2026-01-01"
                                              << "2026-01-31" << retired << "";
    // Off on the very day the term ended counts, so the lower limit is inclusive. The two dates
    // are compared as dates, though written differently.
    QTest::newRow("the day its term ended") << "2026-01-01"
                                            << "2026/1/1" << retired << "";
    // Term and date off are both today, so the upper limit is inclusive too.
    QTest::newRow("due today, off today") << "2026-12-11"
                                          << "2026年12月11日" << retired << "";
    // A date off from before the end of the term does not retire the entry; it stays expired and
    // due.
    QTest::newRow("the day of adding") << "2026-01-01"
                                       << "2025-01-01" << expired << "2026-01-01";
    // 12 December is still to come on the 11th, so the entry is not off yet.
    QTest::newRow("off later") << "2026-01-01"
                               << "2026-12-12" << expired << "2026-01-01";
    QTest::newRow("no date off") << "2026-01-01"
                                 << "" << expired << "2026-01-01";
    // A text that is no date is treated like an empty one, even if it says in words that the entry
    // is off.
    QTest::newRow("a word off") << "2026-01-01"
                                << "已下架" << expired << "2026-01-01";
    QTest::newRow("term still running") << "2027-03-01"
                                        << "2026-12-01" << int(Expiry::Later) << "2027-03-01";
    // With no readable term there is nothing to be due, whatever the date off says.
    QTest::newRow("no term") << "下个月"
                             << "2026-01-31" << int(Expiry::NoDate) << "";
}

void TstText::retiredRule()
{
    QFETCH(QString, expires);
    QFETCH(QString, unracked);
    QFETCH(int, state);
    QFETCH(QString, due);
    const QDate today(2026, 12, 11);
    QCOMPARE(int(expiryOf(expires, unracked, today).state), state);
    // For a row with no due date this also needs dateToText to give an empty text for the missing
    // date.
    QCOMPARE(dateToText(dueDate(expires, unracked, today)), due);
    if (state == Expiry::Retired)
        QCOMPARE(expiryNote(expiryOf(expires, unracked, today)), QStringLiteral("已下架"));
}

void TstText::dayCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("days"); // -1: refused
    QTest::newRow("zero") << "0" << 0;
    // The range is 0 to 3650, both ends included. 3651 is refused, not cut down to the limit.
    QTest::newRow("largest") << "3650" << 3650;
    QTest::newRow("blanks around") << "  30 " << 30;
    QTest::newRow("full-width digits") << "３０" << 30;
    QTest::newRow("mixed widths") << "1０" << 10;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("one too many") << "3651" << -1;
    QTest::newRow("negative") << "-1" << -1;
    // Only digits are taken once the blanks around them are trimmed; a sign is refused even before
    // a number within the range.
    QTest::newRow("plus sign") << "+5" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blank") << "  " << -1;
    QTest::newRow("words") << "三十" << -1;
    QTest::newRow("blank inside") << "3 0" << -1;
    // Larger than a 32-bit int can hold, so it must be refused and must not wrap round into the
    // range.
    QTest::newRow("huge") << "99999999999" << -1;
}

void TstText::dayCount()
{
    QFETCH(QString, text);
    QFETCH(int, days);
    // Turns the table's -1 into an empty optional. Zero is a valid count, so refusal cannot be
    // shown by 0.
    QCOMPARE(dayCountFromText(text), days < 0 ? std::nullopt : std::optional<int>(days));
    // The search chooser's fifth entry takes the same texts.
    const std::optional<ServerQuery> query = ServerQuery::fromSearchField(4, text);
    QCOMPARE(bool(query), days >= 0);
    if (query)
        QCOMPARE(query->days, days);
}

void TstText::chineseSortOrder()
{
    // Compared as plain text SV-10 would come before SV-9, because 1 is less than 9. The sort key
    // has to compare 9 and 10 as numbers.
    QStringList names = {"张三", "阿里", "重庆", "北京", "华东", "SV-10", "SV-9", "上海"};
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return chineseSortKey(a) < chineseSortKey(b); });
    // Numbers by value; Chinese by pinyin: a, b, ch, h, sh, zh.
    QCOMPARE(names.mid(names.indexOf("SV-9"), 2), (QStringList{"SV-9", "SV-10"}));
    // Stands after the check of the numbers, which does not depend on the system's collation.
    // QSKIP leaves the function, so only the Chinese order goes unchecked on such a system.
    if (!systemSortsChineseByPinyin())
        QSKIP("this system's Chinese collation does not order by pinyin (Wine's does not)");
    // The SV names are taken out because where they fall among the Chinese ones is not part of the
    // rule.
    QStringList chinese;
    for (const QString &n : names)
        if (!n.startsWith("SV"))
            chinese << n;
    // 重庆 must sort under ch. With 重 read as zhong it would land after 张三.
    QCOMPARE(chinese, (QStringList{"阿里", "北京", "重庆", "华东", "上海", "张三"}));
}

void TstText::ipAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("IPv4") << "10.0.0.1" << true;
    QTest::newRow("IPv4 ends") << "255.255.255.255" << true;
    QTest::newRow("IPv4 zeros") << "0.0.0.0" << true;
    // Blanks and tabs around an address are allowed, but nothing else may stand beside it: a port,
    // a block size or a second address is refused below.
    QTest::newRow("IPv4 blanks around") << " 192.168.1.20\t" << true;
    QTest::newRow("IPv6 full") << "2001:0db8:0000:0000:0000:ff00:0042:8329" << true;
    QTest::newRow("IPv6 elided") << "2001:db8::ff00:42:8329" << true;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("IPv6 any") << "::" << true;
    QTest::newRow("IPv6 trailing elision") << "fe80::" << true;
    QTest::newRow("IPv6 with IPv4 tail") << "::ffff:10.0.0.1" << true;
    QTest::newRow("IPv6 capitals") << "2001:DB8::1" << true;
    QTest::newRow("part over 255") << "999.1.1.1" << false;
    QTest::newRow("three parts") << "999.1.1" << false;
    QTest::newRow("five parts") << "10.0.0.1.5" << false;
    // A part with a leading zero is refused, although its value would be in range.
    QTest::newRow("leading zero") << "10.0.0.01" << false;
    QTest::newRow("empty part") << "10..0.1" << false;
    QTest::newRow("footer") << "合计" << false;
    QTest::newRow("to be assigned") << "待分配" << false;
    QTest::newRow("two addresses") << "10.0.0.1,10.0.0.2" << false;
    QTest::newRow("a block") << "10.0.0.0/24" << false;
    QTest::newRow("a port") << "10.0.0.1:22" << false;
    // Only one :: may stand in an address, since with two it is open how many groups each
    // replaces.
    QTest::newRow("IPv6 two elisions") << "1::2::3" << false;
    QTest::newRow("IPv6 nine groups") << "1:2:3:4:5:6:7:8:9" << false;
    // Without :: there must be exactly eight groups; seven and nine both fail.
    QTest::newRow("IPv6 seven groups") << "1:2:3:4:5:6:7" << false;
    QTest::newRow("IPv6 group of five") << "12345::1" << false;
    QTest::newRow("IPv6 not hex") << "2001:db8::g1" << false;
    QTest::newRow("IPv6 lone colon") << ":1:2:3:4:5:6:7" << false;
    QTest::newRow("IPv6 trailing colon") << "1:2:3:4:5:6:7:" << false;
    QTest::newRow("IPv6 bad IPv4 tail") << "::ffff:10.0.0.256" << false;
    // Unlike dates and day counts, addresses do not accept full-width digits.
    QTest::newRow("full-width digits") << "１０.０.０.１" << false;
    QTest::newRow("empty") << "" << false;
}

void TstText::ipAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QCOMPARE(isIpAddress(text), address);
}

void TstText::passwordsHidden_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Only the part between the colon and the @ is replaced, so the user, host and database can
    // still be read.
    QTest::newRow("URI user part") << "postgresql://ops:S3cret@db/k"
                                   << "postgresql://ops:***@db/k";
    QTest::newRow("a line break in the user part") << "postgresql://ops\n:S3cret@db/k"
                                                   << "postgresql://ops\n:***@db/k";
    QTest::newRow("setting") << "host=db password=S3cret dbname=k"
                             << "host=db password=*** dbname=k";
    // The quotes keep the blank inside the value, so hiding must run to the closing quote.
    // Stopping at the blank would leave b' in sight.
    QTest::newRow("quoted setting") << "password='a b' dbname=k"
                                    << "password=*** dbname=k";
    // Text that follows the closing quote without a blank is hidden as well; the value ends only
    // at the next blank.
    QTest::newRow("text stuck to the quotes") << "password='a b'S3cret dbname=k"
                                              << "password=*** dbname=k";
    // The literal holds \' which does not close the quotes, so S3cret still belongs to the value.
    QTest::newRow("an escaped quote") << "password='a\\'S3cret' dbname=k"
                                      << "password=*** dbname=k";
    // Without a closing quote the end of the value is unknown, so all the rest is hidden, even the
    // dbname setting.
    QTest::newRow("a quote never closed") << "password='S3cret dbname=k"
                                          << "password=***";
    // In a URI query the value ends at &, so sslmode must survive.
    QTest::newRow("URI query") << "postgres://h/k?user=u&password=S3cret&sslmode=require"
                               << "postgres://h/k?user=u&password=***&sslmode=require";
    QTest::newRow("no password") << "/srv/kavro/db/kavrodb.mdb"
                                 << "/srv/kavro/db/kavrodb.mdb";
}

// Never shows the password, and hiding what is shown again changes nothing.
void TstText::passwordsHidden()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withoutPasswords(text), shown);
    QCOMPARE(withoutPasswords(shown), shown);
}

// Gives the test a main with a QCoreApplication, so it runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstText)
#include "tst_text.moc"
