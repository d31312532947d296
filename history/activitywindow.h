#pragma once

#include "core/records.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <vector>

class DateBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RegisterDb;

// 操作记录: the whole register's changes, newest first — when, who, what, which server, what changed
// — filtered by person, day range, kind, customer and text, read a page at a time so that a
// register with a million entries opens at once. 查看数据 asks for the server of the chosen entry.
class ActivityWindow : public QWidget {
    Q_OBJECT
public:
    explicit ActivityWindow(RegisterDb &db, QWidget *parent = nullptr);
    // Reads the first page again with the filters as they stand.
    void reload();
    // Shows the changes of this account only (and reads them).
    void showAccount(const QString &account);
    // The entries shown, newest first.
    const std::vector<HistoryEntry> &entries() const { return m_entries; }
    static constexpr int kPage = 200;

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    // 查看数据 on an entry of a server: its record key.
    void serverRequested(qint64 key);

private:
    HistoryFilter filterAsChosen() const;
    void readMore();
    void append(const std::vector<HistoryEntry> &entries);
    void viewChosen();

    RegisterDb &m_db;
    std::function<void()> m_layOut;
    std::vector<HistoryEntry> m_entries;
    QHash<QString, QString> m_names; // 姓名 by account
    bool m_more = false;
    QComboBox *m_person;
    DateBox *m_from;
    DateBox *m_to;
    QComboBox *m_kind;
    QComboBox *m_customer;
    QLineEdit *m_text;
    QTableWidget *m_list;
    QLabel *m_count;
    QPushButton *m_moreButton;
};
