// The XLSX reader: the workbook's parts read from the zip, each sheet's XML through the quick
// scanner (xmlscan.h) or, for anything it leaves, Qt's reader.
#include "core/fileops/sheetreader.h"
#include "core/fileops/xmlscan.h"

#include "core/datetext.h"
#include "core/platform.h"

#include <QDate>
#include <QTime>
#include <QXmlStreamReader>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// One member of the zip, read as a stream into an XML reader.
class ZipMember {
public:
    ZipMember(zip_t *archive, const char *name, qint64 limit) : m_file(zip_fopen(archive, name, 0)), m_limit(limit) {}
    ~ZipMember()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool isOpen() const { return m_file != nullptr; }
    bool tooLarge() const { return m_tooLarge; }
    // Feeds the reader until it has what it needs; false at the end of the member or on a fault.
    bool feed(QXmlStreamReader &xml, bool *fault)
    {
        char buffer[kChunk];
        const qint64 n = read(buffer, fault);
        if (n > 0)
            xml.addData(QByteArray(buffer, int(n)));
        return n > 0;
    }
    static constexpr qint64 kChunk = 64 * 1024;
    // Up to kChunk bytes into the buffer: how many, 0 at the end or on a fault.
    qint64 read(char *buffer, bool *fault)
    {
        const zip_int64_t n = zip_fread(m_file, buffer, kChunk);
        if (n < 0)
            *fault = true;
        if (n <= 0)
            return 0;
        // A member whose directory entry understates its size is stopped at the limit all the same.
        m_read += n;
        if (m_read > m_limit) {
            m_tooLarge = true;
            *fault = true;
            return 0;
        }
        return n;
    }

private:
    zip_file_t *m_file;
    qint64 m_limit;
    qint64 m_read = 0;
    bool m_tooLarge = false;
};

// Walks a member's XML, calling element for every start element and text for every text; false
// (with the reason) when the member is missing or its XML is broken.
template <typename OnStart, typename OnEnd, typename OnText>
bool walkXml(zip_t *archive, qint64 limit, const QString &member, OnStart onStart, OnEnd onEnd, OnText onText,
             QString *error)
{
    ZipMember file(archive, member.toUtf8().constData(), limit);
    if (!file.isOpen()) {
        *error = QStringLiteral("%1 is missing from the workbook").arg(member);
        return false;
    }
    QXmlStreamReader xml;
    bool fault = false, more = file.feed(xml, &fault);
    for (;;) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::Invalid) {
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && more) {
                more = file.feed(xml, &fault);
                continue;
            }
            *error = file.tooLarge() ? QStringLiteral("%1 unpacks to more than its directory says: too large to be "
                                                      "a sheet; nothing was read")
                                           .arg(member)
                     : fault ? QStringLiteral("%1 cannot be unpacked").arg(member)
                             : QStringLiteral("%1 is not whole: %2").arg(member, xml.errorString());
            return false;
        }
        if (t == QXmlStreamReader::EndDocument)
            return true;
        // Entities declared in a DTD can expand without end; no spreadsheet program writes one.
        if (t == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) {
            *error = QStringLiteral("%1 declares XML entities, which no spreadsheet program writes; nothing was read")
                         .arg(member);
            return false;
        }
        if (t == QXmlStreamReader::StartElement)
            onStart(xml);
        else if (t == QXmlStreamReader::EndElement)
            onEnd(xml);
        else if (t == QXmlStreamReader::Characters)
            onText(xml.text());
    }
}

// Qt's reader at an element, seen as the quick reader's elements are.
class QtElement {
public:
    explicit QtElement(QXmlStreamReader &x) : m_x(x) {}
    QStringView name() const { return m_x.name(); }
    QStringView attribute(QLatin1StringView qualified) const { return m_x.attributes().value(qualified); }

private:
    QXmlStreamReader &m_x;
};

