#include "core/engine/postgres/copywriter.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <libpq-fe.h>
#include <mutex>
#include <thread>

namespace {
// Records sent by COPY … FROM STDIN in its text form: one line a record, values apart by tabs, NULL
// as \\N, and a backslash, tab, line feed or carriage return inside a value escaped. A thread of
// the writer's own sends each chunk while the next is made: reading the records and the server's
// storing them then go on at once, instead of in turns as a socket's small buffer would have them.
class CopyWriter : public RecordWriter {
public:
    CopyWriter(PGconn *conn, const QString &table, const QStringList &columns) : m_conn(conn)
    {
        const QByteArray sql =
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QLatin1String(", "))).toUtf8();
        PGresult *r = PQexec(m_conn, sql.constData());
        if (PQresultStatus(r) == PGRES_COPY_IN) {
            m_open = true;
        } else {
            m_error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            m_code = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        }
        PQclear(r);
    }

    QString failureCode() const override { return m_code; }

    ~CopyWriter() override
    {
        stopSender();
        // Given up half-way: the COPY ends in failure and its rows go with it.
        if (m_open) {
            PQputCopyEnd(m_conn, "abandoned");
            drain();
        }
    }

    bool add(std::span<const std::optional<QByteArrayView>> values, QString *error) override
    {
        if (!m_open)
            return failed(error);
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_buffer += '\t';
            appendValue(values[i]);
        }
        m_buffer += '\n';
        return m_buffer.size() < kChunk || send(error);
    }

    bool finish(QString *error) override
    {
        const bool sent = m_open && send(error) && stopSender();
        if (!sent)
            return failed(error);
        m_open = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1) {
            m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            drain();
            return failed(error);
        }
        return drain() || failed(error);
    }

private:
    static constexpr qsizetype kChunk = 1 << 18;

    void appendValue(const std::optional<QByteArrayView> &value)
    {
        if (!value) {
            m_buffer += "\\N";
            return;
        }
        const char *run = value->data();
        const char *const end = run + value->size();
        for (const char *p = run; p < end; ++p) {
            const char *escaped = *p == '\\'   ? "\\\\"
                                  : *p == '\t' ? "\\t"
                                  : *p == '\n' ? "\\n"
                                  : *p == '\r' ? "\\r"
                                               : nullptr;
            if (escaped) {
                m_buffer.append(run, p - run).append(escaped, 2);
                run = p + 1;
            }
        }
        m_buffer.append(run, end - run);
    }

    // Hands the chunk made to the sender, once it has sent the one before; false when that failed.
    bool send(QString *error)
    {
        if (m_buffer.isEmpty())
            return true;
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_sender.joinable())
            m_sender = std::thread([this] { sendChunks(); });
        m_wake.wait(hold, [this] { return !m_busy; });
        if (m_sendFailed)
            return failed(error);
        m_buffer.swap(m_outgoing);
        m_busy = true;
        m_wake.notify_all();
        hold.unlock();
        m_buffer.resize(0); // keeps its room for the next chunk
        return true;
    }

    void sendChunks()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_busy || m_stop; });
            if (!m_busy)
                return;
            hold.unlock();
            const bool ok = PQputCopyData(m_conn, m_outgoing.constData(), int(m_outgoing.size())) == 1;
            hold.lock();
            if (!ok && !m_sendFailed) {
                m_sendFailed = true;
                m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            }
            m_busy = false;
            m_wake.notify_all();
        }
    }

    // Waits for the last chunk to go and ends the sender; false when a chunk could not be sent.
    bool stopSender()
    {
        if (m_sender.joinable()) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_stop = true;
                m_wake.notify_all();
            }
            m_sender.join(); // it sends what it was given before it stops
        }
        return !m_sendFailed;
    }

    // Reads the COPY's outcome; false (with the reason kept) when it failed.
    bool drain()
    {
        bool ok = true;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                ok = false;
                if (m_error.isEmpty()) {
                    m_error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                    m_code = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
                }
            }
            PQclear(r);
        }
        return ok;
    }

    bool failed(QString *error) const
    {
        *error = m_error.isEmpty() ? QStringLiteral("the COPY was not begun") : m_error;
        return false;
    }

    PGconn *m_conn; // used by the sender alone while it runs
    bool m_open = false;
    QString m_error, m_code;
    QByteArray m_buffer;
    // Shared with the sender, under m_lock.
    std::thread m_sender;
    std::mutex m_lock;
    std::condition_variable m_wake;
    QByteArray m_outgoing;
    bool m_busy = false, m_stop = false, m_sendFailed = false;
};
} // namespace

std::unique_ptr<RecordWriter> copyWriterOn(PGconn *conn, const QString &table, const QStringList &columns)
{
    return std::make_unique<CopyWriter>(conn, table, columns);
}
