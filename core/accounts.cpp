/*
 * Turns roles and permissions into words and back, decides what each role may do, hashes and
 * checks passwords with libsodium, and works out the wait after failed logins. Hashing and
 * checking both make sure first that the library is initialised, and both hold the password's
 * bytes in a struct that wipes them on every way out.
 */
#include "core/accounts.h"

#include <sodium.h>

#include <QByteArray>

QString roleName(Role role)
{
    switch (role) {
    case Role::Admin:
        return QStringLiteral("管理员");
    case Role::Operator:
        return QStringLiteral("操作员");
    case Role::ReadOnly:
        return QStringLiteral("只读");
    }
    return {};
}

// Searches through roleName, so the two directions cannot disagree; an unknown name gives nullopt.
std::optional<Role> roleNamed(const QString &name)
{
    for (Role r : kRoles)
        if (roleName(r) == name)
            return r;
    return std::nullopt;
}

bool roleMay(Role role, Permission permission)
{
    switch (role) {
    case Role::Admin:
        return true;
    case Role::Operator:
        return permission == Permission::ChangeServers || permission == Permission::AddCustomers;
    case Role::ReadOnly:
        return false;
    }
    // Reached only by a value outside the enum, which is granted nothing.
    return false;
}

QString permissionWords(Permission permission)
{
    switch (permission) {
    case Permission::ChangeServers:
        return QStringLiteral("修改服务器数据");
    case Permission::AddCustomers:
        return QStringLiteral("添加或修改客户");
    case Permission::RenameCustomers:
        return QStringLiteral("修改客户名称");
    case Permission::DeleteCustomers:
        return QStringLiteral("删除客户");
    case Permission::ManageAccounts:
        return QStringLiteral("管理用户");
    }
    return {};
}

namespace {
bool sodiumReady()
{
    // sodium_init returns 1 when already initialised and -1 on failure, hence the test for >= 0.
    // The static keeps the first result for the whole run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The password's UTF-8 bytes, wiped when done with.
struct SecretBytes {
    explicit SecretBytes(const QString &text) : bytes(text.toUtf8()) {}
    // Unlike a plain memset, sodium_memzero is not optimised away before the buffer is freed.
    ~SecretBytes() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    QByteArray bytes;
};
} // namespace

QString hashPassword(const QString &password)
{
    if (!sodiumReady())
        return {};
    SecretBytes secret(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.bytes.constData(), size_t(secret.bytes.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    // A text that is not a hash is refused here, so a password stored in clear never matches.
    if (!sodiumReady() || !isPasswordHash(hash))
        return false;
    SecretBytes secret(password);
    const QByteArray stored = hash.toLatin1();
    return crypto_pwhash_str_verify(stored.constData(), secret.bytes.constData(), size_t(secret.bytes.size())) == 0;
}

void verifyAgainstNobody(const QString &password)
{
    // Made once, from random bytes nobody keeps.
    static const QString nobody = [] {
        QByteArray random(32, Qt::Uninitialized);
        if (sodiumReady())
            randombytes_buf(random.data(), size_t(random.size()));
        return hashPassword(QString::fromLatin1(random.toBase64()));
    }();
    // The result is dropped: only the time spent matters.
    verifyPassword(nobody, password);
}

bool isPasswordHash(const QString &stored)
{
    // crypto_pwhash_STRBYTES counts the terminating zero, so the text itself must be shorter.
    return stored.startsWith(QLatin1String("$argon2id$")) && stored.size() < crypto_pwhash_STRBYTES;
}

int loginWaitSeconds(int failures)
{
    if (failures < kFreeLoginTries)
        return 0;
    const int doublings = failures - kFreeLoginTries;
    // 5 failures give 1 second, 9 give 16, and from 10 on the cap applies. Testing for 5 doublings
    // first also keeps a large count from overflowing the shift.
    return doublings >= 5 ? kMaxLoginWait : std::min(kMaxLoginWait, 1 << doublings);
}