// Reads a large member (a sheet, the shared strings) with the quick reader. Where it gives up,
// `restart` puts the caller's state back as it was, and Qt's reader reads the member from the
// beginning and says what is wrong with it, if anything is. The callbacks take an element
// (QtElement or XmlElement) or a text.
template <typename Restart, typename OnStart, typename OnEnd, typename OnText>
bool walkPart(zip_t *archive, qint64 limit, const QString &member, Restart restart, OnStart onStart, OnEnd onEnd,
              OnText onText, QString *error)
{
    {
        ZipMember file(archive, member.toUtf8().constData(), limit);
        XmlScanner scan;
        XmlScanner::State state = file.isOpen() ? XmlScanner::State::Going : XmlScanner::State::GaveUp;
        bool fault = false;
        std::vector<char> buffer(ZipMember::kChunk);
        while (state == XmlScanner::State::Going) {
            const qint64 n = file.read(buffer.data(), &fault);
            if (fault)
                break;
            state = scan.feed(QByteArrayView(buffer.data(), n), n == 0, onStart, onEnd, onText);
        }
        if (state == XmlScanner::State::Done)
            return true;
    }
    restart();
    return walkXml(
        archive, limit, member, [&](QXmlStreamReader &x) { onStart(QtElement(x)); },
        [&](QXmlStreamReader &x) { onEnd(QtElement(x)); }, onText, error);
}

// What a number format shows of a serial number: a date, a date and a time of day, or neither.
// Built-in formats by their id; a code shows a date with d, m or y outside quotes and brackets,
// and a time with h or s as well.
enum class DateFormat { None, Date, DateTime };
DateFormat dateFormatOf(int id, const QString &code)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return DateFormat::Date;
    if ((id >= 18 && id <= 22) || (id >= 45 && id <= 47))
        return id == 22 ? DateFormat::DateTime : DateFormat::None; // 18-21, 45-47 are times alone
    bool quoted = false, bracket = false, date = false, time = false;
    for (QChar c : code) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('['))
            bracket = true;
        else if (c == QLatin1Char(']'))
            bracket = false;
        else if (!quoted && !bracket && QStringLiteral("dmyDMY").contains(c))
            date = true;
        else if (!quoted && !bracket && QStringLiteral("hsHS").contains(c))
            time = true;
    }
    return !date ? DateFormat::None : time ? DateFormat::DateTime : DateFormat::Date;
}

// A text as the workbook stores it, its _xHHHH_ escapes (characters XML cannot hold, such as a
// carriage return) read back; _x005F_ stands for the underscore itself.
QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < text.size() && text[i + 1] == QLatin1Char('x') &&
            text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok && std::all_of(text.begin() + i + 2, text.begin() + i + 6,
                                  [](QChar c) { return isxdigit(c.unicode()) && c.unicode() < 128; })) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Gathers the text of a string as its program shows it: the <t> runs joined, a run's blanks at
// either end kept only where xml:space="preserve" says so, reading aids (<rPh>) left out.
class RunText {
public:
    template <typename Element> void start(const Element &x)
    {
        const QStringView n = x.name();
        if (n == QLatin1String("rPh"))
            ++m_phonetic;
        else if (n == QLatin1String("t") && m_phonetic == 0) {
            m_inT = true;
            m_preserve = x.attribute(QLatin1StringView("xml:space")) == QLatin1String("preserve");
            m_run.clear();
        }
    }
    template <typename Element> void end(const Element &x)
    {
        const QStringView n = x.name();
        if (n == QLatin1String("rPh") && m_phonetic > 0)
            --m_phonetic;
        else if (n == QLatin1String("t") && m_inT) {
            m_inT = false;
            m_text += m_preserve ? m_run : m_run.trimmed();
            m_run.clear();
        }
    }
    void text(QStringView t)
    {
        if (m_inT)
            m_run += t;
    }
    // The text gathered since the last take, escapes read back.
    QString take()
    {
        QString out = unescaped(m_text);
        m_text.clear();
        m_run.clear();
        m_inT = false;
        m_phonetic = 0;
        return QString(out.constData(), out.size()); // no spare room kept
    }

private:
    QString m_text, m_run;
    bool m_inT = false, m_preserve = false;
    int m_phonetic = 0;
};

// The format's own limits: a sheet has at most this many rows and columns (A to XFD).
constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

// A cell reference such as "AB12": column 27 (counted from 0) and row 12 (from 1). None when it is
// no reference or lies outside the format's limits.
std::optional<std::pair<int, int>> cellAt(QStringView ref)
{
    qsizetype i = 0;
    int column = 0;
    while (i < ref.size() && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        column = column * 26 + (ref[i].unicode() - 'A' + 1);
        if (column > kMaxSheetColumns)
            return std::nullopt;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return std::nullopt;
    int row = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < QLatin1Char('0') || ref[i] > QLatin1Char('9'))
            return std::nullopt;
        row = row * 10 + (ref[i].unicode() - '0');
        if (row > kMaxSheetRows)
            return std::nullopt;
    }
    if (row < 1)
        return std::nullopt;
    return std::pair{column - 1, row};
}

