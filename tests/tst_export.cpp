// Exporting the list shown: CSV read back byte for byte, XLSX read back from its sheet XML, from the
// main window and from `kavro-db export`.
#include "core/fileops/exporter.h"
#include "core/platform.h"
#include "mainwin/mainwindow.h"
#include "mainwin/mainwindow_names.h"
#include "testsupport.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"
#include "widgets/reportlist.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace {
// The build passes KAVRO_BINARY_DIR as a string literal, which the compiler joins to "/kavro-db";
// the macro must therefore expand to quoted text.
const QString kTool = QStringLiteral(KAVRO_BINARY_DIR "/kavro-db");
// The eight titles in column order, which the tests below also use as cell indexes: 编号 is 0, 服务器IP
// 1, 上架时间 3, 到期时间 4, 备注 7. The byte order mark is not part of it, so a test either puts the mark
// in front or cuts three bytes off the file.
const QString kHeaderCsv = QStringLiteral("编号,服务器IP,所在机柜,上架时间,到期时间,下架时间,客户,备注\r\n");

// One cell of a sheet as stored: its text (or number), whether it is a string, and its style.
struct Cell {
    // For a number this is the digits as they stand in the XML, not yet a date; excelDate() turns
    // them into one.
    QString value;
    // True only for a cell marked t="inlineStr"; a number, or a cell filled in for a gap, stays
    // false.
    bool string = false;
    // Index taken from the cell's s attribute. A cell without the attribute gives 0, so the tests
    // take "not 0" to mean that some formatting was set.
    int style = 0;
};
using Sheet = QList<QList<Cell>>;

// One member of a workbook's ZIP, read with libzip (nothing at all when it cannot be read).
QByteArray unzipped(const QString &xlsx, const QString &member)
{
    int code = 0;
    // zip_discard closes the archive without writing to it. A failed open leaves the pointer null,
    // and unique_ptr then calls no deleter.
    std::unique_ptr<zip_t, void (*)(zip_t *)> archive(zip_open(platform::cPath(xlsx).constData(), ZIP_RDONLY, &code),
                                                      zip_discard);
    zip_stat_t stat;
    // The null test comes first because zip_stat needs an open archive. It also finds the member's
    // index and its unpacked size, both used below.
    if (!archive || zip_stat(archive.get(), member.toUtf8().constData(), 0, &stat) != 0)
        return {};
    // Declared after the archive so that it is destroyed before it: the member is closed while its
    // archive is still open.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen_index(archive.get(), stat.index, 0), zip_fclose);
    // Left unfilled because the read overwrites all of it. After a short read the array is
    // dropped, so no unset bytes reach a caller.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    // zip_fread returns the number of bytes read, or -1 on an error, so comparing it with the full
    // size catches both failures and short reads.
    if (!file || zip_fread(file.get(), bytes.data(), stat.size) != zip_int64_t(stat.size))
        return {};
    return bytes;
}

// A small reader of what the exporter writes: inline strings and numbers, row by row.
Sheet readSheet(const QString &xlsx, bool *formulas)
{
    Sheet rows;
    // An unreadable workbook gives an empty array here. The reader then stops with an error at
    // once and the sheet has no rows, which is why callers check the row count before they index.
    QXmlStreamReader xml(unzipped(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    Cell cell;
    // Set by each cell element and used by the text or value element inside it, which carries no
    // position of its own.
    int column = -1;
    *formulas = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("row")) {
            rows.append(QList<Cell>());
        } else if (name == QLatin1String("c")) {
            const QString ref = xml.attributes().value("r").toString();
            // Takes only the first letter of the reference: "H2" gives 7. That covers columns A to
            // Z, enough for the eight exported here; "AA1" would be taken for column 0.
            column = ref.at(0).unicode() - 'A';
            cell = {};
            cell.string = xml.attributes().value("t") == QLatin1String("inlineStr");
            cell.style = xml.attributes().value("s").toInt();
            // A sheet may leave out empty cells. If A1 is followed by D1, two blank cells are
            // added for B and C, so that the position in the list equals the column.
            while (rows.last().size() < column)
                rows.last().append(Cell{});
            rows.last().append(cell);
        } else if (name == QLatin1String("t") || name == QLatin1String("v")) {
            // Characters XML cannot hold as they are are written as _xHHHH_, as Excel reads them.
            const QString text = xml.readElementText();
            // Static, so the pattern is compiled once and not for each text read.
            static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
            QString decoded;
            // End of the last escape handled; the text between it and the next match is copied as
            // it is.
            qsizetype at = 0;
            for (const QRegularExpressionMatch &m : escaped.globalMatch(text)) {
                // Each escape stands for one UTF-16 unit. Matching goes from left to right without
                // overlap, so "_x005F_x0041_" becomes "_" followed by "x0041_", that is the
                // literal text "_x0041_", and is not decoded a second time.
                decoded += text.mid(at, m.capturedStart() - at) + QChar(m.captured(1).toUShort(nullptr, 16));
                at = m.capturedEnd();
            }
            // Adds what follows the last escape; without an escape, at is still 0 and the whole
            // text is taken. The index is valid because the enclosing cell element has already
            // extended the row up to this column.
            rows.last()[column].value = decoded + text.mid(at);
        } else if (name == QLatin1String("f")) {
            *formulas = true;
        }
    }
    return rows;
}

