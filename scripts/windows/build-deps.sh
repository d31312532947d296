#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, every library the register links, from Debian's own source
# packages: zlib, SQLite (with FTS5), libpq (client only), libzip, libxlsxwriter, libsodium and Qt 6.4's
# qtbase (Core, Gui, Widgets, Sql with the SQLite and PostgreSQL drivers, Test; the windows and
# offscreen platform plugins), its host tools taken from the machine's own Qt 6.4; and, from the
# tarballs in ../shared/vendor (their digests checked first: the mirror does not serve them),
# win-iconv and mdbtools' libmdb, the Access reader.
#
# The machine's apt sources are changed once, and only so: a deb-src entry is added beside the
# archive it already installs from, for apt-get source. From nothing (the source packages
# downloaded) the whole build took 2,400 s on this two-core machine otherwise idle, and 3,689 s
# while it also built and tested the Linux tree (Qt's qtbase is about three quarters of it); .done
# in the result says what it took where it was made.
#
# The result goes to $KAVRO_WIN_CACHE/deps-<key>, the key being a digest of this script and of the
# toolchain file (their comments left out), so that a changed recipe builds afresh and an unchanged
# one is built only once.
# Prints the folder on its last line.
#
#   scripts/windows/build-deps.sh            build what is missing (40 to 60 minutes from nothing here)
#   scripts/windows/build-deps.sh --where    print the folder, build nothing (exit 1 if not built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${KAVRO_WIN_CACHE:-/var/cache/kavro-win}
# Comment lines are left out of the key: they build nothing.
key=$(cat "$here/build-deps.sh" "$here/mingw-w64.cmake" | grep -v '^[[:space:]]*#' | sha256sum | cut -c1-12)
prefix=$cache/deps-$key
if [ "${1:-}" = --where ]; then
    echo "$prefix"
    [ -e "$prefix/.done" ]
    exit
fi
if [ -e "$prefix/.done" ]; then
    echo "$prefix"
    exit 0
fi

host=x86_64-w64-mingw32
jobs=$(nproc)
export KAVRO_WIN_PREFIX=$prefix
toolchain=$here/mingw-w64.cmake
src=$cache/src
work=$cache/build-$key
mkdir -p "$src" "$work" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
started=$(date +%s)

vendor=${KAVRO_VENDOR:-$here/../../../shared/vendor}
# vendored NAME SHA256: unpacks a tarball of the vendor folder after checking its digest, and
# prints its folder.
vendored() {
    local tarball=$vendor/$1 dir=$work/${1%.tar.gz}
    echo "$2  $tarball" | sha256sum -c --quiet - >&2 || { echo "$tarball: not the file its digest names" >&2; exit 1; }
    [ -d "$dir" ] || tar -xzf "$tarball" -C "$work"
    echo "$dir"
}

