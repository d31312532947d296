/*
 * Parses CSV text into tables of text rows, picks a reader for a spreadsheet by its name's ending,
 * finds which list field each column holds, and makes server records from the rows below the
 * header. Control runs from readSheetFile to serverSheet or findHeader and then to sheetServers,
 * which needs the header found for that same table because it holds a row index and fields by
 * column position. Rows keep just their non-empty cells, sorted by column, and lookups depend on
 * that order. A failed read gives an empty optional with the reason in error, while a text that is
 * no date is kept for later checks.
 */
#include "core/fileops/sheetreader.h"

#include "core/datetext.h"
#include "core/fileops/exporter.h"
#include "core/listcolumns.h"
#include "core/platform.h"
#include "core/text.h"

#include <QDate>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace {
// The text a header cell is compared by: no blanks, full-width forms as half-width, Latin letters
// in lower case.
QString headerKey(const QString &cell)
{
    QString key;
    for (QChar c : halfWidth(cell))
        if (!c.isSpace())
            key += c.toLower();
    return key;
}

// Which separator the file uses: the one of comma, semicolon and tab found most often outside
// quotes in its first lines.
QChar separatorOf(const QString &text)
{
    // Separators inside quotes are not counted, and neither are line breaks there, so a long
    // quoted remark does not use up the 20 lines. A doubled quote flips the state twice and so
    // changes nothing.
    int counts[3] = {0, 0, 0};
    const QChar seps[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    int lines = 0;
    for (qsizetype i = 0; i < text.size() && lines < 20; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('\n'))
            ++lines;
        else if (!quoted)
            for (int s = 0; s < 3; ++s)
                if (c == seps[s])
                    ++counts[s];
    }
    // A tie keeps the earlier entry, so a file with no separator at all is read as comma
    // separated.
    int best = 0;
    for (int s = 1; s < 3; ++s)
        if (counts[s] > counts[best])
            best = s;
    return seps[best];
}
} // namespace

SheetRow::SheetRow(const QStringList &cells)
{
    // Columns are visited in rising order, which gives m_cells the sorting that value and set
    // search by. Empty cells are not stored but still count in the width: "a", "", "c", "" gives
    // two cells and width 4.
    for (int c = 0; c < int(cells.size()); ++c)
        if (!cells[c].isEmpty())
            m_cells.emplace_back(c, cells[c]);
    m_width = cells.size();
}

QString SheetRow::value(qsizetype column) const
{
    // A binary search finds the first cell at or after the column, so the column number must be
    // compared again: with cells at 0 and 5, asking for 3 lands on 5 and gives an empty text.
    const auto at = std::lower_bound(m_cells.begin(), m_cells.end(), column,
                                     [](const std::pair<int, QString> &cell, qsizetype c) { return cell.first < c; });
    return at != m_cells.end() && at->first == column ? at->second : QString();
}

QStringList SheetRow::toStringList() const
{
    QStringList out(m_width);
    for (const auto &[c, text] : m_cells)
        out[c] = text;
    return out;
}

void SheetRow::set(int column, const QString &text)
{
    // The width grows even for an empty text and never shrinks here, so a column once set stays
    // part of the row after its text is removed.
    m_width = std::max<qsizetype>(m_width, column + 1);
    // Cells arriving from left to right are appended without a search; the search below is for a
    // column at or before the last stored one.
    if (m_cells.empty() || m_cells.back().first < column) {
        if (!text.isEmpty())
            m_cells.emplace_back(column, text);
        return;
    }
    const auto at = std::lower_bound(m_cells.begin(), m_cells.end(), column,
                                     [](const std::pair<int, QString> &cell, int c) { return cell.first < c; });
    if (at != m_cells.end() && at->first == column) {
        // An empty text removes the cell, which keeps m_cells free of empty entries; sheet readers
        // that walk cells() rely on seeing just cells with text.
        if (text.isEmpty())
            m_cells.erase(at);
        else
            at->second = text;
    } else if (!text.isEmpty()) {
        m_cells.insert(at, {column, text});
    }
}

SheetTable::SheetTable(const QString &name, const QList<QStringList> &rows) : name(name)
{
    for (const QStringList &row : rows)
        this->rows << SheetRow(row);
}

