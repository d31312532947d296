#include "core/fileops/sheetimport.h"

#include "core/datetext.h"
#include "core/listcolumns.h"
#include "core/schema.h"

#include <QHash>
#include <QSet>
#include <unordered_map>

namespace {
// The longest IP text that can be an address (an IPv6 address written out is at most 45
// characters); a longer one is no address at all.
constexpr qsizetype kMaxIpChars = 64;

constexpr int kIpField = 1;
constexpr int kCustomerField = 6;
constexpr int kRemarkField = 7;

// Why a row's texts cannot be stored as they are: a field longer than a cell can be, a NUL
// character (no register stores one), an IP longer than an address. Empty when none.
QString oversizeField(const ServerRecord &server)
{
    for (const ListColumn &c : listColumns()) {
        const QString &text = server.*c.field;
        if (text.size() > kMaxFieldChars)
            return QStringLiteral("%1超过 %2 个字符（%3 个）").arg(c.title).arg(kMaxFieldChars).arg(text.size());
        if (text.contains(QChar(0)))
            return QStringLiteral("%1含有空字符（NUL）").arg(c.title);
    }
    if (server.ip.size() > kMaxIpChars)
        return QStringLiteral("服务器IP长 %1 个字符，不是地址").arg(server.ip.size());
    return {};
}

// A text as a problem quotes it: a very long one only by its beginning.
QString shown(const QString &text)
{
    return text.size() > 64 ? text.left(64) + QStringLiteral("…") : text;
}

// What is wrong with a row's own texts, whatever the register holds: every reason.
QStringList rowProblems(const SheetServer &row)
{
    const ServerRecord &s = row.server;
    if (const QString oversize = oversizeField(s); !oversize.isEmpty())
        return {oversize}; // such a text is never read further
    QStringList out;
    if (s.ip.isEmpty())
        out << (row.footer ? QStringLiteral("合计行，不是服务器") : QStringLiteral("IP 为空"));
    else if (!isIpAddress(s.ip))
        out << (row.footer ? QStringLiteral("合计行，不是服务器（%1）").arg(shown(s.ip))
                           : QStringLiteral("不是IP地址：%1").arg(shown(s.ip)));
    for (int field = 0; field < fieldCount(); ++field) {
        const ListColumn &c = listColumns()[size_t(field)];
        const QString &text = s.*c.field;
        if (!c.date || text.isEmpty())
            continue;
        const DateText date = readDate(text);
        if (!date.date.isValid())
            out << QStringLiteral("%1不是日期：%2").arg(c.title, shown(text));
        else if (date.timeOfDay)
            out << QStringLiteral("%1带有时刻（不是 00:00）：%2").arg(c.title, shown(text));
    }
    return out;
}

// Whether a stored text and the sheet's say the same: equal texts, or two date texts naming the
// same day (a stored 2026/1/5 is the sheet's 2026-01-05).
bool sameValue(const ListColumn &column, const QString &stored, const QString &sheet)
{
    if (stored == sheet || (stored.isEmpty() && sheet.isEmpty()))
        return true;
    if (!column.date)
        return false;
    const QDate a = textToDate(stored);
    return a.isValid() && a == textToDate(sheet);
}

// What a row of the sheet changes in the stored server of its IP: the fields the sheet has a column
// for (an empty cell only with blankClears), and 备注 with the extra columns' lines.
SheetChange changeFor(const SheetServer &row, ServerRecord before, const std::vector<bool> &mapped, bool blankClears,
                      bool emptyCustomerToDefault)
{
    SheetChange change{row.sheetRow, before, std::move(before), {}};
    for (int field = 0; field < fieldCount(); ++field) {
        const ListColumn &c = listColumns()[size_t(field)];
        if (field == kIpField)
            continue;
        QString value = row.server.*c.field;
        if (field == kRemarkField) {
            if (!mapped[size_t(field)] && row.extras.isEmpty())
                continue;
            if (value.isEmpty() && !(blankClears && mapped[size_t(field)]))
                value = change.before.remark;
            value = remarkWithExtras(value, row.extras);
        } else if (!mapped[size_t(field)] || (value.isEmpty() && !blankClears)) {
            continue;
        }
        if (field == kCustomerField && emptyCustomerToDefault && value.trimmed().isEmpty())
            value = kDefaultCustomerName;
        if (sameValue(c, change.before.*c.field, value))
            continue;
        change.after.*c.field = value;
        change.fields.push_back(field);
    }
    return change;
}
} // namespace

QString fieldTitle(int field)
{
    return field >= 0 && field < fieldCount() ? listColumns()[size_t(field)].title : QString();
}

bool SheetPlan::storable() const
{
    if (!leaveOutProblems && !problems.empty())
        return false;
    return !toStore.empty() || !changes.empty();
}

