/*
 * Reads a narrow form of XML straight from a byte buffer: ASCII names, UTF-8 text, and no
 * comments, CDATA, DTD or processing instructions. prologue settles the encoding and where the
 * content begins; startTag, endTag and text then each take one piece and leave the result in
 * m_element or m_text, to be overwritten later. A step answers More when the bytes end too soon
 * and Bad for whatever lies outside this form, which may still be valid XML. m_open holds the
 * names of the open elements and m_spaces the prefixes declared on them, and both change only once
 * a whole tag has been accepted.
 */
#include "core/fileops/xmlscan.h"

#include <algorithm>
#include <cctype>

namespace {
// XML's own four white space characters; std::isspace would also take a vertical tab and a form
// feed, which XML does not allow.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Narrower than XML, which also allows letters beyond ASCII: a name that has them makes the tag
// Bad. The colon is left out because nameLength deals with it.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// An ASCII name, with at most one colon between a prefix and the local part: its length (up to
// `end` when it reaches it, for the caller to wait for more), or -1 when it is no such name.
std::ptrdiff_t nameLength(const char *at, const char *end)
{
    // For "x:c r=" the first round takes "x" and steps over the colon, the second takes "c", and
    // the length is 3. "a:b:c" meets a second colon in the second round and gives -1.
    const char *p = at;
    for (int part = 0; part < 2; ++part) {
        if (p >= end)
            return p - at;
        if (!isNameStart(*p))
            return -1;
        while (p < end && isNameChar(*p))
            ++p;
        if (p >= end || *p != ':')
            return p - at;
        if (part == 1)
            return -1;
        ++p;
    }
    return p - at;
}

// The part before the colon, such as "xml" of "xml:space"; empty for a name without one. The view
// points into the name it was given.
std::string_view prefixOf(std::string_view name)
{
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view localOf(std::string_view name)
{
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// One byte makes one QChar, with no decoder, which is right only because nameLength lets nothing
// but ASCII into a name.
void setAscii(QString *out, std::string_view text)
{
    out->resize(qsizetype(text.size()));
    QChar *d = out->data();
    for (char c : text)
        *d++ = QLatin1Char(c);
}

// The character a reference names, when it is one that XML allows and a sheet has no reason to
// write otherwise (a carriage return by reference is left to the full reader).
bool referenced(std::string_view ref, char32_t *c)
{
    if (ref == "lt")
        *c = '<';
    else if (ref == "gt")
        *c = '>';
    else if (ref == "amp")
        *c = '&';
    else if (ref == "apos")
        *c = '\'';
    else if (ref == "quot")
        *c = '"';
    else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        // Eight digits at most keep the sum within 32 bits: FFFFFFFF just fits, so v cannot wrap
        // round to an allowed character.
        if (digits.empty() || digits.size() > 8)
            return false;
        char32_t v = 0;
        for (char d : digits) {
            int n;
            if (d >= '0' && d <= '9')
                n = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                n = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                n = d - 'A' + 10;
            else
                return false;
            v = v * (hex ? 16 : 10) + char32_t(n);
        }
        // Leaves out DEL and the C1 controls (0x7F to 0x9F), the surrogates (0xD800 to 0xDFFF) and
        // U+FFFE and U+FFFF, much as plainBytes does for characters written directly.
        const bool allowed = v == 0x9 || v == 0xA || (v >= 0x20 && v < 0x7F) || (v >= 0xA0 && v <= 0xD7FF) ||
                             (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
        if (!allowed)
            return false;
        *c = v;
    } else {
        return false;
    }
    return true;
}

// Expects a character up to 0x10FFFF, as referenced makes sure. 0x20AC takes the third branch and
// gives the bytes E2 82 AC.
void appendUtf8(std::string *out, char32_t c)
{
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// Bytes no plain sheet holds: control characters other than tab and line ends, DEL and the C1
// controls, and the two noncharacters U+FFFE and U+FFFF.
bool plainBytes(const char *from, const char *to)
{
    // Judges single bytes and two short patterns only; whether the bytes are well-formed UTF-8 is
    // found out later, by the decoder in decode.
    for (const char *p = from; p < to; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7F)
            continue;
        if (b == '\t' || b == '\n' || b == '\r' || b >= 0x80) {
            // The C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8; C2 A0, the no-break
            // space, passes.
            if (b == 0xC2 && p + 1 < to && static_cast<unsigned char>(p[1]) < 0xA0)
                return false;
            // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
            if (b == 0xEF && p + 2 < to && static_cast<unsigned char>(p[1]) == 0xBF &&
                static_cast<unsigned char>(p[2]) >= 0xBE)
                return false;
            continue;
        }
        return false;
    }
    return true;
}
} // namespace

// Looks for the name as the tag writes it, prefix included. Only the first m_count entries belong
// to this tag; those after them are namespace declarations or left from earlier tags. The view is
// good until the element is filled again, and a missing attribute gives an empty one.
QStringView XmlElement::attribute(QLatin1StringView qualified) const
{
    const std::string_view wanted(qualified.data(), size_t(qualified.size()));
    for (qsizetype i = 0; i < m_count; ++i)
        if (m_attributes[size_t(i)].name == wanted)
            return m_attributes[size_t(i)].value;
    return {};
}

XmlScanner::Step XmlScanner::prologue(bool last)
{
    std::string_view b(m_buffer);
    // Fewer than six bytes may still grow into "<?xml" and the byte after it, so they are judged
    // only when no more will come.
    if (b.size() < 6 && !last)
        return Step::More;
    size_t at = 0;
    if (b.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    else if (b.size() >= 2 && (static_cast<unsigned char>(b[0]) >= 0xFE || b[0] == 0 || b[1] == 0))
        return Step::Bad; // UTF-16 or UTF-32
    if (b.substr(at, 5) == "<?xml" && (b.size() == at + 5 || isSpace(b[at + 5]))) {
        const size_t close = b.find("?>", at);
        if (close == std::string_view::npos)
            return last ? Step::Bad : Step::More;
        // version="1.0", then perhaps encoding="UTF-8", then perhaps standalone="yes" or "no".
        std::string_view d = b.substr(at + 5, close - at - 5);
        // next is the first name still allowed, which keeps the order and stops repeats: after
        // version it is 1, standalone may follow at once and makes it 3, and an encoding after
        // that is refused.
        const char *names[] = {"version", "encoding", "standalone"};
        int next = 0;
        for (;;) {
            size_t s = 0;
            while (s < d.size() && isSpace(d[s]))
                ++s;
            if (s == d.size())
                break;
            if (s == 0)
                return Step::Bad;
            d.remove_prefix(s);
            const size_t eq = d.find('=');
            if (eq == std::string_view::npos)
                return Step::Bad;
            std::string_view name = d.substr(0, eq);
            while (!name.empty() && isSpace(name.back()))
                name.remove_suffix(1);
            d.remove_prefix(eq + 1);
            while (!d.empty() && isSpace(d.front()))
                d.remove_prefix(1);
            if (d.empty() || (d.front() != '"' && d.front() != '\''))
                return Step::Bad;
            const size_t q = d.find(d.front(), 1);
            if (q == std::string_view::npos)
                return Step::Bad;
            std::string value(d.substr(1, q - 1));
            d.remove_prefix(q + 1);
            int which = -1;
            for (int i = next; i < 3; ++i)
                if (name == names[i])
                    which = i;
            // The version must be there and come first; encoding and standalone may be left out.
            if (which < 0 || (next == 0 && which != 0))
                return Step::Bad;
            next = which + 1;
            // An encoding's name in any case; the version and standalone as written.
            if (which == 1)
                std::transform(value.begin(), value.end(), value.begin(),
                               [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); });
            if ((which == 0 && value != "1.0") || (which == 1 && value != "utf-8") ||
                (which == 2 && value != "yes" && value != "no"))
                return Step::Bad;
        }
        if (next == 0)
            return Step::Bad;
        at = close + 2;
    }
    // Set only on success: after More the prologue is read again from the start of the buffer.
    m_at = at;
    m_begun = true;
    return Step::Read;
}

// Replaces *out with the decoded text. Shared by text and attributeValue, which check the raw
// bytes first; false for a reference that is not accepted or for broken UTF-8.
bool XmlScanner::decode(const char *from, const char *to, QString *out)
{
    const char *p = from;
    // Most text has neither a reference nor a carriage return and is decoded where it lies;
    // otherwise it is first rewritten into m_bytes.
    if (std::memchr(from, '&', size_t(to - from)) || std::memchr(from, '\r', size_t(to - from))) {
        m_bytes.clear();
        while (p < to) {
            if (*p == '\r') {
                m_bytes += '\n'; // CR LF and a lone CR both end a line as LF
                ++p;
                if (p < to && *p == '\n')
                    ++p;
                continue;
            }
            if (*p != '&') {
                m_bytes += *p++;
                continue;
            }
            const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(to - p)));
            char32_t c = 0;
            // The longest reference accepted, "#x" and eight digits, puts the semicolon 11 bytes
            // after the ampersand, so one further off need not be looked at.
            if (!semi || semi - p > 12 || !referenced(std::string_view(p + 1, size_t(semi - p - 1)), &c))
                return false;
            appendUtf8(&m_bytes, c);
            p = semi + 1;
        }
        from = m_bytes.data();
        to = from + m_bytes.size();
    }
    // Room for the most the bytes could need, then cut to what the decoder wrote.
    out->resize(m_decoder.requiredSpace(qsizetype(to - from)));
    QChar *end = m_decoder.appendToBuffer(out->data(), QByteArrayView(from, to - from));
    out->resize(end - out->constData());
    if (m_decoder.hasError()) {
        // The decoder is kept from call to call, so its error must not carry over to the next
        // text.
        m_decoder.resetState();
        return false;
    }
    return true;
}

