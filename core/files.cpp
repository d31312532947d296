/*
 * Puts finished files in place and clears up after unfinished ones. Constructing a
 * FileBeingWritten sweeps stale temporaries, then picks a fresh name; the caller writes at path()
 * and calls finish. Only a successful finish sets m_finished, so after a failure the destructor
 * deletes the temporary.
 */
#include "core/files.h"

#include "core/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

QString siblingTemporaryName(const QString &path, const char *what)
{
    // Padding to eight digits (0x1a2b gives 00001a2b) keeps every name within the [0-9a-f]{8} that
    // removeStaleTemporaries matches.
    return QStringLiteral("%1.%2-%3")
        .arg(path, QLatin1String(what))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

void removeStaleTemporaries(const QString &path, const QStringList &kinds)
{
    const QFileInfo target(path);
    // SQLite's journal, WAL and shared-memory files of such a file go with it.
    const QRegularExpression own(QStringLiteral("^%1\\.(%2)-[0-9a-f]{8}(-journal|-wal|-shm)?$")
                                     .arg(QRegularExpression::escape(target.fileName()), kinds.join(QLatin1Char('|'))));
    QDir dir = target.absoluteDir();
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (own.match(name).hasMatch())
            dir.remove(name);
}

bool addNameWithoutOverwriting(const QString &from, const QString &to, QString *error)
{
    const platform::LinkResult linked = platform::addHardLink(from, to, error);
    if (linked == platform::LinkResult::Linked)
        return true;
    // Only a file system without hard links leads to the copy; any other failure, an existing
    // target included, ends here.
    if (linked != platform::LinkResult::Unsupported)
        return false;
    QFile source(from);
    if (!source.copy(to)) {
        *error = source.errorString();
        return false;
    }
    return true;
}

FileBeingWritten::FileBeingWritten(const QString &target, const char *kind) : m_target(target)
{
    removeStaleTemporaries(target, {QString::fromLatin1(kind)});
    m_path = siblingTemporaryName(target, kind);
}

FileBeingWritten::~FileBeingWritten()
{
    // The empty suffix is the file itself, skipped once finished; the SQLite companions go either
    // way.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        if (!m_finished || *suffix)
            QFile::remove(m_path + QLatin1String(suffix));
}

bool FileBeingWritten::finish(bool replace, QString *error)
{
    if (replace) {
        if (!platform::replaceFile(m_path, m_target, error))
            return false;
        m_finished = true;
        return true;
    }
    if (!addNameWithoutOverwriting(m_path, m_target, error))
        return false;
    QFile::remove(m_path); // the target keeps the bytes
    m_finished = true;
    return true;
}
