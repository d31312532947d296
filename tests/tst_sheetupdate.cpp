// What an import does with a sheet's problems and with the servers already stored: the four
// choices, the rows with problems given back as a sheet, stored servers updated with every change
// shown first, extra columns kept in 备注, and the round trip through another spreadsheet program.
#include "core/fileops/exporter.h"
#include "core/fileops/sheetimport.h"
#include "core/fileops/sheetreader.h"
#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "importer/sheetimportwindow.h"
#include "importer/sheetimportwindow_names.h"
#include "testsupport.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Built from a macro of the build, so the path doesn't depend on the directory the test runs in.
// The two round-trip tests skip themselves when this folder is absent.
const QString kSheets = QStringLiteral(KAVRO_SOURCE_DIR "/../shared/fixtures/sheets");

// The position in rows gives the row number that problems and changes report, counted from 1 with
// title and header rows included: the sixth list is row 6.
SheetTable sheet(const QList<QStringList> &rows)
{
    return SheetTable{QStringLiteral("服务器"), rows};
}

// Collects what the user would have chosen in the window. Only fields that have a column go into
// mappedFields, so a sheet without a cabinet column leaves the cabinets of stored servers as they
// are.
SheetOptions optionsFor(const SheetHeader &header, SheetMode mode, bool blankClears = false)
{
    SheetOptions options;
    options.mode = mode;
    options.blankClears = blankClears;
    options.emptyCustomerToDefault = true; // rows of new servers name no customer here
    // A negative entry marks a column that belongs to no field, such as 带宽; it must not get into
    // mappedFields, whose numbers serve as positions in listColumns().
    for (int f : header.fields)
        if (f >= 0)
            options.mappedFields.push_back(f);
    return options;
}

// Runs the steps before storing in their order: find the header, turn the rows below it into
// servers, compare these with the register. With extras set, columns of no field are taken along
// for 备注.
Read<SheetPlan> plan(RegisterDb &db, const SheetTable &table, SheetMode mode, bool blankClears = false,
                     bool extras = false)
{
    const std::optional<SheetHeader> header = findHeader(table);
    // A table without a header yields a failed status and an empty plan, so a test has to check
    // ok() before an empty list of problems means anything.
    if (!header)
        return {Status::failed("no header"), {}};
    return planSheetImport(db, sheetServers(table, *header, extras), optionsFor(*header, mode, blankClears));
}

// Hands new servers, new customers and changes over in one call, so that a refused change also
// keeps the new servers out. The lambda returns references into p, which therefore has to live
// until the call returns; without the written return type it would return copies.
Status store(RegisterDb &db, const SheetPlan &p)
{
    return db.addServersWithCustomers(
        p.toStore.size(), [&](size_t i) -> const ServerRecord & { return p.toStore[i].server; }, p.newCustomers, {},
        p.changePairs());
}

// A server stored as a window would store it.
void addServer(RegisterDb &db, const QString &ip, const QString &expires = {}, const QString &remark = {})
{
    ServerRecord s;
    s.ip = ip;
    s.expires = expires;
    s.remark = remark;
    // QVERIFY returns from this helper only. A failure here is recorded for the test, but the
    // calling test carries on with its next line.
    QVERIFY(db.addServer(s).ok());
}

// The rows of a CSV file the program wrote (none when it cannot be read).
QList<QStringList> csvRows(const QString &path)
{
    // The text is dropped; a caller notices an unreadable file by the row count it compares.
    QString error;
    const std::optional<SheetTable> table = readCsvFile(path, &error);
    QList<QStringList> rows;
    if (table)
        for (const auto &row : table->rows)
            rows << row.toStringList();
    return rows;
}

// A missing server and a failed read both give an empty record. Comparing a field with an empty
// string therefore doesn't prove that the server exists; check a filled field or the row count as
// well.
ServerRecord storedServer(RegisterDb &db, const QString &ip)
{
    const Read<std::vector<ServerRecord>> found = db.serversWithIps({ip});
    return found.ok() && !found.value.empty() ? found.value.front() : ServerRecord{};
}

// "row field: old → new" for each change of a plan.
QStringList changeLines(const SheetPlan &p)
{
    // Each number in c.fields picks a column of listColumns(), whose member pointer reads the same
    // field from the record before and after. The four values go into one arg() call, so a "%1"
    // inside a remark isn't replaced by a later value.
    QStringList out;
    for (const SheetChange &c : p.changes)
        for (int f : c.fields)
            out << QStringLiteral("%1 %2: %3 → %4")
                       .arg(c.before.ip, fieldTitle(f), c.before.*listColumns()[size_t(f)].field,
                            c.after.*listColumns()[size_t(f)].field);
    return out;
}

// Counts only entries with the action 修改, so the entry for adding a server doesn't matter: a
// server added and then updated once gives 1.
int changesInHistory(RegisterDb &db, const QString &ip)
{
    const Read<std::vector<HistoryEntry>> entries = db.history(ip, {}, {});
    return int(std::count_if(entries.value.begin(), entries.value.end(),
                             [](const HistoryEntry &e) { return e.action == QStringLiteral("修改"); }));
}

// A sheet as operators keep it, with one of each problem.
const QList<QStringList> kTroubledRows = {
    {"服务器清单"},
    {"编号", "服务器IP", "到期时间", "客户", "备注"},
    {"A1", "10.0.0.1", "2027-01-01", "甲公司", "好的"},   // row 3: good
    {"A2", "10.0.0.9", "2027-02-02", "甲公司", ""},       // row 4: stored
    {"A3", "999.1.1", "2027-03-03", "甲公司", ""},        // row 5: no address
    {"A4", "10.0.0.4", "20261304", "甲公司", ""},         // row 6: no date
    {"A5", "10.0.0.5", "2027-05-05", "甲公司", "第一次"}, // row 7: twice in the sheet
    {"A6", "10.0.0.5", "2027-05-06", "甲公司", "第二次"}, // row 8
    {"A7", "10.0.0.7", "20261204", "新客户", ""},         // row 9: good, date as yyyyMMdd
    {"合计", "7 台", "", "", ""},                         // row 10: the footer
};
} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row; both names must stay in step.
class TstSheetUpdate : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and before each data row. Tests that expect exactly one
    // message box, or a new window with its default choices, depend on nothing being left over
    // from the test before.
    void init() { resetProgramState(); }
    void modesOnOneSheet_data();
    void modesOnOneSheet();
    void sheetOfTheServers_data();
    void sheetOfTheServers();
    void rowsWithProblemsComeBackAsASheet_data();
    void rowsWithProblemsComeBackAsASheet();
    void updateStoredServers_data();
    void updateStoredServers();
    void anotherDeskChangesDuringAnUpdate();
    void extraColumnsIntoRemark_data();
    void extraColumnsIntoRemark();
    void updatePreviewInTheWindow();
    void updateLeavesTheRowsWithProblemsOut();
    void leftOutColumnsStayOutAndChoicesAreRemembered();
    void roundTripThroughLibreOffice();
    void roundTripThroughOwnExport();
    void commandLine();
};