// Counts days from 1899-12-30, the base that matches spreadsheet serials from March 1900 on: 39775
// gives 2008-11-23. A fraction, the time of day, is dropped. Text that is no number counts as 0
// and gives the base date itself, so a comparison with the expected date fails.
QDate excelDate(const QString &serial)
{
    return QDate(1899, 12, 30).addDays(qint64(serial.toDouble()));
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails as an
// ordinary test failure.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so every case starts with the same three servers and a window of its own. Slots ending in _data
// only supply rows to the test of the same name.
class TstExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void chooserNamesTheFile_data();
    void chooserNamesTheFile();
    void cleanup();

    void filteredAndSortedListAsShown();
    void hostileTextsStayTexts();
    void datesReadableAndNot();
    void emptyList();
    void cancelledMidwayLeavesNothing();
    void whatAKilledExportLeftIsRemoved();
    void progressDialogCancels();
    void unwritableTargetSaysWhyAndLeavesNothing();
    void commandLine();
    void textLongerThanACellIsCutAndSaid();

private:
    // Declared before the window so that the window, which works in this register's folder, is
    // destroyed first.
    std::unique_ptr<TempRegister> m_reg;
    std::unique_ptr<MainWindow> m_main;
    QString out(const QString &name) const { return m_reg->programDir() + "/" + name; }
    // Hidden files are asked for as well, since a temporary file whose name starts with a dot
    // would otherwise go unseen on Unix.
    QStringList filesBesideTarget() const { return QDir(m_reg->programDir()).entryList(QDir::Files | QDir::Hidden); }
};

void TstExport::init()
{
    resetProgramState();
    m_reg = std::make_unique<TempRegister>();
    // Two servers share a customer and cabinet C1, the third differs in both. The dates cover
    // three readable spellings, an empty one, a word, and a date with month 13; one remark holds a
    // line break. Later tests rely on these values and on this order.
    QVERIFY(m_reg->exec("INSERT INTO data (F_KH, F_BH, F_IP, F_JG, F_SJ, F_DQ, F_XJ, F_BZ) VALUES "
                        "('甲公司', 'SV-9',  '10.0.0.1', 'C1', '2008-11-23', '2009/3/9', '', '第一行\r\n第二行'),"
                        "('乙公司', 'SV-10', '10.0.0.2', 'C2', '', 'soon', '', ''),"
                        "('甲公司', 'SV-2',  '10.0.0.3', 'C1', '2010年1月5日', '2009年13月1日', '', 'x')"));
    // Built after the rows are stored, so its first list already shows them. Tests that change the
    // rows later and export from the window call fillServerList() themselves.
    m_main = std::make_unique<MainWindow>(m_reg->programDir());
    waitForLists();
}

