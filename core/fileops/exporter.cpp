/*
 * Turns servers, or a plain table of texts, into a CSV file or an XLSX workbook. For an export,
 * forEachServer reads the records in chunks and hands each to a callback of writeCsv or writeXlsx,
 * which takes its cells from serverListCell, so both formats show the same columns in the same
 * order. Both entry points write to the temporary path of a FileBeingWritten, and finish must come
 * last, once the file or workbook is closed. A cancel travels apart from the status: the writers
 * then return success, and exportServers has to look at both before it finishes the file.
 */
#include "core/fileops/exporter.h"

#include "core/datetext.h"
#include "core/files.h"
#include "core/listcolumns.h"
#include "core/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <xlsxwriter.h>

namespace {
constexpr size_t kChunk = 512;     // servers read at a time
constexpr int kWidthSample = 2000; // rows whose texts decide the column widths

// Reads the servers chunk by chunk and hands each one to write; false stops.
Status forEachServer(RegisterDb &db, const std::vector<qint64> &keys, const ExportProgress &progress, bool *cancelled,
                     qint64 *written, const std::function<Status(const ServerRecord &)> &write)
{
    // 1200 keys are read as 512, 512 and 176, so only one chunk of records is in memory at a time.
    for (size_t first = 0; first < keys.size(); first += kChunk) {
        const size_t count = std::min(kChunk, keys.size() - first);
        const Read<std::vector<ServerRecord>> servers = db.servers(std::span<const qint64>(keys.data() + first, count));
        if (!servers.ok())
            return servers.status;
        for (const ServerRecord &server : servers.value) {
            if (server.key < 0)
                continue; // deleted since the list was read
            const Status status = write(server);
            if (!status.ok())
                return status;
            // Counts only what write accepted, so the total can end below the number of keys.
            ++*written;
        }
        // Progress is told once per chunk and by position in the key list, deleted servers
        // included, so it reaches the total even when fewer were written. An answer of false after
        // the last chunk still cancels.
        if (progress && !progress(qint64(first + count), qint64(keys.size()))) {
            *cancelled = true;
            // A cancel is no failure: the status is ok, and only the flag tells it from a complete
            // run.
            return Status::done();
        }
    }
    return Status::done();
}

// ---- CSV ----

// Appends one CSV field, worked on the UTF-8 bytes (every special character is ASCII).
void appendCsvField(QByteArray &line, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Decided on the text itself, before any quoting is added in front of it.
    const bool guard = csvGuarded(text);
    bool quote = false;
    // Quoted too when it holds a semicolon or a tab: a reader that guesses the separator from the
    // first lines (ours does) would otherwise take those for it.
    for (char c : utf8)
        if (c == ',' || c == '"' || c == '\r' || c == '\n' || c == ';' || c == '\t') {
            quote = true;
            break;
        }
    if (quote)
        line += '"';
    // The ' goes inside the quotes, as part of the value: =1,2 becomes "'=1,2".
    if (guard)
        line += '\'';
    if (!quote) {
        line += utf8;
        return;
    }
    for (char c : utf8) {
        // A quote within a quoted field is doubled: a"b is written as "a""b".
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void appendCsvLine(QByteArray &out, const QStringList &fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        appendCsvField(out, fields[i]);
    }
    out += "\r\n";
}

Status writeCsv(RegisterDb &db, const std::vector<qint64> &keys, const QString &file, const ExportProgress &progress,
                bool *cancelled, qint64 *written)
{
    QFile out(file);
    // NewOnly makes the open fail if the file is already there, rather than overwrite it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Status::failed(out.errorString());
    constexpr qsizetype kBuffer = 1 << 20;
    // The byte-order mark opens the buffer, so the first flush puts it ahead of the titles, once
    // per file.
    QByteArray buffer("\xEF\xBB\xBF");
    buffer.reserve(kBuffer + 64 * 1024);
    appendCsvLine(buffer, serverListTitles());
    auto flush = [&] {
        if (out.write(buffer) != buffer.size())
            return Status::failed(out.errorString());
        buffer.clear();
        return Status::done();
    };
    QStringList fields;
    Status status = forEachServer(db, keys, progress, cancelled, written, [&](const ServerRecord &server) {
        fields.clear();
        for (int c = 0; c < fieldCount(); ++c)
            fields << serverListCell(server, c);
        appendCsvLine(buffer, fields);
        // Tested after a whole line is appended: the buffer may pass 1 MiB by part of a line, but
        // no line is split between two flushes.
        return buffer.size() >= kBuffer ? flush() : Status::done();
    });
    // Writes what is left below 1 MiB; with no keys that is the mark and the title line. It runs
    // after a cancel too, since the status is ok then, and the caller drops the file.
    if (status.ok())
        status = flush();
    // QFile buffers what it is given, so a full disk may show only here or at the close, not at
    // the write.
    if (status.ok() && !out.flush())
        status = Status::failed(out.errorString());
    out.close();
    if (status.ok() && out.error() != QFileDevice::NoError)
        status = Status::failed(out.errorString());
    return status;
}

// ---- XLSX ----

QString xlsxError(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// A text as a cell stores it. Spreadsheets read _xHHHH_ in a cell as an escaped character, so a
// text that holds such a sequence itself has its underscore escaped (_x005F_) to come back as typed.
QByteArray xlsxText(QString text)
{
    // The lookahead leaves what follows the underscore unconsumed, so sequences sharing an
    // underscore are both caught: _x0041_x0042_ becomes _x005F_x0041_x005F_x0042_.
    static const QRegularExpression escapeLike(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    // A plain search first, so that a text without _x skips the regular expression.
    if (text.contains(QLatin1String("_x")))
        text.replace(escapeLike, QStringLiteral("_x005F_"));
    return text.toUtf8();
}

double columnWidth(const QString &text)
{
    // Excel's width unit is about one Latin digit; a Chinese character takes two.
    double width = 0;
    // Two Latin letters give 2.2, two Chinese characters 4.2.
    for (QChar c : text)
        width += c.unicode() >= 0x2E80 ? 2.1 : 1.1;
    return width;
}

// A workbook written row by row in constant memory, its temporary data in tmpDir, which must
// outlive the workbook (beside the target, never in a /tmp that may live in memory).
lxw_workbook *newWorkbook(const QString &file, const QByteArray &tmpDir)
{
    const QByteArray fileName = platform::cPath(file);
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row, so rows must be written from the top
    // down and a finished row cannot be changed.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    return workbook_new_opt(fileName.constData(), &options);
}

Status writeXlsx(RegisterDb &db, const std::vector<qint64> &keys, const QString &file, const ExportProgress &progress,
                 bool *cancelled, qint64 *written, QStringList *cut)
{
    const QByteArray tmpDir = platform::cPath(QFileInfo(file).absolutePath());
    lxw_workbook *book = newWorkbook(file, tmpDir);
    if (!book)
        return Status::failed(QStringLiteral("cannot create the workbook"));
    lxw_worksheet *sheet = workbook_add_worksheet(book, "服务器列表");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");

    // Widths from the titles and the first rows (constant memory writes rows once, widths first).
    std::vector<double> widths;
    for (const QString &title : serverListTitles())
        widths.push_back(columnWidth(title) + 2);
    const size_t sample = std::min(keys.size(), size_t(kWidthSample));
    const Read<std::vector<ServerRecord>> first = db.servers(std::span<const qint64>(keys.data(), sample));
    if (!first.ok()) {
        // Closing is the way to free the workbook, but it also writes the file, which is therefore
        // removed afterwards.
        workbook_close(book);
        QFile::remove(file);
        return first.status;
    }
    // A text of several lines is measured by its first line only. The columns start from the width
    // of their titles and can only grow here.
    for (const ServerRecord &server : first.value)
        for (int c = 0; c < fieldCount(); ++c)
            widths[size_t(c)] =
                std::max(widths[size_t(c)], columnWidth(serverListCell(server, c).section('\n', 0, 0)) + 1);
    // No column gets wider than 60, however long its texts are.
    for (int c = 0; c < fieldCount(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[size_t(c)], 60.0), nullptr);
    worksheet_freeze_panes(sheet, 1, 0);

    lxw_error error = LXW_NO_ERROR;
    for (int c = 0; c < fieldCount() && !error; ++c)
        error = worksheet_write_string(sheet, 0, lxw_col_t(c), serverListTitles()[c].toUtf8().constData(), bold);
    // Row 0 holds the titles. The row advances only after a server is written, so deleted servers
    // leave no blank rows.
    lxw_row_t row = 1;
    Status status = error ? Status::failed(xlsxError(error)) : Status::done();
    if (status.ok())
        status = forEachServer(db, keys, progress, cancelled, written, [&](const ServerRecord &server) -> Status {
            // Rows count from 0, so the last usable one is LXW_ROW_MAX - 1; with the title row
            // taken, LXW_ROW_MAX - 1 servers fit.
            if (row > LXW_ROW_MAX - 1)
                return Status::failed(QStringLiteral("more rows than a worksheet holds"));
            for (int c = 0; c < fieldCount(); ++c) {
                const QString text = serverListCell(server, c);
                // Only columns marked as dates are parsed; a text that looks like a date in
                // another column stays a text.
                const QDate date = listColumns()[size_t(c)].date ? textToDate(text) : QDate();
                // A year outside 1900 to 9999, which Excel dates do not cover, falls through to
                // the string branch and keeps the text as it was typed, as does a date that cannot
                // be read.
                if (date.isValid() && date.year() >= 1900 && date.year() <= 9999) {
                    lxw_datetime when{date.year(), date.month(), date.day(), 0, 0, 0};
                    error = worksheet_write_datetime(sheet, row, lxw_col_t(c), &when, dateFormat);
                } else if (text.isEmpty()) {
                    // The cell is left unwritten; error needs no test here, as any earlier one has
                    // already ended the export.
                    continue;
                } else {
                    // A text longer than a cell (stored by an older version) is cut, and said so.
                    if (text.size() > kMaxFieldChars)
                        *cut << QStringLiteral("%1 的%2（%3 个字符）")
                                    .arg(server.ip, serverListTitles()[c])
                                    .arg(text.size());
                    // Always a string: nothing a customer typed becomes a formula or a number.
                    error = worksheet_write_string(sheet, row, lxw_col_t(c),
                                                   xlsxText(cutToFieldLength(text)).constData(), nullptr);
                }
                if (error)
                    return Status::failed(xlsxError(error));
            }
            ++row;
            return Status::done();
        });
    // Closed after a failure as well, since this frees the workbook. The file is put together
    // here, so its error counts too, but it never replaces an earlier one.
    const lxw_error closed = workbook_close(book);
    if (status.ok() && closed)
        status = Status::failed(xlsxError(closed));
    return status;
}
} // namespace

bool csvGuarded(QStringView text)
{
    // Leading ' characters are passed over first: '=1 is guarded because = follows, 'abc is not,
    // and a text that is empty or only ' characters runs off the end and is not.
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char('\''))
        ++i;
    return i < text.size() && QStringView(u"=+-@\t\r").contains(text[i]);
}

const QStringList &serverListTitles()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList titles = [] {
        QStringList t;
        for (const ListColumn &c : listColumns())
            t << c.title;
        return t;
    }();
    return titles;
}

QString serverListCell(const ServerRecord &s, int column)
{
    // The column table holds a pointer to the member of ServerRecord that each column shows; a
    // column out of range gives an empty text.
    return column >= 0 && column < fieldCount() ? s.*listColumns()[size_t(column)].field : QString();
}

std::optional<ExportFormat> exportFormatFor(const QString &path)
{
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return ExportFormat::Xlsx;
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return ExportFormat::Csv;
    return std::nullopt;
}

ExportResult exportServers(RegisterDb &db, const std::vector<qint64> &keys, const QString &path, ExportFormat format,
                           const ExportProgress &progress)
{
    ExportResult result;
    // Earlier versions wrote a hidden .NAME.XXXXXXXX.part; one a killed export left goes too.
    const QFileInfo target(path);
    // The name is escaped so that its dots match only dots: for list.csv, .list.csv.0a1b2c3d.part
    // matches, and the leftovers of other targets do not.
    const QRegularExpression hidden(
        QStringLiteral("^\\.%1\\.[0-9a-f]{8}\\.part$").arg(QRegularExpression::escape(target.fileName())));
    for (const QString &name : target.absoluteDir().entryList(QDir::Files | QDir::Hidden))
        if (hidden.match(name).hasMatch())
            target.absoluteDir().remove(name);
    FileBeingWritten partial(path, "part");
    // The counters are filled in as the work goes, so after a failure or a cancel servers tells
    // how far it got, not what a file holds.
    result.status =
        format == ExportFormat::Csv
            ? writeCsv(db, keys, partial.path(), progress, &result.cancelled, &result.servers)
            : writeXlsx(db, keys, partial.path(), progress, &result.cancelled, &result.servers, &result.cut);
    if (!result.status.ok() || result.cancelled)
        return result;
    // In place in one step, only now that the file is whole (replacing: the user chose to).
    QString error;
    if (!partial.finish(true, &error))
        result.status = Status::failed(error);
    return result;
}

Status writeTextTable(const QString &path, ExportFormat format, const QString &sheetName,
                      const QList<QStringList> &rows)
{
    FileBeingWritten partial(path, "part");
    if (format == ExportFormat::Csv) {
        QFile out(partial.path());
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return Status::failed(out.errorString());
        QByteArray bytes("\xEF\xBB\xBF");
        for (const QStringList &row : rows)
            appendCsvLine(bytes, row);
        // The whole table is built in memory and written at once, unlike the export, so it suits
        // tables of modest size.
        if (out.write(bytes) != bytes.size() || !out.flush())
            return Status::failed(out.errorString());
        // Closed before finish gives the file its real name.
        out.close();
    } else {
        const QByteArray tmpDir = platform::cPath(QFileInfo(path).absolutePath());
        lxw_workbook *book = newWorkbook(partial.path(), tmpDir);
        if (!book)
            return Status::failed(QStringLiteral("cannot create the workbook"));
        // Excel allows at most 31 characters in a sheet name, so a longer one is cut.
        lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.left(31).toUtf8().constData());
        lxw_format *bold = workbook_add_format(book);
        format_set_bold(bold);
        std::vector<double> widths;
        for (const QStringList &row : rows.mid(0, kWidthSample)) {
            // Rows may differ in length: the list grows to the longest row sampled and never
            // shrinks, and each new column starts at width 4.
            widths.resize(std::max(widths.size(), size_t(row.size())), 4);
            for (qsizetype c = 0; c < row.size(); ++c)
                widths[size_t(c)] = std::max(widths[size_t(c)], columnWidth(row[c].section('\n', 0, 0)) + 1);
        }
        for (size_t c = 0; c < widths.size(); ++c)
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::min(widths[c], 60.0), nullptr);
        worksheet_freeze_panes(sheet, 1, 0);
        lxw_error error = LXW_NO_ERROR;
        // Both loops stop at the first error. Empty cells are left unwritten, and only row 0 gets
        // the bold format.
        for (qsizetype r = 0; r < rows.size() && !error; ++r)
            for (qsizetype c = 0; c < rows[r].size() && !error; ++c)
                if (!rows[r][c].isEmpty())
                    error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                                   xlsxText(cutToFieldLength(rows[r][c])).constData(),
                                                   r == 0 ? bold : nullptr);
        // Closed whether or not a write failed, to free the workbook; the error of the write is
        // reported ahead of that of the close.
        const lxw_error closed = workbook_close(book);
        if (error || closed)
            return Status::failed(xlsxError(error ? error : closed));
    }
    QString error;
    // Reached only when everything is written and closed; true lets it replace a file already at
    // path.
    if (!partial.finish(true, &error))
        return Status::failed(error);
    return Status::done();
}
