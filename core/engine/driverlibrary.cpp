#include "core/engine/driverlibrary.h"

#include <cstring>

#ifdef Q_OS_WIN

#include <windows.h>
// after windows.h
#include <tlhelp32.h>

namespace {
// A loaded module's import table: one entry per library it imports from, ended by one without a
// name; nullptr when it imports nothing.
const IMAGE_IMPORT_DESCRIPTOR *importTable(HMODULE module)
{
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return imports.VirtualAddress ? reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress)
                                  : nullptr;
}

// The address a module's import table holds for symbol (filled in when it was loaded); nullptr
// when the module does not import it.
void *importedAddress(HMODULE module, const char *symbol)
{
    const auto *base = reinterpret_cast<const BYTE *>(module);
    for (auto *d = importTable(module); d && d->Name; ++d) {
        const DWORD namesAt = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + namesAt);
        const auto *addresses = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), symbol) == 0)
                return reinterpret_cast<void *>(addresses->u1.Function);
        }
    }
    return nullptr;
}

// Whether a module imports from library, loaded (the driver may call other functions of it than
// the one we compare by).
bool importsFrom(HMODULE module, HMODULE library)
{
    const auto *base = reinterpret_cast<const BYTE *>(module);
    for (auto *d = importTable(module); d && d->Name; ++d)
        if (GetModuleHandleA(reinterpret_cast<const char *>(base + d->Name)) == library)
            return true;
    return false;
}

// The loaded module whose file name holds plugin, and that name.
HMODULE loadedModule(const char *plugin, QString *name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    HMODULE found = nullptr;
    const QString wanted = QString::fromLatin1(plugin);
    for (bool more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry)) {
        const QString file = QString::fromWCharArray(entry.szModule);
        if (file.contains(wanted, Qt::CaseInsensitive)) {
            found = entry.hModule;
            *name = QString::fromWCharArray(entry.szExePath);
        }
    }
    CloseHandle(snapshot);
    return found;
}
} // namespace

DriverLibrary checkSameLibrary(const char *plugin, const char *symbol, void *ours, const char *library)
{
    QString path;
    const HMODULE driver = loadedModule(plugin, &path);
    if (!driver)
        return {false, QStringLiteral("the %1 driver plugin is not a library of its own").arg(QLatin1String(plugin))};
    // Our own call goes through our module's import table when the library is a DLL.
    HMODULE own = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(ours), &own);
    void *called = own ? importedAddress(own, symbol) : nullptr;
    if (!called)
        called = ours;
    // The library that function lives in; the driver runs on it when it imports from it (a copy
    // built into the driver is imported from nowhere). Qt's driver need not call that very function.
    HMODULE calledIn = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(called), &calledIn);
    if (!calledIn || calledIn == own || !importsFrom(driver, calledIn))
        return {false,
                QStringLiteral("%1 does not run on the %2 this program calls").arg(path, QLatin1String(library))};
    return {true, {}};
}

#else

#include <dlfcn.h>
#include <link.h>

namespace {
struct DriverSearch {
    const char *plugin;
    QByteArray path;
};

int findDriver(dl_phdr_info *info, size_t, void *data)
{
    auto *search = static_cast<DriverSearch *>(data);
    const char *name = info->dlpi_name;
    if (name && std::strstr(name, search->plugin)) {
        search->path = name;
        return 1;
    }
    return 0;
}

} // namespace

// Whether the Qt driver plugin whose file name holds `plugin` calls the very function `ours` is
// when it calls `symbol`; the reason when not.
DriverLibrary checkSameLibrary(const char *plugin, const char *symbol, void *ours, const char *library)
{
    DriverSearch search{plugin, {}};
    dl_iterate_phdr(findDriver, &search);
    if (search.path.isEmpty())
        return {false, QStringLiteral("the %1 driver plugin is not a library of its own").arg(QLatin1String(plugin))};
    void *driver = dlopen(search.path.constData(), RTLD_LAZY | RTLD_NOLOAD);
    // Looked up through the driver, a symbol resolves to the library it actually calls: the shared
    // library it depends on, or a copy built into it (or nothing when that copy is hidden).
    void *theirs = driver ? dlsym(driver, symbol) : nullptr;
    if (driver)
        dlclose(driver);
    if (theirs != ours)
        return {false, QStringLiteral("%1 does not run on the %2 this program calls")
                           .arg(QString::fromLocal8Bit(search.path), QLatin1String(library))};
    return {true, {}};
}

#endif