bool XmlScanner::text(const char *from, const char *to)
{
    if (!plainBytes(from, to))
        return false;
    // XML forbids "]]>" in text. The raw bytes are searched, so "]]&gt;" is still accepted.
    if (std::string_view(from, size_t(to - from)).find("]]>") != std::string_view::npos)
        return false;
    return decode(from, to, &m_text);
}

bool XmlScanner::attributeValue(const char *from, const char *to, QString *out)
{
    // Only raw bytes are tested here: a tab or line feed written as a reference is kept as it is,
    // as XML wants.
    for (const char *p = from; p < to; ++p)
        if (*p == '<' || *p == '\t' || *p == '\n' || *p == '\r')
            return false; // white space in a value is normalised; left to the full reader
    return plainBytes(from, to) && decode(from, to, out);
}

// The attributes of a start tag from p on, to just past its end (*empty: it ends with "/>"): Read,
// or More when they go past end, or Bad.
XmlScanner::Step XmlScanner::readAttributes(const char **at, const char *end, bool *empty, size_t *countOut)
{
    const char *p = *at;
    size_t count = 0;
    for (;;) {
        const char *s = p;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return Step::More;
        if (*p == '>' || *p == '/') {
            if (*p == '/') {
                if (p + 1 >= end)
                    return Step::More;
                if (p[1] != '>')
                    return Step::Bad;
                *empty = true;
                ++p;
            }
            ++p;
            break;
        }
        if (p == s)
            return Step::Bad; // attributes are set apart by white space
        const std::ptrdiff_t an = nameLength(p, end);
        if (an <= 0)
            return Step::Bad;
        // A name that touches the end of the bytes may go on in the next ones, so it is not yet
        // known.
        if (p + an >= end)
            return Step::More;
        const std::string_view attr(p, size_t(an));
        p += an;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return Step::More;
        if (*p != '=')
            return Step::Bad;
        ++p;
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return Step::More;
        if (*p != '"' && *p != '\'')
            return Step::Bad;
        const char *close = static_cast<const char *>(std::memchr(p + 1, *p, size_t(end - p - 1)));
        if (!close)
            return Step::More;
        // The entries are used again from tag to tag to save allocations; the list only grows, and
        // the count says how many are this tag's.
        if (count == m_element.m_attributes.size())
            m_element.m_attributes.emplace_back();
        XmlElement::Attribute &a = m_element.m_attributes[count];
        a.name.assign(attr);
        if (!attributeValue(p + 1, close, &a.value))
            return Step::Bad;
        ++count;
        p = close + 1;
    }
    *at = p;
    *countOut = count;
    return Step::Read;
}