std::vector<std::pair<ServerRecord, ServerRecord>> SheetPlan::changePairs() const
{
    std::vector<std::pair<ServerRecord, ServerRecord>> out;
    out.reserve(changes.size());
    for (const SheetChange &c : changes)
        out.emplace_back(c.before, c.after);
    return out;
}

Read<SheetPlan> planSheetImport(RegisterDb &db, std::vector<SheetServer> rows, bool skipExisting)
{
    SheetOptions options;
    options.mode = skipExisting ? SheetMode::SkipStored : SheetMode::RefuseAll;
    return planSheetImport(db, std::move(rows), options);
}

namespace {
// Plans an import step by step: the rows' own problems and repeats, which IPs are stored (and, when
// updating, what changes), then each row's place in the plan.
class SheetPlanner {
public:
    SheetPlanner(RegisterDb &db, std::vector<SheetServer> rows, const SheetOptions &options)
        : m_db(db), m_rows(std::move(rows)), m_options(options), m_update(options.mode == SheetMode::UpdateStored),
          m_trouble(m_rows.size()), m_stored(m_rows.size(), false)
    {
        m_out.value.mode = options.mode;
        m_out.value.leaveOutProblems =
            options.mode == SheetMode::GoodRowsOnly || (m_update && options.leaveOutProblems);
    }

    Read<SheetPlan> plan()
    {
        findRepeats();
        const Status read = m_update ? readChanges() : readStored();
        if (!read.ok()) {
            m_out.status = read;
            return m_out;
        }
        m_ips.clear();
        m_firstRow.clear();
        const Read<QStringList> customers = m_db.customerNames();
        if (!customers.ok()) {
            m_out.status = customers.status;
            return m_out;
        }
        m_known = QSet<QString>(customers.value.begin(), customers.value.end());
        placeRows();
        return m_out;
    }

private:
    // The rows' own problems, and the first row of each IP (by its index); when only good rows go
    // in, its last too (an IP twice then refuses both rows).
    void findRepeats()
    {
        const bool goodRows = m_out.value.leaveOutProblems;
        QHash<QString, int> lastRow;
        m_ips.reserve(qsizetype(m_rows.size()));
        m_firstRow.reserve(qsizetype(m_rows.size()));
        for (size_t i = 0; i < m_rows.size(); ++i) {
            m_trouble[i] = rowProblems(m_rows[i]);
            const QString &ip = m_rows[i].server.ip;
            if (!m_trouble[i].isEmpty())
                continue;
            if (!m_firstRow.contains(ip)) {
                m_firstRow.insert(ip, i);
                m_ips << ip;
            }
            if (goodRows)
                lastRow.insert(ip, m_rows[i].sheetRow);
        }
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (!m_trouble[i].isEmpty())
                continue;
            const QString &ip = m_rows[i].server.ip;
            const size_t first = m_firstRow.value(ip);
            if (first != i)
                m_trouble[i] << QStringLiteral("表格中重复（第 %1 行已有）").arg(m_rows[first].sheetRow);
            else if (goodRows && lastRow.value(ip) != m_rows[i].sheetRow)
                m_trouble[i] << QStringLiteral("表格中重复（第 %1 行也有）").arg(lastRow.value(ip));
        }
    }

    Status readStored()
    {
        const Read<QSet<QString>> found = m_db.storedIps(m_ips);
        if (!found.ok())
            return found.status;
        for (const QString &ip : found.value)
            m_stored[m_firstRow.value(ip)] = true;
        return Status::done();
    }

    // Each stored server compared with its row as it is read, a few thousand at a time: only the
    // changes are kept, never every stored server at once.
    Status readChanges()
    {
        std::vector<bool> mapped(fieldCount(), false);
        for (int f : m_options.mappedFields)
            if (f >= 0 && f < fieldCount())
                mapped[size_t(f)] = true;
        constexpr qsizetype kPerRead = 2000;
        for (qsizetype first = 0; first < m_ips.size(); first += kPerRead) {
            Read<std::vector<ServerRecord>> found = m_db.serversWithIps(m_ips.mid(first, kPerRead));
            if (!found.ok())
                return found.status;
            for (ServerRecord &before : found.value) {
                const size_t i = m_firstRow.value(before.ip);
                if (m_stored[i]) {
                    // An older register may hold an IP twice: which one the row means is not known.
                    m_changeOfRow.erase(i);
                    if (m_trouble[i].isEmpty())
                        m_trouble[i] << QStringLiteral("登记中有多台服务器使用此IP，无法确定更新哪一台");
                    continue;
                }
                m_stored[i] = true;
                SheetChange change = changeFor(m_rows[i], std::move(before), mapped, m_options.blankClears,
                                               m_options.emptyCustomerToDefault);
                if (!change.fields.empty())
                    m_changeOfRow.emplace(i, std::move(change));
            }
        }
        return Status::done();
    }

