/*
 * Puts file identity, hard links, file replacement, text encodings and console handling behind one
 * set of functions, each with two bodies: one on the Win32 API, one on POSIX calls. The
 * preprocessor picks a half at build time, so a changed signature or contract has to be carried
 * into both. The file functions first turn the path into the form the system takes, make the call,
 * and report failure through an empty optional or a result with a reason. Nothing is cached
 * between calls, but the console functions and prepareProcess change settings that outlast the
 * call.
 */
#include "core/platform.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

namespace {
std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Must run straight after the call that failed, since later API calls may overwrite the thread's
// error code.
QString lastError()
{
    wchar_t *text = nullptr;
    const DWORD code = GetLastError();
    // The system allocates the text, which is why the address of the pointer is passed and
    // LocalFree follows. Inserts are ignored because no arguments are supplied for them. If no
    // message is found, text stays null and the bare number is reported.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString reason = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return reason;
}
} // namespace

QByteArray cPath(const QString &path)
{
    return path.toUtf8();
}

QByteArray systemCodePagePath(const QString &path)
{
    // The path itself where every character has a form in the system code page; else its short
    // (8.3) name, which is ASCII, when the volume keeps one.
    const std::wstring name = wide(path);
    BOOL lossy = FALSE;
    // A measuring pass without an output buffer. Best-fit mapping is off, so a character that
    // would only become a look-alike sets lossy instead of passing as a match and naming another
    // file.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lossy);
    std::wstring chosen = name;
    if (lossy || size <= 0) {
        const DWORD shortSize = GetShortPathNameW(name.c_str(), nullptr, 0);
        if (shortSize > 0) {
            std::wstring shortName(shortSize, L'\0');
            const DWORD written = GetShortPathNameW(name.c_str(), shortName.data(), shortSize);
            // The measuring call counts the terminating zero and the filling call does not, so
            // success is below shortSize. A value at or above it means the name no longer fitted,
            // and the long name is kept.
            if (written > 0 && written < shortSize) {
                shortName.resize(written);
                chosen = shortName;
            }
        }
    }
    const int bytes = WideCharToMultiByte(CP_ACP, 0, chosen.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return QByteArray();
    QByteArray out(bytes, '\0');
    WideCharToMultiByte(CP_ACP, 0, chosen.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.chop(1); // the terminating zero
    return out;
}

// Asks for no access rights, which is enough to query information, and shares everything so that
// other programs' handles are no obstacle. The backup flag lets folders be opened as well.
std::optional<FileIdentity> fileIdentity(const QString &path)
{
    // Windows gives no inode; a file's volume serial number and file index are its identity.
    HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool read = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!read)
        return std::nullopt;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

LinkResult addHardLink(const QString &from, const QString &to, QString *error)
{
    if (CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr))
        return LinkResult::Linked;
    // Kept before lastError runs, whose own API calls may change the code that the tests below
    // depend on.
    const DWORD code = GetLastError();
    *error = lastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return LinkResult::Exists;
    // These codes count as a place that takes no hard links, so a caller can tell that from an
    // ordinary failure. A refused access is counted here too.
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SAME_DEVICE || code == ERROR_NOT_SUPPORTED ||
        code == ERROR_ACCESS_DENIED)
        return LinkResult::Unsupported;
    return LinkResult::Failed;
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // Write-through returns only once the move has reached the disk. Copying is not allowed for,
    // so a move to another volume fails instead of turning into a copy that could stop halfway.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = lastError();
    return false;
}

std::optional<QByteArray> toGbk(QStringView text)
{
    // WideCharToMultiByte treats a length of zero as an error, which would make an empty text look
    // like one without a GBK form.
    if (text.isEmpty())
        return QByteArray();
    const auto *chars = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL defaulted = FALSE;
    const int size =
        WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, chars, int(text.size()), nullptr, 0, nullptr, &defaulted);
    if (size <= 0 || defaulted)
        return std::nullopt;
    QByteArray bytes(size, Qt::Uninitialized);
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, chars, int(text.size()), bytes.data(), size, nullptr, &defaulted);
    if (defaulted)
        return std::nullopt;
    return bytes;
}

std::optional<QString> fromGb18030(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    // GB18030 where the system has it, else GBK (936), which every Chinese sheet program writes.
    for (const UINT codePage : {54936u, 936u}) {
        // With MB_ERR_INVALID_CHARS a malformed sequence gives 0 instead of replacement
        // characters, and so does a code page the system lacks. Either way the next code page is
        // tried.
        const int size =
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
        if (size <= 0)
            continue;
        QString text(size, Qt::Uninitialized);
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                            reinterpret_cast<wchar_t *>(text.data()), size);
        return text;
    }
    return std::nullopt;
}