// Each row gives a mode, the full list of problems in sheet order and the IPs that end up stored.
// An empty last list means that the plan must not be storable at all.
void TstSheetUpdate::modesOnOneSheet_data()
{
    QTest::addColumn<SheetMode>("mode");
    QTest::addColumn<QStringList>("problems"); // "row: what"
    QTest::addColumn<QStringList>("stored");   // IPs stored by the import
    const QStringList each{"5: 不是IP地址：999.1.1", "6: 到期时间不是日期：20261304", "8: 表格中重复（第 7 行已有）",
                           "10: 合计行，不是服务器（7 台）"};
    // The stored server counts as a problem here, and one problem is enough to keep the good rows
    // 3 and 9 out too.
    QTest::newRow("有问题时全部不导入") << SheetMode::RefuseAll
                                        << QStringList{"4: 已存在", each[0], each[1], each[2], each[3]}
                                        << QStringList{};
    // Row 4 is no longer a problem, but skipping covers stored servers only: the other four still
    // stop the whole import.
    QTest::newRow("跳过已存在的服务器") << SheetMode::SkipStored << each << QStringList{};
    QTest::newRow("只导入没有问题的行: both rows of a repeated IP refused")
        << SheetMode::GoodRowsOnly
        << QStringList{"4: 已存在", each[0], each[1], "7: 表格中重复（第 8 行也有）", each[2], each[3]}
        << QStringList{"10.0.0.1", "10.0.0.7"};
    // Row 4 would be an update instead of a problem, yet nothing is stored while the other four
    // stand; updateLeavesTheRowsWithProblemsOut covers the choice that lets the rest through.
    QTest::newRow("更新已存在的服务器") << SheetMode::UpdateStored << each << QStringList{};
}

void TstSheetUpdate::modesOnOneSheet()
{
    QFETCH(SheetMode, mode);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, stored);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // Makes row 4 of the sheet a server that is stored already. It is taken out again below,
    // before the stored IPs are compared.
    addServer(db, "10.0.0.9");
    const Read<SheetPlan> p = plan(db, sheet(kTroubledRows), mode);
    QVERIFY(p.ok());
    QStringList said;
    for (const SheetProblem &problem : p.value.problems)
        said << QStringLiteral("%1: %2").arg(problem.sheetRow).arg(problem.what);
    // Compares text, number and order together, so a reworded problem or a changed sort order
    // fails here too.
    QCOMPARE(said, problems);
    QCOMPARE(p.value.storable(), !stored.isEmpty());
    if (p.value.storable())
        QVERIFY(store(db, p.value).ok());
    QStringList now;
    for (const QStringList &row : reg.rows("SELECT F_IP, F_DQ FROM data ORDER BY F_IP"))
        if (row[0] != "10.0.0.9")
            now << row[0];
    QCOMPARE(now, stored);
    // Row 9 writes its date as 20261204, which is stored as 2026-12-04. Row 6 has the same form,
    // but 20261304 would need a month 13 and is refused.
    if (!stored.isEmpty())
        QCOMPARE(storedServer(db, "10.0.0.7").expires, QStringLiteral("2026-12-04"));
}

void TstSheetUpdate::sheetOfTheServers_data()
{
    QTest::addColumn<QString>("name");
    // The position in the book counted from 0, or -1 when no sheet will do.
    QTest::addColumn<int>("found");
    // A cover sheet, a sheet of customers (a header but no IP column), two of servers.
    QTest::newRow("any: the first with an IP column") << "" << 2;
    QTest::newRow("the one named") << "机房B" << 3;
    // The sheet exists at position 1, but a name is binding: the answer is -1 and not a fall back
    // to 机房A.
    QTest::newRow("named, but without an IP column") << "客户" << -1;
    QTest::newRow("no sheet of that name") << "机房C" << -1;
}

void TstSheetUpdate::sheetOfTheServers()
{
    QFETCH(QString, name);
    QFETCH(int, found);
    // 机房A has a title line above its header and 机房B starts with the header, so the search has to
    // look below the first row. 客户 has a header that is recognisable but no IP column.
    const std::vector<SheetTable> book{
        SheetTable{"说明", {{"服务器台账"}, {"2026 年 12 月"}}},
        SheetTable{"客户", {{"客户名称", "备注"}, {"甲公司", ""}}},
        SheetTable{"机房A", {{"标题"}, {"编号", "服务器IP", "到期时间"}, {"A1", "10.0.0.1", "2027-01-01"}}},
        SheetTable{"机房B", {{"服务器IP", "所在机柜"}, {"10.0.1.1", "B-1"}}},
    };
    QCOMPARE(serverSheet(book, name), found);
}

void TstSheetUpdate::rowsWithProblemsComeBackAsASheet_data()
{
    QTest::addColumn<QString>("source");
    // The ending of the source decides the format of the sheet that is given back.
    QTest::newRow("a workbook gives a workbook") << "台账.xlsx";
    QTest::newRow("a CSV file gives a CSV file") << "台账.csv";
}

