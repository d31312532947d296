#!/usr/bin/env bash
# Cross-builds kavro.exe, kavro-db.exe and the test programs for 64-bit Windows against the
# libraries scripts/windows/build-deps.sh made, and lays the programs out as they run:
#
#   build-win/kavro/            kavro.exe, kavro-db.exe, their DLLs, qt.conf,
#                               platforms/ sqldrivers/ styles/ (Qt's plugins), skin/, translations/
#   build-win/cmake/tests/      the test programs, run in place (scripts/windows/test.sh): a qt.conf
#                               there points Qt at build-win/kavro, and WINEPATH finds its DLLs
#
# Usage: scripts/windows/build.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
deps=$(bash scripts/windows/build-deps.sh | tail -1)
export KAVRO_WIN_PREFIX=$deps
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig:$deps/share/pkgconfig
export PKG_CONFIG_SYSROOT_DIR=
tests=ON
[ "${1:-}" = --no-tests ] && tests=OFF
build=$top/build-win
cmake -S . -B "$build/cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/scripts/windows/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$deps/qt;$deps" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_TESTING=$tests >/dev/null
cmake --build "$build/cmake" -j"$(nproc)"

out=$build/kavro
rm -rf "$out"
mkdir -p "$out/platforms" "$out/sqldrivers" "$out/styles" "$out/skin" "$out/translations"
cp "$build/cmake/kavro.exe" "$build/cmake/kavro-db.exe" "$out/"
cp "$deps"/bin/*.dll "$out/"
for lib in Core Gui Widgets Sql; do cp "$deps/qt/bin/Qt6$lib.dll" "$out/"; done
cp "$deps/qt/plugins/platforms/qwindows.dll" "$deps/qt/plugins/platforms/qoffscreen.dll" "$out/platforms/"
cp "$deps/qt/plugins/sqldrivers/qsqlite.dll" "$deps/qt/plugins/sqldrivers/qsqlpsql.dll" "$out/sqldrivers/"
cp "$deps"/qt/plugins/styles/*.dll "$out/styles/" 2>/dev/null || true
# The program's icon is an .ico file, read through Qt's ico plugin.
mkdir -p "$out/imageformats"
cp "$deps/qt/plugins/imageformats/qico.dll" "$out/imageformats/"
cp resources/skin/qq2008.she "$out/skin/"
cp "$deps/translations/qtbase_zh_CN.qm" "$out/translations/"
# Qt looks for its plugins and translations beside the program, not in the folder it was built for.
printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' >"$out/qt.conf"
x86_64-w64-mingw32-strip "$out"/*.exe

if [ "$tests" = ON ]; then
    cp "$deps/qt/bin/Qt6Test.dll" "$build/cmake/tests/"
    for dir in "$build/cmake/tests" "$build/cmake"; do
        printf '[Paths]\nPrefix=Z:%s\nPlugins=.\nTranslations=translations\n' "$out" >"$dir/qt.conf"
    done
fi
echo "$out"
