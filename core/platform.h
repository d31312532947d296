#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the systems the register runs on (Linux, Windows) do differently, each behind one function;
// nothing else in the program asks which system it is on.
namespace platform {

// A path as C libraries take it (SQLite, libzip, libxlsxwriter): UTF-8 on Windows, whatever the
// system code page, and the file system's own encoding elsewhere.
QByteArray cPath(const QString &path);
// A path for C libraries that open files through the system code page's functions (libmdb): on
// Windows the path itself where it fits the code page, else its short (8.3) name; elsewhere as cPath.
QByteArray systemCodePagePath(const QString &path);

// Which file a path names: two paths name the same file (a second name or a link to it included)
// when their identities are equal. None when the file cannot be read.
struct FileIdentity {
    quint64 volume = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> fileIdentity(const QString &path);

// A second name for a file, never replacing a file of that name.
enum class LinkResult { Linked, Exists, Unsupported, Failed };
LinkResult addHardLink(const QString &from, const QString &to, QString *error);

// Moves from onto to in one step, replacing a file of that name; the reason when it cannot.
bool replaceFile(const QString &from, const QString &to, QString *error);

// The text in the GBK code page; none when some character has no GBK form.
std::optional<QByteArray> toGbk(QStringView text);
// GB18030 bytes (which cover GBK) as text; none when this system cannot decode them.
std::optional<QString> fromGb18030(QByteArrayView bytes);

// Whether another program may delete a file while this one holds it open. Where it may not
// (Windows), a journal SQLite keeps beside a register stays open between saves, and every other
// program that deletes its journal at commit (SQLite's default) would fail to save.
bool othersMayDeleteOpenFiles();

// The name of the account the program runs under.
QString accountName();

// Where needle first occurs in the bytes; nullptr when nowhere.
const char *findBytes(const char *bytes, size_t size, const char *needle, size_t needleSize);

// Readies the process, first thing in main, before any thread: on Windows Qt's regular expressions
// run without their JIT, whose thread-local stack mingw's runtime frees before its destructor runs
// when a thread ends (a thread that had run one, as the Access import's, crashed as it finished).
void prepareProcess();

// Readies standard output and error for text in UTF-8, lines ending in \n. A Windows program without a console of its
// own (the window program) writes to the console it was started from, if any, so that --help and
// --version are seen there.
void useStartingConsole();

// Whether standard input or output is a terminal (a console); whether the terminal shows what is
// typed (off while a password is read).
bool stdinIsTerminal();
bool stdoutIsTerminal();
void showTyping(bool show);

} // namespace platform