std::optional<SheetTable> readCsv(const QByteArray &bytes, const QString &name, QString *error)
{
    // error must point to a string, since a failure writes to it without a check.
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The mark is taken off here; a second one after it is the first cell's own character.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        text = utf8.decode(QByteArrayView(bytes).sliced(3));
    } else {
        // Stateless makes a sequence cut off at the end of the bytes an error at once, instead of
        // being held back for a next call that never comes. That error is what sends the bytes on
        // to GB18030.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            // Not UTF-8: a Chinese spreadsheet program's CSV, in GBK (GB18030 holds it all).
            std::optional<QString> gb = platform::fromGb18030(bytes);
            if (!gb) {
                *error = QStringLiteral("the file is neither UTF-8 nor GB18030 text");
                return std::nullopt;
            }
            text = std::move(*gb);
        }
    }
    const QChar sep = separatorOf(text);
    SheetTable table;
    table.name = name;
    QStringList row;
    QString field;
    bool quoted = false, fieldStarted = false, wasQuoted = false;
    auto endField = [&] {
        // A cell our own export guarded against being run as a formula ('=…, '+…, '-…, '@…) comes
        // back as it was stored.
        if (field.startsWith(QLatin1Char('\'')) && csvGuarded(QStringView(field).mid(1)))
            field.remove(0, 1);
        row << field;
        field.clear();
        fieldStarted = wasQuoted = false;
    };
    auto endRow = [&] {
        endField();
        // A row of one empty field is a blank line and is dropped, so row indices count the rows
        // kept. A line holding just a separator has two empty fields and stays.
        if (!(row.size() == 1 && row[0].isEmpty()))
            table.rows << SheetRow(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one, and the second is skipped so that
                // it does not close the field: "a""b" in the file becomes a"b.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && !fieldStarted) {
            // A quote opens a quoted field just at the field's start; in 19" rack it is ordinary
            // text. Text after a closing quote is appended to the same field.
            quoted = wasQuoted = fieldStarted = true;
        } else if (c == sep) {
            endField();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // Without this, CR LF would end the row twice. A CR on its own does end a row, through
            // the next branch.
            continue; // the \n ends the row
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) {
        *error = QStringLiteral("a quoted field is not closed before the end of the file");
        return std::nullopt;
    }
    // Ends a last line that has no line break. The row check catches a line ending in a separator,
    // as in "a,", whose last empty field has not been started; after a final line break both are
    // false and no extra row appears.
    if (fieldStarted || !row.isEmpty())
        endRow();
    return table;
}

std::optional<SheetTable> readCsvFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    return readCsv(f.readAll(), QFileInfo(path).completeBaseName(), error);
}

const std::vector<SheetFormat> &sheetFormats()
{
    // The lambdas capture nothing, so they convert to the plain function pointer in SheetFormat.
    // readXlsxFile needs its wrapper because a pointer to it would have to carry the third
    // parameter, whose default is not part of its type.
    static const std::vector<SheetFormat> formats = {
        {QLatin1StringView(".xlsx"), [](const QString &path, QString *error) { return readXlsxFile(path, error); }},
        {QLatin1StringView(".csv"),
         [](const QString &path, QString *error) {
             std::optional<std::vector<SheetTable>> sheets;
             // sheets gets a value just when the file was read; otherwise it stays empty and
             // readCsvFile's reason stands in error.
             if (std::optional<SheetTable> table = readCsvFile(path, error))
                 sheets.emplace().push_back(std::move(*table));
             return sheets;
         }},
    };
    return formats;
}

QString sheetEndings(const QString &separator)
{
    QStringList endings;
    for (const SheetFormat &format : sheetFormats())
        endings << format.ending;
    return endings.join(separator);
}

QString sheetPatterns()
{
    // The separator brings the star for the second ending onwards, so the first one is put in
    // front here.
    return QLatin1Char('*') + sheetEndings(QStringLiteral(" *"));
}