void TstExport::chooserNamesTheFile_data()
{
    QTest::addColumn<QString>("typed"); // empty: 取消
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    // In this row and the next the chosen filter supplies the ending.
    QTest::newRow("CSV chosen, no ending typed") << "清单"
                                                 << "CSV 文件 (*.csv)"
                                                 << "清单.csv";
    QTest::newRow("workbook chosen, no ending typed") << "清单"
                                                      << "Excel 工作簿 (*.xlsx)"
                                                      << "清单.xlsx";
    // Here the filter and the typed ending disagree, and the name must not become 清单.csv.xlsx.
    QTest::newRow("the typed ending wins") << "清单.csv"
                                           << "Excel 工作簿 (*.xlsx)"
                                           << "清单.csv";
    QTest::newRow("cancelled") << ""
                               << ""
                               << "";
}

void TstExport::chooserNamesTheFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    // Emptied so that the count checked after the export is that of this one call.
    FileDialog::clearAsked();
    // Files already in the folder, such as the register, are noted so that only what the export
    // adds is compared.
    const QStringList before = QDir(m_reg->programDir()).entryList(QDir::Files);
    // Prepares the chooser's answer in advance, so no dialog waits for a user. An empty typed name
    // is passed as a null string, which stands for cancelling.
    FileDialog::setNextFileName(typed.isEmpty() ? QString() : out(typed), filter);
    m_main->exportListAs();
    QCOMPARE(FileDialog::asked().size(), 1);
    QCOMPARE(FileDialog::asked()[0].caption, QStringLiteral("导出列表"));
    // Only the end of the path is compared, as the folder in front varies from run to run. The
    // proposal ends in .xlsx for each row, whatever filter is chosen afterwards.
    QVERIFY(FileDialog::asked()[0].proposed.endsWith(
        QStringLiteral("服务器列表-%1.xlsx").arg(QDate::currentDate().toString("yyyyMMdd"))));
    QStringList added = QDir(m_reg->programDir()).entryList(QDir::Files);
    for (const QString &file : before)
        added.removeAll(file);
    // Compares the whole list of added files, so an extra file fails the test just as an absent
    // one does.
    QCOMPARE(added, written.isEmpty() ? QStringList() : QStringList{written});
    QCOMPARE(MessageBox::shown().size(), written.isEmpty() ? 0 : 1);
}

void TstExport::cleanup()
{
    // The order matters: the window goes while the register it was opened on still exists.
    m_main.reset();
    m_reg.reset();
}

void TstExport::filteredAndSortedListAsShown()
{
    search(*m_main, 3, "C1");
    m_main->show();
    QHeaderView *header = m_main->serverList()->horizontalHeader();
    // Two clicks on the same header section: the second turns the ascending order round, so SV-9
    // comes before SV-2. commandLine() clicks once for ascending order.
    for (int i = 0; i < 2; ++i) // 编号, descending: numbers by value
        emit header->sectionClicked(0);
    QCOMPARE(listedIps(*m_main), (QStringList{"10.0.0.1", "10.0.0.3"}));
    QVERIFY(m_main->exportList(out("list.csv")));
    QCOMPARE(MessageBox::shown().last().text, "已导出 2 台服务器到：" + QDir::toNativeSeparators(out("list.csv")));
    // A finished export is reported with style 0x40; a failed one is expected with 0x10 further
    // down.
    QCOMPARE(MessageBox::shown().last().style, 0x40);
    // The line break inside the remark is kept and the field quoted, so one server may span two
    // lines. Dates appear as they were typed, even the one with month 13.
    QCOMPARE(fileBytes(out("list.csv")),
             QByteArray("\xEF\xBB\xBF") +
                 (kHeaderCsv + "SV-9,10.0.0.1,C1,2008-11-23,2009/3/9,,甲公司,\"第一行\r\n第二行\"\r\n"
                               "SV-2,10.0.0.3,C1,2010年1月5日,2009年13月1日,,甲公司,x\r\n")
                     .toUtf8());
    QVERIFY(m_main->exportList(out("list.xlsx")));
    // Starts as true so that the check can pass only if readSheet() has really set it to false.
    bool formulas = true;
    const Sheet sheet = readSheet(out("list.xlsx"), &formulas);
    QVERIFY(!formulas);
    // The title row and the two servers listed; the indexes used below rely on this count.
    QCOMPARE(sheet.size(), 3);
    QStringList titles;
    for (const Cell &c : sheet[0]) {
        titles << c.value;
        QVERIFY(c.string && c.style != 0); // bold
    }
    QCOMPARE(titles, serverListTitles());
    QCOMPARE(sheet[1][1].value, QStringLiteral("10.0.0.1"));
    QVERIFY(sheet[1][1].string); // an IP stays text
    QCOMPARE(sheet[2][0].value, QStringLiteral("SV-2"));
    QCOMPARE(sheet[1][7].value, QStringLiteral("第一行\r\n第二行"));
    const QByteArray book = unzipped(out("list.xlsx"), "xl/workbook.xml");
    QVERIFY(book.contains("name=\"服务器列表\""));
    const QByteArray sheetXml = unzipped(out("list.xlsx"), "xl/worksheets/sheet1.xml");
    // A vertical split after one row with the pane frozen keeps the titles in view while
    // scrolling.
    QVERIFY(sheetXml.contains("ySplit=\"1\"") && sheetXml.contains("state=\"frozen\""));
    QVERIFY(unzipped(out("list.xlsx"), "xl/styles.xml").contains("<b/>"));
    QVERIFY(sheetXml.contains("<cols>")); // widths set
    QCOMPARE(filesBesideTarget().filter(".part").size(), 0);
}