    void noteCustomer(const QString &customer)
    {
        if (!customer.isEmpty() && !m_known.contains(customer) && !m_newOnes.contains(customer)) {
            m_newOnes.insert(customer);
            m_out.value.newCustomers << customer;
        }
    }

    // The rows accepted are moved to the front of rows, which then becomes the plan's: a sheet of
    // a hundred thousand rows is held once.
    void placeRows()
    {
        size_t accepted = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (!placeRow(i))
                continue;
            if (accepted != i)
                m_rows[accepted] = std::move(m_rows[i]);
            ++accepted;
        }
        m_rows.resize(accepted);
        m_out.value.toStore = std::move(m_rows);
    }

    // Counts, refuses or takes the change of row i; true when it is a new server to store.
    bool placeRow(size_t i)
    {
        SheetServer &row = m_rows[i];
        QStringList &trouble = m_trouble[i];
        const bool stored = m_stored[i];
        if (trouble.isEmpty() && stored) {
            if (m_options.mode == SheetMode::SkipStored) {
                ++m_out.value.alreadyStored;
                return false;
            }
            if (!m_update)
                trouble << QStringLiteral("已存在");
        }
        // The customer the row gives a server: a new server's, or the one an update writes.
        const auto change = m_update && stored ? m_changeOfRow.find(i) : m_changeOfRow.end();
        const bool customerChanges =
            change != m_changeOfRow.end() && std::find(change->second.fields.begin(), change->second.fields.end(),
                                                       kCustomerField) != change->second.fields.end();
        QString *customer = nullptr;
        if (customerChanges)
            customer = &change->second.after.customer;
        else if (!(m_update && stored))
            customer = &row.server.customer;
        // A server of nobody's: 默认客户's when the user said so (an update's is so already, from
        // changeFor), otherwise a problem, named with the row's others (a total row is no server).
        if (!row.footer && customer && customer->trimmed().isEmpty()) {
            if (m_options.emptyCustomerToDefault)
                *customer = kDefaultCustomerName;
            else
                trouble << QStringLiteral("客户名称为空");
        }
        if (!trouble.isEmpty()) {
            if (change != m_changeOfRow.end())
                m_changeOfRow.erase(change);
            m_out.value.problems.push_back({row.sheetRow, shown(row.server.ip), trouble.join(QStringLiteral("；"))});
            return false;
        }
        if (m_update && stored) {
            if (change == m_changeOfRow.end()) {
                ++m_out.value.unchanged;
                return false;
            }
            if (customerChanges)
                noteCustomer(change->second.after.customer);
            m_out.value.changes.push_back(std::move(change->second));
            m_changeOfRow.erase(change);
            return false;
        }
        if (!row.extras.isEmpty())
            row.server.remark = remarkWithExtras(row.server.remark, row.extras);
        noteCustomer(row.server.customer);
        return true;
    }

    RegisterDb &m_db;
    std::vector<SheetServer> m_rows;
    const SheetOptions &m_options;
    const bool m_update;
    Read<SheetPlan> m_out;
    std::vector<QStringList> m_trouble;
    QStringList m_ips;
    QHash<QString, size_t> m_firstRow;
    std::vector<bool> m_stored;
    std::unordered_map<size_t, SheetChange> m_changeOfRow;
    QSet<QString> m_known, m_newOnes;
};
} // namespace

Read<SheetPlan> planSheetImport(RegisterDb &db, std::vector<SheetServer> rows, const SheetOptions &options)
{
    return SheetPlanner(db, std::move(rows), options).plan();
}

QList<QStringList> rejectedRows(const SheetTable &table, const SheetHeader &header,
                                const std::vector<SheetProblem> &problems)
{
    qsizetype width = 0;
    if (header.row >= 0 && header.row < table.rows.size())
        width = table.rows[header.row].size();
    for (const SheetProblem &p : problems)
        if (p.sheetRow >= 1 && p.sheetRow <= table.rows.size())
            width = std::max(width, table.rows[p.sheetRow - 1].size());
    QList<QStringList> out;
    auto padded = [width](QStringList cells, const QString &last) {
        while (cells.size() < width)
            cells << QString();
        cells << last;
        return cells;
    };
    if (header.row >= 0 && header.row < table.rows.size())
        out << padded(table.rows[header.row].toStringList(), QStringLiteral("问题"));
    for (const SheetProblem &p : problems)
        if (p.sheetRow >= 1 && p.sheetRow <= table.rows.size())
            out << padded(table.rows[p.sheetRow - 1].toStringList(), p.what);
    return out;
}
