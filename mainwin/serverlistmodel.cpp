/*
 * Holds the key of every listed server but reads the records themselves in pages, when a cell is
 * asked for. data goes through cached, which finds the row's page or reads it, and drops the page
 * used longest ago when too many are kept. Pages are numbered by row position, so whatever shifts
 * rows must forget them all, while a changed record costs only its own page. m_pages and m_recent
 * must name the same pages at all times. Changes to m_keys are made between Qt's begin and end
 * calls, so views stay in step.
 */
#include "mainwin/serverlistmodel.h"

#include "core/listcolumns.h"

#include "core/datetext.h"
#include "core/fileops/exporter.h"
#include "core/text.h"

#include <QColor>
#include <algorithm>

ServerListModel::ServerListModel(RegisterDb &db, QStringList headers, QObject *parent)
    : KeyedRowModel(std::move(headers), parent), m_db(db), m_today(QDate::currentDate())
{
}

void ServerListModel::setToday(const QDate &today)
{
    if (today == m_today)
        return;
    m_today = today;
    // Colours and expiry notes depend on the day, but the records do not, so the cells are
    // announced as changed and the pages stay. An empty list has no valid corner cells to
    // announce.
    if (!m_keys.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

Status ServerListModel::load(const ServerQuery &query, const ServerOrder &order)
{
    Read<std::vector<qint64>> keys = m_db.serverKeys(query, order);
    // The new keys are read in full before anything is replaced, so a failed read leaves the rows
    // as they were.
    if (!keys.ok())
        return keys.status;
    setKeys(std::move(keys.value));
    return Status::done();
}

void ServerListModel::setKeys(std::vector<qint64> keys)
{
    beginResetModel();
    // The old keys go before the new list is in place: never two lists alive at once.
    m_keys = std::move(keys);
    // A moved vector brings its spare capacity along; this asks for it to be released.
    m_keys.shrink_to_fit();
    forgetPages();
    endResetModel();
}

void ServerListModel::insertServer(qint64 key)
{
    // Keys grow with every server stored, so a new one almost always goes last.
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    // A key already listed is not added twice. With keys 10, 20 and 40, key 30 goes in at row 2.
    // The rows must be in key order for this search to hold.
    if (at != m_keys.end() && *at == key)
        return;
    const int row = int(at - m_keys.begin());
    beginInsertRows({}, row, row);
    m_keys.insert(at, key);
    forgetPages();
    endInsertRows();
}

void ServerListModel::removeServer(qint64 key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_keys.erase(m_keys.begin() + row);
    forgetPages();
    endRemoveRows();
}

// Puts the server, new or already listed, where sortsBefore says, asking about roughly log2 of the
// rows: some 10 for 1000. The other rows must already be in that order.
bool ServerListModel::placeServer(qint64 key, const std::function<std::optional<bool>(qint64)> &sortsBefore)
{
    // Halving among the other rows; the row found there is the server's row once placed.
    const int from = rowOf(key);
    const size_t others = m_keys.size() - (from >= 0 ? 1 : 0);
    // Numbers the rows as if the server were absent. With keys 5, 9, 2, 7 and 9 being placed, from
    // is 1 and other(1) is 2. If 5 and 2 sort before it and 7 does not, low ends at 2 and the list
    // becomes 5, 2, 9, 7.
    auto other = [&](size_t j) { return m_keys[from >= 0 && j >= size_t(from) ? j + 1 : j]; };
    size_t low = 0, high = others;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const std::optional<bool> before = sortsBefore(other(middle));
        // Nothing has been changed yet, so giving up here leaves the list intact.
        if (!before)
            return false;
        if (*before)
            low = middle + 1;
        else
            high = middle;
    }
    const int to = int(low);
    // The place is unchanged, so only the record needs reading again. A new server has from -1 and
    // never ends up here.
    if (from == to) {
        refreshServer(key);
        return true;
    }
    if (from >= 0)
        removeServer(key);
    beginInsertRows({}, to, to);
    m_keys.insert(m_keys.begin() + to, key);
    forgetPages();
    endInsertRows();
    return true;
}

void ServerListModel::refreshServer(qint64 key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    const int page = row / kPageRows;
    // The page leaves both containers, or a later eviction would count one that is gone. The view
    // then asks for the row, and the whole page is read afresh.
    m_pages.erase(page);
    m_recent.remove(page);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int ServerListModel::rowOf(qint64 key) const
{
    // The keys are in stored order, which is key order.
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    // After a sort by column this search can miss: in 30, 10, 20 it runs past the end looking for
    // 30, and the full pass finds row 0. Only an equal key counts as a hit. A key not listed costs
    // a pass over all rows.
    if (at != m_keys.end() && *at == key)
        return int(at - m_keys.begin());
    // A register whose keys are not in stored order: look at every row.
    const auto found = std::find(m_keys.begin(), m_keys.end(), key);
    return found == m_keys.end() ? -1 : int(found - m_keys.begin());
}

Read<ServerRecord> ServerListModel::record(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return {{Fault::NotFound, QStringLiteral("no such row")}, {}};
    // Read straight from the register, not from the cached pages.
    return m_db.server(m_keys[size_t(row)]);
}

qint64 ServerListModel::key(int row) const
{
    return row >= 0 && row < int(m_keys.size()) ? m_keys[size_t(row)] : -1;
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_keys.size());
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    const int kExpiresColumn = listIndex(ServerField::Expires);
    // Other roles are turned away before cached is called, so they cause no read of the register.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole &&
                             role != Qt::AccessibleDescriptionRole))
        return {};
    const ServerRecord *server = cached(index.row());
    if (!server)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    switch (role) {
    case Qt::ForegroundRole:
        switch (expiryOf(server->expires, server->unracked, m_today).state) {
        case Expiry::Expired:
            return QColor(0xB0, 0x00, 0x00); // red
        case Expiry::Soon:
            return QColor(0x8A, 0x52, 0x00); // dark amber
        case Expiry::Retired:
            return QColor(0x80, 0x80, 0x80); // grey: off the rack
        default:
            return {};
        }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (index.column() == kExpiresColumn) {
            const QString note = expiryNote(expiryOf(server->expires, server->unracked, m_today));
            if (!note.isEmpty())
                return note;
        }
        // The expiry column gets here only without a note. The tooltip then shows the cell's text
        // at greater length, and the accessible description stays empty.
        return role == Qt::ToolTipRole ? QVariant(shortenedForDisplay(serverListCell(*server, index.column()), 500))
                                       : QVariant();
    default:
        // A cell is one line of a few hundred pixels: a megabyte of remark is not laid out for it.
        return shortenedForDisplay(serverListCell(*server, index.column()), 256);
    }
}

