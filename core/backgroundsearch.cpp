/*
 * Runs register queries on one worker thread per object and hands the results to the object's own
 * thread through queued calls. A request changes counters under m_lock and wakes the worker, which
 * queries with the lock released and posts its answer; the counters are compared again before the
 * signal goes out. Each worker opens its own RegisterDb and publishes it as m_db only so that
 * other threads can interrupt it.
 */
#include "core/backgroundsearch.h"

#include <QMetaObject>
#include <QPointer>

// The thread starts inside the initialiser list and uses the lock and counters at once, so
// m_worker must stay the last member declared.
BackgroundSearch::BackgroundSearch(const QString &location, QObject *parent)
    : QObject(parent), m_location(location), m_worker([this] { run(); })
{
}

BackgroundSearch::~BackgroundSearch()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
        m_pending.reset();
        if (m_db)
            m_db->interrupt();
    }
    m_wake.notify_all();
    // Destroying a std::thread that is still joinable would end the program.
    m_worker.join();
}

quint64 BackgroundSearch::start(const ServerQuery &query, const ServerOrder &order)
{
    quint64 number;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        number = ++m_latest;
        // Replaces a request not yet begun: if 8 and then 9 are started while 7 runs, 8 is never
        // searched.
        m_pending = Request{number, query, order};
        // The search running is of no use any more.
        if (m_db)
            m_db->interrupt();
    }
    m_wake.notify_all();
    return number;
}

void BackgroundSearch::cancel()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Taking a new number makes every earlier answer stale, and marking it delivered makes busy()
    // false at once. With 4 running, both counters become 5 and answer 4 is dropped.
    m_delivered = ++m_latest;
    m_pending.reset();
    if (m_db)
        m_db->interrupt();
}

bool BackgroundSearch::busy() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_delivered != m_latest;
}

void BackgroundSearch::run()
{
    // The connection belongs to this thread: made, used and closed here.
    RegisterDb db;
    bool opened = false;
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_stopping || m_pending; });
            if (m_stopping)
                break;
            request = *m_pending;
            m_pending.reset();
        }
        Read<std::vector<qint64>> keys;
        // A failed open is delivered as the answer's status, and the next request tries to open
        // again.
        if (!opened) {
            keys.status = db.open(m_location);
            opened = keys.ok();
            const std::lock_guard<std::mutex> hold(m_lock);
            if (opened)
                m_db = &db;
        }
        // An interruption meant for the search before may reach this one: tried once more then.
        for (int attempt = 0; opened && attempt < 2; ++attempt) {
            keys = db.serverKeys(request.query, request.order);
            const std::lock_guard<std::mutex> hold(m_lock);
            // A failure is retried only while its request is still the latest; otherwise deliver()
            // drops it.
            if (keys.ok() || request.number != m_latest || m_stopping)
                break;
        }
        deliver(request, std::move(keys));
    }
    // db is destroyed after this lock is released, so m_db is cleared before the connection closes
    // and no interrupt can reach a closed one.
    const std::lock_guard<std::mutex> hold(m_lock);
    m_db = nullptr;
}

void BackgroundSearch::deliver(const Request &request, Read<std::vector<qint64>> keys)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (request.number != m_latest || m_stopping)
            return;
    }
    // On the object's own thread, where a newer search may have been started meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, request, keys = std::move(keys)]() mutable {
            {
                const std::lock_guard<std::mutex> hold(m_lock);
                if (request.number != m_latest)
                    return;
                // Updated before the signal, so a slot sees busy() as false. The lock is released
                // first too: a slot may call start(), which takes the same mutex.
                m_delivered = request.number;
            }
            emit found(request.number, request.query, request.order, keys.status, keys.value);
        },
        Qt::QueuedConnection);
}

BackgroundSummary::BackgroundSummary(const QString &location, QObject *parent)
    : QObject(parent), m_location(location), m_worker([this] { run(); })
{
}

BackgroundSummary::~BackgroundSummary()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        if (m_db)
            m_db->interrupt();
    }
    m_wake.notify_all();
    m_worker.join();
}

void BackgroundSummary::start()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        ++m_asked;
    }
    m_wake.notify_all();
}

bool BackgroundSummary::busy() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_delivered != m_asked;
}

void BackgroundSummary::run()
{
    // The connection belongs to this thread: made, used and closed here.
    RegisterDb db;
    bool opened = false;
    for (;;) {
        quint64 request;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Counters rather than a flag: if requests 2, 3 and 4 arrive during count 1, m_taken
            // goes straight to 4 and one more count serves them all.
            m_wake.wait(hold, [this] { return m_stopping || m_taken != m_asked; });
            if (m_stopping)
                break;
            request = m_taken = m_asked; // every request made so far is answered by this count
        }
        Read<ExpirySummary> summary;
        if (!opened) {
            summary.status = db.open(m_location);
            opened = summary.ok();
            const std::lock_guard<std::mutex> hold(m_lock);
            if (opened)
                m_db = &db;
        }
        if (opened)
            summary = db.expirySummary();
        // On the object's own thread; a count asked for meanwhile makes this one stale.
        QMetaObject::invokeMethod(
            this,
            [this, request, summary]() {
                {
                    const std::lock_guard<std::mutex> hold(m_lock);
                    // Nothing is lost by returning: the newer request has left m_taken behind
                    // m_asked, so the worker counts again.
                    if (request != m_asked || m_stopping)
                        return;
                    m_delivered = request;
                }
                emit counted(summary.status, summary.value);
            },
            Qt::QueuedConnection);
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    m_db = nullptr;
}