// Namespace declarations are no attributes (they are taken out of the count kept); a prefix must
// be declared where it is used. False, with no declaration of this tag kept, when the tag is bad.
bool XmlScanner::takeNamespaces(std::string_view name, int depth, size_t count, size_t *keptOut)
{
    // What the list is cut back to on each refusal, so that a bad tag leaves no declarations
    // behind.
    const size_t spacesBefore = m_spaces.size();
    size_t &kept = *keptOut;
    for (size_t i = 0; i < count; ++i) {
        XmlElement::Attribute &a = m_element.m_attributes[i];
        // Comparing local parts is stricter than XML: "id" and "r:id" together are refused too. It
        // also catches two prefixes for one namespace without keeping what each prefix stands for.
        for (size_t j = 0; j < i; ++j)
            if (localOf(m_element.m_attributes[j].name) == localOf(a.name))
                return m_spaces.resize(spacesBefore), false;
        const std::string_view prefix = prefixOf(a.name);
        if (a.name == "xmlns" || prefix == "xmlns") {
            const std::string_view declared = localOf(a.name);
            if ((prefix == "xmlns" && (a.value.isEmpty() || declared == "xml" || declared == "xmlns")) ||
                a.value == QLatin1StringView("http://www.w3.org/XML/1998/namespace") ||
                a.value == QLatin1StringView("http://www.w3.org/2000/xmlns/"))
                return m_spaces.resize(spacesBefore), false;
            // A default namespace is not recorded, since elements are reported by local name
            // alone. The depth tells popNamespaces when the prefix goes out of use.
            if (prefix == "xmlns")
                m_spaces.emplace_back(std::string(declared), depth);
            continue;
        }
        // Moves real attributes to the front in their order: "xmlns:r", "name", "r:id" becomes
        // "name", "r:id", "xmlns:r", with two kept.
        if (kept != i)
            std::swap(m_element.m_attributes[kept], a);
        ++kept;
    }
    auto declared = [&](std::string_view prefix) {
        return std::any_of(m_spaces.begin(), m_spaces.end(), [&](const auto &s) { return s.first == prefix; });
    };
    // Checked only after all the declarations are in, because a tag may use a prefix before the
    // attribute that declares it. "xml" needs no declaration.
    for (size_t i = 0; i < kept; ++i) {
        const std::string_view prefix = prefixOf(m_element.m_attributes[i].name);
        if (!prefix.empty() && prefix != "xml" && !declared(prefix))
            return m_spaces.resize(spacesBefore), false;
    }
    if (const std::string_view prefix = prefixOf(name); !prefix.empty() && (prefix == "xml" || !declared(prefix)))
        return m_spaces.resize(spacesBefore), false;
    return true;
}