void TstSheetUpdate::rowsWithProblemsComeBackAsASheet()
{
    QFETCH(QString, source);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    addServer(db, "10.0.0.9");
    QTemporaryDir dir;
    const QString sourcePath = dir.filePath(source);
    // The source file is never written to the directory. The window works from the tables passed
    // in, and the path only supplies the folder, name and ending for the sheet given back.
    SheetImportWindow w(db, sourcePath, {sheet(kTroubledRows)});
    w.findChild<QRadioButton *>(SheetImportNames::goodRows)->setChecked(true);
    // Rows 3 and 9 are good and name 甲公司 and 新客户, neither of them stored yet, hence 2 servers and
    // 2 customers. The 6 rows are 4, 5, 6, 7, 8 and 10.
    QCOMPARE(w.findChild<QLabel *>(SheetImportNames::summary)->text(),
             QStringLiteral("将导入 2 台服务器，新建 2 个客户；6 行有问题，导入时另存为表格，改好后可再导入。"));
    // For 台账.xlsx this is 台账-有问题的行.xlsx.
    const QString rejects =
        dir.filePath(QFileInfo(source).completeBaseName() + "-有问题的行." + QFileInfo(source).suffix());
    // Asked where: the chooser offers that name beside the source; a name typed without an ending
    // gets the source's.
    FileDialog::clearAsked();
    // The answer has to be in place before importRows(), which asks for the file name while it
    // runs.
    FileDialog::setNextFileName(dir.filePath(QFileInfo(source).completeBaseName() + "-有问题的行"));
    QVERIFY(w.importRows());
    QCOMPARE(FileDialog::asked().size(), 1);
    QCOMPARE(FileDialog::asked()[0].proposed, rejects);
    QVERIFY(QFileInfo::exists(rejects));
    QCOMPARE(reg.count("data"), 3);
    QCOMPARE(MessageBox::shown().size(), 1);
    QVERIFY(MessageBox::shown()[0].text.contains(QStringLiteral("6 行有问题，已另存到")));
    // The sheet to fix: the header with 问题 after it, each row as the source had it.
    QString error;
    // Read through the window's own reader, which picks the format by itself, so both data rows
    // share the checks below.
    const std::optional<std::vector<SheetTable>> back = SheetImportWindow::readFile(rejects, &error);
    QVERIFY2(back, qPrintable(error));
    QList<QStringList> rows;
    for (const SheetRow &r : back->front().rows)
        rows << r.toStringList();
    // One header and six problem rows. The title line 服务器清单 above the header isn't carried over.
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[0], (QStringList{"编号", "服务器IP", "到期时间", "客户", "备注", "问题"}));
    QCOMPARE(rows[1], (QStringList{"A2", "10.0.0.9", "2027-02-02", "甲公司", "", "已存在"}));
    // The rows keep the order of the sheet, so position 3 holds row 6. The faulty date stands in
    // its cell as it was typed, not emptied or converted.
    QCOMPARE(rows[3], (QStringList{"A4", "10.0.0.4", "20261304", "甲公司", "", "到期时间不是日期：20261304"}));
    QCOMPARE(rows[6], (QStringList{"合计", "7 台", "", "", "", "合计行，不是服务器（7 台）"}));
    // Fixed and imported again: the 问题 column is one more the import leaves alone.
    rows[3][2] = "2026-12-31";
    rows[4][4] = "改好了";
    QList<QStringList> fixed{rows[0], rows[3], rows[4]};
    // The strictest mode, so an empty list of problems shows that the added 问题 column and its old
    // texts do no harm.
    const Read<SheetPlan> again = plan(db, sheet(fixed), SheetMode::RefuseAll);
    QVERIFY(again.ok());
    QVERIFY(again.value.problems.empty());
    QVERIFY(store(db, again.value).ok());
    QCOMPARE(storedServer(db, "10.0.0.4").expires, QStringLiteral("2026-12-31"));
    // The 3 from the first import and the 2 corrected rows.
    QCOMPARE(reg.count("data"), 5);
}

// The same sheet is planned with blankClears off and on. Changes are expected field by field in
// sheet order, while unchanged counts whole servers.
void TstSheetUpdate::updateStoredServers_data()
{
    QTest::addColumn<bool>("blankClears");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("unchanged");
    QTest::newRow("an empty cell leaves the field")
        << false << QStringList{"10.0.0.1 到期时间: 2026-01-01 → 2027-01-01", "10.0.0.1 客户: 甲公司 → 乙公司"} << 2;
    QTest::newRow("空白单元格清空该字段") << true << QStringList{"10.0.0.1 到期时间: 2026-01-01 → 2027-01-01",
                                                                 "10.0.0.1 客户: 甲公司 → 乙公司",
                                                                 "10.0.0.1 备注: 旧备注 → ",
                                                                 "10.0.0.3 到期时间: 2026-05-05 → ",
                                                                 "10.0.0.3 客户: 甲公司 → 默认客户",
                                                                 "10.0.0.3 备注: 保留 → "}
                                          << 1;
}

