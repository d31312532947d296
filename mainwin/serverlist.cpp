/*
 * Keeps the main list in step with the register, the chosen query and the clicked order. A choice
 * changes only the list mode and m_query. A load, or an answer from the background search, puts
 * keys into the model and then records their query in m_shown, so m_shown describes the rows on
 * screen even while another query is chosen. The added, modified and deleted calls compare the two
 * and patch single rows where the order allows, else they load again. The list mode lives in the
 * shared application state, and a new list sets it to 0.
 */
#include "mainwin/serverlist.h"

#include "core/appstate.h"
#include "core/backgroundsearch.h"
#include "core/datetext.h"
#include "core/listcolumns.h"
#include "core/registerdb.h"
#include "mainwin/serverlistmodel.h"
#include "widgets/reportlist.h"

#include <QHeaderView>
#include <QScrollBar>
#include <limits>

ServerList::ServerList(RegisterDb &db, ReportList *view, QObject *parent)
    : QObject(parent), m_db(db), m_view(view), m_model(new ServerListModel(db, view->titles(), this))
{
    appState().listMode = 0;
    m_view->setRowModel(m_model);
    // A click on a column title sorts by it.
    m_view->horizontalHeader()->setSectionsClickable(true);
    m_view->horizontalHeader()->setSortIndicatorShown(false);
}

ServerList::~ServerList()
{
    // The search is a child object, which QObject would delete only after this class's own members
    // are gone, so it is ended here first.
    stopSearching();
}

ServerQuery ServerList::effectiveQuery() const
{
    // Any mode but 1 gives the whole list, while m_query is kept for chooseLast.
    return appState().listMode == 1 ? m_query : ServerQuery::all();
}

bool ServerList::isNarrowed() const
{
    return !(m_shown == ServerQuery::all());
}

int ServerList::rowCount() const
{
    return m_model->rowCount();
}

void ServerList::searchApart(const QString &location)
{
    // A second call replaces the earlier search, so at most one is alive.
    stopSearching();
    m_background = new BackgroundSearch(location, this);
    connect(m_background, &BackgroundSearch::found, this,
            [this](quint64, const ServerQuery &query, const ServerOrder &order, const Status &status,
                   const std::vector<qint64> &keys) { showFound(query, order, status, keys); });
}

void ServerList::stopSearching()
{
    delete m_background;
    // A null pointer also makes chooseApart return false, so its caller has to load the list
    // itself.
    m_background = nullptr;
}

void ServerList::noteCounter()
{
    const Read<qint64> version = m_db.changeCounter();
    // After a failed read -1 is stored, so followChanges loads again as soon as it reads any other
    // counter.
    m_seenVersion = version.ok() ? version.value : -1;
}

Status ServerList::load(const ServerQuery &query)
{
    m_started = true;
    // Whatever a search run apart finds, this list is the newer one.
    if (m_background)
        m_background->cancel();
    const Status status = m_model->load(query, m_order);
    if (!status.ok())
        return status;
    // Set only after a successful load: on failure the old rows stay, and m_shown must still
    // describe them.
    m_shown = query;
    noteCounter();
    return status;
}

Status ServerList::start()
{
    // Set even if the load fails, so later searches may run apart.
    m_started = true;
    const Status status = m_model->load(effectiveQuery(), m_order);
    if (status.ok()) {
        m_shown = effectiveQuery();
        noteCounter();
    }
    return status;
}

void ServerList::chooseAll()
{
    appState().listMode = 0;
}

void ServerList::chooseLast()
{
    appState().listMode = 1;
}

void ServerList::choose(const ServerQuery &query)
{
    appState().listMode = 1;
    m_query = query;
}

bool ServerList::chooseApart(const ServerQuery &query)
{
    // The choice is in force even when false is returned, so the caller can follow with reload.
    choose(query);
    if (!m_background || !m_started)
        return false;
    // The list shows what it shows until the answer comes; a newer one drops this one.
    m_background->start(query, m_order);
    return true;
}

bool ServerList::followRename(const QString &from, const QString &to)
{
    if (m_query.field != ServerQuery::Field::Customer || m_query.text != from)
        return false;
    // Only the chosen query changes here; the rows and m_shown wait for the next load.
    m_query.text = to;
    return true;
}

template <typename Work> Status ServerList::keepingSelection(Work work)
{
    // The key is read before work runs, because rows may move or vanish under it. Afterwards rowOf
    // finds the server's new row, or -1 if it has left the list. A failed work leaves the
    // selection alone.
    const qint64 key = selectedKey();
    const Status status = work();
    if (status.ok() && key >= 0)
        m_view->setSelectedRow(m_model->rowOf(key));
    return status;
}