QString numberText(const QString &value, DateFormat format, bool system1904)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value;
    if (format != DateFormat::None && std::isfinite(number) && std::fabs(number) < 3e6) {
        // The 1900 date system, whose day 60 is a 29 February that never was, or the 1904 one
        // (day 0 is 1904-01-01) that a workbook can choose. A time of day shown by the format is
        // kept (to the second) for the date rule to judge; one the format hides is not there.
        const QDate start = system1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        qint64 seconds = qint64(std::llround(number * 86400.0));
        if (format == DateFormat::Date)
            seconds = qint64(std::floor(number)) * 86400;
        const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
        const qint64 second = seconds - days * 86400;
        const QString date = start.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
        if (second == 0)
            return date;
        return date + QLatin1Char(' ') +
               QTime::fromMSecsSinceStartOfDay(int(second * 1000)).toString(QStringLiteral("HH:mm:ss"));
    }
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
}
} // namespace

namespace {
using Archive = std::unique_ptr<zip_t, void (*)(zip_t *)>;

// The workbook's archive, or none (error says why) when it is no ZIP or a member would unpack to
// more than any register's sheet: refused before anything is read.
Archive openWorkbook(const QString &path, QString *error, qint64 maxMemberBytes)
{
    int code = 0;
    Archive archive(zip_open(platform::cPath(path).constData(), ZIP_RDONLY, &code), [](zip_t *z) {
        if (z)
            zip_discard(z);
    });
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, code);
        *error = QStringLiteral("%1 is no XLSX workbook: %2").arg(path, QString::fromUtf8(zip_error_strerror(&why)));
        zip_error_fini(&why);
        return archive;
    }
    const zip_int64_t members = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < members; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            qint64(st.size) > maxMemberBytes) {
            *error = QStringLiteral("%1 holds %2, which unpacks to %3 MB: too large to be a sheet; nothing was read")
                         .arg(path, QString::fromUtf8(st.name))
                         .arg(qint64(st.size) / (1024 * 1024));
            return Archive(nullptr, archive.get_deleter());
        }
    }
    return archive;
}

// What the workbook says of all its sheets: their names and where each one's XML is, how it counts
// dates, its shared strings and which cell styles show dates.
struct Workbook {
    std::vector<std::pair<QString, QString>> sheets;  // name, relationship id
    std::vector<std::pair<QString, QString>> targets; // relationship id, target
    bool system1904 = false;                          // dates counted from 1904
    QStringList shared;
    std::vector<DateFormat> dateStyles;

    // The member holding a sheet's XML (error when the workbook does not say).
    std::optional<QString> memberOf(const QString &name, const QString &id, QString *error) const
    {
        QString target;
        for (const auto &[rid, t] : targets)
            if (rid == id)
                target = t;
        if (target.isEmpty()) {
            *error = QStringLiteral("the workbook names sheet %1 but not where it is").arg(name);
            return std::nullopt;
        }
        return target.startsWith(QLatin1Char('/')) ? target.mid(1) : QLatin1String("xl/") + target;
    }
};

bool readSheetList(zip_t *z, qint64 limit, Workbook *book, QString *error)
{
    return walkXml(
               z, limit, QStringLiteral("xl/workbook.xml"),
               [&](QXmlStreamReader &x) {
                   if (x.name() == QLatin1String("workbookPr")) {
                       const QStringView v = x.attributes().value(QLatin1String("date1904"));
                       book->system1904 = v == QLatin1String("1") || v == QLatin1String("true");
                   }
                   if (x.name() == QLatin1String("sheet"))
                       for (const QXmlStreamAttribute &a : x.attributes())
                           if (a.name() == QLatin1String("id"))
                               book->sheets.emplace_back(x.attributes().value(QLatin1String("name")).toString(),
                                                         a.value().toString());
               },
               [](QXmlStreamReader &) {}, [](QStringView) {}, error) &&
           walkXml(
               z, limit, QStringLiteral("xl/_rels/workbook.xml.rels"),
               [&](QXmlStreamReader &x) {
                   if (x.name() == QLatin1String("Relationship"))
                       book->targets.emplace_back(x.attributes().value(QLatin1String("Id")).toString(),
                                                  x.attributes().value(QLatin1String("Target")).toString());
               },
               [](QXmlStreamReader &) {}, [](QStringView) {}, error);
}