void TstSheetUpdate::updateStoredServers()
{
    QFETCH(bool, blankClears);
    QFETCH(QStringList, changes);
    QFETCH(int, unchanged);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // Stored beforehand so that 乙公司 is the only customer the plan has to create.
    QVERIFY(db.addCustomer("甲公司", "").ok());
    const QList<QStringList> storedRows{{"10.0.0.1", "A01", "2026-01-01", "甲公司", "旧备注"},
                                        {"10.0.0.2", "A02", "2026/3/1", "甲公司", "r2"},
                                        {"10.0.0.3", "A03", "2026-05-05", "甲公司", "保留"}};
    for (const QStringList &r : storedRows) {
        ServerRecord s;
        s.ip = r[0];
        s.cabinet = r[1];
        s.expires = r[2];
        s.customer = r[3];
        s.remark = r[4];
        QVERIFY(db.addServer(s).ok());
    }
    // 10.0.0.2's date is the same day in another spelling: no change.
    const SheetTable table = sheet({{"服务器IP", "到期时间", "客户", "备注"},
                                    {"10.0.0.1", "2027-01-01", "乙公司", ""},
                                    {"10.0.0.2", "2026-03-01", "甲公司", "r2"},
                                    {"10.0.0.3", "", "", ""},
                                    {"10.0.0.4", "2027-04-04", "甲公司", "新的"}});
    const Read<SheetPlan> p = plan(db, table, SheetMode::UpdateStored, blankClears);
    QVERIFY(p.ok());
    QVERIFY(p.value.problems.empty());
    QCOMPARE(changeLines(p.value), changes);
    // Together with the changed servers and the one new server this accounts for the four rows: 1
    // + 2 + 1 without clearing, 2 + 1 + 1 with it.
    QCOMPARE(p.value.unchanged, unchanged);
    QCOMPARE(int(p.value.toStore.size()), 1);
    QCOMPARE(p.value.newCustomers, QStringList{"乙公司"});
    QVERIFY(store(db, p.value).ok());
    const ServerRecord one = storedServer(db, "10.0.0.1");
    QCOMPARE(one.expires, QStringLiteral("2027-01-01"));
    QCOMPARE(one.customer, QStringLiteral("乙公司"));
    QCOMPARE(one.cabinet, QStringLiteral("A01")); // no column: untouched
    QCOMPARE(one.remark, blankClears ? QString() : QStringLiteral("旧备注"));
    // Dates are compared as days, and a server without a change isn't written, so the stored
    // spelling with slashes survives.
    QCOMPARE(storedServer(db, "10.0.0.2").expires, QStringLiteral("2026/3/1")); // not rewritten
    QCOMPARE(storedServer(db, "10.0.0.3").expires, blankClears ? QString() : QStringLiteral("2026-05-05"));
    QCOMPARE(storedServer(db, "10.0.0.4").remark, QStringLiteral("新的"));
    QVERIFY(db.customerNames().value.contains("乙公司"));
    // Each server changed is one entry in the history, as from the modify window.
    QCOMPARE(changesInHistory(db, "10.0.0.1"), 1);
    QCOMPARE(changesInHistory(db, "10.0.0.2"), 0);
    // Clearing touches three fields of this server, yet they make a single entry.
    QCOMPARE(changesInHistory(db, "10.0.0.3"), blankClears ? 1 : 0);
    // The same sheet once more changes nothing.
    const Read<SheetPlan> again = plan(db, table, SheetMode::UpdateStored, blankClears);
    QVERIFY(again.value.changes.empty());
    QCOMPARE(again.value.unchanged, 4); // 10.0.0.4 too, stored now
}

// Checks that a plan gone stale is refused as a whole: first straight at the database through
// store(), then through the window, which has to report it and recover without a new choice by the
// user.
void TstSheetUpdate::anotherDeskChangesDuringAnUpdate()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    for (const QString ip : {"10.0.0.1", "10.0.0.2"})
        addServer(db, ip, "2026-01-01", "原来的");
    // There is no 备注 column, so the remarks changed from outside aren't part of the plan and must
    // still be there at the end.
    const SheetTable table = sheet(
        {{"服务器IP", "到期时间"}, {"10.0.0.1", "2027-01-01"}, {"10.0.0.2", "2027-01-01"}, {"10.0.0.3", "2027-01-01"}});
    const Read<SheetPlan> p = plan(db, table, SheetMode::UpdateStored);
    QCOMPARE(int(p.value.changes.size()), 2);
    // Another desk saves 10.0.0.2 between the preview and 导入 (a field the sheet does not touch).
    QVERIFY(reg.exec("UPDATE data SET F_BZ = '另一台电脑改的' WHERE F_IP = '10.0.0.2'"));
    const Status s = store(db, p.value);
    QCOMPARE(s.fault, Fault::Changed);
    // For this fault the reason holds the bare IP. The window builds its sentence around it.
    QCOMPARE(s.reason, QStringLiteral("10.0.0.2"));
    // Nothing stored: not the first change, not the new server.
    QCOMPARE(storedServer(db, "10.0.0.1").expires, QStringLiteral("2026-01-01"));
    QCOMPARE(reg.count("data"), 2);
    QCOMPARE(changesInHistory(db, "10.0.0.1"), 0);
    // In the window: said, naming the IP, and the changes read again.
    SheetImportWindow w(db, "/tmp/更新.csv", {table});
    w.findChild<QRadioButton *>(SheetImportNames::updateStored)->setChecked(true);
    w.findChild<QCheckBox *>(SheetImportNames::emptyToDefault)->setChecked(true); // 10.0.0.3 names none
    QVERIFY(reg.exec("UPDATE data SET F_BZ = '又改了' WHERE F_IP = '10.0.0.1'"));
    QVERIFY(!w.importRows());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown()[0].text,
             QStringLiteral("IP为 10.0.0.1 的服务器刚被其他人修改，没有存入任何数据，请重新检查。"));
    // The second try succeeds with no click in between, because the refused one has already made
    // the plan again from the register.
    QVERIFY(w.importRows());
    QCOMPARE(storedServer(db, "10.0.0.1").expires, QStringLiteral("2027-01-01"));
    QCOMPARE(storedServer(db, "10.0.0.1").remark, QStringLiteral("又改了"));
    QCOMPARE(reg.count("data"), 3);
}

// Covers where the extra lines go: after the remark from the sheet, or after the stored one when
// the remark cell is empty.
void TstSheetUpdate::extraColumnsIntoRemark_data()
{
    QTest::addColumn<bool>("extras");
    QTest::addColumn<SheetMode>("mode");
    QTest::addColumn<QString>("remark1"); // 10.0.0.1's 备注 afterwards (new, or stored as "原有")
    QTest::addColumn<QString>("remark2"); // 10.0.0.2's (its remark cell empty)
    QTest::newRow("off: the columns are left out") << false << SheetMode::RefuseAll << "机房A"
                                                   << "";
    QTest::newRow("new servers") << true << SheetMode::RefuseAll << "机房A\n带宽：100M\n联系人：张三\nE列：甲-01"
                                 << "带宽：20M";
    QTest::newRow("update: appended to what the sheet says, or to what is stored")
        << true << SheetMode::UpdateStored << "机房A\n带宽：100M\n联系人：张三\nE列：甲-01"
        << "原有\n带宽：20M";
}