Status ServerList::sortBy(int column)
{
    // Three clicks on column 3 give {3, false}, then {3, true}, then the default stored order,
    // which shows no arrow. A click on another column starts ascending there.
    if (m_order.column != column)
        m_order = {column, false};
    else if (!m_order.descending)
        m_order.descending = true;
    else
        m_order = {};
    QHeaderView *header = m_view->horizontalHeader();
    header->setSortIndicatorShown(!m_order.isStored());
    if (!m_order.isStored())
        header->setSortIndicator(column, m_order.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    return keepingSelection([&] { return load(m_shown); });
}

void ServerList::showFound(const ServerQuery &query, const ServerOrder &order, const Status &status,
                           const std::vector<qint64> &keys)
{
    if (!(order == m_order))
        return; // sorted meanwhile: that load is the newer list
    if (status.ok())
        keepingSelection([&] {
            m_model->setKeys(keys);
            m_shown = query;
            return Status::done();
        });
    emit found(status);
}

Status ServerList::followChanges(bool *changed)
{
    *changed = false;
    // Read before the list, so a change landing between the two reads leaves the older counter in
    // m_seenVersion and the next call loads again.
    const Read<qint64> version = m_db.changeCounter();
    if (!version.ok())
        return version.status;
    if (version.value == m_seenVersion)
        return Status::done();
    const Status status = keepingSelection([&] { return m_model->load(m_shown, m_order); });
    if (status.ok()) {
        m_seenVersion = version.value;
        *changed = true;
    }
    return status;
}

Status ServerList::added(qint64 key)
{
    // What a reload under the current mode and query would show, without reading every row again.
    const ServerQuery query = effectiveQuery();
    if (m_shown == query && placedByDueDate(key))
        return Status::done();
    // A row can be inserted by key only if the wanted query is the one shown and the rows are in
    // stored order.
    if (!(m_shown == query) || !m_order.isStored())
        return load(query);
    const Read<ServerRecord> server = m_db.server(key);
    if (!server.ok())
        return load(query);
    // A new server outside the query is left out, and that still counts as done.
    if (query.matches(server.value))
        m_model->insertServer(key);
    return Status::done();
}

Status ServerList::modified(qint64 key)
{
    // A save keeps the list as it is shown: its search, order, selection and scroll. The saved
    // server stays, moves or leaves as the search and the order decide.
    if (m_order.isStored()) {
        if (const Read<ServerRecord> server = m_db.server(key); server.ok()) {
            // Tested against what is shown, not what is chosen, so a save does not switch the list
            // to another query.
            if (m_shown.matches(server.value))
                m_model->refreshServer(key);
            else
                m_model->removeServer(key);
            return Status::done();
        }
    } else if (placedByDueDate(key)) {
        return Status::done();
    }
    // A load resets the model, so the scroll position is kept here and put back last; the scroll
    // bar limits it if the list got shorter.
    const int scrolled = m_view->verticalScrollBar()->value();
    const Status status = keepingSelection([&] { return load(m_shown); });
    m_view->verticalScrollBar()->setValue(scrolled);
    return status;
}

bool ServerList::placedByDueDate(qint64 key)
{
    // As the register sorts: by the day due (none, or retired, last both ways), ties by key. Only
    // the whole list: a search's list may have to lose the server, which a load finds out.
    if (!(m_shown == ServerQuery::all()) || m_order.isStored() || m_order.column != listIndex(ServerField::Expires))
        return false;
    // Taken once, so that every comparison of one search uses the same day.
    const QDate today = QDate::currentDate();
    auto placeOf = [&](qint64 of) -> std::optional<std::pair<qint64, qint64>> {
        const Read<ServerRecord> server = m_db.server(of);
        if (!server.ok())
            return std::nullopt;
        const QDate due = dueDate(server.value.expires, server.value.unracked, today);
        const qint64 day = due.toJulianDay();
        // Pairs compare by day, then key. Descending negates the day: 2460010 becomes -2460010 and
        // sorts before -2460000, while equal days still go by ascending key. A missing date gets
        // the largest number, so it comes last both ways. Validity is tested first because an
        // invalid date's Julian day is the lowest qint64, which cannot be negated.
        return std::pair{!due.isValid() ? std::numeric_limits<qint64>::max() : m_order.descending ? -day : day, of};
    };
    const std::optional<std::pair<qint64, qint64>> mine = placeOf(key);
    if (!mine)
        return false;
    return m_model->placeServer(key, [&](qint64 shown) -> std::optional<bool> {
        const std::optional<std::pair<qint64, qint64>> theirs = placeOf(shown);
        if (!theirs)
            return std::nullopt;
        // An unreadable server on either side ends the placing with false, and the callers then
        // load the list.
        return *theirs < *mine;
    });
}

Status ServerList::deleted(qint64 key)
{
    // If another query has been chosen since, removing one row would not give the list a reload
    // shows.
    if (!(m_shown == effectiveQuery()))
        return reload();
    m_model->removeServer(key);
    return Status::done();
}

void ServerList::removeRows(const std::vector<qint64> &keys)
{
    for (qint64 key : keys)
        m_model->removeServer(key);
    m_view->clearSelection();
}

int ServerList::selectedRow() const
{
    const int row = m_view->selectedRow();
    // The model gives empty text for a row whose server can't be read, so such a row counts as
    // none. selectedKey does not make this test.
    return row >= 0 && !m_view->cellText(row, 0).isEmpty() ? row : -1;
}

qint64 ServerList::selectedKey() const
{
    const int row = m_view->selectedRow();
    return row >= 0 ? m_view->itemValue(row) : -1;
}

std::vector<qint64> ServerList::selectedKeys() const
{
    std::vector<qint64> keys;
    for (int row : m_view->selectedRows())
        keys.push_back(m_view->itemValue(row));
    return keys;
}

int ServerList::selectedCount() const
{
    return m_view->selectedCount();
}
