#pragma once

#include "core/records.h"

#include <QString>
#include <QStringList>
#include <vector>

// The fields of a server. They exist here, in the record (core/records.h) and in the table below
// only: lists of fields, SQL column lists, the sheet's header names, the export's date columns,
// the history's titles and the windows' columns are all taken from the table, never counted or
// numbered by hand. KAVRO_EXTRA_FIELD builds a ninth (带宽), to prove exactly that (CTest
// extra_field).
enum class ServerField {
    Number,
    Ip,
    Cabinet,
    Racked,
    Expires,
    Unracked,
    Customer,
    Remark,
#ifdef KAVRO_EXTRA_FIELD
    Bandwidth,
#endif
};

// One field as the main list shows it (the table's order is the list's, 编号 ... 备注).
struct ListColumn {
    ServerField id;
    QString title;                // the list's column title (编号)
    QString name;                 // what forms, searches and the history call it (服务器编号)
    int width;                    // in the main window, pixels
    QString ServerRecord::*field; // the record text the column shows
    QString column;               // the column of table data that text is stored in (F_BH)
    int storedAt;                 // that column's place in table data (1 ...; 0 is the key F_ID)
    // An index of its own: Unique refuses repeats in a new register; NonEmpty holds only the rows
    // whose text is not empty (a column most servers leave empty).
    enum Index { NoIndex, Indexed, Unique, NonEmpty } index;
    bool date;               // holds a date: sorted and read as one
    QStringList headerNames; // further names a sheet's header gives it, folded as headerKey folds
};

// The table, one row a field, in the list's order; each ServerField has exactly one row.
const std::vector<ListColumn> &listColumns();
// How many fields there are.
inline int fieldCount()
{
    return int(listColumns().size());
}
// The field's column, and its place in the list (0 编号 ...).
const ListColumn &listColumn(ServerField field);
int listIndex(ServerField field);
// The list's columns in the order the server table stores them (F_KH, F_BH ... F_BZ): the order
// records are read and written in.
const std::vector<const ListColumn *> &storedOrder();
// The stored column of a field (F_IP ...).
inline QString columnName(ServerField field)
{
    return listColumn(field).column;
}