// Shared strings (a workbook may have none).
bool readSharedStrings(zip_t *z, qint64 limit, QStringList *shared, QString *error)
{
    if (zip_name_locate(z, "xl/sharedStrings.xml", 0) < 0)
        return true;
    RunText run;
    return walkPart(
        z, limit, QStringLiteral("xl/sharedStrings.xml"),
        [&] {
            run = RunText();
            shared->clear();
        },
        [&](const auto &x) {
            if (x.name() == QLatin1String("si"))
                run.take();
            run.start(x);
        },
        [&](const auto &x) {
            run.end(x);
            if (x.name() == QLatin1String("si"))
                *shared << run.take();
        },
        [&](QStringView text) { run.text(text); }, error);
}

// Which cell styles show dates.
bool readDateStyles(zip_t *z, qint64 limit, std::vector<DateFormat> *dateStyles, QString *error)
{
    if (zip_name_locate(z, "xl/styles.xml", 0) < 0)
        return true;
    std::vector<std::pair<int, QString>> formats;
    bool inCellXfs = false;
    return walkXml(
        z, limit, QStringLiteral("xl/styles.xml"),
        [&](QXmlStreamReader &x) {
            if (x.name() == QLatin1String("numFmt"))
                formats.emplace_back(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                     x.attributes().value(QLatin1String("formatCode")).toString());
            else if (x.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && x.name() == QLatin1String("xf")) {
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                QString formatCode;
                for (const auto &[fid, c] : formats)
                    if (fid == id)
                        formatCode = c;
                dateStyles->push_back(dateFormatOf(id, formatCode));
            }
        },
        [&](QXmlStreamReader &x) {
            if (x.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
        },
        [](QStringView) {}, error);
}

// One sheet's XML read into a table: its rows, each cell's text as the sheet shows it. The first
// thing outside the format's limits (outside) refuses the sheet.
class SheetPart {
public:
    SheetPart(const Workbook &book, const QString &name) : m_book(book), m_name(name) { restart(); }

    void restart()
    {
        table = SheetTable();
        table.name = m_name;
        m_row = SheetRow();
        m_column = m_rowNumber = 0;
        m_type.clear();
        m_value.clear();
        m_style = -1;
        m_inValue = m_inInline = false;
        m_inline = RunText();
        outside.clear();
    }

    template <typename X> void start(const X &x)
    {
        if (!outside.isEmpty())
            return;
        const QStringView n = x.name();
        if (m_inInline) {
            m_inline.start(x);
        } else if (n == QLatin1String("row")) {
            startRow(x.attribute(QLatin1StringView("r")));
        } else if (n == QLatin1String("c")) {
            startCell(x.attribute(QLatin1StringView("r")));
            m_type = x.attribute(QLatin1StringView("t")).toString();
            const QStringView s = x.attribute(QLatin1StringView("s"));
            m_style = s.isEmpty() ? -1 : s.toInt();
            m_value.clear();
        } else if (n == QLatin1String("v")) {
            m_inValue = true;
        } else if (n == QLatin1String("is")) {
            m_inInline = true;
            m_inline.take();
        }
    }

    template <typename X> void end(const X &x)
    {
        if (!outside.isEmpty())
            return;
        const QStringView n = x.name();
        if (n == QLatin1String("is")) {
            m_inInline = false;
            m_value = m_inline.take();
        } else if (m_inInline) {
            m_inline.end(x);
        } else if (n == QLatin1String("v")) {
            m_inValue = false;
        } else if (n == QLatin1String("c")) {
            if (std::optional<QString> text = cellText())
                m_row.set(m_column, *text);
        } else if (n == QLatin1String("row")) {
            m_row.squeeze();
            table.rows << std::move(m_row);
            m_row = SheetRow();
            m_rowNumber = 0;
        }
    }

    void text(QStringView text)
    {
        if (!outside.isEmpty())
            return;
        if (m_inInline)
            m_inline.text(text);
        else if (m_inValue)
            m_value += text;
    }

    SheetTable table;
    QString outside;

private:
    void refuse(const QString &why)
    {
        if (outside.isEmpty())
            outside = why;
    }

    // Rows come in order, each within the sheet's 1,048,576.
    void startRow(QStringView r)
    {
        m_row = SheetRow();
        bool ok = true;
        const qint64 number = r.isEmpty() ? table.rows.size() + 1 : r.toLongLong(&ok);
        if (!ok || number < 1 || number > kMaxSheetRows || number <= table.rows.size()) {
            refuse(QStringLiteral("row number %1 is outside a sheet's %2 rows or out of order")
                       .arg(r.left(32).toString())
                       .arg(kMaxSheetRows));
            return;
        }
        m_rowNumber = int(number);
        while (table.rows.size() < m_rowNumber - 1)
            table.rows << SheetRow();
    }

    void startCell(QStringView ref)
    {
        if (ref.isEmpty()) {
            m_column = int(m_row.size());
        } else {
            const std::optional<std::pair<int, int>> at = cellAt(ref);
            if (!at || (m_rowNumber > 0 && at->second != m_rowNumber)) {
                refuse(QStringLiteral("cell reference %1 is outside a sheet's %2 columns and %3 rows or not in its row")
                           .arg(ref.left(32).toString())
                           .arg(kMaxSheetColumns)
                           .arg(kMaxSheetRows));
                return;
            }
            m_column = at->first;
        }
        if (m_column >= kMaxSheetColumns)
            refuse(QStringLiteral("a row holds more than a sheet's %1 columns").arg(kMaxSheetColumns));
    }

    // The text of the cell just read, as its type and style show it; none when it is refused.
    std::optional<QString> cellText()
    {
        if (m_type == QLatin1String("s")) {
            // An empty value is an empty cell, not the first shared string.
            bool ok = false;
            const qint64 i = m_value.trimmed().toLongLong(&ok);
            if (!m_value.trimmed().isEmpty() && (!ok || i < 0 || i >= m_book.shared.size())) {
                refuse(QStringLiteral("a cell names shared string %1, outside the workbook's %2")
                           .arg(m_value.left(32))
                           .arg(m_book.shared.size()));
                return std::nullopt;
            }
            return ok ? m_book.shared[qsizetype(i)] : QString();
        }
        if (m_type == QLatin1String("inlineStr"))
            return m_value;
        if (m_type == QLatin1String("str") || m_type == QLatin1String("e")) {
            // A formula's result as the formula gave it: _xHHHH_ escapes belong to stored strings
            // only (the spreadsheet programs read this text as is).
            return QString(m_value.constData(), m_value.size()); // no spare room kept
        }
        if (m_type == QLatin1String("b"))
            return m_value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (m_type == QLatin1String("d")) {
            // An ISO 8601 date cell: the date, by the date rule (a time of day other than midnight
            // is kept for the checks to name).
            const DateText date = readDate(m_value);
            return date.date.isValid() && !date.timeOfDay ? dateToText(date.date) : m_value;
        }
        if (m_value.isEmpty())
            return QString();
        const DateFormat format = m_style >= 0 && m_style < int(m_book.dateStyles.size())
                                      ? m_book.dateStyles[size_t(m_style)]
                                      : DateFormat::None;
        return numberText(m_value, format, m_book.system1904);
    }

    const Workbook &m_book;
    const QString m_name;
    SheetRow m_row;
    int m_column = 0;
    int m_rowNumber = 0; // of the row being read, from 1
    QString m_type, m_value;
    int m_style = -1;
    bool m_inValue = false, m_inInline = false;
    RunText m_inline;
};
} // namespace

