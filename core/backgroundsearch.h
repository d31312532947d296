#pragma once

#include "core/records.h"
#include "core/registerdb.h"

#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// List queries run on a thread of their own, on a connection of their own to the register, so
// that a window typing a search never waits for one. Only the latest search counts: starting one
// stops the one running (its connection interrupted), searches not yet begun are dropped, and an
// answer that is no longer the latest is never delivered.
class BackgroundSearch : public QObject {
    Q_OBJECT
public:
    // Searches the register at location (opened on the first search).
    explicit BackgroundSearch(const QString &location, QObject *parent = nullptr);
    ~BackgroundSearch() override;

    // Starts a search; its number comes back with its answer.
    quint64 start(const ServerQuery &query, const ServerOrder &order);
    // Drops every search started so far: none of their answers will come.
    void cancel();
    // Whether a search is started and its answer not yet delivered.
    bool busy() const;

signals:
    // The answer of the latest search, on the thread this object lives in.
    void found(quint64 number, const ServerQuery &query, const ServerOrder &order, const Status &status,
               const std::vector<qint64> &keys);

private:
    struct Request {
        quint64 number;
        ServerQuery query;
        ServerOrder order;
    };
    void run();
    void deliver(const Request &request, Read<std::vector<qint64>> keys);

    const QString m_location;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;
    quint64 m_latest = 0;    // the number of the latest search started (or cancelled)
    quint64 m_delivered = 0; // the number of the latest search answered or dropped
    bool m_stopping = false;
    RegisterDb *m_db = nullptr; // the worker's, while it is open
    std::thread m_worker;
};

// The status bar's expiry summary counted on a thread of its own, on a connection of its own, so
// that a save never waits for a count of the whole register. Asked again while it counts, it
// counts once more when it is done; only the count begun after the latest request is delivered.
class BackgroundSummary : public QObject {
    Q_OBJECT
public:
    explicit BackgroundSummary(const QString &location, QObject *parent = nullptr);
    ~BackgroundSummary() override;

    void start();
    // Whether a count is asked for and not yet delivered.
    bool busy() const;

signals:
    void counted(const Status &status, const ExpirySummary &summary);

private:
    void run();

    const QString m_location;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    quint64 m_asked = 0;     // requests made
    quint64 m_taken = 0;     // requests the worker has begun counting for
    quint64 m_delivered = 0; // requests answered
    bool m_stopping = false;
    RegisterDb *m_db = nullptr; // the worker's, while it is open
    std::thread m_worker;
};