std::optional<std::vector<SheetTable>> readSheetFile(const QString &path, QString *error, SheetFileFault *fault)
{
    // Takes the writes when the caller passes no fault, so the code below needs no null checks.
    SheetFileFault ignored;
    SheetFileFault &why = fault ? *fault : ignored;
    why = SheetFileFault::None;
    const auto &formats = sheetFormats();
    const auto format = std::find_if(formats.begin(), formats.end(), [&](const SheetFormat &f) {
        return path.endsWith(f.ending, Qt::CaseInsensitive);
    });
    if (format == formats.end()) {
        *error = QStringLiteral("%1: the file name must end in %2").arg(path, sheetEndings(QStringLiteral(" or ")));
        why = SheetFileFault::NotASheetName;
        return std::nullopt;
    }
    std::optional<std::vector<SheetTable>> sheets = format->read(path, error);
    if (sheets && sheets->empty()) {
        *error = QStringLiteral("%1 holds no sheet").arg(path);
        why = SheetFileFault::NoSheets;
        return std::nullopt;
    }
    if (!sheets)
        why = SheetFileFault::Unreadable;
    return sheets;
}

std::optional<int> fieldNamedBy(const QString &headerCell)
{
    // The list's own titles and the fields' names, then what operators call them.
    static const std::vector<QStringList> names = [] {
        // Built once, on first use. An entry's position is the field number returned below, so the
        // order of listColumns() decides what each number means. Both sides go through headerKey,
        // or equal titles would not match.
        std::vector<QStringList> out;
        for (const ListColumn &c : listColumns()) {
            QStringList keys{headerKey(c.title), headerKey(c.name)};
            for (const QString &n : c.headerNames)
                keys << headerKey(n);
            out.push_back(keys);
        }
        return out;
    }();
    const QString key = headerKey(headerCell);
    if (key.isEmpty())
        return std::nullopt;
    for (int field = 0; field < int(names.size()); ++field)
        if (names[size_t(field)].contains(key))
            return field;
    return std::nullopt;
}

bool SheetHeader::has(int field) const
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

std::optional<SheetHeader> findHeader(const SheetTable &table)
{
    for (int r = 0; r < std::min<int>(10, int(table.rows.size())); ++r) {
        SheetHeader header{r, {}};
        int named = 0;
        const SheetRow &row = table.rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            std::optional<int> field = fieldNamedBy(row.value(c));
            // A field named twice is taken from its first column.
            if (field && header.has(*field))
                field.reset();
            // Columns without a field get -1 rather than being skipped, which keeps the index in
            // fields equal to the column number.
            header.fields.push_back(field.value_or(-1));
            named += field ? 1 : 0;
        }
        // One matching cell is not enough, so a title line above the table that happens to name a
        // field is passed over. A repeated name was reset above and counts once: two cells naming
        // the IP give 1.
        if (named >= 2)
            return header;
    }
    return std::nullopt;
}

int serverSheet(const std::vector<SheetTable> &sheets, const QString &name)
{
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (!name.isEmpty() && sheets[i].name != name)
            continue;
        const std::optional<SheetHeader> header = findHeader(sheets[i]);
        // Field 1 is the IP; a sheet whose header lacks it is passed over and the search goes on.
        if (header && header->has(1))
            return int(i);
    }
    return -1;
}

QString dateCellText(const QString &cell)
{
    // A date with a time of day is kept as typed rather than cut to its date, so that the import
    // checks can still report the time.
    const DateText date = readDate(cell);
    return date.date.isValid() && !date.timeOfDay ? dateToText(date.date) : cell.trimmed();
}

