#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// Who may do what, and passwords kept only as slow salted hashes. The one table of what each role
// may do is roleMay; the register layer asks it before every write, the windows to grey what the
// desk's role may not do.

enum class Role { Admin, Operator, ReadOnly };
inline constexpr std::array<Role, 3> kRoles = {Role::Admin, Role::Operator, Role::ReadOnly};
// 管理员, 操作员, 只读: as stored and as shown.
QString roleName(Role role);
std::optional<Role> roleNamed(const QString &name);

enum class Permission {
    ChangeServers,   // add, modify, delete, import, bulk work, restore
    AddCustomers,    // a new customer, a customer's contact changed
    RenameCustomers, // a customer's name changed (its servers follow)
    DeleteCustomers, //
    ManageAccounts,  // accounts added, roles changed, passwords reset, accounts disabled
};
bool roleMay(Role role, Permission permission);
// What the permission lets one do, in words for a refusal ("修改服务器数据" …).
QString permissionWords(Permission permission);

struct Account {
    QString account; // what is typed at the login
    QString name;    // 姓名
    Role role = Role::ReadOnly;
    bool disabled = false;
    bool mustChangePassword = false; // a first or reset password, changed at the next login

    bool operator==(const Account &) const = default;
};

// An Argon2id hash of the password (libsodium's crypto_pwhash_str, a fresh salt every time, at
// libsodium's interactive cost: 64 MiB, two passes); empty when the machine could not spare it.
QString hashPassword(const QString &password);
// Whether password is the one hash was made from.
bool verifyPassword(const QString &hash, const QString &password);
// Checks password against a hash nobody knows the password of, at a real check's cost: a login
// naming no account takes as long as one with a wrong password.
void verifyAgainstNobody(const QString &password);
// Whether a stored text is such a hash (else it is a password kept in clear by an older register).
bool isPasswordHash(const QString &stored);

// The login throttle: after this many wrong passwords in a row for one account, each further try
// waits longer: 1, 2, 4 … up to kMaxLoginWait seconds after the last wrong one.
inline constexpr int kFreeLoginTries = 5;
inline constexpr int kMaxLoginWait = 30;
int loginWaitSeconds(int failures);
