#include "core/listcolumns.h"

#include <algorithm>

const std::array<ListColumn, kListColumnCount> &listColumns()
{
    using F = ServerField;
    using I = ListColumn::Index;
    auto names = [](std::initializer_list<const char16_t *> list) {
        QStringList out;
        for (const char16_t *n : list)
            out << QString::fromUtf16(n);
        return out;
    };
    static const std::array<ListColumn, kListColumnCount> columns = {{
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
    }};
    return columns;
}

int listIndex(ServerField field)
{
    const auto &columns = listColumns();
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const ListColumn &c) { return c.id == field; });
    Q_ASSERT(found != columns.end());
    return int(found - columns.begin());
}

const ListColumn &listColumn(ServerField field)
{
    return listColumns()[size_t(listIndex(field))];
}

const std::array<const ListColumn *, kListColumnCount> &storedOrder()
{
    static const std::array<const ListColumn *, kListColumnCount> order = [] {
        std::array<const ListColumn *, kListColumnCount> o{};
        for (size_t i = 0; i < o.size(); ++i)
            o[i] = &listColumns()[i];
        std::sort(o.begin(), o.end(),
                  [](const ListColumn *a, const ListColumn *b) { return a->storedAt < b->storedAt; });
        return o;
    }();
    return order;
}