QString columnLetters(int column)
{
    QString name;
    // These are base 26 digits without a zero, hence the 1 taken off in each step. Column 27
    // starts with n = 28: 27 % 26 = 1 gives B, n becomes 27 / 26 = 1, which gives A, and the
    // result is AB.
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QString remarkWithExtras(const QString &remark, const QStringList &extras)
{
    QString out = remark;
    // Whole lines are compared, not parts of them: a remark holding "机柜：30" still receives "机柜：3".
    const QStringList had = remark.split(QLatin1Char('\n'));
    for (const QString &line : extras) {
        if (had.contains(line))
            continue;
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += line;
    }
    return out;
}

namespace {
bool isFooterText(const QString &text)
{
    static const QStringList words{QStringLiteral("合计"), QStringLiteral("总计"), QStringLiteral("小计"),
                                   QStringLiteral("共计")};
    // The word must come first: "合计：12" is a footer, "本月合计" is not.
    const QString t = text.trimmed();
    for (const QString &w : words)
        if (t.startsWith(w))
            return true;
    return false;
}
} // namespace

namespace {
// The server of one row below the header; none when every mapped cell is empty.
std::optional<SheetServer> serverOfRow(const SheetRow &row, int sheetRow, const SheetRow &titles,
                                       const SheetHeader &header, bool withExtras)
{
    SheetServer s;
    s.sheetRow = sheetRow;
    // Set by mapped cells alone, so a row with nothing but extra columns yields no server, and its
    // extras go with it.
    bool any = false;
    for (const auto &[c, cell] : row.cells()) {
        // Tested before the column's mapping is looked at, so a total's label counts even in an
        // unmapped or left-out column.
        s.footer = s.footer || isFooterText(cell);
        // A row can be wider than the header row; cells beyond it are treated as columns that name
        // no field.
        const int field = c < int(header.fields.size()) ? header.fields[size_t(c)] : -1;
        if (field < 0) {
            if (withExtras && field != kColumnLeftOut && !cell.trimmed().isEmpty()) {
                QString name = titles.value(c).trimmed();
                if (name.isEmpty())
                    name = columnLetters(c) + QStringLiteral("列");
                s.extras << QStringLiteral("%1：%2").arg(name, cell.trimmed());
            }
            continue;
        }
        const ListColumn &column = listColumns()[size_t(field)];
        const QString text = column.date ? dateCellText(cell) : cell.trimmed();
        // column.field is a pointer to a ServerRecord member, so the column list decides where the
        // text goes. Fields without a cell keep their default.
        s.server.*column.field = text;
        any = any || !text.isEmpty();
    }
    if (!any)
        return std::nullopt;
    return s;
}
} // namespace

std::vector<SheetServer> sheetServers(const SheetTable &table, const SheetHeader &header, bool withExtras)
{
    std::vector<SheetServer> out;
    // The clamp keeps a header at or past the last row from turning a negative count into a huge
    // size_t.
    out.reserve(size_t(std::max<qsizetype>(0, table.rows.size() - header.row - 1)));
    // With header.row at -1 there are no titles: reading starts at the first row, and extras are
    // named by column letters.
    const SheetRow titles = header.row >= 0 && header.row < table.rows.size() ? table.rows[header.row] : SheetRow();
    // Rows are counted from 0 here and from 1 in the sheet, hence r + 1: with the header at index
    // 0, the first server has sheet row 2.
    for (int r = header.row + 1; r < int(table.rows.size()); ++r)
        if (std::optional<SheetServer> s = serverOfRow(table.rows[r], r + 1, titles, header, withExtras))
            out.push_back(std::move(*s));
    return out;
}

std::vector<SheetServer> sheetServers(SheetTable &&table, const SheetHeader &header, bool withExtras)
{
    std::vector<SheetServer> out;
    out.reserve(size_t(std::max<qsizetype>(0, table.rows.size() - header.row - 1)));
    // titles is a copy, so it outlives the clearing of the rows. If another QList still shares
    // these rows, writing to them copies the list first and no memory is saved.
    const SheetRow titles = header.row >= 0 && header.row < table.rows.size() ? table.rows[header.row] : SheetRow();
    for (int r = header.row + 1; r < int(table.rows.size()); ++r) {
        if (std::optional<SheetServer> s = serverOfRow(table.rows[r], r + 1, titles, header, withExtras))
            out.push_back(std::move(*s));
        // Done for skipped rows too. QString shares its data, so dropping the row does not touch
        // the texts the server took over.
        table.rows[r] = SheetRow(); // its texts live on in the server; the row's own room goes now
    }
    table.rows.clear();
#ifdef __GLIBC__
    // The rows' room was many small blocks among the servers' texts: handed back to the system now,
    // the checks that follow do not grow the process past what the reading took.
    malloc_trim(0);
#endif
    return out;
}
