/*
 * Answers file and text questions from a shared queue while it holds entries, and otherwise opens
 * the Qt dialogs. The three questions draw on the same queue, so answers must be queued in the
 * order the questions will come. A question is recorded only when a queued answer serves it; one
 * that reaches a real dialog is not.
 */
#include "widgets/filedialog.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QQueue>
#include <utility>

namespace {
struct Script {
    QQueue<std::pair<QString, QString>> answers; // name, selected filter
    QList<FileDialog::Asked> asked;
};

Script &script()
{
    static Script s;
    return s;
}

// The queued answer, when a test queued one.
bool scripted(const FileDialog::Asked &asked, QString *name, QString *selectedFilter)
{
    if (script().answers.isEmpty())
        return false;
    script().asked << asked;
    const auto [queued, filter] = script().answers.dequeue();
    *name = queued;
    // An empty queued filter leaves the caller's value untouched.
    if (selectedFilter && !filter.isEmpty())
        *selectedFilter = filter;
    return true;
}
} // namespace

QString FileDialog::getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                    const QString &filters)
{
    QString name;
    if (scripted({caption, folder, filters}, &name, nullptr))
        return name;
    return QFileDialog::getOpenFileName(parent, caption, folder, filters);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                    const QString &filters, QString *selectedFilter)
{
    QString name;
    if (scripted({caption, proposed, filters}, &name, selectedFilter))
        return name;
    return QFileDialog::getSaveFileName(parent, caption, proposed, filters, selectedFilter);
}

QString FileDialog::getText(QWidget *parent, const QString &caption, const QString &label, const QString &proposed)
{
    QString text;
    // The label is recorded in the filters field, the initial text in proposed.
    if (scripted({caption, proposed, label}, &text, nullptr))
        return text;
    bool ok = false;
    text = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, proposed, &ok);
    // A cancel and an accepted empty text both satisfy isEmpty(), so callers testing that treat
    // them alike.
    return ok ? text : QString();
}

void FileDialog::setNextFileName(const QString &name, const QString &selectedFilter)
{
    script().answers.enqueue({name, selectedFilter});
}

const QList<FileDialog::Asked> &FileDialog::asked()
{
    // A reference to the live list: later scripted questions and clearAsked() change what it
    // shows.
    return script().asked;
}

void FileDialog::clearAsked()
{
    script().asked.clear();
    script().answers.clear();
}
