#pragma once

// The quick XML reader of the sheet reader against Qt's stream reader: the elements (local names),
// attributes (as written) and texts inside the root each of them reads, one line each. When the
// quick one reads a document to its end, Qt's must read it too, to the same lines.
#include "core/fileops/xmlscan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct XmlReadings {
    bool quickRead = false, qtRead = false;
    QStringList quick, qt;
};

namespace xmlcompare {
inline void flush(QStringList *lines, QString *text)
{
    if (!text->isEmpty())
        *lines << QLatin1String("text ") + *text;
    text->clear();
}
} // namespace xmlcompare

// `chunk` bytes at a time go to the quick reader, as the zip's member comes.
inline XmlReadings readBoth(const QByteArray &doc, qsizetype chunk)
{
    XmlReadings r;
    {
        XmlScanner scan;
        QString text;
        int depth = 0;
        auto onStart = [&](const XmlElement &e) {
            xmlcompare::flush(&r.quick, &text);
            QString line = QLatin1String("start ") + e.name().toString();
            for (qsizetype i = 0; i < e.attributeCount(); ++i)
                line +=
                    QLatin1Char(' ') + QString(e.attributeName(i)) + QLatin1Char('=') + e.attributeValue(i).toString();
            r.quick << line;
            ++depth;
        };
        auto onEnd = [&](const XmlElement &e) {
            xmlcompare::flush(&r.quick, &text);
            r.quick << QLatin1String("end ") + e.name().toString();
            --depth;
        };
        auto onText = [&](QStringView t) { text += t; };
        XmlScanner::State state = XmlScanner::State::Going;
        chunk = qMax<qsizetype>(1, chunk);
        for (qsizetype at = 0; state == XmlScanner::State::Going; at += chunk) {
            const QByteArrayView piece = QByteArrayView(doc)
                                             .sliced(qMin(at, doc.size()))
                                             .first(qMin(chunk, qMax<qsizetype>(0, doc.size() - at)));
            state = scan.feed(piece, at + chunk >= doc.size(), onStart, onEnd, onText);
        }
        r.quickRead = state == XmlScanner::State::Done;
        xmlcompare::flush(&r.quick, &text);
    }
    QXmlStreamReader x(doc);
    QString text;
    int depth = 0;
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement: {
            xmlcompare::flush(&r.qt, &text);
            QString line = QLatin1String("start ") + x.name().toString();
            for (const QXmlStreamAttribute &a : x.attributes())
                line += QLatin1Char(' ') + a.qualifiedName().toString() + QLatin1Char('=') + a.value().toString();
            r.qt << line;
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            xmlcompare::flush(&r.qt, &text);
            r.qt << QLatin1String("end ") + x.name().toString();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0)
                text += x.text();
            break;
        default:
            break;
        }
    }
    r.qtRead = !x.hasError();
    xmlcompare::flush(&r.qt, &text);
    return r;
}
