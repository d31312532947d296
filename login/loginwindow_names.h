/*
 * Holds the login window's strings: object names for its widgets in LoginNames, the words it shows
 * in LoginTexts. The window's constructor uses both, attemptLogin picks hints from the texts, and
 * the main window picks the hint for the state of the register at start-up.
 */
#pragma once

#include <QString>

namespace LoginNames {
inline const QString window = QStringLiteral("LoginWindow");
inline const QString banner = QStringLiteral("图片框1");
inline const QString accountLabel = QStringLiteral("管理员帐号标签");
inline const QString accountEdit = QStringLiteral("登陆帐号编辑框");
inline const QString passwordLabel = QStringLiteral("管理员密码标签");
inline const QString passwordEdit = QStringLiteral("登陆密码编辑框");
inline const QString loginButton = QStringLiteral("登陆按钮");
inline const QString hintLabel = QStringLiteral("登陆提示标签");
inline const QString firstStart = QStringLiteral("首次使用面板");
// These four names are paired with captions and signals in the constructor's table of choices.
inline const QString createButton = QStringLiteral("新建数据库按钮");
inline const QString openButton = QStringLiteral("打开数据库按钮");
inline const QString connectButton = QStringLiteral("连接共享数据库按钮");
inline const QString importButton = QStringLiteral("导入Access数据库按钮");
} // namespace LoginNames

namespace LoginTexts {
inline const QString title = QStringLiteral("系统登陆窗口");
inline const QString welcome = QStringLiteral("欢迎使用澜汀网络服务器管理系统！");
// For a register that is there but cannot be opened; with no register at all the hint is
// firstStart.
inline const QString connectFailed = QStringLiteral("连接数据库失败，请联系系统管理员查看！");
inline const QString wrongLogin = QStringLiteral("您输入的管理员帐号密码不对！");
inline const QString noAdministrator = QStringLiteral("管理员帐号不存在，请用 kavro-db 设置！");
// Too many wrong passwords for the account typed: the next try waits.
inline const QString wait = QStringLiteral("密码错误次数过多，请 %1 秒后再试！");
// A first or reset password, changed before the login goes through.
inline const QString newPasswordTitle = QStringLiteral("修改密码");
// The account name fills %1.
inline const QString newPasswordPrompt = QStringLiteral("帐号 %1 的密码是管理员设置的，请先设置您自己的新密码。");
// Shown when no new password was chosen; one that could not be stored gives kWriteFailedText
// instead.
inline const QString changeFirst = QStringLiteral("请先修改密码再登陆！");
// The first start, with no register yet.
inline const QString noRegister = QStringLiteral("还没有数据库，请选择：");
// Goes in the hint line, while noRegister heads the panel of buttons below it.
inline const QString firstStart = QStringLiteral("首次使用：请新建数据库或选择已有的数据库。");
inline const QString registerReady = QStringLiteral("数据库已就绪，请登陆。");
inline const QString create = QStringLiteral("新建数据库");
inline const QString open = QStringLiteral("打开已有数据库…");
// Written with its namespace, this stays distinct from QObject::connect inside a widget's methods.
inline const QString connect = QStringLiteral("连接共享数据库…");
inline const QString import = QStringLiteral("导入旧的 Access 数据库…");
} // namespace LoginTexts
