#!/usr/bin/env bash
# Installs the Debian packages the register needs to build, run and test, when any is missing.
set -eu
# What building and running need; --test adds what the tests need (a PostgreSQL server, a
# virtual display, the sanitizer and fuzzing compilers, the packaging checks); --package what
# making the Debian package needs.
pkgs="cmake g++ make pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev qt6-translations-l10n qt6-qpa-plugins
      libsqlite3-dev libicu-dev libxlsxwriter-dev libzip-dev libsodium-dev mdbtools-dev fonts-wqy-microhei help2man ccache"
package="dpkg-dev fakeroot file lintian desktop-file-utils appstream"
case "${1:-}" in
--test) pkgs="$pkgs $package postgresql unzip python3 python3-openpyxl xvfb xauth x11-utils xdotool libxtst-dev imagemagick clang clang-format libclang-rt-14-dev sudo" ;;
--package) pkgs="$pkgs $package" ;;
esac
need=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
[ -z "$need" ] && exit 0
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
echo "Installing:$need"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
