/*
 * Keeps the object names and the wording of the accounts dialog in one place, so code that looks
 * up a widget or compares a message can use the same constants as the dialog. They are inline, so
 * every source file that includes this header shares one object for each.
 */
#pragma once

#include <QString>

// Object names and texts of 用户管理.
namespace AccountsNames {
inline const QString window = QStringLiteral("AccountsWindow");
inline const QString list = QStringLiteral("用户列表");
inline const QString accountEdit = QStringLiteral("帐号编辑框");
inline const QString nameEdit = QStringLiteral("姓名编辑框");
inline const QString roleCombo = QStringLiteral("角色组合框");
inline const QString addButton = QStringLiteral("添加按钮");
inline const QString modifyButton = QStringLiteral("修改按钮");
inline const QString resetButton = QStringLiteral("重置密码按钮");
// The dialog's constructor also compares against this name to find the button whose caption it
// must change later, so it has to differ from the other button names.
inline const QString disableButton = QStringLiteral("停用按钮");
inline const QString closeButton = QStringLiteral("关闭按钮");
} // namespace AccountsNames

namespace AccountsTexts {
inline const QString title = QStringLiteral("用户管理");
inline const QString enabled = QStringLiteral("启用");
inline const QString disabled = QStringLiteral("停用");
// Appended directly to the state, hence the leading comma: an enabled account reads 启用，须改密码.
inline const QString mustChange = QStringLiteral("，须改密码");
// The action, not the state: an enabled account shows 启用 in the list while the button offers 停用.
inline const QString disable = QStringLiteral("停用");
inline const QString enable = QStringLiteral("启用");
inline const QString accountEmpty = QStringLiteral("帐号不能为空！");
inline const QString accountExists = QStringLiteral("帐号 %1 已经存在！");
inline const QString firstPasswordTitle = QStringLiteral("初始密码");
inline const QString firstPassword = QStringLiteral("请设置帐号 %1 的初始密码，此人第一次登陆时须修改它。");
inline const QString resetPrompt = QStringLiteral("请设置帐号 %1 的新密码，此人下次登陆时须修改它。");
inline const QString added = QStringLiteral("帐号 %1 已添加！");
inline const QString modified = QStringLiteral("帐号 %1 已修改！");
inline const QString reset = QStringLiteral("帐号 %1 的密码已重置！");
inline const QString chooseOne = QStringLiteral("请先选择一个帐号！");
inline const QString lastAdministrator = QStringLiteral("至少要保留一个启用的管理员，没有修改！");
inline const QString notYourself = QStringLiteral("不能停用自己正在使用的帐号！");
inline const QString disableQuestion = QStringLiteral("停用帐号 %1 后此人将不能登陆，是否继续？");
inline const QString noAccounts = QStringLiteral("此数据库还没有用户帐号，请先用 kavro-db upgrade 升级！");
} // namespace AccountsTexts
