#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The group roles of a database's register: its 管理员, 操作员 and 只读, in that order.
QStringList serverGroupNames(const QString &database);

// Makes the register's accounts the server's own roles (see postgresaccounts.cpp): the three
// groups, their rights on the tables and the functions that keep the accounts; the register's
// owner counts as a 管理员 without being in a group (the way back in, as set-admin is for a file). A role that may not
// make roles changes nothing and is told, in changed, what a superuser must grant it.
bool addServerAccounts(QSqlDatabase &db, const QString &schema, QStringList *changed, QString *error);
