/*
 * Gathers unreadable IPs and dates server by server, then turns them into warning lines. look()
 * feeds the counters and a capped list, and warnings() joins both, so it belongs after the last
 * look().
 */
#include "core/backupreport.h"

#include "core/listcolumns.h"

#include "core/datetext.h"

#include <utility>

void TextFindings::look(const ServerRecord &server)
{
    const bool listed = m_listed.size() < kListed;
    if (!isIpAddress(server.ip)) {
        ++m_ips;
        if (listed)
            m_listed << QStringLiteral("server %1: the IP is no address")
                            .arg(server.ip.isEmpty() ? QStringLiteral("\"\"") : server.ip);
    }
    for (const ListColumn &c : listColumns()) {
        if (!c.date)
            continue;
        const QString &text = server.*c.field;
        if (text.trimmed().isEmpty() || textToDate(text).isValid())
            continue;
        ++m_dates;
        // The size is read afresh because one server can add several lines: with 99 listed, a bad
        // IP takes the last place and its bad dates are only counted.
        if (m_listed.size() < kListed)
            m_listed << QStringLiteral("server %1: %2 \"%3\" is no date").arg(server.ip, c.name, text);
    }
}

QStringList TextFindings::warnings() const
{
    QStringList out;
    if (m_ips)
        out << QStringLiteral("%1 server IP(s) are no IPv4 or IPv6 address").arg(m_ips);
    if (m_dates)
        out << QStringLiteral("%1 date text(s) are no date").arg(m_dates);
    out << m_listed;
    // With 130 findings and 100 listed, this adds "(the first 100 listed)".
    if (m_ips + m_dates > m_listed.size())
        out << QStringLiteral("(the first %1 listed)").arg(m_listed.size());
    return out;
}
