#pragma once

#include "editors/serverform.h"

#include <QDate>

// Enters new servers, one per press of 添加数据, after the IP and customer checks. It is made empty
// and begun when it is asked for, so that one can be made ahead while the desk is idle.
class ServerAddWindow : public ServerForm {
    Q_OBJECT
public:
    explicit ServerAddWindow(RegisterDb &db);
    // Once, before it is shown: the customers as stored now, and today's dates. A failed read of the
    // customers is said here, not when the window was made.
    void begin();

signals:
    // A server was stored under this record key.
    void serverAdded(qint64 key);

protected:
    void onAction() override { addServer(); }

private:
    void addServer();

    QDate m_termFrom; // the 上架时间 the 到期时间 followed last
};