void TstExport::hostileTextsStayTexts()
{
    // 10,240 characters: long, but well below the 32,767 a workbook cell can hold, so both formats
    // must keep it whole.
    const QString remark = QString(10 * 1024, QChar(u'文'));
    // The position in this list ties each text to its IP (ip0, ip1 and so on), to its expected CSV
    // form and to its sheet row. Several begin with a character that makes a spreadsheet read a
    // formula: =, +, -, @ or a tab.
    const QStringList texts = {"say \"hi\", then go",
                               "=cmd|' /C calc'!A0",
                               "+1",
                               "-2",
                               "@SUM(A1)",
                               "\tlead",
                               "a\r\nb",
                               QString::fromUtf8("emoji \xF0\x9F\x98\x80"),
                               remark,
                               "_x0041_ and _x005F_"};
    QVERIFY(m_reg->exec("DELETE FROM data"));
    for (int i = 0; i < texts.size(); ++i) {
        // A copy, because replace() works in place and texts[i] is compared again later. Doubling
        // the single quote keeps a text such as the second one inside its SQL literal.
        QString t = texts[i];
        QVERIFY(m_reg->exec(QStringLiteral("INSERT INTO data (F_BH, F_IP, F_BZ) VALUES ('%1', 'ip%2', '')")
                                .arg(t.replace("'", "''"))
                                .arg(i)));
    }
    // The rows were changed directly in the database, so the window's list has to be read again
    // before it is exported.
    m_main->fillServerList();
    QVERIFY(m_main->exportList(out("h.csv")));
    // Drops the three bytes of the byte order mark before decoding.
    const QString csv = QString::fromUtf8(fileBytes(out("h.csv")).mid(3));
    // A tab, like a comma or a semicolon, is quoted: no reader takes it for a separator.
    const QStringList expected = {"\"say \"\"hi\"\", then go\"",
                                  "'=cmd|' /C calc'!A0",
                                  "'+1",
                                  "'-2",
                                  "'@SUM(A1)",
                                  "\"'\tlead\"",
                                  "\"a\r\nb\"",
                                  QString::fromUtf8("emoji \xF0\x9F\x98\x80"),
                                  remark,
                                  "_x0041_ and _x005F_"};
    QString want = kHeaderCsv;
    // After the IP come six commas for the six empty columns from 所在机柜 to 备注, which makes eight
    // fields in all. The rows are expected in the order they were inserted.
    for (int i = 0; i < expected.size(); ++i)
        want += expected[i] + ",ip" + QString::number(i) + ",,,,,,\r\n";
    QCOMPARE(csv, want);
    QVERIFY(m_main->exportList(out("h.xlsx")));
    bool formulas = true;
    const Sheet sheet = readSheet(out("h.xlsx"), &formulas);
    QVERIFY(!formulas);
    for (int i = 0; i < texts.size(); ++i) {
        // Sheet row 0 holds the titles, so text i is in row i + 1. Unlike in the CSV, no
        // apostrophe is put in front here: the cell type already marks it as text.
        QVERIFY(sheet[i + 1][0].string);
        QCOMPARE(sheet[i + 1][0].value, texts[i]); // exactly as typed: a string is never run
    }
}