void TstSheetUpdate::extraColumnsIntoRemark()
{
    QFETCH(bool, extras);
    QFETCH(SheetMode, mode);
    QFETCH(QString, remark1);
    QFETCH(QString, remark2);
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // Only the update rows start with stored servers; under RefuseAll a stored IP would be a
    // problem and the plan not storable.
    if (mode == SheetMode::UpdateStored)
        for (const QString ip : {"10.0.0.1", "10.0.0.2"})
            addServer(db, ip, {}, "原有");
    const SheetTable table = sheet({{"服务器IP", "备注", "带宽", "联系人", ""},
                                    {"10.0.0.1", "机房A", "100M", "张三", "甲-01"},
                                    {"10.0.0.2", "", "20M", "", ""}});
    const Read<SheetPlan> p = plan(db, table, mode, false, extras);
    QVERIFY(p.ok());
    QVERIFY(p.value.storable());
    QVERIFY(store(db, p.value).ok());
    QCOMPARE(storedServer(db, "10.0.0.1").remark, remark1);
    QCOMPARE(storedServer(db, "10.0.0.2").remark, remark2);
    // Imported again with update: the lines are there already, nothing changes.
    const Read<SheetPlan> again = plan(db, table, SheetMode::UpdateStored, false, extras);
    QVERIFY(again.value.changes.empty());
}

// Follows one update through the window: which controls are enabled, what the preview lists, what
// the summary and the closing message count.
void TstSheetUpdate::updatePreviewInTheWindow()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    addServer(db, "10.0.0.1", "2026-01-01", "旧备注");
    const SheetTable table =
        sheet({{"服务器IP", "到期时间", "备注"}, {"10.0.0.1", "2027-01-01", "新备注"}, {"10.0.0.2", "2027-02-02", ""}});
    SheetImportWindow w(db, "/tmp/更新.xlsx", {table});
    w.findChild<QCheckBox *>(SheetImportNames::emptyToDefault)->setChecked(true); // 10.0.0.2 names no customer
    auto *blank = w.findChild<QCheckBox *>(SheetImportNames::blankClears);
    QVERIFY(!blank->isEnabled());                                                      // only with updating
    QVERIFY(!w.findChild<QPushButton *>(SheetImportNames::importButton)->isEnabled()); // 10.0.0.1 is stored
    w.findChild<QRadioButton *>(SheetImportNames::updateStored)->setChecked(true);
    QVERIFY(blank->isEnabled());
    auto *pages = w.findChild<QTabWidget *>(SheetImportNames::pages);
    auto *changes = w.findChild<QTableWidget *>(SheetImportNames::changes);
    // Choosing the update mode brings the page with the changes to the front by itself.
    QCOMPARE(pages->currentWidget(), changes);
    QCOMPARE(pages->tabText(pages->currentIndex()), QStringLiteral("将要更新的服务器（1 台）"));
    QList<QStringList> lines;
    for (int r = 0; r < changes->rowCount(); ++r) {
        QStringList line;
        for (int c = 0; c < changes->columnCount(); ++c)
            line << changes->item(r, c)->text();
        lines << line;
    }
    // The columns are sheet row, IP, field, old value and new value. Two changed fields make two
    // lines, while the tab title above counts servers and says 1.
    QCOMPARE(lines, (QList<QStringList>{{"2", "10.0.0.1", "到期时间", "2026-01-01", "2027-01-01"},
                                        {"2", "10.0.0.1", "备注", "旧备注", "新备注"}}));
    QCOMPARE(w.findChild<QLabel *>(SheetImportNames::summary)->text(),
             QStringLiteral("将更新 1 台服务器（另有 0 行与已存的相同），导入 1 台新服务器，新建 0 个客户。"));
    QVERIFY(w.importRows());
    QCOMPARE(MessageBox::shown().back().text, QStringLiteral("已更新 1 台服务器，导入 1 台新服务器，新建 0 个客户。"));
    QCOMPARE(storedServer(db, "10.0.0.1").remark, QStringLiteral("新备注"));
    QCOMPARE(reg.count("data"), 2);
}

namespace {
// The register as the LibreOffice fixture's source sheet holds it.
void storeSource(RegisterDb &db)
{
    QString error;
    const std::optional<SheetTable> source = readCsvFile(kSheets + "/servers-libreoffice.source.csv", &error);
    QVERIFY2(source, qPrintable(error));
    // Needs an empty register: under RefuseAll, servers stored earlier would be reported as
    // problems.
    const Read<SheetPlan> p = plan(db, *source, SheetMode::RefuseAll);
    QVERIFY(p.ok());
    QVERIFY(p.value.problems.empty());
    QVERIFY(store(db, p.value).ok());
}

// The 100 servers whose 到期时间 differs between the register and the sheet, and the one remark.
struct Edits {
    // Holds the values of whichever side was edited: the register in the LibreOffice test, the
    // workbook in the export test. checkRoundTrip() is told which side that is.
    QHash<QString, QString> expires; // IP -> the other 到期时间
    QString remarkIp;
    QString remark;
};

// Takes the first 100 servers with a readable date and moves each date by one year, then searches
// from the end for a server with a remark. With fewer suitable servers the count of 101 in
// checkRoundTrip() fails.
Edits chooseEdits(RegisterDb &db)
{
    Edits edits;
    const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery{});
    const Read<std::vector<ServerRecord>> all = db.servers(keys.value);
    for (const ServerRecord &s : all.value) {
        // Tested before inserting, so the loop ends with exactly 100 entries.
        if (edits.expires.size() == 100)
            break;
        // Dates in another spelling are passed over, so each edit differs by a real year and not
        // just in its form. 2028-02-29 would become 2029-02-28, which is still a change.
        const QDate d = QDate::fromString(s.expires, "yyyy-MM-dd");
        if (d.isValid())
            edits.expires.insert(s.ip, d.addYears(1).toString("yyyy-MM-dd"));
    }
    // A remark the sheet has (an empty cell would leave the stored one).
    for (auto s = all.value.rbegin(); s != all.value.rend(); ++s)
        if (!s->remark.isEmpty() && !edits.expires.contains(s->ip)) {
            // This server isn't among the 100, so no server has two changed fields;
            // checkRoundTrip() relies on one field for each change.
            edits.remarkIp = s->ip;
            edits.remark = s->remark + "（已续约）";
            break;
        }
    return edits;
}