std::optional<std::vector<SheetTable>> readXlsxFile(const QString &path, QString *error, qint64 maxMemberBytes)
{
    const Archive archive = openWorkbook(path, error, maxMemberBytes);
    if (!archive)
        return std::nullopt;
    zip_t *z = archive.get();
    Workbook book;
    if (!readSheetList(z, maxMemberBytes, &book, error) || !readSharedStrings(z, maxMemberBytes, &book.shared, error) ||
        !readDateStyles(z, maxMemberBytes, &book.dateStyles, error))
        return std::nullopt;
    std::vector<SheetTable> out;
    // Each part is read once, however many sheet entries name it.
    std::vector<std::pair<QString, size_t>> readParts; // member, index in out
    for (const auto &[name, id] : book.sheets) {
        const std::optional<QString> member = book.memberOf(name, id, error);
        if (!member)
            return std::nullopt;
        const auto again =
            std::find_if(readParts.begin(), readParts.end(), [&](const auto &p) { return p.first == *member; });
        if (again != readParts.end()) {
            SheetTable copy = out[again->second]; // shares the rows
            copy.name = name;
            out.push_back(std::move(copy));
            continue;
        }
        SheetPart part(book, name);
        if (!walkPart(
                z, maxMemberBytes, *member, [&] { part.restart(); }, [&](const auto &x) { part.start(x); },
                [&](const auto &x) { part.end(x); }, [&](QStringView text) { part.text(text); }, error))
            return std::nullopt;
        if (!part.outside.isEmpty()) {
            *error = QStringLiteral("sheet %1: %2; nothing was read").arg(name, part.outside);
            return std::nullopt;
        }
        readParts.emplace_back(*member, out.size());
        out.push_back(std::move(part.table));
    }
    return out;
}