void TstExport::datesReadableAndNot()
{
    QVERIFY(m_main->exportList(out("d.xlsx")));
    bool formulas = true;
    const Sheet sheet = readSheet(out("d.xlsx"), &formulas);
    // 上架时间 2008-11-23 and 2010年1月5日, 到期时间 2009/3/9: real dates; 'soon' and 2009年13月1日: texts.
    QVERIFY(!sheet[1][3].string);
    // The list is neither filtered nor sorted, so rows 1 to 3 are the servers in the order init()
    // stored them.
    QCOMPARE(excelDate(sheet[1][3].value), QDate(2008, 11, 23));
    QCOMPARE(excelDate(sheet[1][4].value), QDate(2009, 3, 9));
    QCOMPARE(excelDate(sheet[3][3].value), QDate(2010, 1, 5));
    // A date is stored as a plain number; only its style makes a spreadsheet show it as a date.
    QVERIFY(sheet[1][3].style != 0);
    QVERIFY(unzipped(out("d.xlsx"), "xl/styles.xml").contains("formatCode=\"yyyy-mm-dd\""));
    // A value that cannot be read as a date is kept as a text cell, so nothing typed is lost or
    // turned into a wrong day.
    QVERIFY(sheet[2][4].string);
    QCOMPARE(sheet[2][4].value, QStringLiteral("soon"));
    QCOMPARE(sheet[3][4].value, QStringLiteral("2009年13月1日"));
}

void TstExport::emptyList()
{
    search(*m_main, 1, "no such IP");
    QCOMPARE(m_main->serverList()->rowCount(), 0);
    QVERIFY(m_main->exportList(out("e.csv")));
    // With no servers the file still holds the byte order mark and the title line.
    QCOMPARE(fileBytes(out("e.csv")), QByteArray("\xEF\xBB\xBF") + kHeaderCsv.toUtf8());
    QCOMPARE(MessageBox::shown().last().text, "已导出 0 台服务器到：" + QDir::toNativeSeparators(out("e.csv")));
    QVERIFY(m_main->exportList(out("e.xlsx")));
    bool formulas = true;
    QCOMPARE(readSheet(out("e.xlsx"), &formulas).size(), 1);
}

void TstExport::cancelledMidwayLeavesNothing()
{
    // Calls the exporter directly on a connection of its own, without the window, so the test can
    // decide through the callback when to stop.
    RegisterDb db;
    QVERIFY(db.open(m_reg->dbPath()).ok());
    // The recursive query produces the numbers 1 to 2000, which with the three rows of init()
    // gives 2003 servers, enough for progress to be reported more than once.
    QVERIFY(m_reg->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO data (F_BH, F_IP) SELECT 'N' || i, 'ip' || i FROM n"));
    const std::vector<qint64> keys = db.serverKeys(ServerQuery::all()).value;
    for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Xlsx}) {
        // An older file of that name stays as it was.
        const QString path = out(format == ExportFormat::Csv ? "c.csv" : "c.xlsx");
        // With a file already in place, the test can tell whether the target is touched before the
        // export is complete.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older");
        old.close();
        int calls = 0;
        const ExportResult r = exportServers(db, keys, path, format, [&](qint64 written, qint64 total) {
            // QVERIFY contains a plain return, which does not compile in a function returning
            // bool; the inner lambda returns nothing and so can hold it.
            [&] { QVERIFY(written < total); }();
            // The first call returns true and lets the export go on, the second returns false and
            // cancels it.
            return ++calls < 2;
        });
        QVERIFY(r.cancelled);
        QCOMPARE(fileBytes(path), QByteArray("older"));
        QCOMPARE(filesBesideTarget().filter(".part").size(), 0);
    }
}

