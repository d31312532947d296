#!/usr/bin/env bash
# Makes the Windows installer (build-win/kavro-<version>-setup.exe, NSIS) and the portable zip
# (build-win/kavro-<version>-portable.zip: the programs with an empty db folder beside them, so the
# register is kept there) from the layout scripts/windows/build.sh made.
#   package.sh                        both, numbered as the project
#   package.sh --setup-only VERSION   the installer alone, numbered VERSION (a "newer build" for tests)
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
[ -d build-win/kavro ] || bash scripts/windows/build.sh --no-tests
command -v makensis >/dev/null || {
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nsis zip >/dev/null
}
version=$(sed -n 's/^project(kavro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setupOnly=false
if [ "${1:-}" = --setup-only ]; then
    setupOnly=true
    version=$2
fi
src=$top/build-win/kavro
# What the uninstaller removes: the installed files, one by one, then their folders.
list=$top/build-win/uninstall-files.nsh
(cd "$src" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|^|    Delete "$INSTDIR\\|; s|$|"|'
 cd "$src" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|^|    RMDir "$INSTDIR\\|; s|$|"|') >"$list"
setup=$top/build-win/kavro-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSOURCE="$src" -DOUTFILE="$setup" -DICON="$top/resources/images/kavro.ico" \
    -DFILELIST="$list" scripts/windows/kavro.nsi
if $setupOnly; then
    ls -l "$setup" | awk '{print $5, $9}'
    exit 0
fi
portable=$top/build-win/kavro-$version-portable.zip
rm -rf "$top/build-win/portable" "$portable"
mkdir -p "$top/build-win/portable"
cp -r "$src" "$top/build-win/portable/kavro"
mkdir -p "$top/build-win/portable/kavro/db"
(cd "$top/build-win/portable" && zip -qr -9 "$portable" kavro)
ls -l "$setup" "$portable" | awk '{print $5, $9}'