# The toolchain and the machine's own Qt for moc, rcc and uic.
"$here/../install-deps.sh"
need=""
for p in g++-mingw-w64-x86-64-posix dpkg-dev tcl ninja-build autoconf automake libtool gettext; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
if [ -n "$need" ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
fi

# Source packages come from the archive the machine already installs from.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    for f in /etc/apt/sources.list.d/*.sources; do
        $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    done
    $sudo apt-get update -qq
fi

# fetch PACKAGE [VERSION]: unpacks the source package, Debian's patches applied, and prints its folder.
# Without a version, the newest one the mirror still serves (a security update's source may be
# listed before the mirror has it).
fetch() {
    local pkg=$1 ver=${2:-} dsc v
    if ! ls "$src/${pkg}"_*.dsc >/dev/null 2>&1; then
        for v in ${ver:-$(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -rV)}; do
            (cd "$src" && apt-get source -qq --download-only "$pkg=$v" >&2) && break
            rm -f "$src/${pkg}"_*
        done
    fi
    dsc=$(ls "$src/${pkg}"_*.dsc | head -1)
    local dir=$work/$pkg
    if [ ! -d "$dir" ]; then
        dpkg-source --no-check -x "$dsc" "$dir" >&2
    fi
    echo "$dir"
}
step() { echo "== $1 ($(($(date +%s) - started)) s)" >&2; }

cc="$host-gcc-posix"
cflags="-O2 -g0"

step zlib
if [ ! -e "$prefix/lib/libz.dll.a" ]; then
    # The security archive's newer zlib is not in the mirror's sources; the release's is.
    d=$(fetch zlib 1:1.2.13.dfsg-1)
    # Debian's tarball leaves out the win32 folder; the DLL's version resource is all it held
    # that a mingw build reads.
    mkdir -p "$d/win32" && printf '1 VERSIONINFO\nFILEVERSION 1,2,13,0\nBEGIN\nEND\n' >"$d/win32/zlib1.rc"
    cmake -S "$d" -B "$d/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$d/build" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    cmake --install "$d/build" >/dev/null
    # Other libraries' CMake finds zlib by this name too.
    cp "$prefix/lib/libzlib.dll.a" "$prefix/lib/libz.dll.a"
fi

step sqlite
if [ ! -e "$prefix/lib/libsqlite3.dll.a" ]; then
    d=$(fetch sqlite3)
    # The amalgamation is generated by the machine's own compiler and tclsh, then compiled for
    # Windows with the options Debian builds its package with, FTS5 among them.
    (cd "$d" && [ -e sqlite3.c ] || { ./configure >/dev/null && make sqlite3.c >/dev/null; })
    defs="-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
          -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1
          -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB
          -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1
          -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1
          -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
          -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000"
    # shellcheck disable=SC2086
    "$cc" $cflags $defs -DSQLITE_API='__declspec(dllexport)' -shared "$d/sqlite3.c" \
        -o "$prefix/bin/libsqlite3-0.dll" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp "$d/sqlite3.h" "$d/sqlite3ext.h" "$prefix/include/"
    v=$(awk -F'"' '/^#define SQLITE_VERSION /{print $2}' "$d/sqlite3.h")
    printf 'prefix=%s\nName: sqlite3\nDescription: SQLite\nVersion: %s\nLibs: -L${prefix}/lib -lsqlite3\nCflags: -I${prefix}/include\n' \
        "$prefix" "$v" >"$prefix/lib/pkgconfig/sqlite3.pc"
fi

step libpq
if [ ! -e "$prefix/bin/libpq.dll" ]; then
    d=$(fetch postgresql-15)
    (cd "$d" && [ -e config.status ] || ./configure --host=$host --prefix="$prefix" CC="$cc" CFLAGS="$cflags" \
        --without-readline --without-zlib --without-icu --without-openssl --without-ldap --without-gssapi >/dev/null)
    make -C "$d/src/interfaces/libpq" -j"$jobs" >/dev/null
    make -C "$d/src/interfaces/libpq" install >/dev/null
    make -C "$d/src/include" install >/dev/null
    # The import library is what the linker takes; the DLL goes beside the programs.
    [ -e "$prefix/lib/libpq.dll" ] && mv "$prefix/lib/libpq.dll" "$prefix/bin/"
fi

step libzip
if [ ! -e "$prefix/lib/libzip.dll.a" ]; then
    d=$(fetch libzip)
    cmake -S "$d" -B "$d/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF >/dev/null
    cmake --build "$d/build" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    cmake --install "$d/build" >/dev/null
fi

step libxlsxwriter
if [ ! -e "$prefix/lib/libxlsxwriter.dll.a" ]; then
    d=$(fetch libxlsxwriter)
    # Its Windows file opening (a UTF-8 name made wide for _wfopen, minizip's wide Win32 file
    # functions) is written for MSVC only; under mingw it falls back to the narrow fopen, which
    # cannot open a path outside the system code page. Let mingw take the Windows way too.
    perl -0pi -e 's/#ifdef __MINGW32__\n#undef _WIN32\n#endif\n//g' "$d/src/utility.c" "$d/src/packager.c"
    perl -0pi -e 's/if\(MSVC\)(\s*list\(APPEND LXW_SOURCES third_party\/minizip\/iowin32\.c\))/if(WIN32)$1/' \
        "$d/CMakeLists.txt"
    cmake -S "$d" -B "$d/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DZLIB_ROOT="$prefix" >/dev/null
    cmake --build "$d/build" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    cmake --install "$d/build" >/dev/null
    # Its own CMake writes a wrong version ("4" for 1.1.4) into the file it makes: the header's is
    # the real one.
    v=$(awk -F'"' '/^#define LXW_VERSION /{print $2}' "$d/include/xlsxwriter.h")
    if [ -e "$prefix/lib/pkgconfig/xlsxwriter.pc" ]; then
        sed -i "s/^Version: .*/Version: $v/" "$prefix/lib/pkgconfig/xlsxwriter.pc"
    else
        printf 'prefix=%s\nName: xlsxwriter\nDescription: libxlsxwriter\nVersion: %s\nLibs: -L${prefix}/lib -lxlsxwriter\nCflags: -I${prefix}/include\n' \
            "$prefix" "$v" >"$prefix/lib/pkgconfig/xlsxwriter.pc"
    fi
fi

step libsodium
if [ ! -e "$prefix/lib/libsodium.dll.a" ]; then
    d=$(fetch libsodium)
    # Argon2id for the accounts' passwords. Debian's source has no configure script: autoreconf
    # makes it (checked: libsodium-23.dll and its import library in about two minutes on two cores).
    (cd "$d" && [ -e config.status ] || { [ -e configure ] || autoreconf -fi >/dev/null 2>&1; ./configure \
        --host=$host --prefix="$prefix" CC="$cc" CFLAGS="$cflags" --disable-static --enable-shared >/dev/null; })
    make -C "$d" -j"$jobs" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    make -C "$d" install >/dev/null
fi

step win-iconv
if [ ! -e "$prefix/lib/libiconv.dll.a" ]; then
    # iconv() on Windows' own code-page conversions: libmdb converts a Jet 3 file's code page
    # (GBK) and Jet 4's UCS-2 through it, as on Linux.
    d=$(vendored win-iconv-0.0.10.tar.gz 4492eb0737a87e543a83c11b271bfd441cec190ee37e2fd80c26bc062429f94b)
    cmake -S "$d" -B "$d/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DWIN_ICONV_BUILD_STATIC=OFF -DWIN_ICONV_BUILD_EXECUTABLE=OFF >/dev/null
    cmake --build "$d/build" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    cmake --install "$d/build" >/dev/null
fi

step libmdb
if [ ! -e "$prefix/lib/libmdb.dll.a" ]; then
    # The library alone, without GLib (libmdb's own stand-in). Its configure puts libtool's
    # -no-undefined into LDFLAGS for mingw before it looks for iconv, which fails every link test
    # from there on: the iconv found above is told to it instead.
    d=$(vendored mdbtools-1.0.0.tar.gz f464cd9db3de6191e4e0bf358ea0080d857c90f21b912a878a5f509357d9ab12)
    (cd "$d" && [ -e configure ] || autoreconf -fi >/dev/null 2>&1)
    (cd "$d" && [ -e config.status ] || ./configure --host=$host --prefix="$prefix" CC="$cc" CFLAGS="$cflags" \
        CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" --with-libiconv-prefix="$prefix" \
        am_cv_func_iconv=yes am_cv_lib_iconv=yes am_cv_func_iconv_works=yes \
        --disable-glib --disable-man --disable-static --enable-shared >"$work/build.log" 2>&1) ||
        { tail -30 "$work/build.log" >&2; exit 1; }
    grep -q 'define MDBTOOLS_H_HAVE_ICONV_H 1' "$d/include/mdbtools.h" || { echo "libmdb: no iconv" >&2; exit 1; }
    make -C "$d/src/libmdb" -j"$jobs" >"$work/build.log" 2>&1 || { tail -30 "$work/build.log" >&2; exit 1; }
    make -C "$d/src/libmdb" install >/dev/null
    make -C "$d/include" install >/dev/null
    make -C "$d" install-pkgconfigDATA >/dev/null
fi

step qtbase
if [ ! -e "$prefix/qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    d=$(fetch qt6-base)
    # Debian's tarball leaves out the Wacom header (src/3rdparty/wintab) the windows plugin's
    # tablet support needs: the build goes without tablet events. And Qt 6.4's windows plugin asks
    # for dynamic OpenGL without asking whether OpenGL is built at all.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$d/src/plugins/platforms/windows/qwindowswindow.cpp"
    cmake -S "$d" -B "$d/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix/qt" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
        -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF \
        -DFEATURE_sql_db2=OFF -DFEATURE_sql_psql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
        -DFEATURE_system_zlib=ON -DZLIB_ROOT="$prefix" -DPostgreSQL_ROOT="$prefix" \
        -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a" \
        >"$work/qt-configure.log" 2>&1 || { tail -40 "$work/qt-configure.log" >&2; exit 1; }
    cmake --build "$d/build" -j"$jobs" >"$work/qt-build.log" 2>&1 || { tail -40 "$work/qt-build.log" >&2; exit 1; }
    cmake --install "$d/build" >/dev/null
fi

step translations
# Qt's own Chinese texts for its standard buttons; a .qm file is the same on every system.
mkdir -p "$prefix/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$prefix/translations/"

# The C and C++ runtime DLLs the cross compiler's programs need.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(dirname "$($host-g++-posix -print-libgcc-file-name)")/$dll" "$prefix/bin/"
done
cp /usr/$host/lib/libwinpthread-1.dll "$prefix/bin/"

echo "built from nothing in $(($(date +%s) - started)) s" >"$prefix/.done"
step done
echo "$prefix"
