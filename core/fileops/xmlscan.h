#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <cstring>
#include <string>
#include <vector>

// A quick reader of the plain XML that spreadsheet programs write for their sheets and strings:
// UTF-8, elements, attributes, text and the five named and numeric character references. A
// sheet of a hundred thousand rows is some seventy megabytes of it, which Qt's stream reader
// takes about a second over; this reads it several times faster. Whatever lies outside that
// plain form (a comment, CDATA, a DTD, another encoding, a carriage return inside an
// attribute, a name outside ASCII) or is not well formed makes it give up without a word, and
// the caller reads the member again with Qt's reader, which has the last word on what it means.

// What a callback sees of an element: its local name and its attributes by the name written
// (prefix included). Valid until the next element.
class XmlElement {
public:
    QStringView name() const { return m_name; }
    // Empty when the element has no such attribute.
    QStringView attribute(QLatin1StringView qualified) const;
    qsizetype attributeCount() const { return m_count; }
    QLatin1StringView attributeName(qsizetype i) const
    {
        return QLatin1StringView(m_attributes[size_t(i)].name.data(), qsizetype(m_attributes[size_t(i)].name.size()));
    }
    QStringView attributeValue(qsizetype i) const { return m_attributes[size_t(i)].value; }

private:
    friend class XmlScanner;
    struct Attribute {
        std::string name;
        QString value;
    };
    QString m_name;
    std::vector<Attribute> m_attributes; // the first m_count are this element's; the rest are kept for their room
    qsizetype m_count = 0;
};

class XmlScanner {
public:
    enum class State { Going, Done, GaveUp };

    // Reads what the chunk completes; the rest waits for the next. `last` says no more follows.
    // OnStart and OnEnd take a const XmlElement &, OnText a QStringView (text within the root
    // element only; one text may come in several pieces).
    template <typename OnStart, typename OnEnd, typename OnText>
    State feed(QByteArrayView chunk, bool last, OnStart &&onStart, OnEnd &&onEnd, OnText &&onText);

private:
    enum class Step { Read, More, Bad };
    Step prologue(bool last);
    // The text from `from` to `to`, references read and line ends made LF, into m_text.
    bool text(const char *from, const char *to);
    // A start tag at `at`: its element into m_element, its length into *used.
    Step startTag(const char *at, const char *end, size_t *used, bool *empty);
    Step readAttributes(const char **at, const char *end, bool *empty, size_t *count);
    bool takeNamespaces(std::string_view name, int depth, size_t count, size_t *kept);
    Step endTag(const char *at, const char *end, size_t *used);
    bool attributeValue(const char *from, const char *to, QString *out);
    bool decode(const char *from, const char *to, QString *out);
    void popNamespaces();

    std::string m_buffer;
    size_t m_at = 0; // where reading goes on in m_buffer
    bool m_begun = false, m_rootSeen = false;
    std::vector<std::string> m_open;                   // the elements open, by the name written
    std::vector<std::pair<std::string, int>> m_spaces; // namespace prefixes declared, at which depth
    XmlElement m_element;
    QString m_text;
    std::string m_bytes; // a text with its references read, before it becomes UTF-16
    // Stateless: every text comes whole. A text that begins with U+FEFF keeps it; only the document's
    // own byte order mark, before anything else, is dropped (by prologue).
    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

template <typename OnStart, typename OnEnd, typename OnText>
XmlScanner::State XmlScanner::feed(QByteArrayView chunk, bool last, OnStart &&onStart, OnEnd &&onEnd, OnText &&onText)
{
    if (m_at > 0 && m_at * 2 > m_buffer.size()) {
        m_buffer.erase(0, m_at);
        m_at = 0;
    }
    m_buffer.append(chunk.data(), size_t(chunk.size()));
    if (!m_begun) {
        const Step s = prologue(last);
        if (s == Step::Bad)
            return State::GaveUp;
        if (s == Step::More)
            return State::Going;
    }
    for (;;) {
        const char *begin = m_buffer.data() + m_at;
        const char *end = m_buffer.data() + m_buffer.size();
        const char *lt = static_cast<const char *>(std::memchr(begin, '<', size_t(end - begin)));
        const char *textEnd = lt ? lt : end;
        if (!lt && !last)
            return State::Going; // the text may go on
        if (textEnd > begin) {
            if (m_open.empty()) {
                for (const char *p = begin; p < textEnd; ++p)
                    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                        return State::GaveUp; // text outside the root element
            } else {
                if (!text(begin, textEnd))
                    return State::GaveUp;
                onText(QStringView(m_text));
            }
            m_at = size_t(textEnd - m_buffer.data());
        }
        if (!lt)
            return m_rootSeen && m_open.empty() ? State::Done : State::GaveUp;
        size_t used = 0;
        Step s;
        if (lt + 1 < end && lt[1] == '/') {
            s = endTag(lt, end, &used);
            if (s == Step::Read) {
                onEnd(static_cast<const XmlElement &>(m_element));
                m_open.pop_back();
                popNamespaces();
            }
        } else {
            bool empty = false;
            s = startTag(lt, end, &used, &empty);
            if (s == Step::Read) {
                onStart(static_cast<const XmlElement &>(m_element));
                if (empty) {
                    m_element.m_count = 0;
                    onEnd(static_cast<const XmlElement &>(m_element));
                    m_open.pop_back();
                    popNamespaces();
                }
            }
        }
        if (s == Step::Bad || (s == Step::More && last))
            return State::GaveUp;
        if (s == Step::More)
            return State::Going;
        m_at = size_t(lt - m_buffer.data()) + used;
    }
}
