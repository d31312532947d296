#pragma once

#include "core/records.h"
#include "core/status.h"

#include <QObject>
#include <vector>

class BackgroundSearch;
class RegisterDb;
class ReportList;
class ServerListModel;

// The main list's state, in one owner: what it shows (the servers of a query, in an order), the
// search or filter chosen last and whether it is in force (the list mode), the register's change
// counter when the list was read, and which rows are selected. The main window asks it, reports
// what it returns and is told by its signals; nothing else keeps any of this.
class ServerList : public QObject {
    Q_OBJECT
public:
    // The list shows its rows in view, which it gives a model of its own.
    ServerList(RegisterDb &db, ReportList *view, QObject *parent = nullptr);
    ~ServerList() override;

    ServerListModel *model() const { return m_model; }
    ReportList *view() const { return m_view; }
    // The search or filter chosen last; in force while the list mode is 1.
    const ServerQuery &query() const { return m_query; }
    // What the list shows now, and in which order.
    const ServerQuery &shown() const { return m_shown; }
    const ServerOrder &order() const { return m_order; }
    // What a reload under the current mode and query shows.
    ServerQuery effectiveQuery() const;
    // Whether it shows fewer than every server.
    bool isNarrowed() const;
    int rowCount() const;
    // Whether the first list has been read.
    bool isStarted() const { return m_started; }

    // Searches are answered apart from the window, on a connection of their own to location.
    void searchApart(const QString &location);
    // Drops the search running apart and any answer still to come.
    void stopSearching();

    // Reads the list the mode and query select. On a failed read the rows shown stay: an empty
    // list would look like an empty register.
    Status load(const ServerQuery &query);
    Status reload() { return load(effectiveQuery()); }
    // The first list, read once the window has been painted.
    Status start();

    // Chooses every server (list mode 0, as a new list starts), or query (mode 1), or the query
    // chosen last (mode 1: a search with no field chosen). A search by any part may read every
    // server: with apart, it runs apart and found tells when it is shown; otherwise it is read here.
    void chooseAll();
    void choose(const ServerQuery &query);
    void chooseLast();
    // Whether query runs apart, to be told by found.
    bool chooseApart(const ServerQuery &query);
    // A customer renamed: a list filtered by it follows it (true when it did).
    bool followRename(const QString &from, const QString &to);

    // The order kept from the last session (the list is not read).
    void setOrder(const ServerOrder &order) { m_order = order; }
    // A click on a column title: up, down, then back to stored order; the selected server stays
    // selected wherever the sort puts it.
    Status sortBy(int column);

    // Reads the list again when the register's change counter moved (another desk or program);
    // changed says whether it did. forgetCounter makes the next call read it whatever the counter.
    Status followChanges(bool *changed);
    void forgetCounter() { m_seenVersion = -2; }

    // This window's own changes, with the result a reload would give.
    Status added(qint64 key);
    Status modified(qint64 key);
    Status deleted(qint64 key);
    // Rows of servers deleted here, taken out of the list.
    void removeRows(const std::vector<qint64> &keys);

    // The row commands act on (-1: none, or a row that is no server) and its server's key.
    int selectedRow() const;
    qint64 selectedKey() const;
    std::vector<qint64> selectedKeys() const;
    int selectedCount() const;

signals:
    // A search run apart was answered: its servers are shown, or status says why not.
    void found(const Status &status);

private:
    void showFound(const ServerQuery &query, const ServerOrder &order, const Status &status,
                   const std::vector<qint64> &keys);
    void noteCounter();
    // A server stored again or new, in the whole list sorted by 到期时间: moved to where a load
    // would show it. False when the list is shown otherwise or a read failed: then it is loaded.
    bool placedByDueDate(qint64 key);
    // Does work, then selects again the server that was selected.
    template <typename Work> Status keepingSelection(Work work);

    RegisterDb &m_db;
    ReportList *m_view;
    ServerListModel *m_model;
    BackgroundSearch *m_background = nullptr;
    ServerQuery m_query;
    ServerQuery m_shown;
    ServerOrder m_order;
    qint64 m_seenVersion = -1;
    bool m_started = false;
};
