#pragma once

#include <QList>
#include <QString>

class QWidget;

// Every file chooser the program opens goes through here, and so does every question that asks for
// a line of text (a connection URI). Tests queue the answer the next one gives (an empty one: the
// user cancelled), and read what each one offered.
class FileDialog {
public:
    struct Asked {
        QString caption;
        QString proposed; // the folder or the name offered
        QString filters;
    };

    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filters);
    // selectedFilter: the filter the user picked (or the one queued with the name).
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &proposed,
                                   const QString &filters, QString *selectedFilter = nullptr);

    // A line of text; proposed is the text the box starts with.
    static QString getText(QWidget *parent, const QString &caption, const QString &label,
                           const QString &proposed = QString());

    static void setNextFileName(const QString &name, const QString &selectedFilter = QString());
    static void setNextText(const QString &text) { setNextFileName(text); }
    static const QList<Asked> &asked();
    static void clearAsked();
};