// Reads the tag whose "<" is at `at`. On More neither m_open nor m_spaces has changed, so the same
// tag can be read again from its start. *empty is only ever set to true, so the caller must pass
// it in as false.
XmlScanner::Step XmlScanner::startTag(const char *at, const char *end, size_t *used, bool *empty)
{
    const char *p = at + 1;
    if (p >= end)
        return Step::More;
    if (m_open.empty() && m_rootSeen)
        return Step::Bad; // a second root element
    const std::ptrdiff_t n = nameLength(p, end);
    if (n <= 0)
        return Step::Bad; // also a comment, CDATA, a DTD or a processing instruction
    if (p + n >= end)
        return Step::More;
    const std::string_view name(p, size_t(n));
    p += n;
    // The depth this element will have once it is on m_open, which happens only after its
    // namespaces are accepted.
    const int depth = int(m_open.size()) + 1;
    size_t count = 0;
    if (const Step read = readAttributes(&p, end, empty, &count); read != Step::Read)
        return read;
    size_t kept = 0;
    if (!takeNamespaces(name, depth, count, &kept))
        return Step::Bad;
    m_element.m_count = qsizetype(kept);
    setAscii(&m_element.m_name, localOf(name));
    // The full name is kept, as a copy, because the end tag must match it prefix and all, while
    // m_element gets the local part.
    m_open.emplace_back(name);
    m_rootSeen = true;
    *used = size_t(p - at);
    return Step::Read;
}

// Checks the tag against the innermost open element but does not take that element off m_open.
XmlScanner::Step XmlScanner::endTag(const char *at, const char *end, size_t *used)
{
    const char *p = at + 2;
    const std::ptrdiff_t n = nameLength(p, end);
    if (n < 0 || (n == 0 && p < end))
        return Step::Bad;
    if (p + n >= end)
        return Step::More;
    const std::string_view name(p, size_t(n));
    p += n;
    while (p < end && isSpace(*p))
        ++p;
    if (p >= end)
        return Step::More;
    if (*p != '>' || m_open.empty() || m_open.back() != name)
        return Step::Bad;
    m_element.m_count = 0;
    setAscii(&m_element.m_name, localOf(name));
    *used = size_t(p + 1 - at);
    return Step::Read;
}

// Drops the declarations made deeper than the elements still open, so an element must be off
// m_open before its own can go: with two left open, those of depth 3 are removed. Depths never
// fall along the list, so looking at its end is enough.
void XmlScanner::popNamespaces()
{
    while (!m_spaces.empty() && m_spaces.back().second > int(m_open.size()))
        m_spaces.pop_back();
}