// Imports the workbook as an update and expects the edits as the only differences. With
// sheetHoldsEdits the edited values are the new ones and appear in c.after; otherwise the register
// has them and they appear in c.before.
void checkRoundTrip(RegisterDb &db, const QString &workbook, const Edits &edits, bool sheetHoldsEdits)
{
    QString error;
    const std::optional<std::vector<SheetTable>> book = SheetImportWindow::readFile(workbook, &error);
    QVERIFY2(book, qPrintable(error));
    // Points into book, which must stay alive to the end of the function. If several sheets have
    // field 1, the IP, the last of them is used.
    const SheetTable *table = nullptr;
    for (const SheetTable &t : *book)
        if (findHeader(t) && findHeader(t)->has(1))
            table = &t;
    QVERIFY(table);
    const Read<SheetPlan> p = plan(db, *table, SheetMode::UpdateStored);
    QVERIFY(p.ok());
    QVERIFY(p.value.problems.empty());
    QVERIFY(p.value.toStore.empty());
    // Exactly the 101 changes: 100 到期时间 and one 备注.
    QCOMPARE(int(p.value.changes.size()), 101);
    int expiries = 0;
    for (const SheetChange &c : p.value.changes) {
        QCOMPARE(c.fields.size(), size_t(1));
        // Fields are numbered by their place in listColumns(): 4 is 到期时间, 7 is 备注.
        if (c.fields[0] == 4) {
            QVERIFY2(edits.expires.contains(c.before.ip), qPrintable(c.before.ip));
            const QString edited = edits.expires.value(c.before.ip);
            QCOMPARE(sheetHoldsEdits ? c.after.expires : c.before.expires, edited);
            ++expiries;
        } else {
            QCOMPARE(c.fields[0], 7);
            QCOMPARE(c.before.ip, edits.remarkIp);
            QCOMPARE(sheetHoldsEdits ? c.after.remark : c.before.remark, edits.remark);
        }
    }
    QCOMPARE(expiries, 100);
    // Where the register was edited first, through modifyServers(), each server already has one 修改
    // entry and this adds the second; otherwise this is the first. That is the 2 and the 1 below.
    QVERIFY(store(db, p.value).ok());
    // Each in the history, and nothing left to change.
    for (const QString &ip : edits.expires.keys())
        QCOMPARE(changesInHistory(db, ip), sheetHoldsEdits ? 1 : 2);
    QVERIFY(plan(db, *table, SheetMode::UpdateStored).value.changes.empty());
}
} // namespace

// With leaveOutProblems an update no longer stops at problems: the good rows are stored and the
// others written to a file. The window is then used again, with the same sheet, to see one problem
// disappear.
void TstSheetUpdate::updateLeavesTheRowsWithProblemsOut()
{
    // A team's ordinary sheet: 长期 for a date, an IP twice, a row naming no customer, a 合计 row.
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.addCustomer("甲公司", "").ok());
    addServer(db, "10.0.0.1", "2026-01-01", "旧");
    // Row 2 is an update and row 7 a new server. Problems are row 3 (no date), rows 4 and 5 (same
    // IP), row 6 (no customer) and row 8 (the footer).
    const SheetTable table = sheet({{"服务器IP", "到期时间", "客户"},
                                    {"10.0.0.1", "2027-01-01", "甲公司"},
                                    {"10.0.0.2", "长期", "甲公司"},
                                    {"10.0.0.3", "2027-03-03", "甲公司"},
                                    {"10.0.0.3", "2027-03-03", "甲公司"},
                                    {"10.0.0.4", "2027-04-04", ""},
                                    {"10.0.0.5", "2027-05-05", "甲公司"},
                                    {"合计", "", ""}});
    SheetImportWindow w(db, "/tmp/团队.xlsx", {table});
    auto *update = w.findChild<QRadioButton *>(SheetImportNames::updateStored);
    auto *leaveOut = w.findChild<QCheckBox *>(SheetImportNames::leaveOutProblems);
    auto *importButton = w.findChild<QPushButton *>(SheetImportNames::importButton);
    QVERIFY(!leaveOut->isEnabled()); // only with updating
    update->setChecked(true);
    // Choosing the update alone isn't enough: the five problems keep the import closed until they
    // are left out.
    QVERIFY(!importButton->isEnabled());
    QVERIFY(leaveOut->isEnabled());
    leaveOut->setChecked(true);
    QVERIFY(importButton->isEnabled());
    QStringList problems;
    for (const SheetProblem &p : w.plan().problems)
        problems << QStringLiteral("%1 %2").arg(p.sheetRow).arg(p.what);
    QCOMPARE(problems.size(), 5);
    QVERIFY2(problems.contains("6 客户名称为空"), qPrintable(problems.join('|')));
    QVERIFY2(problems.filter("表格中重复").size() == 2, qPrintable(problems.join('|')));
    QVERIFY(w.findChild<QLabel *>(SheetImportNames::summary)->text().contains("5 行有问题"));
    QTemporaryDir dir;
    const QString rejects = dir.filePath("问题行.csv");
    // The file for the rows with problems is named here directly, where
    // rowsWithProblemsComeBackAsASheet answers the chooser.
    QVERIFY(w.importRows(rejects));
    QCOMPARE(storedServer(db, "10.0.0.1").expires, QStringLiteral("2027-01-01"));
    QCOMPARE(storedServer(db, "10.0.0.5").expires, QStringLiteral("2027-05-05"));
    QCOMPARE(reg.count("data"), 2);
    // The header and the five problem rows.
    QCOMPARE(csvRows(rejects).size(), 6);
    // Put under 默认客户 when the user says so: then only that row's problem is gone.
    w.findChild<QCheckBox *>(SheetImportNames::emptyToDefault)->setChecked(true);
    QCOMPARE(int(w.plan().problems.size()), 4);
    QCOMPARE(w.plan().toStore.size(), size_t(1));
    QCOMPARE(w.plan().toStore.front().server.customer, QStringLiteral("默认客户"));
}