// The pointer leads into a cached page, so use it before another call can drop that page.
const ServerRecord *ServerListModel::cached(int row) const
{
    if (row < 0 || row >= int(m_keys.size()))
        return nullptr;
    const int page = row / kPageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        const size_t first = size_t(page) * kPageRows;
        // The last page may be short. If a page held 100 rows and there were 260 keys, row 250
        // would be in page 2, which starts at 200 and has 60 rows, at position 50.
        const size_t count = std::min(size_t(kPageRows), m_keys.size() - first);
        Read<std::vector<ServerRecord>> read = m_db.servers(std::span<const qint64>(m_keys.data() + first, count));
        if (!read.ok()) {
            // A failed page is not kept, so the next cell asked for in it tries again and may
            // report again.
            emit readFailed(read.status.reason);
            return nullptr;
        }
        // Room is made only after a successful read, so a failure costs no cached page. The back
        // of m_recent is the page used longest ago.
        if (m_pages.size() >= kPagesKept) {
            m_pages.erase(m_recent.back());
            m_recent.pop_back();
        }
        it = m_pages.emplace(page, std::move(read.value)).first;
        m_recent.push_front(page);
    } else if (m_recent.front() != page) {
        m_recent.remove(page);
        m_recent.push_front(page);
    }
    const ServerRecord &server = it->second[size_t(row - page * kPageRows)];
    // A record with a negative key stands for no server, and data shows its row as empty.
    return server.key < 0 ? nullptr : &server;
}

void ServerListModel::forgetPages()
{
    m_pages.clear();
    m_recent.clear();
}