QString accountName()
{
    return qEnvironmentVariable("USERNAME", QStringLiteral("?"));
}

const char *findBytes(const char *bytes, size_t size, const char *needle, size_t needleSize)
{
    // Searches by length, so zero bytes in the data do not end the search.
    const std::string_view found = std::string_view(bytes, size);
    const size_t at = found.find(std::string_view(needle, needleSize));
    return at == std::string_view::npos ? nullptr : bytes + at;
}

void useStartingConsole()
{
    // A window program has no console; one started from a console writes to it.
    if (GetConsoleWindow() == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Only a stream with no usable handle is sent to the console. Output already redirected to
        // a file or a pipe keeps its target.
        if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
            freopen("CONOUT$", "w", stdout);
        if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0)
            freopen("CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // Lines end in \n as on every other system: output read by scripts and other programs is the same.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool othersMayDeleteOpenFiles()
{
    // Windows refuses the deletion unless every open handle was opened with FILE_SHARE_DELETE.
    return false;
}

void prepareProcess()
{
    // A value already set in the environment wins, so the JIT can be switched on for a single run.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

bool stdinIsTerminal()
{
    return _isatty(_fileno(stdin));
}

bool stdoutIsTerminal()
{
    return _isatty(_fileno(stdout));
}

void showTyping(bool show)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails when input comes from a file or a pipe, where there is no echo to switch.
    if (!GetConsoleMode(in, &mode))
        return;
    // Only the echo bit changes. The mode belongs to the console and not to the process, so a
    // caller that hides typing has to show it again on every way out.
    SetConsoleMode(in, show ? (mode | ENABLE_ECHO_INPUT) : (mode & ~DWORD(ENABLE_ECHO_INPUT)));
}

#else

QByteArray cPath(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray systemCodePagePath(const QString &path)
{
    return QFile::encodeName(path);
}

// stat follows symbolic links, so a link and its target give the same device and inode. A link
// whose target is gone gives none.
std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat st;
    if (::stat(cPath(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

LinkResult addHardLink(const QString &from, const QString &to, QString *error)
{
    if (::link(cPath(from).constData(), cPath(to).constData()) == 0)
        return LinkResult::Linked;
    // Copied at once, because building the message may itself change errno.
    const int cause = errno;
    *error = QString::fromLocal8Bit(std::strerror(cause));
    if (cause == EEXIST)
        return LinkResult::Exists;
    // EPERM is what Linux reports for a file system without hard links, EXDEV for two names on
    // different file systems.
    if (cause == EPERM || cause == ENOTSUP || cause == EXDEV || cause == EOPNOTSUPP)
        return LinkResult::Unsupported;
    return LinkResult::Failed;
}

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // rename swaps the name atomically but only within one file system, so from has to be written
    // on the same one as to.
    if (::rename(cPath(from).constData(), cPath(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<QByteArray> toGbk(QStringView text)
{
    QStringEncoder gbk("GBK");
    QByteArray bytes = gbk.encode(text);
    // hasError catches a character without a GBK form. isValid catches a Qt build with no GBK
    // converter, which would otherwise pass for an empty result.
    if (gbk.hasError() || !gbk.isValid())
        return std::nullopt;
    return bytes;
}

std::optional<QString> fromGb18030(QByteArrayView bytes)
{
    QStringDecoder gb("GB18030");
    QString text = gb.decode(bytes);
    if (!gb.isValid() || gb.hasError())
        return std::nullopt;
    return text;
}

QString accountName()
{
    // Goes by the effective user id, so a changed USER variable has no influence while the account
    // has an entry. The entry lies in storage the C library reuses, hence the immediate copy into
    // a QString.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER", QStringLiteral("?"));
}

const char *findBytes(const char *bytes, size_t size, const char *needle, size_t needleSize)
{
    return static_cast<const char *>(::memmem(bytes, size, needle, needleSize));
}

void useStartingConsole() {}

void prepareProcess() {}

bool othersMayDeleteOpenFiles()
{
    // Deleting removes only the name here. The file itself lives on until its last descriptor is
    // closed.
    return true;
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO);
}

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO);
}

void showTyping(bool show)
{
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    if (show)
        mode.c_lflag |= ECHO;
    else
        mode.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the echo went
    // off do not end up in the password. As on Windows, the setting outlives the process until it
    // is switched back.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}

#endif

} // namespace platform