void TstSheetUpdate::leftOutColumnsStayOutAndChoicesAreRemembered()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    QVERIFY(db.addCustomer("甲公司", "").ok());
    addServer(db, "10.0.0.1", "2026-01-01", "旧");
    // The mapping table has one row for each column of the sheet, counted from 0, with the choice
    // as a combo box in its third column. The cast gives null if that cell holds something else.
    auto mapping = [](SheetImportWindow &w, int column) {
        return qobject_cast<QComboBox *>(w.findChild<QTableWidget *>(SheetImportNames::mapping)->cellWidget(column, 2));
    };
    const SheetTable first = sheet({{"序号", "服务器IP", "到期时间", "带宽", "客户"},
                                    {"1", "10.0.0.1", "2027-01-01", "100M", "甲公司"},
                                    {"2", "10.0.0.2", "2027-02-02", "10M", "甲公司"}});
    {
        // This window lives in its own block and is gone before the second one opens, so the
        // second can only show choices that were remembered.
        SheetImportWindow w(db, "/tmp/一.xlsx", {first});
        w.findChild<QCheckBox *>(SheetImportNames::extraToRemark)->setChecked(true);
        // The columns of no field show what happens to them; 序号 is then left out by hand.
        QCOMPARE(mapping(w, 0)->currentText(), QStringLiteral("（追加到备注）"));
        QCOMPARE(mapping(w, 3)->currentText(), QStringLiteral("（追加到备注）"));
        // The first entry is （不导入）, as the next line confirms. It overrides extraToRemark for this
        // column alone.
        mapping(w, 0)->setCurrentIndex(0);
        QCOMPARE(mapping(w, 0)->currentText(), QStringLiteral("（不导入）"));
        w.findChild<QRadioButton *>(SheetImportNames::updateStored)->setChecked(true);
        QCOMPARE(w.plan().changes.size(), size_t(1));
        // The sheet has no 备注 column, so the line is added to the stored 旧. The 1 from 序号 is
        // missing, as that column was left out.
        QCOMPARE(w.plan().changes.front().after.remark, QStringLiteral("旧\n带宽：100M"));
        QCOMPARE(w.plan().toStore.front().server.remark, QStringLiteral("带宽：10M"));
        QVERIFY(w.importRows());
    }
    // The next import, of another sheet with the same headers, starts from the same choices.
    const SheetTable second =
        sheet({{"服务器IP", "序号", "带宽", "到期时间", "客户"}, {"10.0.0.3", "3", "1G", "2027-03-03", "甲公司"}});
    SheetImportWindow w(db, "/tmp/二.xlsx", {second});
    QVERIFY(w.findChild<QRadioButton *>(SheetImportNames::updateStored)->isChecked());
    QVERIFY(w.findChild<QCheckBox *>(SheetImportNames::extraToRemark)->isChecked());
    QCOMPARE(mapping(w, 1)->currentText(), QStringLiteral("（不导入）"));
    QCOMPARE(mapping(w, 2)->currentText(), QStringLiteral("（追加到备注）"));
    QCOMPARE(w.plan().toStore.front().server.remark, QStringLiteral("带宽：1G"));
}

void TstSheetUpdate::roundTripThroughLibreOffice()
{
    if (!QFile::exists(kSheets))
        QSKIP("the shared fixtures are not beside this tree");
    // The register holds the fixture's servers with 100 到期时间 and one remark changed since
    // LibreOffice wrote the workbook: importing it with update brings exactly those back.
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    storeSource(db);
    // Must follow storeSource(), as the edits are picked from what the register holds.
    const Edits edits = chooseEdits(db);
    std::vector<std::pair<ServerRecord, ServerRecord>> changed;
    for (const QString &ip : edits.expires.keys()) {
        // s stays as it was read and t gets the new date: modifyServers() takes pairs of before
        // and after.
        ServerRecord s = storedServer(db, ip);
        ServerRecord t = s;
        t.expires = edits.expires.value(ip);
        changed.emplace_back(s, t);
    }
    ServerRecord r = storedServer(db, edits.remarkIp);
    ServerRecord rt = r;
    rt.remark = edits.remark;
    changed.emplace_back(r, rt);
    // Puts the register ahead of the workbook and leaves one 修改 entry for each server, which
    // checkRoundTrip() counts on.
    QVERIFY(db.modifyServers(changed).ok());
    // The workbook holds the older values, so the import takes the register back to them.
    checkRoundTrip(db, kSheets + "/servers-libreoffice.xlsx", edits, false);
}

void TstSheetUpdate::roundTripThroughOwnExport()
{
    if (!QFile::exists(kSheets))
        QSKIP("the shared fixtures are not beside this tree");
    QProcess probe;
    // Tries the import that the script needs. A missing interpreter ends in waitForFinished()
    // returning false, a missing module in an exit code other than 0; both skip the test.
    probe.start("/usr/bin/python3", {"-c", "import openpyxl"});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        QSKIP("python3-openpyxl is not installed (scripts/install-deps.sh installs it for the tests)");
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    storeSource(db);
    const Edits edits = chooseEdits(db);
    // Exported as the list shows them, then changed by another program (openpyxl) and saved.
    QTemporaryDir dir;
    const QString path = dir.filePath("服务器列表.xlsx");
    const Read<std::vector<qint64>> keys = db.serverKeys(ServerQuery{});
    // Exported while the register is unedited. Here the edits go into the workbook only, the
    // reverse of the LibreOffice test.
    QVERIFY(exportServers(db, keys.value, path, ExportFormat::Xlsx).status.ok());
    QString script = "import sys, datetime, openpyxl\n"
                     "book = openpyxl.load_workbook(sys.argv[1])\n"
                     "sheet = book.active\n"
                     "edits = {}\n";
    // Writes one line of Python for each server. The dates become datetime values, so the workbook
    // gets real date cells and not text, and the import has to turn them back into yyyy-MM-dd.
    for (const QString &ip : edits.expires.keys())
        script += QStringLiteral("edits['%1'] = datetime.datetime.strptime('%2', '%Y-%m-%d')\n")
                      .arg(ip, edits.expires.value(ip));
    // Skips the header row. Positions 1, 4 and 7 count from 0 and match the fields IP, 到期时间 and
    // 备注. The remark becomes a quoted Python string: backslashes are doubled first, because doing
    // it later would also double those added for quotes and line breaks.
    script +=
        QStringLiteral("for row in sheet.iter_rows(min_row=2):\n"
                       "    ip = row[1].value\n"
                       "    if ip in edits:\n"
                       "        row[4].value = edits[ip]\n"
                       "        row[4].number_format = 'yyyy-mm-dd'\n"
                       "    if ip == '%1':\n"
                       "        row[7].value = %2\n"
                       "book.save(sys.argv[1])\n")
            .arg(edits.remarkIp,
                 "'" + QString(edits.remark).replace("\\", "\\\\").replace("'", "\\'").replace("\n", "\\n") + "'");
    QProcess edit;
    // With -c the arguments after the script start at sys.argv[1], so path is the file the script
    // both loads and saves.
    edit.start("/usr/bin/python3", {"-c", script, path});
    QVERIFY(edit.waitForFinished(120000));
    QVERIFY2(edit.exitCode() == 0, edit.readAllStandardError().constData());
    checkRoundTrip(db, path, edits, true);
}

