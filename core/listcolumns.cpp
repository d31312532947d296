/*
 * Holds the one table that describes a server's fields, and the look-ups into it. fieldTable
 * builds the rows; listColumns checks them on first use and keeps them until the program ends. The
 * other functions all go through listColumns, so none sees an unchecked table. Two orders live
 * side by side: the rows' own, which the list shows, and storedAt, which storedOrder sorts by.
 */
#include "core/listcolumns.h"

#include <QtGlobal>
#include <algorithm>

namespace {

std::vector<ListColumn> fieldTable()
{
    using F = ServerField;
    using I = ListColumn::Index;
    auto names = [](std::initializer_list<const char16_t *> list) {
        QStringList out;
        for (const char16_t *n : list)
            out << QString::fromUtf16(n);
        return out;
    };
    // The values fill ListColumn's members by position, so a member added or moved there must be
    // added or moved in every row. A row's position and its storedAt are independent: 客户 is the
    // seventh row but is stored first.
    return {
        {F::Number, QStringLiteral("编号"), QStringLiteral("服务器编号"), 50, &ServerRecord::number,
         QStringLiteral("F_BH"), 2, I::Indexed, false, names({u"设备编号", u"资产编号"})},
        {F::Ip, QStringLiteral("服务器IP"), QStringLiteral("服务器IP"), 100, &ServerRecord::ip, QStringLiteral("F_IP"),
         3, I::Unique, false, names({u"ip", u"ip地址", u"服务器ip地址", u"ipv4"})},
        {F::Cabinet, QStringLiteral("所在机柜"), QStringLiteral("所在机柜"), 70, &ServerRecord::cabinet,
         QStringLiteral("F_JG"), 4, I::Indexed, false, names({u"机柜", u"机柜号", u"机柜位置"})},
        {F::Racked, QStringLiteral("上架时间"), QStringLiteral("上架时间"), 100, &ServerRecord::racked,
         QStringLiteral("F_SJ"), 5, I::NoIndex, true, names({u"上架日期", u"上架", u"开通日期", u"开通时间", u"开通"})},
        {F::Expires, QStringLiteral("到期时间"), QStringLiteral("到期时间"), 100, &ServerRecord::expires,
         QStringLiteral("F_DQ"), 6, I::Indexed, true, names({u"到期日期", u"到期日", u"到期"})},
        {F::Unracked, QStringLiteral("下架时间"), QStringLiteral("下架时间"), 100, &ServerRecord::unracked,
         QStringLiteral("F_XJ"), 7, I::NonEmpty, true, names({u"下架日期", u"下架"})},
        {F::Customer, QStringLiteral("客户"), QStringLiteral("客户名称"), 80, &ServerRecord::customer,
         QStringLiteral("F_KH"), 1, I::Indexed, false, names({u"所属客户", u"客户名"})},
        {F::Remark, QStringLiteral("备注"), QStringLiteral("备注"), 50, &ServerRecord::remark, QStringLiteral("F_BZ"),
         8, I::NoIndex, false, names({u"说明", u"备注说明"})},
#ifdef KAVRO_EXTRA_FIELD
        {F::Bandwidth, QStringLiteral("带宽"), QStringLiteral("带宽"), 50, &ServerRecord::bandwidth,
         QStringLiteral("F_DK"), 9, I::Indexed, false, names({u"端口带宽"})},
#endif
    };
}

} // namespace

const std::vector<ListColumn> &listColumns()
{
    // Built once and never changed afterwards, so references and pointers to its rows stay valid.
    static const std::vector<ListColumn> columns = [] {
        std::vector<ListColumn> table = fieldTable();
        // Each field one row, each stored at a place of its own after the key.
        for (size_t i = 0; i < table.size(); ++i) {
            // With eight rows, ids must lie in 0 to 7 and places in 1 to 8. As the loop below also
            // refuses repeats, each id and each place then occurs exactly once.
            if (size_t(table[i].id) >= table.size() || table[i].storedAt < 1 ||
                size_t(table[i].storedAt) > table.size())
                qFatal("the field table's row %d is out of place", int(i));
            for (size_t j = 0; j < i; ++j)
                if (table[j].id == table[i].id || table[j].storedAt == table[i].storedAt)
                    qFatal("the field table repeats a field or a place (rows %d and %d)", int(j), int(i));
        }
        return table;
    }();
    return columns;
}

int listIndex(ServerField field)
{
    const auto &columns = listColumns();
    // Searched by id rather than using the enum's value as the index, so rows can be reordered
    // without touching ServerField.
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const ListColumn &c) { return c.id == field; });
    Q_ASSERT(found != columns.end());
    return int(found - columns.begin());
}

const ListColumn &listColumn(ServerField field)
{
    return listColumns()[size_t(listIndex(field))];
}

const std::vector<const ListColumn *> &storedOrder()
{
    static const std::vector<const ListColumn *> order = [] {
        std::vector<const ListColumn *> o;
        for (const ListColumn &c : listColumns())
            o.push_back(&c);
        // Places are distinct, so there are no ties and the order is fixed: 客户 (1), 编号 (2), 服务器IP
        // (3) and on.
        std::sort(o.begin(), o.end(),
                  [](const ListColumn *a, const ListColumn *b) { return a->storedAt < b->storedAt; });
        return o;
    }();
    return order;
}