void TstExport::whatAKilledExportLeftIsRemoved()
{
    // Temporary files a killed export left beside its target (the hidden form of earlier versions
    // too), and files that only look alike.
    const QStringList left = {".k.csv.0123abcd.part", "k.csv.part-89abcdef"};
    // One name belongs to another target, one does not end in eight hexadecimal digits, and one
    // has something after them. None may be deleted by an export to k.csv.
    const QStringList others = {".other.csv.0123abcd.part", "k.csv.part-xyz", "k.csv.part-89abcdef.keep"};
    for (const QString &name : left + others) {
        QFile f(out(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("left behind");
    }
    QVERIFY(m_main->exportList(out("k.csv")));
    for (const QString &name : left)
        QVERIFY2(!QFileInfo::exists(out(name)), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFileInfo::exists(out(name)), qPrintable(name));
}

void TstExport::progressDialogCancels()
{
    QVERIFY(m_reg->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO data (F_BH, F_IP) SELECT 'N' || i, 'ip' || i FROM n"));
    m_main->fillServerList();
    m_main->show();
    bool sawDialog = false;
    // Runs when events are next processed, which happens inside exportList() while its dialog is
    // up. It can use the local variables by reference because that call does not return before the
    // export has ended.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = m_main->findChild<QProgressDialog *>();
        // The null test comes first: without a dialog sawDialog is false and the test fails
        // instead of crashing.
        sawDialog = dialog && dialog->isVisible() && dialog->labelText().contains("导出");
        if (dialog)
            dialog->cancel();
    });
    QVERIFY(!m_main->exportList(out("big.xlsx")));
    QVERIFY(sawDialog);
    QVERIFY(!QFileInfo::exists(out("big.xlsx")));
    QCOMPARE(filesBesideTarget().filter(".part").size(), 0);
    QVERIFY(MessageBox::shown().isEmpty()); // a cancel is no failure
}

void TstExport::unwritableTargetSaysWhyAndLeavesNothing()
{
    // A read-only folder; the superuser writes anywhere but on a read-only file system, /proc.
    QString folder = m_reg->programDir() + "/readonly";
    QDir().mkpath(folder);
    bool ownFolder = true; // a folder of the test's, in which nothing may be left
#ifdef Q_OS_WIN
    ownFolder = false;
    // A folder's read-only mark does not stop files being made in it; a file in the folder's
    // place cannot be written into.
    QDir(folder).removeRecursively();
    // The temporary QFile closes at the end of the statement and leaves an empty file where the
    // folder was.
    QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
#else
    if (runningAsSuperuser()) {
        folder = QStringLiteral("/proc/self");
        ownFolder = false;
    } else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
#endif
    for (const QString name : {"r.csv", "r.xlsx"}) {
        // Cleared for each format, so that exactly one message must come from each failed export.
        MessageBox::clearShown();
        QVERIFY(!m_main->exportList(folder + "/" + name));
        QCOMPARE(MessageBox::shown().size(), 1);
        QVERIFY(MessageBox::shown()[0].text.startsWith("导出失败："));
        // The prefix 导出失败： is five characters long, so anything longer carries a reason after it.
        QVERIFY(MessageBox::shown()[0].text.size() > 5); // with the reason
        QCOMPARE(MessageBox::shown()[0].style, 0x10);
        QVERIFY(!QFileInfo::exists(folder + "/" + name));
    }
    if (ownFolder)
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TstExport::commandLine()
{
    // The window's list under a customer filter, sorted, and the same from kavro-db: the same bytes.
    auto *combo = child<QComboBox>(m_main.get(), MainNames::customerCombo);
    combo->addItem("甲公司"); // the filter needs only the name
    // The item was just added at the end, so the last index selects it.
    combo->setCurrentIndex(combo->count() - 1);
    child<QPushButton>(m_main.get(), MainNames::customerButton)->click();
    m_main->show();
    emit m_main->serverList()->horizontalHeader()->sectionClicked(3); // 上架时间
    QVERIFY(m_main->exportList(out("window.csv")));
    QProcess p;
    p.start(kTool, {"export", m_reg->dbPath(), out("tool.csv"), "--customer", "甲公司", "--sort", "上架时间"});
    // False on a timeout or when the program did not start; the exit code means something only
    // after this has succeeded.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("exported 2 servers"));
    QCOMPARE(fileBytes(out("tool.csv")), fileBytes(out("window.csv")));
    // An existing OUT is refused unless --force.
    p.start(kTool, {"export", m_reg->dbPath(), out("tool.csv"), "--field", "所在机柜", "--equals", "C2"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    // The refused run asked for the C2 server, so a file still equal to the window's export shows
    // that nothing was written over it.
    QCOMPARE(fileBytes(out("tool.csv")), fileBytes(out("window.csv")));
    p.start(kTool, {"export", m_reg->dbPath(), out("tool.csv"), "--field", "所在机柜", "--equals", "C2", "--force"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(fileBytes(out("tool.csv")).mid(3)), kHeaderCsv + "SV-10,10.0.0.2,C2,,soon,,乙公司,\r\n");
    p.start(kTool, {"export", m_reg->dbPath(), out("x.xlsx"), "--expiring-within", "3650", "--sort", "到期时间:desc"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    bool formulas = true;
    // Expired ones included: 2009/3/9 is long past; the others are no date.
    const Sheet expiring = readSheet(out("x.xlsx"), &formulas);
    QCOMPARE(expiring.size(), 2);
    QCOMPARE(expiring[1][1].value, QStringLiteral("10.0.0.1"));
    // In turn: an ending that names no known format, an unknown column to sort by, and two filters
    // at once. Each must end with a nonzero code and leave no output file.
    for (const QStringList &bad :
         QList<QStringList>{{"export", m_reg->dbPath(), out("y.txt")},
                            {"export", m_reg->dbPath(), out("y.csv"), "--sort", "nothing"},
                            {"export", m_reg->dbPath(), out("y.csv"), "--customer", "a", "--expiring-within", "3"}}) {
        p.start(kTool, bad);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!QFileInfo::exists(out("y.csv")) && !QFileInfo::exists(out("y.txt")));
    }
}

// Supplies a main() with a widget application, which the window needs. The test defined below
// still runs, because moc finds the slots in the class declaration.
QTEST_MAIN(TstExport)

void TstExport::textLongerThanACellIsCutAndSaid()
{
    // Stored by an older version (or another program): a remark of 216,000 characters.
    const QString remark = QString(32766, QChar(u'长')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QString(183232, 'x');
    // The remark has 32,766 + 2 + 183,232 = 216,000 UTF-16 units, as the emoji takes two. A cell
    // holds 32,767, so the limit falls in the middle of the emoji.
    QVERIFY(m_reg->exec(QStringLiteral("UPDATE data SET F_BZ = '%1' WHERE F_IP = '10.0.0.2'").arg(remark)));
    m_main->fillServerList();
    MessageBox::clearShown();
    QVERIFY(m_main->exportList(out("long.xlsx")));
    QCOMPARE(MessageBox::shown().size(), 1);
    const QString said = MessageBox::shown().last().text;
    // The message names the server by IP, the column, and the length before the cut. The next
    // check makes sure a server whose texts fit is not named.
    QVERIFY2(said.contains("已导出 3 台服务器") && said.contains("10.0.0.2 的备注（216000 个字符）"), qPrintable(said));
    QVERIFY2(!said.contains("10.0.0.1"), qPrintable(said));
    bool formulas = true;
    const Sheet sheet = readSheet(out("long.xlsx"), &formulas);
    QCOMPARE(sheet.size(), 4);
    // Finds the row by its IP, not by position. value(1) gives a blank cell for a row that is too
    // short, where an index would be out of range.
    const auto row =
        std::find_if(sheet.begin(), sheet.end(), [](const QList<Cell> &r) { return r.value(1).value == "10.0.0.2"; });
    QVERIFY(row != sheet.end());
    // Cut before the character that would not fit whole.
    QCOMPARE(row->value(7).value, remark.left(32766));
    // The CSV holds it whole; kavro-db says what it cut.
    QVERIFY(m_main->exportList(out("long.csv")));
    QVERIFY(QString::fromUtf8(fileBytes(out("long.csv"))).contains(remark));
    QProcess p;
    p.start(kTool, {"export", m_reg->dbPath(), out("tool.xlsx")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The tool reports what it cut on standard error, apart from its normal output.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("10.0.0.2 的备注（216000 个字符）"), qPrintable(err));
    const Sheet tool = readSheet(out("tool.xlsx"), &formulas);
    // The tool's workbook must hold the remark cut at the same place as the window's.
    QVERIFY(std::any_of(tool.begin(), tool.end(),
                        [&](const QList<Cell> &r) { return r.value(7).value == row->value(7).value; }));
}

#include "tst_export.moc"