void TstSheetUpdate::commandLine()
{
    TempRegister reg;
    RegisterDb db;
    QVERIFY(db.open(reg.dbPath()).ok());
    // The tab in the remark is there for the tab-separated output at the end.
    addServer(db, "10.0.0.1", "2026-01-01", "甲\t乙");
    QTemporaryDir dir;
    const QString csv = dir.filePath("表.csv");
    QVERIFY(writeTextTable(csv, ExportFormat::Csv, "表",
                           {{"服务器IP", "到期时间", "备注", "带宽"},
                            {"10.0.0.1", "2027-01-01", "", "10M"},
                            {"10.0.0.2", "20270202", "新", ""},
                            {"待分配", "", "", ""}})
                .ok());
    // Starts the program for the shared register and sheet and returns exit code and standard
    // output; err, when given, receives the error stream. --empty-customer-default is always
    // passed, so a row without a customer is no problem in these runs.
    auto run = [&](const QStringList &args, QString *err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"),
                QStringList{"import-sheet", reg.dbPath(), csv, "--empty-customer-default"} + args);
        p.waitForFinished(120000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return std::pair<int, QString>(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    QString err;
    // Updating is refused while a row has a problem; the problem named.
    auto [code, out] = run({"--update", "--dry-run"}, &err);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(QStringLiteral("4\t待分配\t不是IP地址：待分配\n")), qPrintable(err));
    // Only the good rows, the other one written to fix.
    const QString rejects = dir.filePath("问题行.csv");
    std::tie(code, out) = run({"--good-rows", rejects, "--skip-existing"}, &err);
    QCOMPARE(code, 2); // skipping the stored ones leaves no problem rows to give back for them
    // Updating, the rows with problems left out and given back: 10.0.0.1 updated, 10.0.0.2 added.
    {
        TempRegister other;
        RegisterDb otherDb;
        QVERIFY(otherDb.open(other.dbPath()).ok());
        addServer(otherDb, "10.0.0.1", "2026-01-01", "甲\t乙");
        const QString back = dir.filePath("更新时的问题行.csv");
        QProcess q;
        // Started without run(), because --empty-customer-default has to be absent here.
        q.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"),
                {"import-sheet", other.dbPath(), csv, "--update", "--good-rows", back});
        QVERIFY(q.waitForFinished(120000));
        const QString said = QString::fromUtf8(q.readAllStandardError());
        // No customer for the new 10.0.0.2 is a problem too unless 默认客户 is asked for.
        QCOMPARE(q.exitCode(), 0);
        QVERIFY2(said.contains(QStringLiteral("3\t10.0.0.2\t客户名称为空")), qPrintable(said));
        QCOMPARE(storedServer(otherDb, "10.0.0.1").expires, QStringLiteral("2027-01-01"));
        QCOMPARE(other.count("data"), 1);
        const QList<QStringList> given = csvRows(back);
        QCOMPARE(given.size(), 3);
        QCOMPARE(given[1].last(), QStringLiteral("客户名称为空"));
        // A row with two problems gets both in its one 问题 cell, joined by ；.
        QCOMPARE(given[2].last(), QStringLiteral("不是IP地址：待分配；客户名称为空"));
    }
    // A dry run succeeds but leaves neither the file of problem rows nor a new server behind; the
    // same call without --dry-run follows and does both.
    std::tie(code, out) = run({"--good-rows", rejects, "--extra-to-remark", "--dry-run"}, &err);
    QCOMPARE(code, 0);
    QVERIFY(!QFile::exists(rejects));
    QCOMPARE(reg.count("data"), 1);
    std::tie(code, out) = run({"--good-rows", rejects, "--extra-to-remark"}, &err);
    QCOMPARE(code, 0);
    QCOMPARE(reg.count("data"), 2);
    QCOMPARE(storedServer(db, "10.0.0.2").expires, QStringLiteral("2027-02-02"));
    // The 带宽 cell of this row is empty, so --extra-to-remark adds no line.
    QCOMPARE(storedServer(db, "10.0.0.2").remark, QStringLiteral("新"));
    QString error;
    const std::optional<SheetTable> back = readCsvFile(rejects, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->rows.size(), 3);
    QCOMPARE(back->rows[1].toStringList(), (QStringList{"10.0.0.1", "2027-01-01", "", "10M", "已存在"}));
    QCOMPARE(back->rows[2].toStringList(), (QStringList{"待分配", "", "", "", "不是IP地址：待分配"}));
    // Updating, a dry run: every change as a tab-separated line, nothing stored.
    const QString fixed = dir.filePath("改好.csv");
    QVERIFY(writeTextTable(
                fixed, ExportFormat::Csv, "表",
                {{"服务器IP", "到期时间", "备注"}, {"10.0.0.1", "2027-01-01", ""}, {"10.0.0.2", "2027-02-02", "新"}})
                .ok());
    QProcess p;
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"import-sheet", reg.dbPath(), fixed, "--update",
                                                           "--blank-clears", "--dry-run", "--empty-customer-default"});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QStringLiteral("row\tIP\tfield\told\tnew\n2\t10.0.0.1\t到期时间\t2026-01-01\t2027-01-01\n"
                            "2\t10.0.0.1\t备注\t甲 乙\t\n"));
    QCOMPARE(storedServer(db, "10.0.0.1").expires, QStringLiteral("2026-01-01"));
    // Without --blank-clears this time, so the empty 备注 cell changes nothing. The missing customer
    // column doesn't matter, as both servers are stored.
    p.start(QStringLiteral(KAVRO_BINARY_DIR "/kavro-db"), {"import-sheet", reg.dbPath(), fixed, "--update"});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(storedServer(db, "10.0.0.1").expires, QStringLiteral("2027-01-01"));
    QCOMPARE(storedServer(db, "10.0.0.1").remark, QStringLiteral("甲\t乙")); // an empty cell left it
}

// Supplies main() with the application object that the windows need. The moc include below is
// required because the class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TstSheetUpdate)
#include "tst_sheetupdate.moc"
