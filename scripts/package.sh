#!/usr/bin/env bash
# Makes the Debian package kavro_<version>_amd64.deb in build-package/: a release build with
# Debian's hardening flags (dpkg-buildflags), stripped, by CPack; then lintian reads it.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j"$(nproc)" --target kavro kavro-db icons man changelog
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/kavro_*_amd64.deb)
echo "$deb"
# lintian's findings, errors first; any error fails the package.
lintian --no-tag-display-limit "$deb" | tee build-package/lintian.txt || true
if grep -q '^E:' build-package/lintian.txt; then
    echo "lintian reports errors" >&2
    exit 1
fi
