/*
 * Holds, as shared constants, the object names by which the widgets of these windows can be found
 * and the sentences shown to the user. Being inline, each string is one object in the whole
 * program however many sources include it, and QStringLiteral lays its characters down at compile
 * time.
 */
#pragma once

#include <QString>

// Object names and texts of the windows that show the change history.
namespace HistoryNames {
inline const QString viewWindow = QStringLiteral("查看数据");
inline const QString fields = QStringLiteral("服务器数据");
inline const QString entries = QStringLiteral("修改记录");
inline const QString note = QStringLiteral("提示");
inline const QString deletedWindow = QStringLiteral("已删除的服务器");
inline const QString deletedList = QStringLiteral("已删除列表");
inline const QString restoreButton = QStringLiteral("恢复");
inline const QString closeButton = QStringLiteral("关闭");
inline const QString groupButton = QStringLiteral("同一次删除");
inline const QString activityWindow = QStringLiteral("操作记录");
inline const QString activityList = QStringLiteral("操作记录列表");
inline const QString personCombo = QStringLiteral("人员组合框");
inline const QString fromDate = QStringLiteral("日期从");
inline const QString toDate = QStringLiteral("日期到");
inline const QString kindCombo = QStringLiteral("操作组合框");
inline const QString customerCombo = QStringLiteral("客户组合框");
inline const QString textEdit = QStringLiteral("文字编辑框");
inline const QString findButton = QStringLiteral("查找");
inline const QString moreButton = QStringLiteral("更多");
// Has the same text as viewWindow, so a lookup by object name needs the widget's type or parent as
// well to tell the button from the window.
inline const QString viewButton = QStringLiteral("查看数据");
} // namespace HistoryNames

namespace HistoryTexts {
inline const QString viewTitle = QStringLiteral("查看数据");
inline const QString deletedTitle = QStringLiteral("已删除的服务器");
inline const QString noHistory = QStringLiteral("此数据库没有修改记录，请用 kavro-db upgrade 升级");
inline const QString noReadRight = QStringLiteral("您没有查看修改记录的权限！");
// The %1 has to be filled with arg() before the text is shown, or the user reads the mark itself.
inline const QString readFailed = QStringLiteral("读取修改记录失败：%1");
inline const QString noEntries = QStringLiteral("这台服务器还没有修改记录。");
inline const QString noneDeleted = QStringLiteral("没有已删除的服务器。");
inline const QString restored = QStringLiteral("服务器数据已恢复！");
inline const QString chooseOne = QStringLiteral("请先选择要恢复的服务器！");
inline const QString restoredMany = QStringLiteral("已恢复 %1 台服务器。");
// The servers one action deleted, chosen together.
inline const QString sameDeletion = QStringLiteral("同一次删除的 %1 台");
inline const QString activityTitle = QStringLiteral("操作记录");
inline const QString everybody = QStringLiteral("全部人员");
inline const QString everyKind = QStringLiteral("全部");
inline const QString everyCustomer = QStringLiteral("全部客户");
inline const QString more = QStringLiteral("更多…");
inline const QString shownEntries = QStringLiteral("显示 %1 条");
// Opens with a comma because it continues another text, such as shownEntries: 显示 50 条，还有更早的记录.
inline const QString moreThere = QStringLiteral("，还有更早的记录");
inline const QString noActivity = QStringLiteral("没有符合条件的操作记录。");
inline const QString chooseEntry = QStringLiteral("请先选择一条记录！");
inline const QString notAServer = QStringLiteral("这条记录不是服务器的修改。");
inline const QString notADateAdvice = QStringLiteral("请改为日期或清空后再查找！");
// One taken address refuses the whole choice, as the restore is one transaction: of five chosen
// servers none is stored.
inline const QString ipTakenAmong = QStringLiteral("服务器IP %1 已经存在，没有恢复任何服务器！");
} // namespace HistoryTexts
